// Decoded images as textures: their pack kinds, mean colour and kept palette, and the texels
// the back-end uploads, in its byte order.
#include <cstring>

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/ImageFile.h"
#include "Shared/Quantize.h"
#include "Shared/RendMemory.h"

namespace
{
// The pack kind a decoded image becomes, or -1 for none.
int KindOfImage(const CImageFile* image)
{
  // A BMP whose bit count is not 32, 24 or 8 yields -1, and so does any unlisted type.
  switch (image->mType)
  {
    case IMGT_PCX:
    case IMGT_GIF: return TK_PAL8;
    case IMGT_TGA:
    case IMGT_JPEG:
    case IMGT_PNG: return image->mBits == 32 ? TK_RGBA32 : TK_RGB24;
    case IMGT_BMP:
      return image->mBits == 32 ? TK_RGBA32 : image->mBits == 24 ? TK_RGB24
                                            : image->mBits == 8  ? TK_PAL8
                                                                 : -1;
    case IMGT_DXT1: return TK_DXT1;
    case IMGT_DXT3: return TK_DXT3;
    case IMGT_DXT5: return TK_DXT5;
    case IMGT_DDS_RGB: return TK_RGB24;
    case IMGT_DDS_ARGB: return TK_RGBA32;
    default: return -1;
  }
}

uint8_t MaxOf3(const uint8_t* e)
{
  uint8_t m = e[0] > e[1] ? e[0] : e[1];
  return m > e[2] ? m : e[2];
}

// A 1024-byte palette of red, green, blue, alpha entries rewritten in the upload byte order.
void PaletteToUploadOrder(const uint8_t* rgba, uint8_t* out)
{
  // Only entries 0 and 2 change place; green and alpha keep their slots.
  const bool bgra = TexUploadIsBgra();
  for (int i = 0; i < 256; i++)
  {
    const uint8_t* e = rgba + i * 4;
    out[i * 4 + 0] = bgra ? e[2] : e[0];
    out[i * 4 + 1] = e[1];
    out[i * 4 + 2] = bgra ? e[0] : e[2];
    out[i * 4 + 3] = e[3];
  }
}

// 32-bit red, green, blue, alpha texels of paletted indices: the entry, or with `brightAlpha`
// its colour with alpha = its brightest component.
uint8_t* ExpandIndices(const uint8_t* palette, const uint8_t* indices, size_t count,
                       bool brightAlpha)
{
  uint8_t* out = (uint8_t*)RendAlloc(count * 4 + 4, "malloc");
  if (!out)
    return nullptr;
  for (size_t i = 0; i < count; i++)
  {
    // An index byte is at most 255, so e always lies inside the 1024-byte palette.
    const uint8_t* e = palette + indices[i] * 4;
    memcpy(out + i * 4, e, 4);
    if (brightAlpha)
      out[i * 4 + 3] = MaxOf3(e);
  }
  return out;
}

uint32_t DxtFlag(int kind)
{
  // Any kind other than TK_DXT1 or TK_DXT3 maps to FT_DXT5.
  return kind == TK_DXT1 ? FT_DXT1 : kind == TK_DXT3 ? FT_DXT3 : FT_DXT5;
}
}  // namespace

// Keeps an RGBA palette and the indices in the record (mPalette in upload order, Data);
// a palette entry below opaque gives the record FT_ALPHA.
bool TexKeepPalette(STexPic* pic, const uint8_t* rgbaPalette, const uint8_t* indices, size_t count)
{
  // The palette buffer is allocated once and reused. Data is replaced on every call, and gets at
  // least one byte even when count is 0.
  if (!pic->mPalette)
    pic->mPalette = (uint8_t*)RendNew(1024);
  RendDelete(pic->Data);
  pic->Data = (uint8_t*)RendAlloc(count ? count : 1, "malloc");
  if (!pic->mPalette || !pic->Data)
    return false;
  PaletteToUploadOrder(rgbaPalette, pic->mPalette);
  memcpy(pic->Data, indices, count);
  pic->mbPalAlpha = 0;
  // An entry with alpha below 255 sets the flag. FT_ALPHA is only ever added here, never cleared.
  for (int i = 0; i < 256; i++)
    if (rgbaPalette[i * 4 + 3] < 255)
      pic->mbPalAlpha = 1;
  if (pic->mbPalAlpha)
    pic->mFlags |= FT_ALPHA;
  return true;
}

