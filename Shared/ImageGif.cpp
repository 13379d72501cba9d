// The GIF decoder: GIF87a and GIF89a, LZW, interlaced rows and transparency; the first image of
// the file only.
#include <cstring>

#include "Shared/ImageLoaders.h"

namespace
{
const int kMaxCodes = 4096;

// Skips sub-blocks up to and including the zero-length one; false when the data ends first.
bool SkipSubBlocks(SByteReader& in)
{
  while (in.Has(1))
  {
    int n = in.U8();
    if (n == 0)
      return true;
    if (!in.Skip(n))
      return false;
  }
  return false;
}

// Where decoded pixels go: rows in order, or in the four passes of an interlaced image.
struct SGifOutput
{
  CImageFile* mpImage;
  bool mbInterlaced;
  int mX = 0, mY = 0, mPass = 0;

  void Put(int v)
  {
    CImageFile& im = *mpImage;
    if (mY < im.mHeight)
    {
      size_t p = (size_t)mY * im.mWidth + mX;
      const unsigned char* c = im.mpPalette + v * 3;
      im.mpPixels[p] = ImgRGBA(c[0], c[1], c[2], 0);
      im.mpIndices[p] = (unsigned char)v;
    }
    if (++mX < im.mWidth)
      return;
    mX = 0;
    if (!mbInterlaced)
    {
      mY++;
      return;
    }
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    mY += kStep[mPass];
    while (mY >= im.mHeight && mPass < 3)
      mY = kStart[++mPass];
  }
};
}  // namespace

