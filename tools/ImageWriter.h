// Writers of image files in the eight formats the loaders read, for fixtures, fuzz seeds and the
// command-line tools. PNG, JPEG and TIFF go through their libraries; the rest are our own.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/PackWriter.h"

// A true-colour image: words of bytes red, green, blue, alpha, top row first.
struct SToolImage
{
  int mWidth = 0;
  int mHeight = 0;
  std::vector<uint32_t> mPixels;
};

// A paletted image: one index per pixel, top row first, and 256 entries of red, green, blue.
struct SToolPaletted
{
  int mWidth = 0;
  int mHeight = 0;
  TBytes mIndices;
  TBytes mPalette;  // 768 bytes
};

inline uint32_t ToolRGBA(unsigned r, unsigned g, unsigned b, unsigned a = 255)
{
  return r | (g << 8) | (b << 16) | ((uint32_t)a << 24);
}

// A gradient with a pattern, alpha varying when `alpha`; the same arguments give the same image.
SToolImage MakeTestImage(int width, int height, bool alpha, unsigned seed = 1);
// A paletted image whose colours and indices follow a pattern.
SToolPaletted MakeTestPaletted(int width, int height, int colors, unsigned seed = 1);
// The true-colour image of a paletted one, alpha 255.
SToolImage Depalettize(const SToolPaletted& p);

TBytes WriteBmp8(const SToolPaletted& img, bool rle, bool topDown = false);
TBytes WriteBmp(const SToolImage& img, int bits, bool topDown = false);  // 24 or 32
// `bytesPerLine` 0 means the width rounded up to even; the minimum corner goes in the header.
TBytes WritePcx(const SToolPaletted& img, int bytesPerLine = 0, int xmin = 0, int ymin = 0);
// Types 2, 3, 10 and 11; bits 15, 16, 24 or 32 (grey types: 8). Interleave 0, 1 (two-way) or 2.
TBytes WriteTga(const SToolImage& img, int type, int bits, bool topOrigin, int interleave = 0);
// Types 1 and 9: 8-bit indices into a map of `entries` colours that starts at index `mapFirst`.
TBytes WriteTgaMapped(const SToolPaletted& img, int type, int mapFirst, int entryBits, bool topOrigin);
TBytes WriteGif(const SToolPaletted& img, bool interlace, int transparent = -1, bool localTable = false);
// DXT1, DXT3 or DXT5 with `mips` levels, each half the size of the one before.
TBytes WriteDdsDxt(const SToolImage& img, int dxt, int mips);
TBytes WriteDdsArgb(const SToolImage& img);
TBytes WritePng(const SToolImage& img, bool alpha);
TBytes WriteJpeg(const SToolImage& img, int quality, bool grey = false);
// A four-channel JPEG of the image with its alpha: luma, chroma and alpha stored as they are, or
// (adobeYcck) as an Adobe-marked YCCK file, whose colour channels are those of the inverted image.
TBytes WriteJpeg4(const SToolImage& img, int quality, bool adobeYcck);
TBytes WriteTiff(const SToolImage& img);

// Decodes DXT blocks of one level (type 9, 10 or 11) into RGBA words.
void DecodeDxt(const uint8_t* blocks, int type, int width, int height, uint32_t* out);
// Bytes of one DXT level.
size_t DxtLevelBytes(int type, int width, int height);
