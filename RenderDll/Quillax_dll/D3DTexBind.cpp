// The texture table of this back-end and the bind: a record becomes a device texture on its first
// bind, in the variant (colour, alpha, bump) that the bind kind asks for; the layer binds, the
// renderer's texture slots and the default textures.
#include <cmath>
#include <cstring>

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Batch/BatchSpots.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "Shared/RendMemory.h"

namespace
{
void NewRecord(STexPic* pic)
{
  D3DPic(pic)->mPalNumber = -1;
}

// A record taken for another texture gives back the levels and device textures of the one it
// held: a texture that then shows the default picture borrows the default's, and would keep
// them past every free.
void ReleaseRecord(STexPic* pic)
{
  D3D_ReleaseTexSurfs(pic);
  D3D_FreeMips(pic);
}

const STexTableKind kD3DTable = {"D3D_TextureInfoForName", sizeof(STexPicD3D), NewRecord,
                                 ReleaseRecord};

// The stage a bind kind chooses for itself: the bump map on the second stage, the bump draw's
// third texture on the third; -1 for every other kind. The layer bit does not count.
int OwnStage(int kind, int features)
{
  const int special = kind & ~BIND_LAYER;
  const bool multi = (features & RFT_MULTITEXTURE) != 0;
  if (special == BIND_BUMP)
    return multi ? 1 : 0;
  if (special == BIND_BUMP_THIRD)
    return multi ? 2 : 0;
  return -1;
}

bool ReadsBytes(const STexPicD3D* pic, int kind)
{
  return IsHeightKind(kind) ||
         (pic->mFlags & (FT_DXT1 | FT_DXT3 | FT_DXT5 | FT_HWPALETTE));
}
}  // namespace

STexPic* D3D_TextureInfoForName(const char* name, int number, int type, char* packPath)
{
  return TexTableLookup(kD3DTable, name, number, type, packPath);
}

STexPic* TexInfoForName(const char* name, int number, int type, char* packPath)
{
  return D3D_TextureInfoForName(name, number, type, packPath);
}

STexPicD3D* D3D_PicForHandle(int handle)
{
  if (handle < 1 || handle > MAX_TEXPICS)
    return nullptr;
  STexPic* pic = gTexPics[handle - 1];
  return pic ? D3DPic(pic) : nullptr;
}

DWORD CRender3DD3D::mfMipFilter(bool mipmapped)
{
  return !mipmapped ? D3DTEXF_NONE : d3d8_UseTrilinear.mIntValue ? D3DTEXF_LINEAR : D3DTEXF_POINT;
}

int CRender3DD3D::mfAnisotropyLevel() const
{
  if (!(mFeatures & RFT_ANISOTROPIC))
    return 0;
  // Twice the integer part of the value, within 2 and the device's maximum; 0, a fraction or a
  // text that is no number ask for none (linear filters). A negative level is no level the
  // device knows: it takes the least, as any other value but 0 turns the filtering on.
  const float value = r_Texture_Filter_Anisotropic.mFloatValue;
  if (!(value >= 1.0f || value <= -1.0f))
    return 1;
  const int most = mnMaxAnisotropy > 1 ? mnMaxAnisotropy : 1;
  const float twice = 2.0f * truncf(value);
  const int level = twice >= (float)most ? most : twice < 2.0f ? 2 : (int)twice;
  return level < most ? level : most;
}

