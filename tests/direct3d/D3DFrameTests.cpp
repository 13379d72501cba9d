// Render state and frames on the stand-in, read from the device calls they make: the state-word,
// cull and stage caches, a frame's lock and unlock, the lost device and its recovery, the log
// file, the view's fog, first clear, clip plane (an entity's in its own space), a lightmap page's
// clamp, and projection.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/FrameLock.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DRenderBuffer.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "tests/direct3d/D3DTestRenderer.h"

namespace {

class D3DFrame : public CD3DRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(SetRes(), 1) << Printed();
    Forget();
  }
  void Forget()
  {
    D3D8StandIn().mCalls.clear();
    mHost.mConsole.Clear();
  }
  static std::vector<std::string> Calls() { return D3D8StandIn().mCalls; }
  static std::string Bits(float f)
  {
    DWORD d;
    memcpy(&d, &f, 4);
    return std::to_string(d);
  }
  // A 2D state cache that matches what the lock's viewport asks for, so that it adds no calls.
  void Settle2D()
  {
    mpR->mCurState = 0x10065;
    mpR->mStageColorOp[0] = 1;
    gCullMode = 2;
  }
};

using Strings = std::vector<std::string>;

// ---- caches ----

TEST_F(D3DFrame, StateWordAppliesOnlyWhatChanged)
{
  struct SStateCase
  {
    unsigned mFrom, mTo, mStored;
    Strings mCalls;
  };
  const SStateCase kCases[] = {
      {0x100, 0x100, 0x100, {}},
      {0x100, 0x10065, 0x10065,
       {"SetRenderState(27, 1)", "SetRenderState(19, 5)", "SetRenderState(20, 6)", "SetRenderState(14, 0)",
        "SetRenderState(7, 0)"}},
      // A low byte of 0xFF keeps the blending and stores the previous low byte.
      {0x10065, 0x100FF, 0x10065, {}},
      {0x22, 0x100, 0x100, {"SetRenderState(27, 0)", "SetRenderState(14, 1)"}},
      // A combination of alpha-test bits outside the table is stored and changes nothing.
      {0x100, 0x30000100, 0x30000100, {}},
      {0x100, 0x40000100, 0x40000100,
       {"SetRenderState(15, 1)", "SetRenderState(24, 128)", "SetRenderState(25, 7)"}},
      {0x100, 0x103100, 0x103100,
       {"SetTextureStageState(0, 13, 3)", "SetTextureStageState(0, 14, 3)", "SetRenderState(23, 3)",
        "SetRenderState(8, 2)"}},
  };
  for (const SStateCase& c : kCases)
  {
    mpR->mCurState = c.mFrom;
    mpR->mCurStage = 0;
    Forget();
    mpR->mfState(c.mTo);
    EXPECT_EQ(Calls(), c.mCalls) << std::hex << c.mFrom << " to " << c.mTo;
    EXPECT_EQ(mpR->mCurState, c.mStored) << std::hex << c.mTo;
  }
  // A source code outside the table says so and sets the destination it has.
  mpR->mCurState = 0x100;
  Forget();
  mpR->mfState(0x16A);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "CRender3DD3D::mfState: invalid src blend state bits '10'");
}