// Quantises red, green, blue, alpha texels to 256 colours into the record's palette and indices.
bool TexQuantizeInto(STexPic* pic, const uint8_t* rgba, int width, int height)
{
  const int count = width * height;
  uint8_t* indices = nullptr;
  SQuantColor* colors = nullptr;
  int n = 256;
  // The n returned bounds the colours copied below, capped at 256.
  QuantizeImage((const uint32_t*)rgba, count, width, &indices, &colors, &n,
                r_QuantizeDither.mIntValue);
  // Unused entries stay opaque black.
  uint8_t palette[1024];
  for (int i = 0; i < 256; i++)
  {
    palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = 0;
    palette[i * 4 + 3] = 255;
  }
  // Quantised entries keep alpha 255, so a quantised palette never raises FT_ALPHA in
  // TexKeepPalette.
  for (int i = 0; colors && i < n && i < 256; i++)
  {
    palette[i * 4] = colors[i].r;
    palette[i * 4 + 1] = colors[i].g;
    palette[i * 4 + 2] = colors[i].b;
  }
  // The quantiser's buffers are freed whether or not keeping the palette succeeded.
  const bool ok = indices && colors && TexKeepPalette(pic, palette, indices, (size_t)count);
  RendDelete(indices);
  RendDelete(colors);
  return ok;
}

// Exchanges red and blue in place when the upload order is blue, green, red, alpha: from red,
// green, blue order into the upload order, and back.
void TexSwapForUpload(uint8_t* texels, size_t count)
{
  if (!TexUploadIsBgra())
    return;
  for (size_t i = 0; i < count; i++)
  {
    uint8_t t = texels[i * 4];
    texels[i * 4] = texels[i * 4 + 2];
    texels[i * 4 + 2] = t;
  }
}

uint8_t* GL_BuildMipTexture(const CImageFile* image, SMipTexHeader* header, int* size)
{
  return TexBuildMipTexture(image, header, size, 3);
}

uint8_t* TexBuildMipTexture(const CImageFile* image, SMipTexHeader* header, int* size,
                            int palettedLevel)
{
  *size = 0;
  memset(header, 0, sizeof(*header));
  const int kind = image ? KindOfImage(image) : -1;
  // A null image gives kind -1, so mWidth is never read through a null pointer.
  if (kind < 0 || image->mWidth <= 0 || image->mHeight <= 0)
    return nullptr;
  const size_t count = (size_t)image->mWidth * (size_t)image->mHeight;
  size_t bytes = 0;
  switch (kind)
  {
    case TK_PAL8:
      // A paletted picture needs both its indices and its palette.
      if (!image->mpIndices || !image->mpPalette)
        return nullptr;
      bytes = 1024 + count;
      break;
    case TK_RGB24:
    case TK_RGBA32:
      if (!image->mpPixels)
        return nullptr;
      bytes = count * (kind == TK_RGB24 ? 3 : 4);
      break;
    default:
      // For compressed kinds, mBits is taken as the payload byte count and mpIndices as the
      // payload.
      if (!image->mpIndices || image->mBits <= 0)
        return nullptr;
      bytes = (size_t)image->mBits;
      break;
  }
  uint8_t* out = (uint8_t*)RendAlloc(bytes, "malloc");
  if (!out)
  {
    gpConsole->LevelPrintf(kind == TK_PAL8 ? palettedLevel : 3, "Can't allocate memory for mip texture");
    return nullptr;
  }
  uint64_t sum[3] = {0, 0, 0};
  if (kind == TK_PAL8)
  {
    // The stored 3-byte RGB palette widens to 4-byte entries. Only the entry at mTransparent gets
    // alpha 0.
    for (int i = 0; i < 256; i++)
    {
      memcpy(out + i * 4, image->mpPalette + i * 3, 3);
      out[i * 4 + 3] = i == image->mTransparent ? 0 : 255;
    }
    memcpy(out + 1024, image->mpIndices, count);
    // The mean colour sums each texel's palette colour, so it is weighted by how often each entry
    // is used.
    for (size_t i = 0; i < count; i++)
      for (int c = 0; c < 3; c++)
        sum[c] += out[out[1024 + i] * 4 + c];
  }
  else if (kind == TK_RGB24 || kind == TK_RGBA32)
  {
    const uint8_t* src = (const uint8_t*)image->mpPixels;
    const int step = kind == TK_RGB24 ? 3 : 4;
    for (size_t i = 0; i < count; i++)
    {
      // Source texels are always 4 bytes apart. For TK_RGB24 the fourth byte is dropped.
      memcpy(out + i * step, src + i * 4, (size_t)step);
      for (int c = 0; c < 3; c++)
        sum[c] += src[i * 4 + c];
    }
  }
  else
    memcpy(out, image->mpIndices, bytes);

  header->mWidth = image->mWidth;
  header->mHeight = image->mHeight;
  for (int c = 0; c < 3; c++)
    header->mMean[c] = (float)(sum[c] / count);
  header->mKind = kind;
  *size = (int)bytes;
  return out;
}

