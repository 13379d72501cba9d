// The two inner loops of the procedures: the water field step with its image, and the sparks
// spread-and-cool pass. Plain loops over the buffers; neighbours wrap around.
#include <cstring>

#include "RenderDll/Common/ProcTextures/TexProcedure.h"

namespace
{
// The field step of one direction: each cell of `dst` from the 2 x 2 block of `src` behind it
// (direction 0: x - 1, y - 1) or ahead of it (direction 1), minus twice its own value. The column
// sums of the block slide along the row, and every offset is unsigned (the clamp table's from 512
// on, no sum reaching below -510), which spares the instrumented builds a sign test an index.
void WaterFieldStep(uint8_t* field, int w, int h, int direction, const uint8_t* clampTable)
{
  const int half = w >> 1, cw = half - 1, ch = (h >> 1) - 1;
  uint8_t* dst = field + (direction ? half : 0);
  const uint8_t* src = field + (direction ? 0 : half);
  const int dy = direction ? 1 : -1;
  const unsigned ucw = (unsigned)cw;
  for (int y = 0; y <= ch; y++)
  {
    uint8_t* d = dst + y * w;
    const uint8_t* s0 = src + y * w;
    const uint8_t* s1 = src + ((y + dy) & ch) * w;
    if (!direction)
    {
      unsigned behind = s0[0] + s1[0];
      d[0] = clampTable[512 + behind + s0[cw] + s1[cw] - 2 * d[0]];
      for (unsigned x = 1; x <= ucw; x++)
      {
        const unsigned here = s0[x] + s1[x];
        d[x] = clampTable[512 + here + behind - 2 * d[x]];
        behind = here;
      }
    }
    else
    {
      const unsigned first = s0[0] + s1[0];
      unsigned here = first;
      for (unsigned x = 0; x < ucw; x++)
      {
        const unsigned ahead = s0[x + 1] + s1[x + 1];
        d[x] = clampTable[512 + here + ahead - 2 * d[x]];
        here = ahead;
      }
      d[cw] = clampTable[512 + here + first - 2 * d[cw]];
    }
  }
}

// The differences along one row of the source: D(x) = S(x) - S(x - 2).
void RowSlopes(const uint8_t* s, int cw, int* out)
{
  const unsigned ucw = (unsigned)cw;
  for (unsigned x = 0; x <= ucw; x++)
    out[x] = s[x] - s[(x - 2) & ucw];
}
}  // namespace

void ProcFilterWater(uint8_t* image, uint8_t* field, const uint8_t* waveTable,
                     const uint8_t* clampTable, int w, int h, int direction)
{
  // 1. The new buffer from the old one.
  WaterFieldStep(field, w, h, direction, clampTable);

  // 2. Four image texels per cell from the slopes of the unchanged buffer; direction 1 writes
  // them one texel up and to the left.
  const int half = w >> 1, cw = half - 1, ch = (h >> 1) - 1;
  const uint8_t* src = field + (direction ? 0 : half);
  const unsigned shift = direction ? 1 : 0;
  const int hm = h - 1;
  const unsigned ucw = (unsigned)cw, uwm = (unsigned)(w - 1);
  int slopes[2][PROC_MAX_SIDE / 2 + 1];
  int* cur = slopes[0];
  int* next = slopes[1];
  RowSlopes(src, cw, cur);
  for (int y = 0; y <= ch; y++)
  {
    RowSlopes(src + ((y + 1) & ch) * w, cw, next);
    uint8_t* row0 = image + ((2 * y - (int)shift) & hm) * w;
    uint8_t* row1 = image + ((2 * y + 1 - (int)shift) & hm) * w;
    // The slopes of x + 1 slide to x; the wave table is read from 512 on (no slope sum reaches
    // below -510), so that every offset is unsigned.
    int d0 = cur[0], n0 = next[0];
    for (unsigned x = 0; x <= ucw; x++)
    {
      const unsigned x1 = (x + 1) & ucw;
      const int d1 = cur[x1], n1 = next[x1];
      const int v0 = (d0 + n0) >> 1, v1 = (d1 + n1) >> 1;
      const unsigned ix = (2 * x - shift) & uwm, ix1 = (2 * x + 1 - shift) & uwm;
      row0[ix] = waveTable[(unsigned)(512 + 2 * d0)];
      row0[ix1] = waveTable[(unsigned)(512 + d0 + d1)];
      row1[ix] = waveTable[(unsigned)(512 + 2 * v0)];
      row1[ix1] = waveTable[(unsigned)(512 + v0 + v1)];
      d0 = d1;
      n0 = n1;
    }
    int* swap = cur;
    cur = next;
    next = swap;
  }
}

void ProcFilterSparks(uint8_t* picture, const uint8_t* heatTable, int w, int h, int rising)
{
  // Old copies of what the pass overwrites before reading: the first rows (read again by the
  // last rows, wrapping) and the current row.
  uint8_t first[2][PROC_MAX_SIDE];
  uint8_t row[PROC_MAX_SIDE];
  const int wm = w - 1;
  const int keep = h > 1 ? 2 : 1;
  for (int k = 0; k < keep; k++)
    memcpy(first[k], picture + k * w, (size_t)w);
  auto old = [&](int y) -> const uint8_t* {
    y &= h - 1;
    // Rows below the one being written are still old, except the wrapped first ones.
    return y < keep ? first[y] : picture + y * w;
  };
  for (int y = 0; y < h; y++)
  {
    uint8_t* out = picture + y * w;
    const uint8_t* a;
    const uint8_t* b;
    if (rising)
    {
      a = old(y + 1);
      b = old(y + 2);
    }
    else
    {
      memcpy(row, out, (size_t)w);
      a = row;
      b = old(y + 1);
    }
    // The three texels of `a` around x slide along the row; unsigned offsets spare the
    // instrumented builds a sign test on every index.
    const unsigned uw = (unsigned)w, uwm = (unsigned)wm;
    unsigned left = a[uwm], centre = a[0];
    for (unsigned x = 0; x < uw; x++)
    {
      const unsigned right = a[(x + 1) & uwm];
      out[x] = heatTable[left + centre + right + b[x]];
      left = centre;
      centre = right;
    }
  }
}
