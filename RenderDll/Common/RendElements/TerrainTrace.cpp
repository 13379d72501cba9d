// Traces and position tests of the host's boxes against a terrain: the segment is clipped to the
// terrain's box, walked sector by sector across the grid, and tested against each sector's
// facets as a curved patch's are.
#include <cmath>
#include <cstring>

#include "engine/CurvWorld.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "Shared/HostServices.h"
#include "Shared/VecMath.h"

namespace
{
// Sector steps a trace walks at most.
const int kMaxSteps = 64;
// Contacts deeper than this leave the caller's plane alone.
const float kMaxContactDepth = -32.0f;
// Sectors a box's list holds at most: a box up to a sector wide on each side of its path.
const int kMaxBoxSectors = 64;

SPlane sTerrainPlane;   // the plane a position test hands back


// The six planes of the terrain's box, facing in: normal and dist.
void BoxPlanes(const CRETerrain* t, float (*planes)[4])
{
  for (int k = 0; k < 3; k++)
  {
    float* lo = planes[2 * k];
    float* hi = planes[2 * k + 1];
    lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0;
    lo[k] = 1, lo[3] = t->mMins[k];
    hi[k] = -1, hi[3] = -t->mMaxs[k];
  }
}

// How far a box reaches out along the plane's normal from its origin.
float BoxReach(const float* normal, const STraceWork* work)
{
  if (!work)
    return 0;
  int far = 0;
  for (int k = 0; k < 3; k++)
    if (normal[k] > 0)
      far |= 1 << k;
  return VecDot(normal, work->mOffsets[far]);
}

int SignBits(const float* n)
{
  int bits = 0;
  for (int k = 0; k < 3; k++)
    if (n[k] < 0)
      bits |= 1 << k;
  return bits;
}

// The sectors one trace has tested, the first few hundred of them.
struct STracedSectors
{
  static const int kMax = 256;
  const STerrainSector* mSectors[kMax];
  int mnSectors = 0;

  // Whether the sector was tested already; notes it when not.
  bool mfSeen(const STerrainSector* s)
  {
    for (int i = 0; i < mnSectors; i++)
      if (mSectors[i] == s)
        return true;
    if (mnSectors < kMax)
      mSectors[mnSectors++] = s;
    return false;
  }
};

void SetResultPlane(STraceResult* result, const float* plane, int nearest)
{
  for (int k = 0; k < 3; k++)
    result->mNormal[k] = plane[k];
  result->mDist = plane[3];
  result->mNearestNormal = (unsigned char)nearest;
}
}  // namespace

bool TerrainClipToBox(const CRETerrain* t, float* start, float* end, const STraceWork* work)
{
  float planes[6][4];
  BoxPlanes(t, planes);
  for (const float* p : planes)
  {
    // The box reaches the terrain from as far as its extent along the plane.
    const float dist = p[3] - BoxReach(p, work);
    const float ds = VecDot(p, start) - dist, de = VecDot(p, end) - dist;
    if (ds <= 0.1f && de <= 0.1f)
      return false;
    if (ds >= 0 && de >= 0)
      continue;
    const float f = ds / (ds - de);
    float cut[3];
    for (int k = 0; k < 3; k++)
      cut[k] = start[k] + (end[k] - start[k]) * f;
    float* keep = ds < 0 ? start : end;
    for (int k = 0; k < 3; k++)
      keep[k] = cut[k];
  }
  return true;
}

int TerrainBoxSectors(float rx, float ry, float cx, float cy, int bx, int by, int (*out)[2])
{
  int n = 0;
  out[n][0] = bx, out[n][1] = by, n++;
  const int x0 = (int)floorf(cx - rx), x1 = (int)floorf(cx + rx);
  const int y0 = (int)floorf(cy - ry), y1 = (int)floorf(cy + ry);
  for (int x = x0; x <= x1; x++)
    for (int y = y0; y <= y1 && n < kMaxBoxSectors; y++)
      if (x != bx || y != by)
        out[n][0] = x, out[n][1] = y, n++;
  return n;
}

