// The collision data of a patch: the control grid subdivided until it follows the curve within
// 16 units, each cell cut into one quad facet or two triangle facets, each facet closed by its
// edge borders, bevels and back side. Works in process-wide arrays, one patch at a time.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/CurvWorld.h"
#include "Shared/RendMemory.h"

namespace {

// How far the curve may leave its chord before the grid is subdivided.
const float SUBDIVIDE_DISTANCE = 16.0f;
// Points closer than this on every axis are one point; points this close to a plane lie on it.
const float POINT_EPSILON = 0.1f;
const float WRAP_EPSILON = 0.1f;
const float PLANE_TRI_EPSILON = 0.1f;
const float BORDER_EPSILON = 0.1f;
const float CLIP_EPSILON = 0.1f;
// A facet wider than this on any axis is a degenerate sliver, dropped.
const float MAX_FACET_SIZE = 4096.0f;
// Tolerances of two planes being one.
const float NORMAL_EPSILON = 0.0001f;
const float DIST_EPSILON = 0.02f;
// Edge borders are built through a point this far along the grid plane's normal.
const float EDGE_PLANE_HEIGHT = 4.0f;

SPatchPlane sPlanes[MAX_PATCH_PLANES];
int snPlanes;
SFacet sFacets[MAX_PATCH_FACETS];
float sFacetBounds[MAX_PATCH_FACETS][6];
int snFacets;
SPatchGrid sGrid;
int sGridPlanes[MAX_PGRID_SIZE][MAX_PGRID_SIZE][2];   // per cell: triangle 0, triangle 1
float sValidBounds[6];   // the polygon bounds of the facet last validated

// Each limit is reported once per patch; past it the builder makes no more of that kind.
struct SLimitReports
{
  bool mbPlanes, mbFacets, mbBorders;
};
SLimitReports sReported;

void ReportLimit(bool* reported, const char* text)
{
  if (*reported)
    return;
  *reported = true;
  gpConsole->ErrorPrintf("%s", text);
}

int SignBits(const float* normal)
{
  int bits = 0;
  for (int k = 0; k < 3; k++)
    if (normal[k] < 0)
      bits |= 1 << k;
  return bits;
}

// The planes by the cell of their normal and distance, so that a lookup visits only the planes
// that can be close enough to match, yet finds the first match in plane order as a search of
// every plane would. A plane whose normal or distance is not a finite number within the cells'
// bounds (a NaN compares as matching everything) is visited by every lookup.
// Two indexes hold the same planes: one of wide distance cells for the triangles' lookups, whose
// tolerance spans many units, and one of narrow cells for equal planes, so that the many
// parallel bevels of a patch do not share a cell. The wide one measures distances from a point of
// the patch, not from the origin: a triangle's matching plane's distance from the origin is only
// known to the normal's tolerance times how far the patch lies from the origin, which far out
// spans many cells.
const float NORMAL_CELLS_PER_UNIT = 16;
const int NORMAL_CELL_BOUND = 4;          // components within +-4 have a cell
const int CELLS_PER_AXIS = 2 * NORMAL_CELL_BOUND * 16;
const double WIDE_DIST_CELL = 16;         // units of distance a cell spans
const double NARROW_DIST_CELL = 0.25;
const double DIST_CELL_BOUND = 8.0e6;     // distances within +-this have a cell
const int PLANE_HASH_SLOTS = 4096;
const int MAX_LOOKUP_CELLS = 1024;        // a wider lookup searches every plane instead
const float UNIT_LENGTH2_EPSILON = 1e-3f; // a normal this close to unit length squared is a unit one

struct SPlaneIndex
{
  double mDistCell;
  bool mbFromPatch;                       // distances from the patch's point, else the origin
  int mHead[PLANE_HASH_SLOTS];            // first plane of the slot, -1 none
  int mTail[PLANE_HASH_SLOTS];
  int mNext[MAX_PATCH_PLANES];            // the slot's next plane, in plane order
  int64_t mCell[MAX_PATCH_PLANES];        // packed cell of normal and distance, -1 for an odd plane
  int mOdd[MAX_PATCH_PLANES];             // the odd planes, in plane order
  int mnOdd;
};
SPlaneIndex sWideIndex{WIDE_DIST_CELL, true, {}, {}, {}, {}, {}, 0};
SPlaneIndex sNarrowIndex{NARROW_DIST_CELL, false, {}, {}, {}, {}, {}, 0};
double sIndexOrigin[3];                   // the patch's point wide distances are measured from

void ResetPlanes(const float* origin = nullptr)
{
  snPlanes = 0;
  for (SPlaneIndex* index : {&sWideIndex, &sNarrowIndex})
  {
    memset(index->mHead, -1, sizeof(index->mHead));
    index->mnOdd = 0;
  }
  for (int k = 0; k < 3; k++)
    sIndexOrigin[k] = origin && fabsf(origin[k]) < (float)DIST_CELL_BOUND ? origin[k] : 0.0;
}
// Planes found before the first build (tests) need the empty indexes too.
struct SPlaneIndexInit
{
  SPlaneIndexInit() { ResetPlanes(); }
} sPlaneIndexInit;

// The plane's distance from the patch's point: dist - normal . origin.
double OriginDist(const float* normal, double dist)
{
  return dist - (normal[0] * sIndexOrigin[0] + normal[1] * sIndexOrigin[1] + normal[2] * sIndexOrigin[2]);
}

// The sum of the point's distances from the patch's point along each axis.
double OriginSpan(const float* p)
{
  return fabs(p[0] - sIndexOrigin[0]) + fabs(p[1] - sIndexOrigin[1]) + fabs(p[2] - sIndexOrigin[2]);
}

// Cells are centred on whole sixteenths, so that the axial normals of bevels (0 and +-1 give or
// take the epsilon) fall in one cell on each axis rather than straddling a boundary.
int NormalCell(float component)
{
  return (int)floorf(component * NORMAL_CELLS_PER_UNIT + 0.5f) + CELLS_PER_AXIS / 2;
}

// The least and greatest square of a component in each normal cell.
struct SCellSquares
{
  float mLeast[CELLS_PER_AXIS], mMost[CELLS_PER_AXIS];
  SCellSquares()
  {
    for (int cell = 0; cell < CELLS_PER_AXIS; cell++)
    {
      const float lo = (cell - CELLS_PER_AXIS / 2 - 0.5f) / NORMAL_CELLS_PER_UNIT;
      const float hi = (cell - CELLS_PER_AXIS / 2 + 0.5f) / NORMAL_CELLS_PER_UNIT;
      mMost[cell] = fmaxf(lo * lo, hi * hi);
      mLeast[cell] = lo <= 0 && hi >= 0 ? 0.0f : fminf(lo * lo, hi * hi);
    }
  }
};
const SCellSquares kCellSquares;

int64_t DistCell(const SPlaneIndex& index, double dist)
{
  return (int64_t)floor(dist / index.mDistCell) + (int64_t)(DIST_CELL_BOUND / index.mDistCell);
}

int64_t PackCell(int x, int y, int z, int64_t d)
{
  return ((d * CELLS_PER_AXIS + x) * CELLS_PER_AXIS + y) * CELLS_PER_AXIS + z;
}

int CellSlot(int64_t packed)
{
  return (int)(((uint64_t)packed * 0x9E3779B97F4A7C15ull) >> 52) & (PLANE_HASH_SLOTS - 1);
}

void IndexPlane(SPlaneIndex* index, int i)
{
  const SPatchPlane& p = sPlanes[i];
  const double dist = index->mbFromPatch ? OriginDist(p.mNormal, p.mDist) : p.mDist;
  // Only unit normals have a cell, so that a lookup can pass over the cells the unit sphere does
  // not reach.
  const float length2 = p.mNormal[0] * p.mNormal[0] + p.mNormal[1] * p.mNormal[1] + p.mNormal[2] * p.mNormal[2];
  bool odd = !(fabs(dist) < DIST_CELL_BOUND) || !(fabsf(length2 - 1) < UNIT_LENGTH2_EPSILON);
  for (int k = 0; k < 3; k++)
    odd |= !(fabsf(p.mNormal[k]) < NORMAL_CELL_BOUND);
  if (odd)
  {
    index->mCell[i] = -1;
    index->mOdd[index->mnOdd++] = i;
    return;
  }
  const int64_t cell = PackCell(NormalCell(p.mNormal[0]), NormalCell(p.mNormal[1]), NormalCell(p.mNormal[2]),
                                DistCell(*index, dist));
  const int slot = CellSlot(cell);
  index->mCell[i] = cell;
  index->mNext[i] = -1;
  if (index->mHead[slot] < 0)
    index->mHead[slot] = i;
  else
    index->mNext[index->mTail[slot]] = i;
  index->mTail[slot] = i;
}

// The planes a lookup visits: each component of a matching plane's normal lies within
// `mRadius` of `mCentre`, and its distance (as the index measures it) between `mDistLo` and
// `mDistHi`.
struct SPlaneBox
{
  float mCentre[3];
  float mRadius;
  double mDistLo, mDistHi;
};

// The first plane, in plane order, for which `matches` holds among those in one of the (at most
// two) boxes; -1 when none. A box too wide or not of finite numbers searches every plane.
template <class Match>
int FirstPlane(const SPlaneIndex& index, const SPlaneBox* boxes, int count, const Match& matches)
{
  int lo[2][3], hi[2][3];
  int64_t dlo[2], dhi[2];
  long long cells = 0;
  bool every = false;
  for (int b = 0; b < count && !every; b++)
  {
    const SPlaneBox& box = boxes[b];
    every = !(box.mDistLo > -DIST_CELL_BOUND && box.mDistHi < DIST_CELL_BOUND);
    long long n = 1;
    for (int k = 0; k < 3 && !every; k++)
    {
      const float a = box.mCentre[k] - box.mRadius, z = box.mCentre[k] + box.mRadius;
      every = !(a > -NORMAL_CELL_BOUND && z < NORMAL_CELL_BOUND);
      lo[b][k] = every ? 0 : NormalCell(a);
      hi[b][k] = every ? 0 : NormalCell(z);
      n *= hi[b][k] - lo[b][k] + 1;
    }
    if (every)
      break;
    dlo[b] = DistCell(index, box.mDistLo);
    dhi[b] = DistCell(index, box.mDistHi);
    cells += n * (dhi[b] - dlo[b] + 1);
  }
  if (every || cells > MAX_LOOKUP_CELLS)
  {
    for (int i = 0; i < snPlanes; i++)
      if (matches(i))
        return i;
    return -1;
  }
  // A normal cell whose corners all lie inside the unit sphere less the epsilon, or all outside
  // it, holds no plane (a little slack over the epsilon covers the rounding of the squares).
  const float inside = 1 - 2 * UNIT_LENGTH2_EPSILON, outside = 1 + 2 * UNIT_LENGTH2_EPSILON;
  int best = snPlanes;
  const float* least = kCellSquares.mLeast;
  const float* most = kCellSquares.mMost;
  for (int b = 0; b < count; b++)
    for (int x = lo[b][0]; x <= hi[b][0]; x++)
      for (int y = lo[b][1]; y <= hi[b][1]; y++)
      {
        const float leastXY = least[x] + least[y], mostXY = most[x] + most[y];
        if (leastXY > outside)
          continue;
        for (int z = lo[b][2]; z <= hi[b][2]; z++)
        {
          if (leastXY + least[z] > outside || mostXY + most[z] < inside)
            continue;
          for (int64_t d = dlo[b]; d <= dhi[b]; d++)
          {
            const int64_t cell = PackCell(x, y, z, d);
            for (int i = index.mHead[CellSlot(cell)]; i >= 0 && i < best; i = index.mNext[i])
              if (index.mCell[i] == cell && matches(i))
              {
                best = i;
                break;
              }
          }
        }
      }
  for (int o = 0; o < index.mnOdd && index.mOdd[o] < best; o++)
    if (matches(index.mOdd[o]))
    {
      best = index.mOdd[o];
      break;
    }
  return best < snPlanes ? best : -1;
}

// Appends a plane; -1 after the limit report when the array is full.
int AppendPlane(const float* normal, float dist)
{
  if (snPlanes >= MAX_PATCH_PLANES)
  {
    ReportLimit(&sReported.mbPlanes, "MAX_PATCH_PLANES");
    return -1;
  }
  SPatchPlane& p = sPlanes[snPlanes];
  memcpy(p.mNormal, normal, sizeof(p.mNormal));
  p.mDist = dist;
  p.mSignBits = SignBits(normal);
  p.mNearestNormal = VecNearestNormalIndex(normal);
  IndexPlane(&sWideIndex, snPlanes);
  IndexPlane(&sNarrowIndex, snPlanes);
  return snPlanes++;
}

// The plane as four floats, negated when the facet lies behind it (inward 0): the facet is then
// in front of every plane so made.
void BorderPlane(const SFacet& facet, int k, float* out)
{
  const SPatchPlane& p = sPlanes[facet.mBorderPlanes[k]];
  const float sign = facet.mBorderInward[k] == 0 ? -1.0f : 1.0f;
  for (int c = 0; c < 3; c++)
    out[c] = sign * p.mNormal[c];
  out[3] = sign * p.mDist;
}

bool IsFacetPlane(const SFacet& facet, const float* plane)
{
  int flipped;
  if (CCurvWorld::mfPlaneEqual(&sPlanes[facet.mSurfacePlane], plane, &flipped))
    return true;
  for (int k = 0; k < facet.mnBorders; k++)
    if (CCurvWorld::mfPlaneEqual(&sPlanes[facet.mBorderPlanes[k]], plane, &flipped))
      return true;
  return false;
}

void AddBorder(SFacet* facet, int plane, int inward, int noAdjust)
{
  const int k = facet->mnBorders++;
  facet->mBorderPlanes[k] = plane;
  facet->mBorderInward[k] = inward;
  facet->mBorderNoAdjust[k] = noAdjust;
}

// Room for one more bevel: the last border is kept for the back side.
bool RoomForBevel(const SFacet& facet)
{
  if (facet.mnBorders < MAX_FACET_BORDERS - 1)
    return true;
  ReportLimit(&sReported.mbBorders, "CCurvWorld::mfAddFacetBevels: too many bevels\n");
  return false;
}

// The winding of the facet's surface clipped by its borders (all but the surface plane itself
// when `skipSurface`), into the caller's winding; false when nothing is left.
bool FacetWinding(const SFacet& facet, bool skipSurface, SWinding* w)
{
  const SPatchPlane& surface = sPlanes[facet.mSurfacePlane];
  if (!CCurvWorld::mfBaseWindingInto(w, surface.mNormal, surface.mDist))
    return false;
  for (int k = 0; k < facet.mnBorders; k++)
  {
    if (facet.mBorderPlanes[k] < 0)
    {
      w->mnPoints = 0;
      return false;
    }
    if (skipSurface && facet.mBorderPlanes[k] == facet.mSurfacePlane)
      continue;
    float plane[4];
    BorderPlane(facet, k, plane);
    if (!CCurvWorld::mfClipWindingInPlace(w, plane, plane[3], CLIP_EPSILON))
      return false;
  }
  return true;
}

bool PointsEqual(const float* a, const float* b, float epsilon)
{
  for (int k = 0; k < 3; k++)
    if (fabsf(a[k] - b[k]) > epsilon)
      return false;
  return true;
}

// Whether the first and last column meet in every row.
int WrapsAcrossWidth(const SPatchGrid& grid)
{
  for (int j = 0; j < grid.mnHeight; j++)
    if (!PointsEqual(grid.mPoints[0][j], grid.mPoints[grid.mnWidth - 1][j], WRAP_EPSILON))
      return 0;
  return 1;
}

void MoveColumns(SPatchGrid* grid, int from, int to, int count)
{
  memmove(grid->mPoints[to], grid->mPoints[from], sizeof(grid->mPoints[0]) * (size_t)count);
}

void Mid(const float* a, const float* b, float* out)
{
  for (int k = 0; k < 3; k++)
    out[k] = (a[k] + b[k]) * 0.5f;
}

// The facets' edges across the cell: which triangle's plane lies behind each edge border, and its
// two points as column and row steps from the cell's corner.
struct SEdgeType
{
  int mnTriangle;
  int mFirst[2], mSecond[2];
  bool mbFromSecond;     // the third point is raised from the second point, not the first
};
const SEdgeType kEdgeTypes[6] = {
  {0, {0, 0}, {1, 0}, false},   // top
  {0, {1, 0}, {1, 1}, false},   // right
  {1, {0, 1}, {1, 1}, false},   // bottom
  {1, {0, 1}, {0, 0}, true},    // left
  {0, {1, 1}, {0, 0}, false},   // the diagonal out of triangle 0
  {1, {0, 0}, {1, 1}, false},   // the diagonal out of triangle 1
};

enum { EDGE_TOP, EDGE_RIGHT, EDGE_BOTTOM, EDGE_LEFT };

// The next facet slot, cleared; null after the limit report when the array is full.
SFacet* NextFacet()
{
  if (snFacets >= MAX_PATCH_FACETS)
  {
    ReportLimit(&sReported.mbFacets, "MAX_PATCH_FACETS");
    return nullptr;
  }
  sFacets[snFacets] = SFacet{};
  return &sFacets[snFacets];
}

// Keeps the facet of the next slot when it is valid, with its bevels and bounds.
void KeepFacet(SFacet* facet, const SPatchGrid& grid, int i, int j, int which)
{
  CCurvWorld::mfSetBorderInward(facet, &grid, i, j, which);
  if (!CCurvWorld::mfValidateFacet(facet))
    return;
  CCurvWorld::mfAddFacetBevels(facet);
  for (int k = 0; k < 3; k++)
  {
    sFacetBounds[snFacets][k] = sValidBounds[k] - 1;
    sFacetBounds[snFacets][3 + k] = sValidBounds[3 + k] + 1;
  }
  snFacets++;
}

// The four edge borders of cell (i, j) and whether each is the neighbour's own plane.
void CellBorders(const SPatchGrid& grid, int i, int j, int* borders, int* noAdjust)
{
  const int w = grid.mnWidth, h = grid.mnHeight;
  const int* tris = sGridPlanes[i][j];
  borders[EDGE_TOP] = j > 0 ? sGridPlanes[i][j - 1][1]
                    : grid.mbWrapHeight ? sGridPlanes[i][h - 2][1] : -1;
  borders[EDGE_BOTTOM] = j < h - 2 ? sGridPlanes[i][j + 1][0]
                       : grid.mbWrapHeight ? sGridPlanes[i][0][0] : -1;
  borders[EDGE_LEFT] = i > 0 ? sGridPlanes[i - 1][j][0]
                     : grid.mbWrapWidth ? sGridPlanes[w - 2][j][0] : -1;
  // Across the seam of a wrapping grid the right border is the first cell's, as the left border
  // of the first column is the last cell's.
  borders[EDGE_RIGHT] = i < w - 2 ? sGridPlanes[i + 1][j][1]
                      : grid.mbWrapWidth ? sGridPlanes[0][j][1] : -1;
  // The triangle of this cell each neighbour is compared with, and the edge plane's type.
  static const int kOwnTriangle[4] = {0, 0, 1, 1};   // top, right, bottom, left
  static const int kEdgeType[4] = {0, 1, 2, 3};
  for (int e = 0; e < 4; e++)
  {
    noAdjust[e] = borders[e] == tris[kOwnTriangle[e]];
    if (borders[e] == -1 || noAdjust[e])
      borders[e] = CCurvWorld::mfEdgePlaneNum(&grid, sGridPlanes, i, j, kEdgeType[e]);
  }
}

// The facets of one cell; false once the facet array is full.
bool CellFacets(const SPatchGrid& grid, int i, int j)
{
  const int tri0 = sGridPlanes[i][j][0], tri1 = sGridPlanes[i][j][1];
  // A cell without any plane has nothing to collide with.
  if (tri0 == -1 && tri1 == -1)
    return true;
  int borders[4], noAdjust[4];
  CellBorders(grid, i, j, borders, noAdjust);

  if (tri0 == tri1)
  {
    // A flat cell: one quad.
    SFacet* f = NextFacet();
    if (!f)
      return false;
    f->mSurfacePlane = tri0;
    static const int kOrder[4] = {EDGE_TOP, EDGE_RIGHT, EDGE_BOTTOM, EDGE_LEFT};
    for (int e : kOrder)
      AddBorder(f, borders[e], 0, noAdjust[e]);
    KeepFacet(f, grid, i, j, -1);
    return true;
  }

  // Two triangles, each closed across the diagonal by the other's plane.
  struct STriangleFacet
  {
    int mSurface, mFirst, mSecond, mOther, mFallback, mDiagonalType;
  };
  const STriangleFacet kTriangles[2] = {
    {tri0, EDGE_TOP, EDGE_RIGHT, tri1, EDGE_BOTTOM, 4},
    {tri1, EDGE_BOTTOM, EDGE_LEFT, tri0, EDGE_TOP, 5},
  };
  for (int t = 0; t < 2; t++)
  {
    const STriangleFacet& tf = kTriangles[t];
    SFacet* f = NextFacet();
    if (!f)
      return false;
    f->mSurfacePlane = tf.mSurface;
    AddBorder(f, borders[tf.mFirst], 0, noAdjust[tf.mFirst]);
    AddBorder(f, borders[tf.mSecond], 0, noAdjust[tf.mSecond]);
    int diagonal = tf.mOther;
    if (diagonal == -1)
      diagonal = borders[tf.mFallback];
    if (diagonal == -1)
      diagonal = CCurvWorld::mfEdgePlaneNum(&grid, sGridPlanes, i, j, tf.mDiagonalType);
    AddBorder(f, diagonal, 0, 0);
    KeepFacet(f, grid, i, j, t);
  }
  return true;
}

template <class T>
T* CopyOut(const T* from, int count, const char* tag)
{
  if (count <= 0)
    return nullptr;
  T* to = (T*)RendAlloc(RendArrayBytes((size_t)count, sizeof(T)), tag);
  if (to)
    memcpy(to, from, sizeof(T) * (size_t)count);
  return to;
}

}  // namespace

