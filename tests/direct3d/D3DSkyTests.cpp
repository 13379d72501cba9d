// Quillax's sky, sun flares, bump mapping and shadow overlay on the stand-in: the sky's depth,
// vertex format and face passes in recorded calls and on Mesa (faces, clouds, gradient
// colours, the flash's brighter and clamped colours), the flare chain's colours and the cases
// where it stores nothing; the bump set-up of the stages in its exact order with the matrix of
// each evaluation kind, the third texture on stage 2, the bumped lookup on Mesa, texel by texel
// where the bump map's offsets and each kind's matrix send it; the overlay's calls and a stencil
// that never darkens.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/EGL/MesaEGL.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Passes/ShadowOverlay.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DRenderBuffer.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "tests/direct3d/D3DReadBack.h"
#include "tests/direct3d/D3DTestRenderer.h"
#include "tests/support/ImageCheck.h"
#include "tests/support/SkyParityCases.h"

namespace {

using Strings = std::vector<std::string>;
const int kTolerance = 3;

DWORD Bits(float f)
{
  DWORD d;
  memcpy(&d, &f, sizeof(d));
  return d;
}

float FloatOf(DWORD d)
{
  float f;
  memcpy(&f, &d, sizeof(f));
  return f;
}

class D3DSky : public CD3DRendererTest
{
protected:
  void SetUp() override
  {
    UseTreeData();
    mHost.mVariables.Define("vid_stencildepth", "8");
    ASSERT_EQ(mpR->mfOpen("Yelvar"), 1) << Printed();
    r_NoCull.mIntValue = 1;
    // Faces in colours of their own.
    for (int i = 0; i < 6; i++)
    {
      int rgb[3];
      SkyFaceColour(i, rgb);
      mFaces[i] = Solid(("Sky/face" + std::to_string(i)).c_str(), rgb[0], rgb[1], rgb[2], 255);
      gEf.mSkyBox[i] = mFaces[i];
    }
    mpWhite = Solid("Sky/white", 255, 255, 255, 255);
    gEf.mSkyBorderColor = SColorF(1, 1, 1, 1);
    gEf.mnSkySmoothLayers = 0;
    gEf.gpCurSkyZone = nullptr;
    gpSkyEffector = &mSky;
    gbSkyVisible = 1;
    gHostView.mFlags = 0;
    gHostView.mFovX = gHostView.mFovY = 90;
    gObjTime = 10;
    View(kSkyViews[0]);
  }
  void TearDown() override
  {
    FreeLayers();
    gpSkyEffector = nullptr;
    gpLightningEffector = nullptr;
    gEf.gpCurSkyZone = nullptr;
    for (STexPic*& f : gEf.mSkyBox)
      f = nullptr;
    r_NoCull.mIntValue = 0;
    mpR->mfClose(0);
  }

  // A script colour as this plug-in stores it: blue first.
  static SColorF Stored(const float* rgba) { return SColorF(rgba[2], rgba[1], rgba[0], rgba[3]); }

  // A 4 x 4 texture of one colour (texels kept blue, green, red, alpha).
  STexPic* Solid(const char* name, int r, int g, int b, int a)
  {
    std::vector<uint8_t> px(64);
    for (int i = 0; i < 16; i++)
    {
      px[(size_t)i * 4] = (uint8_t)b;
      px[(size_t)i * 4 + 1] = (uint8_t)g;
      px[(size_t)i * 4 + 2] = (uint8_t)r;
      px[(size_t)i * 4 + 3] = (uint8_t)a;
    }
    return D3D_CreateTextureFromData(name, 4, 4, FT_NOMIPS | FT_NOGAMMA, px.data(), 0);
  }