// ---------------------------------------------------------------------------------------------
// One sector.

bool gbTerrainTraceNoShortcuts = false;

// Whether the swept box reaches the collision record's bounds, and the facet's along X and Y.
// Facet bounds are the polygon's widened by 1, more than the surface epsilon: a box that does not
// reach them cannot come within that epsilon of the polygon, so a skipped facet is one that no
// full test would hit.
static bool Reaches(const STraceWork* work, const float* mins, const float* maxs, int axes)
{
  if (gbTerrainTraceNoShortcuts)
    return true;
  for (int k = 0; k < axes; k++)
    if (work->mMins[k] > maxs[k] || work->mMaxs[k] < mins[k])
      return false;
  return true;
}

namespace
{
// Neighbouring facets overlap by this much on their sides, so that a trace along a shared edge,
// which rounding can put just outside both, still meets one of them.
const float kSideSlack = 0.01f;
// The facet's back side lies this far behind its surface: a volume of no thickness would let a
// point, or a box of no size, leave it where it enters.
const float kBackDepth = 0.25f;
// How far a quad made one facet may leave the plane of its first three corners.
const float kFlatQuad = 0.1f;

// Clips the segment to the back of a plane as the patches' clip does, the entry stopping short by
// the surface epsilon, but leaving where it leaves: taken off the exit too, the epsilon closes
// the volume on a trace along an edge, where the facet's surface is entered as its side plane is
// left, and the trace falls between the facets.
int ClipToPlane(const float* plane, const float* start, const float* end, float* enter, float* leave,
                int* raised)
{
  *raised = 0;
  const float d1 = VecDot(start, plane) - plane[3];
  const float d2 = VecDot(end, plane) - plane[3];
  if (d1 > 0 && d2 < SURFACE_CLIP_EPSILON && d2 < d1)
  {
    const float f = fmaxf((d1 - SURFACE_CLIP_EPSILON) / (d1 - d2), 0.0f);
    if (f > *enter)
      *enter = f, *raised = 1;
    return 1;
  }
  if (d1 > 0)
    return 0;
  if (d2 <= 0)
    return 1;
  const float f = fminf(d1 / (d1 - d2), 1.0f);
  if (f < *leave)
    *leave = f;
  return 1;
}

// The facet's own plane and edges, from its corners: the record's planes are shared between
// facets within 0.1 of each other, which on a steep facet is half a unit of height, and a quad
// is one facet when its fourth corner lies within 0.1 of the plane of the other three. The
// surface is the plane of the first three corners through the highest corner, so that no corner
// stands above it; the land is a height field, so the edges are the vertical planes through the
// polygon's sides.
struct SFacetPlanes
{
  float mSurface[4];
  float mLowest;        // the lowest corner along the surface's normal
  float mEdges[4][4];   // facing away from the polygon
};

void FacetPlanes(const STerrainFacet& facet, SFacetPlanes* out)
{
  const int n = facet.mnEdges;
  const float* p0 = facet.mCorners[0];
  const float* p1 = facet.mCorners[1];
  const float* p2 = facet.mCorners[2];
  float a[3], b[3], middle[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++)
    a[k] = p2[k] - p0[k], b[k] = p1[k] - p0[k];
  VecCross(a, b, out->mSurface);
  VecNormalize(out->mSurface);
  out->mSurface[3] = out->mLowest = VecDot(out->mSurface, p0);
  for (int e = 0; e < n; e++)
  {
    const float d = VecDot(out->mSurface, facet.mCorners[e]);
    out->mSurface[3] = fmaxf(out->mSurface[3], d);
    out->mLowest = fminf(out->mLowest, d);
    for (int k = 0; k < 3; k++)
      middle[k] += facet.mCorners[e][k] / (float)n;
  }
  for (int e = 0; e < n; e++)
  {
    const float* from = facet.mCorners[e];
    const float* to = facet.mCorners[(e + 1) % n];
    float* edge = out->mEdges[e];
    edge[0] = to[1] - from[1], edge[1] = from[0] - to[0], edge[2] = 0;
    VecNormalize(edge);
    edge[3] = VecDot(edge, from);
    if (VecDot(edge, middle) > edge[3])
      for (int k = 0; k < 4; k++)
        edge[k] = -edge[k];
  }
}

// A facet as a closed volume, as a curved patch's facets are: its surface, its edges, the bevels
// a box needs (the polygon's box, and each slanted edge against each axis) and its back side
// last. Every plane faces away from the polygon; pushed out by a box's reach, together they bound
// exactly where the box touches the polygon, so that a box neither stops short of it in mid-air
// nor slips past an edge.
struct SFacetVolume
{
  static const int kMax = 2 + 4 + 6 + 4 * 6;   // surface, back, edges, box, edge bevels
  int mnPlanes = 0;
  float mPlanes[kMax][4];
  float mBack[4];      // the back side, kept out of the bevels and added last

