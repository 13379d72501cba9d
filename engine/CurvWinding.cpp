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

SWinding* CCurvWorld::mfBaseWindingForPlane(const float* normal, float dist)
{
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
    return nullptr;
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

  SWinding* w = mfAllocWinding(8);
  if (!w)
    return nullptr;
  static const float kCorners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // right, up
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++)
      w->mPoints[i][k] = origin[k] + kCorners[i][0] * right[k] + kCorners[i][1] * up[k];
  w->mnPoints = 4;
  return w;
}

void CCurvWorld::mfClipWinding(SWinding** pw, const float* normal, float dist, float epsilon)
{
  enum { FRONT, BACK, ON };
  SWinding* in = *pw;
  if (!in)
    return;
  const int n = in->mnPoints;
  if (n < 1 || n > MAX_POINTS_ON_WINDING)
  {
    mfFreeWinding(pw);
    return;
  }

  // Sides of the points.
  float dists[MAX_POINTS_ON_WINDING + 1];
  int sides[MAX_POINTS_ON_WINDING + 1];
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < n; i++)
  {
    const float d = VecDot(in->mPoints[i], normal) - dist;
    dists[i] = d;
    sides[i] = d > epsilon ? FRONT : d < -epsilon ? BACK : ON;
    counts[sides[i]]++;
  }
  dists[n] = dists[0];
  sides[n] = sides[0];
  if (!counts[FRONT])
  {
    mfFreeWinding(pw);
    return;
  }
  if (!counts[BACK])
    return;

  // The front part, with a split point wherever an edge crosses.
  const int room = n + 4;
  SWinding* out = mfAllocWinding(room);
  if (!out)
  {
    mfFreeWinding(pw);
    return;
  }
  bool overflow = false;
  auto add = [&](const float* p) {
    if (out->mnPoints >= room || out->mnPoints >= MAX_POINTS_ON_WINDING)
    {
      overflow = true;
      return;
    }
    memcpy(out->mPoints[out->mnPoints++], p, sizeof(float[3]));
  };
  for (int i = 0; i < n && !overflow; i++)
  {
    const float* p1 = in->mPoints[i];
    if (sides[i] == ON)
    {
      add(p1);
      continue;
    }
    if (sides[i] == FRONT)
      add(p1);
    if (sides[i + 1] == ON || sides[i + 1] == sides[i])
      continue;
    const float* p2 = in->mPoints[(i + 1) % n];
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
  mfFreeWinding(pw);
  if (overflow)
  {
    gpConsole->ErrorPrintf(out->mnPoints >= MAX_POINTS_ON_WINDING
                             ? "CCurvWorld::mfClipWinding: MAX_POINTS_ON_WINDING"
                             : "CCurvWorld::mfClipWinding: points exceeded estimate");
    mfFreeWinding(&out);
  }
  *pw = out;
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
