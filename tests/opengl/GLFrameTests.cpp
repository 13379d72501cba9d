// Frame begin and end: variables that take effect, draw buffers, errors, the log file, the
// stencil speed test and the overdraw read-back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "Platform/WGL/WGL.h"
#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace {

uint64_t sTicks;
uint64_t TestClock() { return sTicks; }

std::string ReadFile(const char* path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The renderer with the system driver bound and its window and context made, as an open leaves
// them.
class GLFrame : public CGLRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(WGLMesaAvailable()) << WGLMesaError();
    ASSERT_EQ(mpGL->mfLoadLibrary(), 1);
    gbHas_GL = 1;
    mpGL->mfFindProcs(0);
    ASSERT_EQ(gbHas_GL, 1);

    const std::string w = std::to_string(kWidth), h = std::to_string(kHeight);
    const char* vars[][2] = {{"vid_fullscreen", "0"}, {"vid_width", w.c_str()},
                             {"vid_height", h.c_str()}, {"vid_colordepth", "32"},
                             {"vid_zdepth", "24"}, {"vid_stencildepth", "8"}};
    for (auto& v : vars)
      mHost.mVariables.Define(v[0], v[1]);
    ASSERT_EQ(mpGL->mfSetMode(), 1) << Printed(4);
    mWnd = mpGL->mGLC.mhWnd;
    ASSERT_NE(mWnd, nullptr);
    mpGL->mWidth = kWidth;
    mpGL->mHeight = kHeight;
    mpGL->mbOpened = 1;
    ASSERT_EQ(mpGL->mStencilBits, 8);
    gStencilTestState = gStencilTestFrames = 0;
    // A frame begins with every variable as the host set it, none marked.
    for (SHostCVar* v : gCommonCVars)
      v->mFlags &= ~VF_MODIFIED;
    for (SHostCVar* v : gGLCVars)
      v->mFlags &= ~VF_MODIFIED;
    mHost.mConsole.Clear();
  }
  // The renderer was marked open by hand, not by an open: its deletion must not close it.
  void TearDown() override { mpGL->mbOpened = 0; }

  void Frame(float eye = 0.0f)
  {
    mpGL->mfLock(0, eye, 1.0f, 2.0f);
    mpGL->mfUnLock();
  }
  GLint DrawBuffer()
  {
    GLint buffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    return buffer;
  }

  static const int kWidth = 33, kHeight = 17;  // odd rows: no 4-byte row padding to hide behind
  HWND mWnd = nullptr;
};

TEST_F(GLFrame, ClearedFrameIsPresentedAndReadsBack)
{
  mHost.mVariables.Set("gl_Clear", "1");
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  Frame();
  const SWindowFrame* frame = GetWindowFrame(mWnd);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->mnFrames, 1);
  ASSERT_EQ(frame->mPixels.size(), (size_t)kWidth * kHeight * 4);
  EXPECT_TRUE(PixelsNear(frame->mPixels.data(), kWidth, kHeight,
                         {{0, 0, {64, 128, 191, -1}}, {kWidth - 1, kHeight - 1, {64, 128, 191, -1}}}, 1,
                         "presented"));
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "");
}

TEST_F(GLFrame, ReadPixelsGivesTheTopRowFirst)
{
  mpGL->mfClearColor(3, 1, 0, 0, 1);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, kWidth, 1);  // GL's first row: the bottom of the screen
  mpGL->mfClearColor(1, 0, 1, 0, 1);
  glDisable(GL_SCISSOR_TEST);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);  // left behind by someone else
  std::vector<unsigned char> out((size_t)kWidth * kHeight * 4 + 1, 0xEE);
  mpGL->mfReadPixels(out.data());
  EXPECT_TRUE(PixelsNear(out.data(), kWidth, kHeight,
                         {{0, 0, {255, 0, -1, -1}}, {0, kHeight - 1, {0, 255, -1, -1}}}, 0, "read"));
  EXPECT_EQ(out.back(), 0xEE);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(GLFrame, ChangedVariablesTakeEffectAtTheNextLockAndLoseTheirMark)
{
  mHost.mVariables.Set("r_SkyColor", "Red");
  mHost.mVariables.Set("r_Shininess", "2");
  ASSERT_TRUE(r_SkyColor.mFlags & VF_MODIFIED);
  Frame();
  EXPECT_FALSE(r_SkyColor.mFlags & VF_MODIFIED);
  EXPECT_FALSE(r_Shininess.mFlags & VF_MODIFIED);
  EXPECT_FLOAT_EQ(gClearColor[0], 1.0f);
  EXPECT_FLOAT_EQ(gClearColor[1], 0.0f);
  EXPECT_FLOAT_EQ(gClearColor[2], 0.0f);
  EXPECT_FLOAT_EQ(gShininessTable[8192], 0.25f);
  EXPECT_FLOAT_EQ(gShininessTable[0], 0.0f);
  EXPECT_EQ(gTime, 1.0f);
  EXPECT_EQ(gObjTime, 2.0f);
}

