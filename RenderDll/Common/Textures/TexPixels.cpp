// Pixel helpers of the texture loaders and uploads: sizes, gamma, heights, palette reduction and
// the mip filters.
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/Quantize.h"
#include "Shared/RendMemory.h"

// Smallest power of two not below n, capped at 1 << 30; when TexRoundDown() holds and n is not
// already a power, the next lower one instead. Example: 100 gives 128, or 64 when rounding down;
// 64 gives 64 either way; 0 or less gives 0.
int TexRoundPow2(int n)
{
  if (n <= 0)
    return 0;
  int p = 1;
  while (p < n && p < (1 << 30))
    p <<= 1;
  if (TexRoundDown() && p > n)
    p >>= 1;
  return p;
}

void TexApplyGammaTables(int width, int height, uint8_t* texels, int gammaOnly,
                         const uint8_t* gamma, const uint8_t* preGamma, bool hwGamma)
{
  // Only gamma was asked for, and hwGamma is set: the texels are left unchanged.
  if (gammaOnly && hwGamma)
    return;
  // One table per case, so the loop does a single lookup per byte.
  uint8_t table[256];
  for (int i = 0; i < 256; i++)
  {
    // With hwGamma, only the pre-gamma table applies. Otherwise the pre-gamma value then goes
    // through the gamma table.
    if (!gammaOnly)
      table[i] = hwGamma ? preGamma[i] : gamma[preGamma[i]];
    else
      table[i] = gamma[i];
  }
  // Texels are 4 bytes each. Only the first three are mapped; the fourth, alpha, is never touched.
  size_t count = (size_t)width * (size_t)height;
  for (size_t i = 0; i < count; i++)
  {
    uint8_t* t = texels + i * 4;
    t[0] = table[t[0]];
    t[1] = table[t[1]];
    t[2] = table[t[2]];
  }
}

void TexApplyGamma(int width, int height, uint8_t* texels, int gammaOnly)
{
  // No renderer, an empty picture or no texels: nothing is done.
  if (!gpRender || width <= 0 || height <= 0 || !texels)
    return;
  TexApplyGammaTables(width, height, texels, gammaOnly, gpRender->mfGetGammaTable(),
                      gpRender->mfGetPreGammaTable(), (gpRender->mFeatures & RFT_HWGAMMA) != 0);
}

uint8_t* TexHeightBytes(const uint8_t* texels, const STexPic* pic, uint32_t flags)
{
  // Returns one byte per texel in a new block that the caller must free. Null for an empty picture
  // or a failed allocation.
  if (pic->mWidth <= 0 || pic->mHeight <= 0)
    return nullptr;
  size_t count = (size_t)pic->mWidth * (size_t)pic->mHeight;
  uint8_t* out = (uint8_t*)RendAlloc(count, "malloc");
  if (!out)
    return nullptr;
  int channel = -1;  // -1: the mean of red, green and blue
  // The flags are tested in this order: green, red, blue, alpha. So green wins when several are
  // set. With none set, texel (10, 20, 30) gives (10 + 20 + 30) / 3 = 20.
  if (flags & FT_HEIGHT_G)
    channel = 1;
  else if (flags & FT_HEIGHT_R)
    channel = 0;
  else if (flags & FT_HEIGHT_B)
    channel = 2;
  else if (flags & FT_HEIGHT_A)
    channel = 3;
  for (size_t i = 0; i < count; i++)
  {
    const uint8_t* t = texels + i * 4;
    out[i] = channel >= 0 ? t[channel] : (uint8_t)((t[0] + t[1] + t[2]) / 3);
  }
  return out;
}

void TexBuildInvColorMap(STexPic* pic)
{
  // The map depends on the entries' red, green and blue alone. Textures of one pack mostly share
  // their palette: the last palette's map is kept, and a record with the same colours takes a
  // copy of it (each record owns its map).
  static SQuantColor sColours[256];
  static uint8_t sMap[32768];
  static bool sbKept;
  const uint8_t* pal = (const uint8_t*)pic->mHWPalette;
  SQuantColor colours[256];
  for (int e = 0; e < 256; e++)
    colours[e] = {pal[e * 4], pal[e * 4 + 1], pal[e * 4 + 2], 255};
  if (!sbKept || memcmp(colours, sColours, sizeof(colours)) != 0)
  {
    // Index red5 + green5 * 32 + blue5 * 1024, the nearest entry to each cell's centre, the
    // lowest index among equally near ones.
    InverseColorMapStrided(256, colours, 5, 5, 5, 1, 32, 1024, sMap, nullptr);
    memcpy(sColours, colours, sizeof(colours));
    sbKept = true;
  }
  // The record's map must already hold 32768 bytes, which TexBuildHWPalette allocates before
  // calling here.
  memcpy(pic->mInvColorMap, sMap, sizeof(sMap));
}

