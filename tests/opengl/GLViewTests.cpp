// The host's frame on the recording driver: the main view's axes, projection and viewport, the
// scene passes' depth ranges, first clears, fog and mirror plane, the glow of dynamic lights,
// the full-screen tint, and the render routines by render kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Clock.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/CRESkyZone.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "tests/opengl/GLTestRenderer.h"

namespace
{
uint64_t FixedClock() { return 1000; }

// What the host's trace answers in the tint tests.
STraceResult sTrace;
int sTraceCalls;
float sTraceStart[3], sTraceEnd[3];
int sTraceMask;
void* sTracePass;
void TestTrace(STraceResult* result, const float* start, const float*, const float*,
               const float* end, void* pass, int mask)
{
  sTraceCalls++;
  std::copy(start, start + 3, sTraceStart);
  std::copy(end, end + 3, sTraceEnd);
  sTracePass = pass;
  sTraceMask = mask;
  *result = sTrace;
}

class GLView : public CGLRendererTest
{
protected:
  GLView()
  {
    ResetRecordingGL();
    RegisterRecordingGL("RecGL.dll");
    BindDriver("OpenGL.RecGL");
    // Open as far as the frame is concerned: it draws.
    mpGL->mbOpened = 1;
    mpGL->mWidth = 800;
    mpGL->mHeight = 600;
    ResetViewState();
    Calls().clear();
    mHost.mConsole.Clear();
  }
  ~GLView() override
  {
    mpGL->mbOpened = 0;
    if (mpGL->mLogFile)
    {
      fclose(mpGL->mLogFile);
      mpGL->mLogFile = nullptr;
    }
    ClockSetSource(nullptr);
    ResetViewState();
    UnRegisterStandInModule("RecGL.dll");
  }
  static void ResetViewState()
  {
    gHostView = SHostView{};
    gCurView = SRenderView{};
    gMainView = SRenderView{};
    gEf.gpCurSkyZone = nullptr;
    gpSkyEffector = nullptr;
    gpLightStyleColors = nullptr;
    gbSkyVisible = 0;
    gSunGlareCos = 0;
    gSunGlareFrame = -1;
    gTracePassEntity = nullptr;
    gpfnTrace = nullptr;
    sTrace = STraceResult{};
    sTrace.mFraction = 1.0f;
    sTraceCalls = 0;
  }

  std::vector<std::string>& Calls() { return RecordingGL().mCalls; }
  bool Called(const std::string& text) const
  {
    const auto& c = RecordingGL().mCalls;
    return std::find(c.begin(), c.end(), text) != c.end();
  }
  // The recorded calls of one entry point, in order.
  std::vector<std::string> CallsOf(const char* name) const
  {
    std::vector<std::string> out;
    const std::string prefix = std::string(name) + "(";
    for (const std::string& c : RecordingGL().mCalls)
      if (c.compare(0, prefix.size(), prefix) == 0)
        out.push_back(c);
    return out;
  }
  void Set(const char* name, const char* value) { mHost.mVariables.Set(name, value); }

