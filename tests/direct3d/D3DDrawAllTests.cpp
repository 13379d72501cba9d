// Quillax's draw loop on the recording device, where it differs from the other back-end's: the
// depth hack squeezes the viewport's far depth, the loop leaves cull kind 1 (counter-clockwise in
// a mirrored view), its own bad-sort message, its timing lines and fill guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/Portals.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/direct3d/D3DTestRenderer.h"

namespace
{
uint64_t FixedClock() { return 1000; }

int gnFilled;

// Fills one vertex and no index: the batch end has nothing to draw.
class CMarkElement : public CRendElement
{
public:
  CMarkElement(bool objectSpace, bool throws = false) : mbThrows(throws) { mFlags = objectSpace ? 1 : 0; }
  void mfFillRB() override
  {
    if (mbThrows)
      throw 7;
    gRenderBatch.mnVerts++;
    gnFilled++;
  }
  bool mbThrows;
};

// A mirror's face for the warp zone: a plane facing the eye, one vertex in view; its fill notes
// itself among the device's calls with the routine its effector draws by.
class CMirrorElement : public CRendElement
{
public:
  void mfGetPlane(SPlane* plane) override
  {
    *plane = SPlane{};
    plane->mNormal[0] = -1;
    plane->mDist = -100;
  }
  int mfTransformVerts(const float*, const float*, float* outA, float* outB, int limit) override
  {
    if (limit < 1)
      return 0;
    for (int k = 0; k < 4; k++)
      outA[k] = outB[k] = k == 0 ? 100.0f : k == 3 ? 1.0f : 0.0f;
    return 1;
  }
  void mfFillRB() override
  {
    gRenderBatch.mnVerts++;
    const bool portal = gRenderBatch.mpEffector &&
                        gRenderBatch.mpEffector->mpfnRender == &CRender3DD3D::mfRenderPortalEffector;
    D3D8StandIn().mCalls.push_back(portal ? "fill by the portal routine" : "fill");
  }
};

const int kEffectors = 3;

uint32_t Key(int ef, int entity = 0, int sort = 3)
{
  return (uint32_t)sort << 28 | (uint32_t)entity << 18 | (uint32_t)ef << 7;
}

class D3DDrawAll : public CD3DRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(SetRes(), 1) << Printed();
    mpR->mfAllocRenderBuffer();
    std::swap(mSaved.mData, gEffectors.mData);
    std::swap(mSaved.mnUse, gEffectors.mnUse);
    std::swap(mSaved.mnMax, gEffectors.mnMax);
    ASSERT_TRUE(gEffectors.Grow(kEffectors));
    for (int i = 0; i < kEffectors; i++)
    {
      snprintf(mEf[i].mName, sizeof(mEf[i].mName), "Test/%d", i);
      mEf[i].mId = i;
      mEf[i].mSort = 3;
      mEf[i].mCull = 2;
      mEf[i].mpfnRender = &CRender3DD3D::mfRenderEffector;
      gEffectors[i] = &mEf[i];
    }
    for (int i = 0; i < 2; i++)
    {
      for (int k = 0; k < 3; k++)
        mObjects[i].mAxes[k][k] = 1.0f;
      mList[i] = &mObjects[i];
    }
    gHostView.mnEntities = 2;
    gHostView.mpEntities = mList;
    for (int i = 0; i < 16; i++)
      gCurView.mModelView[i] = i % 5 == 0 ? 1.0f : 0.0f;
    gnFilled = 0;
    mHost.mConsole.Clear();
  }
  void TearDown() override
  {
    if (mpR->mLogFile)
    {
      fclose(mpR->mLogFile);
      mpR->mLogFile = nullptr;
    }
    ClockSetSource(nullptr);
    mpR->mfRB_Free();
    gHostView = SHostView{};
    gEffectors.Free();
    std::swap(mSaved.mData, gEffectors.mData);
    std::swap(mSaved.mnUse, gEffectors.mnUse);
    std::swap(mSaved.mnMax, gEffectors.mnMax);
    gRenderBatch.mpEffector = nullptr;
    gRenderBatch.mpLayers = nullptr;
    gCullMode = -1;
    gCurView.mFlags = 0;
  }

  // Draws the items with the call log cleared first; the calls.
  std::vector<std::string> Draw(const std::vector<std::pair<uint32_t, CRendElement*>>& items)
  {
    for (size_t i = 0; i < items.size(); i++)
      gRendItems[i] = {items[i].first, items[i].second};
    gnRendItems = (int)items.size();
    D3D8StandIn().mCalls.clear();
    mpR->mfRB_DrawAll(0, (int)items.size());
    return D3D8StandIn().mCalls;
  }
  static std::vector<std::string> Starting(const std::vector<std::string>& calls, const std::string& prefix)
  {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0)
        out.push_back(c);
    return out;
  }

  SEffector mEf[kEffectors] = {};
  CCObject mObjects[2] = {};
  CCObject* mList[2] = {};
  TArray<SEffector*> mSaved;
};
}  // namespace

// A view model's object draws with the viewport's far depth at 0.3; the next world item puts the
// pass's far depth back, the near depth untouched both times.
TEST_F(D3DDrawAll, DepthHackSqueezesOnlyTheViewportsFarDepth)
{
  mObjects[1].mFlags = FOB_VIEW_MODEL;
  CMarkElement weapon(true), wall(true);
  const std::vector<std::string> viewports =
      Starting(Draw({{Key(1, 1), &weapon}, {Key(2), &wall}}), "SetViewport(");
  EXPECT_EQ(gnFilled, 2);
  ASSERT_GE(viewports.size(), 3u) << ::testing::PrintToString(viewports);  // pass, hack, back
  EXPECT_EQ(viewports[1], "SetViewport(0, 0, 640, 480, 0, 0.3)");
  EXPECT_EQ(viewports[2], "SetViewport(0, 0, 640, 480, 0, 1)");
  EXPECT_EQ(viewports.back(), "SetViewport(0, 0, 640, 480, 0, 1)");
}

