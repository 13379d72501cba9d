// Parvane's texture manager: the shared texture code of the common renderer, and the parts that
// call GL (uploads, loaders, re-creation).
#pragma once

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Textures/Textures.h"

// Pixel format of texture uploads: GL_RGBA, or GL_BGRA_EXT; the loaders write texels in its
// byte order.
extern int gTexUploadFormat;
// Largest texture side the upload asks for.
extern int gMaxTextureSize;
// The video surface: its frame buffer (texture width x height x 4 bytes, owned) and its texture
// number; null and 0 while there is none. One surface at a time.
extern unsigned char* gVideoBuffer;
extern int gnVideoSurface;
// Whether the texture number is the video surface's.
inline bool GL_IsVideoSurface(int number)
{
  return gnVideoSurface && number == gnVideoSurface;
}

// Uploads pixels into a record's GL texture (see the upload rules in GLTexUpload.cpp). With a
// null record a new one is made under `name`. The pixels stay the caller's but may be
// overwritten (gamma, mip levels); with FT_NOUPLOAD the record keeps them in Data.
STexPic* GL_UploadTexture(const char* name, int width, int height, uint32_t flags, uint8_t* pixels,
                          int bindKind, int dataSize, STexPic* pic, int handle);
// The upload of a record whose sizes, flags and data size are set: `pixels` are 32-bit texels or
// the compressed payload; with `useIndices` a record that keeps a palette uploads its indices
// (Data) instead, as the paletted loaders ask.
void GL_UploadTexels(STexPic* pic, uint8_t* pixels, int handle, bool useIndices);
// A texture made from memory uploaded whole from the host's texels its record keeps, at the size
// they were given, every level and filter as its make had them: at an open that finds its device
// texture gone, and when the host gives it new texels. False when it keeps none.
bool GL_UploadGivenTexels(STexPic* pic);
// The byte order the texels and palettes kept by a closed renderer's uploads were made in (the
// order the open chooses may be the other one: before the first open the driver is not known).
// Texels the host gave are in the device's order already (STexPic::mbWaitsAsGiven).
extern bool gbWaitingTexelsBgra;
// Level 0 and the mip chain down to 1 x 1, built in the pixel buffer.
void GL_BuildMipmaps(unsigned int target, uint8_t* pixels, int width, int height, int format,
                     const STexPic* pic);
// Replaces level 0 and the box-filtered levels of the 2D texture bound on the current unit.
void GL_UploadSubImage(uint8_t* pixels, int width, int height);
// Uploads (or replaces) the colour-index levels of a paletted texture; overwrites the indices.
void GL_UploadPalMips(unsigned int target, STexPic* pic, uint8_t* indices, int replace);
// The minification filter for a texture: the renderer's, without its mip part for a texture of
// one level.
int GL_MinFilterFor(const STexPic* pic, int minFilter);

// Loads a texture from the pack of its first path component; a texture found nowhere shows the
// default texture under its own name. Null when the pack's shared palette is missing for a
// paletted lump (the record is left unloaded).
STexPic* GL_LoadTexture(const char* name, uint32_t flags, int type, int handle, int number,
                        int bindKind);

// A texture from the first loose image file of the name that decodes, trying the extensions
// ".dds", ".jpg", ".jpeg", ".tif", ".tiff", ".png", ".tga", ".pcx", ".gif", ".bmp" in order,
// into slot `number` (a kept texture coming back into its own record), or -1 for the lookup's.
STexPic* GL_LoadImageTexture(const char* name, uint32_t flags, int bindKind, int type,
                             int number = -1);
// The shared loaders' hooks into this back-end (TexLoadTexture, TexLoadPalTexture).
extern const STexLoadDevice gGLTexLoad;
// A paletted texture keeping its palette (mPalette) and indices (Data); true-colour lumps are
// quantised. Without a pack lump the loose files are tried; null when nothing loads.
STexPic* GL_LoadPalTexture(const char* name, uint32_t flags, int type, int handle, int number);

// What a re-creation notes of a texture slot before it empties the table: the full name (empty
// for an empty slot), the flags, the GL name, the type, and whether the record was loaded.
struct STexKept
{
  char mName[64];
  uint32_t mFlags;
  int mBind;
  int mType;
  int mbLoaded;              // 0: a record nothing holds (a failed load, a released cover texture)
};
// Notes the first `count` slots (flags without `dropFlags`) and marks their records unloaded, so
// that the loaders fill each again in its own slot; the texture count restarts at 0. The notes
// are a host block ("malloc"); null, with the table untouched, when out of memory.
STexKept* GL_NoteTextures(int count, uint32_t dropFlags);
// Loads a noted texture again into slot `number` under its GL name; paletted ones through the
// paletted loader.
void GL_ReloadNoted(const STexKept& noted, int number);