int CCurvWorld::mfNumPlanes()
{
  return snPlanes;
}

const SPatchPlane* CCurvWorld::mfPlanes()
{
  return sPlanes;
}

int CCurvWorld::mfPlaneEqual(const SPatchPlane* p, const float* plane, int* flipped)
{
  auto same = [&](float sign) {
    for (int k = 0; k < 3; k++)
      if (!(fabsf(p->mNormal[k] - sign * plane[k]) < NORMAL_EPSILON))
        return false;
    return fabsf(p->mDist - sign * plane[3]) < DIST_EPSILON;
  };
  if (same(1))
  {
    *flipped = 0;
    return 1;
  }
  if (same(-1))
  {
    *flipped = 1;
    return 1;
  }
  return 0;
}

int CCurvWorld::mfFindPlane(const float* p1, const float* p2, const float* p3)
{
  float a[3], b[3], normal[3];
  for (int k = 0; k < 3; k++)
  {
    a[k] = p3[k] - p1[k];
    b[k] = p2[k] - p1[k];
  }
  VecCross(a, b, normal);
  // A degenerate triangle (or one with coordinates that are not numbers) has no plane, and once
  // the array is full no new triangle gets one.
  if (!(VecNormalize(normal) > 0) || sReported.mbPlanes)
    return -1;
  const float dist = VecDot(normal, p1);
  // The test runs for every plane a lookup visits: the points are read once, and each plane's
  // numbers once (the same sums as VecDot's, in the same order).
  const float a0 = p1[0], a1 = p1[1], a2 = p1[2], b0 = p2[0], b1 = p2[1], b2 = p2[2];
  const float c0 = p3[0], c1 = p3[1], c2 = p3[2], n0 = normal[0], n1 = normal[1], n2 = normal[2];
  auto matches = [&](int i) {
    const SPatchPlane& p = sPlanes[i];
    const float x = p.mNormal[0], y = p.mNormal[1], z = p.mNormal[2], d = p.mDist;
    return !(n0 * x + n1 * y + n2 * z < 0) &&
           !(fabsf(a0 * x + a1 * y + a2 * z - d) > PLANE_TRI_EPSILON ||
             fabsf(b0 * x + b1 * y + b2 * z - d) > PLANE_TRI_EPSILON ||
             fabsf(c0 * x + c1 * y + c2 * z - d) > PLANE_TRI_EPSILON);
  };
  // How far a matching plane's normal can lie from the triangle's: both edges from p1 lie within
  // twice the epsilon of the plane, so the part of the normal in the triangle's plane is at most
  // that times the edges' lengths over the triangle's area, and the part along its normal falls
  // short of 1 by at most the square of that; the slack covers the rounding of points far from
  // the origin and normals not quite of unit length.
  double e[3], f[3], far = 0;
  for (int k = 0; k < 3; k++)
  {
    e[k] = (double)p3[k] - p1[k];
    f[k] = (double)p2[k] - p1[k];
    far = fmax(far, fmax(fabs((double)p1[k]), fmax(fabs((double)p2[k]), fabs((double)p3[k]))));
  }
  const double cross[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
  const double area2 = sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
  const double edges = sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) + sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  const double slack = 2 * PLANE_TRI_EPSILON + 1e-5 * (1 + far);
  const double tilt = slack * edges / area2;
  const double radius = fmin((tilt + tilt * tilt) * 1.01 + UNIT_LENGTH2_EPSILON, 8.0);
  // A matching plane's distance from the origin is its normal . p1 within the epsilon; measured
  // from the index's origin, its normal . (p1 - origin), which the triangle's normal gives to
  // the radius times that offset.
  const double span = OriginSpan(p1);
  const double reach = radius * span + PLANE_TRI_EPSILON + 1e-5 * (1 + far + span);
  const double centre = OriginDist(normal, 0) + (double)normal[0] * p1[0] + (double)normal[1] * p1[1] +
                        (double)normal[2] * p1[2];
  const SPlaneBox box{{normal[0], normal[1], normal[2]}, (float)radius, centre - reach, centre + reach};
  const int found = FirstPlane(sWideIndex, &box, 1, matches);
  return found >= 0 ? found : AppendPlane(normal, dist);
}