  // The eye at the origin with these forward, left and up axes, over the whole window, the
  // device's projection and view set, and the frame's first pass begun on a black frame.
  void View(const SSkyViewCase& c)
  {
    const float *forward = c.mForward, *left = c.mLeft, *up = c.mUp;
    memset(gCurView.mModelView, 0, sizeof(gCurView.mModelView));
    for (int c = 0; c < 3; c++)
    {
      gCurView.mOrigin[c] = 0;
      gCurView.mAxes[0][c] = forward[c];
      gCurView.mAxes[1][c] = left[c];
      gCurView.mAxes[2][c] = up[c];
      gCurView.mModelView[c * 4 + 0] = -left[c];
      gCurView.mModelView[c * 4 + 1] = up[c];
      gCurView.mModelView[c * 4 + 2] = -forward[c];
    }
    gCurView.mModelView[15] = 1;
    gCurView.mViewport[0] = gCurView.mViewport[1] = 0;
    gCurView.mViewport[2] = 640;
    gCurView.mViewport[3] = 480;
    gCurView.mFlags = 0;
    mpR->mfSetViewport();
    mpR->mfSetProjection();
    mpR->mbFrameCleared = 1;
    mpR->mfBeginScenePass(1);
    mpR->mfClearColor(3, 0, 0, 0, 1);
    D3D8StandIn().mCalls.clear();
  }

  void FreeLayers()
  {
    for (int i = 0; i < mSky.mLayers.Num(); i++)
      mSky.mLayers[i].mTexLayers.Free();
    mSky.mLayers.Free();
  }
  // Cloud layers of the sky effector showing `pic`, `depth` sky units above the eye.
  void Layers(int n, STexPic* pic, float depth = 1600)
  {
    FreeLayers();
    mCloudLayer.mpTexture = pic;
    mSky.mLayers.Grow(n);
    for (int i = 0; i < n; i++)
    {
      SEfLayer& l = mSky.mLayers[i];
      memset((void*)&l, 0, sizeof(l));
      l.mTexLayers.AddElem(&mCloudLayer);
      l.mCloudsSpeed = 0;
      l.mCloudsSize = 1;
      l.mCloudsDepth.f = depth;
      l.mState = 0x100;
    }
  }

  std::vector<uint8_t> Frame(int* w, int* h) { return D3DFrameRGBA(mpR->mpDevice, w, h); }
  ::testing::AssertionResult Near(const std::vector<SPixelProbe>& probes, const std::string& name)
  {
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = Frame(&w, &h);
    return PixelsNear(rgba.data(), w, h, probes, kTolerance, name);
  }
  static int Count(const Strings& calls, const std::string& prefix)
  {
    int n = 0;
    for (const std::string& c : calls)
      n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  static Strings Calls() { return D3D8StandIn().mCalls; }

  SEffector mSky{};
  STexPic* mFaces[6] = {};
  STexPic* mpWhite = nullptr;
  STexLayer mCloudLayer{};
};

// ---- the sky ----

// The pass runs at the far end of the depth range of the view's rectangle in the sky's
// vertex format, even with a sky zone; it gives the view its depth partition back. Six faces without cloud layers, the top
// left to the clouds with one.
TEST_F(D3DSky, DepthSliceVertexFormatAndFacesEvenWithASkyZone)
{
  gEf.gpCurSkyZone = reinterpret_cast<CRendElement*>(&mSky);
  mpR->mfDrawSky();
  const Strings calls = Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "SetViewport(0, 0, 640, 480, 1, 1)");
  EXPECT_EQ(calls[1], "SetVertexShader(0x142)");
  EXPECT_EQ(Count(calls, "DrawPrimitiveUP(6, 2, 24)"), 6);
  char restore[80];
  snprintf(restore, sizeof(restore), "SetViewport(0, 0, 640, 480, %g, %g)", mpR->mDepthMin, mpR->mDepthMax);
  EXPECT_EQ(Count(calls, "SetViewport("), 2);
  EXPECT_EQ(Count(calls, restore), 1) << ::testing::PrintToString(calls);
  EXPECT_EQ(mpR->mCurState & 0x100, 0x100u);  // depth writes on again

  Layers(1, mpWhite);
  D3D8StandIn().mCalls.clear();
  mpR->mfDrawSky();
  EXPECT_EQ(Count(Calls(), "DrawPrimitiveUP(6, 2, 24)"), 1 + 5);