STexPic* TexFromImage(const CImageFile* image, const char* name, uint32_t flags, int bindKind,
                      int type, int number, uint8_t** pixelsOut, int* payloadOut)
{
  *pixelsOut = nullptr;
  *payloadOut = 0;
  // Images of these types are refused before any texture record is looked up.
  if (!image || image->mType == IMGT_TIFF || image->mType == 8 || image->mType > IMGT_DDS_ARGB)
    return nullptr;
  STexPic* pic = TexInfoForName(name, number, type, nullptr);
  if (!pic)
    return nullptr;
  pic->mLoaded = 1;
  pic->mBind = pic->mNumber + 256;
  SMipTexHeader header;
  int size = 0;
  uint8_t* mip = GL_BuildMipTexture(image, &header, &size);
  if (!mip)
  {
    pic->mLoaded = 0;
    return nullptr;
  }
  header.mFlags = flags;
  for (int c = 0; c < 3; c++)
    pic->mMeanColor[c] = header.mMean[c] / 255.0f;
  pic->mWidth = pic->mSrcWidth = header.mWidth;
  pic->mHeight = pic->mSrcHeight = header.mHeight;
  pic->mImageKind = header.mKind;
  // Flags are replaced by the caller's flags. FT_ALPHA or a DXT flag may then be added below.
  pic->mFlags = flags;
  pic->mBindKind = bindKind;

  const size_t count = (size_t)header.mWidth * (size_t)header.mHeight;
  uint8_t* pixels = nullptr;
  int payload = 0;
  bool ok = true;
  switch (header.mKind)
  {
    case TK_PAL8:
      // With FT_PALETTED the palette and indices are kept in the record as well as expanded into
      // texels.
      if (flags & FT_PALETTED)
        ok = TexKeepPalette(pic, mip, mip + 1024, count);
      // The mip palette is still in red-first order, so expansion happens before the swap into
      // upload order.
      pixels = ExpandIndices(mip, mip + 1024, count, (flags & FT_ALPHA) != 0);
      if (pixels)
        TexSwapForUpload(pixels, count);
      break;
    case TK_RGB24:
    case TK_RGBA32:
      pixels = (uint8_t*)RendAlloc(count * 4, "malloc");
      if (!pixels)
        break;
      for (size_t i = 0; i < count; i++)
      {
        if (header.mKind == TK_RGB24)
        {
          memcpy(pixels + i * 4, mip + i * 3, 3);
          pixels[i * 4 + 3] = 255;
        }
        else
          memcpy(pixels + i * 4, mip + i * 4, 4);
      }
      if (header.mKind == TK_RGBA32)
        pic->mFlags |= FT_ALPHA;
      // Quantising runs before the swap, because TexQuantizeInto reads red-first texels.
      if (flags & FT_PALETTED)
        ok = TexQuantizeInto(pic, pixels, header.mWidth, header.mHeight);
      TexSwapForUpload(pixels, count);
      break;
    default:
      // Compressed kinds hand back their payload bytes unchanged, and payloadOut tells the caller
      // their size.
      pixels = (uint8_t*)RendAlloc((size_t)size, "malloc");
      if (pixels)
        memcpy(pixels, mip, (size_t)size);
      payload = size;
      pic->mFlags |= DxtFlag(header.mKind);
      break;
  }
  RendDelete(mip);
  // On failure the record stays with mLoaded 0, and nothing is returned through the out
  // parameters.
  if (!ok || !pixels)
  {
    // Out of memory: the record stays for the next lookup to reuse.
    RendDelete(pixels);
    pic->mLoaded = 0;
    return nullptr;
  }
  *pixelsOut = pixels;
  *payloadOut = payload;
  return pic;
}

