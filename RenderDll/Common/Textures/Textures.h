// Parvane's texture manager: the texture table the host reads through the address written back
// at creation, the lookup by name, and the pixel helpers the loaders and uploads share.
#pragma once

#include <cstdint>

#include "RenderDll/Common/Render3D.h"  // the capability bits RFT_

class CImageFile;

const int MAX_TEXPICS = 4096;

// Texture flags (STexPic::mFlags): the caller's flag word, extended by the loaders.
enum : uint32_t
{
  FT_NOMIPS_LINEAR = 0x1,        // linear filters, no mip filtering (levels still uploaded)
  FT_NOMIPS = 0x2,               // one level, the renderer's filters
  FT_ALPHA = 0x4,                // has alpha below 255; on a paletted pack load: alpha = max(r,g,b)
  FT_ONELEVEL_RGBA = 0x8,        // one level, generic four-component format
  FT_SIMPLEMIPS = 0x10,          // 2x2 box mips even when 3x3 filtering is on
  FT_NOUPLOAD = 0x100,           // keep the pixels in Data, make no device texture
  FT_HEIGHTBYTES = 0x200,        // keep an 8-bit height copy in Data
  FT_SOFTDXT = 0x400,            // a compressed DDS may be decoded in software
  FT_LIGHTMAP = 0x1000,
  FT_PALETTED = 0x2000,          // keep palette and indices
  FT_SYSTEM = 0x4000,            // never reused by a lookup, never halved, not re-bound
  FT_NOGAMMA = 0x40000,
  FT_SKY = 0x80000,              // halved when r_SkyQuality is 0
  FT_CLAMP = 0x100000,
  FT_DXT1 = 0x400000,
  FT_DXT3 = 0x800000,
  FT_DXT5 = 0x1000000,
  FT_HWPALETTE = 0x2000000,      // the device's paletted format when it has one
  FT_FULLRES = 0x4000000,        // never halved by r_TexResolution
  FT_HEIGHT_A = 0x8000000,       // heights from texel byte 3
  FT_HEIGHT_G = 0x10000000,      // byte 1
  FT_HEIGHT_R = 0x20000000,      // byte 0
  FT_HEIGHT_B = 0x40000000,      // byte 2
};

// Pixel kinds of a source picture (STexPic::mImageKind and the pack lumps).
enum
{
  TK_PAL8 = 0,
  TK_RGB24 = 2,
  TK_RGBA32 = 3,
  TK_DXT1 = 8,
  TK_DXT3 = 9,
  TK_DXT5 = 10,
};

// Texture types (STexPic::mTexType), the second key of a lookup.
enum
{
  TT_PLAIN = 0,
  TT_NORMALMAP = 1,      // normal map built from the picture's heights
  TT_NORMALMAP3 = 3,     // the same
  TT_CUBEFACE = 4,       // one face of a cube map
};

// One texture. The host and the common renderer read these fields, so their order and meaning
// are fixed; the record is created zero-filled by the lookup.
struct STexPic
{
  int mLoaded;               // 1 when the record holds a texture; 0 = reusable
  int mNumber;               // its index in gTexPics
  char mName[48];            // name inside its pack (after the first path component)
  char mPackName[16];        // first path component, with ".ytx" when a pack path was asked for
  uint32_t mFlags;           // FT_*
  int mBindKind;             // bind kind given to the loader
  char mFullName[64];        // extension removed, slashes turned into backslashes
  int mWidth, mHeight;       // as uploaded, after rounding and scaling
  int mSrcWidth, mSrcHeight; // of the source picture
  float mMeanColor[3];       // mean red, green, blue, 0..1
  int mImageKind;            // TK_*; 3 for textures created from memory
  int mTexType;              // TT_*
  int mBind;                 // the GL texture name, by default number + 256
  int mLightBlock;           // light-style block of a lightmap, -1 for every other texture
  int mDataSize;             // bytes of the compressed payload, all levels
  STexPic* mNext;            // next texture of an animated sequence
  void* mRunList;            // head of the animated poly blends' run chain
  void* mRunTail;            // its tail
  uint8_t* mPalette;         // owned: 256 x 4 bytes in upload order
  uint8_t* Data;             // owned: indices, heights, or the kept pixels of FT_NOUPLOAD
  int mbPalAlpha;            // a palette entry has alpha below 255
  uint32_t* mHWPalette;      // owned: 256 palette words for the hardware-palette path
  uint8_t* mInvColorMap;     // owned: 32768 entries, red5 + green5 * 32 + blue5 * 1024
  uint8_t* mAlphaBytes;      // owned: the alpha channel, width x height bytes, with FT_ALPHA
  // Not part of the host's view: the record shows slot 0's texture under its own name and owns
  // neither that GL name nor any buffer.
  int mbBorrowed;
  int mnAlphaBytes;          // size of mAlphaBytes, kept across re-uploads
  int mnLevels;              // levels uploaded; 1 keeps minification off the mip levels
};

