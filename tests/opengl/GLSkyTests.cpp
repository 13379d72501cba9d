// The sky pass and the sun flares on the recording driver: sky-box corners and their texture
// coordinates, when the pass draws nothing, the faces it skips, the border colour, the cloud
// layers' scroll and gradient grid (and the layers the colour tables cannot serve), the lightning
// schedule and its hand-shake with the host; the flares' places, sizes and visibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Platform/WGL/RecordingGL.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/Passes/SkyPass.h"
#include "Shared/HostServices.h"
#include "tests/opengl/GLTestRenderer.h"

namespace
{
STraceResult sTrace;
STraceSurface sTraceSurface;
void TestTrace(STraceResult* result, const float*, const float*, const float*, const float*, void*, int)
{
  *result = sTrace;
}
}  // namespace

// Corners of the faces: the box is 2048 units across, reaching 768 above the eye and 256 below;
// the texture coordinates stay 0.0125 inside the edges, t running down.
TEST(SkyBoxVertex, CornersAndTextureCoordinates)
{
  struct SCase
  {
    float s, t;
    int mnFace;
    float mPos[3], mSt[2];
  };
  const SCase kCases[] = {
    {-1, -1, 0, {1024, 1024, -256}, {0.0125f, 0.9875f}},
    {1, 1, 0, {1024, -1024, 768}, {0.9875f, 0.0125f}},
    {1, 1, 4, {-1024, -1024, 768}, {0.9875f, 0.0125f}},
    {0, 0, 5, {0, 0, -256}, {0.5f, 0.5f}},
    {-1, 1, 3, {1024, -1024, 768}, {0.0125f, 0.0125f}},
  };
  gCurView.mOrigin[0] = 10;
  for (const SCase& c : kCases)
  {
    float pos[3], st[2];
    SkyBoxVertex(c.s, c.t, c.mnFace, pos, st);
    EXPECT_FLOAT_EQ(pos[0], c.mPos[0] + 10) << c.mnFace << " " << c.s << "," << c.t;
    EXPECT_FLOAT_EQ(pos[1], c.mPos[1]);
    EXPECT_FLOAT_EQ(pos[2], c.mPos[2]);
    EXPECT_NEAR(st[0], c.mSt[0], 1e-6);
    EXPECT_NEAR(st[1], c.mSt[1], 1e-6);
  }
  gCurView.mOrigin[0] = 0;
}

class GLSky : public CGLRendererTest
{
protected:
  GLSky()
  {
    ResetRecordingGL();
    RegisterRecordingGL("RecGL.dll");
    BindDriver("OpenGL.RecGL");
    r_NoCull.mIntValue = 1;
    for (int i = 0; i < 6; i++)
    {
      mFaces[i].mBind = 400 + i;
      gEf.mSkyBox[i] = &mFaces[i];
    }
    mNoTexture.mBind = 399;
    mpGL->mpNoTexture = &mNoTexture;
    mCloud.mBind = 500;
    mCloudLayer.mpTexture = &mCloud;
    gEf.mSkyBorderColor = SColorF(1, 1, 1, 1);
    gEf.mnSkySmoothLayers = 0;
    mSky.mLayers.Grow(0);
    gpSkyEffector = &mSky;
    gbSkyVisible = 1;
    gHostView.mFlags = 0;
    gObjTime = 10;
    gCurView.mOrigin[0] = gCurView.mOrigin[1] = gCurView.mOrigin[2] = 0;
    Calls().clear();
  }
  ~GLSky() override
  {
    FreeLayers();
    gpSkyEffector = nullptr;
    gpLightningEffector = nullptr;
    for (STexPic*& f : gEf.mSkyBox)
      f = nullptr;
  }

  void FreeLayers()
  {
    for (int i = 0; i < mSky.mLayers.Num(); i++)
      mSky.mLayers[i].mTexLayers.Free();
    mSky.mLayers.Free();
  }
  // Cloud layers of the sky effector, each with the cloud texture.
  void Layers(int n, float speed = 1, float size = 1, float depth = 1024)
  {
    FreeLayers();
    mSky.mLayers.Grow(n);
    for (int i = 0; i < n; i++)
    {
      SEfLayer& l = mSky.mLayers[i];
      memset((void*)&l, 0, sizeof(l));
      l.mTexLayers.AddElem(&mCloudLayer);
      l.mCloudsSpeed = speed;
      l.mCloudsSize = size;
      l.mCloudsDepth.f = depth;
      l.mState = 0x100;
    }
  }
  std::vector<std::string>& Calls() { return RecordingGL().mCalls; }
  int Count(const std::string& call)
  {
    return (int)std::count(Calls().begin(), Calls().end(), call);
  }
  bool Has(const std::string& call) { return Count(call) > 0; }

