// The null back-end's texture lookups by name (see the .cpp): what the effector tests, yeffect,
// the benchmarks and the fuzzers compile effectors with.
#pragma once

#include "tools/NullBackEnd/NullRender.h"

struct STexPic;

// Whether an image of that name exists, and its size (0 when the format's size is not known here):
// `packPath` is the texture's pack as the texture table names it ("" none) and `inPack` its name in
// the pack; the loose files are under the textures directory.
typedef int (*PFN_TexImageSize)(const char* name, const char* packPath, const char* inPack, int* width,
                                int* height);
extern PFN_TexImageSize gpfnTexImageSize;
// The renderer's order: a texture lump of the pack, then loose image files.
int TexImageSizeFromFile(const char* name, const char* packPath, const char* inPack, int* width, int* height);

// The record of a name for a texture kind (4 cube face, else plain), keeping the bind kind (the
// layer state) that the load was given.
STexPic* TexStandInLoad(const char* name, int flags, int bindKind, int kind);
// Whether TexStandInLoad finds an image for the plain texture `name`, without loading its record:
// a record already loaded answers as loaded.
bool TexStandInFound(const char* name);
STexPic* TexStandInCreate(const char* name, int width, int height, int flags);
// The four default textures of the renderer ("T00/notex", "T00/white", "Lens/dot_r", "T00/fog").
void TexStandInLoadDefaults();
// Frees every record of the table.
void TexStandInFreeAll();

// Replaces the process-wide renderer (made by the plug-in entry and already deleted by the
// caller) with one of these, allocated as the entry allocates.
CRender3DNull* TexStandInRenderer();
