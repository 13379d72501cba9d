// A record's mip lists: the levels its device textures are filled from, built once when the
// picture arrives (or rewritten in place by an update), and the release of what a record holds
// on the device.
#include <cstring>

#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "Shared/RendMemory.h"

namespace
{
int Half(int side)
{
  return side > 1 ? side / 2 : 1;
}

int Pow2Up(int n, uint8_t* log2)
{
  int p = 1;
  uint8_t l = 0;
  while (p < n && l < 30)
  {
    p <<= 1;
    l++;
  }
  *log2 = l;
  return p;
}

void DeleteMip(STexMip* mip)
{
  if (!mip)
    return;
  mip->~STexMip();
  RendDelete(mip);
}

// Level `index` of the list: the existing one when keeping and there is one, else a new one at
// the end. Null when out of memory.
STexMip* LevelAt(TMipList& list, int index, int keep)
{
  if (keep && index < list.Num() && list[index])
    return list[index];
  STexMip* mip = RendNewTagged<STexMip>("STexMip");
  if (mip && list.AddElem(mip) < 0)
  {
    DeleteMip(mip);
    return nullptr;
  }
  return mip;
}

// Gives a level its sizes and `bytes` bytes of pixels from `src`.
void SetLevel(STexMip* mip, int w, int h, const uint8_t* src, size_t bytes)
{
  mip->mWidth = Pow2Up(w, &mip->mWidthLog2);
  mip->mHeight = Pow2Up(h, &mip->mHeightLog2);
  mip->mDataWidth = w;
  mip->mDataHeight = h;
  mip->mPixels.mnUse = 0;
  // A level of no bytes (a compressed payload that ends before it) has no array to copy into.
  if (!bytes || !mip->mPixels.Grow((int)bytes))
    return;
  memcpy(mip->mPixels.mData, src, bytes);
}

void AddLevel(TMipList& list, int index, int keep, int w, int h, const uint8_t* src, size_t bytes)
{
  if (STexMip* mip = LevelAt(list, index, keep))
    SetLevel(mip, w, h, src, bytes);
}

// What every builder does first: a new list starts empty; the variant keys follow the handle
// (also for a list rewritten in place, which may never have had keys).
void BeginList(STexPicD3D* pic, TMipList& list, int keep)
{
  if (!keep)
    D3D_FreeMipList(list);
  for (int v = 0; v < TV_COUNT; v++)
    pic->mVariantKey[v] = pic->mBind * 16 + 4 * v;
}

bool IsBytes(const STexPicD3D* pic, int kind)
{
  return IsHeightKind(kind) || (pic->mFlags & FT_HWPALETTE);
}

// The 32-bit chain, down to 1 x 1, built in a work copy of the picture.
void Chain32(STexPicD3D* pic, const uint8_t* src, int keep)
{
  int w = pic->mWidth, h = pic->mHeight;
  uint8_t* work = (uint8_t*)RendAlloc((size_t)w * h * 4, "malloc");
  if (!work)
    return;
  memcpy(work, src, (size_t)w * h * 4);
  for (int level = 0;; level++)
  {
    AddLevel(pic->mMips32, level, keep, w, h, work, (size_t)w * h * 4);
    if (w == 1 && h == 1)
      break;
    if (TexUse3x3Mips(pic))
      TexMip3x3(work, w, h);
    else
      TexMipBox(work, w, h);
    w = Half(w);
    h = Half(h);
  }
  RendDelete(work);
}

// Heights through the same filters: each height is spread over a texel's four bytes.
void HeightChain(STexPicD3D* pic, const uint8_t* src, int keep)
{
  int w = pic->mWidth, h = pic->mHeight;
  const size_t n = (size_t)w * h;
  uint8_t* work = (uint8_t*)RendAlloc(n * 4 + n, "malloc");
  if (!work)
    return;
  uint8_t* bytes = work + n * 4;
  for (size_t i = 0; i < n; i++)
    memset(work + i * 4, src[i], 4);
  for (int level = 0;; level++)
  {
    const size_t count = (size_t)w * h;
    for (size_t i = 0; i < count; i++)
      bytes[i] = work[i * 4];
    AddLevel(pic->mMips8, level, keep, w, h, bytes, count);
    if (w == 1 && h == 1)
      break;
    if (TexUse3x3Mips(pic))
      TexMip3x3(work, w, h);
    else
      TexMipBox(work, w, h);
    w = Half(w);
    h = Half(h);
  }
  RendDelete(work);
}

// Palette indices, each level reduced through the record's palette and inverse colour map; one
// level when the record has no inverse map.
void PalChain(STexPicD3D* pic, const uint8_t* src, int keep)
{
  int w = pic->mWidth, h = pic->mHeight;
  uint8_t* work = (uint8_t*)RendAlloc((size_t)w * h, "malloc");
  if (!work)
    return;
  memcpy(work, src, (size_t)w * h);
  for (int level = 0;; level++)
  {
    AddLevel(pic->mMips8, level, keep, w, h, work, (size_t)w * h);
    if ((w == 1 && h == 1) || !pic->mHWPalette || !pic->mInvColorMap)
      break;
    TexReducePal8(pic, work, w, h);
    w = Half(w);
    h = Half(h);
  }
  RendDelete(work);
}

int DxtBlockBytes(const STexPicD3D* pic)
{
  return (pic->mFlags & FT_DXT1) ? 8 : 16;
}
}  // namespace

