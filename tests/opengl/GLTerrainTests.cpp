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
#include "RenderDll/Common/View/RenderView.h"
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

// Without multitexture (hardware without the extension, or "GL_ARB_multitexture" 0) there is no
// second unit and no glMultiTexCoord2fARB: the cover's coordinates go to the one unit.
TEST_F(GLTerrainCalls, WithoutMultitextureTheCoverTakesTheOneUnit)
{
  mHost.mVariables.Set("GL_ARB_multitexture", "0");
  mpGL->mfCheckExtensions();
  ASSERT_EQ(glMultiTexCoord2fARB, nullptr);
  Build(128, "MaxDistance = 100");
  r_NoCull.mIntValue = 1;
  Camera(64, 64, 98, 90, 0);   // near sectors in lists, far ones drawn at once
  ASSERT_GT(Frame(), 0);
  EXPECT_GT(Count("glTexCoord2f"), 0);
  EXPECT_EQ(Count("glMultiTexCoord2fARB"), 0);
  EXPECT_GT(Count("glVertex3f"), 0);
  EXPECT_EQ(Count("glVertex3f"), Count("glTexCoord2f"));
}

// Each cover piece is one tile of the cover, drawn edge to edge with its neighbours: a piece
// narrower than the cover is clamped to its edge texels, not to a border colour that would draw a
// seam between the sectors; a piece that is the whole cover is the same piece again on the next
// sector, and wraps, so that its edges filter into each other as the cover's inside does.
TEST_F(GLTerrainCalls, CoverPiecesClampToTheirEdgesOrWrapWhenWhole)
{
  struct SCase
  {
    const char* mExtra;
    GLenum mWrap;
  };
  const SCase kCases[] = {{"CoverWrap = 64", GL_CLAMP_TO_EDGE}, {"CoverWrap = 0", GL_REPEAT},
                          {"CoverWrap = 128", GL_REPEAT}};
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.mExtra);
    RendElementDelete(mTerrain);
    mTerrain = nullptr;
    GL_FreeTerrainTextures();
    RecordingGL().mCalls.clear();
    Build(128, c.mExtra);
    ASSERT_GT(gnTerrainTextures, 0);
    // Per piece, the wrap that its texture keeps: the last one set before the next texture.
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
    {
      // Any wrap mode that a texture may be given along this axis; the case's one is wanted.
      std::vector<std::string> modes;
      for (GLenum mode : {(GLenum)GL_CLAMP_TO_EDGE, (GLenum)GL_REPEAT, (GLenum)GL_CLAMP})
        modes.push_back(GLCallText("glTexParameterf", GL_TEXTURE_2D, wrap, (float)mode));
      const std::string want = GLCallText("glTexParameterf", GL_TEXTURE_2D, wrap, (float)c.mWrap);
      std::string last;
      int kept = 0;
      auto settle = [&]() {
        kept += last == want;
        last.clear();
      };
      for (const std::string& call : RecordingGL().mCalls)
      {
        if (call.compare(0, 14, "glBindTexture(") == 0)
          settle();
        else if (std::find(modes.begin(), modes.end(), call) != modes.end())
          last = call;
      }
      settle();
      EXPECT_EQ(kept, gnTerrainTextures) << (wrap == GL_TEXTURE_WRAP_S ? "S" : "T");
    }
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

  // The terrain from 150 above its middle, looking straight down, 96 x 96 pixels.
  std::vector<unsigned char> LookDown(CRETerrain* t, int W, int H)
  {
    r_NoCull.mIntValue = 1;
    Camera(64, 64, 150, 90, 0);
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    // Above (64, 64, 150) looking down: eye x = 64 - world y, eye y = world x - 64, eye z =
    // world z - 150 (column order).
    float view[16] = {};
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
    return pixels;
  }
};

TEST_F(GLTerrainMesa, TheHillShowsTheCoverTexture)
{
  const int W = 96, H = 96;
  ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("GLTerrainMesa", W, H));
  mpGL->mfAllocRenderBuffer();
  CRETerrain* t = Build(128, "CoverWrap = 128");
  const std::vector<unsigned char> pixels = LookDown(t, W, H);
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
// Flat land under a cover cut into pieces of 32 texels, a sector each: along the sector
// boundaries the pieces meet with their own edge texels, no line darker than the checker's
// colours (the border colour of a clamped piece would draw one).
TEST_F(GLTerrainMesa, CoverPiecesMeetWithoutSeams)
{
  const int W = 96, H = 96;
  ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("GLTerrainMesa", W, H));
  mpGL->mfAllocRenderBuffer();
  mTerrain = BuildTestTerrain(mDir, 128, "CoverWrap = 32", true);
  const std::vector<unsigned char> pixels = LookDown(mTerrain, W, H);
  // Every pixel is green (40, 200, 40), brown (150, 90, 30) or a blend of the two; a border
  // colour blended in, or the white vertex colour that the decal shows through its alpha, is not.
  const float green[3] = {40, 200, 40}, brown[3] = {150, 90, 30};
  int seam = 0;
  for (int y = 8; y < H - 8; y++)
    for (int x = 8; x < W - 8; x++)
    {
      const unsigned char* p = &pixels[((size_t)y * W + x) * 4];
      float along = 0, length = 0;
      for (int k = 0; k < 3; k++)
        along += (p[k] - green[k]) * (brown[k] - green[k]), length += (brown[k] - green[k]) * (brown[k] - green[k]);
      const float t = std::min(std::max(along / length, 0.0f), 1.0f);
      float off = 0;
      for (int k = 0; k < 3; k++)
      {
        const float e = p[k] - (green[k] + t * (brown[k] - green[k]));
        off += e * e;
      }
      seam += off > 30 * 30;
    }
  EXPECT_EQ(seam, 0) << SaveTestImage(pixels.data(), W, H, "terrain_seams");
}
}  // namespace