// Draw buffers by eye and gl_DrawBuffer; the front buffer is never swapped. An eye on a context
// without stereo raises no error.
TEST_F(GLFrame, DrawBufferFollowsTheEyeAndTheVariable)
{
  struct Case { float eye; const char* variable; GLint buffer; int swaps; };
  const Case kCases[] = {
    {-0.5f, "GL_FRONT", GL_BACK_LEFT, 0},   // an eye wins over the variable (and front: no swap)
    {0.5f, "GL_BACK", GL_BACK_LEFT, 1},     // no stereo format: the only back buffer
    {0.0f, "gl_front", GL_FRONT, 0},
    {0.0f, "GL_BACK", GL_BACK, 1},
    {0.0f, "anything", GL_BACK, 1},
  };
  int frames = 0;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.variable);
    mHost.mVariables.Set("gl_DrawBuffer", c.variable);
    mpGL->mfLock(0, c.eye, 0, 0);
    EXPECT_EQ(DrawBuffer(), c.buffer);
    mpGL->mfUnLock();
    const SWindowFrame* frame = GetWindowFrame(mWnd);
    frames += c.swaps;
    EXPECT_EQ(frame ? frame->mnFrames : 0, frames);
  }
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "");
}

TEST_F(GLFrame, PendingErrorIsReportedOnceUnlessIgnored)
{
  glEnable(0x7FFF);
  glEnable(0x7FFE);
  mpGL->mfUnLock();
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "Yelvar OpenGL Error: invalid enum\n");

  mHost.mConsole.Clear();
  mHost.mVariables.Set("gl_Ignore_Errors", "1");
  glEnable(0x7FFF);
  mpGL->mfUnLock();
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "");
  glGetError();
}

TEST_F(GLFrame, LogFileOpensWithBannersAndStartsAfreshWhenTooLong)
{
  struct Case { size_t existing; bool kept; };
  const Case kCases[] = {{70000, false}, {65536, true}, {0, true}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.existing);
    {
      std::ofstream old("OpenGL.log", std::ios::binary | std::ios::trunc);
      old << std::string(c.existing, 'x');
    }
    mHost.mVariables.Set("gl_Log", "1");
    Frame();
    ASSERT_NE(mpGL->mLogFile, nullptr);
    mHost.mVariables.Set("gl_Log", "0");
    mpGL->mfLock(0, 0, 0, 0);
    EXPECT_EQ(mpGL->mLogFile, nullptr);

    const std::string log = ReadFile("OpenGL.log");
    const size_t kept = c.kept ? c.existing : 0;
    ASSERT_GT(log.size(), kept);
    EXPECT_EQ(log.substr(0, kept), std::string(kept, 'x'));
    std::string rest = log.substr(kept);
    EXPECT_EQ(rest.rfind("\n==========================================\nOpenGL Log file open: ", 0), 0u);
    EXPECT_NE(rest.find("*********** BeginFrame ************\n"), std::string::npos);
    EXPECT_NE(rest.find("************ EndFrame *************\n***********************************\n\n\n"),
              std::string::npos);
    // One newline sets the banner apart from the last frame line.
    EXPECT_NE(rest.find("*\n\n==========================================\nOpenGL Log file close: "),
              std::string::npos);
    const std::string rule = "==========================================\n";
    EXPECT_EQ(rest.substr(rest.size() - rule.size()), rule);
  }
  EXPECT_NE(Printed(5).find("OpenGL log file 'OpenGL.log'\n"), std::string::npos);
}

