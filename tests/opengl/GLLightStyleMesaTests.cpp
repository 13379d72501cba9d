// Light-style re-blends of a lightmap page on Mesa, through the pixel buffer and in software: a
// style switched from full to half brightness takes its share of the page's texels down.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/WGL/WGL.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLPBuffer.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace {

class GLLightStyles : public CGLRendererTest, public ::testing::WithParamInterface<bool>
{
protected:
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("StyleTest", 16, 16));
    // The pixel buffer is made on the renderer's device context and shares its context's objects.
    mpGL->mGLC.mhDC = mDC;
    mpGL->mGLC.mhGLRC = mRC;
    ASSERT_EQ(mpGL->mfCheckExtensions(), 1);
    gMaxTextureSize = 1024;
    gTexUploadFormat = GL_RGBA;
    mpGL->mfSetDefaultState();
  }
  void TearDown() override
  {
    if (mpWorld)
    {
      RendDelete(mpWorld->mpLightmaps);
      mpWorld->mpLightmaps = nullptr;
      gpWorld = nullptr;
      delete mpWorld;
    }
    mpGL->mGLC.mhDC = nullptr;
    mpGL->mGLC.mhGLRC = nullptr;
    CloseMesaWindow();
  }
  // The page's texel at (x, y), read back from its texture.
  std::vector<unsigned char> PageTexels(STexPic* page)
  {
    std::vector<unsigned char> texels(LIGHTMAP_SIZE * LIGHTMAP_SIZE * 4);
    mpGL->mfBindTexture((unsigned int)page->mBind);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
  }
  // A world of `worldPages` pages of one base colour, (40, 60, 80), uploaded with an atlas page
  // after them whose first 8 x 4 texels are a style's (100 each).
  void UploadPages(int worldPages, bool viaPBuffer)
  {
    mpWorld = new CModelBsp;
    gpWorld = mpWorld;
    mpWorld->mnLightmaps = worldPages;
    mpWorld->mpLightmaps = (uint8_t*)RendAlloc(LIGHTMAP_PAGE_BYTES * worldPages, "malloc");
    for (int i = 0; i < LIGHTMAP_SIZE * LIGHTMAP_SIZE * worldPages; i++)
    {
      uint8_t* t = mpWorld->mpLightmaps + i * 4;
      t[0] = 40, t[1] = 60, t[2] = 80, t[3] = 255;
    }
    std::vector<uint8_t> atlas(LIGHTMAP_PAGE_BYTES, 0);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 8; x++)
      {
        uint8_t* t = atlas.data() + (y * LIGHTMAP_SIZE + x) * 4;
        t[0] = t[1] = t[2] = 100, t[3] = 255;
      }
    gpLight->mfBeginUploadBlocks(mpWorld);
    EXPECT_EQ(gLightmapPBuffer != nullptr, viaPBuffer) << Printed(3);
    // The buffer is drawn with the window's context, which holds what the driver compiled for it.
    if (viaPBuffer)
    {
      EXPECT_EQ(gLightmapPBuffer->hGLRC, nullptr);
    }
    for (int p = 0; p < worldPages; p++)
      gpLight->mfUploadBlock(mpWorld->mpLightmaps + (size_t)p * LIGHTMAP_PAGE_BYTES);
    gpLight->mfUploadBlock(atlas.data());
    gpLight->mfEndUploadBlocks();
    for (int p = 0; p <= worldPages; p++)
      ASSERT_NE(gLightmapPics[p], nullptr);
  }
  // A style of 8 x 4 texels at (16, 32) of its page, whose texels sit at (0, 0) of atlas page
  // `atlas`, at full brightness.
  SLightStyle Patch(int atlas)
  {
    SLightStyle style{};
    style.mStyle = 3;
    style.mValueA = 16, style.mValueB = 32;
    style.mWidth = 8, style.mHeight = 4;
    style.mpTexels = mStyleTexels.data();
    style.mpPage = gLightmapPics[atlas];
    for (float& ch : style.mColor)
      ch = 1.0f;
    return style;
  }
  static SSurface OnPage(int page, SLightStyle* style)
  {
    SSurface surface{};
    surface.mnLightmap = page;
    surface.mnLightStyles = 1;
    surface.mpLightStyles = style;
    return surface;
  }
  std::vector<uint8_t> mStyleTexels = std::vector<uint8_t>(8 * 4 * 3, 100);
  CModelBsp* mpWorld = nullptr;
};