  // A view on part of the window keeps its rectangle (rows from the top) at the sky's depth.
  gCurView.mViewport[0] = 100;
  gCurView.mViewport[1] = 50;
  gCurView.mViewport[2] = 200;
  gCurView.mViewport[3] = 100;
  mpR->mfBeginScenePass(1);
  D3D8StandIn().mCalls.clear();
  mpR->mfDrawSky();
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls()[0], "SetViewport(100, 330, 200, 100, 1, 1)");

  // Nothing with a flat sky.
  r_SkyFlat.mIntValue = 1;
  D3D8StandIn().mCalls.clear();
  mpR->mfDrawSky();
  EXPECT_TRUE(Calls().empty());
  r_SkyFlat.mIntValue = 0;
}

// Each view direction shows the face the box puts there, in its texture's colour times the
// border colour: "rt" ahead down +x, "lf" down -x, "bk" down +y, "ft" down -y, "dn" below; the
// border colour compiled from a script shows as the script names it, and a flash
// makes it 1.5 times brighter, a full component staying at 255. As the other back-end draws it.
TEST_F(D3DSky, FacesBorderAndFlashAsTheOtherBackEndDrawsThem)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  for (const SSkyViewCase& c : kSkyViews)
  {
    View(c);
    mpR->mfDrawSky();
    int rgb[3];
    SkyFaceColour(c.mnTexture, rgb);
    EXPECT_TRUE(Near({{320, 240, {rgb[0], rgb[1], rgb[2], -1}}}, std::string("skyface_") + c.mName)) << c.mName;
  }

  View(kSkyViews[0]);
  gEf.mSkyBox[0] = mpWhite;
  CompileSkyColours(kSkyBorderScript);
  mpR->mfDrawSky();
  const int* b = kSkyBorderSeen;
  EXPECT_TRUE(Near({{320, 240, {b[0], b[1], b[2], -1}}}, "skyborder"));
  gHostView.mFlags = HOSTVIEW_FLASH;
  mpR->mfDrawSky();
  const int* f = kSkyFlashSeen;
  EXPECT_TRUE(Near({{320, 240, {f[0], f[1], f[2], -1}}}, "skyflash"));
}

// Looking up: a plain cloud layer shows its texture; a gradient layer over a white texture shows
// the tess point's colour at the point.
TEST_F(D3DSky, CloudLayersPlainAndGradientAsTheOtherBackEndDrawsThem)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  View(kSkyUp);
  Layers(1, mFaces[3]);
  mpR->mfDrawSky();
  int rgb[3];
  SkyFaceColour(3, rgb);
  EXPECT_TRUE(Near({{320, 240, {rgb[0], rgb[1], rgb[2], -1}}}, "skyplain"));

  Layers(1, mpWhite);
  gEf.mnSkySmoothLayers = 1;
  gEf.mSkyTessPoint[0] = gEf.mSkyTessPoint[1] = 0;
  gEf.mSkySmoothZone0 = 256;
  gEf.mSkySmoothZone1 = 512;
  CompileSkyColours(kSkyPointScript);
  mpR->mfClearColor(3, 0, 0, 0, 1);
  mpR->mfDrawSky();
  const int* p = kSkyPointSeen;
  EXPECT_TRUE(Near({{320, 240, {p[0], p[1], p[2], -1}}}, "skygradient"));
}

// ---- the sun flares ----

class D3DSunFlares : public D3DSky
{
protected:
  void SetUp() override
  {
    D3DSky::SetUp();
    mFlare.mLocation = 1;
    mFlare.mScale = 0.1f;
    mFlare.mColor = Stored(kSunFlareColour);
    mFlare.mpTexture = mpWhite;
    snprintf(mSet.mName, sizeof(mSet.mName), "Test");
    mSet.mnFlares = 1;
    mSet.mpFlares = &mFlare;
    gSunDir[0] = 1;
    gSunDir[1] = gSunDir[2] = 0;
    gnFrameID = 5;
    gSunGlareFrame = 0;
    gSunGlareCos = -2;
  }
  SSunFlare mFlare{};
  SSunFlares mSet{};
};