// With the call log on, the system driver's present goes to GDI itself: the log never shows it.
TEST_F(GLFrame, CallLogNeverShowsThePresent)
{
  mpGL->mGLC.mnDriverKind = 0;  // the system library
  mHost.mVariables.Set("gl_Log", "2");
  Frame();
  Frame();
  mHost.mVariables.Set("gl_Log", "0");
  mpGL->mfLock(0, 0, 0, 0);
  const std::string log = ReadFile("OpenGL.log");
  EXPECT_NE(log.find("glDrawBuffer"), std::string::npos);
  EXPECT_EQ(log.find("SwapBuffers"), std::string::npos);
  const SWindowFrame* frame = GetWindowFrame(mWnd);
  EXPECT_EQ(frame ? frame->mnFrames : 0, 2);
}

// Each view's sum is its own: three equal frames give three equal figures.
TEST_F(GLFrame, OverdrawSumsTheStencilOfEveryPixel)
{
  mHost.mVariables.Set("r_MeasureOverdraw", "1");
  for (int frame = 0; frame < 3; frame++)
  {
    SCOPED_TRACE(frame);
    mpGL->mfLock(0, 0, 0, 0);
    GLint enabled = 0;
    glGetIntegerv(GL_STENCIL_TEST, &enabled);
    EXPECT_EQ(enabled, 1);
    mpGL->mfStartRenderFrame();
    glClearStencil(3);
    glClear(GL_STENCIL_BUFFER_BIT);
    mpGL->mfEndRenderFrame();
    EXPECT_FLOAT_EQ(mpGL->mfOverdrawSamples, 3.0f * kWidth * kHeight);
    EXPECT_EQ(mHost.mMemory.LiveBlocks("Renderer"), 0);
    mpGL->mfUnLock();
  }
  GLint enabled = 1;
  // Switched off: the stencil test goes off once and the mark is cleared.
  mHost.mVariables.Set("r_MeasureOverdraw", "0");
  mpGL->mfLock(0, 0, 0, 0);
  glGetIntegerv(GL_STENCIL_TEST, &enabled);
  EXPECT_EQ(enabled, 0);
  EXPECT_FALSE(r_MeasureOverdraw.mFlags & VF_MODIFIED);
  mpGL->mfUnLock();
}

TEST_F(GLFrame, OverdrawIsRefusedWithoutStencilOrWithShadows)
{
  struct Case { int stencilBits; const char* shadows; const char* message; };
  const Case kCases[] = {
    {2, "0", "not enough stencil bits to measure overdraw: 2\n"},
    {8, "1", "Stencil shadows and overdraw measurement are mutually exclusive\n"},
  };
  for (const Case& c : kCases)
  {
    mHost.mConsole.Clear();
    mpGL->mStencilBits = c.stencilBits;
    mHost.mVariables.Set("r_Shadows", c.shadows);
    r_Shadows.mFlags &= ~VF_MODIFIED;
    mHost.mVariables.Set("r_MeasureOverdraw", "1");
    mpGL->mfLock(0, 0, 0, 0);
    EXPECT_EQ(Printed(3), c.message);
    EXPECT_EQ(r_MeasureOverdraw.mIntValue, 0);
    EXPECT_FALSE(r_MeasureOverdraw.mFlags & VF_MODIFIED);
    mpGL->mfUnLock();
  }
}

// The speed test, frame by frame, on a test clock: what the shadow pass did in the frame before
// (switch r_Shadows, or take a sample at a time), when that frame was presented (never, below 0),
// and the state the next begin leaves.
struct ShadowStep
{
  const char* shadows;
  double sampleAt;
  double beginAt;
  int state;
  const char* message;
  double presentAt = -1;
};