  // A host view: viewport 100, 10, 400 x 200 in the 800 x 600 window, no world needed.
  SHostView HostView(float yaw = 0.0f)
  {
    SHostView v{};
    v.mViewport[0] = 100;
    v.mViewport[1] = 10;
    v.mViewport[2] = 400;
    v.mViewport[3] = 200;
    v.mFovX = 90.0f;
    v.mFovY = 73.74f;
    v.mOrigin[0] = 64;
    v.mOrigin[1] = -32;
    v.mOrigin[2] = 16;
    v.mAngles[1] = yaw;
    v.mFlags = HOSTVIEW_NOWORLD;
    return v;
  }
};

std::string ReadFile(const char* path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Cross(const float* a, const float* b, float* out)
{
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
}  // namespace

// The main view from a host view away from the window's origin: the viewport counted from the
// bottom, the projection of the host's fields of view, the log lines, and what the host gets
// back.
TEST_F(GLView, FrameBuildsProjectionViewportAndWritesBack)
{
  ClockSetSource(FixedClock);
  mpGL->mLogFile = fopen("frame.log", "w");
  ASSERT_NE(mpGL->mLogFile, nullptr);
  gnVisFrame = 41;
  SHostView host = HostView();
  host.mFlags |= HOSTVIEW_LIGHTNING;
  host.mnVisFrame = -7;
  const float styles[MAX_LIGHT_STYLES * 4] = {};
  host.mpLightStyles = styles;
  const int frame = gnFrameID;
  gbSkyVisible = 1;

  mpGL->mfRenderFrame(&host);
  // The frame starts with no sky seen; the host's light-style colours are the frame's only.
  EXPECT_EQ(gbSkyVisible, 0);
  EXPECT_EQ(gpLightStyleColors, nullptr);
  EXPECT_EQ(gHostView.mpLightStyles, nullptr);

  // Viewport top 10, height 200 in a window 600 high: GL's bottom is 390.
  const short* vp = gMainView.mViewport;
  EXPECT_EQ(vp[0], 100);
  EXPECT_EQ(vp[1], 390);
  EXPECT_EQ(vp[2], 400);
  EXPECT_EQ(vp[3], 200);
  EXPECT_TRUE(Called(GLCallText("glViewport", 100, 390, 400, 200)));

  // 90 and 73.74 degrees with near 4 and far 8192; the main view is still the current one.
  const float* p = gCurView.mProjection;
  EXPECT_NEAR(p[0], 1.0f, 1e-5f);
  EXPECT_NEAR(p[5], 1.3333f, 1e-3f);
  EXPECT_NEAR(p[10], -1.000977f, 1e-5f);
  EXPECT_NEAR(p[11], -1.0f, 0);
  EXPECT_NEAR(p[14], -8.003908f, 1e-4f);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15})
    EXPECT_EQ(p[i], 0.0f) << i;
  const std::vector<std::string> projection = {
    GLCallText("glMatrixMode", GL_PROJECTION),
    GLCallText("glLoadMatrixf", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
               p[10], p[11], p[12], p[13], p[14], p[15]),
    GLCallText("glMatrixMode", GL_MODELVIEW)};
  EXPECT_NE(std::search(Calls().begin(), Calls().end(), projection.begin(), projection.end()),
            Calls().end());

  // The view starts at the eye, with no flags; the frame ends in 2D over the whole window.
  EXPECT_EQ(gMainView.mOrigin[0], 64.0f);
  EXPECT_EQ(gMainView.mOrigin2[1], -32.0f);
  EXPECT_EQ(gMainView.mFlags, 0);
  EXPECT_EQ(Calls().back(), GLCallText("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_TRUE(Called(GLCallText("glViewport", 0, 0, 800, 600)));
  EXPECT_EQ(gnFrameID, frame + 1);

  // Back to the host: the visible-mark counter and the flags, lightning bit kept.
  EXPECT_EQ(host.mnVisFrame, 41);
  EXPECT_EQ(host.mFlags, HOSTVIEW_NOWORLD | HOSTVIEW_LIGHTNING);

  fclose(mpGL->mLogFile);
  mpGL->mLogFile = nullptr;
  const std::string log = ReadFile("frame.log");
  const std::string start = "\n--Start Render frame " + std::to_string(frame) + "\n";
  EXPECT_EQ(log.find(start), 0u) << log;
  EXPECT_NE(log.find("TotalTime 'RenderWorld': 0 ms\n--End Render frame\n"), std::string::npos) << log;
}

TEST_F(GLView, NoWorldDrawingLeavesEverythingAlone)
{
  Set("r_DrawWorld", "0");
  mpGL->mLogFile = fopen("frame.log", "w");
  SHostView host = HostView();
  host.mnVisFrame = -7;
  const SHostView before = host;
  const int frame = gnFrameID;
  mpGL->mfRenderFrame(&host);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(memcmp(&host, &before, sizeof(host)), 0);
  EXPECT_EQ(gnFrameID, frame);
  fclose(mpGL->mLogFile);
  mpGL->mLogFile = nullptr;
  EXPECT_EQ(ReadFile("frame.log"), "");
}

// The axes follow the host's angles: forward where the yaw points, left = up x forward, so that a
// camera turned left or right does not see the world mirrored.
TEST_F(GLView, ViewAxesAreForwardLeftUp)
{
  struct AxisCase
  {
    float yaw;
    float forward[3], left[3];
  };
  const AxisCase kCases[] = {
    {0, {1, 0, 0}, {0, 1, 0}},
    {90, {0, 1, 0}, {-1, 0, 0}},
    {-90, {0, -1, 0}, {1, 0, 0}},
    {180, {-1, 0, 0}, {0, -1, 0}},
  };
  for (const AxisCase& c : kCases)
  {
    SHostView host = HostView(c.yaw);
    mpGL->mfRenderFrame(&host);
    float upCrossForward[3];
    Cross(gMainView.mAxes[2], gMainView.mAxes[0], upCrossForward);
    for (int i = 0; i < 3; i++)
    {
      EXPECT_NEAR(gMainView.mAxes[0][i], c.forward[i], 1e-6f) << c.yaw;
      EXPECT_NEAR(gMainView.mAxes[1][i], c.left[i], 1e-6f) << c.yaw;
      EXPECT_NEAR(gMainView.mAxes[2][i], i == 2 ? 1.0f : 0.0f, 1e-6f) << c.yaw;
      EXPECT_NEAR(gMainView.mAxes[1][i], upCrossForward[i], 1e-6f) << c.yaw;
    }
  }
}

// A missing world is reported unless the host asked for a view without one; the view is drawn
// either way.
TEST_F(GLView, MissingWorldIsReportedAndTheViewDrawn)
{
  ASSERT_EQ(gpWorld, nullptr);
  SHostView host = HostView();
  mpGL->mfRenderFrame(&host);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "");
  host.mFlags = 0;
  mpGL->mfRenderFrame(&host);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "CRender3DOpenGL::mfRenderView: NULL world model");
  EXPECT_TRUE(Called(GLCallText("glViewport", 100, 390, 400, 200)));
}

