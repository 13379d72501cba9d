// Windings of the facet builder: the square of a plane, clipped by planes, and its bounds.
#include <cmath>
#include <cstring>

#include "engine/CurvWorld.h"
#include "Shared/RendMemory.h"

// Marks a freed winding, for anyone who still holds a copy of its pointer.
static const int WINDING_FREED = (int)0xDEADDEAD;

// Half the side of a plane's base square: beyond any world.
static const float BASE_WINDING_SIZE = 32768.0f;

SWinding* CCurvWorld::mfAllocWinding(int points)
{
  const size_t bytes = offsetof(SWinding, mPoints) + sizeof(float[3]) * (size_t)points;
  SWinding* w = (SWinding*)RendAlloc(bytes, "malloc");
  if (w)
    memset(w, 0, bytes);
  return w;
}

void CCurvWorld::mfFreeWinding(SWinding** w)
{
  // The owner's pointer is cleared with the block, so a second free is seen without reading
  // freed memory.
  if (!*w)
  {
    gpConsole->LevelPrintf(3, "mfFreeWinding: freed a freed winding\n");
    return;
  }
  (*w)->mnPoints = WINDING_FREED;
  RendDelete(*w);
  *w = nullptr;
}

bool CCurvWorld::mfBaseWindingInto(SWinding* w, const float* normal, float dist)
{
  w->mnPoints = 0;
  // The major axis picks an up vector that is not parallel to the normal.
  int axis = -1;
  float best = 0;
  for (int k = 0; k < 3; k++)
    if (fabsf(normal[k]) > best)
    {
      best = fabsf(normal[k]);
      axis = k;
    }
  if (axis < 0)
  {
    gpConsole->ErrorPrintf("CCurvWorld::mfBaseWindingForPlane: no axis found");
    return false;
  }
  float up[3] = {0, 0, 0};
  up[axis == 2 ? 0 : 2] = 1;
  const float d = VecDot(up, normal);
  for (int k = 0; k < 3; k++)
    up[k] -= d * normal[k];
  VecNormalize(up);
  float right[3];
  VecCross(up, normal, right);
  float origin[3];
  for (int k = 0; k < 3; k++)
  {
    origin[k] = normal[k] * dist;
    up[k] *= BASE_WINDING_SIZE;
    right[k] *= BASE_WINDING_SIZE;
  }

  static const float kCorners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // right, up
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++)
      w->mPoints[i][k] = origin[k] + kCorners[i][0] * right[k] + kCorners[i][1] * up[k];
  w->mnPoints = 4;
  return true;
}

SWinding* CCurvWorld::mfBaseWindingForPlane(const float* normal, float dist)
{
  SWinding base;
  if (!mfBaseWindingInto(&base, normal, dist))
    return nullptr;
  SWinding* w = mfAllocWinding(8);
  if (!w)
    return nullptr;
  memcpy(w->mPoints, base.mPoints, sizeof(float[3]) * (size_t)base.mnPoints);
  w->mnPoints = base.mnPoints;
  return w;
}

namespace
{
enum EClip { CLIP_NOTHING_LEFT, CLIP_UNCHANGED, CLIP_OVERFLOW, CLIP_SPLIT };

// The part of the points in front of the plane, with a split point wherever an edge crosses,
// into `out` (room for n + 4 points, at most MAX_POINTS_ON_WINDING): the count in *count.
EClip ClipPoints(const float (*in)[3], int n, const float* normal, float dist, float epsilon,
                 float (*out)[3], int* count)
{
  enum { FRONT, BACK, ON };
  if (n < 1 || n > MAX_POINTS_ON_WINDING)
    return CLIP_NOTHING_LEFT;

  // Sides of the points.
  float dists[MAX_POINTS_ON_WINDING + 1];
  int sides[MAX_POINTS_ON_WINDING + 1];
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < n; i++)
  {
    const float d = VecDot(in[i], normal) - dist;
    dists[i] = d;
    sides[i] = d > epsilon ? FRONT : d < -epsilon ? BACK : ON;
    counts[sides[i]]++;
  }
  dists[n] = dists[0];
  sides[n] = sides[0];
  if (!counts[FRONT])
    return CLIP_NOTHING_LEFT;
  if (!counts[BACK])
    return CLIP_UNCHANGED;