void RunShadowSteps(CHostStandIn& host, CRender3DOpenGL* gl, const std::vector<ShadowStep>& steps)
{
  ClockSetSource(TestClock);
  host.mServices.mSecondsPerTick = 1e-3;
  gSecondsPerTick = 1e-3;
  for (size_t i = 0; i < steps.size(); i++)
  {
    const ShadowStep& s = steps[i];
    SCOPED_TRACE(i);
    host.mConsole.Clear();
    if (s.shadows)
      host.mVariables.Set("r_Shadows", s.shadows);
    if (s.sampleAt >= 0)
    {
      // What the shadow pass does while the test is requested.
      ASSERT_TRUE(gStencilTestState & 0x1);
      sTicks = (uint64_t)(s.sampleAt * 1000);
      StencilShadowSample();
    }
    if (s.presentAt >= 0)
    {
      sTicks = (uint64_t)(s.presentAt * 1000);
      StencilShadowFrameEnd();  // as the unlock runs it
    }
    sTicks = (uint64_t)(s.beginAt * 1000);
    StencilShadowTest(gl, 1);  // as the lock runs it
    EXPECT_EQ(gStencilTestState, s.state);
    std::string printed;
    for (const SConsoleMessage& m : host.mConsole.mMessages)
      if (m.mKind == SConsoleMessage::Level && m.mLevel == 3)
        printed += m.mText;
    EXPECT_EQ(printed, s.message ? s.message : "");
  }
}

TEST_F(GLFrame, StencilSpeedTestPassesOnAFastBufferAndStaysPassed)
{
  RunShadowSteps(mHost, mpGL, {
    {"1", -1, 0.0, 0x1, nullptr},
    {nullptr, 1.0, 1.1, 0x5, nullptr},       // first sample dropped
    {nullptr, 2.0, 2.3, 0x14, nullptr},
    {"0", -1, 3.0, 0x14, nullptr},
    {"1", -1, 4.0, 0x14, nullptr},           // no new test
  });
  EXPECT_EQ(r_Shadows.mIntValue, 1);
}

TEST_F(GLFrame, StencilSpeedTestRefusesASlowBufferForGood)
{
  RunShadowSteps(mHost, mpGL, {
    {"1", -1, 0.0, 0x1, nullptr},
    {nullptr, 1.0, 1.1, 0x5, nullptr},
    {nullptr, 2.0, 2.5, 0xC, "Stencil shadows is disabled (Stencil buffer isn't hardware)\n"},
    {"1", -1, 3.0, 0xC, "Stencil shadows is disabled (No Stencil buffer)\n"},
  });
  EXPECT_EQ(r_Shadows.mIntValue, 0);
  EXPECT_FALSE(r_Shadows.mFlags & VF_MODIFIED);
}

// The span ends at the timed frame's present: the host's time before the next frame (its clock
// stepped on, a pause) leaves a fast buffer passed, and a slow frame is refused however soon the
// next one begins. A present before the sample, or of a frame without one, ends no span.
TEST_F(GLFrame, StencilSpeedTestTimesTheFrameNotTheHostsTimeAfterIt)
{
  RunShadowSteps(mHost, mpGL, {
    {"1", -1, 0.0, 0x1, nullptr, 0.0},
    {nullptr, 1.0, 1.1, 0x5, nullptr, 1.05},
    {nullptr, 2.0, 1002.0, 0x14, nullptr, 2.1},
  });
  EXPECT_EQ(r_Shadows.mIntValue, 1);
  const char* const kRefused = "Stencil shadows is disabled (Stencil buffer isn't hardware)\n";
  RunShadowSteps(mHost, mpGL, {
    {"0", -1, 1003.0, 0x14, nullptr},
  });
  gStencilTestState = gStencilTestFrames = 0;
  RunShadowSteps(mHost, mpGL, {
    {"1", -1, 2000.0, 0x1, nullptr, 1999.0},
    {nullptr, 2001.0, 2001.1, 0x5, nullptr},
    {nullptr, 2002.0, 2002.5, 0xC, kRefused, 2002.45},
  });
  EXPECT_EQ(r_Shadows.mIntValue, 0);
}

TEST_F(GLFrame, StencilSpeedTestNeedsFourStencilBits)
{
  mpGL->mStencilBits = 3;
  RunShadowSteps(mHost, mpGL, {
    {"1", -1, 0.0, 0x0, "Stencil shadows is disabled (No Stencil buffer)\n"},
  });
  EXPECT_EQ(r_Shadows.mIntValue, 0);
}

// A light object that notes which pages it was asked to blend again.
class CLightNotes : public CLight
{
public:
  void mfUploadBlock(unsigned char*) override {}
  void mfBeginUploadBlocks(CModel*) override {}
  void mfEndUploadBlocks() override {}
  int mfUpdateStyles(STexPic* page) override { mPages.push_back(page); return 1; }
  std::vector<STexPic*> mPages;
};

