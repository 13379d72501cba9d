// The format loaders of the image chain and the bounded reader they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Shared/ImageFile.h"

// Reads little-endian fields from a byte range. A read past the end yields 0 and clears mbOk,
// so a loader can read a record whole and check once.
struct SByteReader
{
  const unsigned char* mp;
  size_t mnSize;
  size_t mnPos = 0;
  bool mbOk = true;

  SByteReader(const unsigned char* data, size_t size) : mp(data), mnSize(size) {}
  size_t Left() const { return mnPos < mnSize ? mnSize - mnPos : 0; }
  bool Has(size_t n) const { return n <= Left(); }
  uint8_t U8()
  {
    if (!Has(1))
    {
      mbOk = false;
      return 0;
    }
    return mp[mnPos++];
  }
  uint16_t U16()
  {
    uint16_t lo = U8();
    return (uint16_t)(lo | (U8() << 8));
  }
  uint32_t U32()
  {
    uint32_t lo = U16();
    return lo | ((uint32_t)U16() << 16);
  }
  bool Skip(size_t n)
  {
    if (!Has(n))
    {
      mnPos = mnSize;
      mbOk = false;
      return false;
    }
    mnPos += n;
    return true;
  }
};

// Little-endian fields at fixed offsets of a range already known to be long enough.
inline uint16_t ImgU16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t ImgU32(const unsigned char* p)
{
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// A pixel word from its bytes.
inline uint32_t ImgRGBA(unsigned r, unsigned g, unsigned b, unsigned a)
{
  return (uint32_t)r | ((uint32_t)g << 8) | ((uint32_t)b << 16) | ((uint32_t)a << 24);
}

// Whether `have` bytes can hold the claimed pixels, for a format whose densest coding needs at
// least `minBytes` of them; otherwise the error is set (code 1, the data is short for its size),
// so that a tiny file cannot make a loader allocate for a huge image before reading a pixel.
bool ImageDataCovers(uint64_t minBytes, size_t have);

// Whether the loaders take a picture of `width` x `height` (sides of 1 or more): no side above
// IMAGE_MAX_SIDE and no more than `maxPixels` in all; otherwise the error is set (code 3, larger
// than the loaders take, with the size and the limit it passes). Compressed pictures, held as
// they are, bound their sides alone.
bool ImageSizeTaken(int64_t width, int64_t height, int64_t maxPixels = IMAGE_MAX_PIXELS);

// Host-allocator blocks for image buffers (tag "malloc"); null for size 0 or when out of memory.
void* ImageAlloc(size_t size);
void ImageFree(void* block);

class CImagePng : public CImageFile
{
public:
  CImagePng(const unsigned char* data, int size);
  const unsigned char* mpReadPos;  // the read callback's position in the file data
  size_t mnReadLeft;               // bytes left from there
};

class CImageGif : public CImageFile
{
public:
  CImageGif(const unsigned char* data, int size);
};

class CImageDds : public CImageFile
{
public:
  CImageDds(const unsigned char* data, int size);
};

class CImageBmp : public CImageFile
{
public:
  CImageBmp(const unsigned char* data, int size);
};

class CImagePcx : public CImageFile
{
public:
  CImagePcx(const unsigned char* data, int size);
};

class CImageJpeg : public CImageFile
{
public:
  CImageJpeg(const unsigned char* data, int size);
};

class CImageTga : public CImageFile
{
public:
  CImageTga(const unsigned char* data, int size);
};

class CImageTiff : public CImageFile
{
public:
  CImageTiff(const unsigned char* data, int size);
};
