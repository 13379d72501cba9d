// The two inner loops of the procedures: the water field step with its image, and the sparks
// spread-and-cool pass. Plain loops over the buffers; neighbours wrap around.
#include <cstring>

#include "RenderDll/Common/ProcTextures/TexProcedure.h"

namespace
{
// The field step of one direction: each cell of `dst` from the 2 x 2 block of `src` behind it
// (direction 0: x - 1, y - 1) or ahead of it (direction 1), minus twice its own value.
void WaterFieldStep(uint8_t* field, int w, int h, int direction, const uint8_t* clampTable)
{
  const int half = w >> 1, cw = half - 1, ch = (h >> 1) - 1;
  uint8_t* dst = field + (direction ? half : 0);
  const uint8_t* src = field + (direction ? 0 : half);
  const int dy = direction ? 1 : -1;
  const uint8_t* c = clampTable + 512;
  for (int y = 0; y <= ch; y++)
  {
    uint8_t* d = dst + y * w;
    const uint8_t* s0 = src + y * w;
    const uint8_t* s1 = src + ((y + dy) & ch) * w;
    if (!direction)
    {
      d[0] = c[s0[0] + s0[cw] + s1[0] + s1[cw] - 2 * d[0]];
      for (int x = 1; x <= cw; x++)
        d[x] = c[s0[x] + s0[x - 1] + s1[x] + s1[x - 1] - 2 * d[x]];
    }
    else
    {
      for (int x = 0; x < cw; x++)
        d[x] = c[s0[x] + s0[x + 1] + s1[x] + s1[x + 1] - 2 * d[x]];
      d[cw] = c[s0[cw] + s0[0] + s1[cw] + s1[0] - 2 * d[cw]];
    }
  }
}

// The differences along one row of the source: D(x) = S(x) - S(x - 2).
void RowSlopes(const uint8_t* s, int cw, int* out)
{
  for (int x = 0; x <= cw; x++)
    out[x] = s[x] - s[(x - 2) & cw];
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
  const uint8_t* t = waveTable + 512;
  const int shift = direction ? 1 : 0;
  const int wm = w - 1, hm = h - 1;
  int slopes[2][PROC_MAX_SIDE / 2 + 1];
  int* cur = slopes[0];
  int* next = slopes[1];
  RowSlopes(src, cw, cur);
  for (int y = 0; y <= ch; y++)
  {
    RowSlopes(src + ((y + 1) & ch) * w, cw, next);
    uint8_t* row0 = image + ((2 * y - shift) & hm) * w;
    uint8_t* row1 = image + ((2 * y + 1 - shift) & hm) * w;
    for (int x = 0; x <= cw; x++)
    {
      const int x1 = (x + 1) & cw;
      const int d0 = cur[x], d1 = cur[x1];
      const int v0 = (d0 + next[x]) >> 1, v1 = (d1 + next[x1]) >> 1;
      const int ix = (2 * x - shift) & wm, ix1 = (2 * x + 1 - shift) & wm;
      row0[ix] = t[2 * d0];
      row0[ix1] = t[d0 + d1];
      row1[ix] = t[2 * v0];
      row1[ix1] = t[v0 + v1];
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
    for (int x = 0; x < w; x++)
      out[x] = heatTable[a[(x - 1) & wm] + a[x] + a[(x + 1) & wm] + b[x]];
  }
}
