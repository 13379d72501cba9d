/*
 * Scales 32-bit texel images in one of three ways, picked by txImgResample: point sampling with
 * 16.16 fixed-point column steps, exact area averaging with integer weights, or the image
 * library's linear resize. The area resampler first folds each source row into a work row dw
 * texels wide. It then adds that row into per-channel vertical accumulators, and writes a
 * destination row each time enough vertical weight has built up. Out-of-range channels and
 * leftover weight are reported on the console. Chan and Pack use the same channel order, A, R, G,
 * B.
 */
#include "RenderDll/Common/Textures/Resample.h"

#include <cstring>

#include "Platform/IPL/Ipl.h"
#include "RenderDll/Common/CVars.h"
#include "Shared/RendMemory.h"

namespace
{
inline uint32_t Texel(const uint8_t* p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

inline void PutTexel(uint8_t* p, uint32_t v)
{
  memcpy(p, &v, 4);
}

// Channels as the messages name them: A 24-31, R 16-23, G 8-15, B 0-7.
inline int Chan(uint32_t v, int c)
{
  // c = 0 gives bits 24-31 and c = 3 gives bits 0-7, so index k here matches index k in Pack.
  return (int)((v >> (24 - 8 * c)) & 0xFF);
}

bool InRange(const int64_t ch[4])
{
  for (int c = 0; c < 4; c++)
    if (ch[c] < 0 || ch[c] > 255)
      return false;
  return true;
}

uint32_t Pack(const int64_t ch[4])
{
  return (uint32_t)(ch[0] & 0xFF) << 24 | (uint32_t)(ch[1] & 0xFF) << 16 |
         (uint32_t)(ch[2] & 0xFF) << 8 | (uint32_t)(ch[3] & 0xFF);
}
}  // namespace

// Columns are sampled at their centres, because pos starts at half a step. For example, sw = 4 and
// dw = 2 give step 131072; pos 65536 picks column 1 and pos 196608 picks column 3. Rows are picked
// as i * sh / dh, which has no half-step offset.
void txResamplePoint(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh)
{
  // 16.16 steps in 64 bits: a wide source would overflow 32.
  const int64_t step = ((int64_t)sw << 16) / dw;
  for (int i = 0; i < dh; i++)
  {
    const uint8_t* row = src + (size_t)((int64_t)i * sh / dh) * sw * 4;
    uint8_t* out = dst + (size_t)i * dw * 4;
    int64_t pos = step / 2;
    for (int x = 0; x < dw; x++, pos += step)
    {
      int64_t col = pos >> 16;
      // Rounding can bring the last step to sw, so the clamp keeps it on the final column.
      if (col >= sw)
        col = sw - 1;
      memcpy(out + (size_t)x * 4, row + (size_t)col * 4, 4);
    }
  }
}

// Each destination texel is its source span weighted so the weights sum to sw, then divided by sw.
// For sw = 3 and dw = 2 this gives out0 = (2 * t0 + t1) / 3 and out1 = (t1 + 2 * t2) / 3.
// Vertically the same happens with dh and sh.
void txResampleArea(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh)
{
  // Four accumulator rows, one per channel, and the horizontally resampled row.
  int64_t* acc = (int64_t*)RendNew(sizeof(int64_t) * 4 * (size_t)dw);
  uint32_t* work = (uint32_t*)RendNew(sizeof(uint32_t) * (size_t)dw);
  if (!acc || !work)
  {
    RendDelete(acc);
    RendDelete(work);
    return;
  }
  memset(acc, 0, sizeof(int64_t) * 4 * (size_t)dw);
  int64_t c = 0;      // vertical weight carried into the current destination row
  int outRow = 0;
  for (int sy = 0; sy < sh; sy++)
  {
    // Horizontal pass: every source texel brings the weight dw, every destination texel takes sw.
    const uint8_t* row = src + (size_t)sy * sw * 4;
    int64_t accf = 0, sums[4] = {0, 0, 0, 0};
    int ox = 0;
    for (int x = 0; x < sw; x++)
    {
      uint32_t t = Texel(row + (size_t)x * 4);
      int64_t w = dw;
      // A texel can finish several destination texels when dw > sw, so this loop runs until its
      // remaining weight no longer fills one.
      while (accf + w >= sw && ox < dw)
      {
        int64_t d = sw - accf, ch[4];
        for (int k = 0; k < 4; k++)
          ch[k] = (sums[k] + d * Chan(t, k)) / sw;
        if (!InRange(ch))
          gpConsole->ErrorPrintf("_txResampleX:  ARGB: out of range (%d %d %d %d)\n", (int)ch[0],
                                 (int)ch[1], (int)ch[2], (int)ch[3]);
        work[ox++] = Pack(ch);
        w -= d;
        accf = 0;
        sums[0] = sums[1] = sums[2] = sums[3] = 0;
      }
      if (w > 0)
      {
        for (int k = 0; k < 4; k++)
          sums[k] += w * Chan(t, k);
        accf += w;
      }
    }
    // Each row's weights total sw * dw, so accf should end at zero; any remainder is only
    // reported.
    if (accf != 0)
      gpConsole->ErrorPrintf("_txResampleX:  Row resampling: accf != 0!\n");

    // Vertical pass: the row brings the weight dh, every destination row takes sh.
    int64_t h = dh;
    while (c + h >= sh && outRow < dh)
    {
      int64_t d = sh - c;
      uint8_t* out = dst + (size_t)outRow * dw * 4;
      for (int x = 0; x < dw; x++)
      {
        int64_t* a = acc + (size_t)x * 4, ch[4];
        for (int k = 0; k < 4; k++)
        {
          ch[k] = (a[k] + d * Chan(work[x], k)) / sh;
          // The accumulator is cleared as it is read, so the next destination row starts from the
          // leftover weight h.
          a[k] = 0;
        }
        if (!InRange(ch))
          gpConsole->ErrorPrintf("txImgResample:  ARGB out of range (%d %d %d %d)\n", (int)ch[0],
                                 (int)ch[1], (int)ch[2], (int)ch[3]);
        // An out-of-range channel is still written, with only its low 8 bits kept by Pack.
        PutTexel(out + (size_t)x * 4, Pack(ch));
      }
      h -= d;
      c = 0;
      outRow++;
    }
    if (h > 0)
    {
      for (int x = 0; x < dw; x++)
        for (int k = 0; k < 4; k++)
          acc[(size_t)x * 4 + k] += h * Chan(work[x], k);
      c += h;
    }
  }
  if (c != 0)
    gpConsole->ErrorPrintf("txImgResample:  Img resampling: accf != 0!\n");
  RendDelete(acc);
  RendDelete(work);
}

void txImgResizeIPL(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh)
{
  IplImage* in = iplCreateImageHeader(4, 0, IPL_DEPTH_8U, "RGB", "BGR", IPL_DATA_ORDER_PIXEL,
                                      IPL_ORIGIN_TL, IPL_ALIGN_DWORD, sw, sh, nullptr, nullptr,
                                      nullptr, nullptr);
  IplImage* out = iplCreateImageHeader(4, 0, IPL_DEPTH_8U, "RGB", "BGR", IPL_DATA_ORDER_PIXEL,
                                       IPL_ORIGIN_TL, IPL_ALIGN_DWORD, dw, dh, nullptr, nullptr,
                                       nullptr, nullptr);
  if (in && out)
  {
    in->imageData = (char*)src;
    // The headers point at the caller's buffers, so the resize writes dst directly and nothing is
    // copied.
    out->imageData = (char*)dst;
    iplResize(in, out, dw, sw, dh, sh, IPL_INTER_LINEAR);
  }
  iplDeallocateHeader(in);
  iplDeallocateHeader(out);
}

void txImgResample(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh)
{
  // Null buffers or a side below 1 leave dst untouched.
  if (!dst || !src || dw < 1 || dh < 1 || sw < 1 || sh < 1)
    return;
  // r_TexResampleType takes precedence over the image-library setting.
  if (r_TexResampleType.mIntValue)
    txResampleArea(dst, dw, dh, src, sw, sh);
  else if (gpUseImageLib && *gpUseImageLib == 1)
    txImgResizeIPL(dst, dw, dh, src, sw, sh);
  else
    txResamplePoint(dst, dw, dh, src, sw, sh);
}
