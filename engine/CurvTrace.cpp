// Traces and position tests of boxes against a patch's facets. A facet is a convex volume: the
// space behind its surface plane and in front of its back side, inside its borders, each plane
// pushed out by the box's extent along its normal.
#include <cmath>

#include "engine/CurvWorld.h"
#include "Shared/HostServices.h"

namespace {

// Contacts deeper than this leave the caller's plane alone: the box is stuck, not touching.
const float MAX_CONTACT_DEPTH = -15.0f;

bool BoxesOverlap(const float* mins1, const float* maxs1, const float* mins2, const float* maxs2)
{
  for (int k = 0; k < 3; k++)
    if (mins1[k] > maxs2[k] || maxs1[k] < mins2[k])
      return false;
  return true;
}

// The plane's sign bits when it is negated: zero components keep bit 0 either way.
int NegatedSignBits(const float* normal)
{
  int bits = 0;
  for (int k = 0; k < 3; k++)
    if (normal[k] > 0)
      bits |= 1 << k;
  return bits;
}

// Writes the hit plane into the host's result.
void SetResultPlane(STraceResult* result, const float* plane, int nearestNormal)
{
  for (int k = 0; k < 3; k++)
    result->mNormal[k] = plane[k];
  result->mDist = plane[3];
  result->mNearestNormal = (unsigned char)nearestNormal;
}

// The facet's border k as the trace sees it: negated when the facet lies in front of it, pushed
// out by the box's extent. A negated border takes the corner of the negated normal's sign bits:
// the plane's own bits pick the opposite corner, which is the same only for boxes centred on
// their origin, and lets other boxes pass through the facet's edge.
void TraceBorderPlane(const SPatchPlane& p, int inward, const STraceWork* work, float* out)
{
  const float sign = inward ? -1.0f : 1.0f;
  for (int k = 0; k < 3; k++)
    out[k] = sign * p.mNormal[k];
  const int bits = inward ? NegatedSignBits(p.mNormal) : p.mSignBits;
  out[3] = sign * p.mDist + fabsf(VecDot(out, work->mOffsets[bits]));
}

enum { SIDE_FRONT, SIDE_BACK, SIDE_ON };

// Whether a border's side lets a box at the position be inside the facet: touching it, or on the
// side the facet lies.
bool BorderAdmits(int side, int inward)
{
  return side == SIDE_ON || side == (inward ? SIDE_FRONT : SIDE_BACK);
}

bool FacetTouches(const SFacet& facet, const int* sides)
{
  if (sides[facet.mSurfacePlane] != SIDE_ON)
    return false;
  for (int k = 0; k < facet.mnBorders; k++)
    if (!BorderAdmits(sides[facet.mBorderPlanes[k]], facet.mBorderInward[k]))
      return false;
  return true;
}

SPlane sContactPlane;   // the plane a position test hands back

}  // namespace

int CCurvWorld::mfClipTraceToPlane(const float* plane, const float* start, const float* end,
                                   float* enter, float* leave, int* hit)
{
  *hit = 0;
  const float d1 = VecDot(start, plane) - plane[3];
  const float d2 = VecDot(end, plane) - plane[3];

  // Into the back: the segment enters the facet's side of the plane, stopping short by the epsilon.
  if (d1 > 0 && d2 < SURFACE_CLIP_EPSILON && d2 < d1)
  {
    float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
    if (f < 0)
      f = 0;
    if (f > *enter)
    {
      *enter = f;
      *hit = 1;
    }
    return 1;
  }
  // Wholly in front: this plane keeps the segment out of the volume.
  if (d1 > 0)
    return 0;
  // Wholly behind: the plane does not matter.
  if (d2 <= 0)
    return 1;
  // Out of the back: the segment leaves the facet's side.
  float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
  if (f > 1)
    f = 1;
  if (f < *leave)
    *leave = f;
  return 1;
}

void CCurvWorld::mfTraceThroughPatch(const STraceWork* work, const float* start, const float* end,
                                     STraceResult* result, const SPatchCollide* pc, int pointTrace)
{
  if (!pc)
    return;
  if (pointTrace)
  {
    mfTraceThroughFacets(work, start, end, result, pc);
    return;
  }
  // A swept box away from a facet's polygon cannot reach its volume.
  if (!BoxesOverlap(work->mMins, work->mMaxs, pc->mMins, pc->mMaxs))
    return;
  for (int f = 0; f < pc->mnFacets; f++)
  {
    const float* bounds = pc->mpFacetBounds[f];
    if (!BoxesOverlap(work->mMins, work->mMaxs, bounds, bounds + 3))
      continue;
    const SFacet& facet = pc->mpFacets[f];
    float enter = -1, leave = 1;
    int hit, hitBorder = -1;

    // The surface plane, pushed out by the box.
    const SPatchPlane& surface = pc->mpPlanes[facet.mSurfacePlane];
    float best[4] = {surface.mNormal[0], surface.mNormal[1], surface.mNormal[2],
                     surface.mDist - VecDot(surface.mNormal, work->mOffsets[surface.mSignBits])};
    int bestNearest = surface.mNearestNormal;
    bool bestNegated = false;
    if (!mfClipTraceToPlane(best, start, end, &enter, &leave, &hit))
      continue;

    // The borders.
    bool inside = true;
    for (int k = 0; k < facet.mnBorders && inside; k++)
    {
      const SPatchPlane& p = pc->mpPlanes[facet.mBorderPlanes[k]];
      float plane[4];
      TraceBorderPlane(p, facet.mBorderInward[k], work, plane);
      inside = mfClipTraceToPlane(plane, start, end, &enter, &leave, &hit) != 0;
      if (inside && hit)
      {
        hitBorder = k;
        for (int c = 0; c < 4; c++)
          best[c] = plane[c];
        bestNearest = p.mNearestNormal;
        bestNegated = facet.mBorderInward[k] != 0;
      }
    }
    // A box that reaches the facet from behind, through its back side, does not hit it.
    if (!inside || hitBorder == facet.mnBorders - 1)
      continue;
    if (enter < leave && enter >= 0 && enter < result->mFraction)
    {
      result->mFraction = enter;
      SetResultPlane(result, best, bestNegated ? VecNearestNormalIndex(best) : bestNearest);
    }
  }
}