TEST_F(D3DFrame, CullAndStageCachesSkipWhatIsSet)
{
  // Cull mode 0 culls counter-clockwise faces, clockwise ones in a mirrored view. The cache
  // knows the mirror: the same mode in a mirrored view after a plain one is set again, and
  // back again after it; no culling is the same in both.
  gCullMode = -1;
  mpR->mfSetCullMode(0);
  mpR->mfSetCullMode(0);
  gCurView.mFlags |= VIEW_MIRROR;
  mpR->mfSetCullMode(0);
  mpR->mfSetCullMode(0);
  mpR->mfSetCullMode(2);
  gCurView.mFlags &= ~VIEW_MIRROR;
  mpR->mfSetCullMode(2);
  gCurView.mFlags |= VIEW_MIRROR;
  mpR->mfSetCullMode(1);
  gCurView.mFlags &= ~VIEW_MIRROR;
  mpR->mfSetCullMode(1);
  EXPECT_EQ(Calls(), (Strings{"SetRenderState(22, 3)", "SetRenderState(22, 2)", "SetRenderState(22, 1)",
                              "SetRenderState(22, 3)", "SetRenderState(22, 2)"}));

  // Combine code to colour operation; the codes not listed modulate.
  const DWORD kOps[12] = {D3DTOP_DISABLE, D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_MODULATE4X,
                          D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_ADDSIGNED,
                          D3DTOP_MODULATE, D3DTOP_BUMPENVMAP, D3DTOP_SELECTARG1, D3DTOP_MODULATE};
  for (int code = 0; code < 12; code++)
  {
    memset(mpR->mStageColorOp, 0xFF, sizeof(mpR->mStageColorOp));
    Forget();
    mpR->mfSetStageColorOp(code, 1);
    mpR->mfSetStageColorOp(code, 1);
    EXPECT_EQ(Calls(), Strings{"SetTextureStageState(1, 1, " + std::to_string(kOps[code]) + ")"}) << code;
  }
}

// ---- frames ----

TEST_F(D3DFrame, LockBeginsTheSceneInThe2DStateAndUnlockPresents)
{
  Settle2D();
  const int frame = gnFrameID;
  ASSERT_EQ(mpR->mfLock(0, 7.0f, 2.5f, 3.5f), 1);
  EXPECT_EQ(Calls(), (Strings{"TestCooperativeLevel()", "BeginScene()", "SetViewport(0, 0, 640, 480, 0, 1)",
                              "SetTransform(256)", "SetRenderState(152, 0)", "SetRenderState(47, 0)"}));
  EXPECT_EQ(gnFrameID, frame + 1);
  EXPECT_EQ(gTime, 2.5f);
  EXPECT_EQ(gObjTime, 3.5f);
  Forget();
  mpR->mfUnLock();
  EXPECT_EQ(Calls(), (Strings{"EndScene()", "Present()"}));
  EXPECT_EQ(mpR->mpDevice->mnPresents, 1);

  // d3d8_Clear clears target and depth before the scene.
  mHost.mVariables.Set("d3d8_Clear", "1");
  Forget();
  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  EXPECT_EQ(Calls()[1], "Clear(0, 0x3, 0x00000000, 1, 0)");
  mpR->mfUnLock();
}

TEST_F(D3DFrame, LostDeviceDrawsNothingUntilItCanBeResetThenIsMadeAgainWithItsBuffers)
{
  mpR->mfAllocRenderBuffer();
  Settle2D();
  D3D8StandIn().mbDeviceLost = true;
  Forget();
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 0);
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 0);
  EXPECT_EQ(Calls(), (Strings{"TestCooperativeLevel()", "TestCooperativeLevel()"}));
  EXPECT_EQ(gbDeviceLost, 1);

  // The loss is over: the device asks for a reset, and gets a new device and new buffers.
  D3D8StandIn().mbDeviceLost = false;
  Forget();
  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  EXPECT_EQ(gbDeviceLost, 0);
  EXPECT_EQ(D3D8Calls("CreateDevice").size(), 1u);
  EXPECT_EQ(D3D8Calls("CreateIndexBuffer").size(), 2u);
  EXPECT_EQ(D3D8Calls("CreateVertexBuffer").size(), 5u);
  EXPECT_EQ(D3D8Calls("BeginScene").size(), 1u);
  EXPECT_EQ(mpR->mpDevice->TestCooperativeLevel(), D3D_OK);
  ASSERT_NE(gRenderBatch.mpIB, nullptr);
  EXPECT_NE(gRenderBatch.mpIB->mpIB, nullptr);
  mpR->mfUnLock();

  // A rebuild that fails says so and draws nothing.
  D3D8StandIn().mbDeviceLost = true;
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 0);
  D3D8StandIn().mbDeviceLost = false;
  D3D8StandIn().mCreateDeviceResult = E_FAIL;
  mHost.mConsole.Clear();
  EXPECT_EQ(mpR->mfLock(0, 0, 0, 0), 0);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "Failed resetting 3D environment\n");
  mpR->mfRB_Free();
}

