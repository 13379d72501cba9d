// Uploads: a picture becomes a record's mip lists (after its alpha copy, gamma and device size),
// and the record is bound, which fills its device texture; updates rewrite the lists of a record.
#include <cstring>

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Textures/Resample.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "Shared/RendMemory.h"

// Shared by every paletted upload of this back-end: one 256 x 256 expansion buffer.
uint32_t gD3DExpandBuffer[65536];

namespace
{
int Features()
{
  return gpRender ? gpRender->mFeatures : 0;
}

// Whether the features are the device's: an open has set it up.
bool DeviceKnown()
{
  return gpRenderD3D && gpRenderD3D->mbDeviceReady;
}

// Whether a record's texels take the gamma table where the device has no ramp.
bool TakesGamma(const STexPic* pic)
{
  return !(pic->mFlags & FT_NOGAMMA) && pic->mTexType != TT_NORMALMAP && pic->mTexType != TT_NORMALMAP3;
}

// A closed renderer knows no device to decide the gamma by: the record keeps the texels it was
// given for the open (D3D_FitClosedLoadsToDevice). Any other upload leaves nothing kept.
void KeepForTheOpen(STexPicD3D* pic, const uint8_t* pixels, bool texels)
{
  TexDropGivenTexels(pic);
  if (texels && !DeviceKnown() && !gbNoGraphics && TakesGamma(pic))
    TexKeepGivenTexels(pic, pixels, pic->mWidth, pic->mHeight);
}

bool IsBumpKind(int kind)
{
  const int k = kind & ~BIND_LAYER;
  return k == BIND_BUMP || k == BIND_BUMP_THIRD;
}

// Whether a chain is built, as `wanted` asks unless the flags keep one level; bump kinds build
// one only with d3d8_MipBump, and a one-level bump record is filtered without mips.
bool WantsChain(STexPicD3D* pic, int kind, bool wanted)
{
  const uint32_t oneLevel = FT_NOMIPS_LINEAR | FT_NOMIPS | FT_ONELEVEL_RGBA;
  if (IsBumpKind(kind))
  {
    const bool chain = d3d8_MipBump.mIntValue && !(pic->mFlags & oneLevel);
    if (!chain)
      pic->mFlags |= FT_NOMIPS_LINEAR | FT_NOMIPS;
    return chain;
  }
  return wanted && !(pic->mFlags & oneLevel);
}

int DxtLevel0Bytes(const STexPicD3D* pic)
{
  return ((pic->mHeight + 3) / 4) * ((pic->mWidth + 3) / 4) * ((pic->mFlags & FT_DXT1) ? 8 : 16);
}

bool IsCompressed(uint32_t flags)
{
  return (flags & (FT_DXT1 | FT_DXT3 | FT_DXT5)) != 0;
}

// The record of an upload without one: a new record of the name, loaded, its handle number + 1.
STexPicD3D* NewRecord(const char* name, int w, int h, uint32_t flags)
{
  STexPicD3D* pic = (STexPicD3D*)D3D_TextureInfoForName(name ? name : "", -1, 0, nullptr);
  if (!pic)
    return nullptr;
  pic->mFlags = flags;
  pic->mLoaded = 1;
  pic->mbBorrowed = 0;
  pic->mWidth = pic->mSrcWidth = w;
  pic->mHeight = pic->mSrcHeight = h;
  pic->mBind = pic->mNumber + 1;
  pic->mImageKind = TK_RGBA32;
  if (pic->mNumber == gnTexPics)
    gnTexPics++;
  return pic;
}

// 32-bit texels as the device gets them: a work copy with the alpha copy kept, gamma applied and
// the size fitted when square textures are asked for. Null when out of memory.
uint8_t* PrepareTexels(STexPicD3D* pic, const uint8_t* pixels)
{
  const size_t n = (size_t)pic->mWidth * pic->mHeight;
  uint8_t* work = (uint8_t*)RendAlloc(n * 4 + 4, "malloc");
  if (!work)
    return nullptr;
  memcpy(work, pixels, n * 4);
  if (pic->mFlags & FT_ALPHA)
    TexKeepAlphaBytes(pic, work);
  else
  {
    RendDelete(pic->mAlphaBytes);
    pic->mAlphaBytes = nullptr;
    pic->mnAlphaBytes = 0;
  }
  if (DeviceKnown() && !(Features() & RFT_HWGAMMA) && TakesGamma(pic))
    TexApplyGamma(pic->mWidth, pic->mHeight, work, 0);
  if (!d3d8_SquareTextures.mIntValue)
    return work;
  int w2, h2;
  TexFitSize(pic, gMaxTextureSize > 0 ? gMaxTextureSize : 1 << 30, true, d3d8_Round_Down.mIntValue != 0,
             &w2, &h2);
  if (w2 == pic->mWidth && h2 == pic->mHeight)
    return work;
  uint8_t* resampled = (uint8_t*)RendAlloc((size_t)w2 * h2 * 4 + 4, "malloc");
  if (resampled)
  {
    txImgResample(resampled, w2, h2, work, pic->mWidth, pic->mHeight);
    pic->mWidth = w2;
    pic->mHeight = h2;
  }
  RendDelete(work);
  return resampled;
}

// Builds the record's lists from prepared pixels: 32-bit texels, the record's indices (hardware
// palette) or heights (bump kind).
void BuildLists(STexPicD3D* pic, const uint8_t* src, int kind, bool chain, int keep)
{
  if (chain)
    D3D_MipsChain(pic, src, kind, keep);
  else
    D3D_MipsOneLevel(pic, src, kind, keep);
}
}  // namespace