// The sun straight ahead: the flare lies on the view's centre, adds its colour, alpha packed
// too, and the frame is stamped. The projection comes back before the cosine test, the vertex
// format after it.
TEST_F(D3DSunFlares, FlareAddsItsColourOnTheSun)
{
  mpR->mfDrawSunFlares(&mSet);
  EXPECT_EQ(gSunGlareFrame, 5);
  EXPECT_FLOAT_EQ(gSunGlareCos, 1.0f);
  const Strings calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "SetTransform(3)");
  EXPECT_EQ(calls[1], "SetVertexShader(0x142)");
  EXPECT_EQ(Count(calls, "DrawPrimitiveUP(6, 2, 24)"), 1);
  if (!MesaEGL())
    return;
  const int* c = kSunFlareSeen;
  EXPECT_TRUE(Near({{320, 240, {c[0], c[1], c[2], -1}}, {100, 240, {0, 0, 0, -1}}}, "sunflare"));
}

// A sun off the view by more than the limit draws nothing and, unlike the other back-end, stores
// neither the cosine nor the frame; r_SunFlares 0 or no set skips the pass.
TEST_F(D3DSunFlares, NothingIsStoredOrDrawnOffTheView)
{
  gSunDir[0] = 0.1f;
  gSunDir[2] = sqrtf(1 - 0.01f);
  mpR->mfDrawSunFlares(&mSet);
  EXPECT_EQ(gSunGlareCos, -2.0f);
  EXPECT_EQ(gSunGlareFrame, 0);
  EXPECT_EQ(Count(Calls(), "DrawPrimitiveUP"), 0);
  gSunDir[0] = 1;
  gSunDir[2] = 0;
  r_SunFlares.mIntValue = 0;
  mpR->mfDrawSunFlares(&mSet);
  r_SunFlares.mIntValue = 1;
  mpR->mfDrawSunFlares(nullptr);
  EXPECT_EQ(Count(Calls(), "DrawPrimitiveUP"), 0);
}

// ---- the shadow overlay ----

// After volumes of this frame the overlay sets the stencil test, draws one grey fan in eye space
// and gives the view its transform and clip plane back; with no volumes it does nothing, and
// this back-end draws none, so its stencil stays 0 and the overlay never darkens.
TEST_F(D3DSky, ShadowOverlayCallsAndAStencilThatNeverDarkens)
{
  r_Shadows.mIntValue = 1;
  mpR->mfShadowOverlay();
  EXPECT_TRUE(Calls().empty());

  gnFrameID = 9;
  gShadowFrame = 9;
  gCurView.mFlags |= VIEW_CLIP;
  mpR->mfClearColor(1, 0.5f, 0.5f, 0.5f, 1);
  D3D8StandIn().mCalls.clear();
  mpR->mfShadowOverlay();
  const Strings calls = Calls();
  ASSERT_GE(mpR->mStencilBits, 4);
  ASSERT_GE(calls.size(), 5u);
  const Strings head(calls.begin(), calls.begin() + 5);
  EXPECT_EQ(head, (Strings{"SetRenderState(52, 1)", "SetRenderState(56, 6)", "SetRenderState(57, 0)",
                           "SetRenderState(58, 255)", "SetRenderState(152, 0)"}));
  EXPECT_EQ(Count(calls, "SetTransform(2)"), 2);
  EXPECT_EQ(Count(calls, "DrawPrimitiveUP(6, 2, 24)"), 1);
  EXPECT_EQ(Count(calls, "SetRenderState(52, 0)"), 1);
  EXPECT_EQ(calls.back(), "SetRenderState(152, 1)");
  if (MesaEGL())
  {
    EXPECT_TRUE(Near({{320, 240, {128, 128, 128, -1}}}, "shadowoverlay"));
  }
  r_Shadows.mIntValue = 0;
}

// ---- bump mapping ----