int CCurvWorld::mfFindOrAppendPlane(const float* plane, int* flipped)
{
  auto matches = [&](int i) {
    int f;
    return mfPlaneEqual(&sPlanes[i], plane, &f) != 0;
  };
  // Equal planes have normal components and distances within the epsilons, one way round or the
  // other.
  const float radius = NORMAL_EPSILON + 1e-6f;
  const double reach = DIST_EPSILON + 1e-6 * (1 + fabs(plane[3]));
  const double centre = plane[3];
  const SPlaneBox boxes[2] = {{{plane[0], plane[1], plane[2]}, radius, centre - reach, centre + reach},
                              {{-plane[0], -plane[1], -plane[2]}, radius, -centre - reach, -centre + reach}};
  const int found = FirstPlane(sNarrowIndex, boxes, 2, matches);
  if (found >= 0)
  {
    mfPlaneEqual(&sPlanes[found], plane, flipped);
    return found;
  }
  *flipped = 0;
  return AppendPlane(plane, plane[3]);
}

void CCurvWorld::mfSubdivideGrid(SPatchGrid* grid)
{
  for (int i = 0; i < grid->mnWidth - 2;)
  {
    // Does the curve leave its chord anywhere along the triple of columns?
    bool needed = false;
    for (int j = 0; j < grid->mnHeight && !needed; j++)
    {
      const float* a = grid->mPoints[i][j];
      const float* b = grid->mPoints[i + 1][j];
      const float* c = grid->mPoints[i + 2][j];
      float ab[3], bc[3], curve[3], chord[3];
      Mid(a, b, ab);
      Mid(b, c, bc);
      Mid(ab, bc, curve);
      Mid(a, c, chord);
      float d[3] = {curve[0] - chord[0], curve[1] - chord[1], curve[2] - chord[2]};
      needed = sqrtf(VecDot(d, d)) >= SUBDIVIDE_DISTANCE;
    }

    // Close enough: the chord stands for the curve, and the control column goes.
    if (!needed)
    {
      MoveColumns(grid, i + 2, i + 1, grid->mnWidth - i - 2);
      grid->mnWidth--;
      i++;
      continue;
    }

    // No room to subdivide: the control column becomes the curve's midpoint, and the next triple
    // starts after it.
    if (grid->mnWidth + 2 > MAX_PGRID_SIZE)
    {
      for (int j = 0; j < grid->mnHeight; j++)
      {
        float ab[3], bc[3];
        Mid(grid->mPoints[i][j], grid->mPoints[i + 1][j], ab);
        Mid(grid->mPoints[i + 1][j], grid->mPoints[i + 2][j], bc);
        Mid(ab, bc, grid->mPoints[i + 1][j]);
      }
      i += 2;
      continue;
    }

    // Split the triple in two, and look at the first half again.
    MoveColumns(grid, i + 2, i + 4, grid->mnWidth - i - 2);
    for (int j = 0; j < grid->mnHeight; j++)
    {
      const float* a = grid->mPoints[i][j];
      float b[3];
      memcpy(b, grid->mPoints[i + 1][j], sizeof(b));
      const float* c = grid->mPoints[i + 4][j];
      Mid(a, b, grid->mPoints[i + 1][j]);
      Mid(b, c, grid->mPoints[i + 3][j]);
      Mid(grid->mPoints[i + 1][j], grid->mPoints[i + 3][j], grid->mPoints[i + 2][j]);
    }
    grid->mnWidth += 2;
  }
}

