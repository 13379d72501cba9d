// Quillax's texture manager: records kept as lists of mip levels, device textures made from them
// on the first bind by a filler of the device's pixel format, the loaders and the uploads.
#pragma once

#include <cstdint>

#include "Platform/D3D8/D3D8.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/TArray.h"

class CRender3DD3D;
class CImageFile;
struct SD3DPixelFormat;
struct SEfLayer;
struct SMipTexHeader;

// Bind kinds that choose their own stage: the bump map on the second stage, and the bump draw's
// third texture.
const int BIND_BUMP = 0xA0;
const int BIND_BUMP_THIRD = 0xB0;
// A bind made for an effector layer; ignored by the stage rule.
const int BIND_LAYER = 0x1000;
// Whether a bind kind asks for heights (the bump map): the layer bit does not change that, and
// every step that builds or reads a record's levels must agree on it, or a 1-byte height buffer is
// read as 4-byte texels.
inline bool IsHeightKind(int kind)
{
  return (kind & ~BIND_LAYER) == BIND_BUMP;
}
// The layer's alpha-test function: these binds take the alpha variant.
const int BIND_ALPHATEST_MASK = 0x70000000;

// Texture variants: the ways of binding one record, each with its device texture.
enum
{
  TV_COLOR = 0,
  TV_ALPHA = 1,
  TV_BUMP = 2,
  TV_COUNT = 4,
};

// The table's base of a mip level: the table pointer and a word that is cleared.
struct STexMipBase
{
  virtual ~STexMipBase() = default;
  int mReserved = 0;
};

// One mip level of a record.
struct STexMip : STexMipBase
{
  ~STexMip() override { mPixels.Free(); }
  int mWidth = 0, mHeight = 0;            // the level's size rounded up to powers of two
  uint8_t mWidthLog2 = 0, mHeightLog2 = 0;
  int mDataSize = 0;                      // bytes of a compressed level
  int mDataWidth = 0, mDataHeight = 0;    // texels the level holds (rows of mDataWidth); the
                                          // picture's own size when it is not a power of two
  TArray<uint8_t> mPixels;                // 4-byte texels, bytes, or compressed blocks
};
typedef TArray<STexMip*> TMipList;

// The texture record of this back-end: the shared record, then the device side.
struct STexPicD3D : STexPic
{
  int mVariantKey[TV_COUNT];   // identity of each variant's device texture: mBind * 16 + 4 * v
  uint32_t mRefillMask;        // bit v: variant v is filled from the mip lists at its next bind
  int mLastKind;               // bind kind of the last upload
  int mPalNumber;              // device palette of a P8 texture; -1 when none
  TMipList mMips32;            // levels of 32-bit texels (blue, green, red, alpha), largest first
  TMipList mMips8;             // levels of indices, heights or DXT blocks, largest first
  IDirect3DTexture8* mDevTex8888;  // A8R8G8B8
  IDirect3DTexture8* mDevTex16;    // X1R5G5B5 or R5G6B5
  IDirect3DTexture8* mDevTex4444;  // A4R4G4B4
  IDirect3DTexture8* mDevTexBump;  // V8U8 or L6V5U5; a lightmap's light-style result
  IDirect3DTexture8* mDevTexPal;   // P8, DXT1, DXT3 or DXT5
  // A1R5G5B5 apart from the other 16-bit formats: a record bound as colour in R5G6B5 and with
  // alpha in A1R5G5B5 keeps both.
  IDirect3DTexture8* mDevTex1555;
};

// The record of a table entry (every record of this back-end is one).
inline STexPicD3D* D3DPic(STexPic* pic)
{
  return static_cast<STexPicD3D*>(pic);
}
// The record of a bind handle (number + 1), or null when the handle is outside the table or its
// slot is empty.
STexPicD3D* D3D_PicForHandle(int handle);

// A level as locked on the device.
struct SLockedLevel
{
  uint8_t* mpBits;
  int mPitch;                  // bytes from one row (of texels or of 4x4 blocks) to the next
  int mWidth, mHeight;         // the device level's size
};

// A texture filler: makes a record's device texture in one pixel format and converts its mip
// levels into it.
class STexFiller
{
public:
  explicit STexFiller(SD3DPixelFormat* format) : mpFormat(format) {}
  virtual ~STexFiller() = default;
  // The record's device texture in this format, made on first use and kept in the record.
  virtual IDirect3DTexture8* GetDeviceTexture(CRender3DD3D* r, STexPicD3D* pic, int stage) = 0;
  // Converts level `level` of the record's list into the locked device level.
  virtual void UploadMipmap(CRender3DD3D* r, const SLockedLevel& dst, STexPicD3D* pic, int level,
                            uint32_t flags, int refill) = 0;
  // The list this filler reads.
  virtual TMipList& Mips(STexPicD3D* pic) = 0;

