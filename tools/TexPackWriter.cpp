/*
 * Builds one texture lump: a zeroed 108-byte header with ints at fixed offsets, then the optional
 * palette, then the pixels.
 */
#include "tools/TexPackWriter.h"

#include <cstring>

TBytes TexPackLump(int width, int height, int kind, const TBytes& pixels,
                   const TBytes* embeddedPalette)
{
  TBytes lump(108, 0);
  auto put = [&](int at, int v) { memcpy(&lump[at], &v, 4); };
  put(32, width);
  put(36, height);
  put(40, 108);
  put(76, kind);
  put(84, embeddedPalette ? 1 : 0);
  // Means over the pixels that carry colours directly.
  const size_t texels = (size_t)width * height;
  // Only kinds 2 and 3 give bytes per texel; other kinds leave the means at 0.
  const int step = kind == 2 ? 3 : kind == 3 ? 4 : 0;
  if (step && texels && pixels.size() >= texels * step)
    for (int c = 0; c < 3; c++)
    {
      unsigned long long sum = 0;
      for (size_t i = 0; i < texels; i++)
        sum += pixels[i * step + c];
      // For example, two texels with red 10 and 30 store 20 at offset 96.
      put(96 + 4 * c, (int)(sum / texels));
    }
  if (embeddedPalette)
    lump.insert(lump.end(), embeddedPalette->begin(), embeddedPalette->end());
  lump.insert(lump.end(), pixels.begin(), pixels.end());
  return lump;
}
