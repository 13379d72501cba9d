// The inverse colour map by the plain walk: every cell compared with every colour in palette
// order, a colour taken only when strictly nearer. What the quantiser's map must equal, and the
// reference its benchmark is measured against.
#pragma once

#include <climits>
#include <cstdint>

#include "Shared/Quantize.h"

inline void InverseColorMapByWalk(int colors, const SQuantColor* palette, int rbits, int gbits, int bbits,
                                  uint8_t* map)
{
  const int nr = 1 << rbits, ng = 1 << gbits, nb = 1 << bbits;
  size_t i = 0;
  for (int r = 0; r < nr; r++)
    for (int g = 0; g < ng; g++)
      for (int b = 0; b < nb; b++, i++)
      {
        const int cr = (r << (8 - rbits)) + (1 << (8 - rbits)) / 2;
        const int cg = (g << (8 - gbits)) + (1 << (8 - gbits)) / 2;
        const int cb = (b << (8 - bbits)) + (1 << (8 - bbits)) / 2;
        int best = INT_MAX;
        for (int c = 0; c < colors; c++)
        {
          const int dr = cr - palette[c].r, dg = cg - palette[c].g, db = cb - palette[c].b;
          const int d = dr * dr + dg * dg + db * db;
          if (d < best)
          {
            best = d;
            map[i] = (uint8_t)c;
          }
        }
      }
}