  const int room = n + 4;
  int made = 0;
  bool overflow = false;
  auto add = [&](const float* p) {
    if (made >= room || made >= MAX_POINTS_ON_WINDING)
    {
      overflow = true;
      return;
    }
    memcpy(out[made++], p, sizeof(float[3]));
  };
  for (int i = 0; i < n && !overflow; i++)
  {
    const float* p1 = in[i];
    if (sides[i] == ON)
    {
      add(p1);
      continue;
    }
    if (sides[i] == FRONT)
      add(p1);
    if (sides[i + 1] == ON || sides[i + 1] == sides[i])
      continue;
    const float* p2 = in[(i + 1) % n];
    const float f = dists[i] / (dists[i] - dists[i + 1]);
    float mid[3];
    for (int k = 0; k < 3; k++)
    {
      // Axial planes keep their coordinate exact.
      if (normal[k] == 1)
        mid[k] = dist;
      else if (normal[k] == -1)
        mid[k] = -dist;
      else
        mid[k] = p1[k] + f * (p2[k] - p1[k]);
    }
    add(mid);
  }
  *count = made;
  if (overflow)
  {
    gpConsole->ErrorPrintf(made >= MAX_POINTS_ON_WINDING ? "CCurvWorld::mfClipWinding: MAX_POINTS_ON_WINDING"
                                                         : "CCurvWorld::mfClipWinding: points exceeded estimate");
    return CLIP_OVERFLOW;
  }
  return CLIP_SPLIT;
}
}  // namespace

void CCurvWorld::mfClipWinding(SWinding** pw, const float* normal, float dist, float epsilon)
{
  SWinding* in = *pw;
  if (!in)
    return;
  const int n = in->mnPoints;
  float out[MAX_POINTS_ON_WINDING][3];
  int count = 0;
  switch (ClipPoints(in->mPoints, n, normal, dist, epsilon, out, &count))
  {
    case CLIP_UNCHANGED:
      return;
    case CLIP_SPLIT:
      if (SWinding* w = mfAllocWinding(n + 4))
      {
        memcpy(w->mPoints, out, sizeof(float[3]) * (size_t)count);
        w->mnPoints = count;
        mfFreeWinding(pw);
        *pw = w;
        return;
      }
      break;
    default:
      break;
  }
  mfFreeWinding(pw);
}

bool CCurvWorld::mfClipWindingInPlace(SWinding* w, const float* normal, float dist, float epsilon)
{
  float out[MAX_POINTS_ON_WINDING][3];
  int count = 0;
  switch (ClipPoints(w->mPoints, w->mnPoints, normal, dist, epsilon, out, &count))
  {
    case CLIP_UNCHANGED:
      return true;
    case CLIP_SPLIT:
      memcpy(w->mPoints, out, sizeof(float[3]) * (size_t)count);
      w->mnPoints = count;
      return true;
    default:
      w->mnPoints = 0;
      return false;
  }
}

void CCurvWorld::mfWindingBounds(const SWinding* w, float* mins, float* maxs)
{
  for (int k = 0; k < 3; k++)
  {
    mins[k] = 99999;
    maxs[k] = -99999;
  }
  for (int i = 0; w && i < w->mnPoints; i++)
    for (int k = 0; k < 3; k++)
    {
      if (w->mPoints[i][k] < mins[k])
        mins[k] = w->mPoints[i][k];
      if (w->mPoints[i][k] > maxs[k])
        maxs[k] = w->mPoints[i][k];
    }
}
