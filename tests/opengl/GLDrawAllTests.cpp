// The draw loop on the recording driver: batches by effector, fog volume and lit bit, object
// transforms and lighting entities, the depth hack, entity light once a frame, the clamped range,
// the error of a bad sort value, the logging loop's times and guards, and the warp zone's
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Clock.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/Portals.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/opengl/GLTestRenderer.h"

namespace
{
uint64_t FixedClock() { return 1000; }

// A clock that moves only when the driver is asked for pixels, as if each read waited for it.
const uint64_t kReadTicks = 1000000;
uint64_t ReadPixelsClock()
{
  uint64_t ticks = 0;
  for (const std::string& c : RecordingGL().mCalls)
    ticks += c.compare(0, 13, "glReadPixels(") == 0 ? kReadTicks : 0;
  return ticks;
}

// What an element saw when it was filled.
struct SFillNote
{
  int mnElement;
  bool mbNewBatch;            // the batch was empty: the loop started it for this element
  SEffector* mpEffector;
  CCObject* mpCurObject;
  CCObject* mpLightObject;
  float mAmbient[3];          // the entity light the colour generators would read
  float mDirected[3];
};
std::vector<SFillNote> gFills;

// Fills nothing but a mark: one vertex, no index, so that the batch end has nothing to draw.
class CNoteElement : public CRendElement
{
public:
  CNoteElement(int n, bool objectSpace, bool throws = false) : mn(n), mbThrows(throws)
  {
    mFlags = objectSpace ? 1 : 0;
  }
  void mfFillRB() override
  {
    if (mbThrows)
      throw 7;
    SRenderBatch& rb = gRenderBatch;
    gFills.push_back({mn, rb.mnVerts == 0, rb.mpEffector, gpCurObject, gpLightObject,
                      {gEntityAmbient[0], gEntityAmbient[1], gEntityAmbient[2]},
                      {gEntityDirected[0], gEntityDirected[1], gEntityDirected[2]}});
    rb.mnVerts++;
  }
  int mn;
  bool mbThrows;
};

// A mirror's face for the warp zone: a plane facing the eye, one vertex in view; its fill notes
// among the driver's calls the routine its effector draws by and the depth slice in force.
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
                        gRenderBatch.mpEffector->mpfnRender == &CRender3DOpenGL::mfRenderPortalEffector;
    char note[96];
    snprintf(note, sizeof(note), "fill by the %s routine in [%g, %g]", portal ? "portal" : "own",
             gpRenderOGL->mDepthMin, gpRenderOGL->mDepthMax);
    RecordingGL().mCalls.push_back(note);
  }
};

// A world face of one triangle level in z, about a centre, whose fill is noted as CNoteElement's.
class CNoteFace : public CREFace
{
public:
  CNoteFace(int n, float x, float y, float z) : mn(n)
  {
    const float corners[3][2] = {{-1, -1}, {1, -1}, {0, 1}};
    for (int v = 0; v < 3; v++)
    {
      mVerts[v] = SWorldElementVertex{};
      mVerts[v].mPos[0] = x + corners[v][0];
      mVerts[v].mPos[1] = y + corners[v][1];
      mVerts[v].mPos[2] = z;
    }
    mpVerts = mVerts;
    mnVerts = 3;
    mbShared = 1;  // the arrays are the test's
  }
  void mfFillRB() override
  {
    SRenderBatch& rb = gRenderBatch;
    gFills.push_back({mn, rb.mnVerts == 0, rb.mpEffector, gpCurObject, gpLightObject, {}, {}});
    rb.mnVerts++;
  }
  int mn;
  SWorldElementVertex mVerts[3];
};

const int kEffectors = 4;

uint32_t Key(int ef, int entity = 0, int fog = 0, int lit = 0, int sort = 3)
{
  return (uint32_t)sort << 28 | (uint32_t)entity << 18 | (uint32_t)ef << 7 | (uint32_t)fog << 1 |
         (uint32_t)lit;
}
}  // namespace