int CRender3DD3D::mfBindTexture(int handle, int kind)
{
  int result = 0;
  RGUARD("CRender3DD3D::mfBindTexture")
  {
    // 1. The stage: the current one, or the one the kind chooses, which the bind gives back.
    const int own = OwnStage(kind, mFeatures);
    if (own >= 0)
      mCurStage = own;
    const int s = mCurStage;
    struct SRestore
    {
      CRender3DD3D* r;
      bool on;
      ~SRestore()
      {
        if (on)
          r->mCurStage = 0;
      }
    } restore{this, own >= 0};
    if (!mpDevice || s < 0 || s >= 8)
      return 0;

    // 2. Handle 0 empties the stage.
    if (!handle)
    {
      mStages[s].mnBoundKey = 0;
      mStages[s].mpTexPic = nullptr;
      mpDevice->SetTexture((DWORD)s, nullptr);
      return 0;
    }

    // 3. The record, the variant and the list it is filled from.
    STexPicD3D* pic = D3D_PicForHandle(handle);
    if (!pic)
      return 0;
    int v = (kind & BIND_ALPHATEST_MASK) ? (int)TV_ALPHA : (int)gTexVariants[kind & 0xFF];
    const bool bytes = ReadsBytes(pic, kind);
    if (bytes && !IsHeightKind(kind))
      v = TV_COLOR;
    const TMipList& list = bytes ? pic->mMips8 : pic->mMips32;
    const uint32_t bit = 1u << v;

    // The filters the texture is shown with, from the variables as they stand at this bind: a
    // change after the open shows at once, as in a renderer opened with it. Anisotropy is for
    // textures with levels; one without gets linear filters, whatever the stage showed before.
    const bool mipmapped = d3d8_UseMipmapping.mIntValue && list.Num() >= 2;
    const int mipFilter = (int)mfMipFilter(mipmapped);
    const int anisotropy = mipmapped ? mfAnisotropyLevel() : (mFeatures & RFT_ANISOTROPIC) ? 1 : 0;

    // 4. Already shown, up to date and with these filters.
    if (mStages[s].mnBoundKey == pic->mVariantKey[v] && !(pic->mRefillMask & bit) &&
        mStages[s].mnMipFilter == mipFilter &&
        (!anisotropy || mStages[s].mnAnisotropy == anisotropy))
    {
      result = mStages[s].mnBoundKey;
      return result;
    }

    // 5. The filler: by the record's format flags, else by display depth and variant.
    STexFiller* filler = nullptr;
    if (pic->mFlags & FT_DXT1)
      filler = mpFillers[TF_DXT1];
    else if (pic->mFlags & FT_DXT3)
      filler = mpFillers[TF_DXT3];
    else if (pic->mFlags & FT_DXT5)
      filler = mpFillers[TF_DXT5];
    else if (pic->mFlags & FT_HWPALETTE)
      filler = mpFillers[TF_PAL8];
    else
    {
      const int texBits = r_TextureBits.mIntValue ? r_TextureBits.mIntValue : mColorBits;
      filler = mFillerChoice[(mColorBits >= 24 && texBits >= 24) ? 0 : 1][v];
    }
    if (!filler)
    {
      gpConsole->ErrorPrintf("Can't find best texture filler for '%s'", pic->mFullName);
      return 0;
    }

    // 6. Fill the variant's device texture from the levels, when marked.
    if (pic->mRefillMask & bit)
    {
      IDirect3DTexture8* tex = filler->GetDeviceTexture(this, pic, s);
      const TMipList& levels = filler->Mips(pic);
      const int count = tex ? (levels.Num() < (int)tex->GetLevelCount() ? levels.Num() : (int)tex->GetLevelCount()) : 0;
      for (int i = 0; i < count; i++)
      {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        tex->GetLevelDesc((UINT)i, &desc);
        HRESULT hr = tex->LockRect((UINT)i, &locked, nullptr, 0);
        if (FAILED(hr))
        {
          mfError("D3D Driver: Lock failed while loading system surface", hr);
          gpConsole->ErrorPrintf("Texture management error");
          return 0;
        }
        if (levels[i] && levels[i]->mPixels.mData)
          filler->UploadMipmap(this, SLockedLevel{(uint8_t*)locked.pBits, locked.Pitch, (int)desc.Width, (int)desc.Height},
                               pic, i, pic->mFlags, 1);
        hr = tex->UnlockRect((UINT)i);
        if (FAILED(hr))
        {
          mfError("D3D Driver: UnLock failed while loading system surface", hr);
          gpConsole->ErrorPrintf("Texture management error");
          return 0;
        }
      }
      pic->mRefillMask &= ~bit;
    }

    // 7. What the stage shows now.
    mStages[s].mnBoundKey = pic->mVariantKey[v];
    mStages[s].mpTexPic = pic;

    // 8. The device texture (a lightmap bound for a layer shows its light-style result), and the
    // palette of a paletted one.
    IDirect3DTexture8* tex = filler->GetDeviceTexture(this, pic, s);
    if (pic->mLightBlock >= 0 && (kind & BIND_LAYER) && pic->mDevTexBump)
      tex = pic->mDevTexBump;
    mpDevice->SetTexture((DWORD)s, tex);
    if ((pic->mFlags & FT_HWPALETTE) && pic->mPalNumber >= 0)
      mpDevice->SetCurrentTexturePalette((UINT)pic->mPalNumber);

    // 8a. A lightmap page is addressed with clamp, so that filtering at a block on the page's
    // edge does not blend in the opposite edge's light; the stage wraps again (or keeps the state
    // word's clamp) for the next texture that is not one.
    const int lightmap = (pic->mFlags & FT_LIGHTMAP) != 0;
    if (lightmap != mStages[s].mbLightmapClamp)
    {
      mStages[s].mbLightmapClamp = lightmap;
      const bool clamp = lightmap || (s == mCurStage && (mCurState & 0x2000));
      mfSetStageAddress(s, clamp);
    }

    // 9. Mip filter, where the stage holds another.
    if (mipFilter != mStages[s].mnMipFilter)
    {
      mStages[s].mnMipFilter = mipFilter;
      mpDevice->SetTextureStageState((DWORD)s, D3DTSS_MIPFILTER, (DWORD)mipFilter);
    }

    // 10. Magnification and minification filters and the maximum anisotropy, where the stage
    // holds others.
    if (anisotropy && anisotropy != mStages[s].mnAnisotropy)
    {
      mStages[s].mnAnisotropy = anisotropy;
      const DWORD filter = anisotropy != 1 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
      mpDevice->SetTextureStageState((DWORD)s, D3DTSS_MAGFILTER, filter);
      mpDevice->SetTextureStageState((DWORD)s, D3DTSS_MINFILTER, filter);
      mpDevice->SetTextureStageState((DWORD)s, D3DTSS_MAXANISOTROPY, (DWORD)anisotropy);
    }

    // 11. The stage a special kind chose goes back to 0 (restore). Callers read the result as
    // success, so a bind of kind 0 gives 1.
    result = kind ? kind : 1;
  }
  RUNGUARD;
  return result;
}

