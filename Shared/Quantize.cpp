#include "Shared/Quantize.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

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

namespace
{
// One inverse-map build: the palette, the cell centres along each axis (8-bit units) and the
// outputs. Distances are whole numbers below 2^24, which floats hold exactly: four cells or four
// colours are compared at once in SSE lanes with the results of integer arithmetic.
struct SInverseMap
{
  const SQuantColor* mpPalette;
  float mRed[256], mGreen[256], mBlue[256];  // the palette's components
  int mCentreR[256], mCentreG[256], mCentreB[256];
  size_t mStrideR, mStrideG, mStrideB;  // map entries between neighbouring cells along each axis
  uint8_t* mpMap;
  int* mpDist;          // null when not asked for
};

// The most cells a box compares with more than one colour.
const int kLeafCells = 64;

size_t MapIndex(const SInverseMap& m, int r, int g, int b)
{
  return (size_t)r * m.mStrideR + (size_t)g * m.mStrideG + (size_t)b * m.mStrideB;
}

// The whole box takes one colour: row by row along the axis whose cells lie side by side in the
// map, when one does and no distances are asked for.
void FillOne(SInverseMap& m, int colour, int r0, int r1, int g0, int g1, int b0, int b1)
{
  if (!m.mpDist && m.mStrideB == 1)
  {
    for (int r = r0; r <= r1; r++)
      for (int g = g0; g <= g1; g++)
        memset(m.mpMap + MapIndex(m, r, g, b0), colour, (size_t)(b1 - b0 + 1));
    return;
  }
  if (!m.mpDist && m.mStrideR == 1)
  {
    for (int b = b0; b <= b1; b++)
      for (int g = g0; g <= g1; g++)
        memset(m.mpMap + MapIndex(m, r0, g, b), colour, (size_t)(r1 - r0 + 1));
    return;
  }
  const SQuantColor& p = m.mpPalette[colour];
  for (int r = r0; r <= r1; r++)
    for (int g = g0; g <= g1; g++)
      for (int b = b0; b <= b1; b++)
      {
        const size_t cell = MapIndex(m, r, g, b);
        m.mpMap[cell] = (uint8_t)colour;
        if (m.mpDist)
        {
          const int dr = m.mCentreR[r] - p.r, dg = m.mCentreG[g] - p.g, db = m.mCentreB[b] - p.b;
          m.mpDist[cell] = dr * dr + dg * dg + db * db;
        }
      }
}

// Four cells (centres cr, cg, cb) against the colour (pr, pg, pb), number k of the list: a cell
// moves to it only when it is strictly nearer, so the first of equally near colours stays.
inline void Nearer(const float* cr, const float* cg, const float* cb, __m128 pr, __m128 pg, __m128 pb,
                   __m128i k, float* best, int* which)
{
  const __m128 dr = _mm_sub_ps(_mm_load_ps(cr), pr), dg = _mm_sub_ps(_mm_load_ps(cg), pg),
               db = _mm_sub_ps(_mm_load_ps(cb), pb);
  const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
  const __m128 was = _mm_load_ps(best);
  const __m128i nearer = _mm_castps_si128(_mm_cmplt_ps(d, was));
  _mm_store_ps(best, _mm_min_ps(d, was));
  const __m128i w = _mm_load_si128((const __m128i*)which);
  _mm_store_si128((__m128i*)which, _mm_or_si128(_mm_and_si128(nearer, k), _mm_andnot_si128(nearer, w)));
}

// Each cell of a box of at most kLeafCells takes the nearest of the colours `list` (palette
// order), sixteen cells at a time.
void FillCells(SInverseMap& m, const int* list, int n, int r0, int r1, int g0, int g1, int b0, int b1)
{
  alignas(16) float cr[kLeafCells], cg[kLeafCells], cb[kLeafCells], best[kLeafCells];
  alignas(16) int which[kLeafCells];
  int cells = 0;
  for (int r = r0; r <= r1; r++)
    for (int g = g0; g <= g1; g++)
      for (int b = b0; b <= b1; b++, cells++)
      {
        cr[cells] = (float)m.mCentreR[r];
        cg[cells] = (float)m.mCentreG[g];
        cb[cells] = (float)m.mCentreB[b];
      }
  // The last sixteen are filled out with copies of the last cell, whose results go nowhere.
  const int padded = (cells + 15) & ~15;
  for (int i = cells; i < padded; i++)
  {
    cr[i] = cr[cells - 1];
    cg[i] = cg[cells - 1];
    cb[i] = cb[cells - 1];
  }
  for (int v = 0; v < padded; v += 4)
  {
    _mm_store_ps(best + v, _mm_set1_ps(1e30f));
    _mm_store_si128((__m128i*)(which + v), _mm_setzero_si128());
  }
  for (int k = 0; k < n; k++)
  {
    const int c = list[k];
    const __m128 pr = _mm_set1_ps(m.mRed[c]), pg = _mm_set1_ps(m.mGreen[c]), pb = _mm_set1_ps(m.mBlue[c]);
    const __m128i kk = _mm_set1_epi32(k);
    for (int v = 0; v < padded; v += 16)
    {
      Nearer(cr + v, cg + v, cb + v, pr, pg, pb, kk, best + v, which + v);
      Nearer(cr + v + 4, cg + v + 4, cb + v + 4, pr, pg, pb, kk, best + v + 4, which + v + 4);
      Nearer(cr + v + 8, cg + v + 8, cb + v + 8, pr, pg, pb, kk, best + v + 8, which + v + 8);
      Nearer(cr + v + 12, cg + v + 12, cb + v + 12, pr, pg, pb, kk, best + v + 12, which + v + 12);
    }
  }
  int i = 0;
  for (int r = r0; r <= r1; r++)
    for (int g = g0; g <= g1; g++)
    {
      const size_t row = MapIndex(m, r, g, 0);
      for (int b = b0; b <= b1; b++, i++)
        m.mpMap[row + (size_t)b * m.mStrideB] = (uint8_t)list[which[i]];
    }
  if (!m.mpDist)
    return;
  i = 0;
  for (int r = r0; r <= r1; r++)
    for (int g = g0; g <= g1; g++)
      for (int b = b0; b <= b1; b++, i++)
        m.mpDist[MapIndex(m, r, g, b)] = (int)best[i];
}

// The box r0..r1, g0..g1, b0..b1 of cells, given the colours `from` (palette indices in palette
// order) among which its cells' nearest are; three copies of the last follow them, so that
// colours go four at a time. Keeps only the colours that can be nearest to one of its cell
// centres: one whose nearest approach to the box is farther than some colour's farthest reach
// wins no cell (and the colour of the least farthest reach stays). Equally near colours stay in
// the list, which keeps the palette order, so a cell takes the lowest index among them, as a walk
// over every colour would. One colour left takes the whole box, a small box compares its cells
// with the list, and a larger one goes on in halves with the shorter list.
void FillBox(SInverseMap& m, const int* from, int count, int r0, int r1, int g0, int g1, int b0, int b1)
{
  const __m128 zero = _mm_setzero_ps();
  const __m128 lr = _mm_set1_ps((float)m.mCentreR[r0]), hr = _mm_set1_ps((float)m.mCentreR[r1]),
               lg = _mm_set1_ps((float)m.mCentreG[g0]), hg = _mm_set1_ps((float)m.mCentreG[g1]),
               lb = _mm_set1_ps((float)m.mCentreB[b0]), hb = _mm_set1_ps((float)m.mCentreB[b1]);
  // The squared distances from each colour to the nearest and to the farthest point of the box.
  alignas(16) float nearSq[256 + 3], farSq[256 + 3];
  for (int k = 0; k < count; k += 4)
  {
    const int* c = from + k;
    const __m128 r = _mm_setr_ps(m.mRed[c[0]], m.mRed[c[1]], m.mRed[c[2]], m.mRed[c[3]]);
    const __m128 g = _mm_setr_ps(m.mGreen[c[0]], m.mGreen[c[1]], m.mGreen[c[2]], m.mGreen[c[3]]);
    const __m128 b = _mm_setr_ps(m.mBlue[c[0]], m.mBlue[c[1]], m.mBlue[c[2]], m.mBlue[c[3]]);
    const __m128 nr = _mm_max_ps(_mm_max_ps(_mm_sub_ps(lr, r), _mm_sub_ps(r, hr)), zero);
    const __m128 ng = _mm_max_ps(_mm_max_ps(_mm_sub_ps(lg, g), _mm_sub_ps(g, hg)), zero);
    const __m128 nb = _mm_max_ps(_mm_max_ps(_mm_sub_ps(lb, b), _mm_sub_ps(b, hb)), zero);
    const __m128 fr = _mm_max_ps(_mm_sub_ps(r, lr), _mm_sub_ps(hr, r));
    const __m128 fg = _mm_max_ps(_mm_sub_ps(g, lg), _mm_sub_ps(hg, g));
    const __m128 fb = _mm_max_ps(_mm_sub_ps(b, lb), _mm_sub_ps(hb, b));
    _mm_store_ps(nearSq + k, _mm_add_ps(_mm_add_ps(_mm_mul_ps(nr, nr), _mm_mul_ps(ng, ng)), _mm_mul_ps(nb, nb)));
    _mm_store_ps(farSq + k, _mm_add_ps(_mm_add_ps(_mm_mul_ps(fr, fr), _mm_mul_ps(fg, fg)), _mm_mul_ps(fb, fb)));
  }
  // The copies of the last colour change no least value.
  __m128 bound = _mm_load_ps(farSq);
  for (int k = 4; k < count; k += 4)
    bound = _mm_min_ps(bound, _mm_load_ps(farSq + k));
  bound = _mm_min_ps(bound, _mm_shuffle_ps(bound, bound, _MM_SHUFFLE(1, 0, 3, 2)));
  bound = _mm_min_ps(bound, _mm_shuffle_ps(bound, bound, _MM_SHUFFLE(2, 3, 0, 1)));
  int list[256 + 3];
  int n = 0;
  for (int k = 0; k < count; k += 4)
  {
    int keep = _mm_movemask_ps(_mm_cmple_ps(_mm_load_ps(nearSq + k), bound));
    if (count - k < 4)
      keep &= (1 << (count - k)) - 1;
    list[n] = from[k];
    n += keep & 1;
    list[n] = from[k + 1];
    n += (keep >> 1) & 1;
    list[n] = from[k + 2];
    n += (keep >> 2) & 1;
    list[n] = from[k + 3];
    n += keep >> 3;
  }
  list[n] = list[n + 1] = list[n + 2] = list[n - 1];
  if (n == 1)
  {
    FillOne(m, list[0], r0, r1, g0, g1, b0, b1);
    return;
  }
  // Small boxes compare each cell with the few colours left.
  if ((r1 - r0 + 1) * (g1 - g0 + 1) * (b1 - b0 + 1) <= kLeafCells)
  {
    FillCells(m, list, n, r0, r1, g0, g1, b0, b1);
    return;
  }
  const int rm = (r0 + r1) >> 1, gm = (g0 + g1) >> 1, bm = (b0 + b1) >> 1;
  for (int rh = 0; rh < (r0 < r1 ? 2 : 1); rh++)
    for (int gh = 0; gh < (g0 < g1 ? 2 : 1); gh++)
      for (int bh = 0; bh < (b0 < b1 ? 2 : 1); bh++)
        FillBox(m, list, n, rh ? rm + 1 : r0, r0 < r1 && !rh ? rm : r1, gh ? gm + 1 : g0,
                g0 < g1 && !gh ? gm : g1, bh ? bm + 1 : b0, b0 < b1 && !bh ? bm : b1);
}
}  // namespace