// A world of three surfaces on two pages: a face with an ordinary and a flare style, a curve with
// an ordinary one, and a face of another element type that never takes part.
TEST_F(GLFrame, LightStyleSwitchesBlendTheWorldsStyledPagesAgain)
{
  CModelBsp* world = new CModelBsp;
  gpWorld = world;
  ASSERT_TRUE(world->mLightStyles.Grow(4));
  ASSERT_TRUE(world->mSurfaces.Grow(3));
  memset((void*)world->mLightStyles.mData, 0, sizeof(SLightStyle) * 4);
  memset((void*)world->mSurfaces.mData, 0, sizeof(SSurface) * 3);
  world->mnSurfaces = 3;
  const int styles[4] = {5, 130, 7, 9};
  for (int i = 0; i < 4; i++)
  {
    world->mLightStyles[i].mStyle = styles[i];
    for (float& c : world->mLightStyles[i].mColor)
      c = 0.5f;
  }
  CRendElement face, curve, other;
  face.mType = 1;
  curve.mType = 2;
  other.mType = 6;
  const struct { CRendElement* re; int page, first, count; } kSurfaces[3] = {
    {&face, 0, 0, 2}, {&curve, 1, 2, 1}, {&other, 1, 3, 1}};
  for (int i = 0; i < 3; i++)
  {
    SSurface& surface = world->mSurfaces[i];
    surface.mpRE = kSurfaces[i].re;
    surface.mnLightmap = kSurfaces[i].page;
    surface.mpLightStyles = &world->mLightStyles[kSurfaces[i].first];
    surface.mnLightStyles = kSurfaces[i].count;
  }
  STexPic pages[2] = {};
  gLightmapPics[0] = &pages[0];
  gLightmapPics[1] = &pages[1];
  float colours[MAX_LIGHT_STYLES * 4] = {};
  colours[7 * 4 + 1] = 0.25f;
  colours[130 * 4 + 2] = 0.75f;
  // The colours come with the host's view of a frame, and go with it (the host may free them):
  // the resets of the locks after it read none, and a style taken from the view is black until
  // a frame's view gives its colour.
  SHostView host{};
  host.mpLightStyles = colours;
  mpGL->mfRenderFrame(&host);
  ASSERT_EQ(gpLightStyleColors, nullptr);
  CLight* light = gpLight;
  CLightNotes notes;
  gpLight = &notes;

  struct Case { const char* var; const char* value; std::vector<STexPic*> pages; float s5, s130, s7; };
  const Case kCases[] = {
    {"r_NoLightStyles", "1", {&pages[0], &pages[1]}, 0.0f, 0.5f, 0.0f},          // ordinary: black
    {"r_NoLightStyles", "0", {&pages[0], &pages[1]}, 0.0f, 0.5f, 0.0f},          // no view: black
    {"r_NoLightStylesFlare", "1", {&pages[0], &pages[1]}, 0.0f, 0.0f, 0.0f},     // flares: black
    {"r_NoLightStylesFlare", "0", {&pages[0], &pages[1]}, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::string(c.var) + " " + c.value);
    notes.mPages.clear();
    mHost.mVariables.Set(c.var, c.value);
    Frame();
    EXPECT_FALSE(mHost.mVariables.Find(c.var)->mFlags & VF_MODIFIED);
    EXPECT_EQ(notes.mPages, c.pages);
    EXPECT_FLOAT_EQ(world->mLightStyles[0].mColor[1], c.s5);
    EXPECT_FLOAT_EQ(world->mLightStyles[1].mColor[2], c.s130);
    EXPECT_FLOAT_EQ(world->mLightStyles[2].mColor[1], c.s7);
    // The other element type keeps its colour; the lists are empty again.
    EXPECT_FLOAT_EQ(world->mLightStyles[3].mColor[0], 0.5f);
    for (SSurface* head : gDirtyLightmapLists)
      ASSERT_EQ(head, nullptr);
  }
  // An unchanged switch blends nothing.
  notes.mPages.clear();
  Frame();
  EXPECT_TRUE(notes.mPages.empty());
  // After a view without a world the switch waits, marked, for a view with one.
  gHostView.mFlags = HOSTVIEW_NOWORLD;
  mHost.mVariables.Set("r_NoLightStyles", "1");
  Frame();
  EXPECT_TRUE(notes.mPages.empty());
  EXPECT_TRUE(r_NoLightStyles.mFlags & VF_MODIFIED);
  gHostView.mFlags = 0;
  Frame();
  EXPECT_EQ(notes.mPages.size(), 2u);
  EXPECT_FALSE(r_NoLightStyles.mFlags & VF_MODIFIED);

  gpLight = light;
  gpLightStyleColors = nullptr;
  gLightmapPics[0] = gLightmapPics[1] = nullptr;
  // The elements are the test's own: the world must not free them.
  for (int i = 0; i < 3; i++)
    world->mSurfaces[i].mpRE = nullptr;
  delete world;
}

