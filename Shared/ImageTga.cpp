// The Targa decoder: uncompressed and run-length coded, true-colour, grey and colour-mapped,
// with interleaved rows.
#include <cstring>

#include "Shared/ImageLoaders.h"

static const int kTgaMapSize = 16384;
static uint32_t gTgaColorMap[kTgaMapSize];

void TgaResetColorMap()
{
  for (uint32_t& c : gTgaColorMap)
    c = 0xFF000000u;
}

namespace
{
struct STgaHeader
{
  int mIdLength, mMapType, mImageType, mMapFirst, mMapLength, mMapEntryBits;
  int mWidth, mHeight, mPixelBits, mDescriptor;
};

// The run-length state of one image.
struct STgaRun
{
  int mnLeft = 0;       // pixels left in the current packet after the one read
  bool mbRun = false;
  uint32_t mLast = 0;   // the last pixel (colour, or index for mapped images)
};

bool TgaReadHeader(SByteReader& in, STgaHeader& h)
{
  h.mIdLength = in.U8();
  h.mMapType = in.U8();
  h.mImageType = in.U8();
  h.mMapFirst = in.U16();
  h.mMapLength = in.U16();
  h.mMapEntryBits = in.U8();
  in.U16();  // origin, not used
  in.U16();
  h.mWidth = in.U16();
  h.mHeight = in.U16();
  h.mPixelBits = in.U8();
  h.mDescriptor = in.U8();
  in.Skip(h.mIdLength);
  return in.mbOk;
}

// 5-bit components scaled to the full byte range.
inline unsigned Scale5(unsigned c)
{
  return (c << 3) | (c >> 2);
}

uint32_t From16(unsigned lo, unsigned hi)
{
  unsigned r = (hi >> 2) & 31, g = ((hi & 3) << 3) | (lo >> 5), b = lo & 31;
  return ImgRGBA(Scale5(r), Scale5(g), Scale5(b), 255);
}

// One colour-map entry.
uint32_t TgaReadPixel(SByteReader& in, int bits)
{
  switch (bits)
  {
  case 8:
  {
    unsigned v = in.U8();
    return ImgRGBA(v, v, v, 255);
  }
  case 15:
  case 16:
  {
    unsigned lo = in.U8(), hi = in.U8();
    return From16(lo, hi);
  }
  case 24:
  {
    unsigned b = in.U8(), g = in.U8(), r = in.U8();
    return ImgRGBA(r, g, b, 255);
  }
  default:
  {
    unsigned b = in.U8(), g = in.U8(), r = in.U8();
    in.U8();  // the entry's alpha is not used
    return ImgRGBA(r, g, b, 255);
  }
  }
}

// One image pixel as stored: the colour, or for mapped images the index in the low 16 bits.
uint32_t TgaReadRaw(SByteReader& in, int bits, bool mapped)
{
  switch (bits)
  {
  case 8:
  {
    unsigned v = in.U8();
    return mapped ? v : ImgRGBA(v, v, v, 255);
  }
  case 15:
  case 16:
  {
    unsigned lo = in.U8(), hi = in.U8();
    return mapped ? hi * 256 + lo : From16(lo, hi);
  }
  case 24:
  {
    unsigned b = in.U8(), g = in.U8(), r = in.U8();
    return mapped ? 0 : ImgRGBA(r, g, b, 255);
  }
  default:
  {
    unsigned b = in.U8(), g = in.U8(), r = in.U8(), a = in.U8();
    return mapped ? 0 : ImgRGBA(r, g, b, a);
  }
  }
}

uint32_t TgaReadRlePixel(SByteReader& in, int bits, bool mapped, bool rle, STgaRun& run)
{
  uint32_t raw;
  if (!rle)
    raw = TgaReadRaw(in, bits, mapped);
  else if (run.mnLeft == 0)
  {
    int h = in.U8();
    run.mbRun = (h & 0x80) != 0;
    run.mnLeft = h & 0x7F;
    raw = run.mLast = TgaReadRaw(in, bits, mapped);
  }
  else
  {
    run.mnLeft--;
    raw = run.mbRun ? run.mLast : (run.mLast = TgaReadRaw(in, bits, mapped));
  }
  if (!mapped)
    return raw;
  return raw < (uint32_t)kTgaMapSize ? gTgaColorMap[raw] : 0xFF000000u;
}
}  // namespace

