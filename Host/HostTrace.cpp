// The host's traces through the world's brushes, as an engine traces: a box swept along a segment
// stops just before the first brush of the content mask that it enters.
#include <algorithm>
#include <cstring>

#include "Host/Host.h"

namespace
{
// A trace stops this far before the plane it meets, so that its end point lies outside the
// brush and a trace from there starts clear of it.
const float kTraceEpsilon = 1.0f / 32;

float Dot(const float* a, const float* b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The plane's distance pushed out by the box's corner that meets it first, so that the box's
// sweep against the plane is its point's sweep against the pushed plane.
float PushedDist(const CHostStandIn::SBrushSide& side, const float* mins, const float* maxs)
{
  float corner[3];
  for (int k = 0; k < 3; k++)
    corner[k] = side.mNormal[k] < 0 ? maxs[k] : mins[k];
  return side.mDist - Dot(corner, side.mNormal);
}

// The plane type and sign bits that a trace's readers find beside the plane.
void SetPlane(STraceResult* result, const CHostStandIn::SBrushSide& side)
{
  memcpy(result->mNormal, side.mNormal, sizeof(result->mNormal));
  result->mDist = side.mDist;
  result->mType = 3;
  result->mSignBits = 0;
  for (int k = 0; k < 3; k++)
  {
    if (side.mNormal[k] == 1.0f)
      result->mType = (unsigned char)k;
    if (side.mNormal[k] < 0)
      result->mSignBits |= (unsigned char)(1 << k);
  }
}

// Clips the trace to one brush: where the sweep enters it, when that is nearer than the result's
// fraction; a start inside the brush marks the result instead (all solid when it never leaves).
void ClipToBrush(STraceResult* result, const CHostStandIn::SBrush& brush, const float* start,
                 const float* end, const float* mins, const float* maxs)
{
  float enter = -1, leave = 1;
  const CHostStandIn::SBrushSide* hit = nullptr;
  bool startsOut = false, getsOut = false;
  for (const CHostStandIn::SBrushSide& side : brush.mSides)
  {
    const float dist = PushedDist(side, mins, maxs);
    const float d1 = Dot(start, side.mNormal) - dist, d2 = Dot(end, side.mNormal) - dist;
    startsOut = startsOut || d1 > 0;
    getsOut = getsOut || d2 > 0;
    // Wholly in front of one side: the sweep misses the brush.
    if (d1 > 0 && d2 >= d1)
      return;
    if (d1 <= 0 && d2 <= 0)
      continue;
    if (d1 > d2)
    {
      const float f = (d1 - kTraceEpsilon) / (d1 - d2);
      if (f > enter)
        enter = f, hit = &side;
    }
    else
      leave = std::min(leave, (d1 + kTraceEpsilon) / (d1 - d2));
  }
  if (!startsOut)
  {
    result->mbStartSolid = 1;
    if (!getsOut)
    {
      result->mbAllSolid = 1;
      result->mFraction = 0;
      result->mContents = brush.mContents;
    }
    return;
  }
  if (!hit || enter >= leave || enter >= result->mFraction)
    return;
  result->mFraction = std::max(enter, 0.0f);
  SetPlane(result, *hit);
  result->mpSurface = const_cast<STraceSurface*>(&hit->mSurface);
  result->mContents = brush.mContents;
}
}  // namespace

int CHostStandIn::ContentsAt(const float* point) const
{
  int contents = 0;
  for (const SBrush& b : mBrushes)
  {
    bool inside = !b.mSides.empty();
    for (const SBrushSide& side : b.mSides)
      inside = inside && Dot(point, side.mNormal) < side.mDist;
    if (inside)
      contents |= b.mContents;
  }
  return contents;
}

void CHostStandIn::Trace(STraceResult* result, const float* start, const float* mins,
                         const float* maxs, const float* end, int mask) const
{
  memset(result, 0, sizeof(*result));
  result->mFraction = 1.0f;
  if (!start || !end)
  {
    if (end)
      memcpy(result->mEndPos, end, sizeof(result->mEndPos));
    return;
  }
  static const float kPoint[3] = {0, 0, 0};
  mins = mins ? mins : kPoint;
  maxs = maxs ? maxs : kPoint;
  for (const SBrush& b : mBrushes)
    if ((b.mContents & mask) && !b.mSides.empty())
      ClipToBrush(result, b, start, end, mins, maxs);
  for (int k = 0; k < 3; k++)
    result->mEndPos[k] = start[k] + result->mFraction * (end[k] - start[k]);
}