class D3DBump : public D3DSky
{
protected:
  void SetUp() override
  {
    r_UseBumpmap.mIntValue = 1;
    D3DSky::SetUp();
    ASSERT_TRUE(mpR->mFeatures & RFT_BUMP_EMBM);
    memset(mpR->mStageColorOp, 0xFF, sizeof(mpR->mStageColorOp));
    mEf.mLayers.Grow(1);
    SEfLayer& layer = mEf.mLayers[0];
    memset((void*)&layer, 0, sizeof(layer));
    layer.mState = 0x100;
    for (int k = 0; k < 3; k++)
    {
      mTex[k].mnColorOp = 1;
      layer.mTexLayers.AddElem(&mTex[k]);
    }
  }
  void TearDown() override
  {
    mEf.mLayers[0].mTexLayers.Free();
    mEf.mLayers.Free();
    D3DSky::TearDown();
    r_UseBumpmap.mIntValue = 0;
  }
  // The layer's three textures through the bump pass over a quad on the whole view, in clip
  // space: coordinate set 0 runs from (0, 0) at the top left to (1, 1) at the bottom right, set 1
  // stays at (u1, v1); the pass's result.
  int DrawQuad(float u1, float v1)
  {
    mpR->mfRB_Begin(&mEf, 0);
    SRenderBatch& rb = gRenderBatch;
    EXPECT_EQ(rb.mnStride, 40);
    const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; i++)
    {
      const float v[10] = {xy[i][0], xy[i][1], 0.5f, 0, (xy[i][0] + 1) / 2, (1 - xy[i][1]) / 2, u1, v1, 0, 0};
      memcpy(rb.mpVerts + i * rb.mnStride, v, sizeof(v));
      const DWORD white = 0xFFFFFFFF;
      memcpy(rb.mpVerts + i * rb.mnStride + 12, &white, 4);
    }
    const RBIndex idx[6] = {0, 1, 2, 2, 1, 3};
    memcpy(rb.mpIndices, idx, sizeof(idx));
    rb.mnVerts = 4;
    rb.mnIndices = 6;
    rb.mpEffector = &mEf;
    mpR->mfRB_SetBuffers();
    const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
      mpR->mpDevice->SetTransform(t, &identity);
    mpR->mfClearColor(3, 0, 0, 0, 1);
    D3D8StandIn().mCalls.clear();
    return mpR->mfMTDrawMeshBump(&mEf.mLayers[0]);
  }

  SEffector mEf{};
  STexLayer mTex[3]{};
};

// The set-up in its order: stage 0 selects the base, stage 1 bumps with the matrix (d, -a, b, c),
// the luminance scale and offset, stage 2 reads the second coordinate set and combines as the
// third entry says; the removal unbinds stages 1 and 2 and switches them off.
TEST_F(D3DBump, SetUpAndRemovalInTheirOrder)
{
  mEf.mBumpScale = 0;
  mEf.mBumpOffset = 0.25f;
  mTex[2].mnColorOp = 6;
  ASSERT_EQ(mpR->mfSetBumpEnvMap(1, &mEf.mLayers[0], &mEf), 1);
  const auto f = [](float v) { return std::to_string(Bits(v)); };
  EXPECT_EQ(Calls(), (Strings{"SetTextureStageState(0, 1, 2)", "SetTextureStageState(1, 1, 22)",
                              "SetTextureStageState(1, 2, 2)", "SetTextureStageState(1, 3, 1)",
                              "SetTextureStageState(1, 7, " + f(1) + ")", "SetTextureStageState(1, 8, 0)",
                              "SetTextureStageState(1, 9, 0)", "SetTextureStageState(1, 10, " + f(1) + ")",
                              "SetTextureStageState(1, 11, 0)", "SetTextureStageState(1, 22, " + f(1) + ")",
                              "SetTextureStageState(1, 23, " + f(0.25f) + ")", "SetTextureStageState(2, 11, 1)",
                              "SetTextureStageState(2, 1, 7)", "SetTextureStageState(2, 2, 2)",
                              "SetTextureStageState(2, 3, 1)"}));
  D3D8StandIn().mCalls.clear();
  ASSERT_EQ(mpR->mfSetBumpEnvMap(0, &mEf.mLayers[0], &mEf), 1);
  EXPECT_EQ(Calls(), (Strings{"SetTexture(1, null)", "SetTexture(2, null)", "SetTextureStageState(1, 11, 1)",
                              "SetTextureStageState(0, 1, 4)", "SetTextureStageState(1, 1, 1)",
                              "SetTextureStageState(2, 1, 1)"}));
  EXPECT_EQ(mpR->mCurStage, 0);

  // Nothing without the bump technique.
  r_UseBumpmap.mIntValue = 0;
  D3D8StandIn().mCalls.clear();
  EXPECT_EQ(mpR->mfSetBumpEnvMap(1, &mEf.mLayers[0], &mEf), 0);
  EXPECT_TRUE(Calls().empty());
}