STexPicD3D* D3D_UploadTexture(const char* name, int w, int h, uint32_t flags, uint8_t* pixels,
                              int kind, int payload, STexPicD3D* pic)
{
  STexPicD3D* result = nullptr;
  RGUARD("D3D_UploadTexture")
  {
    // 1. The record.
    if (!pixels)
      return pic;
    if (!pic)
      pic = NewRecord(name, w, h, flags);
    if (!pic)
      return nullptr;
    const int oldW = pic->mWidth, oldH = pic->mHeight;
    pic->mWidth = w;
    pic->mHeight = h;

    // 2. Pixels kept as they are.
    if (flags & FT_NOUPLOAD)
    {
      pic->Data = pixels;
      return pic;
    }

    // 3. Texels of their own get their alpha copy, gamma and size.
    const bool compressed = IsCompressed(pic->mFlags);
    const bool paletted = pic->mPalette && pic->Data;
    uint8_t* texels = nullptr;
    KeepForTheOpen(pic, pixels, !compressed && !paletted);
    if (!compressed && !paletted)
    {
      texels = PrepareTexels(pic, pixels);
      if (!texels)
        return pic;
    }

    // 4.
    pic->mNext = nullptr;
    pic->mLastKind = kind;

    if (!gbNoGraphics)
    {
      // 5. The mip lists, from the hardware palette's indices, the palette's expansion, the
      // payload, or the texels (as heights for the bump kind).
      // No paletted format: shown through the expansion. A closed renderer knows no device yet:
      // the open decides (D3D_FitClosedLoadsToDevice).
      if (paletted && (pic->mFlags & FT_HWPALETTE) && DeviceKnown() && !(Features() & RFT_PALETTED))
        pic->mFlags &= ~FT_HWPALETTE;
      uint8_t* owned = nullptr;
      const uint8_t* src = texels ? texels : pixels;
      if (paletted && (pic->mFlags & FT_HWPALETTE))
      {
        TexBuildHWPalette(pic);
        src = pic->Data;
      }
      else if (paletted)
        src = TexExpandPalette(pic, pic->Data, pic->mWidth, pic->mHeight, gD3DExpandBuffer,
                               sizeof(gD3DExpandBuffer) / 4, &owned);
      uint8_t* heights = nullptr;
      if (src && !compressed && IsHeightKind(kind) &&
          !(pic->mFlags & FT_HWPALETTE))
        src = heights = TexHeightBytes(src, pic, pic->mFlags);
      const bool wanted = (pic->mFlags & FT_PALETTED) ? d3d8_MipProcedures.mIntValue != 0
                                                      : d3d8_UseMipmapping.mIntValue != 0;
      const bool chain = WantsChain(pic, kind, wanted);
      if (src && compressed)
      {
        if (chain)
          D3D_MipsDXTChain(pic, src, kind, 0, payload);
        else
        {
          const int level0 = DxtLevel0Bytes(pic);
          D3D_MipsDXTOneLevel(pic, src, kind, 0, level0 < payload ? level0 : payload);
        }
      }
      else if (src)
        BuildLists(pic, src, kind, chain, 0);
      RendDelete(heights);
      RendDelete(owned);
    }

    // 6. The bind fills the device texture; one of the old size would show the picture cropped,
    // so a record that changed size gets new ones.
    RendDelete(texels);
    if (pic->mWidth != oldW || pic->mHeight != oldH)
    {
      if (gpRenderD3D)
        gpRenderD3D->mfUnbindRecord(pic);
      D3D_ReleaseTexSurfs(pic);
    }
    if (!gbNoGraphics && gpRenderD3D)
      gpRenderD3D->mfBindTexture(pic->mBind, kind);
    result = pic;
  }
  RUNGUARD;
  return result;
}

void D3D_FitClosedLoadsToDevice()
{
  if (!DeviceKnown())
    return;
  const bool p8 = (Features() & RFT_PALETTED) != 0, ramp = (Features() & RFT_HWGAMMA) != 0;
  for (int i = 0; i < gnTexPics && i < MAX_TEXPICS; i++)
  {
    STexPic* p = gTexPics[i];
    if (!p || p->mbBorrowed)
      continue;
    STexPicD3D* pic = D3DPic(p);
    uint8_t* given = pic->mpGivenTexels;  // the upload below keeps nothing
    pic->mpGivenTexels = nullptr;
    if (p->mLoaded && given && !ramp)
      D3D_UploadTexture(nullptr, pic->mnGivenWidth, pic->mnGivenHeight, pic->mFlags, given,
                        pic->mLastKind, 0, pic);
    else if (p->mLoaded && !p8 && (p->mFlags & FT_HWPALETTE) && p->mPalette && p->Data)
    {
      D3D_FreeMipList(pic->mMips8);
      D3D_UploadTexture(nullptr, pic->mWidth, pic->mHeight, pic->mFlags, pic->Data, pic->mLastKind,
                        0, pic);
    }
    RendDelete(given);
  }
}