  static bool Same(const float* p, const float* n, float dist)
  {
    return fabsf(p[0] - n[0]) < 1e-4f && fabsf(p[1] - n[1]) < 1e-4f && fabsf(p[2] - n[2]) < 1e-4f &&
           fabsf(p[3] - dist) < 0.01f;
  }
  bool mfHas(const float* n, float dist) const
  {
    for (int i = 0; i < mnPlanes; i++)
      if (Same(mPlanes[i], n, dist))
        return true;
    return false;
  }
  void mfAdd(const float* n, float dist, bool side)
  {
    if (mnPlanes >= kMax || mfHas(n, dist) || (side && Same(mBack, n, dist)))
      return;
    float* p = mPlanes[mnPlanes];
    p[0] = n[0], p[1] = n[1], p[2] = n[2], p[3] = dist;
    mnPlanes++;
  }
};

void FacetVolume(const STerrainFacet& facet, SFacetVolume* v)
{
  SFacetPlanes fp;
  FacetPlanes(facet, &fp);
  const float* surface = fp.mSurface;
  for (int k = 0; k < 3; k++)
    v->mBack[k] = -surface[k];
  v->mBack[3] = -fp.mLowest;
  v->mfAdd(surface, surface[3], false);
  const int n = facet.mnEdges;
  for (int e = 0; e < n; e++)
    v->mfAdd(fp.mEdges[e], fp.mEdges[e][3], true);

  // The polygon's box.
  for (int k = 0; k < 3; k++)
  {
    float lo = facet.mCorners[0][k], hi = lo;
    for (int e = 1; e < n; e++)
      lo = fminf(lo, facet.mCorners[e][k]), hi = fmaxf(hi, facet.mCorners[e][k]);
    float axis[3] = {0, 0, 0};
    axis[k] = 1;
    v->mfAdd(axis, hi, true);
    axis[k] = -1;
    v->mfAdd(axis, -lo, true);
  }

  // Each slanted edge against each axis, where the polygon lies wholly behind; even an edge
  // nearly along the axis, as a diagonal is on land scaled much more along one axis than the
  // other: left out, its bevel lets a box stop against the surface's plane beside the polygon.
  // Only an edge along the axis has none (its planes are the box's and the edges'). A quad made
  // one facet may stand a corner in front of its edge's bevel by its bend: the bevel then goes
  // through that corner. Such a quad nearly along the axis (a cliff's face) lies on both sides of
  // the bevel within its bend; of the two, the one that faces as the surface does is the quad's
  // top along that axis, without which the surface's plane, tilted by the bend, stops a box
  // beside the quad in mid-air. The other is the back side's.
  for (int e = 0; e < n; e++)
  {
    const float* a = facet.mCorners[e];
    const float* b = facet.mCorners[(e + 1) % n];
    float dir[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    if (VecNormalize(dir) == 0)
      continue;
    for (int k = 0; k < 3; k++)
      for (int sign = -1; sign <= 1; sign += 2)
      {
        float axis[3] = {0, 0, 0}, normal[3];
        axis[k] = (float)sign;
        VecCross(dir, axis, normal);
        if (VecNormalize(normal) < 1e-6f)
          continue;
        const float dist = VecDot(normal, a);
        float front = -1e30f, back = 1e30f;
        for (int m = 0; m < n; m++)
        {
          const float d = VecDot(normal, facet.mCorners[m]) - dist;
          front = fmaxf(front, d), back = fminf(back, d);
        }
        const float bend = kFlatQuad + 0.01f;
        if (front <= 0.01f || (front <= bend && (-back > bend || VecDot(normal, surface) > 0)))
          v->mfAdd(normal, dist + fmaxf(front, 0.0f), true);
      }
  }

  // The back side closes the volume.
  const int last = v->mnPlanes;
  memcpy(v->mPlanes[last], v->mBack, sizeof(v->mBack));
  v->mnPlanes++;
}

// How far out plane `plane` of a volume of `planes` stands: the surface not at all, the back side
// by its depth, every other plane by the sides' slack.
float VolumePush(int plane, int planes)
{
  return plane == 0 ? 0.0f : plane == planes - 1 ? kBackDepth : kSideSlack;
}

// The volume of facet `f`: the kept one, made and kept at its first use. Made afresh in `scratch`
// when shortcuts are off or there is no room to keep it. Returns the planes and their number.
const float (*KeptVolume(STerrainCollision* c, int f, SFacetVolume* scratch, int* count))[4]
{
  STerrainVolumeSpan* span = nullptr;
  if (!gbTerrainTraceNoShortcuts)
  {
    const int facets = c->mFacets.Num();
    if (c->mVolumeSpans.Num() != facets)
    {
      c->mVolumeSpans.Empty(facets);
      if (c->mVolumeSpans.Add(facets) == 0)
        for (int i = 0; i < facets; i++)
          ((STerrainVolumeSpan*)c->mVolumeSpans.Data)[i] = {-1, 0};
    }
    if (c->mVolumeSpans.Num() == facets)
      span = (STerrainVolumeSpan*)c->mVolumeSpans.Data + f;
  }
  const STerrainVolumePlane* const kept = (const STerrainVolumePlane*)c->mVolumePlanes.Data;
  if (span && span->mnFirst >= 0)
  {
    *count = span->mnCount;
    return (const float(*)[4])(kept + span->mnFirst);
  }

  scratch->mnPlanes = 0;
  FacetVolume(c->mFacets(f), scratch);
  *count = scratch->mnPlanes;
  const int first = span ? c->mVolumePlanes.Add(scratch->mnPlanes) : -1;
  if (first < 0)
    return scratch->mPlanes;
  STerrainVolumePlane* const planes = (STerrainVolumePlane*)c->mVolumePlanes.Data + first;
  memcpy(planes, scratch->mPlanes, sizeof(STerrainVolumePlane) * (size_t)scratch->mnPlanes);
  span->mnFirst = first, span->mnCount = scratch->mnPlanes;
  return (const float(*)[4])planes;
}
}  // namespace

int STerrainSector::mfTrace(const STraceWork* work, const float* start, const float* end,
                            STraceResult* result, int variant)
{
  if (!mpCollision || !Reaches(work, mpCollision->mMins, mpCollision->mMaxs, 3))
    return 0;
  int hit = mfTraceWalls(work, start, end, result, variant != 0);
  if (variant)
    return mfTraceFacets(work, start, end, result) | hit;
  STerrainCollision* c = mpCollision;
  SFacetVolume scratch;
  for (int f = 0; f < c->mFacets.Num(); f++)
  {
    const STerrainFacet& facet = c->mFacets(f);
    if (!Reaches(work, facet.mMins, facet.mMaxs, 2))
      continue;
    int planes = 0;
    const float(*volume)[4] = KeptVolume(c, f, &scratch, &planes);

    // Each plane pushed out by the box; the entry is the latest plane the segment enters.
    float enter = -1, leave = 1, best[4] = {0, 0, 0, 0};
    int entered = -1;
    bool inside = true;
    for (int i = 0; i < planes && inside; i++)
    {
      const float* n = volume[i];
      float plane[4] = {n[0], n[1], n[2],
                        n[3] - VecDot(n, work->mOffsets[SignBits(n)]) + VolumePush(i, planes)};
      int raised = 0;
      inside = ClipToPlane(plane, start, end, &enter, &leave, &raised) != 0;
      if (inside && raised)
      {
        entered = i;
        for (int k = 0; k < 4; k++)
          best[k] = plane[k];
      }
      // The planes only raise the entry and lower the exit: past the exit or the result, the
      // facet is done with.
      if (!gbTerrainTraceNoShortcuts && inside && (enter >= leave || enter >= result->mFraction))
        inside = false;
    }
    // A box that reaches the facet from below, through its back side, does not hit it.
    if (!inside || entered < 0 || entered == planes - 1)
      continue;
    if (enter < leave && enter >= 0 && enter < result->mFraction)
    {
      result->mFraction = enter;
      // The surface keeps the record's index; others are looked up only for the hit.
      const int nearest = entered == 0 ? c->mPlanes(facet.mnPlane).mNearestNormal : VecNearestNormalIndex(best);
      SetResultPlane(result, best, nearest);
      hit = 1;
    }
  }
  return hit;
}

int STerrainSector::mfTraceFacets(const STraceWork* work, const float* start, const float* end,
                                  STraceResult* result)
{
  const STerrainCollision* c = mpCollision;
  // Where a point, moved by the box's offset for the plane, stands against a plane.
  auto side = [work](const float* p, const float* at) {
    return VecDot(p, work->mOffsets[SignBits(p)]) + VecDot(p, at) - p[3];
  };
  int hit = 0;
  for (int f = 0; f < c->mFacets.Num(); f++)
  {
    const STerrainFacet& facet = c->mFacets(f);
    if (!Reaches(work, facet.mMins, facet.mMaxs, 2))
      continue;
    // 1. The segment crosses the facet's plane from the front, before the result's fraction.
    SFacetPlanes fp;
    FacetPlanes(facet, &fp);
    const float d1 = side(fp.mSurface, start), d2 = side(fp.mSurface, end);
    if (!(d1 > 0) || d1 == d2)
      continue;
    const float cross = d1 / (d1 - d2);
    if (cross <= 0 || cross > result->mFraction)
      continue;

    // 2. Where it crosses lies inside every edge: measured at the crossing point itself, so
    // that the crossings of the edges need no ordering that rounding could upset on a shared
    // edge.
    float at[3];
    for (int k = 0; k < 3; k++)
      at[k] = start[k] + (end[k] - start[k]) * cross;
    bool inside = true;
    for (int e = 0; e < facet.mnEdges && inside; e++)
      inside = side(fp.mEdges[e], at) <= kSideSlack;
    if (!inside)
      continue;

    // 3. Stopped short of the plane by the epsilon; the plane is the facet's.
    const float fraction = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
    result->mFraction = fraction > 0 ? fraction : 0;
    SetResultPlane(result, fp.mSurface, c->mPlanes(facet.mnPlane).mNearestNormal);
    hit = 1;
  }
  return hit;
}

float STerrainSector::mfSideHeight(int side, int quad, float cells) const
{
  const int last = TERRAIN_SECTOR - quad;
  int k = (int)floorf(cells / (float)quad) * quad;
  k = k < 0 ? 0 : (k > last ? last : k);
  const float u = (cells - (float)k) / (float)quad;
  const int edge = side % 2 ? TERRAIN_SECTOR : 0;
  const float a = side < 2 ? mfHeight(edge, k) : mfHeight(k, edge);
  const float b = side < 2 ? mfHeight(edge, k + quad) : mfHeight(k + quad, edge);
  return a + (b - a) * u;
}

// Side k of a sector: along X (0, 1) or Y (2, 3), on the low or high side.
static STerrainSector* SideNeighbour(const STerrainSector* s, int side)
{
  const int out = side % 2 ? 1 : -1;
  return side < 2 ? s->mfNeighbour(out, 0) : s->mfNeighbour(0, out);
}

void STerrainSector::mfFindWallSides()
{
  mnWallSides = 0;
  for (int side = 0; side < 4; side++)
    if (const STerrainSector* n = SideNeighbour(this, side))
      if (n->mfQuadCells() != mfQuadCells())
        mnWallSides |= (uint8_t)(1 << side);
}

int STerrainSector::mfTraceWalls(const STraceWork* work, const float* start, const float* end,
                                 STraceResult* result, bool own)
{
  if (!mnWallSides)
    return 0;
  const int quad = mfQuadCells();
  const float scale[2] = {mpTerrain->ScaleX, mpTerrain->ScaleY};
  const int first[2] = {mnX, mnY};
  int hit = 0;
  for (int side = 0; side < 4; side++)
  {
    // Only between quads of different sizes do the edges part.
    const STerrainSector* n = mnWallSides >> side & 1 ? SideNeighbour(this, side) : nullptr;
    if (!n)
      continue;
    const int axis = side / 2, along = 1 - axis, out = side % 2 ? 1 : -1;

    // 1. The segment crosses the side inwards, the box's reach included, before the result.
    float plane[4] = {0, 0, 0, (float)out * (float)(first[axis] + (out > 0 ? TERRAIN_SECTOR : 0)) * scale[axis]};
    plane[axis] = (float)out;
    const float pushed = plane[3] - VecDot(plane, work->mOffsets[SignBits(plane)]);
    const float d1 = VecDot(plane, start) - pushed, d2 = VecDot(plane, end) - pushed;
    if (!(d1 > 0 && d2 < 0))
      continue;
    const float cross = d1 / (d1 - d2);
    if (cross > result->mFraction)
      continue;

    // 2. There the box meets the wall: below this sector's edge (and the 0.1 by which a flat
    // quad's surface may stand above it) and not under the neighbour's land, which would have
    // stopped it before, at some point of its span along the side.
    float at[3];
    for (int k = 0; k < 3; k++)
      at[k] = start[k] + (end[k] - start[k]) * cross;
    const float lo = fmaxf((at[along] + work->mOffsets[0][along]) / scale[along] - (float)first[along], 0.0f);
    const float hi = fminf((at[along] + work->mOffsets[7][along]) / scale[along] - (float)first[along], (float)TERRAIN_SECTOR);
    const float bottom = at[2] + work->mOffsets[0][2], top = at[2] + work->mOffsets[7][2];
    const int theirs = n->mfQuadCells();
    bool wall = false;
    auto meets = [&](float cells) {
      const float mine = mfSideHeight(side, quad, cells);
      const float below = mfSideHeight(side, theirs, cells);
      wall = wall || (mine > below && bottom < mine + kFlatQuad && top >= below - kBackDepth);
    };
    if (lo <= hi)
    {
      meets(lo), meets(hi);
      for (float cells = ceilf(lo); cells < hi; cells++)
        meets(cells);
    }
    if (!wall)
      continue;

    // 3. Stopped short of the wall by the epsilon.
    const float fraction = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
    result->mFraction = fraction > 0 ? fraction : 0;
    float reported[4] = {plane[0], plane[1], plane[2], own ? plane[3] : pushed};
    SetResultPlane(result, reported, VecNearestNormalIndex(reported));
    hit = 1;
  }
  return hit;
}

// ---------------------------------------------------------------------------------------------
// The whole terrain.

void CRETerrain::mfTrace(const STraceWork* work, const float* start, const float* end,
                         STraceResult* result, int variant)
{
  if (!mSectors.Num() || !work || !start || !end || !result)
    return;
  // 1. The part of the segment over the terrain, box included.
  float s[3] = {start[0], start[1], start[2]}, e[3] = {end[0], end[1], end[2]};
  if (!TerrainClipToBox(this, s, e, work))
    return;

  // The steps walk the clipped segment; the sectors measure fractions of the whole one.
  float whole[3], length2 = 0, clipped[2] = {0, 1};
  for (int k = 0; k < 3; k++)
    whole[k] = end[k] - start[k], length2 += whole[k] * whole[k];
  if (length2 > 0)
    for (int k = 0; k < 3; k++)
      clipped[0] += (s[k] - start[k]) * whole[k] / length2,
          clipped[1] += (e[k] - end[k]) * whole[k] / length2;

  // 2. In sector units from the terrain's corner.
  const float size[2] = {TERRAIN_SECTOR * ScaleX, TERRAIN_SECTOR * ScaleY};
  float p0[2], p1[2];
  for (int k = 0; k < 2; k++)
    p0[k] = (s[k] - mMins[k]) / size[k], p1[k] = (e[k] - mMins[k]) / size[k];
  // A segment from the far ends of the float range clips to NaN: no sector to convert.
  for (int k = 0; k < 2; k++)
    if (!std::isfinite(p0[k]) || !std::isfinite(p1[k]))
      return;
  int cell[2] = {(int)floorf(p0[0]), (int)floorf(p0[1])};
  const int last[2] = {(int)floorf(p1[0]), (int)floorf(p1[1])};

  // 3. A walk over the sectors the segment crosses: each axis's next boundary as a fraction of
  // the segment.
  int step[2];
  float next[2], delta[2];
  for (int k = 0; k < 2; k++)
  {
    const float d = p1[k] - p0[k];
    step[k] = d > 0 ? 1 : (d < 0 ? -1 : 0);
    delta[k] = step[k] ? fabsf(1.0f / d) : 1e30f;
    const float boundary = step[k] > 0 ? (float)(cell[k] + 1) : (float)cell[k];
    next[k] = step[k] ? (boundary - p0[k]) / d : 1e30f;
  }
  // A box reaches into the neighbouring sectors by its half size, and every trace by the facets'
  // slack: on a sector boundary both sectors' edges count. Where their quads differ in size the
  // higher edge is the land, and the sector that has it closes the gap below with its wall
  // (STerrainSector::mfTraceWalls), which the segment meets in that sector's step.
  const float slack = kSideSlack * 2;
  const float reach[2] = {((variant ? 0.0f : fabsf(work->mOffsets[7][0])) + slack) / size[0],
                          ((variant ? 0.0f : fabsf(work->mOffsets[7][1])) + slack) / size[1]};
  const float reachLow[2] = {((variant ? 0.0f : fabsf(work->mOffsets[0][0])) + slack) / size[0],
                             ((variant ? 0.0f : fabsf(work->mOffsets[0][1])) + slack) / size[1]};

  // A sector that an earlier step traced without a hit would miss again: the segment and the
  // result's fraction are the same.
  STracedSectors traced;
  float from = 0;
  for (int n = 0; n < kMaxSteps; n++)
  {
    // 4. The sectors this step touches: the current one, and every sector that the box (or the
    // point with the slack) overlaps along the part of the segment inside the current one.
    const float to = fminf(fminf(next[0], next[1]), 1.0f);
    float lo[2], hi[2];
    for (int k = 0; k < 2; k++)
    {
      const float a = p0[k] + (p1[k] - p0[k]) * from, b = p0[k] + (p1[k] - p0[k]) * to;
      lo[k] = fminf(a, b) - reachLow[k];
      hi[k] = fmaxf(a, b) + reach[k];
    }
    int list[kMaxBoxSectors][2];
    const int count = TerrainBoxSectors((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f,
                                        (hi[0] + lo[0]) * 0.5f, (hi[1] + lo[1]) * 0.5f, cell[0],
                                        cell[1], list);
    for (int i = 0; i < count; i++)
    {
      STerrainSector* sector = mfSector(list[i][0], list[i][1]);
      if (!sector || (!gbTerrainTraceNoShortcuts && traced.mfSeen(sector)))
        continue;
      sector->mfTrace(work, start, end, result, variant);
    }
    // A hit beyond this step's part of the segment (a box reaching ahead into a neighbour) may
    // still be beaten by a sector of a later step.
    const float reached = clipped[0] + (clipped[1] - clipped[0]) * to;
    if (result->mFraction <= reached || (cell[0] == last[0] && cell[1] == last[1]) || to >= 1.0f)
      return;

    // 5. On to the sector whose boundary comes first.
    const int axis = next[0] < next[1] ? 0 : 1;
    cell[axis] += step[axis];
    from = next[axis];
    next[axis] += delta[axis];
  }
}

int CRETerrain::mfPositionTest(const STraceWork* box, const float* position, SPlane** plane,
                               float* depth)
{
  if (!mSectors.Num() || !box || !position)
    return 0;
  // 1. Inside the terrain's box, the box's size included.
  float p[3] = {position[0], position[1], position[2]}, q[3] = {position[0], position[1], position[2]};
  if (!TerrainClipToBox(this, p, q, box))
    return 0;

  // 2. The sector under the position and its neighbours; a position beyond the float range has
  // none.
  if (!std::isfinite(position[0]) || !std::isfinite(position[1]))
    return 0;
  const int bx = (int)floorf((position[0] - mMins[0]) / ScaleX / TERRAIN_SECTOR);
  const int by = (int)floorf((position[1] - mMins[1]) / ScaleY / TERRAIN_SECTOR);
  const bool wantPlane = plane && depth;
  bool returned = false;
  for (int i = bx - 1; i <= bx + 1; i++)
    for (int j = by - 1; j <= by + 1; j++)
    {
      STerrainSector* s = mfSector(i, j);
      const STerrainCollision* c = s ? s->mpCollision : nullptr;
      if (!c)
        continue;
      bool apart = false;
      for (int k = 0; k < 3; k++)
        apart = apart || box->mMins[k] > c->mMaxs[k] || box->mMaxs[k] < c->mMins[k];
      if (apart)
        continue;

      // 3. Each plane's side of the box.
      const int planes = c->mPlanes.Num() < MAX_PATCH_PLANES ? c->mPlanes.Num() : MAX_PATCH_PLANES;
      enum { BACK, FRONT, ON };
      int sides[MAX_PATCH_PLANES];
      float depths[MAX_PATCH_PLANES];
      for (int n = 0; n < planes; n++)
      {
        const STerrainPlane& pl = c->mPlanes(n);
        const float J = VecDot(pl.mNormal, position) - pl.mDist;
        const float K = fabsf(VecDot(pl.mNormal, box->mOffsets[pl.mSignBits]));
        sides[n] = J < -K ? BACK : (J > K ? FRONT : ON);
        depths[n] = J - K;
      }
      auto touches = [&](const STerrainFacet& f) {
        if (f.mnPlane >= planes || sides[f.mnPlane] != ON)
          return false;
        for (int e = 0; e < f.mnEdges; e++)
          if (f.mEdges[e] >= planes || sides[f.mEdges[e]] == FRONT)
            return false;
        return true;
      };

      // 4. The first touching facet; with the out arguments, the shallowest contact.
      int first = 0;
      while (first < c->mFacets.Num() && !touches(c->mFacets(first)))
        first++;
      if (first == c->mFacets.Num())
        continue;
      if (!wantPlane)
        return 1;
      float best = -1e6f;
      int winner = -1;
      for (int f = first; f < c->mFacets.Num(); f++)
        if (touches(c->mFacets(f)) && depths[c->mFacets(f).mnPlane] <= 0 &&
            depths[c->mFacets(f).mnPlane] > best)
        {
          best = depths[c->mFacets(f).mnPlane];
          winner = c->mFacets(f).mnPlane;
        }
      if (winner < 0 || best <= kMaxContactDepth || (returned && best <= *depth))
        continue;
      const STerrainPlane& w = c->mPlanes(winner);
      for (int k = 0; k < 3; k++)
        sTerrainPlane.mNormal[k] = w.mNormal[k];
      sTerrainPlane.mDist = w.mDist;
      sTerrainPlane.mType = (unsigned char)PlaneAxialType(w.mNormal);
      sTerrainPlane.mSignBits = (unsigned char)SignBits(w.mNormal);
      sTerrainPlane.mNearestNormal = (unsigned char)w.mNearestNormal;
      *plane = &sTerrainPlane;
      *depth = best;
      returned = true;
    }
  return 0;
}