int STexLayer::mfSetTexture(int flags, int stage)
{
  int result = 0;
  RGUARD("STexLayer::mfSetTexture")
  {
    CRender3DD3D* r = gpRenderD3D;
    if (!r)
      return 0;
    r->mCurStage = (stage >= 0 && (r->mFeatures & RFT_MULTITEXTURE)) ? stage : 0;
    if (!mpTexture)
      return 0;
    if (mpProcedure && r_TexProcedures.mIntValue)
      mpProcedure->mfSetTexture(gTime, this, flags);
    else
      r->mfBindTexture(mpTexture->mBind, flags | BIND_LAYER);
    result = 1;
  }
  RUNGUARD;
  return result;
}

int STexLayer::mfSetBumpTexture(SEfLayer* layer, int convert)
{
  RGUARD("STexLayer::mfSetBumpTexture")
  {
    CRender3DD3D* r = gpRenderD3D;
    STexLayer* first = layer && layer->mTexLayers.Num() > 0 ? layer->mTexLayers[0] : nullptr;
    CTexProcedure* proc = first ? first->mpProcedure : nullptr;
    if (!r || !mpTexture)
      return 1;
    // The heights of a procedure are rebuilt into the bump levels.
    if (proc && convert && proc->mpImage)
      r->mfUpdateTexture(mpTexture, proc->mpImage, proc->mWidth, proc->mHeight, 0, BIND_BUMP, 0);
    else
      r->mfBindTexture(mpTexture->mBind, BIND_BUMP);
  }
  RUNGUARD;
  return 1;
}

// ---- the renderer's slots ----

STexPic* CRender3DD3D::mfLoadTexture(const char* name, int flags, int kind, int type)
{
  return D3D_LoadTexture(name, (uint32_t)flags, kind, type, 0, -1);
}

int CRender3DD3D::mfCreateSubTexture(int, int, int, STexPic*, const unsigned char*, int)
{
  return 0;
}

STexPic* CRender3DD3D::mfLoadPalTexture(const char* name, int flags, int handle, int kind, int type)
{
  return D3D_LoadPalTexture(name, (uint32_t)flags, kind, type, handle, -1);
}

void CRender3DD3D::mfUnbindRecord(STexPic* pic)
{
  for (int s = 0; s < 8; s++)
    if (pic && mStages[s].mpTexPic == pic)
    {
      mStages[s].mpTexPic = nullptr;
      mStages[s].mnBoundKey = 0;
      if (mpDevice)
        mpDevice->SetTexture((DWORD)s, nullptr);
    }
}