class GLDrawAll : public CGLRendererTest
{
protected:
  GLDrawAll()
  {
    ResetRecordingGL();
    RegisterRecordingGL("RecGL.dll");
    RecordingGL().mExtensions = "GL_EXT_compiled_vertex_array";
    BindDriver("OpenGL.RecGL");
    mpGL->mFeatures = 0;
    mpGL->mfAllocRenderBuffer();
    mpGL->mDepthMin = 0.0f;
    mpGL->mDepthMax = 1.0f;

    // The test's effectors stand in for the registry's table while it runs.
    std::swap(mSaved.mData, gEffectors.mData);
    std::swap(mSaved.mnUse, gEffectors.mnUse);
    std::swap(mSaved.mnMax, gEffectors.mnMax);
    EXPECT_TRUE(gEffectors.Grow(kEffectors));
    for (int i = 0; i < kEffectors; i++)
    {
      SEffector& ef = mEf[i];
      snprintf(ef.mName, sizeof(ef.mName), "Test/%d", i);
      ef.mId = i;
      ef.mSort = 3;
      ef.mCull = 2;
      ef.mpfnRender = &CRender3DOpenGL::mfRenderEffector;
      gEffectors[i] = &ef;
    }

    // Entities 1 to 3; entity 0 is never drawn.
    for (int i = 0; i < 4; i++)
    {
      mObjects[i].mOrigin[0] = 100.0f * (float)i;
      for (int k = 0; k < 3; k++)
        mObjects[i].mAxes[k][k] = 1.0f;
      mList[i] = &mObjects[i];
    }
    gHostView.mnEntities = 4;
    gHostView.mpEntities = mList;
    // The world's matrix: the identity, so that an object's is its own transform.
    for (int i = 0; i < 16; i++)
      gCurView.mModelView[i] = i % 5 == 0 ? 1.0f : 0.0f;
    gnFrameID = 5;
    gSunDir[2] = 1.0f;
    gFills.clear();
    RecordingGL().mCalls.clear();
    mHost.mConsole.Clear();
  }
  ~GLDrawAll() override
  {
    if (mpGL->mLogFile)
    {
      fclose(mpGL->mLogFile);
      mpGL->mLogFile = nullptr;
    }
    ClockSetSource(nullptr);
    gHostView = SHostView{};
    gEffectors.Free();
    std::swap(mSaved.mData, gEffectors.mData);
    std::swap(mSaved.mnUse, gEffectors.mnUse);
    std::swap(mSaved.mnMax, gEffectors.mnMax);
    gRenderBatch.mpEffector = nullptr;
    gRenderBatch.mpLayers = nullptr;
    UnRegisterStandInModule("RecGL.dll");
  }

  // Puts the items at the start of the frame's list and draws them.
  void Draw(const std::vector<std::pair<uint32_t, CRendElement*>>& items)
  {
    for (size_t i = 0; i < items.size(); i++)
      gRendItems[i] = {items[i].first, items[i].second};
    gnRendItems = (int)items.size();
    mpGL->mfRB_DrawAll(0, (int)items.size());
  }
  std::vector<bool> Batches() const
  {
    std::vector<bool> out;
    for (const SFillNote& f : gFills)
      out.push_back(f.mbNewBatch);
    return out;
  }
  std::vector<std::string> CallsOf(const char* name) const
  {
    std::vector<std::string> out;
    const std::string prefix = std::string(name) + "(";
    for (const std::string& c : RecordingGL().mCalls)
      if (c.compare(0, prefix.size(), prefix) == 0)
        out.push_back(c);
    return out;
  }

  SEffector mEf[kEffectors] = {};
  CCObject mObjects[4] = {};
  CCObject* mList[4] = {};
  TArray<SEffector*> mSaved;
};

// Which items start a batch: a change of effector, fog volume or lit bit, or of the transform
// entity; one effector's items share a batch across lighting entities and identical keys.
TEST_F(GLDrawAll, BatchesEndOnEffectorFogLitBitAndTransformEntity)
{
  struct SBatchCase
  {
    const char* mWhat;
    uint32_t mKeys[2];
    bool mbObjectSpace[2];
    bool mbSecondIsNew;
  };
  const SBatchCase kCases[] = {
    {"same key", {Key(1), Key(1)}, {false, false}, false},
    {"fog volume", {Key(1, 0, 1), Key(1, 0, 2)}, {false, false}, true},
    {"lit bit", {Key(1, 0, 0, 0), Key(1, 0, 0, 1)}, {false, false}, true},
    {"effector", {Key(1), Key(2)}, {false, false}, true},
    {"transform entity", {Key(1), Key(1, 2)}, {false, true}, true},
    {"lighting entities", {Key(1, 1), Key(1, 2)}, {false, false}, false},
    {"entity without an object", {Key(1), Key(1, 9)}, {false, true}, false},
  };
  for (const SBatchCase& c : kCases)
  {
    gFills.clear();
    CNoteElement a(0, c.mbObjectSpace[0]), b(1, c.mbObjectSpace[1]);
    Draw({{c.mKeys[0], &a}, {c.mKeys[1], &b}});
    ASSERT_EQ(gFills.size(), 2u) << c.mWhat;
    EXPECT_EQ(Batches(), (std::vector<bool>{true, c.mbSecondIsNew})) << c.mWhat;
    EXPECT_EQ(gFills[1].mpEffector, &mEf[(c.mKeys[1] >> 7) & 0x7FF]) << c.mWhat;
  }
}

