// Traces and position tests of the host's boxes against a terrain: the segment is clipped to the
// terrain's box, walked sector by sector across the grid, and tested against each sector's
// facets as a curved patch's are.
#include <cmath>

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

// What a crossing trace measured of a sector's planes; an entry holds for the current trace when
// its stamp is the current one, so a trace measures only the planes it needs and clears nothing.
struct SPlaneCrossings
{
  unsigned mnStamp = 0;
  unsigned mStamp[MAX_PATCH_PLANES] = {};
  float mD1[MAX_PATCH_PLANES], mD2[MAX_PATCH_PLANES], mCrossing[MAX_PATCH_PLANES];
  bool mbFront[MAX_PATCH_PLANES];

  void mfBegin()
  {
    // A wrapped stamp could match an entry of long ago: start the stamps again.
    if (++mnStamp == 0)
    {
      for (unsigned& stamp : mStamp)
        stamp = 0;
      mnStamp = 1;
    }
  }
};
SPlaneCrossings sCrossings;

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
static bool Reaches(const STraceWork* work, const float* mins, const float* maxs, int axes)
{
  for (int k = 0; k < axes; k++)
    if (work->mMins[k] > maxs[k] || work->mMaxs[k] < mins[k])
      return false;
  return true;
}


int STerrainSector::mfTrace(const STraceWork* work, const float* start, const float* end,
                            STraceResult* result, int variant)
{
  if (!mpCollision || !Reaches(work, mpCollision->mMins, mpCollision->mMaxs, 3))
    return 0;
  if (variant)
    return mfTraceFacets(work, start, end, result);
  const STerrainCollision* c = mpCollision;
  int hit = 0;
  for (int f = 0; f < c->mFacets.Num(); f++)
  {
    const STerrainFacet& facet = c->mFacets(f);
    if (!Reaches(work, facet.mMins, facet.mMaxs, 2))
      continue;
    // 1. The facet's plane, moved out for the box.
    const STerrainPlane& p = c->mPlanes(facet.mnPlane);
    float enter = -1, leave = 1, best[4];
    int bestNearest = p.mNearestNormal, raised = 0;
    float plane[4] = {p.mNormal[0], p.mNormal[1], p.mNormal[2],
                      p.mDist - VecDot(p.mNormal, work->mOffsets[p.mSignBits])};
    if (!CCurvWorld::mfClipTraceToPlane(plane, start, end, &enter, &leave, &raised))
      continue;
    for (int k = 0; k < 4; k++)
      best[k] = plane[k];

    // 2. Its edges, pushed out by the box's reach. The edges only raise the entry and lower the
    // exit: once the entry is past the exit or the result, the facet is done with.
    bool inside = true;
    for (int e = 0; e < facet.mnEdges && inside; e++)
    {
      if (!gbTerrainTraceNoShortcuts && (enter >= leave || enter >= result->mFraction))
      {
        inside = false;
        break;
      }
      const STerrainPlane& q = c->mPlanes(facet.mEdges[e]);
      float edge[4] = {q.mNormal[0], q.mNormal[1], q.mNormal[2],
                       q.mDist + fabsf(VecDot(q.mNormal, work->mOffsets[q.mSignBits]))};
      inside = CCurvWorld::mfClipTraceToPlane(edge, start, end, &enter, &leave, &raised) != 0;
      if (inside && raised)
      {
        for (int k = 0; k < 4; k++)
          best[k] = edge[k];
        bestNearest = q.mNearestNormal;
      }
    }

    // 3. The earliest entry so far.
    if (inside && enter < leave && enter >= 0 && enter < result->mFraction)
    {
      result->mFraction = enter;
      SetResultPlane(result, best, bestNearest);
      hit = 1;
    }
  }
  return hit;
}

