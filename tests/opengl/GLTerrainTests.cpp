// Parvane's terrain drawing: display lists kept per sector and level on the recording driver, the
// texture environment around the sectors, the cover textures freed with the resources; and on
// Mesa, the cover texture where the hill stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Parvane_dll/GLRETerrain.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"
#include "tests/support/TerrainTestSupport.h"
#include "tools/TerrainWriter.h"

namespace
{
class GLTerrain : public CGLRendererTest
{
protected:
  GLTerrain()
  {
    std::filesystem::create_directories(mDir);
    gTerrainsPath = mDir;
    gTexturesPath = mDir;
  }
  ~GLTerrain() override
  {
    RendElementDelete(mTerrain);
    mTerrain = nullptr;
  }

  // The sample terrain of `size` cells at 1 unit a cell, with its checker cover texture.
  CRETerrain* Build(int size, const std::string& extra = "")
  {
    return mTerrain = BuildTestTerrain(mDir, size, extra);
  }
  // A camera at `origin` looking along `yaw` and down by `pitch`, 90 degrees wide.
  void Camera(float x, float y, float z, float pitch, float yaw)
  {
    TerrainTestCamera(x, y, z, pitch, yaw);
  }

  char mDir[32] = "terrain";
  CRETerrain* mTerrain = nullptr;
};

class GLTerrainCalls : public GLTerrain
{
protected:
  GLTerrainCalls()
  {
    ResetRecordingGL();
    RegisterRecordingGL("RecGL.dll");
    RecordingGL().mExtensions = "GL_ARB_multitexture GL_EXT_texture_lod_bias";
    BindDriver("OpenGL.RecGL");
    gbHas_GL_EXT_texture_lod_bias = 1;
  }
  ~GLTerrainCalls() override { UnRegisterStandInModule("RecGL.dll"); }