void CCurvWorld::mfRemoveDegenerate(SPatchGrid* grid)
{
  for (int i = 0; i < grid->mnWidth - 1;)
  {
    bool same = true;
    for (int j = 0; j < grid->mnHeight && same; j++)
      same = PointsEqual(grid->mPoints[i][j], grid->mPoints[i + 1][j], POINT_EPSILON);
    if (!same)
    {
      i++;
      continue;
    }
    MoveColumns(grid, i + 2, i + 1, grid->mnWidth - i - 2);
    grid->mnWidth--;
  }
}

void CCurvWorld::mfTransposeGrid(SPatchGrid* grid)
{
  const int n = grid->mnWidth > grid->mnHeight ? grid->mnWidth : grid->mnHeight;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
    {
      float t[3];
      memcpy(t, grid->mPoints[i][j], sizeof(t));
      memcpy(grid->mPoints[i][j], grid->mPoints[j][i], sizeof(t));
      memcpy(grid->mPoints[j][i], t, sizeof(t));
    }
  const int w = grid->mnWidth;
  grid->mnWidth = grid->mnHeight;
  grid->mnHeight = w;
  const int wrap = grid->mbWrapWidth;
  grid->mbWrapWidth = grid->mbWrapHeight;
  grid->mbWrapHeight = wrap;
}