// Indexed by texture number; entries are null until a texture takes the number.
extern STexPic* gTexPics[MAX_TEXPICS];
// High-water count: lookups search slots 0 to gnTexPics - 1.
extern int gnTexPics;
// Leading entries the next open re-creates.
extern int gnKeptTexPics;

// Pixel format of texture uploads: GL_RGBA, or GL_BGRA_EXT; the loaders write texels in its
// byte order.
extern int gTexUploadFormat;
// Largest texture side the upload asks for.
extern int gMaxTextureSize;

// Finds the record of a texture, or prepares an unloaded one (mLoaded 0) whose names, number
// and type are set. `number` -1 finds or allocates a slot; `packPath`, when given (128 bytes at
// least), receives the path of the texture's pack. Null after a reported error.
STexPic* GL_TextureInfoForName(const char* name, int number, int type, char* packPath);

// Lowest power of two not below n (or, with gl_Round_Down, highest not above n); 0 for n <= 0.
int TexRoundPow2(int n);
// Applies the renderer's texture gamma to bytes 0 to 2 of each texel.
void TexApplyGamma(int width, int height, uint8_t* texels, int gammaOnly);
// The same with explicit tables; hwGamma as RFT_HWGAMMA.
void TexApplyGammaTables(int width, int height, uint8_t* texels, int gammaOnly,
                         const uint8_t* gamma, const uint8_t* preGamma, bool hwGamma);
// One height byte per texel of the record's size, the channel chosen by the FT_HEIGHT_* flags;
// null for a zero size. The buffer comes from the host ("malloc").
uint8_t* TexHeightBytes(const uint8_t* texels, const STexPic* pic, uint32_t flags);
// Fills mInvColorMap from mHWPalette: the nearest palette colour of every 15-bit colour.
void TexBuildInvColorMap(STexPic* pic);
// One 2x2 reduction in place of an 8-bit image through the record's palette and inverse map;
// the result is max(w / 2, 1) x max(h / 2, 1).
void TexReducePal8(const STexPic* pic, uint8_t* indices, int width, int height);

// Next mip level of a 32-bit image, written over the start of the buffer: the 2x2 box filter,
// or the 3x3 kernel 1 2 1 / 2 4 2 / 1 2 1 wrapping at the edges. The result is
// max(w / 2, 1) x max(h / 2, 1); a side of 1 is kept, its single row or column used twice.
void TexMipBox(uint8_t* texels, int width, int height);
void TexMip3x3(uint8_t* texels, int width, int height);
// Whether the 3x3 kernel builds the mips of this record (r_SimpleMipmaps 0, no FT_SIMPLEMIPS).
bool TexUse3x3Mips(const STexPic* pic);

// Frees the record of a slot and the buffers it owns, and empties the slot.
void GL_FreeTexPic(int number);

// Uploads pixels into a record's GL texture (see the upload rules in GLTexUpload.cpp). With a
// null record a new one is made under `name`. The pixels stay the caller's but may be
// overwritten (gamma, mip levels); with FT_NOUPLOAD the record keeps them in Data.
STexPic* GL_UploadTexture(const char* name, int width, int height, uint32_t flags, uint8_t* pixels,
                          int bindKind, int dataSize, STexPic* pic, int handle);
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

