// The texture fillers: one per device pixel format, each making a record's device texture in its
// format and converting the record's mip levels into it; the choice of filler per display depth
// and variant; the device textures themselves.
#include <cstring>

#include "Platform/D3DX8/D3DX8.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "Shared/RendMemory.h"

namespace
{
// How a filler writes one level: the texels it may write are the lesser of what the level holds
// and what the device level has room for, row by row at the locked pitch.
typedef void (*PFN_FillLevel)(const SLockedLevel& dst, const STexMip& mip);

int RowsOf(const SLockedLevel& dst, const STexMip& mip)
{
  return mip.mDataHeight < dst.mHeight ? mip.mDataHeight : dst.mHeight;
}

int ColsOf(const SLockedLevel& dst, const STexMip& mip)
{
  return mip.mDataWidth < dst.mWidth ? mip.mDataWidth : dst.mWidth;
}

// 32-bit texels (0xAARRGGBB words) through a conversion into device texels of type T.
template <class T, T (*Convert)(uint32_t)>
void FillTexels(const SLockedLevel& dst, const STexMip& mip)
{
  const int rows = RowsOf(dst, mip), cols = ColsOf(dst, mip);
  // Texels go through memcpy: neither side promises the alignment of its type.
  for (int y = 0; y < rows; y++)
  {
    uint8_t* out = dst.mpBits + (size_t)y * dst.mPitch;
    const uint8_t* in = mip.mPixels.mData + (size_t)y * mip.mDataWidth * 4;
    for (int x = 0; x < cols; x++)
    {
      uint32_t word;
      memcpy(&word, in + (size_t)x * 4, 4);
      const T texel = Convert(word);
      memcpy(out + (size_t)x * sizeof(T), &texel, sizeof(T));
    }
  }
}

uint32_t To8888(uint32_t w)
{
  return w;
}

uint16_t To1555(uint32_t w)
{
  return (uint16_t)(((w >> 19) & 0x1F) << 10 | ((w >> 11) & 0x1F) << 5 | ((w >> 3) & 0x1F) |
                    ((w >> 24) ? 0x8000 : 0));
}

uint16_t To0555(uint32_t w)
{
  return (uint16_t)(To1555(w) & 0x7FFF);
}

uint16_t To4444(uint32_t w)
{
  return (uint16_t)(((w >> 28) & 0xF) << 12 | ((w >> 20) & 0xF) << 8 | ((w >> 12) & 0xF) << 4 |
                    ((w >> 4) & 0xF));
}

uint16_t To0565(uint32_t w)
{
  return (uint16_t)(((w >> 19) & 0x1F) << 11 | ((w >> 10) & 0x3F) << 5 | ((w >> 3) & 0x1F));
}

// Bytes (palette indices) as they are.
void FillBytes(const SLockedLevel& dst, const STexMip& mip)
{
  const int rows = RowsOf(dst, mip), cols = ColsOf(dst, mip);
  for (int y = 0; y < rows; y++)
    memcpy(dst.mpBits + (size_t)y * dst.mPitch, mip.mPixels.mData + (size_t)y * mip.mDataWidth,
           (size_t)cols);
}

// Compressed blocks: rows of 4x4 blocks, as many as both sides hold.
template <int BlockBytes>
void FillBlocks(const SLockedLevel& dst, const STexMip& mip)
{
  const size_t rowBytes = (size_t)((mip.mDataWidth + 3) / 4) * BlockBytes;
  const int dstRows = (dst.mHeight + 3) / 4;
  const size_t dstRowBytes = (size_t)((dst.mWidth + 3) / 4) * BlockBytes;
  const size_t copy = rowBytes < dstRowBytes ? rowBytes : dstRowBytes;
  for (int y = 0; y < dstRows && rowBytes && (size_t)(y + 1) * rowBytes <= (size_t)mip.mDataSize; y++)
    memcpy(dst.mpBits + (size_t)y * dst.mPitch, mip.mPixels.mData + (size_t)y * rowBytes, copy);
}

// The bump rule on heights: for height c with neighbours left l, right r, up u and down d (taken
// from the opposite edge at the borders), du = l - r (l - c when c lies below both l and r) and
// dv = u - d, as signed bytes. `Store` packs the pair into one device texel.
template <void (*Store)(uint8_t* texel, int8_t du, int8_t dv)>
void FillBump(const SLockedLevel& dst, const STexMip& mip)
{
  const int w = mip.mDataWidth, h = mip.mDataHeight;
  const int rows = RowsOf(dst, mip), cols = ColsOf(dst, mip);
  const uint8_t* hs = mip.mPixels.mData;
  for (int y = 0; y < rows; y++)
  {
    const uint8_t* row = hs + (size_t)y * w;
    const uint8_t* up = hs + (size_t)((y + h - 1) % h) * w;
    const uint8_t* down = hs + (size_t)((y + 1) % h) * w;
    uint8_t* out = dst.mpBits + (size_t)y * dst.mPitch;
    for (int x = 0; x < cols; x++)
    {
      const int c = row[x], l = row[(x + w - 1) % w], r = row[(x + 1) % w];
      const int du = (c < l && c < r) ? l - c : l - r;
      Store(out + (size_t)x * 2, (int8_t)(uint8_t)du, (int8_t)(uint8_t)(up[x] - down[x]));
    }
  }
}

void StoreU8V8(uint8_t* texel, int8_t du, int8_t dv)
{
  texel[0] = (uint8_t)du;
  texel[1] = (uint8_t)dv;
}

// L6V5U5: the differences in the top five bits of their signed bytes, full luminance.
void StoreU5V5L6(uint8_t* texel, int8_t du, int8_t dv)
{
  const uint16_t v = (uint16_t)(((du >> 3) & 0x1F) | ((dv >> 3) & 0x1F) << 5 | 0x3F << 10);
  texel[0] = (uint8_t)v;
  texel[1] = (uint8_t)(v >> 8);
}

// One row per filler: its name in the call history, the record field of its device texture,
// the list it reads and how it writes a level.
struct SFillerKind
{
  const char* mpUploadName;
  IDirect3DTexture8* STexPicD3D::*mpSlot;
  bool mbBytes;                 // reads mMips8
  PFN_FillLevel mpfnFill;
};

const SFillerKind kFillerKinds[TF_COUNT] = {
    {"STexFiller8888_8888::UploadMipmap", &STexPicD3D::mDevTex8888, false, FillTexels<uint32_t, To8888>},
    {"STexFiller8888_4444::UploadMipmap", &STexPicD3D::mDevTex4444, false, FillTexels<uint16_t, To4444>},
    {"STexFiller8888_0565::UploadMipmap", &STexPicD3D::mDevTex16, false, FillTexels<uint16_t, To0565>},
    {"STexFiller8888_1555::UploadMipmap", &STexPicD3D::mDevTex1555, false, FillTexels<uint16_t, To1555>},
    {"STexFiller8888_0555::UploadMipmap", &STexPicD3D::mDevTex16, false, FillTexels<uint16_t, To0555>},
    {"STexFiller8_U8V8::UploadMipmap", &STexPicD3D::mDevTexBump, true, FillBump<StoreU8V8>},
    {"STexFiller8_U5V5L6::UploadMipmap", &STexPicD3D::mDevTexBump, true, FillBump<StoreU5V5L6>},
    {"STexFiller8_DXT1::UploadMipmap", &STexPicD3D::mDevTexPal, true, FillBlocks<8>},
    {"STexFiller8_DXT3::UploadMipmap", &STexPicD3D::mDevTexPal, true, FillBlocks<16>},
    {"STexFiller8_DXT5::UploadMipmap", &STexPicD3D::mDevTexPal, true, FillBlocks<16>},
    {"STexFiller8_Pal8::UploadMipmap", &STexPicD3D::mDevTexPal, true, FillBytes},
};

class STexFillerOf final : public STexFiller
{
public:
  STexFillerOf(const SFillerKind& kind, SD3DPixelFormat* format) : STexFiller(format), mKind(kind) {}