// The matrix of each evaluation kind: the sun overhead pitches by 90 degrees; the eye's pitch and
// yaw; a wave's sine and cosine at the frame time; a wave of type 0 and no kind leave the
// identity.
TEST_F(D3DBump, MatrixOfEachEvaluationKind)
{
  struct SCase
  {
    const char* mName;
    int mnKind;
    float mSun[3];
    float mAngles[2];
    SWaveForm mWave;
    float mWant[4];  // 00, 01, 10, 11
  };
  const float s30 = 0.5f, c30 = 0.8660254f;
  const SCase kCases[] = {
    {"sun overhead", 1, {0, 0, 1}, {0, 0}, {}, {0, 1, 0, 1}},
    {"sun below", 1, {0, 0, -1}, {0, 0}, {}, {0, -1, 0, 1}},
    {"sun along y", 1, {0, 1, 0}, {0, 0}, {}, {1, 0, 1, 0}},
    {"eye", 2, {0, 0, 1}, {30, 60}, {}, {c30, -s30, c30, s30}},
    {"wave", 3, {0, 0, 1}, {0, 0}, {1, 0.5f, 0.0f, 0.25f, 0.0f, 0}, {1, -0.5f, 0.5f, 0.5f}},
    {"wave of type 0", 3, {0, 0, 1}, {0, 0}, {0, 2, 3, 0, 1, 0}, {1, 0, 0, 1}},
    {"none", 0, {0, 0, 1}, {0, 0}, {}, {1, 0, 0, 1}},
  };
  for (const SCase& c : kCases)
  {
    mEf.mBumpEvalKind = c.mnKind;
    mEf.mBumpEvalWave = c.mWave;
    memcpy(gObjSunDir, c.mSun, sizeof(gObjSunDir));
    gHostView.mAngles[0] = c.mAngles[0];
    gHostView.mAngles[1] = c.mAngles[1];
    gTime = 0;
    ASSERT_EQ(mpR->mfSetBumpEnvMap(1, &mEf.mLayers[0], &mEf), 1);
    const DWORD* ss = mpR->mpDevice->mStageStates[1];
    const D3DTEXTURESTAGESTATETYPE states[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                D3DTSS_BUMPENVMAT11};
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(FloatOf(ss[states[k]]), c.mWant[k], 1e-5) << c.mName << " entry " << k;
  }
}