void InverseColorMap(int colors, const SQuantColor* palette, int rbits, int gbits, int bbits, uint8_t* map,
                     int* dist)
{
  InverseColorMapStrided(colors, palette, rbits, gbits, bbits, (size_t)1 << (gbits + bbits),
                         (size_t)1 << bbits, 1, map, dist);
}

void InverseColorMapStrided(int colors, const SQuantColor* palette, int rbits, int gbits, int bbits,
                            size_t strideR, size_t strideG, size_t strideB, uint8_t* map, int* dist)
{
  // The map holds bytes: more colours than a byte names could never be told apart.
  colors = std::min(colors, 256);
  if (colors <= 0)
    return;
  SInverseMap m;
  m.mpPalette = palette;
  m.mStrideR = strideR;
  m.mStrideG = strideG;
  m.mStrideB = strideB;
  m.mpMap = map;
  m.mpDist = dist;
  for (int c = 0; c < colors; c++)
  {
    m.mRed[c] = palette[c].r;
    m.mGreen[c] = palette[c].g;
    m.mBlue[c] = palette[c].b;
  }
  for (int r = 0; r < (1 << rbits); r++)
    m.mCentreR[r] = (r << (8 - rbits)) + (1 << (8 - rbits)) / 2;
  for (int g = 0; g < (1 << gbits); g++)
    m.mCentreG[g] = (g << (8 - gbits)) + (1 << (8 - gbits)) / 2;
  for (int b = 0; b < (1 << bbits); b++)
    m.mCentreB[b] = (b << (8 - bbits)) + (1 << (8 - bbits)) / 2;
  // The whole grid with every colour, halved box by box.
  int all[256 + 3];
  for (int c = 0; c < colors + 3; c++)
    all[c] = c < colors ? c : colors - 1;
  FillBox(m, all, colors, 0, (1 << rbits) - 1, 0, (1 << gbits) - 1, 0, (1 << bbits) - 1);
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