TEST_F(D3DFrame, LogFileOpensAtTheNextFrameAndALongOneStartsEmpty)
{
  {
    std::ofstream old("Direct3D.log");
    old << std::string(70000, 'x');
  }
  mHost.mVariables.Set("d3d8_Log", "1");
  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  ASSERT_NE(mpR->mLogFile, nullptr);
  mpR->mfUnLock();
  mHost.mVariables.Set("d3d8_Log", "0");
  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  EXPECT_EQ(mpR->mLogFile, nullptr);
  mpR->mfUnLock();
  std::ifstream in("Direct3D.log");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find('x'), std::string::npos);
  EXPECT_NE(text.find("Direct3D Log file open: "), std::string::npos);
  EXPECT_NE(text.find("*********** BeginFrame ************\n"), std::string::npos);
  EXPECT_NE(text.find("Direct3D Log file close: "), std::string::npos);
  EXPECT_LT(text.size(), 2000u);
}

// ---- the view ----

TEST_F(D3DFrame, FogFollowsTheRenderersFogMode)
{
  mpR->mFogMode = 1;
  mpR->mFogRange = 0.5f;
  mpR->mFogRGB[0] = 1.0f;
  mpR->mFogRGB[1] = 0.5f;
  mpR->mFogRGB[2] = 0.0f;
  mpR->mfSetViewFog();
  EXPECT_EQ(Calls(), (Strings{"SetRenderState(28, 1)", "SetRenderState(35, 3)", "SetRenderState(36, " + Bits(1.0f) + ")",
                              "SetRenderState(37, " + Bits(5000.0f) + ")", "SetRenderState(34, 4294934272)"}));
  Forget();
  mpR->mFogMode = 3;
  mpR->mfSetViewFog();
  EXPECT_EQ(Calls()[2], "SetRenderState(38, " + Bits(0.5f * 0.0001f) + ")");
  Forget();
  mHost.mVariables.Set("d3d8_NoHWfog", "1");
  mpR->mfSetViewFog();
  EXPECT_EQ(Calls(), Strings{"SetRenderState(28, 0)"});
}

TEST_F(D3DFrame, FirstScenePassClearsAndAPortalViewClipsWithPlaneZero)
{
  mpR->mCurState = 0x100;
  mpR->mbFrameCleared = 0;
  memset(&gCurView, 0, sizeof(gCurView));
  gCurView.mViewport[0] = 10;
  gCurView.mViewport[1] = 20;   // from the bottom
  gCurView.mViewport[2] = 300;
  gCurView.mViewport[3] = 200;
  gCurView.mFlags = VIEW_CLIP;
  const float plane[4] = {0, 0, 1, 64};
  memcpy(gCurView.mClipPlane, plane, sizeof(plane));
  // The clear colour the open or the lock took from r_SkyColor.
  const float tan[4] = {0.8f, 0.7f, 0.4f, 1.0f};
  memcpy(gClearColor, tan, sizeof(tan));
  EXPECT_EQ(mpR->mfBeginScenePass(1), D3D_OK);
  EXPECT_EQ(Calls(), (Strings{"SetViewport(10, 260, 300, 200, 0, 1)", "SetRenderState(47, 0)",
                              "SetRenderState(28, 0)", "Clear(0, 0x3, 0xffccb266, 1, 0)",
                              "SetClipPlane(0, 0 0 1 -64)", "SetRenderState(152, 1)", "SetTransform(2)"}));
  // The next pass neither clears nor clips.
  Forget();
  gCurView.mFlags = 0;
  mpR->mfBeginScenePass(1);
  EXPECT_EQ(Calls(), (Strings{"SetViewport(10, 260, 300, 200, 0, 1)", "SetRenderState(47, 0)",
                              "SetRenderState(152, 0)", "SetTransform(2)"}));
}