CImageGif::CImageGif(const unsigned char* data, int size)
{
  if (size < 13 || (memcmp(data, "GIF87a", 6) != 0 && memcmp(data, "GIF89a", 6) != 0))
  {
    ImageSetError(IMGERR_FORMAT, "not a GIF file");
    return;
  }
  ImageRecognised();
  mType = IMGT_GIF;
  int packed = data[10];
  if (data[12] != 0)
  {
    ImageSetError(IMGERR_FORMAT, "corrupt GIF file (bad screen descriptor)");
    return;
  }
  // The palette always has 256 entries; the colour tables fill its start.
  mpPalette = (unsigned char*)ImageAlloc(768);
  if (!mpPalette)
  {
    ImageSetError(IMGERR_MEMORY, "Not enough memory");
    return;
  }
  memset(mpPalette, 0, 768);
  SByteReader in(data, (size_t)size);
  in.Skip(13);
  if (packed & 0x80)
  {
    size_t bytes = (size_t)3 << ((packed & 7) + 1);
    if (!in.Has(bytes))
    {
      ImageSetError(IMGERR_FORMAT, "corrupt GIF file (bad screen descriptor)");
      return;
    }
    memcpy(mpPalette, data + in.mnPos, bytes);
    in.Skip(bytes);
  }

  // Extensions up to the image.
  int transparent = -1;
  for (;;)
  {
    if (!in.Has(1))
    {
      ImageSetError(IMGERR_FORMAT, "corrupt GIF89a file");
      return;
    }
    int c = in.U8();
    if (c == ',')
      break;
    if (c != '!')
    {
      ImageSetError(IMGERR_FORMAT, "corrupt GIF89a file");
      return;
    }
    int label = in.U8();
    if (label == 0xF9)
    {
      size_t at = in.mnPos;
      if (in.Has(5) && data[at] >= 4 && (data[at + 1] & 1))
        transparent = data[at + 4];
    }
    else if (label != 0x01 && label != 0xFE && label != 0xFF)
    {
      ImageSetError(IMGERR_FORMAT, "invalid GIF89 extension");
      return;
    }
    if (!SkipSubBlocks(in))
    {
      ImageSetError(IMGERR_FORMAT, "corrupt GIF89a file");
      return;
    }
  }
  mTransparent = transparent;

  // Image descriptor, its own colour table, the code size.
  in.Skip(4);  // left and top, not used
  int width = in.U16();
  int height = in.U16();
  int imagePacked = in.U8();
  if (imagePacked & 0x80)
  {
    size_t bytes = (size_t)3 << ((imagePacked & 7) + 1);
    if (!in.Has(bytes))
    {
      ImageSetError(IMGERR_FORMAT, "corrupt GIF file (unblock)");
      return;
    }
    memset(mpPalette, 0, 768);
    memcpy(mpPalette, data + in.mnPos, bytes);
    in.Skip(bytes);
  }
  int codeSize = in.U8();
  if (!in.mbOk || codeSize < 2 || codeSize > 8)
  {
    ImageSetError(IMGERR_FORMAT, "corrupt GIF file (bad code size)");
    return;
  }
  // The stream must hold at least one code per 4096 pixels... a cheap bound against a lying
  // size before the allocation: each byte of codes yields at most 4096 pixels.
  if ((int64_t)width * height > (int64_t)in.Left() * 4096)
  {
    ImageSetError(IMGERR_FORMAT, "corrupt GIF file (unblock)");
    return;
  }
  if (!mfAlloc(width, height))
    return;
  mBits = 8;

  // The code stream without its block lengths, with room for the widest read past its end.
  unsigned char* stream = (unsigned char*)ImageAlloc(in.Left() + 4);
  uint16_t* prefix = (uint16_t*)ImageAlloc(kMaxCodes * sizeof(uint16_t));
  unsigned char* suffix = (unsigned char*)ImageAlloc(kMaxCodes);
  unsigned char* stack = (unsigned char*)ImageAlloc(kMaxCodes + 1);
  auto freeWork = [&] {
    ImageFree(stream);
    ImageFree(prefix);
    ImageFree(suffix);
    ImageFree(stack);
  };
  if (!stream || !prefix || !suffix || !stack)
  {
    freeWork();
    ImageSetError(IMGERR_MEMORY, "Not enough memory");
    return;
  }
  size_t streamLen = 0;
  for (;;)
  {
    if (!in.Has(1))
      break;  // a file cut inside the data: decode what is there
    int n = in.U8();
    if (n == 0)
      break;
    if (!in.Has(n))
    {
      freeWork();
      ImageSetError(IMGERR_FORMAT, "corrupt GIF file (unblock)");
      return;
    }
    memcpy(stream + streamLen, data + in.mnPos, n);
    in.Skip(n);
    streamLen += n;
  }
  memset(stream + streamLen, 0, 4);

  const int clear = 1 << codeSize, end = clear + 1, first = clear + 2;
  int size_ = codeSize + 1;
  int mask = (1 << size_) - 1;
  int freeCode = first;
  int oldCode = 0, finChar = 0;
  size_t bit = 0;
  const size_t bits = streamLen * 8;
  SGifOutput out{this, (imagePacked & 0x40) != 0};
  size_t pixels = 0, total = (size_t)width * height;
  bool started = false;
  const char* error = nullptr;

  auto readCode = [&](int& code) {
    if (bit + size_ > bits)
      return false;
    const unsigned char* p = stream + bit / 8;
    uint32_t v = p[0] | (p[1] << 8) | ((uint32_t)p[2] << 16);
    code = (int)((v >> (bit % 8)) & mask);
    bit += size_;
    return true;
  };

  int code;
  while (pixels < total && readCode(code) && code != end)
  {
    if (code == clear)
    {
      size_ = codeSize + 1;
      mask = (1 << size_) - 1;
      freeCode = first;
      if (!readCode(code) || code == end)
        break;
      started = false;
    }
    if (!started)
    {
      // The first code after a clear; a stream that does not begin with a clear code starts
      // with a fresh table too.
      if (code >= clear)
      {
        error = "corrupt GIF file (bad code)";
        break;
      }
      oldCode = finChar = code;
      out.Put(code);
      pixels++;
      started = true;
      continue;
    }
    int in_ = code;
    int sp = 0;
    if (code > freeCode || (code == freeCode && freeCode >= kMaxCodes))
    {
      error = "corrupt GIF file (bad code)";
      break;
    }
    if (code == freeCode)
    {
      stack[sp++] = (unsigned char)finChar;
      code = oldCode;
    }
    while (code >= clear)
    {
      if (sp >= kMaxCodes)
      {
        error = "Corrupt GIF file (OutCount)!";
        break;
      }
      stack[sp++] = suffix[code];
      code = prefix[code];
    }
    if (error)
      break;
    finChar = code & (clear - 1);
    stack[sp++] = (unsigned char)finChar;
    while (sp > 0 && pixels < total)
    {
      out.Put(stack[--sp]);
      pixels++;
    }
    if (freeCode < kMaxCodes)
    {
      prefix[freeCode] = (uint16_t)oldCode;
      suffix[freeCode] = (unsigned char)finChar;
      freeCode++;
      if (freeCode > mask && size_ < 12)
      {
        size_++;
        mask = (1 << size_) - 1;
      }
    }
    oldCode = in_;
  }
  freeWork();
  if (error)
    ImageSetError(IMGERR_FORMAT, error);
}