// The bump draw of a batch: base texture on stage 0, bump map on stage 1, and the third texture
// on stage 2 (its layer bind lands there whatever the layer bit), one draw between the set-up and
// its removal. On Mesa the bump map's offsets (du -1 across the middle of a ramp) move the
// lookup: through the identity only along u, which wraps; through a wave's matrix by half the
// texture along v, from its red half to its green half.
TEST_F(D3DBump, DrawBindsThreeStagesAndTheBumpMovesTheLookup)
{
  // Heights rising along x, wrapping: every texel but the first column has du = -128.
  std::vector<uint8_t> zero(64, 0);
  const uint8_t heights[16] = {0, 64, 128, 192, 0, 64, 128, 192, 0, 64, 128, 192, 0, 64, 128, 192};
  STexPicD3D* bump = D3D_CreateTextureFromData("Bump/ramp", 4, 4, FT_NOMIPS | FT_NOGAMMA, zero.data(), 0);
  ASSERT_EQ(D3D_UpdateTexture(bump, heights, BIND_BUMP, 0, 0), BIND_BUMP);
  // The looked-up texture: top half red, bottom half green.
  std::vector<uint8_t> env(64);
  for (int i = 0; i < 16; i++)
  {
    env[(size_t)i * 4 + 1] = i < 8 ? 0 : 255;
    env[(size_t)i * 4 + 2] = i < 8 ? 255 : 0;
    env[(size_t)i * 4 + 3] = 255;
  }
  mTex[0].mpTexture = mpWhite;
  mTex[1].mpTexture = bump;
  mTex[2].mpTexture = D3D_CreateTextureFromData("Bump/env", 4, 4, FT_NOMIPS | FT_NOGAMMA, env.data(), 0);

  struct SCase
  {
    const char* mName;
    int mnKind;
    int mWant[3];
  };
  const SCase kCases[] = {{"identity", 0, {255, 0, 0}}, {"wave", 3, {0, 255, 0}}};
  for (const SCase& c : kCases)
  {
    mEf.mBumpEvalKind = c.mnKind;
    mEf.mBumpEvalWave = SWaveForm{1, 0.5f, 0.0f, 0.0f, 0.0f, 0};
    // Coordinate set 1 fixed in the red half.
    EXPECT_EQ(DrawQuad(0.5f, 0.25f), 1) << c.mName;
    const Strings calls = Calls();
    size_t draw = 0, third = 0, cleared = 0;
    for (size_t i = 0; i < calls.size(); i++)
    {
      if (calls[i].rfind("DrawIndexedPrimitive", 0) == 0)
        draw = i;
      if (calls[i] == "SetTexture(2, texture)")
        third = i;
      if (calls[i] == "SetTexture(2, null)")
        cleared = i;
    }
    EXPECT_GT(third, 0u) << c.mName;
    EXPECT_LT(third, draw) << c.mName;
    EXPECT_GT(cleared, draw) << c.mName;
    EXPECT_EQ(mpR->mCurStage, 0);
    if (MesaEGL())
    {
      EXPECT_TRUE(Near({{400, 240, {c.mWant[0], c.mWant[1], c.mWant[2], -1}}}, std::string("bump_") + c.mName));
    }
  }
}