  SEffector mSky{};
  STexPic mFaces[6]{}, mNoTexture{}, mCloud{};
  STexLayer mCloudLayer{};
};

// Nothing at all with a flat sky, a sky zone, no sky effector, no sky box, or a sky nobody sees
// (unless r_SkyAlways).
TEST_F(GLSky, NothingIsDrawnWithoutAVisibleSkyBox)
{
  struct SCase
  {
    const char* mName;
    int mnFlat, mnAlways, mbVisible;
    bool mbZone, mbEffector, mbBox;
    bool mbDrawn;
  };
  const SCase kCases[] = {
    {"flat", 1, 0, 1, false, true, true, false},    {"zone", 0, 0, 1, true, true, true, false},
    {"no effector", 0, 0, 1, false, false, true, false},
    {"no box", 0, 0, 1, false, true, false, false}, {"unseen", 0, 0, 0, false, true, true, false},
    {"always", 0, 1, 0, false, true, true, true},   {"seen", 0, 0, 1, false, true, true, true},
  };
  CRendElement* zone = reinterpret_cast<CRendElement*>(&mCloud);
  for (const SCase& c : kCases)
  {
    r_SkyFlat.mIntValue = c.mnFlat;
    r_SkyAlways.mIntValue = c.mnAlways;
    gbSkyVisible = c.mbVisible;
    gEf.gpCurSkyZone = c.mbZone ? zone : nullptr;
    gpSkyEffector = c.mbEffector ? &mSky : nullptr;
    gEf.mSkyBox[0] = c.mbBox ? &mFaces[0] : nullptr;
    Calls().clear();
    mpGL->mfDrawSky();
    EXPECT_EQ(!Calls().empty(), c.mbDrawn) << c.mName;
    if (c.mbDrawn)
    {
      EXPECT_EQ(Calls().front(), GLCallText("glDepthRange", 1.0, 1.0)) << c.mName;
    }
  }
  gEf.gpCurSkyZone = nullptr;
}

// Without cloud layers all six faces are drawn, each with its texture ("lf" on the -x face); with
// layers the top is left to the clouds; a face showing the no-texture is skipped. A border
// colour never given draws white and stays white.
TEST_F(GLSky, FacesSkipTheTopUnderCloudsAndTheNoTexture)
{
  gEf.mSkyBorderColor = SColorF(0, 0, 0, 0);
  mpGL->mfDrawSky();
  for (int i = 0; i < 6; i++)
    EXPECT_TRUE(Has(GLCallText("glBindTexture", GL_TEXTURE_2D, 400 + i))) << i;
  EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLE_FAN)), 6);
  EXPECT_TRUE(Has(GLCallText("glColor4fv", 1.0, 1.0, 1.0, 1.0)));
  EXPECT_EQ(gEf.mSkyBorderColor.r, 1.0f);
  EXPECT_EQ(gEf.mSkyBorderColor.a, 1.0f);

  Layers(1);
  gEf.mSkyBox[5] = &mNoTexture;
  mpGL->mBoundTex[0] = -1;
  Calls().clear();
  mpGL->mfDrawSky();
  EXPECT_FALSE(Has(GLCallText("glBindTexture", GL_TEXTURE_2D, 404))) << "the top";
  EXPECT_FALSE(Has(GLCallText("glBindTexture", GL_TEXTURE_2D, 399))) << "the no-texture";
  EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLE_FAN)), 1 + 4);
  // The view's depth range and depth writes come back.
  EXPECT_EQ(mpGL->mCurState & 0x100, 0x100u);
}

// A plain layer's corner (-1, -1) takes the scroll fraction f as (f, -f): render time 10 at the
// base rate 0.05 and speed s scrolls by 0.5 s, so speeds 1, 3 and -1 give 0.5, 0.5 and -0.5 (the
// fraction keeps the sign). Its point lies depth / 16 above the eye, 1024 units out.
TEST_F(GLSky, PlainLayerScrollsByItsSpeed)
{
  for (float speed : {1.0f, 3.0f, -1.0f})
  {
    Layers(1, speed, 2, 1600);
    Calls().clear();
    mpGL->mfDrawSky();
    const float f = speed < 0 ? -0.5f : 0.5f;
    EXPECT_TRUE(Has(GLCallText("glTexCoord2f", f, -f))) << speed;
    EXPECT_TRUE(Has(GLCallText("glTexCoord2f", 4 + f, 4 - f))) << speed;
    EXPECT_TRUE(Has(GLCallText("glVertex3fv", -1024.0, -1024.0, 100.0))) << speed;
  }
}

