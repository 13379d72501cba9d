#include "Shared/Quantize.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Shared/HostServices.h"

static const int kCells = 65536;

// Process-wide state of one quantisation.
static uint16_t* sHist;        // counters by cell: blue x 2048 + green x 32 + red
static uint8_t* sMap;          // the mapping table built from the histogram
static SQuantBox* sBoxes;
static int* sOrder;            // box numbers by pixel count, largest first
static int snBoxes;
static int sPhase;             // 1 counted, 2 map built

static void* QAlloc(size_t n)
{
  return n ? gpMemory->Alloc(n, "malloc") : nullptr;
}

static void QFree(void* p)
{
  if (p)
    gpMemory->Free(p);
}

static inline int Cell(int r, int g, int b)
{
  return b * 2048 + g * 32 + r;
}

static inline int PixelCell(uint32_t p)
{
  return Cell((p & 0xFF) >> 3, ((p >> 8) & 0xFF) >> 2, ((p >> 16) & 0xFF) >> 3);
}

void SQuantBox::mfUpdateWeight()
{
  int dG = mGMax - mGMin, dR = mRMax - mRMin, dB = mBMax - mBMin;
  mWeight = dG * dG * 587 + dR * dR * 598 + dB * dB * 228;
}

void SQuantBox::mfCount()
{
  mnPixels = 0;
  mnColors = 0;
  for (int b = mBMin; b <= mBMax; b++)
    for (int g = mGMin; g <= mGMax; g++)
      for (int r = mRMin; r <= mRMax; r++)
        if (int c = sHist[Cell(r, g, b)])
        {
          mnPixels += c;
          mnColors++;
        }
}

// Whether the plane of the box at one value of one axis holds only empty cells.
static bool PlaneEmpty(const SQuantBox& q, int axis, int v)
{
  int r0 = q.mRMin, r1 = q.mRMax, g0 = q.mGMin, g1 = q.mGMax, b0 = q.mBMin, b1 = q.mBMax;
  if (axis == 0)
    r0 = r1 = v;
  else if (axis == 1)
    g0 = g1 = v;
  else
    b0 = b1 = v;
  for (int b = b0; b <= b1; b++)
    for (int g = g0; g <= g1; g++)
      for (int r = r0; r <= r1; r++)
        if (sHist[Cell(r, g, b)])
          return false;
  return true;
}

static bool ShrinkMin(SQuantBox& q, int axis, uint8_t& lo, uint8_t hi)
{
  bool moved = false;
  while (lo < hi && PlaneEmpty(q, axis, lo))
  {
    lo++;
    moved = true;
  }
  return moved;
}

static bool ShrinkMax(SQuantBox& q, int axis, uint8_t lo, uint8_t& hi)
{
  bool moved = false;
  while (hi > lo && PlaneEmpty(q, axis, hi))
  {
    hi--;
    moved = true;
  }
  return moved;
}

bool SQuantBox::mfShrinkRMin() { return ShrinkMin(*this, 0, mRMin, mRMax); }
bool SQuantBox::mfShrinkRMax() { return ShrinkMax(*this, 0, mRMin, mRMax); }
bool SQuantBox::mfShrinkGMin() { return ShrinkMin(*this, 1, mGMin, mGMax); }
bool SQuantBox::mfShrinkGMax() { return ShrinkMax(*this, 1, mGMin, mGMax); }
bool SQuantBox::mfShrinkBMin() { return ShrinkMin(*this, 2, mBMin, mBMax); }
bool SQuantBox::mfShrinkBMax() { return ShrinkMax(*this, 2, mBMin, mBMax); }

