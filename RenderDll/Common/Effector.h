// The effector table shared with the host. Compiled effectors come with the script compiler.
#pragma once

#include "Shared/TArray.h"

struct SEffector;

// Indexed by effector id; the host reads the array and the count in place.
extern TArray<SEffector*> gEffectors;

// Whether the effector was made for a name no script defines (flags 0x30000).
bool EffectorIsDefault(const SEffector* ef);

// The size in texels of the texture a font effector draws its glyphs from: the first texture
// layer that qualifies (a forced-opaque one when the effector forces opacity, else one with a
// texture or a sequence that is not the lightmap). Leaves the sizes as they are when none does.
void EffectorFontTextureSize(const SEffector* ef, int* width, int* height);

// The effector registry as the open and the release of resources use it: compile every script
// and build the system effectors; free every effector.
void EffectorsInit();
void EffectorsClearAll();