// A world page of one base colour and a surface on it carrying a style patch.
TEST_P(GLLightStyles, HalfAStyleTakesItsShareOfThePageDown)
{
  const bool viaPBuffer = GetParam();
  if (!viaPBuffer)
    gbHas_WGL_ARB_pbuffer = 0;
  ASSERT_TRUE(!viaPBuffer || gbHas_WGL_ARB_pbuffer);
  ASSERT_NO_FATAL_FAILURE(UploadPages(1, viaPBuffer));
  STexPic* page = gLightmapPics[0];
  ASSERT_NE(page, nullptr);

  SLightStyle style = Patch(1);
  SSurface surface = OnPage(0, &style);

  // The window's matrices come back after a re-blend in the pixel buffer.
  const float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // A frame's state that would spoil the re-blend's quads if they met it: full red fog, the
  // texture replacing the style's colour, the quads' side culled, the second unit on and active,
  // and the clamp bit of the state word, which sets the wrap of the bound texture. The re-blend
  // draws as if none of it were there, and leaves all of it as it found it.
  const float red[4] = {1, 0, 0, 1};
  glEnable(GL_FOG);
  glFogfv(GL_FOG_COLOR, red);
  glFogf(GL_FOG_START, -2.0f);
  glFogf(GL_FOG_END, -1.0f);
  GL_SetTexEnv(0, 0);
  mpGL->mfSetCullMode(0);
  mpGL->mfBindTexture((unsigned int)page->mBind);
  mpGL->mfState(0x12000);
  mpGL->mfBindTexture(0);
  GL_EnableSecondTMU(1);
  glViewport(1, 2, 13, 14);

  struct Case { float level; std::vector<int> lit; };
  const Case kCases[] = {{1.0f, {140, 160, 180, 255}}, {0.5f, {90, 110, 130, 255}}, {0.0f, {40, 60, 80, 255}}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.level);
    for (float& ch : style.mColor)
      ch = c.level;
    gDirtyLightmapLists[0] = &surface;
    gpLight->mfUpdateStyles(page);
    gDirtyLightmapLists[0] = nullptr;
    EXPECT_EQ(wglGetCurrentContext(), mRC);
    EXPECT_EQ(wglGetCurrentDC(), mDC);
    // The caches say what GL has: the frame's state, as it was.
    GLint active = 0, env = 0, wrap = 0, viewport[4] = {};
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, (GLint)GL_TEXTURE1_ARB);
    EXPECT_EQ(mpGL->mnCurTMU, 1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GL_SelectTMU(0);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, (GLint)GL_REPLACE);
    EXPECT_EQ(mpGL->mTexStageMode[0], 0);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(mpGL->mCurState, 0x12000u);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 13, 14}));
    std::vector<unsigned char> texels = PageTexels(page);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, (GLint)GL_CLAMP);
    GL_EnableSecondTMU(1);
    EXPECT_TRUE(PixelsNear(texels.data(), LIGHTMAP_SIZE, LIGHTMAP_SIZE,
                           {{16, 32, {c.lit[0], c.lit[1], c.lit[2], c.lit[3]}},
                            {23, 35, {c.lit[0], c.lit[1], c.lit[2], c.lit[3]}},
                            {24, 32, {40, 60, 80, 255}},     // beside the patch: the base
                            {16, 36, {40, 60, 80, 255}}},
                           2, viaPBuffer ? "pbuffer" : "software"));
  }
  float now[16] = {};
  glGetFloatv(GL_PROJECTION_MATRIX, now);
  EXPECT_FLOAT_EQ(now[0], 2.0f);
  EXPECT_FLOAT_EQ(now[5], 3.0f);
}