CImageTga::CImageTga(const unsigned char* data, int size)
{
  SByteReader in(data, (size_t)size);
  STgaHeader h;
  if (!TgaReadHeader(in, h))
  {
    ImageSetError(IMGERR_FORMAT, "Unknown Targa image type");
    return;
  }
  int t = h.mImageType;
  if (t != 1 && t != 2 && t != 3 && t != 9 && t != 10 && t != 11)
  {
    ImageSetError(IMGERR_FORMAT, "Unknown Targa image type");
    return;
  }
  // A Targa file has no signature: a known image type is as close as it comes.
  ImageRecognised();
  auto knownBits = [](int b) { return b == 8 || b == 15 || b == 16 || b == 24 || b == 32; };
  bool mapped = t == 1 || t == 9;
  if (mapped)
  {
    if (h.mMapType != 1)
    {
      ImageSetError(IMGERR_FORMAT, "Mapped image with bad color map type");
      return;
    }
    if (!knownBits(h.mMapEntryBits))
    {
      ImageSetError(IMGERR_FORMAT, "Unknown colormap pixel size");
      return;
    }
  }
  if (!knownBits(h.mPixelBits))
  {
    ImageSetError(IMGERR_FORMAT, "Unknown pixel size");
    return;
  }
  mBits = h.mPixelBits;

  // Each image sees only its own colour map; entries it does not set are opaque black.
  TgaResetColorMap();
  if (h.mMapType != 0)
  {
    if (h.mMapFirst + h.mMapLength > 16382)
    {
      ImageSetError(IMGERR_FORMAT, "Too many colors in colormap");
      return;
    }
    // A true-colour image may carry an empty map with no entry size; one with entries needs a
    // size to be read past.
    if (h.mMapLength > 0 && !knownBits(h.mMapEntryBits))
    {
      ImageSetError(IMGERR_FORMAT, "Unknown colormap pixel size");
      return;
    }
    for (int i = 0; i < h.mMapLength; i++)
      gTgaColorMap[h.mMapFirst + i] = TgaReadPixel(in, h.mMapEntryBits);
  }
  bool rle = t >= 9;

  // The pixels must be there: all of them stored, or one packet of at most 128 per pixel read.
  size_t pixelBytes = (h.mPixelBits + 7) / 8;
  size_t count = (size_t)h.mWidth * h.mHeight;
  size_t need = rle ? (count + 127) / 128 * (1 + pixelBytes) : count * pixelBytes;
  if (!in.mbOk || need > in.Left())
  {
    ImageSetError(IMGERR_FORMAT, "Truncated Targa file");
    return;
  }
  if (!mfAlloc(h.mWidth, h.mHeight, 0))  // each row is read once, interleaved or not
    return;
  mType = IMGT_TGA;

  STgaRun run;
  bool top = (h.mDescriptor & 0x20) != 0;
  int interleave = (h.mDescriptor >> 6) & 3;
  int step = interleave == 2 ? 4 : interleave == 1 ? 2 : 1;
  int trueRow = 0, baseRow = 0;
  for (int n = 0; n < mHeight; n++)
  {
    int row = top ? trueRow : mHeight - 1 - trueRow;
    uint32_t* d = mpPixels + (size_t)row * mWidth;
    for (int x = 0; x < mWidth; x++)
      d[x] = TgaReadRlePixel(in, h.mPixelBits, mapped, rle, run);
    trueRow += step;
    if (trueRow >= mHeight)
      trueRow = ++baseRow;
  }
  if (!in.mbOk)
    ImageSetError(IMGERR_FORMAT, "Truncated Targa file");
}
