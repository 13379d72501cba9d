// The colour quantiser: a 5-6-5 histogram, a weighted median cut, and mapping either straight
// through the boxes or with serpentine Floyd-Steinberg dithering through an inverse colour map.
#pragma once

#include <cstddef>
#include <cstdint>

// One palette entry: red, green, blue, alpha; made empty it is opaque black.
struct SQuantColor
{
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One box of the median cut, in grid cells (red and blue 0..31, green 0..63).
struct SQuantBox
{
  uint8_t mRMin, mRMax, mGMin, mGMax, mBMin, mBMax;
  int mWeight;
  int64_t mnPixels;   // sum of the counters inside; can pass 32 bits
  int mnColors;       // non-empty cells inside

  void mfUpdateWeight();
  void mfCount();
  bool mfShrinkRMin();
  bool mfShrinkRMax();
  bool mfShrinkGMin();
  bool mfShrinkGMax();
  bool mfShrinkBMin();
  bool mfShrinkBMax();
  void mfMeanColor(SQuantColor& out) const;
};

// Reduces `count` pixels (bytes red, green, blue, ignored; rows of `width`) to at most *colors
// colours (clamped to 1..256). Allocates *indices (one byte a pixel) and *palette (*colors
// entries) from the host when they are null; the caller owns them. *colors becomes the number
// of colours made.
void QuantizeImage(const uint32_t* pixels, int count, int width, uint8_t** indices, SQuantColor** palette,
                   int* colors, int dither);

void QuantHistInit();
void QuantHistFree();
void QuantHistAdd(const uint32_t* pixels, int count);
void QuantMedianCut(SQuantColor** palette, int* colors);
void QuantMapPixels(const uint32_t* pixels, int count, uint8_t** indices);
void QuantMapDither(const uint32_t* pixels, int count, int width, const SQuantColor* palette, int colors,
                    uint8_t** indices);
// For every cell of a red-major 5-6-5 grid, the index of the nearest palette colour to the cell's
// centre (ties keep the lower index). `dist` (one int a cell) may be null; when given it receives
// each cell's squared distance to its colour.
void InverseColorMap(int colors, const SQuantColor* palette, int rbits, int gbits, int bbits, uint8_t* map,
                     int* dist);
// The same map laid out with the cell (red, green, blue) at red * strideR + green * strideG +
// blue * strideB.
void InverseColorMapStrided(int colors, const SQuantColor* palette, int rbits, int gbits, int bbits,
                            size_t strideR, size_t strideG, size_t strideB, uint8_t* map, int* dist);
