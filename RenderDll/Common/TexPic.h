// The texture record shared by the common code, the host and both back-ends: its flags, pixel
// kinds and types, and the texture table the host reads through the address written back at
// creation.
#pragma once

#include <cstdint>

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
  FT_NOTLOADED = 0x20000,        // the record holds no loaded texture (its image was not found)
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

// One texture, made zero-filled by the lookup of the shared texture table. The host and the
// common renderer read the first 228 bytes (of the 32-bit record, up to mAlphaBytes), so their
// order and meaning are fixed for both back-ends; what follows is the texture code's own.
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
  int mBind;                 // the device's texture name, by default number + 256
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
  // Not part of the host's view. mbBorrowed: the record shows the default texture under its own
  // name and owns neither that device texture nor any buffer.
  int mbBorrowed;
  int mnAlphaBytes;          // size of mAlphaBytes, kept across re-uploads
  int mnLevels;              // levels the device texture holds; 1 keeps minification off mips
  // Owned: the host's texels of a texture made from memory as they stand (upload order, rows
  // from the first), for a back-end whose device texture does not outlive a restart, or the
  // texels a closed renderer was given, for a back-end that prepares them for the device the
  // open finds; null for any other texture.
  uint8_t* mpGivenTexels;
  int mnGivenWidth, mnGivenHeight;
  // Set while Data holds texels the host gave a closed renderer: in the byte order of the device,
  // whichever the open finds, so that the open uploads them as they are; 0 while Data holds texels
  // the renderer converted itself, in the order of the moment (see gbWaitingTexelsBgra).
  int mbWaitsAsGiven;
  // Set on a record handed out for a texture that was found nowhere while no default picture was
  // loaded (a closed renderer, or an open that re-creates it before the default): loaded, so
  // that it keeps its number and name, owning nothing, and shown as the default picture once
  // the default is loaded (TexShowDefaultWhereWaiting).
  int mbWaitsForDefault;
  // Set on a record that shows the default picture for a caller that did not ask for FT_SYSTEM:
  // the flag came with the default's flags, and marks only a picture found nowhere (TexUnload
  // gives it back).
  int mbSystemOfDefault;
  // Set on a record made from memory (mfCreateTexture: the host's texels under the record's name,
  // TexTakeForMade), until the table hands the record out again: a procedure's layer that finds
  // it shows it as it is, whatever its size.
  int mbMadeInMemory;
};

// Indexed by texture number; entries are null until a texture takes the number.
extern STexPic* gTexPics[MAX_TEXPICS];
// High-water count: lookups search slots 0 to gnTexPics - 1.
extern int gnTexPics;
// Leading entries the next open re-creates.
extern int gnKeptTexPics;