// An entity's draws fold its placement into the view matrix, and the device takes the clip plane
// in the space that matrix maps from: the entity's. An entity at height 100, turned a quarter
// about x (its y along the world's z), meets the plane z = 64 at its own y = -36.
TEST_F(D3DFrame, AnEntitysClipPlaneIsInItsOwnSpace)
{
  memset(&gCurView, 0, sizeof(gCurView));
  gCurView.mFlags = VIEW_CLIP;
  const float plane[4] = {0, 0, 1, 64};
  memcpy(gCurView.mClipPlane, plane, sizeof(plane));
  CCObject entity{};
  entity.mOrigin[2] = 100;
  entity.mAxes[0][0] = 1;
  entity.mAxes[1][2] = 1;
  entity.mAxes[2][1] = -1;
  mpR->mfSetViewClipPlane(&entity);
  mpR->mfSetViewClipPlane(nullptr);
  EXPECT_EQ(Calls(), (Strings{"SetClipPlane(0, 0 1 0 36)", "SetClipPlane(0, 0 0 1 -64)"}));
}

// A lightmap page clamps on the stage that shows it, so that filtering at a block on the page's
// edge does not reach the opposite edge; the next texture that is not a page wraps again.
TEST_F(D3DFrame, ALightmapPageClampsItsStage)
{
  const unsigned char texels[16 * 4] = {};
  STexPicD3D* page = D3D_CreateTextureFromData("$lightmap0", 4, 4, FT_LIGHTMAP | FT_NOMIPS, texels, 0);
  STexPicD3D* plain = D3D_CreateTextureFromData("plain", 4, 4, FT_NOMIPS, texels, 0);
  ASSERT_TRUE(page && plain);
  // Each bind and the addressing it sets on stage 1: 3 clamp, 1 wrap, 0 unchanged.
  struct SBindCase
  {
    STexPicD3D* mpPic;
    int mnAddress;
  };
  const SBindCase kBinds[] = {{page, 3}, {page, 0}, {plain, 1}, {plain, 0}, {page, 3}};
  mpR->mCurStage = 1;
  for (size_t i = 0; i < sizeof(kBinds) / sizeof(kBinds[0]); i++)
  {
    Forget();
    mpR->mfBindTexture(kBinds[i].mpPic->mBind, 0);
    int set[4] = {};
    for (const std::string& c : Calls())
      for (int a = 1; a <= 3; a += 2)
        set[a] += c == "SetTextureStageState(1, 13, " + std::to_string(a) + ")" ||
                  c == "SetTextureStageState(1, 14, " + std::to_string(a) + ")";
    EXPECT_EQ(set[3], kBinds[i].mnAddress == 3 ? 2 : 0) << "bind " << i << ::testing::PrintToString(Calls());
    EXPECT_EQ(set[1], kBinds[i].mnAddress == 1 ? 2 : 0) << "bind " << i << ::testing::PrintToString(Calls());
  }
  mpR->mCurStage = 0;
}

TEST_F(D3DFrame, ProjectionPutsTheNearPlaneAtDepthZeroAndTheFarOneAtOne)
{
  mHost.mVariables.Set("r_ZNear", "4");
  mHost.mVariables.Set("r_ZFar", "4096");
  gHostView.mFovX = 90;
  gHostView.mFovY = 73.74f;
  mpR->mfSetProjection();
  const D3DMATRIX& m = mpR->mpDevice->mProjection;
  for (float z : {4.0f, 4096.0f})
  {
    // Row vector (0, 0, -z, 1) times the matrix.
    const float depth = -z * m.m[2][2] + m.m[3][2], w = -z * m.m[2][3] + m.m[3][3];
    EXPECT_NEAR(depth / w, z == 4.0f ? 0.0f : 1.0f, 1e-5f) << z;
  }
  EXPECT_NEAR(m.m[0][0], 1.0f, 1e-5f);
}

}  // namespace