void CRender3DD3D::mfUploadTexture(int handle, const unsigned char* pixels, int width, int height,
                                   int paletted, int kind)
{
  RGUARD("CRender3DD3D::mfUploadTexture")
  {
    STexPicD3D* pic = D3D_PicForHandle(handle);
    if (!pic || !TexHostSizeFits(pic->mFullName, width, height))
      return;
    if (paletted)
      pic->mFlags |= FT_PALETTED;
    D3D_UploadTexture(nullptr, width, height, pic->mFlags, (uint8_t*)pixels, kind, 0, pic);
  }
  RUNGUARD;
}

int CRender3DD3D::mfUpdateTexture(STexPic* pic, const unsigned char* pixels, int width, int height,
                                  int procedure, int kind, int paletted)
{
  STexPicD3D* rec = TexHandleUsable("CRender3DD3D::mfUpdateTexture", pic)
                        ? D3D_PicForHandle(pic->mBind)
                        : nullptr;
  if (pixels && rec && !TexHostSizeFits(rec->mFullName, width, height))
    return 0;
  return rec ? D3D_UpdateTextureFrom(rec, pixels, width, height, kind, procedure, paletted) : 0;
}

int D3D_UpdateTextureFrom(STexPicD3D* rec, const uint8_t* pixels, int width, int height, int kind,
                          int procedure, int paletted)
{
  if (!pixels || (width == rec->mWidth && height == rec->mHeight))
    return D3D_UpdateTexture(rec, pixels, kind, procedure, paletted);
  if (width <= 0 || height <= 0)
    return 0;

  // The record was fitted to another size (square textures) after the caller's buffer was made:
  // the update reads the record's size, so the caller's pixels are scaled to it first. Indices and
  // heights take the nearest texel; they cannot be blended.
  const int bytes = (IsHeightKind(kind) || paletted) ? 1 : 4;
  uint8_t* fitted = D3D_FitPixels(pixels, width, height, bytes, rec->mWidth, rec->mHeight);
  if (!fitted)
    return 0;
  const int result = D3D_UpdateTexture(rec, fitted, kind, procedure, paletted);
  RendDelete(fitted);
  return result;
}

void CRender3DD3D::mfSetTexture(int handle, int kind)
{
  mfBindTexture(handle, kind);
}

STexPic* CRender3DD3D::mfCreateTexture(const char* name, int width, int height, int flags,
                                       const unsigned char* pixels, int kind)
{
  if (!TexHostSizeFits(name, width, height))
    return nullptr;
  return D3D_CreateTextureFromData(name, width, height, (uint32_t)flags, pixels, kind);
}

int CRender3DD3D::mfRebindTextures()
{
  RGUARD("CRender3DD3D::mfRebindTextures")
  {
    mfFlush();
    for (int i = 0; i < gnTexPics && i < MAX_TEXPICS; i++)
    {
      STexPic* pic = gTexPics[i];
      if (pic && pic->mLoaded && !(pic->mFlags & FT_SYSTEM))
        mfBindTexture(pic->mBind, D3DPic(pic)->mLastKind);
    }
  }
  RUNGUARD;
  return 1;
}

void CRender3DD3D::mfPrintUsage()
{
  RenderPrintUsage(this);
}

void CRender3DD3D::mfLoadDefaultTextures()
{
  RGUARD("CRender3DD3D::mfLoadDefaultTextures")
  {
    mpNoTexture = D3D_LoadTexture("T00/notex", FT_SYSTEM, 0, 0, 0, -1);
    mpWhiteTexture = D3D_LoadTexture("T00/white", FT_SYSTEM | FT_NOMIPS | FT_NOMIPS_LINEAR, 0x65, 0, 0, -1);
    // One level: the spot pass reads the dot's outer ring beyond the spot's square, which its
    // smaller levels would blend with the disc.
    mpFlareDotTexture = D3D_LoadTexture("Lens/dot_r", FT_SYSTEM | FT_NOMIPS, 0, 0, 0, -1);
    mpFogTexture = D3D_LoadTexture("T00/fog", FT_CLAMP | FT_SYSTEM | FT_ALPHA | FT_NOMIPS | FT_NOMIPS_LINEAR,
                                   0x65, 0, 0, -1);
    uint8_t spot[DETAIL_SPOT_SIZE * DETAIL_SPOT_SIZE * 4];
    DetailSpotTexels(spot);
    mpDetailSpotTexture = D3D_CreateTextureFromData("T00/detailspot", DETAIL_SPOT_SIZE, DETAIL_SPOT_SIZE,
                                                    FT_SYSTEM | FT_CLAMP, spot, 0);
    TexShowDefaultWhereWaiting();
  }
  RUNGUARD;
}