// Geometry in its entity's space draws with the entity as the current object and its transform
// loaded; other geometry of an entity only lights by it. An entity number beyond the frame's
// objects is drawn as world geometry, and so is geometry of no entity sorted after an entity's.
TEST_F(GLDrawAll, ObjectsOfTransformAndLightingEntities)
{
  CNoteElement world(0, true), placed(1, true), lit(2, false), placed3(3, true), stray(4, true),
      later(5, true);
  Draw({{Key(1), &world}, {Key(1, 1), &placed}, {Key(1, 2), &lit}, {Key(1, 3), &placed3},
        {Key(1, 900), &stray}, {Key(2, 0, 0, 0, 4), &later}});
  ASSERT_EQ(gFills.size(), 6u);
  EXPECT_EQ(gFills[0].mpCurObject, nullptr);
  EXPECT_EQ(gFills[1].mpCurObject, &mObjects[1]);
  EXPECT_EQ(gFills[2].mpCurObject, nullptr);
  EXPECT_EQ(gFills[2].mpLightObject, &mObjects[2]);
  EXPECT_EQ(gFills[3].mpCurObject, &mObjects[3]);
  // World geometry sorted after an entity's has no object.
  EXPECT_EQ(gFills[4].mpCurObject, nullptr);
  EXPECT_EQ(gFills[5].mpCurObject, nullptr);
  // The object's transform: its origin (100, 0, 0) in the matrix loaded for it, then the world's.
  bool objectLoaded = false;
  for (const std::string& c : CallsOf("glLoadMatrixf"))
    objectLoaded = objectLoaded || c.find("100") != std::string::npos;
  EXPECT_TRUE(objectLoaded);
  EXPECT_EQ(memcmp(gModelView, gCurView.mModelView, sizeof(gModelView)), 0);
}

// A poly blend the host made writes its quad where its entity stands in the world: the draw loop
// lights it by the entity and loads no transform of the entity's, so that the entity at x = 100
// has its quad around x = 100, not 200.
TEST_F(GLDrawAll, AHostsPolyBlendIsPlacedOnceAtItsEntity)
{
  gEf.gOrients[0] = SOrient{};
  gEf.gOrients[0].mFlags = 1;
  gEf.gnOrients = 1;
  CRendElement* blend = ClientEffectCreateForHost(RE_POLYBLEND);
  ASSERT_NE(blend, nullptr);
  Draw({{Key(1, 1), blend}});
  for (const std::string& c : CallsOf("glLoadMatrixf"))
    EXPECT_EQ(c.find("100"), std::string::npos) << c;
  EXPECT_EQ(memcmp(gModelView, gCurView.mModelView, sizeof(gModelView)), 0);
  // The quad's corners as the fill left them in the batch's memory: within its half size of 8
  // around the entity's origin, in world space.
  const SRenderBatch& rb = gRenderBatch;
  for (int v = 0; v < 4; v++)
  {
    const float* p = (const float*)(rb.mpVerts + (size_t)v * rb.mnStride);
    EXPECT_NEAR(p[0], 100, 8.01f) << v;
  }
  RendElementDelete(blend);
}