void SQuantBox::mfMeanColor(SQuantColor& out) const
{
  uint64_t s = 0, sr = 0, sg = 0, sb = 0;
  for (int b = mBMin; b <= mBMax; b++)
    for (int g = mGMin; g <= mGMax; g++)
      for (int r = mRMin; r <= mRMax; r++)
        if (uint64_t c = sHist[Cell(r, g, b)])
        {
          s += c;
          sr += c * r;
          sg += c * g;
          sb += c * b;
        }
  if (!s)
  {
    out.r = out.g = out.b = 0;
    return;
  }
  // The mean at the cells' centres, scaled to 8 bits.
  uint64_t even = s & ~(uint64_t)1;
  out.r = (uint8_t)((even + 2 * sr) * 4 / s);
  out.g = (uint8_t)((even + 2 * sg) * 2 / s);
  out.b = (uint8_t)((even + 2 * sb) * 4 / s);
}

void QuantHistFree()
{
  QFree(sOrder);
  QFree(sBoxes);
  QFree(sHist);
  QFree(sMap);
  sOrder = nullptr;
  sBoxes = nullptr;
  sHist = nullptr;
  sMap = nullptr;
  snBoxes = 0;
  sPhase = 0;
}

void QuantHistInit()
{
  QuantHistFree();
  sHist = (uint16_t*)QAlloc(kCells * sizeof(uint16_t));
  if (sHist)
    memset(sHist, 0, kCells * sizeof(uint16_t));
  sPhase = 1;
}

void QuantHistAdd(const uint32_t* pixels, int count)
{
  if (!sHist || !pixels)
    return;
  for (int i = 0; i < count; i++)
  {
    uint16_t& c = sHist[PixelCell(pixels[i])];
    if (c < 65535)
      c++;
  }
}

void QuantMedianCut(SQuantColor** palette, int* colors)
{
  int n = std::min(std::max(*colors, 1), 256);
  sBoxes = (SQuantBox*)QAlloc(sizeof(SQuantBox) * n);
  sOrder = (int*)QAlloc(sizeof(int) * n);
  if (!sHist || !sBoxes || !sOrder)
  {
    *colors = 0;
    return;
  }
  SQuantBox& first = sBoxes[0];
  first = SQuantBox{0, 31, 0, 63, 0, 31, 0, 0, 0};
  first.mfShrinkRMin();
  first.mfShrinkRMax();
  first.mfShrinkGMin();
  first.mfShrinkGMax();
  first.mfShrinkBMin();
  first.mfShrinkBMax();
  first.mfCount();
  first.mfUpdateWeight();
  snBoxes = 1;

  while (snBoxes < n)
  {
    // The box to split: most colours in the first half of the splits, then the heaviest.
    bool byColors = snBoxes < n / 2;
    int64_t best = 0;
    int which = -1;
    for (int i = 0; i < snBoxes; i++)
    {
      int64_t v = byColors ? sBoxes[i].mnColors : sBoxes[i].mWeight;
      if (v > best)
      {
        best = v;
        which = i;
      }
    }
    if (which < 0 || best < 2)
      break;
    SQuantBox& a = sBoxes[which];
    SQuantBox& b = sBoxes[snBoxes];
    b = a;

    int dR = a.mRMax - a.mRMin, dG = a.mGMax - a.mGMin, dB = a.mBMax - a.mBMin;
    int eR = 346 * dR, eG = 242 * dG, eB = 214 * dB;
    int axis = eG < eR ? (eR < eB ? 2 : 0) : (eG < eB ? 2 : 1);
    if (axis == 0)
    {
      int mid = (a.mRMin + a.mRMax) >> 1;
      a.mRMax = (uint8_t)mid;
      b.mRMin = (uint8_t)(mid + 1);
      a.mfShrinkRMax();
      b.mfShrinkRMin();
    }
    else if (axis == 1)
    {
      int mid = (a.mGMin + a.mGMax) >> 1;
      a.mGMax = (uint8_t)mid;
      b.mGMin = (uint8_t)(mid + 1);
      a.mfShrinkGMax();
      b.mfShrinkGMin();
    }
    else
    {
      int mid = (a.mBMin + a.mBMax) >> 1;
      a.mBMax = (uint8_t)mid;
      b.mBMin = (uint8_t)(mid + 1);
      a.mfShrinkBMax();
      b.mfShrinkBMin();
    }
    // The other faces: the parent was tight on each, so only one child's face can move.
    typedef bool (SQuantBox::*PFN_Shrink)();
    struct SFace { int axis; PFN_Shrink f; };
    static const SFace kFaces[6] = {
        {0, &SQuantBox::mfShrinkRMin}, {0, &SQuantBox::mfShrinkRMax}, {1, &SQuantBox::mfShrinkGMin},
        {1, &SQuantBox::mfShrinkGMax}, {2, &SQuantBox::mfShrinkBMin}, {2, &SQuantBox::mfShrinkBMax}};
    for (const SFace& face : kFaces)
    {
      if (face.axis == axis)
        continue;
      if (!(a.*face.f)())
        (b.*face.f)();
    }
    int64_t pixels = a.mnPixels;
    int cells = a.mnColors;
    b.mfCount();
    a.mnPixels = pixels - b.mnPixels;
    a.mnColors = cells - b.mnColors;
    a.mfUpdateWeight();
    b.mfUpdateWeight();
    snBoxes++;
  }

  for (int i = 0; i < snBoxes; i++)
    sOrder[i] = i;
  std::stable_sort(sOrder, sOrder + snBoxes,
                   [](int x, int y) { return sBoxes[x].mnPixels > sBoxes[y].mnPixels; });

  if (!*palette)
  {
    *palette = (SQuantColor*)QAlloc(sizeof(SQuantColor) * n);
    if (!*palette)
    {
      *colors = 0;
      return;
    }
    for (int i = 0; i < n; i++)
      (*palette)[i] = SQuantColor();
  }
  for (int i = snBoxes; i < n; i++)
    (*palette)[i] = SQuantColor{0, 0, 0, 0};
  for (int i = 0; i < snBoxes; i++)
    sBoxes[sOrder[i]].mfMeanColor((*palette)[i]);
  *colors = snBoxes;
}