void TexReducePal8(const STexPic* pic, uint8_t* indices, int width, int height)
{
  // Needs mHWPalette and mInvColorMap, as built by TexBuildHWPalette. Indices are halved in place
  // into the front w2 * h2 bytes. Every write lands at or before the reads of its own cell.
  const uint8_t* pal = (const uint8_t*)pic->mHWPalette;
  const int w2 = width > 1 ? width / 2 : 1, h2 = height > 1 ? height / 2 : 1;
  uint8_t* out = indices;
  for (int y = 0; y < h2; y++)
  {
    // A side of 1 pairs its single row or column with itself.
    const uint8_t* row0 = indices + (size_t)(2 * y) * width;
    const uint8_t* row1 = height > 1 ? row0 + width : row0;
    for (int x = 0; x < w2; x++)
    {
      // On an odd side the last row or column is dropped. Example: width 5 gives w2 2, and column
      // 4 is never read.
      int x0 = 2 * x, x1 = width > 1 ? x0 + 1 : x0;
      const uint8_t* e[4] = {pal + row0[x0] * 4, pal + row0[x1] * 4, pal + row1[x0] * 4,
                             pal + row1[x1] * 4};
      // Each sum of four channels is at most 1020. Shifting by 5 gives the 5-bit mean: four reds
      // of 200 sum to 800, and 800 >> 5 = 25.
      int s0 = 0, s1 = 0, s2 = 0;
      for (const uint8_t* p : e)
      {
        s0 += p[0];
        s1 += p[1];
        s2 += p[2];
      }
      *out++ = pic->mInvColorMap[(s0 >> 5) + (s1 >> 5) * 32 + (s2 >> 5) * 1024];
    }
  }
}

void TexMipBox(uint8_t* texels, int width, int height)
{
  const int w2 = width > 1 ? width / 2 : 1, h2 = height > 1 ? height / 2 : 1;
  const size_t pitch = (size_t)width * 4;
  // In place: every output texel lies at or before the first texel it is read from.
  uint8_t* out = texels;
  for (int y = 0; y < h2; y++)
  {
    const uint8_t* row0 = texels + (size_t)(2 * y) * pitch;
    const uint8_t* row1 = height > 1 ? row0 + pitch : row0;
    for (int x = 0; x < w2; x++)
    {
      // c0 is the byte offset of texel 2x. With a width of 1 both taps are the same texel.
      size_t c0 = (size_t)x * 8, c1 = width > 1 ? c0 + 4 : c0;
      for (int b = 0; b < 4; b++)
        out[b] = (uint8_t)((row0[c0 + b] + row0[c1 + b] + row1[c0 + b] + row1[c1 + b]) >> 2);
      out += 4;
    }
  }
}