  IDirect3DTexture8* GetDeviceTexture(CRender3DD3D* r, STexPicD3D* pic, int stage) override
  {
    IDirect3DTexture8*& slot = pic->*mKind.mpSlot;
    if (!slot)
      slot = r->mfCreateVideoTexture(mpFormat, pic, stage, pic->mFlags);
    return slot;
  }

  void UploadMipmap(CRender3DD3D*, const SLockedLevel& dst, STexPicD3D* pic, int level, uint32_t,
                    int) override
  {
    RGUARD(mKind.mpUploadName)
    {
      TMipList& list = Mips(pic);
      if (level < 0 || level >= list.Num() || !list[level] || !list[level]->mPixels.mData)
        return;
      mKind.mpfnFill(dst, *list[level]);
    }
    RUNGUARD;
  }

  TMipList& Mips(STexPicD3D* pic) override { return mKind.mbBytes ? pic->mMips8 : pic->mMips32; }

private:
  const SFillerKind& mKind;
};

bool Found(const SD3DPixelFormat& pf)
{
  return pf.mnBits != 0;
}
}  // namespace

STexFiller* D3D_NewTexFiller(ETexFiller kind, SD3DPixelFormat* format)
{
  return RendNewTagged<STexFillerOf>("STexFiller", kFillerKinds[kind], format);
}