int CCurvWorld::mfEdgePlaneNum(const SPatchGrid* grid, const int (*gridPlanes)[MAX_PGRID_SIZE][2],
                               int i, int j, int type)
{
  if (type < 0 || type > 5)
  {
    gpConsole->ErrorPrintf("CCurvWorld::mfEdgePlaneNum: bad type");
    return -1;
  }
  const SEdgeType& e = kEdgeTypes[type];
  int plane = gridPlanes[i][j][e.mnTriangle];
  if (plane == -1)
    plane = gridPlanes[i][j][!e.mnTriangle];
  if (plane == -1)
  {
    gpConsole->ErrorPrintf("CCurvWorld::mfGridPlane unresolvable");
    return -1;
  }
  const float* first = grid->mPoints[i + e.mFirst[0]][j + e.mFirst[1]];
  const float* second = grid->mPoints[i + e.mSecond[0]][j + e.mSecond[1]];
  const float* from = e.mbFromSecond ? second : first;
  float up[3];
  for (int k = 0; k < 3; k++)
    up[k] = from[k] + EDGE_PLANE_HEIGHT * sPlanes[plane].mNormal[k];
  return mfFindPlane(first, second, up);
}

void CCurvWorld::mfSetBorderInward(SFacet* facet, const SPatchGrid* grid, int i, int j, int which)
{
  const float* corners[4] = {grid->mPoints[i][j], grid->mPoints[i + 1][j],
                             grid->mPoints[i + 1][j + 1], grid->mPoints[i][j + 1]};
  const float* points[4];
  int n = 0;
  if (which == -1)
    for (int c = 0; c < 4; c++)
      points[n++] = corners[c];
  else if (which == 0)
    for (int c = 0; c < 3; c++)
      points[n++] = corners[c];
  else
  {
    points[n++] = corners[2];
    points[n++] = corners[3];
    points[n++] = corners[0];
  }

  for (int k = 0; k < facet->mnBorders; k++)
  {
    if (facet->mBorderPlanes[k] < 0)
      continue;
    const SPatchPlane& p = sPlanes[facet->mBorderPlanes[k]];
    int front = 0, back = 0;
    for (int c = 0; c < n; c++)
    {
      const float d = VecDot(points[c], p.mNormal) - p.mDist;
      front += d > BORDER_EPSILON;
      back += d < -BORDER_EPSILON;
    }
    if (front && back)
    {
      gpConsole->LevelPrintf(3, "CCurvWorld::mfSetBorderInward: mixed plane sides");
      facet->mBorderInward[k] = 0;
    }
    else
      facet->mBorderInward[k] = front ? 1 : back ? 0 : -1;
  }
}