// The sky zone is seen from its own point, behind the world, with the projection of the view it
// lies behind; the view that follows is the one it interrupted.
TEST_F(GLView, SkyZoneViewIsDrawnOnlyWhileTheSkyIsSeen)
{
  CRESkyZone zone;
  zone.mType = RE_SKYZONE;
  zone.mOrigin[0] = 1000;
  gEf.gpCurSkyZone = &zone;
  SRenderView view{};
  view.mOrigin[0] = 5;
  view.mViewport[2] = 10;

  struct SkyCase
  {
    int visible;
    const char* skyFlat;
    int flags;
    int views;
  };
  const SkyCase kCases[] = {{1, "0", 0, 2}, {0, "0", 0, 1}, {1, "1", 0, 1},
                            {1, "0", VIEW_SKYZONE, 1}};
  for (const SkyCase& c : kCases)
  {
    Set("r_SkyFlat", c.skyFlat);
    gbSkyVisible = c.visible;
    view.mFlags = c.flags;
    const int counted = gnFrameCount;
    Calls().clear();
    mpGL->mfRenderView(&view);
    EXPECT_EQ(gnFrameCount - counted, c.views) << c.visible << c.skyFlat << c.flags;
    // One projection at most: the sky zone's view keeps the one in force.
    EXPECT_EQ(CallsOf("glViewport").size(), c.flags ? 0u : 1u);
    EXPECT_EQ(gCurView.mOrigin[0], 5.0f);
    EXPECT_EQ(gCurView.mFlags, c.flags);
  }
  // Sky-zone and portal views are not the main view.
  EXPECT_EQ(gMainView.mFlags, 0);
}

// The depth slice of each scene pass, and the sky zone squeezed behind everything of it.
TEST_F(GLView, ScenePassDepthRanges)
{
  struct DepthCase
  {
    int main, partitions, partition, viewFlags;
    double rangeNear, rangeFar;    // what the driver gets
    float depthMin, depthMax;      // what the renderer keeps
  };
  const DepthCase kCases[] = {
    {1, 0, 0, 0, 0, 1, 0, 1},
    {1, 2, 0, 0, 0, 0.5, 0, 0.5},
    {1, 2, 2, 0, 0.75, 1, 0.75, 1},
    {1, 4, 1, 0, 0.5, 0.625, 0.5, 0.625},
    {0, 2, 2, 0, 0, 0.5, 0, 0.5},
    {1, 0, 0, VIEW_SKYZONE, 0.999, 1, 0, 1},
    {0, 0, 0, VIEW_SKYZONE, 0.499, 0.5, 0, 0.5},
  };
  for (const DepthCase& c : kCases)
  {
    mpGL->mnDepthPartitions = c.partitions;
    mpGL->mnCurPartition = c.partition;
    gCurView.mFlags = c.viewFlags;
    Calls().clear();
    EXPECT_EQ(mpGL->mfBeginScenePass(c.main), 1);
    const std::vector<std::string> ranges = CallsOf("glDepthRange");
    ASSERT_EQ(ranges.size(), 1u);
    double n = 0, f = 0;
    ASSERT_EQ(sscanf(ranges[0].c_str(), "glDepthRange(%lf, %lf)", &n, &f), 2);
    EXPECT_NEAR(n, c.rangeNear, 1e-6) << c.main << " " << c.partitions << " " << c.partition;
    EXPECT_NEAR(f, c.rangeFar, 1e-6) << c.main << " " << c.partitions << " " << c.partition;
    EXPECT_FLOAT_EQ(mpGL->mDepthMin, c.depthMin);
    EXPECT_FLOAT_EQ(mpGL->mDepthMax, c.depthMax);
  }
}