static bool AllocIndices(uint8_t** indices, int count)
{
  if (!*indices)
    *indices = (uint8_t*)QAlloc((size_t)count);
  return *indices != nullptr;
}

void QuantMapPixels(const uint32_t* pixels, int count, uint8_t** indices)
{
  if (!sHist || count <= 0 || !AllocIndices(indices, count))
    return;
  if (sPhase == 1)
  {
    sMap = (uint8_t*)QAlloc(kCells);
    if (!sMap)
      return;
    memset(sMap, 0, kCells);
    for (int i = 0; i < snBoxes; i++)
    {
      const SQuantBox& q = sBoxes[sOrder[i]];
      for (int b = q.mBMin; b <= q.mBMax; b++)
        for (int g = q.mGMin; g <= q.mGMax; g++)
          for (int r = q.mRMin; r <= q.mRMax; r++)
            sMap[Cell(r, g, b)] = (uint8_t)i;
    }
    sPhase = 2;
  }
  for (int i = 0; i < count; i++)
    (*indices)[i] = sMap[PixelCell(pixels[i])];
}

void InverseColorMap(int colors, const SQuantColor* palette, int rbits, int gbits, int bbits, uint8_t* map,
                     int* dist)
{
  const int nr = 1 << rbits, ng = 1 << gbits, nb = 1 << bbits;
  const int rs = 8 - rbits, gs = 8 - gbits, bs = 8 - bbits;
  const size_t cells = (size_t)nr * ng * nb;
  int* own = nullptr;
  if (!dist)
  {
    own = (int*)QAlloc(cells * sizeof(int));
    if (!own)
      return;
    dist = own;
  }
  for (size_t i = 0; i < cells; i++)
    dist[i] = INT_MAX;
  // Per colour, the squared distances along each axis are separable: one table per axis, then
  // a sweep that keeps a cell only for a strictly nearer colour (ties keep the lower index).
  int dr[256], dg[256], db[256];
  for (int c = 0; c < colors; c++)
  {
    const SQuantColor& p = palette[c];
    for (int r = 0; r < nr; r++)
    {
      int d = ((r << rs) + (1 << rs) / 2) - p.r;
      dr[r] = d * d;
    }
    for (int g = 0; g < ng; g++)
    {
      int d = ((g << gs) + (1 << gs) / 2) - p.g;
      dg[g] = d * d;
    }
    for (int b = 0; b < nb; b++)
    {
      int d = ((b << bs) + (1 << bs) / 2) - p.b;
      db[b] = d * d;
    }
    size_t i = 0;
    for (int r = 0; r < nr; r++)
      for (int g = 0; g < ng; g++)
      {
        int rg = dr[r] + dg[g];
        for (int b = 0; b < nb; b++, i++)
        {
          int d = rg + db[b];
          if (d < dist[i])
          {
            dist[i] = d;
            map[i] = (uint8_t)c;
          }
        }
      }
  }
  QFree(own);
}