int CCurvWorld::mfValidateFacet(SFacet* facet)
{
  if (facet->mSurfacePlane < 0)
    return 0;
  SWinding w;
  if (!FacetWinding(*facet, false, &w))
    return 0;
  float mins[3], maxs[3];
  mfWindingBounds(&w, mins, maxs);
  for (int k = 0; k < 3; k++)
    if (!(maxs[k] - mins[k] <= MAX_FACET_SIZE))
      return 0;
  memcpy(sValidBounds, mins, sizeof(mins));
  memcpy(sValidBounds + 3, maxs, sizeof(maxs));
  return 1;
}

namespace {

// Axial bevels: the polygon's box, so that a box sliding along a facet edge stops at it.
void AddAxialBevels(SFacet* facet, const SWinding* w)
{
  float mins[3], maxs[3];
  CCurvWorld::mfWindingBounds(w, mins, maxs);
  for (int axis = 0; axis < 3; axis++)
    for (int dir = -1; dir <= 1; dir += 2)
    {
      float plane[4] = {0, 0, 0, dir == 1 ? maxs[axis] : -mins[axis]};
      plane[axis] = (float)dir;
      if (IsFacetPlane(*facet, plane) || !RoomForBevel(*facet))
        continue;
      int flipped;
      const int index = CCurvWorld::mfFindOrAppendPlane(plane, &flipped);
      if (index >= 0)
        AddBorder(facet, index, flipped, 0);
    }
}

// The direction of the edge from p1 to p2, unless it is short or runs along an axis.
bool SlantedEdge(const float* p1, const float* p2, float* dir)
{
  for (int k = 0; k < 3; k++)
    dir[k] = p2[k] - p1[k];
  if (VecNormalize(dir) < 0.5f)
    return false;
  for (int k = 0; k < 3; k++)
    if (fabsf(dir[k] - 1) < NORMAL_EPSILON || fabsf(dir[k] + 1) < NORMAL_EPSILON)
      return false;
  return true;
}

// Whether the facet's polygon, clipped by its border k, keeps any area.
bool BorderKeepsPolygon(const SFacet& facet, int k, const SWinding* w)
{
  float side[4];
  BorderPlane(facet, k, side);
  SWinding copy;
  memcpy(copy.mPoints, w->mPoints, sizeof(float[3]) * (size_t)w->mnPoints);
  copy.mnPoints = w->mnPoints;
  return CCurvWorld::mfClipWindingInPlace(&copy, side, side[3], CLIP_EPSILON);
}

// Edge bevels: planes along each slanted edge that the polygon lies wholly behind.
void AddEdgeBevels(SFacet* facet, const SWinding* w)
{
  for (int j = 0; j < w->mnPoints; j++)
  {
    const float* p1 = w->mPoints[j];
    float dir[3];
    if (!SlantedEdge(p1, w->mPoints[(j + 1) % w->mnPoints], dir))
      continue;
    for (int axis = 0; axis < 3; axis++)
      for (int sign = -1; sign <= 1; sign += 2)
      {
        float unit[3] = {0, 0, 0}, plane[4];
        unit[axis] = (float)sign;
        VecCross(dir, unit, plane);
        if (VecNormalize(plane) < 0.5f)
          continue;
        plane[3] = VecDot(plane, p1);
        bool behind = true;
        for (int l = 0; l < w->mnPoints && behind; l++)
          behind = VecDot(w->mPoints[l], plane) - plane[3] <= CLIP_EPSILON;
        if (!behind || IsFacetPlane(*facet, plane) || !RoomForBevel(*facet))
          continue;
        int flipped;
        const int index = CCurvWorld::mfFindOrAppendPlane(plane, &flipped);
        if (index < 0)
          continue;
        for (int k = 0; k < facet->mnBorders; k++)
          if (facet->mBorderPlanes[k] == index)
            gpConsole->LevelPrintf(3, "bevel plane already used\n");
        // A bevel that would cut the polygon away is not one.
        AddBorder(facet, index, flipped, 0);
        if (!BorderKeepsPolygon(*facet, facet->mnBorders - 1, w))
        {
          gpConsole->LevelPrintf(9, "CCurvWorld::mfAddFacetBevels: invalid bevel\n");
          facet->mnBorders--;
        }
      }
  }
}

}  // namespace