  SD3DPixelFormat* mpFormat;   // the renderer's record of the device format
};

// The fillers, in the order the device set-up makes them.
enum ETexFiller
{
  TF_8888, TF_4444, TF_0565, TF_1555, TF_0555, TF_U8V8, TF_U5V5L6, TF_DXT1, TF_DXT3, TF_DXT5,
  TF_PAL8, TF_COUNT
};
// A filler of the given kind on a device format.
STexFiller* D3D_NewTexFiller(ETexFiller kind, SD3DPixelFormat* format);

// ---- the table ----

// As GL_TextureInfoForName, with this back-end's records and reports.
STexPic* D3D_TextureInfoForName(const char* name, int number, int type, char* packPath);

// ---- mip lists ----

void D3D_FreeMipList(TMipList& list);
// The builders: keep 0 empties the list and makes new levels, keep 1 writes into the existing
// ones. Each marks every variant for refill. The source is not changed.
void D3D_MipsOneLevel(STexPicD3D* pic, const uint8_t* src, int kind, int keep);
void D3D_MipsChain(STexPicD3D* pic, const uint8_t* src, int kind, int keep);
void D3D_MipsDXTOneLevel(STexPicD3D* pic, const uint8_t* src, int kind, int keep, int size);
void D3D_MipsDXTChain(STexPicD3D* pic, const uint8_t* src, int kind, int keep, int size);

// ---- uploads ----

// The process-wide expansion buffer of paletted pictures (256 x 256 texels).
extern uint32_t gD3DExpandBuffer[65536];

// Prepares a record from pixels (32-bit texels, indices of a kept palette, heights for the bump
// kind, or a compressed payload of `payload` bytes) and binds it. With a null record a new one
// is made under `name`. The pixels stay the caller's; with FT_NOUPLOAD the record keeps them.
STexPicD3D* D3D_UploadTexture(const char* name, int width, int height, uint32_t flags,
                              uint8_t* pixels, int kind, int payload, STexPicD3D* pic);
// What a closed renderer loaded, fitted to the device the open found as a load on this device
// makes it: paletted records that asked for the device's paletted format are shown through their
// palette's expansion where it has none, and texels kept for the open (mpGivenTexels) take the
// software gamma where it has no ramp. A closed renderer has no device to decide by: it keeps the
// indices' lists, and texels without gamma.
void D3D_FitClosedLoadsToDevice();
// New pixels for a record of its current size; the result of the bind.
int D3D_UpdateTexture(STexPicD3D* pic, const uint8_t* pixels, int kind, int procedure, int paletted);
// New pixels of `width` x `height` for a record, as the renderer's update takes them: scaled to
// the record's size first when it was fitted to another (square textures).
int D3D_UpdateTextureFrom(STexPicD3D* pic, const uint8_t* pixels, int width, int height, int kind,
                          int procedure, int paletted);
// A copy of `src` (sw x sh texels of `bytes` bytes, 1 or 4) scaled to dw x dh, tag "malloc";
// 1-byte texels by point sampling. Null when out of memory.
uint8_t* D3D_FitPixels(const uint8_t* src, int sw, int sh, int bytes, int dw, int dh);
// A texture made from memory under `name`, loaded; `number` the slot to take, -1 for any.
STexPicD3D* D3D_CreateTextureFromData(const char* name, int width, int height, uint32_t flags,
                                      const uint8_t* pixels, int kind, int number = -1);

// ---- loaders ----

STexPic* D3D_LoadTexture(const char* name, uint32_t flags, int kind, int type, int handle,
                         int number);
STexPic* D3D_LoadPalTexture(const char* name, uint32_t flags, int kind, int type, int handle,
                            int number);
STexPic* D3D_LoadAllImages(const char* name, uint32_t flags, int kind, int type, int number = -1);
uint8_t* D3D_BuildMipTexture(const CImageFile* image, SMipTexHeader* header, int* size);

// ---- the device's life cycle ----

// Releases the device textures of a record (a record that borrows another's only forgets them);
// its mip lists stay, so that the next bind makes them again without a load.
void D3D_ReleaseTexSurfs(STexPic* pic);
// Empties the record's mip lists.
void D3D_FreeMips(STexPic* pic);
// The device textures and mip lists of every record in the table, loaded, counted or not: what
// the shared table's freeing of the records does not know of.
void D3D_FreeAllTexParts();
// Marks every record for re-creation of its device textures at its next bind, and resets the
// palette counter.
void D3D_MarkTexturesForRecreate();
// Frees the terrains' vertex-buffer pools.
void FreeTerrainPools();