void TexMip3x3(uint8_t* texels, int width, int height)
{
  const int w2 = width > 1 ? width / 2 : 1, h2 = height > 1 ? height / 2 : 1;
  // Neighbours are read after nearby outputs would be written, so the level is built in a separate
  // block. If allocation fails, the texels stay as they are.
  uint8_t* level = (uint8_t*)RendAlloc((size_t)w2 * h2 * 4, "malloc");
  if (!level)
    return;
  static const int kWeight[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
  for (int y = 0; y < h2; y++)
    for (int x = 0; x < w2; x++)
    {
      int sum[4] = {0, 0, 0, 0};
      for (int dy = -1; dy <= 1; dy++)
      {
        // Taps past an edge wrap to the opposite side: for x = 0, dx = -1 gives sx = width - 1.
        int sy = ((2 * y + dy) % height + height) % height;
        for (int dx = -1; dx <= 1; dx++)
        {
          int sx = ((2 * x + dx) % width + width) % width;
          const uint8_t* t = texels + ((size_t)sy * width + sx) * 4;
          int wgt = kWeight[dy + 1][dx + 1];
          for (int b = 0; b < 4; b++)
            sum[b] += wgt * t[b];
        }
      }
      uint8_t* o = level + ((size_t)y * w2 + x) * 4;
      for (int b = 0; b < 4; b++)
        o[b] = (uint8_t)(sum[b] >> 4);
    }
  memcpy(texels, level, (size_t)w2 * h2 * 4);
  RendDelete(level);
}

bool TexUse3x3Mips(const STexPic* pic)
{
  // A null pic is allowed and only the global setting counts.
  return !r_SimpleMipmaps.mIntValue && !(pic && (pic->mFlags & FT_SIMPLEMIPS));
}

void TexKeepAlphaBytes(STexPic* pic, const uint8_t* texels)
{
  int n = pic->mWidth * pic->mHeight;
  // A buffer of the right size is reused. A buffer of another size is replaced.
  if (pic->mAlphaBytes && pic->mnAlphaBytes != n)
  {
    RendDelete(pic->mAlphaBytes);
    pic->mAlphaBytes = nullptr;
  }
  if (!pic->mAlphaBytes)
  {
    pic->mAlphaBytes = (uint8_t*)RendNew((size_t)n);
    // On failed allocation the count stays 0 and nothing is copied.
    pic->mnAlphaBytes = pic->mAlphaBytes ? n : 0;
  }
  if (pic->mAlphaBytes)
    for (int i = 0; i < n; i++)
      pic->mAlphaBytes[i] = texels[(size_t)i * 4 + 3];
}

void TexFitSize(const STexPic* pic, int maxSize, bool square, bool roundDown, int* w2, int* h2)
{
  auto half = [](int side) { return side > 1 ? side / 2 : 1; };
  int w = TexRoundPow2(pic->mWidth), h = TexRoundPow2(pic->mHeight);
  if (w > maxSize)
    w = maxSize;
  if (h > maxSize)
    h = maxSize;
  bool mayHalve = true;
  if (square && w != h)
  {
    // Rounding down to the smaller side also forbids the halving below. Rounding up takes the
    // larger side.
    if (roundDown)
    {
      w = h = w < h ? w : h;
      mayHalve = false;
    }
    else
      w = h = w > h ? w : h;
  }
  // Halving applies to ordinary textures when r_TexResolution is 0, and to sky textures when
  // r_SkyQuality is 0. Example: 300 x 100, maxSize 256, square rounding up gives 512 x 128, then
  // 256 x 128, then 256 x 256, and halving gives 128 x 128.
  if (mayHalve && ((!(pic->mFlags & (FT_SYSTEM | FT_SKY | FT_FULLRES)) && !r_TexResolution.mIntValue) ||
                   ((pic->mFlags & FT_SKY) && !r_SkyQuality.mIntValue)))
  {
    w = half(w);
    h = half(h);
  }
  *w2 = w;
  *h2 = h;
}

uint8_t* TexExpandPalette(const STexPic* pic, const uint8_t* indices, int w, int h, uint32_t* buffer,
                          size_t bufferTexels, uint8_t** owned)
{
  size_t n = (size_t)w * h;
  uint8_t* out = (uint8_t*)buffer;
  *owned = nullptr;
  // The caller's buffer is used when it is large enough. Otherwise a new block is allocated and
  // returned in *owned for the caller to free.
  if (n > bufferTexels)
  {
    out = *owned = (uint8_t*)RendAlloc(n * 4, "malloc");
    if (!out)
      return nullptr;
  }
  for (size_t i = 0; i < n; i++)
    memcpy(out + i * 4, pic->mPalette + indices[i] * 4, 4);
  return out;
}

bool TexBuildHWPalette(STexPic* pic)
{
  // Both buffers are allocated once and then reused. If either allocation fails the result is
  // false, and whichever one succeeded is kept.
  if (!pic->mHWPalette)
    pic->mHWPalette = (uint32_t*)RendNew(1024);
  if (!pic->mInvColorMap)
    pic->mInvColorMap = (uint8_t*)RendNew(32768);
  if (!pic->mHWPalette || !pic->mInvColorMap)
    return false;
  memcpy(pic->mHWPalette, pic->mPalette, 1024);
  pic->mbPalAlpha = 0;
  // The palette counts as having alpha if any entry's fourth byte is below 255.
  for (int i = 0; i < 256; i++)
    if (pic->mPalette[i * 4 + 3] < 255)
      pic->mbPalAlpha = 1;
  TexBuildInvColorMap(pic);
  return true;
}