void CRender3DD3D::mfInitTexFillers()
{
  RGUARD("CRender3DD3D::mfInitTexFillers")
  {
    mfFreeTexFillers();

    // A filler for every format the device offers.
    SD3DPixelFormat* const formats[TF_COUNT] = {&mFormat8888, &mFormat4444, &mFormat0565, &mFormat1555,
                                                &mFormat0555, &mFormatU8V8, &mFormatU5V5L6, &mFormatDXT1,
                                                &mFormatDXT3, &mFormatDXT5, &mFormatPal8};
    for (int i = 0; i < TF_COUNT; i++)
      if (Found(*formats[i]))
        mpFillers[i] = D3D_NewTexFiller((ETexFiller)i, formats[i]);

    // Colour and alpha: 8888 serves both wherever it exists; else the 16-bit formats in order
    // of preference.
    STexFiller* colour = nullptr;
    STexFiller* alpha = nullptr;
    if (mpFillers[TF_8888])
      colour = alpha = mpFillers[TF_8888];
    else
    {
      alpha = mpFillers[TF_4444];
      if (!alpha)
      {
        gpConsole->LevelPrintf(3, "Can't find Pixel formats with alpha components\n");
        alpha = mpFillers[TF_1555] ? mpFillers[TF_1555] : mpFillers[TF_0565];
        if (!alpha)
        {
          alpha = mpFillers[TF_0555];
          if (!alpha)
            gpConsole->ErrorPrintf("Can't find alpha pixel formats\n");
        }
      }
      colour = mpFillers[TF_0565] ? mpFillers[TF_0565] : mpFillers[TF_0555];
      if (!colour)
        gpConsole->ErrorPrintf("Can't find color pixel formats\n");
    }
    STexFiller* bump = mpFillers[TF_U8V8] ? mpFillers[TF_U8V8] : mpFillers[TF_U5V5L6];
    for (int row = 0; row < 2; row++)
    {
      mFillerChoice[row][TV_COLOR] = colour;
      mFillerChoice[row][TV_ALPHA] = alpha;
      mFillerChoice[row][TV_BUMP] = bump;
      mFillerChoice[row][3] = mpFillers[TF_8888];
      mFillerChoice[row][4] = nullptr;
    }
  }
  RUNGUARD;
}

void CRender3DD3D::mfFreeTexFillers()
{
  for (STexFiller*& f : mpFillers)
    if (f)
    {
      f->~STexFiller();
      RendDelete(f);
      f = nullptr;
    }
  memset(mFillerChoice, 0, sizeof(mFillerChoice));
}

IDirect3DTexture8* CRender3DD3D::mfCreateVideoTexture(SD3DPixelFormat* format, STexPicD3D* pic,
                                                      int, uint32_t flags)
{
  IDirect3DTexture8* tex = nullptr;
  RGUARD("CRender3DD3D::mfCreateVideoTexture")
  {
    if (!mpDevice || !format || !pic)
      return nullptr;
    const UINT levels = (flags & (FT_NOMIPS_LINEAR | FT_NOMIPS)) ? 1 : 0;
    const HRESULT hr = D3DXCreateTexture(mpDevice, (UINT)pic->mWidth, (UINT)pic->mHeight, levels, 0,
                                         format->mFormat, D3DPOOL_MANAGED, &tex);
    if (FAILED(hr))
    {
      gpConsole->LevelPrintf(3, "Could not create the D3DX texture!  hr=0x%x", (unsigned)hr);
      return nullptr;
    }
    // A paletted texture takes the next device palette, its entries from the record's palette.
    if (format->mFormat == D3DFMT_P8 && pic->mPalette)
    {
      PALETTEENTRY entries[256];
      for (int i = 0; i < 256; i++)
      {
        const uint8_t* e = pic->mPalette + i * 4;
        entries[i] = PALETTEENTRY{e[2], e[1], e[0], e[3]};
      }
      mpDevice->SetPaletteEntries((UINT)mnNextPalette, entries);
      pic->mPalNumber = mnNextPalette++;
    }
  }
  RUNGUARD;
  return tex;
}