// A layer far too fast for an int scrolls by the fraction of its float: the whole numbers such
// speeds give have none, so its corner (1, 1) stays at (4, 4).
TEST_F(GLSky, AFastLayersScrollIsTheFractionOfItsFloat)
{
  for (float speed : {1e10f, -3e12f, 3e38f})
  {
    Layers(1, speed, 2, 1600);
    Calls().clear();
    mpGL->mfDrawSky();
    EXPECT_TRUE(Has(GLCallText("glTexCoord2f", 4.0f, 4.0f))) << speed;
    EXPECT_TRUE(Has(GLCallText("glVertex3fv", -1024.0, -1024.0, 100.0))) << speed;
  }
}

// The gradient grid around a tess point at the origin: zone 1 of 16384 gives the ring at
// +-0.5 of the layer, zone 0 of 8192 the ring at +-0.25 (512 and 256 units out once shrunk);
// 13 fans a layer. Layers past the eighth have no colours and draw plain, whatever the mask.
TEST_F(GLSky, GradientLayersAndTheLayersTheTablesCannotServe)
{
  gEf.mSkyTessPoint[0] = gEf.mSkyTessPoint[1] = 0;
  gEf.mSkySmoothZone1 = 16384;
  gEf.mSkySmoothZone0 = 8192;
  gEf.mnSkySmoothLayers = -1;
  Layers(10);
  mpGL->mfDrawSky();
  EXPECT_TRUE(Has(GLCallText("glVertex3fv", -512.0, 512.0, 64.0)));
  EXPECT_TRUE(Has(GLCallText("glVertex3fv", 256.0, -256.0, 64.0)));
  EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLE_FAN)), 8 * 13 + 2 + 5);

  // A zone reaching past the sky's edge stops at the edge.
  gEf.mSkySmoothZone1 = 65536;
  Calls().clear();
  mpGL->mfDrawSky();
  EXPECT_FALSE(Has(GLCallText("glVertex3fv", -4096.0, 4096.0, 64.0)));
}

// The schedule: the first frame draws the delay, the frame that reaches the time strikes (sets
// the host's bit 0x4); a range of one distance strikes there at fraction 0; no new strike is
// scheduled while the host answers (bits 0x4 or 0x8).
TEST_F(GLSky, LightningScheduleAndHandShake)
{
  mSky.mFlags |= EF_LIGHTNING;
  SLightning& l = gEf.mLightning;
  l.mDelay[0] = l.mDelay[1] = 2;
  l.mDistance[0] = l.mDistance[1] = 5000;
  l.mNextStrike = 0;
  l.mStrikeFraction = -1;
  gObjTime = 10;
  mpGL->mfDrawSky();
  EXPECT_FLOAT_EQ(l.mNextStrike, 12);
  EXPECT_EQ(gHostView.mFlags, 0);
  gObjTime = 12;
  mpGL->mfDrawSky();
  EXPECT_EQ(gHostView.mFlags & HOSTVIEW_LIGHTNING, HOSTVIEW_LIGHTNING);
  EXPECT_EQ(l.mNextStrike, 0.0f);
  EXPECT_EQ(l.mStrikeFraction, 0.0f);
  // The host answers with a flash: nothing scheduled until both bits are clear.
  gHostView.mFlags = HOSTVIEW_FLASH;
  gObjTime = 20;
  mpGL->mfDrawSky();
  EXPECT_EQ(l.mNextStrike, 0.0f);
  gHostView.mFlags = 0;
  mpGL->mfDrawSky();
  EXPECT_FLOAT_EQ(l.mNextStrike, 22);
}

// During a flash the sky is 1.5 times brighter and the bolt stands at the strike: a quad of each
// layer of the lightning effector.
TEST_F(GLSky, FlashBrightensTheSkyAndShowsTheBolt)
{
  SEffector bolt{};
  bolt.mLayers.Grow(1);
  memset((void*)&bolt.mLayers[0], 0, sizeof(SEfLayer));
  bolt.mLayers[0].mCloudsDepth.f = 100;
  gpLightningEffector = &bolt;
  gEf.mSkyBorderColor = SColorF(0.5f, 0.5f, 0.5f, 1);
  gHostView.mFlags = HOSTVIEW_FLASH;
  mpGL->mfDrawSky();
  EXPECT_TRUE(Has(GLCallText("glColor4fv", 0.75, 0.75, 0.75, 1.0)));
  EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLE_FAN)), 6 + 1);
  bolt.mLayers.Free();
}