// Size of the header in front of every texture lump of a ".ytx" pack.
const int TEXLUMP_HEADER = 108;

// A texture lump after its checks: the fields of its header and where its data lies.
struct STexLump
{
  int mWidth, mHeight;
  int mKind;                 // TK_*
  int mFlags;                // bit 0: the palette is stored in the lump
  float mMean[3];            // mean red, green, blue, 0..255
  const uint8_t* mpPalette;  // the lump's own palette (1024 bytes), or null
  const uint8_t* mpData;     // indices, texels or compressed levels
  size_t mnData;             // bytes at mpData
};

// Reads and checks a lump's header against the lump's length: sizes, data offset and the bytes
// its kind needs. False, with the reason in `why`, when the lump cannot hold what it says.
bool TexLumpParse(const uint8_t* lump, size_t length, STexLump* out, const char** why);
// The lump's picture as 32-bit texels in the upload byte order (host "malloc" buffer). Paletted
// lumps take their own palette, else `sharedPalette`; without either they are an error (null).
// Adds FT_ALPHA to `flags` when the picture has alpha; with FT_ALPHA given, a paletted texel's
// alpha is its brightest colour component. Null for the compressed and unknown kinds.
uint8_t* TexLumpToTexels(const STexLump& lump, const uint8_t* sharedPalette, uint32_t* flags);
// Makes a record show the default texture (slot 0) under its own names and number, borrowing
// slot 0's GL texture and owning no buffer.
void GL_ShowDefaultTexture(STexPic* pic);

// Loads a texture from the pack of its first path component; a texture found nowhere shows the
// default texture under its own name. Null when the pack's shared palette is missing for a
// paletted lump (the record is left unloaded).
STexPic* GL_LoadTexture(const char* name, uint32_t flags, int type, int handle, int number,
                        int bindKind);

// A decoded image converted into a pack's pixel kinds.
struct SMipTexHeader
{
  char mName[64];
  int mWidth, mHeight;
  int mOffset;               // 0: the pixels start the buffer
  float mMean[3];            // mean red, green, blue, 0..255
  int mKind;                 // TK_*
  uint32_t mFlags;           // the caller's texture flags
};

// The pixels of a decoded image in its pack kind (host "malloc" buffer, the caller's): kind 0 is
// a 1024-byte palette then the indices, kinds 2 and 3 packed texels, DXT kinds the compressed
// levels. Null for images with no pack kind (TIFF, odd BMP depths).
uint8_t* GL_BuildMipTexture(const CImageFile* image, SMipTexHeader* header, int* size);
// A texture from a decoded image the caller keeps; null when the image cannot become one.
STexPic* ImageToTexture(const CImageFile* image, const char* name, const char* tag,
                        uint32_t flags, int bindKind, int type);
// A texture from the first loose image file of the name that decodes, trying the extensions
// ".dds", ".jpg", ".jpeg", ".tif", ".tiff", ".png", ".tga", ".pcx", ".gif", ".bmp" in order.
STexPic* GL_LoadImageTexture(const char* name, uint32_t flags, int bindKind, int type);
// A paletted texture keeping its palette (mPalette) and indices (Data); true-colour lumps are
// quantised. Without a pack lump the loose files are tried; null when nothing loads.
STexPic* GL_LoadPalTexture(const char* name, uint32_t flags, int type, int handle, int number);

// What a re-creation notes of a texture slot before it empties the table: the full name (empty
// for an empty slot), the flags, the GL name and the type.
struct STexKept
{
  char mName[64];
  uint32_t mFlags;
  int mBind;
  int mType;
};
// Notes the first `count` slots (flags without `dropFlags`) and marks their records unloaded, so
// that the loaders fill each again in its own slot; the texture count restarts at 0. The notes
// are a host block ("malloc"); null, with the table untouched, when out of memory.
STexKept* GL_NoteTextures(int count, uint32_t dropFlags);
// Loads a noted texture again into slot `number` under its GL name; paletted ones through the
// paletted loader.
void GL_ReloadNoted(const STexKept& noted, int number);
