// The light of an entity: the world's light grid around its origin (or the renderer's identity
// light without one), plus the dynamic lights near it.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/View/CObject.h"
#include "Shared/ColorF.h"

// A dynamic light nearer than this lights as if it stood this far away.
static const float MIN_LIGHT_DISTANCE = 16.0f;

// Direction of a grid point's latitude and longitude bytes through the sine table.
static void GridDirection(const uint8_t* dir, float* out)
{
  const float* sine = gWaveTables[WT_SIN];
  const int lat = dir[0] * 4, lng = dir[1] * 4;
  const float sinLat = sine[lat & (WAVE_TABLE_SIZE - 1)];
  const float cosLat = sine[(lat + 256) & (WAVE_TABLE_SIZE - 1)];
  const float sinLng = sine[lng & (WAVE_TABLE_SIZE - 1)];
  const float cosLng = sine[(lng + 256) & (WAVE_TABLE_SIZE - 1)];
  out[0] = cosLng * sinLat;
  out[1] = sinLng * sinLat;
  out[2] = cosLat;
}

// Trilinear light of the 8 grid points around the origin; points without ambient light (inside
// walls) take no part.
static void GridLight(const CModelBsp* world, const float* origin, float* ambient, float* directed,
                      float* direction)
{
  int cell[3], step[3];
  float frac[3];
  for (int k = 0; k < 3; k++)
  {
    const float v = (origin[k] - world->mGridOrigin[k]) * world->mInvGridSize[k];
    const float whole = floorf(v);
    const int top = world->mGridBounds[k] - 1;
    // The cell is clamped while it is a float: a place far outside the grid (or not a number, from
    // a bone or an entity gone wrong) takes the edge cell instead of an int it does not fit.
    int c = !(whole > 0) ? 0 : whole < (float)top ? (int)whole : top;
    if (c > top)
      c = top;
    frac[k] = std::isfinite(v) ? v - whole : 0.0f;
    cell[k] = c;
    step[k] = c < top ? 1 : 0;
  }
  const int strideY = world->mGridBounds[0];
  const int strideZ = world->mGridBounds[0] * world->mGridBounds[1];
  float total = 0;
  for (int i = 0; i < 8; i++)
  {
    float weight = 1;
    int index = 0;
    const int strides[3] = {1, strideY, strideZ};
    for (int k = 0; k < 3; k++)
    {
      const bool up = (i >> k) & 1;
      weight *= up ? frac[k] : 1 - frac[k];
      index += (cell[k] + (up ? step[k] : 0)) * strides[k];
    }
    if (index < 0 || index >= world->mnGridPoints)
      continue;
    const SGridPointFile& p = world->mGridPoints[index];
    if (!p.ambient[0] && !p.ambient[1] && !p.ambient[2])
      continue;
    total += weight;
    float dir[3];
    GridDirection(p.dir, dir);
    for (int k = 0; k < 3; k++)
    {
      ambient[k] += weight * p.ambient[k];
      directed[k] += weight * p.directed[k];
      direction[k] += weight * dir[k];
    }
  }
  if (total > 0 && total < 0.99f)
    for (int k = 0; k < 3; k++)
    {
      ambient[k] /= total;
      directed[k] /= total;
    }
  for (int k = 0; k < 3; k++)
  {
    ambient[k] *= r_AmbientLightScale.mFloatValue;
    directed[k] *= r_DirectLightScale.mFloatValue;
  }
}

// The colours of each object lit this frame: the host's object record has no room for them, and a
// light taken from the cache later in the frame must draw as it was computed.
struct SKeptLight
{
  float mAmbient[3], mDirected[3];
};
static std::unordered_map<const CCObject*, SKeptLight> sKept;
static int sKeptFrame = -1;

// The current entity light's colours, which the colour generators read.
static void SetEntityLight(const float* ambient, const float* directed)
{
  memcpy(gEntityAmbient, ambient, sizeof(gEntityAmbient));
  memcpy(gEntityDirected, directed, sizeof(gEntityDirected));
  const uint8_t packed[4] = {(uint8_t)ClampByteTrunc(ambient[0]), (uint8_t)ClampByteTrunc(ambient[1]),
                             (uint8_t)ClampByteTrunc(ambient[2]), 255};
  memcpy(&gEntityAmbientPacked, packed, 4);
}

void CRender3D::mfCalcEntityLight(const float* origin)
{
  CCObject* obj = gpCurObject;
  float ambient[3] = {}, directed[3] = {}, direction[3] = {};
  const float identity = mfInvOverbright;

  // The grid's light, or the identity light from the sun's direction.
  const CModelBsp* world = gpWorld;
  if (world && world->mnGridPoints)
  {
    GridLight(world, origin, ambient, directed, direction);
    VecNormalize(direction);
  }
  else
  {
    for (int k = 0; k < 3; k++)
    {
      ambient[k] = directed[k] = identity * 150;
      direction[k] = gSunDir[k];
    }
  }
  for (int k = 0; k < 3; k++)
    ambient[k] += identity * 32;

  // Dynamic lights add to the directed light and pull the direction toward themselves.
  const float intensity = sqrtf(VecDot(directed, directed));
  for (int k = 0; k < 3; k++)
    direction[k] *= intensity;
  for (int i = 0; i < gnDynLights; i++)
  {
    const SDynLight& l = gDynLights[i];
    if (l.mFlags & 1)
      continue;
    float dir[3];
    for (int k = 0; k < 3; k++)
      dir[k] = l.mOrigin[k] - origin[k];
    float d = VecNormalize(dir);
    if (d < MIN_LIGHT_DISTANCE)
      d = MIN_LIGHT_DISTANCE;
    const float power = l.mRadius * l.mRadius * 16 / (d * d);
    for (int k = 0; k < 3; k++)
    {
      directed[k] += power * l.mColor[k];
      direction[k] += power * dir[k];
    }
  }

  const float top = (float)mnOverbright255;
  for (int k = 0; k < 3; k++)
  {
    ambient[k] = ambient[k] > top ? top : ambient[k];
    directed[k] = directed[k] > top ? top : directed[k];
  }
  if (r_ShowLightInfo.mIntValue && obj && (obj->mFlags & FOB_VIEW_MODEL))
  {
    const float a = fmaxf(ambient[0], fmaxf(ambient[1], ambient[2]));
    const float d = fmaxf(directed[0], fmaxf(directed[1], directed[2]));
    gpConsole->LevelPrintf(5, "Ambient: %d, Direct: %d\n", (int)a, (int)d);
  }

  // Stored in the back-end's colour order.
  if (gbSwapRB)
  {
    float t = ambient[0];
    ambient[0] = ambient[2];
    ambient[2] = t;
    t = directed[0];
    directed[0] = directed[2];
    directed[2] = t;
  }
  SetEntityLight(ambient, directed);
  if (obj)
  {
    VecNormalize(direction);
    memcpy(obj->mLightDir, direction, sizeof(obj->mLightDir));
    if (sKeptFrame != gnFrameID)
    {
      sKept.clear();
      sKeptFrame = gnFrameID;
    }
    SKeptLight& kept = sKept[obj];
    memcpy(kept.mAmbient, ambient, sizeof(kept.mAmbient));
    memcpy(kept.mDirected, directed, sizeof(kept.mDirected));
  }
}

void UseEntityLight(const CCObject* obj)
{
  if (sKeptFrame != gnFrameID)
    return;
  const auto at = sKept.find(obj);
  if (at != sKept.end())
    SetEntityLight(at->second.mAmbient, at->second.mDirected);
}