// A corona's depth read waits for the device to draw what went before it: the wait is the
// device's time, not the front end's.
TEST_F(GLDrawAll, ACoronasDepthReadIsTheDevicesTimeNotTheFrontEnds)
{
  ClockSetSource(ReadPixelsClock);
  gEf.gOrients[0] = SOrient{};
  gEf.gOrients[0].mFlags = 1;
  gEf.gnOrients = 1;
  CRendElement* corona = ClientEffectCreateForHost(RE_POLYBLEND);
  ASSERT_NE(corona, nullptr);
  CREFlare flare;
  flare.mViews[0].mScreenX = flare.mViews[0].mScreenY = 5;
  gCurView.mViewport[2] = gCurView.mViewport[3] = 100;
  mObjects[1].mREFlags = FOB_RE_FLARE;
  mObjects[1].mElement = &flare;
  mpGL->mFrontEndTime = mpGL->mDeviceWaitTime = 0;
  Draw({{Key(1, 1), corona}});
  EXPECT_EQ(CallsOf("glReadPixels").size(), 1u);
  EXPECT_DOUBLE_EQ(mpGL->mDeviceWaitTime, (float)(kReadTicks * gSecondsPerTick));
  EXPECT_EQ(mpGL->mFrontEndTime, 0.0f);
  RendElementDelete(corona);
}

// An object with the view model's flag draws in the near slice of the depth range; the next world
// item restores the pass's range, and so does the end of the loop.
TEST_F(GLDrawAll, DepthHackObjectDrawsInTheNearSlice)
{
  mObjects[1].mFlags = FOB_VIEW_MODEL;
  CNoteElement weapon(0, true), wall(1, true);
  Draw({{Key(1, 1), &weapon}, {Key(2), &wall}});
  ASSERT_EQ(gFills.size(), 2u);
  const std::vector<std::string> ranges = CallsOf("glDepthRange");
  const std::string hack = GLCallText("glDepthRange", 0.0, 0.3);
  const std::string normal = GLCallText("glDepthRange", 0.0, 1.0);
  const auto at = std::find(ranges.begin(), ranges.end(), hack);
  ASSERT_NE(at, ranges.end());
  ASSERT_NE(at + 1, ranges.end());
  EXPECT_EQ(*(at + 1), normal);
  EXPECT_EQ(ranges.back(), normal);
}

// Entity light is worked out once a frame per object and shared through the light parent: a
// light already worked out this frame stays as it is, colours and direction, whatever was lit
// in between (a portal view, another entity), and the child draws with its parent's.
TEST_F(GLDrawAll, EntityLightOnceAFrameThroughTheLightParent)
{
  mEf[1].mFlags = EF_LIGHTING;
  mEf[2].mFlags = EF_LIGHTING;
  mpGL->mfInvOverbright = 1.0f;  // the light of a world without a grid, toward the sun
  mpGL->mnOverbright255 = 255;
  mObjects[1].mpLightParent = &mObjects[3];
  // A lamp by entity 2 (at x 200) alone: its light differs from entity 3's.
  SDynLight lamp{};
  lamp.mOrigin[0] = 200;
  lamp.mOrigin[2] = 20;
  lamp.mRadius = 4;
  lamp.mColor[0] = 1;
  gDynLights[0] = lamp;
  gnDynLights = 1;
  CNoteElement child(0, true), own(1, true), parent(2, true), again(3, true);
  // Entity 2 again after entity 3, by a later sort value.
  Draw({{Key(1, 1), &child}, {Key(1, 2), &own}, {Key(2, 3), &parent}, {Key(1, 2, 0, 0, 5), &again}});
  gnDynLights = 0;
  ASSERT_EQ(gFills.size(), 4u);
  EXPECT_EQ(mObjects[3].mnLightFrame, gnFrameID);
  EXPECT_NE(mObjects[1].mnLightFrame, gnFrameID);
  EXPECT_EQ(memcmp(mObjects[1].mLightDir, mObjects[3].mLightDir, sizeof(mObjects[1].mLightDir)), 0);
  EXPECT_NEAR(mObjects[3].mLightDir[0] * mObjects[3].mLightDir[0] +
                  mObjects[3].mLightDir[1] * mObjects[3].mLightDir[1] +
                  mObjects[3].mLightDir[2] * mObjects[3].mLightDir[2],
              1.0f, 1e-3f);

  auto same = [](const SFillNote& a, const SFillNote& b) {
    return memcmp(a.mAmbient, b.mAmbient, sizeof(a.mAmbient)) == 0 &&
           memcmp(a.mDirected, b.mDirected, sizeof(a.mDirected)) == 0;
  };
  // The parent's light (the identity light: 150 directed, 150 + 32 ambient) for the child and the
  // parent; entity 2's own, with the lamp's red, both times.
  EXPECT_EQ(gFills[0].mAmbient[0], 182.0f);
  EXPECT_EQ(gFills[0].mDirected[1], 150.0f);
  EXPECT_GT(gFills[1].mDirected[0], gFills[0].mDirected[0]);
  EXPECT_TRUE(same(gFills[2], gFills[0]));
  EXPECT_TRUE(same(gFills[3], gFills[1]));
  EXPECT_FALSE(same(gFills[3], gFills[2]));
}