void D3D_FreeMipList(TMipList& list)
{
  for (int i = 0; i < list.Num(); i++)
    DeleteMip(list[i]);
  list.Free();
}

void D3D_MipsOneLevel(STexPicD3D* pic, const uint8_t* src, int kind, int keep)
{
  const bool bytes = IsBytes(pic, kind);
  TMipList& list = bytes ? pic->mMips8 : pic->mMips32;
  BeginList(pic, list, keep);
  const size_t n = (size_t)pic->mWidth * pic->mHeight * (bytes ? 1 : 4);
  AddLevel(list, 0, keep, pic->mWidth, pic->mHeight, src, n);
  pic->mRefillMask |= 0xF;
}

void D3D_MipsChain(STexPicD3D* pic, const uint8_t* src, int kind, int keep)
{
  if (IsHeightKind(kind))
  {
    BeginList(pic, pic->mMips8, keep);
    HeightChain(pic, src, keep);
  }
  else if (pic->mFlags & FT_HWPALETTE)
  {
    BeginList(pic, pic->mMips8, keep);
    PalChain(pic, src, keep);
  }
  else
  {
    BeginList(pic, pic->mMips32, keep);
    Chain32(pic, src, keep);
  }
  pic->mRefillMask |= 0xF;
}

void D3D_MipsDXTOneLevel(STexPicD3D* pic, const uint8_t* src, int, int keep, int size)
{
  BeginList(pic, pic->mMips8, keep);
  if (STexMip* mip = LevelAt(pic->mMips8, 0, keep))
  {
    SetLevel(mip, pic->mWidth, pic->mHeight, src, (size_t)size);
    mip->mDataSize = size;
  }
  pic->mRefillMask |= 0xF;
}

void D3D_MipsDXTChain(STexPicD3D* pic, const uint8_t* src, int, int keep, int size)
{
  BeginList(pic, pic->mMips8, keep);
  const int block = DxtBlockBytes(pic);
  int w = pic->mWidth, h = pic->mHeight, used = 0;
  // Level by level while the payload holds the whole level; a payload that ends early keeps the
  // levels it holds.
  for (int level = 0; w > 0 || h > 0; level++)
  {
    const int bytes = ((h + 3) / 4) * ((w + 3) / 4) * block;
    if (bytes <= 0 || used + bytes > size)
      break;
    if (STexMip* mip = LevelAt(pic->mMips8, level, keep))
    {
      SetLevel(mip, w, h, src + used, (size_t)bytes);
      mip->mDataSize = bytes;
    }
    used += bytes;
    w /= 2;
    h /= 2;
    if (w == 0 && h != 0)
      w = 1;
    if (h == 0 && w != 0)
      h = 1;
  }
  pic->mRefillMask = 0xF;
}

void D3D_ReleaseTexSurfs(STexPic* p)
{
  STexPicD3D* pic = D3DPic(p);
  for (IDirect3DTexture8* STexPicD3D::*slot :
       {&STexPicD3D::mDevTex8888, &STexPicD3D::mDevTex16, &STexPicD3D::mDevTex4444,
        &STexPicD3D::mDevTexBump, &STexPicD3D::mDevTexPal, &STexPicD3D::mDevTex1555})
  {
    if (pic->*slot && !pic->mbBorrowed)
      (pic->*slot)->Release();
    pic->*slot = nullptr;
  }
}

void D3D_FreeMips(STexPic* p)
{
  STexPicD3D* pic = D3DPic(p);
  if (pic->mbBorrowed)
    return;
  D3D_FreeMipList(pic->mMips32);
  D3D_FreeMipList(pic->mMips8);
}

void D3D_MarkTexturesForRecreate()
{
  for (int i = 0; i < MAX_TEXPICS; i++)
    if (gTexPics[i])
      D3DPic(gTexPics[i])->mRefillMask = 0xF;
  if (gpRenderD3D)
    gpRenderD3D->mnNextPalette = 0;
}

void D3D_FreeAllTexParts()
{
  for (int i = 0; i < MAX_TEXPICS; i++)
    if (gTexPics[i])
    {
      D3D_ReleaseTexSurfs(gTexPics[i]);
      D3D_FreeMips(gTexPics[i]);
    }
}
