// The terrain scene that both plug-ins draw for the parity check: the sample terrain with its
// checker cover, a camera looking across the hill with near sectors at several levels and faded
// far ones, and the view and projection as column-order matrices (which Direct3D reads as its
// row-vector ones).
#pragma once

#include <cmath>
#include <string>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/VecMath.h"
#include "tests/support/TerrainTestSupport.h"
#include "tools/TerrainWriter.h"

const int kSceneWidth = 160, kSceneHeight = 120;
const float kSceneNear = 1, kSceneFar = 1000;

// Writes the terrain's files into `dir` and compiles it there, its 128-texel cover cut in pieces of
// `coverWrap` texels (0: every sector shows the whole cover); null when the files fail.
inline CRETerrain* BuildSceneTerrain(char* dir, int coverWrap = 64)
{
  STerrainDesc d;
  d.mnSize = 256;
  d.mHillRow = d.mHillColumn = 128;
  d.mHillHeight = 40, d.mHillRadius = 40;
  if (!WriteSampleTerrain(dir, "scene", d, true))
    return nullptr;
  gTerrainsPath = dir;
  gTexturesPath = dir;
  CRETerrain* t = static_cast<CRETerrain*>(TerrainCreate());
  std::string text = "HeightMap = scene.hmp StaticMap = scene.smp CoverTex = scene_cover "
                     "CoverWrap = " + std::to_string(coverWrap) +
                     " HeightScale = 1 WaterLevel = -100 TWidth = 256 THeight = 256 MaxDistance = 160";
  SEffector ef{};
  t->mfCompile(&ef, &text[0]);
  return t;
}

// The camera at the terrain's corner, looking down across the hill; every sector in range is
// walked (no culling), so that both plug-ins draw the same list.
inline void SetSceneCamera()
{
  r_NoCull.mIntValue = 1;
  TerrainTestCamera(30, 40, 150, 30, 40);
}

// World to eye, in OpenGL's eye space (x right, y up, looking down -z).
inline void SceneViewMatrix(float* m)
{
  const float* forward = gCurView.mAxes[0];
  const float* left = gCurView.mAxes[1];
  const float* up = gCurView.mAxes[2];
  const float* o = gCurView.mOrigin;
  for (int k = 0; k < 3; k++)
  {
    m[4 * k + 0] = -left[k];
    m[4 * k + 1] = up[k];
    m[4 * k + 2] = -forward[k];
    m[4 * k + 3] = 0;
  }
  m[12] = -(-left[0] * o[0] - left[1] * o[1] - left[2] * o[2]);
  m[13] = -(up[0] * o[0] + up[1] * o[1] + up[2] * o[2]);
  m[14] = forward[0] * o[0] + forward[1] * o[1] + forward[2] * o[2];
  m[15] = 1;
}

// The frustum x in [-1, 1], y in [-0.75, 0.75] at the near plane; depth as Direct3D's 0 to 1 when
// `zeroToOne`, else OpenGL's -1 to 1.
inline void SceneProjection(float* m, bool zeroToOne)
{
  const float n = kSceneNear, f = kSceneFar, h = (float)kSceneHeight / (float)kSceneWidth;
  for (int i = 0; i < 16; i++)
    m[i] = 0;
  m[0] = n;
  m[5] = n / h;
  m[11] = -1;
  m[10] = zeroToOne ? f / (n - f) : -(f + n) / (f - n);
  m[14] = zeroToOne ? n * f / (n - f) : -2 * f * n / (f - n);
}