// The range is clamped to the frame's items; an empty range draws and counts nothing.
TEST_F(GLDrawAll, RangeIsClampedAndAnEmptyRangeDoesNothing)
{
  CNoteElement last(0, true);
  gRendItems[MAX_REND_ITEMS - 1] = {Key(1), &last};
  const int before = mpGL->mnRendElements;
  mpGL->mfRB_DrawAll(MAX_REND_ITEMS - 1, MAX_REND_ITEMS + 500);
  EXPECT_EQ(gFills.size(), 1u);
  EXPECT_EQ(mpGL->mnRendElements, before + 1);

  RecordingGL().mCalls.clear();
  mpGL->mfRB_DrawAll(5, 5);
  mpGL->mfRB_DrawAll(7, 3);
  EXPECT_TRUE(RecordingGL().mCalls.empty());
  EXPECT_EQ(mpGL->mnRendElements, before + 1);
}

// A first item whose effector has no sort value is reported and still drawn.
TEST_F(GLDrawAll, BadSortValueIsReportedAndDrawn)
{
  mEf[2].mSort = 0;
  CNoteElement e(0, true);
  Draw({{Key(2, 0, 0, 0, 0), &e}});
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "ERROR: bad eSort (0) in Effector 'Test/2'\n");
  EXPECT_EQ(gFills.size(), 1u);
}

// With the log open the loop times the sky and the effectors, and a fill that fails names the
// guards and the batch's effector.
TEST_F(GLDrawAll, LoggingLoopTimesAndNamesAFailingFill)
{
  ClockSetSource(FixedClock);
  mpGL->mLogFile = fopen("drawall.log", "w");
  ASSERT_NE(mpGL->mLogFile, nullptr);
  CNoteElement good(0, true);
  Draw({{Key(1), &good}});
  EXPECT_EQ(gFills.size(), 1u);

  CNoteElement bad(1, true, true);
  EXPECT_THROW(Draw({{Key(3), &bad}}), int);
  fclose(mpGL->mLogFile);
  mpGL->mLogFile = nullptr;
  std::ifstream in("drawall.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find(" Time 'RenderSky': 0 ms\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("  Time 'RenderEffectors': 0 ms\n"), std::string::npos) << log.str();
  const std::string stack = mHost.mConsole.Texts(SConsoleMessage::CallStack);
  const size_t fill = stack.find("CRender3DOpenGL::mfFillEffector");
  const size_t effector = stack.find("(Effector: 'Test/3')");
  const size_t loop = stack.find("CRender3DOpenGL::mfRB_DrawAllLog");
  EXPECT_NE(fill, std::string::npos) << stack;
  EXPECT_NE(effector, std::string::npos) << stack;
  EXPECT_NE(loop, std::string::npos) << stack;
  EXPECT_LT(fill, effector);
  EXPECT_LT(effector, loop);
}

// A portal group without surfaces, or whose view is not seen, draws nothing and answers 0.
TEST_F(GLDrawAll, WarpZoneWithoutAViewDrawsNothing)
{
  static SPortalGroup group;
  group = SPortalGroup{};
  group.mnEntity = -1;
  SRenderView saved{};
  mpGL->mnPortalDepth = 1;
  EXPECT_EQ(mpGL->mfRenderWarpZone(&group, &saved), 0);
  CNoteElement e(0, false);
  group.mnSurfaces = 1;
  group.mSurfaces[0] = {&mEf[1], &e, 0};
  EXPECT_EQ(mpGL->mfRenderWarpZone(&group, &saved), 0);
  EXPECT_TRUE(gFills.empty());
  EXPECT_EQ(mpGL->mnPortalDepth, 1);
  EXPECT_EQ(mEf[1].mpfnRender, &CRender3DOpenGL::mfRenderEffector);
}