void CCurvWorld::mfAddFacetBevels(SFacet* facet)
{
  SWinding w;
  if (FacetWinding(*facet, true, &w))
  {
    AddAxialBevels(facet, &w);
    AddEdgeBevels(facet, &w);
  }
  // The back side closes the facet's volume, whatever the bevels made of it.
  AddBorder(facet, facet->mSurfacePlane, 1, 0);
}

void CCurvWorld::mfPatchCollideFromGrid(SPatchGrid* grid, SPatchCollide* pc)
{
  ResetPlanes(grid->mPoints[0][0]);
  snFacets = 0;
  const int w = grid->mnWidth, h = grid->mnHeight;

  // The two triangles of every cell.
  for (int i = 0; i < w - 1; i++)
    for (int j = 0; j < h - 1; j++)
    {
      const float(*P)[MAX_PGRID_SIZE][3] = grid->mPoints;
      sGridPlanes[i][j][0] = mfFindPlane(P[i][j], P[i + 1][j], P[i + 1][j + 1]);
      sGridPlanes[i][j][1] = mfFindPlane(P[i + 1][j + 1], P[i][j + 1], P[i][j]);
    }

  // Their facets, until the array is full.
  bool room = true;
  for (int i = 0; i < w - 1 && room; i++)
    for (int j = 0; j < h - 1 && room; j++)
      room = CellFacets(*grid, i, j);

  pc->mnPlanes = snPlanes;
  pc->mpPlanes = CopyOut(sPlanes, snPlanes, "SPatchCollide planes");
  pc->mnFacets = snFacets;
  pc->mpFacets = CopyOut(sFacets, snFacets, "SPatchCollide facets");
  pc->mpFacetBounds = CopyOut(sFacetBounds, snFacets, "SPatchCollide facets");
  if ((snPlanes && !pc->mpPlanes) || (snFacets && (!pc->mpFacets || !pc->mpFacetBounds)))
  {
    pc->mnPlanes = pc->mnFacets = 0;
  }
}

