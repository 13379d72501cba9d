// What the terrain tests of both back-ends set up: a terrain written and compiled in a directory,
// and a camera at a point, turned by pitch (down) and yaw, 90 degrees wide, with the frustum the
// walk culls against.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/VecMath.h"
#include "tools/TerrainWriter.h"

// The sample terrain of `size` cells at 1 unit a cell with its checker cover texture, written to
// `dir` as "t": the hill in the middle, or flat land; `extra` adds keywords.
inline CRETerrain* BuildTestTerrain(char* dir, int size, const std::string& extra, bool flat = false)
{
  STerrainDesc d;
  d.mnSize = size;
  d.mHillRow = d.mHillColumn = size / 2.0f;
  d.mHillHeight = flat ? 0 : 60, d.mHillRadius = size / 6.0f;
  if (flat)
    d.mValleyDepth = 0;
  EXPECT_TRUE(WriteSampleTerrain(dir, "t", d, true));
  gTerrainsPath = dir;
  gTexturesPath = dir;
  CRETerrain* t = static_cast<CRETerrain*>(TerrainCreate());
  std::string text = "HeightMap = t.hmp StaticMap = t.smp CoverTex = t_cover HeightScale = 1 "
                     "WaterLevel = -100 TWidth = " + std::to_string(size) + " THeight = " +
                     std::to_string(size) + " " + extra;
  SEffector ef{};
  EXPECT_EQ(t->mfCompile(&ef, &text[0]), 1);
  return t;
}

inline void TerrainTestCamera(float x, float y, float z, float pitch, float yaw)
{
  gHostView.mFovX = gHostView.mFovY = 90;
  gCurView.mOrigin[0] = x, gCurView.mOrigin[1] = y, gCurView.mOrigin[2] = z;
  const float angles[3] = {pitch, yaw, 0};
  float right[3];
  AnglesToAxes(angles, gCurView.mAxes[0], right, gCurView.mAxes[2]);
  for (int k = 0; k < 3; k++)
    gCurView.mAxes[1][k] = -right[k];
  if (gpRender)
    gpRender->mfSetFrustum();
}