// A mirror's group seen while the portal pass has the far half of the depth buffer: the view
// through it, then its depths cleared with depth writes on (the clear obeys the depth mask, and
// the portal view's last batch may have left it off: here a blended state), then the surface
// filled through the portal routine in the range of the view that holds it: the main view's near
// half for a portal of the main view (one level open), the portal views' far half for a portal
// seen inside a portal view (two levels), which would otherwise hide everything before it there.
// The effector's own routine is back after.
TEST_F(GLDrawAll, WarpZoneClearsTheViewsDepthsThenFillsItsSurfacesByThePortalRoutine)
{
  struct SCase
  {
    int mnLevel;
    const char* mFill;
  };
  const SCase kCases[] = {{1, "fill by the portal routine in [0, 0.5]"},
                          {2, "fill by the portal routine in [0.5, 1]"}};
  for (const SCase& c : kCases)
  {
    gHostView.mFlags = HOSTVIEW_NOWORLD;
    gCurView = SRenderView{};
    gCurView.mAxes[0][0] = gCurView.mAxes[1][1] = gCurView.mAxes[2][2] = 1;
    static SPortalGroup group;
    group = SPortalGroup{};
    static SPlane plane;
    CMirrorElement mirror;
    mirror.mfGetPlane(&plane);
    group.mpPlane = &plane;
    group.mnEntity = -1;
    group.mnSurfaces = 1;
    group.mSurfaces[0] = {&mEf[1], &mirror, -1};
    mpGL->mnDepthPartitions = mpGL->mnCurPartition = 1;
    mpGL->mnPortalDepth = c.mnLevel;
    mpGL->mfState(0x22);
    SRenderView saved = gCurView;
    RecordingGL().mCalls.clear();
    EXPECT_EQ(mpGL->mfRenderWarpZone(&group, &saved), 1) << c.mnLevel;

    const std::vector<std::string>& calls = RecordingGL().mCalls;
    const auto at = [&](const std::string& call) {
      return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const long depthOn = at(GLCallText("glDepthMask", GL_TRUE));
    const long clear = at(GLCallText("glClear", (GLbitfield)GL_DEPTH_BUFFER_BIT));
    const long fill = at(c.mFill);
    EXPECT_LT(depthOn, clear) << ::testing::PrintToString(calls);
    EXPECT_LT(clear, fill) << ::testing::PrintToString(calls);
    EXPECT_LT(fill, (long)calls.size()) << ::testing::PrintToString(calls);
    EXPECT_EQ(std::count(calls.begin() + depthOn, calls.begin() + clear, GLCallText("glDepthMask", GL_FALSE)),
              0);
    EXPECT_EQ(mEf[1].mpfnRender, &CRender3DOpenGL::mfRenderEffector);
  }
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "");
}

// Items whose effector id names no effector are not drawn, nor are their repeats put into the
// batch before them.
TEST_F(GLDrawAll, ItemsOfAnEffectorNotInTheTableAreNotDrawn)
{
  CNoteElement a(0, true), b(1, true), c(2, true);
  Draw({{Key(1), &a}, {Key(1000), &b}, {Key(1000), &c}});
  ASSERT_EQ(gFills.size(), 1u);
  EXPECT_EQ(gFills[0].mnElement, 0);
}