void CCurvWorld::mfTraceThroughFacets(const STraceWork* work, const float* start, const float* end,
                                      STraceResult* result, const SPatchCollide* pc)
{
  if (!pc || !BoxesOverlap(work->mMins, work->mMaxs, pc->mMins, pc->mMaxs))
    return;

  // Per plane: where the segment crosses it and whether its start is in front.
  float d1s[MAX_PATCH_PLANES], d2s[MAX_PATCH_PLANES], crossings[MAX_PATCH_PLANES];
  bool facing[MAX_PATCH_PLANES];
  const int planes = pc->mnPlanes < MAX_PATCH_PLANES ? pc->mnPlanes : MAX_PATCH_PLANES;
  for (int i = 0; i < planes; i++)
  {
    const SPatchPlane& p = pc->mpPlanes[i];
    const float offset = VecDot(p.mNormal, work->mOffsets[p.mSignBits]);
    const float d1 = VecDot(start, p.mNormal) - p.mDist + offset;
    const float d2 = VecDot(end, p.mNormal) - p.mDist + offset;
    d1s[i] = d1;
    d2s[i] = d2;
    facing[i] = d1 > 0;
    float cross = d1 == d2 ? 99999.0f : d1 / (d1 - d2);
    crossings[i] = cross > 0 ? cross : 99999.0f;
  }

  // A facet is hit where the segment crosses its surface inside all its borders.
  for (int f = 0; f < pc->mnFacets; f++)
  {
    const SFacet& facet = pc->mpFacets[f];
    const int s = facet.mSurfacePlane;
    if (!facing[s] || crossings[s] < 0 || crossings[s] > result->mFraction)
      continue;
    bool inside = true;
    for (int k = 0; k < facet.mnBorders && inside; k++)
    {
      const int b = facet.mBorderPlanes[k];
      if (facing[b] != (facet.mBorderInward[k] != 0))
        inside = crossings[b] <= crossings[s];
      else
        inside = crossings[b] >= crossings[s];
    }
    if (!inside)
      continue;
    float fraction = (d1s[s] - SURFACE_CLIP_EPSILON) / (d1s[s] - d2s[s]);
    result->mFraction = fraction > 0 ? fraction : 0;
    const SPatchPlane& p = pc->mpPlanes[s];
    const float plane[4] = {p.mNormal[0], p.mNormal[1], p.mNormal[2], p.mDist};
    SetResultPlane(result, plane, p.mNearestNormal);
  }
}

int CCurvWorld::mfPositionTest(const STraceWork* work, const float* position,
                               const SPatchCollide* pc, SPlane** bestPlane, float* bestDepth)
{
  if (!pc || !BoxesOverlap(work->mMins, work->mMaxs, pc->mMins, pc->mMaxs))
    return 0;

  // Each plane's side of the box: wholly in front, wholly behind, or touching.
  int sides[MAX_PATCH_PLANES];
  float depths[MAX_PATCH_PLANES];
  const int planes = pc->mnPlanes < MAX_PATCH_PLANES ? pc->mnPlanes : MAX_PATCH_PLANES;
  for (int i = 0; i < planes; i++)
  {
    const SPatchPlane& p = pc->mpPlanes[i];
    const float d = VecDot(position, p.mNormal) - p.mDist;
    const float o = fabsf(VecDot(p.mNormal, work->mOffsets[p.mSignBits]));
    sides[i] = d < -o ? SIDE_BACK : d > o ? SIDE_FRONT : SIDE_ON;
    depths[i] = d - o;
  }

  int first = 0;
  while (first < pc->mnFacets && !FacetTouches(pc->mpFacets[first], sides))
    first++;
  if (first == pc->mnFacets)
    return 0;
  if (!bestPlane || !bestDepth)
    return 1;

  // The shallowest contact among the touching facets gives the plane to push the box out along.
  // "Touching" is the same test as the first facet's, with each border read on the side its facet
  // lies; requiring merely that no border be in front would skip every facet that lies in front
  // of a border, and most shallow contacts would get no plane.
  float best = -1e6f;
  int winner = -1;
  for (int f = first; f < pc->mnFacets; f++)
  {
    const SFacet& facet = pc->mpFacets[f];
    if (!FacetTouches(facet, sides))
      continue;
    const float depth = depths[facet.mSurfacePlane];
    if (depth <= 0 && depth > best)
    {
      best = depth;
      winner = facet.mSurfacePlane;
    }
  }
  if (winner < 0 || best <= MAX_CONTACT_DEPTH || (*bestPlane && best <= *bestDepth))
    return 1;
  const SPatchPlane& p = pc->mpPlanes[winner];
  for (int k = 0; k < 3; k++)
    sContactPlane.mNormal[k] = p.mNormal[k];
  sContactPlane.mDist = p.mDist;
  sContactPlane.mType = (unsigned char)PlaneAxialType(p.mNormal);
  sContactPlane.mSignBits = (unsigned char)p.mSignBits;
  sContactPlane.mNearestNormal = (unsigned char)p.mNearestNormal;
  *bestPlane = &sContactPlane;
  *bestDepth = best;
  return 1;
}