// Each view starts on the world with the sun in its default place, before any entity.
TEST_F(GLFrame, ViewStartResetsTheSunTheCurrentEntityAndTheCounters)
{
  CModelBsp world;
  gpWorld = &world;
  CCObject first{}, second{};
  CCObject* entities[2] = {&first, &second};
  gHostView.mnEntities = 2;
  gHostView.mpEntities = entities;
  gSunDir[0] = gSunDir[1] = gSunDir[2] = 0.0f;
  gpCurModel = nullptr;
  gnCurEntity = 5;
  mpGL->mbFrameCleared = 1;
  mpGL->mnPortalDepth = 2;
  gnBoneObjects = 40;
  gModelStats.mnRendBones = 3;
  const int frame = gnFrameID;

  mpGL->mfStartRenderFrame();
  // Every view places its bones afresh and counts its models from 0.
  EXPECT_EQ(gnBoneObjects, 0);
  EXPECT_EQ(gModelStats.mnRendBones, 0);
  EXPECT_FLOAT_EQ(gSunDir[0], 0.441835f);
  EXPECT_FLOAT_EQ(gSunDir[1], 0.568070f);
  EXPECT_FLOAT_EQ(gSunDir[2], 0.694313f);
  EXPECT_EQ(gpCurModel, &world);
  EXPECT_EQ(gpCurObject, &first);
  EXPECT_EQ(gnCurEntity, -1);
  EXPECT_EQ(mpGL->mbFrameCleared, 0);
  EXPECT_EQ(mpGL->mnPortalDepth, 0);
  EXPECT_EQ(gnFrameID, frame + 1);

  // A view without entities has no current one.
  gHostView.mnEntities = 0;
  mpGL->mfStartRenderFrame();
  EXPECT_EQ(gpCurObject, nullptr);
  gHostView.mpEntities = nullptr;
  gpWorld = nullptr;
  gpCurModel = nullptr;
}

// A renderer whose picture operations note what they are asked to draw.
class CBorderNotes : public CRender3DOpenGL
{
public:
  using CRender3DOpenGL::CRender3DOpenGL;
  int mfGetTexForName(const char* name, int) override
  {
    mName = name;
    return 7;
  }
  int mfDrawPartialPicForNum(int num, SPicRect* dst, SPicRect* src, const float* colour,
                             int flags) override
  {
    EXPECT_EQ(num, 7);
    EXPECT_FLOAT_EQ(colour[0], 0.988235f);
    EXPECT_FLOAT_EQ(colour[3], 1.0f);
    EXPECT_EQ(flags, 2);
    mTiles.push_back(*dst);
    mSources.push_back(*src);
    return 1;
  }
  std::string mName;
  std::vector<SPicRect> mTiles, mSources;
};

class GLBorder : public CGLRendererTest
{
protected:
  GLBorder()
  {
    delete gpRender;
    void* block = gpMemory->Alloc(sizeof(CBorderNotes), "new CRender3DOpenGL");
    memset(block, 0, sizeof(CBorderNotes));
    mpNotes = new (block) CBorderNotes(0, 0);
    gpRender = mpGL = mpNotes;
    mpNotes->mWidth = 640;
    mpNotes->mHeight = 480;
  }
  CBorderNotes* mpNotes;
};