// The frame's first pass clears what the view needs (a stencil only where the device has one);
// later passes clear nothing.
TEST_F(GLView, FirstScenePassClearsOnce)
{
  static SEffector sky;
  struct ClearCase
  {
    int hostFlags;
    const char* skyFlat;
    SEffector* skyEffector;
    const char* shadows;
    const char* overdraw;
    int stencilBits;
    GLbitfield buffers;
  };
  const GLbitfield depth = GL_DEPTH_BUFFER_BIT, stencil = GL_STENCIL_BUFFER_BIT,
                   colour = GL_COLOR_BUFFER_BIT;
  const ClearCase kCases[] = {
    {0, "0", &sky, "0", "0", 8, depth},
    {0, "0", nullptr, "0", "0", 8, depth | colour},
    {0, "1", &sky, "0", "0", 8, depth | colour},
    {0, "0", &sky, "1", "0", 8, depth | stencil},
    {0, "0", &sky, "0", "1", 8, depth | stencil},
    {0, "0", nullptr, "1", "1", 0, depth | colour},
    {HOSTVIEW_NOWORLD, "1", nullptr, "1", "1", 8, depth},
  };
  gClearColor[0] = 0.25f;
  gClearColor[1] = 0.5f;
  gClearColor[2] = 0.75f;
  gClearColor[3] = 1.0f;
  for (const ClearCase& c : kCases)
  {
    gHostView.mFlags = c.hostFlags;
    gpSkyEffector = c.skyEffector;
    Set("r_SkyFlat", c.skyFlat);
    Set("r_Shadows", c.shadows);
    Set("r_MeasureOverdraw", c.overdraw);
    mpGL->mStencilBits = c.stencilBits;
    mpGL->mbFrameCleared = 0;
    Calls().clear();
    mpGL->mfBeginScenePass(1);
    EXPECT_EQ(mpGL->mbFrameCleared, 1);
    EXPECT_EQ(CallsOf("glClear"), std::vector<std::string>{GLCallText("glClear", c.buffers)})
        << c.hostFlags << c.skyFlat << c.shadows << c.overdraw << c.stencilBits;
    EXPECT_EQ(Called(GLCallText("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f)),
              (c.buffers & colour) != 0);
    EXPECT_TRUE(Called("glFinish()"));  // gl_Finish is on by default
    Calls().clear();
    mpGL->mfBeginScenePass(0);
    EXPECT_TRUE(CallsOf("glClear").empty());
    EXPECT_TRUE(CallsOf("glFog").empty() && !Called(GLCallText("glDisable", GL_FOG)));
  }
}

// The fog record's mode names, without regard to case, and the driver's fog at the next first
// pass. A range of 0 or below, or not a number, is no fog; an endless one is held at 1e30, its
// limit; a linear fog that would end at its start ends just beyond it. The colour's channels
// are 0 to 1 (not a number 0).
TEST_F(GLView, FogRecordBecomesTheDriversFog)
{
  struct FogCase
  {
    const char* mode;
    float range;
    const char* noHWFog;
    GLenum glMode;        // 0: fog off
    float end, density;
    float colour[3] = {0.25f, 0.5f, 1.0f};
    float want[3] = {0.25f, 0.5f, 1.0f};  // the driver's
  };
  const float kNaN = NAN, kEndless = INFINITY;
  const FogCase kCases[] = {
    {"exp2", 2, "0", GL_EXP2, 20000, 0.0002f},
    {"Exp", 3, "0", GL_EXP, 30000, 0.0003f},
    {"LINEAR", 0.5f, "0", GL_LINEAR, 5000, 0.5f},
    {"Linear", 0.5f, "1", 0, 0, 0},
    {"None", 2, "0", 0, 0, 0},
    {"Fancy", 2, "0", 0, 0, 0},
    {nullptr, 2, "0", 0, 0, 0},
    {"Linear", 0, "0", 0, 0, 0},
    {"Exp", kNaN, "0", 0, 0, 0},
    {"Exp2", -1, "0", 0, 0, 0},
    {"Linear", -kEndless, "0", 0, 0, 0},
    {"Linear", kEndless, "0", GL_LINEAR, 1e34f, 1e30f},
    {"Exp", kEndless, "0", GL_EXP, 1e34f, 1e26f},
    {"Linear", 0.0001f, "0", GL_LINEAR, 1, 0.0001f},
    {"Linear", 1e-6f, "0", GL_LINEAR, 1, 1e-6f},
    {"Exp2", 2, "0", GL_EXP2, 20000, 0.0002f, {kNaN, -kEndless, kEndless}, {0, 0, 1}},
    {"Exp", 3, "0", GL_EXP, 30000, 0.0003f, {-0.5f, 1e30f, 7.0f}, {0, 1, 1}},
  };
  for (const FogCase& c : kCases)
  {
    SHostFog fog{c.mode, {c.colour[0], c.colour[1], c.colour[2]}, c.range};
    mpGL->mOldViews[0].mnCluster = mpGL->mOldViews[1].mnCluster = 3;
    int dummy;
    gDirtyLightmapLists[7] = (SSurface*)&dummy;
    EXPECT_EQ(mpGL->mfSetFog(&fog), 1);
    EXPECT_EQ(mpGL->mOldViews[0].mnCluster, -1);
    EXPECT_EQ(mpGL->mOldViews[1].mnCluster, -1);
    EXPECT_EQ(gDirtyLightmapLists[7], nullptr);

    Set("gl_NoHWfog", c.noHWFog);
    mpGL->mbFrameCleared = 0;
    Calls().clear();
    mpGL->mfBeginScenePass(1);
    const std::string what = std::string(c.mode ? c.mode : "null") + " " + std::to_string(c.range);
    if (!c.glMode)
    {
      EXPECT_TRUE(Called(GLCallText("glDisable", GL_FOG))) << what;
      EXPECT_TRUE(CallsOf("glFogi").empty()) << what;
      continue;
    }
    const std::vector<std::string> expected = {
      GLCallText("glEnable", GL_FOG),
      GLCallText("glFogi", GL_FOG_MODE, (GLint)c.glMode),
      GLCallText("glHint", GL_FOG_HINT, GL_NICEST),
      GLCallText("glFogf", GL_FOG_START, 1.0f),
      GLCallText("glFogf", GL_FOG_END, c.end),
      GLCallText("glFogf", GL_FOG_DENSITY, c.density),
      GLCallText("glFogfv", GL_FOG_COLOR, c.want[0], c.want[1], c.want[2], 1.0f)};
    EXPECT_NE(std::search(Calls().begin(), Calls().end(), expected.begin(), expected.end()),
              Calls().end())
        << what;
    // The end the driver takes lies beyond the start, which %g shows alike.
    EXPECT_GT(mpGL->mfViewFog().mEnd, mpGL->mfViewFog().mStart) << what;
  }
}

// A mirror or portal view clips what lies behind its plane: the plane is handed over in the
// view's own axes, under the fixed axis matrix, and the view's matrix follows.
TEST_F(GLView, ClipPlaneOfAMirrorView)
{
  mpGL->mbFrameCleared = 1;
  // Looking along +y (forward), left is -x; a mirror plane y = 50 facing back toward the eye.
  gCurView.mFlags = VIEW_CLIP | VIEW_MIRROR;
  const float axes[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  memcpy(gCurView.mAxes, axes, sizeof(axes));
  gCurView.mOrigin[0] = 3;
  gCurView.mOrigin[1] = 10;
  gCurView.mOrigin[2] = 7;
  gCurView.mClipPlane[0] = 0.6f;
  gCurView.mClipPlane[1] = -0.8f;
  gCurView.mClipPlane[3] = -50;
  for (int i = 0; i < 16; i++)
    gCurView.mModelView[i] = (float)i;

  mpGL->mfBeginScenePass(0);
  // a = n . forward = -0.8, b = n . left = -0.6, c = 0, d = n . origin - dist = 1.8 - 8 + 50.
  const float* m = gViewToEyeMatrix;
  const float* v = gCurView.mModelView;
  const std::vector<std::string> expected = {
    GLCallText("glLoadMatrixf", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9],
               m[10], m[11], m[12], m[13], m[14], m[15]),
    GLCallText("glClipPlane", GL_CLIP_PLANE0, -0.8, -0.6, 0.0, 43.8),
    GLCallText("glEnable", GL_CLIP_PLANE0),
    GLCallText("glLoadMatrixf", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
               v[10], v[11], v[12], v[13], v[14], v[15])};
  std::vector<std::string> got(Calls().end() - 4, Calls().end());
  // The recorded doubles went through float arithmetic: compare the plane with a tolerance.
  double a, b, c, d;
  ASSERT_EQ(sscanf(got[1].c_str(), "glClipPlane(12288, %lf, %lf, %lf, %lf)", &a, &b, &c, &d), 4)
      << got[1];
  EXPECT_NEAR(a, -0.8, 1e-6);
  EXPECT_NEAR(b, -0.6, 1e-6);
  EXPECT_NEAR(c, 0.0, 1e-6);
  EXPECT_NEAR(d, 43.8, 1e-5);
  got[1] = expected[1];
  EXPECT_EQ(got, expected);

  // The fixed matrix takes forward, left, up to eye -z, -x and +y.
  const float f[4] = {1, 0, 0, 0}, l[4] = {0, 1, 0, 0}, u[4] = {0, 0, 1, 0};
  auto eye = [&](const float* in, int row) {
    return m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * in[3];
  };
  EXPECT_EQ(eye(f, 2), -1.0f);
  EXPECT_EQ(eye(l, 0), -1.0f);
  EXPECT_EQ(eye(u, 1), 1.0f);

  // A view without the flag turns the plane off.
  gCurView.mFlags = VIEW_MIRROR;
  Calls().clear();
  mpGL->mfBeginScenePass(0);
  EXPECT_TRUE(Called(GLCallText("glDisable", GL_CLIP_PLANE0)));
  EXPECT_TRUE(CallsOf("glClipPlane").empty());
}

// Each dynamic light that is a light source glows as a fan: its centre pulled toward the eye,
// its rim around it in the view's plane.
TEST_F(GLView, DynamicLightGlow)
{
  SDynLight lights[2] = {};
  lights[0].mOrigin[0] = 200;
  lights[0].mColor[0] = 1.0f;
  lights[0].mColor[1] = 0.5f;
  lights[0].mRadius = 100;
  lights[1] = lights[0];
  lights[1].mFlags = 1;  // the detail light: no glow
  gHostView.mnDynLights = 2;
  gHostView.mpDynLights = lights;
  gHostView.mFlags = HOSTVIEW_NOWORLD;
  SRenderView view{};
  const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  memcpy(view.mAxes, axes, sizeof(axes));

  mpGL->mfRenderView(&view);
  EXPECT_TRUE(CallsOf("glVertex3fv").empty());  // r_SmoothDlights is off by default

  Set("r_SmoothDlights", "1");
  Calls().clear();
  mpGL->mfRenderView(&view);
  const std::vector<std::string> vertices = CallsOf("glVertex3fv");
  ASSERT_EQ(vertices.size(), 18u);
  EXPECT_EQ(vertices[0], GLCallText("glVertex3fv", 165.0f, 0.0f, 0.0f));
  // i = 16 and 0: the rim starts and ends on the right of the light (-left); i = 12: above it.
  auto near = [](const std::string& text, float x, float y, float z) {
    float a, b, c;
    return sscanf(text.c_str(), "glVertex3fv(%f, %f, %f)", &a, &b, &c) == 3 &&
           std::fabs(a - x) < 1e-3f && std::fabs(b - y) < 1e-3f && std::fabs(c - z) < 1e-3f;
  };
  EXPECT_TRUE(near(vertices[1], 200, -35, 0)) << vertices[1];
  EXPECT_TRUE(near(vertices[5], 200, 0, -35)) << vertices[5];
  EXPECT_TRUE(near(vertices[17], 200, -35, 0)) << vertices[17];
  EXPECT_TRUE(Called(GLCallText("glColor3f", 0.2f, 0.1f, 0.0f)));
  EXPECT_TRUE(Called(GLCallText("glBegin", GL_TRIANGLE_FAN)));
  EXPECT_EQ(CallsOf("glBegin").size(), 1u);
  EXPECT_EQ(mpGL->mCurState, 0x100u);
}

// The full-screen tint: the liquid the eye is in, the sun's glare, both, or nothing.
TEST_F(GLView, ScreenTintOfLiquidAndSunGlare)
{
  STexPic water{};
  water.mMeanColor[0] = 0.2f;
  water.mMeanColor[1] = 0.4f;
  water.mMeanColor[2] = 0.6f;
  STexLayer lightmap{}, base{};
  lightmap.mpTexture = nullptr;
  base.mpTexture = &water;
  SEffector* ef = RendNewTagged<SEffector>("new SEffector");
  ASSERT_NE(ef, nullptr);
  ASSERT_TRUE(ef->mLayers.Grow(1));
  memset((void*)&ef->mLayers[0], 0, sizeof(SEfLayer));
  ef->mLayers[0].mTexLayers.AddElem(&lightmap);
  ef->mLayers[0].mTexLayers.AddElem(&base);
  STraceSurface surface{};
  surface.mpEffector = ef;
  gpfnTrace = TestTrace;
  int viewer;
  gTracePassEntity = (CCObject*)&viewer;
  gHostView.mOrigin[0] = 10;
  gHostView.mOrigin[2] = 20;

  struct TintCase
  {
    int contents;
    float fraction;
    int glareFrameOffset;  // 0: this frame
    float glareCos;
    bool drawn;
    float tint[4];
  };
  const float sunR = 0.847059f, sunB = 0.749020f;
  const TintCase kCases[] = {
    {0, 0.5f, -1, 1.0f, false, {}},                         // nothing: stale glare
    {0, 0.5f, 0, 0.74f, false, {}},                         // sun too far aside
    {0, 0.5f, 0, 0.9f, true, {sunR, sunR, sunB, 0.3f}},     // glare alone
    {0x8, 0.5f, -1, 0, true, {0.2f, 0.4f, 0.6f, 0.4f}},     // in water
    {0x8, 1.0f, -1, 0, false, {}},                          // the trace found no surface
    {0x20, 0.5f, 0, 1.0f, true, {0.8f, 1.0f, 1.0f, 0.9f}},  // both, clamped
  };
  for (const TintCase& c : kCases)
  {
    gHostView.mContents = c.contents;
    sTrace.mFraction = c.fraction;
    sTrace.mpSurface = &surface;
    gSunGlareFrame = gnFrameID + c.glareFrameOffset;
    gSunGlareCos = c.glareCos;
    sTraceCalls = 0;
    Calls().clear();
    mpGL->mfDrawScreenBlend();
    EXPECT_EQ(sTraceCalls, c.contents ? 1 : 0);
    const std::vector<std::string> colours = CallsOf("glColor4fv");
    ASSERT_EQ(colours.size(), c.drawn ? 1u : 0u) << c.contents << " " << c.glareCos;
    if (!c.drawn)
    {
      EXPECT_TRUE(Calls().empty());
      continue;
    }
    float t[4];
    ASSERT_EQ(sscanf(colours[0].c_str(), "glColor4fv(%f, %f, %f, %f)", &t[0], &t[1], &t[2], &t[3]), 4);
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(t[i], c.tint[i], 1e-4f) << c.contents << " " << c.glareCos << " " << i;
    // The view's quad under the identity model-view.
    EXPECT_TRUE(Called("glLoadIdentity()"));
    float q[4][3];
    ViewQuad(q);
    std::vector<std::string> quad = {GLCallText("glBegin", GL_QUADS)};
    for (const float* corner : q)
      quad.push_back(GLCallText("glVertex3f", corner[0], corner[1], corner[2]));
    quad.push_back("glEnd()");
    EXPECT_NE(std::search(Calls().begin(), Calls().end(), quad.begin(), quad.end()), Calls().end());
  }
  // The trace runs down to the eye from 500 above it, through liquids only, past the viewer.
  EXPECT_EQ(sTraceStart[2], 520.0f);
  EXPECT_EQ(sTraceEnd[2], 20.0f);
  EXPECT_EQ(sTraceEnd[0], 10.0f);
  EXPECT_EQ(sTraceMask, 0x38);
  EXPECT_EQ(sTracePass, (void*)&viewer);

  // An effector made opaque by force shows its forced layer, not its first texture.
  STexPic lava{};
  lava.mMeanColor[0] = 1.0f;
  STexLayer forced{};
  forced.mpTexture = &lava;
  forced.mbForceOpaque = 1;
  ef->mLayers[0].mTexLayers.AddElem(&forced);
  ef->mFlags2 |= EF2_FORCEOPAQUE;
  gHostView.mContents = 0x10;
  sTrace.mFraction = 0.5f;
  gSunGlareFrame = -1;
  Calls().clear();
  mpGL->mfDrawScreenBlend();
  EXPECT_EQ(CallsOf("glColor4fv"), std::vector<std::string>{GLCallText("glColor4fv", 1.0f, 0.0f, 0.0f, 0.4f)});

  ef->mLayers[0].mTexLayers.Free();
  ef->mLayers.Free();
  RendDelete(ef);
}

// The quad the full-view passes draw (the screen tint, the shadow overlay) lies inside the depth
// range and covers the view, whatever the near plane (up to the far one) and the field of view,
// through either back-end's projection.
TEST_F(GLView, TheFullViewQuadLiesInTheDepthRangeWhateverTheNearPlane)
{
  struct SCase
  {
    float mNear, mFar, mFovX, mFovY;
  };
  const SCase kCases[] = {{1, 8192, 90, 73.74f},  {4, 8192, 90, 73.74f},   {16, 8192, 90, 73.74f},
                          {64, 8192, 90, 73.74f}, {4000, 8192, 150, 140},  {16, 16.1f, 90, 73.74f}};
  for (const SCase& c : kCases)
    for (EClipDepth clip : {CLIP_DEPTH_MINUS_ONE, CLIP_DEPTH_ZERO})
    {
      r_ZNear.mFloatValue = c.mNear;
      r_ZFar.mFloatValue = c.mFar;
      gHostView.mFovX = c.mFovX;
      gHostView.mFovY = c.mFovY;
      SetViewProjection(clip);
      float q[4][3];
      ViewQuad(q);
      const float* p = gCurView.mProjection;
      for (const float* v : q)
      {
        const float w = -v[2];
        const float x = p[0] * v[0] / w, y = p[5] * v[1] / w, z = (p[10] * v[2] + p[14]) / w;
        EXPECT_TRUE(z > (clip == CLIP_DEPTH_ZERO ? 0.0f : -1.0f) && z < 1.0f)
            << "near " << c.mNear << " far " << c.mFar << " clip " << clip << ": depth " << z;
        EXPECT_GE(fabsf(x), 1.0f) << "near " << c.mNear << " fov " << c.mFovX;
        EXPECT_GE(fabsf(y), 1.0f) << "near " << c.mNear << " fov " << c.mFovY;
      }
    }
}

TEST_F(GLView, RenderRoutinesByKind)
{
  PFN_RenderRoutine r[7];
  for (int k = 0; k < 7; k++)
  {
    r[k] = mpGL->mfGetRenderRoutine(k);
    EXPECT_NE(r[k], nullptr) << k;
  }
  EXPECT_EQ(r[0], &CRender3DOpenGL::mfRenderEffector);
  EXPECT_EQ(r[1], &CRender3DOpenGL::mfRenderPortalEffector);
  EXPECT_EQ(r[2], &CRender3DOpenGL::mfRenderStripEffector);
  EXPECT_EQ(r[4], r[0]);
  EXPECT_EQ(r[5], &CRender3DOpenGL::mfRenderAnimEffector);
  EXPECT_EQ(r[6], &CRender3DOpenGL::mfMTDrawMeshHW);
  // The sky's routine draws nothing: the sky pass does.
  for (int k : {0, 1, 2, 5, 6})
    EXPECT_NE(r[3], r[k]);
  r[3](nullptr);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(mpGL->mfGetRenderRoutine(7), nullptr);
  EXPECT_EQ(mpGL->mfGetRenderRoutine(-1), nullptr);
}