int D3D_UpdateTexture(STexPicD3D* pic, const uint8_t* pixels, int kind, int procedure, int paletted)
{
  int result = 0;
  RGUARD("D3D_UpdateTexture")
  {
    // 1.
    if (!pixels)
    {
      RendAssertFail("dst", __FILE__, __LINE__);
      return 0;
    }
    if (!pic || pic->mWidth <= 0 || pic->mHeight <= 0)
      return 0;
    // New pixels replace the picture a closed load kept for the open.
    TexDropGivenTexels(pic);

    // 2. Indices of a record without the hardware palette go through its palette to texels;
    // without a palette they cannot be shown.
    const bool bump = IsHeightKind(kind);
    uint8_t* owned = nullptr;
    if (paletted && !bump && !(pic->mFlags & FT_HWPALETTE))
    {
      if (!pic->mPalette)
        return gpRenderD3D ? gpRenderD3D->mfBindTexture(pic->mBind, kind) : 0;
      pixels = TexExpandPalette(pic, pixels, pic->mWidth, pic->mHeight, gD3DExpandBuffer,
                                sizeof(gD3DExpandBuffer) / 4, &owned);
      if (!pixels)
        return 0;
      paletted = 0;
    }
    TMipList& list = (bump || paletted) ? pic->mMips8 : pic->mMips32;

    // 3, 4. A chain or one level, rewritten in place while the list has that shape.
    const bool wanted = procedure ? d3d8_MipProcedures.mIntValue != 0
                        : (pic->mFlags & FT_PALETTED) ? d3d8_MipProcedures.mIntValue != 0
                                                      : d3d8_UseMipmapping.mIntValue != 0;
    const bool chain = WantsChain(pic, kind, wanted);
    const int keep = chain ? list.Num() >= 2 : list.Num() < 2;
    BuildLists(pic, pixels, kind, chain, keep);
    RendDelete(owned);

    // 5.
    if (gpRenderD3D)
      result = gpRenderD3D->mfBindTexture(pic->mBind, kind);
  }
  RUNGUARD;
  return result;
}

uint8_t* D3D_FitPixels(const uint8_t* src, int sw, int sh, int bytes, int dw, int dh)
{
  uint8_t* out = (uint8_t*)RendAlloc((size_t)dw * dh * bytes + 4, "malloc");
  if (!out)
    return nullptr;
  if (bytes == 4)
  {
    txImgResample(out, dw, dh, src, sw, sh);
    return out;
  }
  for (int y = 0; y < dh; y++)
  {
    const uint8_t* row = src + (size_t)((long long)y * sh / dh) * sw;
    for (int x = 0; x < dw; x++)
      out[(size_t)y * dw + x] = row[(long long)x * sw / dw];
  }
  return out;
}

STexPicD3D* D3D_CreateTextureFromData(const char* name, int w, int h, uint32_t flags,
                                      const uint8_t* pixels, int kind, int number)
{
  STexPicD3D* result = nullptr;
  RGUARD("D3D_CreateTextureFromData")
  {
    STexPicD3D* pic = (STexPicD3D*)D3D_TextureInfoForName(name ? name : "", number, 0, nullptr);
    if (!pic)
      return nullptr;
    // A record that held another texture of the name gives back its levels and device textures,
    // whatever their size: the made texture's are made anew.
    if (pic->mLoaded)
    {
      if (gpRenderD3D)
        gpRenderD3D->mfUnbindRecord(pic);
      D3D_ReleaseTexSurfs(pic);
      D3D_FreeMips(pic);
    }
    TexTakeForMade(pic);
    pic->mBind = pic->mNumber + 1;
    pic->mLoaded = 1;
    pic->mFlags = flags;
    pic->mWidth = pic->mSrcWidth = w;
    pic->mHeight = pic->mSrcHeight = h;
    pic->mImageKind = TK_RGBA32;
    D3D_UploadTexture(nullptr, w, h, flags, (uint8_t*)pixels, kind, 0, pic);
    // The bump stage is left empty for the pass that uses it.
    if (IsBumpKind(kind) && !gbNoGraphics && gpRenderD3D)
      gpRenderD3D->mfBindTexture(0, kind);
    if (pic->mNumber == gnTexPics)
      gnTexPics++;
    result = pic;
  }
  RUNGUARD;
  return result;
}

// ---- settings the shared texture code reads ----

// Direct3D's 32-bit formats hold blue, green, red, alpha in memory.
bool TexUploadIsBgra()
{
  return true;
}

bool TexRoundDown()
{
  return d3d8_Round_Down.mIntValue != 0;
}

bool RenderLoadDefaultTextures()
{
  if (!gpRenderD3D)
    return false;
  gpRenderD3D->mfLoadDefaultTextures();
  return true;
}