// A view kept to a rectangle of its window or clipped at a portal's plane leaves out the world
// faces that lie wholly beyond one of its side planes or behind the clip plane (past the margin
// for the rounding of the plane's distance): the device would draw nothing of them. A face is
// drawn where that is not sure, or where drawing it may leave a trace on later draws: a face of a
// deforming effector or of a procedural texture, a face of an entity, under r_NoCull, and in a
// view with neither a rectangle nor a clip plane. The faces on either side of one left out share
// their batch.
TEST_F(GLDrawAll, APortalViewLeavesOutTheWorldFacesItCannotDraw)
{
  const SRenderView savedView = gCurView;
  // Side planes keep |x| and |y| within 10; the clip plane keeps z from 5.
  const float sides[4][4] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10}, {0, -1, 0, -10}};
  enum EView { kPortal, kRectOnly, kClipOnly, kFull };
  enum EEffector { kPlain = 1, kDeforming = 2, kProcedural = 3 };
  struct SCase
  {
    const char* mWhat;
    EView mView;
    float mCentre[3];
    int mnEffector;
    int mnEntity;
    int mnNoCull;
    bool mbDrawn;
  };
  const SCase kCases[] = {
    {"inside", kPortal, {0, 0, 10}, kPlain, 0, 0, true},
    {"beyond a side plane", kPortal, {-20, 0, 10}, kPlain, 0, 0, false},
    {"beyond the top plane", kPortal, {0, 20, 10}, kPlain, 0, 0, false},
    {"across a side plane", kPortal, {-10.5f, 0, 10}, kPlain, 0, 0, true},
    {"behind the clip plane", kPortal, {0, 0, 0}, kPlain, 0, 0, false},
    {"behind the clip plane within its margin", kPortal, {0, 0, 4.995f}, kPlain, 0, 0, true},
    {"beyond a side plane, deforming", kPortal, {-20, 0, 10}, kDeforming, 0, 0, true},
    {"beyond a side plane, procedural texture", kPortal, {-20, 0, 10}, kProcedural, 0, 0, true},
    {"beyond a side plane, an entity's", kPortal, {-20, 0, 10}, kPlain, 1, 0, true},
    {"beyond a side plane, r_NoCull", kPortal, {-20, 0, 10}, kPlain, 0, 1, true},
    {"rectangle alone, beyond a side plane", kRectOnly, {-20, 0, 10}, kPlain, 0, 0, false},
    {"rectangle alone, behind the plane", kRectOnly, {0, 0, 0}, kPlain, 0, 0, true},
    {"clip plane alone, behind it", kClipOnly, {0, 0, 0}, kPlain, 0, 0, false},
    {"neither, beyond a side plane", kFull, {-20, 0, 10}, kPlain, 0, 0, true},
  };
  mEf[kDeforming].mDeforms.AddElem(SDeform{});
  STexLayer procedural{};
  procedural.mpProcedure = reinterpret_cast<CTexProcedure*>(&procedural);  // never called
  ASSERT_TRUE(mEf[kProcedural].mLayers.Grow(1));
  memset((void*)&mEf[kProcedural].mLayers[0], 0, sizeof(SEfLayer));
  mEf[kProcedural].mLayers[0].mTexLayers.AddElem(&procedural);
  for (const SCase& c : kCases)
  {
    gCurView = savedView;
    for (int i = 0; i < 4; i++)
    {
      SPlane& plane = gCurView.mFrustum[i];
      plane = SPlane{};
      memcpy(plane.mNormal, sides[i], sizeof(plane.mNormal));
      plane.mDist = sides[i][3];
      plane.mType = 5;
      PlaneSignMask(&plane);
    }
    const short viewport[4] = {0, 0, 64, 64}, rect[4] = {16, 16, 32, 32};
    memcpy(gCurView.mViewport, viewport, sizeof(viewport));
    if (c.mView == kPortal || c.mView == kRectOnly)
      memcpy(gCurView.mScissor, rect, sizeof(rect));
    if (c.mView == kPortal || c.mView == kClipOnly)
    {
      gCurView.mFlags |= VIEW_CLIP;
      const float clip[4] = {0, 0, 1, 5};
      memcpy(gCurView.mClipPlane, clip, sizeof(clip));
    }
    r_NoCull.mIntValue = c.mnNoCull;
    gFills.clear();
    CNoteFace face(0, c.mCentre[0], c.mCentre[1], c.mCentre[2]);
    Draw({{Key(c.mnEffector, c.mnEntity), &face}});
    r_NoCull.mIntValue = 0;
    EXPECT_EQ(gFills.size(), c.mbDrawn ? 1u : 0u) << c.mWhat;

    if (c.mView == kPortal && c.mnEffector == kPlain && c.mnEntity == 0 && c.mnNoCull == 0)
    {
      // Between two seen faces of its effector.
      gFills.clear();
      CNoteFace before(1, 0, 0, 10), after(2, 1, 1, 10);
      Draw({{Key(kPlain), &before}, {Key(kPlain), &face}, {Key(kPlain), &after}});
      std::vector<int> filled;
      for (const SFillNote& f : gFills)
        filled.push_back(f.mnElement);
      EXPECT_EQ(filled, c.mbDrawn ? (std::vector<int>{1, 0, 2}) : (std::vector<int>{1, 2})) << c.mWhat;
      const std::vector<bool> batches = Batches();
      EXPECT_EQ(std::count(batches.begin(), batches.end(), true), 1) << c.mWhat;
    }
  }
  mEf[kProcedural].mLayers[0].mTexLayers.Free();
  mEf[kProcedural].mLayers.Free();
  mEf[kDeforming].mDeforms.Free();
  gCurView = savedView;
}
