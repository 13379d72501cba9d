// Parvane's halves of the client-effect elements on Mesa: the corona's depth-buffer test with its
// fades, and the particle list drawn as points and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace
{
const int kSize = 64;
const float kNear = 1, kFar = 1000;

class GLElementMesa : public CGLRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("ElementMesa", kSize, kSize));
    SRenderView& v = gCurView;
    v.mViewport[0] = v.mViewport[1] = 0;
    v.mViewport[2] = v.mViewport[3] = kSize;
    memset(v.mProjection, 0, sizeof(v.mProjection));
    v.mProjection[0] = v.mProjection[5] = 1;
    v.mProjection[10] = -(kFar + kNear) / (kFar - kNear);
    v.mProjection[11] = -1;
    v.mProjection[14] = -2 * kFar * kNear / (kFar - kNear);
    mpGL->mDepthMin = 0, mpGL->mDepthMax = 1;
    mpGL->mnPortalDepth = 0;
    glViewport(0, 0, kSize, kSize);
    glDepthMask(1);
    r_CoronaFade.mFloatValue = 8;
  }
  void TearDown() override { CloseMesaWindow(); }

  // The depth buffer as a wall at eye z (negative in front of the eye) would leave it.
  static void WallAt(float eyeZ)
  {
    const float* P = gCurView.mProjection;
    const float ndc = (P[10] * eyeZ + P[14]) / -eyeZ;
    glClearDepth((ndc + 1) * 0.5);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  float Alpha(CREFlare& fl)
  {
    float c[4] = {0, 0, 0, 0};
    fl.mfCoronaVisibility(c);
    return c[3];
  }
};

TEST_F(GLElementMesa, ACoronaFadesOutBehindAWallAndInAgain)
{
  CREFlare fl;
  SFlareView& v = fl.mViews[0];
  v.mScreenX = v.mScreenY = kSize / 2;
  v.mDepth = -500;
  v.mColor[0] = 1, v.mColor[1] = 0.5f, v.mColor[2] = 0.25f;

  // Nothing in front: seen, fading in from the first test.
  gObjTime = 10;
  WallAt(-kFar * 0.99f);
  EXPECT_NEAR(Alpha(fl), 0.008f, 1e-3f);
  EXPECT_EQ(v.mVisibleState, 1);
  gObjTime += 0.0625f;
  EXPECT_NEAR(Alpha(fl), 0.508f, 2e-3f);
  gObjTime += 1;
  EXPECT_FLOAT_EQ(Alpha(fl), 1.0f);

  // A wall 24 units in front hides it; 20 units in front does not.
  WallAt(-480);
  EXPECT_FLOAT_EQ(Alpha(fl), 1.0f);
  EXPECT_EQ(v.mVisibleState, 1);
  WallAt(-400);
  EXPECT_NEAR(Alpha(fl), 0.992f, 1e-3f);
  EXPECT_EQ(v.mVisibleState, 0);
  gObjTime += 0.0625f;
  EXPECT_NEAR(Alpha(fl), 0.492f, 2e-3f);
  gObjTime += 1;
  EXPECT_FLOAT_EQ(Alpha(fl), 0.0f);

  // The wall goes: it fades in again.
  WallAt(-kFar * 0.99f);
  gObjTime += 0.0625f;
  EXPECT_NEAR(Alpha(fl), 0.008f, 1e-3f);
  gObjTime += 0.0625f;
  float c[4];
  fl.mfCoronaVisibility(c);
  EXPECT_NEAR(c[3], 0.508f, 2e-3f);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.5f);
}

TEST_F(GLElementMesa, ACoronaOffTheViewportOrWithAnEmptyDepthRangeIsNotSeen)
{
  WallAt(-kFar * 0.99f);
  CREFlare fl;
  SFlareView& v = fl.mViews[0];
  v.mDepth = -500;
  v.mVisibleState = 1;
  gObjTime = 5;
  struct SPlace
  {
    int mX, mY;
  };
  for (SPlace p : {SPlace{kSize, 10}, SPlace{-1, 10}, SPlace{10, kSize}})
  {
    v.mScreenX = p.mX, v.mScreenY = p.mY;
    v.mVisibleState = 1;
    Alpha(fl);
    EXPECT_EQ(v.mVisibleState, 0) << p.mX << "," << p.mY;
  }
  v.mScreenX = v.mScreenY = 10;
  mpGL->mDepthMax = mpGL->mDepthMin;
  v.mVisibleState = 1;
  const float a = Alpha(fl);
  EXPECT_TRUE(std::isfinite(a));
  EXPECT_EQ(v.mVisibleState, 0);
}

TEST_F(GLElementMesa, ParticlesDrawAsPointsAndLinesAndLeaveTheSizesAtOne)
{
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  gRenderBatch.mpLayers = nullptr;

  // One red point of size 6 in the middle, and a green line of start size 0 along the bottom.
  CREParticleSpray points, lines;
  SParticle p{}, q{};
  p.mDrawPos[0] = 0, p.mDrawPos[1] = 0;
  p.mColor[0] = 1, p.mColor[3] = 1;
  points.mLive = &p;
  points.mParticle.mKind = PART_POINTS;
  points.mParticle.mStartSize = 6;
  q.mHistory[0][0] = -0.9f, q.mHistory[0][1] = -0.8f;
  q.mDrawPos[0] = 0.9f, q.mDrawPos[1] = -0.8f;
  q.mColor[1] = q.mPrevColor[1] = 1, q.mColor[3] = q.mPrevColor[3] = 1;
  lines.mLive = &q;
  lines.mParticle.mKind = PART_LINES;
  EXPECT_EQ(mpGL->mfDrawParticles(&points, 0), 1);
  EXPECT_EQ(mpGL->mfDrawParticles(&lines, 0), 1);
  EXPECT_EQ(mpGL->mfDrawParticles(nullptr, 0), 0);
  float size = 0, width = 0;
  glGetFloatv(GL_POINT_SIZE, &size);
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_FLOAT_EQ(size, 1.0f);
  EXPECT_FLOAT_EQ(width, 1.0f);
  points.mLive = lines.mLive = nullptr;

  std::vector<unsigned char> px(kSize * kSize * 4);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // Rows from the bottom: the line at y = -0.8 is row 6 of 64; the point covers 29..34.
  EXPECT_TRUE(PixelsNear(px.data(), kSize, kSize,
                         {{32, 32, {255, 0, 0, -1}}, {30, 30, {255, 0, 0, -1}}, {32, 6, {0, 255, 0, -1}},
                          {10, 6, {0, 255, 0, -1}}, {10, 8, {0, 0, 0, -1}}, {10, 32, {0, 0, 0, -1}}},
                         8, "particles"));
}
}  // namespace