SPatchCollide* CCurvWorld::mfCreatePatchFacets(int width, int height, const float* points,
                                                int stride)
{
  SPatchCollide* pc = nullptr;
  RGUARD("CCurvWorld::mfCreatePatchFacets")
  {
    // Sizes a biquadratic grid can have.
    if (width < 3 || height < 3 || !points)
    {
      gpConsole->ErrorPrintf("CCurvWorld::mfCreatePatchFacets: bad parameters (%i %i)\n", width,
                             height);
      return nullptr;
    }
    if (!(width & 1) || !(height & 1))
    {
      gpConsole->ErrorPrintf(
        "CCurvWorld::mfCreatePatchFacets: even sizes are invalid for beziers meshes (%i %i)\n",
        width, height);
      return nullptr;
    }
    if (width > MAX_PGRID_SIZE || height > MAX_PGRID_SIZE)
    {
      gpConsole->ErrorPrintf("CCurvWorld::mfCreatePatchFacets: source is > MAX_PGRID_SIZE\n");
      return nullptr;
    }
    sReported = SLimitReports{};

    // The control grid, then points on the curve in both directions.
    SPatchGrid* grid = &sGrid;
    grid->mnWidth = width;
    grid->mnHeight = height;
    grid->mbWrapWidth = grid->mbWrapHeight = 0;
    for (int j = 0; j < height; j++)
      for (int i = 0; i < width; i++)
        memcpy(grid->mPoints[i][j], points + ((size_t)j * width + i) * stride, sizeof(float[3]));
    grid->mbWrapWidth = WrapsAcrossWidth(*grid);
    mfSubdivideGrid(grid);
    mfRemoveDegenerate(grid);
    mfTransposeGrid(grid);
    grid->mbWrapWidth = WrapsAcrossWidth(*grid);
    mfSubdivideGrid(grid);
    mfRemoveDegenerate(grid);

    // The record, its bounds and its facets.
    pc = (SPatchCollide*)RendAlloc(sizeof(SPatchCollide), "SPatchCollide");
    if (!pc)
      return nullptr;
    *pc = SPatchCollide{};
    for (int k = 0; k < 3; k++)
    {
      pc->mMins[k] = 99999;
      pc->mMaxs[k] = -99999;
    }
    for (int i = 0; i < grid->mnWidth; i++)
      for (int j = 0; j < grid->mnHeight; j++)
        for (int k = 0; k < 3; k++)
        {
          pc->mMins[k] = fminf(pc->mMins[k], grid->mPoints[i][j][k]);
          pc->mMaxs[k] = fmaxf(pc->mMaxs[k], grid->mPoints[i][j][k]);
        }
    mfPatchCollideFromGrid(grid, pc);
    for (int k = 0; k < 3; k++)
    {
      pc->mMins[k] -= 1;
      pc->mMaxs[k] += 1;
    }
  }
  RUNGUARD;
  return pc;
}

void PatchCollideFree(SPatchCollide* pc)
{
  if (!pc)
    return;
  RendDelete(pc->mpPlanes);
  RendDelete(pc->mpFacets);
  RendDelete(pc->mpFacetBounds);
  RendDelete(pc);
}