TEST_F(GLBorder, ViewAwayFromTheLeftEdgeGetsFourTilesAroundIt)
{
  gHostView.mViewport[0] = 100;
  gHostView.mViewport[1] = 50;
  gHostView.mViewport[2] = 400;
  gHostView.mViewport[3] = 300;
  mpNotes->mfDrawBorderTiles();
  EXPECT_EQ(mpNotes->mName, "Detail/darkgrn");
  const int kTiles[4][4] = {{0, 0, 100, 480}, {500, 0, 140, 480}, {100, 0, 400, 50}, {100, 350, 400, 130}};
  ASSERT_EQ(mpNotes->mTiles.size(), 4u);
  for (int i = 0; i < 4; i++)
  {
    const SPicRect& t = mpNotes->mTiles[i];
    EXPECT_EQ((std::vector<int>{t.x, t.y, t.width, t.height}),
              (std::vector<int>(kTiles[i], kTiles[i] + 4)))
        << i;
    const SPicRect& s = mpNotes->mSources[i];
    EXPECT_EQ((std::vector<int>{s.x, s.y, s.width, s.height}),
              (std::vector<int>(kTiles[i], kTiles[i] + 4)))
        << i;
  }

  // A view from the left edge has no border.
  mpNotes->mTiles.clear();
  gHostView.mViewport[0] = 0;
  mpNotes->mfDrawBorderTiles();
  EXPECT_TRUE(mpNotes->mTiles.empty());
}

}  // namespace

namespace {

// Scene passes and the screen tint on Mesa: pixels of the whole window against one colour.
class GLViewPixels : public GLFrame
{
protected:
  void TearDown() override
  {
    gpSkyEffector = nullptr;
    gHostView = SHostView();
    gCurView = SRenderView();
    gSunGlareFrame = -1;
    gSunGlareCos = 0;
    GLFrame::TearDown();
  }
  // Every pixel within `tolerance` of the colour; the shared image check saves the frame when not.
  void ExpectEveryPixel(const char* name, int r, int g, int b, int tolerance = 2)
  {
    std::vector<uint8_t> rgba((size_t)kWidth * kHeight * 4);
    mpGL->mfReadPixels(rgba.data());
    std::vector<uint8_t> want(rgba.size());
    for (size_t i = 0; i < want.size(); i += 4)
    {
      want[i] = (uint8_t)r;
      want[i + 1] = (uint8_t)g;
      want[i + 2] = (uint8_t)b;
      want[i + 3] = rgba[i + 3];  // alpha is not compared
    }
    EXPECT_TRUE(ImagesNear(rgba, want, kWidth, kHeight, tolerance, name));
  }
};

// Without a sky the frame's first pass clears to the clear colour; with one it clears only the
// depth, and the sky covers the rest.
TEST_F(GLViewPixels, FirstPassClearsToTheClearColourWithoutASky)
{
  gClearColor[0] = 0.25f;
  gClearColor[1] = 0.5f;
  gClearColor[2] = 0.75f;
  gClearColor[3] = 1.0f;
  mpGL->mfClearColor(1, 1, 0, 0, 1);
  mpGL->mbFrameCleared = 0;
  mpGL->mfBeginScenePass(1);
  ExpectEveryPixel("clear_nosky", 64, 128, 191);

  static SEffector sky;
  gpSkyEffector = &sky;
  mpGL->mfClearColor(1, 1, 0, 0, 1);
  mpGL->mbFrameCleared = 0;
  mpGL->mfBeginScenePass(1);
  ExpectEveryPixel("clear_sky", 255, 0, 0);
}

// The sun straight ahead glares over the whole view: (0.847, 0.847, 0.749) at alpha 0.5 over
// black.
TEST_F(GLViewPixels, SunGlareTintsTheWholeView)
{
  mpGL->mfClearColor(3, 0, 0, 0, 1);
  gHostView.mFovX = gHostView.mFovY = 90.0f;
  gCurView.mViewport[2] = kWidth;
  gCurView.mViewport[3] = kHeight;
  mpGL->mfSetProjection();
  gSunGlareFrame = gnFrameID;
  gSunGlareCos = 1.0f;
  mpGL->mfDrawScreenBlend();
  ExpectEveryPixel("sun_glare", 108, 108, 96);

  // A sun seen in an earlier frame does not glare.
  mpGL->mfClearColor(3, 0, 0, 0, 1);
  gSunGlareFrame = gnFrameID - 1;
  mpGL->mfDrawScreenBlend();
  ExpectEveryPixel("sun_glare_stale", 0, 0, 0);
}

}  // namespace