// The loop leaves cull kind 1: clockwise, counter-clockwise in a mirrored view.
TEST_F(D3DDrawAll, LoopLeavesCullKindOneTurnedByTheMirror)
{
  for (int mirror : {0, 1})
  {
    SCOPED_TRACE(mirror);
    gCullMode = -1;
    gCurView.mFlags = mirror ? VIEW_MIRROR : 0;
    CMarkElement e(true);
    const std::vector<std::string> culls = Starting(Draw({{Key(1), &e}}), "SetRenderState(22, ");
    ASSERT_FALSE(culls.empty());
    EXPECT_EQ(culls.back(), mirror ? "SetRenderState(22, 3)" : "SetRenderState(22, 2)");
    EXPECT_EQ(gCullMode, 1);
  }
}

TEST_F(D3DDrawAll, BadSortValueIsReportedInItsOwnWordsAndDrawn)
{
  mEf[2].mSort = 0;
  CMarkElement e(true);
  Draw({{Key(2, 0, 0), &e}});
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "ERROR: bad eSort value (0) in Effector 'Test/2'\n");
  EXPECT_EQ(gnFilled, 1);
}

// With the log open: the sky's and the effectors' times in their own format, and a failing fill
// named by the fill guard and the batch's effector before the loop's guard.
TEST_F(D3DDrawAll, LoggingLoopTimesAndNamesAFailingFill)
{
  ClockSetSource(FixedClock);
  mpR->mLogFile = fopen("drawall.log", "w");
  ASSERT_NE(mpR->mLogFile, nullptr);
  CMarkElement good(true), bad(true, true);
  Draw({{Key(1), &good}});
  EXPECT_THROW(Draw({{Key(2), &bad}}), int);
  fclose(mpR->mLogFile);
  mpR->mLogFile = nullptr;
  std::ifstream in("drawall.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find(" Time 'RenderSky': "), std::string::npos) << log.str();
  EXPECT_NE(log.str().find(" ms\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("  Time 'RenderEffectors': 0.000000 msec\n"), std::string::npos) << log.str();
  const std::string stack = mHost.mConsole.Texts(SConsoleMessage::CallStack);
  const size_t fill = stack.find("CRender3DD3D::mfFillEffector");
  const size_t effector = stack.find("(Effector: 'Test/2')");
  const size_t loop = stack.find("CRender3DD3D::mfRB_DrawAllLog");
  EXPECT_NE(fill, std::string::npos) << stack;
  EXPECT_LT(fill, effector);
  EXPECT_LT(effector, loop);
  EXPECT_NE(loop, std::string::npos) << stack;
}

// A mirror's group: the view through it is drawn (its own viewport and scene), then, back in the
// view that holds it, the depths are cleared, user clipping is switched off and the surface is
// filled through the portal routine; the effector's own routine is back afterwards.
TEST_F(D3DDrawAll, WarpZoneDrawsTheViewThenItsSurfacesUnclipped)
{
  gHostView.mFlags = HOSTVIEW_NOWORLD;
  gCurView.mAxes[0][0] = gCurView.mAxes[1][1] = gCurView.mAxes[2][2] = 1;
  static SPortalGroup group;
  group = SPortalGroup{};
  const SPlane plane = [] {
    SPlane p{};
    p.mNormal[0] = -1;
    p.mDist = -100;
    return p;
  }();
  group.mpPlane = &plane;
  group.mnEntity = -1;
  group.mnSurfaces = 1;
  CMirrorElement mirror;
  group.mSurfaces[0] = {&mEf[1], &mirror, -1};
  SRenderView saved = gCurView;
  D3D8StandIn().mCalls.clear();
  EXPECT_EQ(mpR->mfRenderWarpZone(&group, &saved), 1);
  const std::vector<std::string>& calls = D3D8StandIn().mCalls;
  const auto at = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  const long view = at("SetViewport(0, 0, 640, 480, 0, 1)");
  const long clear = at("Clear(0, 0x2, 0x00000000, 1, 0)");
  const long unclip = at("SetRenderState(152, 0)");
  const long fill = at("fill by the portal routine");
  EXPECT_LT(view, clear) << ::testing::PrintToString(calls);
  EXPECT_LT(clear, unclip) << ::testing::PrintToString(calls);
  EXPECT_LT(unclip, fill) << ::testing::PrintToString(calls);
  EXPECT_LT(fill, (long)calls.size()) << ::testing::PrintToString(calls);
  EXPECT_EQ(mEf[1].mpfnRender, &CRender3DD3D::mfRenderEffector);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "");
}

// A group without surfaces, or whose surfaces give no view, draws nothing and answers 0.
TEST_F(D3DDrawAll, WarpZoneWithoutAViewDrawsNothing)
{
  static SPortalGroup group;
  group = SPortalGroup{};
  group.mnEntity = -1;
  SRenderView saved = gCurView;
  D3D8StandIn().mCalls.clear();
  EXPECT_EQ(mpR->mfRenderWarpZone(&group, &saved), 0);
  CMarkElement blind(true);  // gives no vertices
  group.mnSurfaces = 1;
  group.mSurfaces[0] = {&mEf[1], &blind, -1};
  EXPECT_EQ(mpR->mfRenderWarpZone(&group, &saved), 0);
  EXPECT_TRUE(D3D8StandIn().mCalls.empty()) << ::testing::PrintToString(D3D8StandIn().mCalls);
  EXPECT_EQ(gnFilled, 0);
}