// The bumped lookup worked out by hand. A 4 x 4 bump map of known heights gives each texel du
// and dv by the filler's rule (left minus right, or left minus the texel itself in a valley;
// upper minus lower; wrapping at the edges), as signed fractions of 127; the evaluation kind's
// matrix (the device's 00, 01, 10, 11 = d, -a, b, c) turns them into the lookup's offset,
// u' = u1 + m00 du + m10 dv and v' = v1 + m01 du + m11 dv; the looked-up texture is a gradient
// whose red counts its columns and green its rows (linearly filtered: 256 u' - 0.5), so each
// texel's centre on the screen shows where its lookup landed. The heights keep every lookup
// inside the gradient, away from its wrapping edge.
TEST_F(D3DBump, BumpedLookupLandsWhereTheTexelsAndTheMatrixSay)
{
  const int kSide = 4, kEnv = 256;
  const uint8_t heights[kSide * kSide] = {40, 52, 30, 45, 60, 38, 50, 42, 35, 55, 48, 33, 50, 44, 36, 58};
  std::vector<uint8_t> zero(kSide * kSide * 4, 0);
  STexPicD3D* bump = D3D_CreateTextureFromData("Bump/known", kSide, kSide, FT_NOMIPS | FT_NOGAMMA, zero.data(), 0);
  ASSERT_EQ(D3D_UpdateTexture(bump, heights, BIND_BUMP, 0, 0), BIND_BUMP);
  std::vector<uint8_t> env((size_t)kEnv * kEnv * 4);
  for (int y = 0; y < kEnv; y++)
    for (int x = 0; x < kEnv; x++)
    {
      uint8_t* t = &env[((size_t)y * kEnv + x) * 4];  // blue, green, red, alpha
      t[0] = 0, t[1] = (uint8_t)y, t[2] = (uint8_t)x, t[3] = 255;
    }
  mTex[0].mpTexture = mpWhite;
  mTex[1].mpTexture = bump;
  mTex[2].mpTexture = D3D_CreateTextureFromData("Bump/gradient", kEnv, kEnv, FT_NOMIPS | FT_NOGAMMA, env.data(), 0);

  // The filler's offsets of texel (x, y).
  const auto h = [&](int x, int y) { return (int)heights[((y + kSide) % kSide) * kSide + (x + kSide) % kSide]; };
  const auto offsets = [&](int x, int y, float& du, float& dv) {
    const int c = h(x, y), l = h(x - 1, y), r = h(x + 1, y);
    du = (float)(int8_t)(c < l && c < r ? l - c : l - r) / 127;
    dv = (float)(int8_t)(h(x, y - 1) - h(x, y + 1)) / 127;
  };

  // Each kind's matrix as the rule gives it: the sun at (1, 1, 1) yaws by 45 and pitches by 35
  // whole degrees, the eye pitches by 30 and yaws by 60, the wave reads its tables at an eighth.
  const float kDeg = 3.14159265f / 180;
  const SWaveForm wave{1, 0.1f, 0.6f, 0.125f, 0.0f, 0};
  const float s = gWaveTables[WT_SIN][128] * wave.mAmp + wave.mLevel;
  const float cw = gWaveTables[WT_COS][128] * wave.mAmp + wave.mLevel;
  struct SCase
  {
    const char* mName;
    int mnKind;
    float mMatrix[4];  // 00, 01, 10, 11
  };
  const SCase kCases[] = {
    {"identity", 0, {1, 0, 0, 1}},
    {"sun", 1, {cosf(35 * kDeg), sinf(35 * kDeg), sinf(45 * kDeg), cosf(45 * kDeg)}},
    {"eye", 2, {cosf(30 * kDeg), -sinf(30 * kDeg), sinf(60 * kDeg), cosf(60 * kDeg)}},
    {"wave", 3, {1, -s, s, cw}},
  };
  const float u1 = 0.5f, v1 = 0.5f;
  for (const SCase& c : kCases)
  {
    mEf.mBumpEvalKind = c.mnKind;
    mEf.mBumpEvalWave = wave;
    const float sun[3] = {1, 1, 1};
    memcpy(gObjSunDir, sun, sizeof(gObjSunDir));
    gHostView.mAngles[0] = 30;
    gHostView.mAngles[1] = 60;
    gTime = 0;
    ASSERT_EQ(DrawQuad(u1, v1), 1) << c.mName;
    if (!MesaEGL())
      continue;
    std::vector<SPixelProbe> probes;
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++)
      {
        float du, dv;
        offsets(x, y, du, dv);
        const float u = u1 + c.mMatrix[0] * du + c.mMatrix[2] * dv, v = v1 + c.mMatrix[1] * du + c.mMatrix[3] * dv;
        ASSERT_TRUE(u > 0.5f / kEnv && u < 1 - 0.5f / kEnv && v > 0.5f / kEnv && v < 1 - 0.5f / kEnv) << c.mName;
        probes.push_back({(2 * x + 1) * 640 / (2 * kSide), (2 * y + 1) * 480 / (2 * kSide),
                          {(int)lroundf(kEnv * u - 0.5f), (int)lroundf(kEnv * v - 0.5f), 0, -1}});
      }
    EXPECT_TRUE(Near(probes, std::string("bumpknown_") + c.mName)) << c.mName;
  }
}

// A third texture that cannot be bound ends the draw before anything is set up or drawn.
TEST_F(D3DBump, MissingThirdTextureDrawsNothing)
{
  mTex[0].mpTexture = mpWhite;
  mTex[2].mpTexture = nullptr;
  EXPECT_EQ(mpR->mfMTDrawMeshBump(&mEf.mLayers[0]), 0);
  EXPECT_EQ(Count(Calls(), "DrawIndexedPrimitive"), 0);
  EXPECT_EQ(Count(Calls(), "SetTextureStageState(1, 1,"), 0);
}
}  // namespace