int STerrainSector::mfTraceFacets(const STraceWork* work, const float* start, const float* end,
                                  STraceResult* result)
{
  const STerrainCollision* c = mpCollision;
  const int planes = c->mPlanes.Num() < MAX_PATCH_PLANES ? c->mPlanes.Num() : MAX_PATCH_PLANES;
  // 1. Per plane, when a facet first asks: where the segment crosses it and whether its start
  // is in front. The planes of facets the box does not reach are never measured.
  SPlaneCrossings& x = sCrossings;
  x.mfBegin();
  auto measure = [&](int i) {
    if (x.mStamp[i] == x.mnStamp)
      return;
    x.mStamp[i] = x.mnStamp;
    const STerrainPlane& p = c->mPlanes(i);
    const float e = VecDot(p.mNormal, work->mOffsets[p.mSignBits]);
    const float d1 = e + VecDot(p.mNormal, start) - p.mDist;
    const float d2 = e + VecDot(p.mNormal, end) - p.mDist;
    x.mD1[i] = d1, x.mD2[i] = d2;
    x.mbFront[i] = d1 > 0;
    const float cross = d1 != d2 ? d1 / (d1 - d2) : 99999.0f;
    x.mCrossing[i] = cross > 0 ? cross : 99999.0f;
  };

  // 2.-3. A facet whose plane the segment crosses inside all its edges.
  int hit = 0;
  for (int f = 0; f < c->mFacets.Num(); f++)
  {
    const STerrainFacet& facet = c->mFacets(f);
    const int s = facet.mnPlane;
    if (!Reaches(work, facet.mMins, facet.mMaxs, 2))
      continue;
    if (s >= planes)
      continue;
    measure(s);
    if (!x.mbFront[s] || x.mCrossing[s] < 0 || x.mCrossing[s] > result->mFraction)
      continue;
    bool inside = true;
    for (int e = 0; e < facet.mnEdges && inside; e++)
    {
      const int b = facet.mEdges[e];
      if (b >= planes)
        inside = false;
      else
      {
        measure(b);
        inside = x.mbFront[b] ? x.mCrossing[b] <= x.mCrossing[s] : x.mCrossing[b] >= x.mCrossing[s];
      }
    }
    if (!inside)
      continue;
    const float fraction = (x.mD1[s] - SURFACE_CLIP_EPSILON) / (x.mD1[s] - x.mD2[s]);
    result->mFraction = fraction > 0 ? fraction : 0;
    const STerrainPlane& p = c->mPlanes(s);
    const float plane[4] = {p.mNormal[0], p.mNormal[1], p.mNormal[2], p.mDist};
    SetResultPlane(result, plane, p.mNearestNormal);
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

  // 2. In sector units from the terrain's corner.
  const float size[2] = {TERRAIN_SECTOR * ScaleX, TERRAIN_SECTOR * ScaleY};
  float p0[2], p1[2];
  for (int k = 0; k < 2; k++)
    p0[k] = (s[k] - mMins[k]) / size[k], p1[k] = (e[k] - mMins[k]) / size[k];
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
  // A box reaches into the neighbouring sectors by its half size.
  const float reach[2] = {variant ? 0.0f : fabsf(work->mOffsets[7][0]) / size[0],
                          variant ? 0.0f : fabsf(work->mOffsets[7][1]) / size[1]};
  const float reachLow[2] = {variant ? 0.0f : fabsf(work->mOffsets[0][0]) / size[0],
                             variant ? 0.0f : fabsf(work->mOffsets[0][1]) / size[1]};

  // A sector that an earlier step traced without a hit would miss again: the segment and the
  // result's fraction are the same.
  STracedSectors traced;
  float from = 0;
  for (int n = 0; n < kMaxSteps; n++)
  {
    // 4. The sectors this step touches: the current one, and for a box every sector that the
    // box overlaps along the part of the segment inside the current one.
    const float to = fminf(fminf(next[0], next[1]), 1.0f);
    float lo[2], hi[2];
    for (int k = 0; k < 2; k++)
    {
      const float a = p0[k] + (p1[k] - p0[k]) * from, b = p0[k] + (p1[k] - p0[k]) * to;
      lo[k] = fminf(a, b) - reachLow[k];
      hi[k] = fmaxf(a, b) + reach[k];
    }
    int list[kMaxBoxSectors][2];
    const int count = variant ? 1
                              : TerrainBoxSectors((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f,
                                                  (hi[0] + lo[0]) * 0.5f, (hi[1] + lo[1]) * 0.5f,
                                                  cell[0], cell[1], list);
    if (variant)
      list[0][0] = cell[0], list[0][1] = cell[1];
    int hit = 0;
    for (int i = 0; i < count; i++)
    {
      STerrainSector* sector = mfSector(list[i][0], list[i][1]);
      if (!sector || (!gbTerrainTraceNoShortcuts && traced.mfSeen(sector)))
        continue;
      hit |= sector->mfTrace(work, start, end, result, variant);
    }
    if (hit || (cell[0] == last[0] && cell[1] == last[1]) || to >= 1.0f)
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

  // 2. The sector under the position and its neighbours.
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