void QuantMapDither(const uint32_t* pixels, int count, int width, const SQuantColor* palette, int colors,
                    uint8_t** indices)
{
  if (!sHist || count <= 0 || width <= 0 || !AllocIndices(indices, count))
    return;
  if (sPhase == 1)
  {
    sMap = (uint8_t*)QAlloc(kCells);
    if (!sMap)
      return;
    memset(sMap, 0, kCells);
    InverseColorMap(colors, palette, 5, 6, 5, sMap, nullptr);
    sPhase = 2;
  }
  // Two rows of errors in sixteenths, with a border entry each side; on the heap, since a row
  // can be as wide as the image.
  size_t rowInts = (size_t)(width + 2) * 3;
  int* rows = (int*)QAlloc(rowInts * 2 * sizeof(int));
  if (!rows)
    return;
  memset(rows, 0, rowInts * 2 * sizeof(int));
  int* cur = rows;
  int* next = rows + rowInts;

  int height = (count + width - 1) / width;
  for (int y = 0; y < height; y++)
  {
    bool leftToRight = (y & 1) == 0;
    int dir = leftToRight ? 1 : -1;
    int prev[3] = {0, 0, 0};
    memset(next, 0, rowInts * sizeof(int));
    for (int k = 0; k < width; k++)
    {
      int x = leftToRight ? k : width - 1 - k;
      int i = y * width + x;
      if (i >= count)
        continue;
      uint32_t p = pixels[i];
      int v[3];
      for (int ch = 0; ch < 3; ch++)
      {
        int a = (int)((p >> (ch * 8)) & 0xFF) + (cur[(x + 1) * 3 + ch] + 7 * prev[ch]) / 16;
        v[ch] = a < 0 ? 0 : a > 255 ? 255 : a;
      }
      uint8_t idx = sMap[(v[0] >> 3) * 2048 + (v[1] >> 2) * 32 + (v[2] >> 3)];
      (*indices)[i] = idx;
      const uint8_t chosen[3] = {palette[idx].r, palette[idx].g, palette[idx].b};
      for (int ch = 0; ch < 3; ch++)
      {
        int e = v[ch] - chosen[ch];
        prev[ch] = e;
        next[(x + 1 - dir) * 3 + ch] += 3 * e;
        next[(x + 1) * 3 + ch] += 5 * e;
        next[(x + 1 + dir) * 3 + ch] += e;
      }
    }
    std::swap(cur, next);
  }
  QFree(rows);
}

void QuantizeImage(const uint32_t* pixels, int count, int width, uint8_t** indices, SQuantColor** palette,
                   int* colors, int dither)
{
  *colors = std::min(std::max(*colors, 1), 256);
  QuantHistInit();
  QuantHistAdd(pixels, count);
  QuantMedianCut(palette, colors);
  if (*colors > 0)
  {
    if (dither)
      QuantMapDither(pixels, count, width, *palette, *colors, indices);
    else
      QuantMapPixels(pixels, count, indices);
  }
  QuantHistFree();
}