class GLSunFlares : public GLSky
{
protected:
  GLSunFlares()
  {
    for (int i = 0; i < 3; i++)
    {
      mFlares[i].mLocation = 1.0f - (float)i;
      mFlares[i].mScale = 0.1f * (float)(i + 1);
      mFlares[i].mColor = SColorF(0.25f * (float)(i + 1), 0, 1, 1);
      mFlares[i].mpTexture = &mCloud;
    }
    snprintf(mSet.mName, sizeof(mSet.mName), "Test");
    mSet.mnFlares = 3;
    mSet.mpFlares = mFlares;
    gpfnTrace = TestTrace;
    sTrace = STraceResult{};
    sTrace.mFraction = 1;
    // Looking down +x, the sun up and to the side at 60 degrees.
    gCurView.mAxes[0][0] = 1;
    gCurView.mAxes[1][1] = 1;
    gCurView.mAxes[2][2] = 1;
    gSunDir[0] = 0.5f;
    gSunDir[1] = 0.0f;
    gSunDir[2] = 0.8660254f;
    gnFrameID = 3;
    gSunGlareFrame = 0;
  }
  ~GLSunFlares() override { gpfnTrace = nullptr; }

  SSunFlare mFlares[3]{};
  SSunFlares mSet{};
};

// The sun's point in the plane 5 units ahead is 5 / cos out along its direction; flare i lies at
// its location on the line from the plane's centre to that point, its size 5 times its scale.
TEST_F(GLSunFlares, FlaresLieOnTheLineThroughTheSun)
{
  mpGL->mfDrawSunFlares(&mSet);
  EXPECT_EQ(gSunGlareFrame, 3);
  EXPECT_FLOAT_EQ(gSunGlareCos, 0.5f);
  const float want[3][3] = {{5, 0, 8.660254f}, {5, 0, 0}, {5, 0, -8.660254f}};
  for (int i = 0; i < 3; i++)
  {
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(mFlares[i].mPos[k], want[i][k], 1e-4) << i;
    EXPECT_FLOAT_EQ(mFlares[i].mSize, 0.5f * (float)(i + 1));
  }
  EXPECT_EQ(Count(GLCallText("glBegin", GL_QUADS)), 3);
  EXPECT_TRUE(Has(GLCallText("glColor3fv", 0.75, 0.0, 1.0)));
  // The first quad corner: up and to the view's right (-y here) of the flare.
  EXPECT_TRUE(Has(GLCallText("glVertex3fv", 5.0, -0.5, 9.16025)));
  EXPECT_TRUE(Has(GLCallText("glBlendFunc", GL_ONE, GL_ONE)));
}

// Hidden: the trace stops short of the sun on something that is not sky. A stop on the sky
// still shows the sun; a sun 80 degrees off the view draws nothing but its cosine is kept.
TEST_F(GLSunFlares, VisibilityFollowsTheTraceAndTheAngle)
{
  struct SCase
  {
    const char* mName;
    float mFraction;
    int mnSurfaceFlags;  // -1 no surface
    float mSunX;         // the sun's forward component
    bool mbDrawn;
  };
  const SCase kCases[] = {
    {"clear", 1.0f, -1, 0.5f, true},        {"wall", 0.3f, 0, 0.5f, false},
    {"no surface", 0.3f, -1, 0.5f, false}, {"sky", 0.3f, 0x4, 0.5f, true},
    {"nearly clear", 0.99f, 0, 0.5f, true}, {"80 degrees", 1.0f, -1, 0.17365f, false},
  };
  for (const SCase& c : kCases)
  {
    sTrace.mFraction = c.mFraction;
    sTraceSurface.mFlags = c.mnSurfaceFlags;
    sTrace.mpSurface = c.mnSurfaceFlags >= 0 ? &sTraceSurface : nullptr;
    gSunDir[0] = c.mSunX;
    gSunDir[2] = sqrtf(1 - c.mSunX * c.mSunX);
    gSunGlareFrame = 0;
    Calls().clear();
    mpGL->mfDrawSunFlares(&mSet);
    EXPECT_EQ(Has(GLCallText("glBegin", GL_QUADS)), c.mbDrawn) << c.mName;
    EXPECT_EQ(gSunGlareFrame == 3, c.mbDrawn) << c.mName;
  }
  EXPECT_NEAR(gSunGlareCos, 0.17365f, 1e-5);
  r_SunFlares.mIntValue = 0;
  Calls().clear();
  mpGL->mfDrawSunFlares(&mSet);
  mpGL->mfDrawSunFlares(nullptr);
  EXPECT_TRUE(Calls().empty());
}