  int Count(const char* name) const
  {
    const std::string prefix = std::string(name) + "(";
    return (int)std::count_if(RecordingGL().mCalls.begin(), RecordingGL().mCalls.end(),
                              [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; });
  }
  int Frame()
  {
    gnFrameID++;
    RecordingGL().mCalls.clear();
    mTerrain->mfWalk();
    return mTerrain->mVisible.Num();
  }
};

TEST_F(GLTerrainCalls, ListsAreCompiledOncePerSectorAndLevel)
{
  CRETerrain* t = Build(128);
  ASSERT_EQ(t->mSectors.Num(), 16);
  // From above the middle every sector is near (MaxDistance 512, far from 448).
  r_NoCull.mIntValue = 1;
  Camera(64, 64, 100, 90, 0);
  ASSERT_EQ(Frame(), 16);
  const int lists = Count("glNewList");
  EXPECT_GT(lists, 0);
  EXPECT_EQ(Count("glGenLists"), lists);
  EXPECT_EQ(Count("glCallList"), 16);
  // The texture environment: decal while the sectors draw, modulate after; no lod bias left.
  const auto& calls = RecordingGL().mCalls;
  EXPECT_EQ(calls.front(), GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL));
  EXPECT_EQ(calls.back(), GLCallText("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE));
  EXPECT_EQ(Count("glTexEnvf"), 1);
  EXPECT_EQ(gTerrainStats.mnVisibleSectors, 16);

  // The same view again: every list is called, none is made.
  ASSERT_EQ(Frame(), 16);
  EXPECT_EQ(Count("glNewList"), 0);
  EXPECT_EQ(Count("glCallList"), 16);

  // Farther up the levels change: the interiors are compiled again under their own names, the
  // full-detail lists deleted.
  Camera(64, 64, 400, 90, 0);
  ASSERT_EQ(Frame(), 16);
  EXPECT_EQ(Count("glGenLists") + Count("glNewList") > 0, true);
  int names = 0;
  for (int i = 0; i < 16; i++)
    names += t->mSectors(i)->mGeomInterior != 0 || t->mSectors(i)->mGeomFull != 0;
  EXPECT_EQ(names, Count("glCallList"));
  ASSERT_EQ(Frame(), 16);
  EXPECT_EQ(Count("glNewList"), 0);
}

TEST_F(GLTerrainCalls, FarSectorsKeepNoListAndFade)
{
  CRETerrain* t = Build(128, "MaxDistance = 100");
  r_NoCull.mIntValue = 1;
  Camera(64, 64, 40, 90, 0);
  Frame();
  // Close ones have lists; then from farther the sectors beyond 36 units are far and keep none.
  Camera(64, 64, 98, 90, 0);
  ASSERT_GT(Frame(), 0);
  int far = 0;
  for (int v = 0; v < t->mVisible.Num(); v++)
    far += t->mVisible(v)->mDist >= t->mFarDistance;
  EXPECT_GT(far, 0);
  EXPECT_EQ(Count("glCallList"), t->mVisible.Num() - far);
  EXPECT_GT(Count("glColor4f"), 4 * t->mVisible.Num());
  for (int v = 0; v < t->mVisible.Num(); v++)
    if (t->mVisible(v)->mnLod == 3)
    {
      EXPECT_EQ(t->mVisible(v)->mGeomFull, 0);
      EXPECT_EQ(t->mVisible(v)->mGeomInterior, 0);
    }
}

TEST_F(GLTerrainCalls, CoverTexturesGoWithTheResources)
{
  Build(128, "CoverWrap = 64");
  ASSERT_GT(gnTerrainTextures, 0);
  const int n = gnTerrainTextures;
  RecordingGL().mCalls.clear();
  GL_FreeTerrainTextures();
  EXPECT_EQ(Count("glDeleteTextures"), n);
  EXPECT_EQ(gnTerrainTextures, 0);
}

// ---------------------------------------------------------------------------------------------
// On Mesa.

class GLTerrainMesa : public GLTerrain
{
protected:
  ~GLTerrainMesa() override
  {
    RendElementDelete(mTerrain);
    mTerrain = nullptr;
    CloseMesaWindow();
  }
};

TEST_F(GLTerrainMesa, TheHillShowsTheCoverTexture)
{
  const int W = 96, H = 96;
  ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("GLTerrainMesa", W, H));
  mpGL->mfAllocRenderBuffer();
  CRETerrain* t = Build(128, "CoverWrap = 128");
  r_NoCull.mIntValue = 1;
  // Looking straight down on the hill from above the terrain's middle.
  Camera(64, 64, 150, 90, 0);
  glViewport(0, 0, W, H);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -1, 1, 1, 1000);
  glMatrixMode(GL_MODELVIEW);
  float view[16];
  for (int i = 0; i < 16; i++)
    view[i] = 0;
  // Above (64, 64, 150) looking down: eye x = 64 - world y, eye y = world x - 64, eye z =
  // world z - 150 (column order).
  view[1] = 1;
  view[4] = -1;
  view[10] = 1;
  view[12] = 64;
  view[13] = -64;
  view[14] = -150;
  view[15] = 1;
  glLoadMatrixf(view);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  gnFrameID++;
  t->mfWalk();
  std::vector<unsigned char> pixels((size_t)W * H * 4);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // The checker's green and brown (and their blends where it is filtered) cover the middle: no
  // clear colour is left there, and both squares show.
  int green = 0, brown = 0, blue = 0;
  for (int y = H / 4; y < 3 * H / 4; y++)
    for (int x = W / 4; x < 3 * W / 4; x++)
    {
      const unsigned char* p = &pixels[((size_t)y * W + x) * 4];
      green += abs(p[0] - 40) < 12 && abs(p[1] - 200) < 12 && abs(p[2] - 40) < 12;
      brown += abs(p[0] - 150) < 12 && abs(p[1] - 90) < 12 && abs(p[2] - 30) < 12;
      blue += p[2] > 200 && p[0] < 30 && p[1] < 30;
    }
  const int all = (W / 2) * (H / 2);
  EXPECT_GT(green, all / 10);
  EXPECT_GT(brown, all / 10);
  EXPECT_EQ(blue, 0);
  if (green <= all / 10 || brown <= all / 10 || blue)
    ADD_FAILURE() << SaveTestImage(pixels.data(), W, H, "terrain");
}
}  // namespace