// Each entry into the pixel buffer waits for all the window has drawn: one update there takes
// every page then waiting, and the frame's first scene pass takes them before anything is drawn.
// In software an update takes its own page alone, and nothing waits to be taken early.
TEST_P(GLLightStyles, OneEntryIntoThePixelBufferTakesEveryWaitingPage)
{
  const bool viaPBuffer = GetParam();
  if (!viaPBuffer)
    gbHas_WGL_ARB_pbuffer = 0;
  ASSERT_NO_FATAL_FAILURE(UploadPages(3, viaPBuffer));
  SLightStyle styles[3] = {Patch(3), Patch(3), Patch(3)};
  SSurface surfaces[3] = {OnPage(0, &styles[0]), OnPage(1, &styles[1]), OnPage(2, &styles[2])};
  const std::vector<SPixelProbe> lit = {{16, 32, {140, 160, 180, 255}}, {24, 32, {40, 60, 80, 255}}};
  const std::vector<SPixelProbe> base = {{16, 32, {40, 60, 80, 255}}};
  const auto pageIs = [&](int page, const std::vector<SPixelProbe>& checks) {
    std::vector<unsigned char> texels = PageTexels(gLightmapPics[page]);
    return PixelsNear(texels.data(), LIGHTMAP_SIZE, LIGHTMAP_SIZE, checks, 2,
                      viaPBuffer ? "pbuffer" : "software");
  };

  // Pages 0 and 2 wait; page 0's batch updates.
  gDirtyLightmapLists[0] = &surfaces[0];
  gDirtyLightmapLists[2] = &surfaces[2];
  gpLight->mfUpdateStyles(gLightmapPics[0]);
  gDirtyLightmapLists[0] = nullptr;
  EXPECT_TRUE(pageIs(0, lit));
  EXPECT_TRUE(pageIs(1, base));
  EXPECT_EQ(gDirtyLightmapLists[2] == nullptr, viaPBuffer);
  EXPECT_TRUE(pageIs(2, viaPBuffer ? lit : base));
  gDirtyLightmapLists[2] = nullptr;

  // Page 1 waits when a frame's first scene pass begins.
  gDirtyLightmapLists[1] = &surfaces[1];
  mpGL->mbFrameCleared = 0;
  mpGL->mfBeginScenePass(1);
  EXPECT_EQ(mpGL->mbFrameCleared, 1);
  EXPECT_EQ(gDirtyLightmapLists[1] == nullptr, viaPBuffer);
  EXPECT_TRUE(pageIs(1, viaPBuffer ? lit : base));
  EXPECT_EQ(wglGetCurrentContext(), mRC);
  gDirtyLightmapLists[1] = nullptr;
}

// A world that goes while its surfaces wait for their pages' re-blend (the host's free of
// everything, or its full close) takes them off the lists: the next frame's first pass and a
// batch's update of the page read nothing of it. A surface of another world stays waiting.
TEST_P(GLLightStyles, AWorldThatGoesLeavesNoneOfItsSurfacesWaiting)
{
  const bool viaPBuffer = GetParam();
  if (!viaPBuffer)
    gbHas_WGL_ARB_pbuffer = 0;
  ASSERT_NO_FATAL_FAILURE(UploadPages(2, viaPBuffer));
  ASSERT_TRUE(mpWorld->mLightStyles.Grow(3));
  ASSERT_TRUE(mpWorld->mSurfaces.Grow(3));
  mpWorld->mnSurfaces = 3;
  const int kPages[3] = {0, 1, 0};
  for (int i = 0; i < 3; i++)
  {
    mpWorld->mLightStyles[i] = Patch(2);
    mpWorld->mSurfaces[i] = OnPage(kPages[i], &mpWorld->mLightStyles[i]);
  }
  SLightStyle otherStyle = Patch(2);
  SSurface other = OnPage(1, &otherStyle);
  // Page 0 lists two of the world's surfaces; page 1 one of them after the other world's.
  gDirtyLightmapLists[0] = &mpWorld->mSurfaces[2];
  mpWorld->mSurfaces[2].mpNextDirty = &mpWorld->mSurfaces[0];
  gDirtyLightmapLists[1] = &mpWorld->mSurfaces[1];
  mpWorld->mSurfaces[1].mpNextDirty = &other;

  RendDelete(mpWorld->mpLightmaps);
  mpWorld->mpLightmaps = nullptr;
  delete mpWorld;
  mpWorld = nullptr;
  EXPECT_EQ(gpWorld, nullptr);
  EXPECT_EQ(gDirtyLightmapLists[0], nullptr);
  EXPECT_EQ(gDirtyLightmapLists[1], &other);
  EXPECT_EQ(other.mpNextDirty, nullptr);

  // Page 0's batch, and the first pass of a frame without a world.
  gpLight->mfUpdateStyles(gLightmapPics[0]);
  mpGL->mbFrameCleared = 0;
  mpGL->mfBeginScenePass(1);
  EXPECT_EQ(gDirtyLightmapLists[1] == nullptr, viaPBuffer);
  gDirtyLightmapLists[1] = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Paths, GLLightStyles, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "PixelBuffer" : "Software";
                         });

}  // namespace
