// Frames that show what they are given whatever came before, through both plug-ins: the glow of
// the dynamic lights after other frames, and the display's depth over restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/DemoRestart.h"
#include "tests/support/DemoSpots.h"
#include "tests/support/ImageCheck.h"

namespace
{
const int kWidth = 160, kHeight = 120;
const float kTime = 0.5f;

using THostVars = std::vector<std::pair<const char*, const char*>>;

bool IsQuillax(const char* plugin)
{
  return std::string(plugin).find("Quillax") != std::string::npos;
}

SDemoOptions Options(const char* plugin)
{
  SDemoOptions o = DemoSessionOptions(plugin, YELVAR_DATA_DIR, YELVAR_SCRIPTS_DIR, kWidth, kHeight);
  o.mFrameStep = 0.05f;
  // The second world's data root over the build's data: both worlds load.
  o.mDataRoot = std::string(YELVAR_DATA_DIR) + "/Second";
  o.mSettings = {{"r_UseBumpmap", "1"}};
  return o;
}

// Pixels with a channel more than `tolerance` apart.
int Differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
              int tolerance = 8)
{
  int n = 0;
  for (size_t i = 0; i + 3 < a.size() && a.size() == b.size(); i += 4)
    for (int c = 0; c < 3; c++)
      if (abs(a[i + c] - b[i + c]) > tolerance)
      {
        n++;
        break;
      }
  return a.size() == b.size() ? n : (int)(std::max(a.size(), b.size()) / 4);
}

// ---- the glow of the dynamic lights ----

// Cameras (x, y, z, pitch down, yaw, roll) on the hall's spots and their lamps, and away from
// them: the sample world's hall, misty room and yard, the second world's pool room, bump-mapped
// wall and sky zone.
const float kHallCamera[6] = {-8, 150, 110, 15, -120, 0};
const float kMistCamera[6] = {150, 0, 64, 0, 180, 0};
const float kYardCamera[6] = {500, 0, 64, -20, 0, 0};        // the lamps behind the eye
const float kPoolCamera[6] = {-200, -100, 120, 12, 34, 0};
const float kBumpCamera[6] = {-64, -100, 80, -30, 90, 0};
const float kSkyZoneCamera[6] = {-64, -100, 80, -30, 75, 0};
const float kSpots[2][3] = {{-48, 4, 80}, {-48, 56, 64}};
const SDynLight kLamps[] = {{{-20, 0, 90}, {0.5f, 0.7f, 1.0f}, 120, {}, {}, 0},
                            {{-40, 80, 70}, {1.0f, 0.3f, 0.3f}, 100, {}, {}, 0}};

// One frame: a camera, a model standing at a spot (or none), and the variables the host sets
// before it.
struct SGlowFrame
{
  const float* mCamera;
  const char* mModel;
  int mSpot;
  THostVars mVars;
};

// What the glow frame shows besides the glow.
enum EGlowScene
{
  GLOW_BEHIND,               // nothing of the glow: its lamp is behind the eye
  GLOW_ALONE,                // the glow alone over the clear colour
  GLOW_OVER_THE_WORLD,
};

struct SGlowCase
{
  const char* mName;
  const char* mWorld;        // loaded after the open; null for none
  bool mbFreed;              // the world freed (mfFreeResources(1)) before the glow frame
  int mLamp;                 // the one lamp of every frame
  THostVars mOpenVars;       // set before the open
  std::vector<SGlowFrame> mBefore;
  SGlowFrame mGlow;          // the frame compared
  int mScene;
};

// The glow alone, after the world went: the lamp in view, and nothing else drawn.
const SGlowFrame kGlowAlone = {kHallCamera, "sample.ymm", 1, {{"r_DrawObjects", "0"}}};

const SGlowCase kGlowCases[] = {
    // A figure drawn in view of its lamp, then the glow turned on for a view that sees neither
    // the figure nor the lamp.
    {"lamp_behind_the_eye",
     nullptr,
     false,
     0,
     {},
     {{kPoolCamera, "sample.ymd", 0, {}}},
     {kYardCamera, "sample.ymd", 0, {{"r_SmoothDlights", "1"}}},
     GLOW_BEHIND},
    // Boxes drawn from elsewhere, then the lamp in view with the entities off.
    {"boxes_then_the_lamp_alone",
     nullptr,
     false,
     1,
     {{"r_SmoothDlights", "1"}},
     {{kSkyZoneCamera, "sample.ymm", 1, {}}},
     {kHallCamera, "sample.ymm", 1, {{"r_DrawObjects", "0"}}},
     GLOW_ALONE},
    // What the worlds draw last (a figure's shadows in the stencil, the misty room, the yard's
    // terrain and sky, the second world's bump-mapped wall), then the glow alone.
    {"shadowed_figure_then_the_lamp_alone",
     "sample.ylv",
     true,
     1,
     {{"r_SmoothDlights", "1"}, {"r_Shadows", "1"}},
     {{kHallCamera, "sample.ymd", 1, {}}},
     kGlowAlone,
     GLOW_ALONE},
    {"yard_then_the_lamp_alone",
     "sample.ylv",
     true,
     1,
     {{"r_SmoothDlights", "1"}},
     {{kMistCamera, "sample.ymd", 0, {}}, {kYardCamera, nullptr, 0, {}}},
     kGlowAlone,
     GLOW_ALONE},
    {"bump_wall_then_the_lamp_alone",
     "second.ylv",
     true,
     1,
     {{"r_SmoothDlights", "1"}},
     {{kPoolCamera, "sample.ymd", 0, {}}, {kBumpCamera, nullptr, 0, {}}},
     kGlowAlone,
     GLOW_ALONE},
    // The glow over the world, after other views of it and after a frame without it.
    {"lamp_over_a_figure",
     "sample.ylv",
     false,
     1,
     {{"r_SmoothDlights", "1"}, {"r_Shadows", "1"}},
     {{kMistCamera, "sample.ymd", 0, {}}, {kYardCamera, "sample.ymd", 0, {}}},
     {kHallCamera, "sample.ymd", 1, {}},
     GLOW_OVER_THE_WORLD},
    {"lamp_over_the_world_after_frames_without_it",
     "sample.ylv",
     false,
     1,
     {{"r_SmoothDlights", "1"}},
     {{kPoolCamera, "sample.ymm", 0, {{"r_DrawWorld", "0"}}},
      {kYardCamera, "sample.ymm", 0, {{"r_DrawWorld", "1"}, {"r_DrawObjects", "0"}}}},
     {kHallCamera, "sample.ymm", 1, {{"r_DrawObjects", "1"}}},
     GLOW_OVER_THE_WORLD},
};

// Draws one frame with one lamp; its pixels.
std::vector<unsigned char> DrawFrame(CDemoSession& s, const SGlowFrame& f, int lamp)
{
  for (const auto& v : f.mVars)
    s.mpHost->mVariables.Set(v.first, v.second);
  SHostView view = s.View(f.mCamera);
  // The host asks for its entity's model by name before each frame.
  CCObject world{}, entity{};
  std::vector<CCObject*> entities = {&world};
  const CModel* model = f.mModel ? s.mpRenderer->mfLoadModel(f.mModel, 0) : nullptr;
  if (model && model->mbLoaded)
  {
    entity.mnModel = (unsigned char)model->mnRegistry;
    memcpy(entity.mOrigin, kSpots[f.mSpot], sizeof(entity.mOrigin));
    for (int k = 0; k < 3; k++)
      entity.mAxes[k][k] = 1;
    entities.push_back(&entity);
  }
  view.mnEntities = (int)entities.size();
  view.mpEntities = entities.data();
  SDynLight light = kLamps[lamp];
  view.mnDynLights = 1;
  view.mpDynLights = &light;
  static float styles[256 * 4];
  std::fill(std::begin(styles), std::end(styles), 1.0f);
  view.mpLightStyles = styles;
  view.mTime = kTime;
  std::vector<unsigned char> pixels;
  s.ClockAt(kTime);
  s.Frame(view, kTime, &pixels);
  return pixels;
}

// A session of the case opened with `vars` set before the open, its world loaded unless `world`
// is false; false with the reason in the session's error.
bool OpenGlowSession(CDemoSession& s, const SGlowCase& c, const THostVars& vars, bool world)
{
  if (!s.Construct())
    return false;
  s.mpHost->mVariables.Define("vid_stencildepth", "8");
  for (const auto& v : vars)
    s.mpHost->mVariables.Set(v.first, v.second);
  if (!s.Open())
    return false;
  if (!c.mWorld || !world)
    return true;
  s.mWorldName = c.mWorld;
  return s.LoadWorld() != nullptr;
}

class FrameHistory : public ::testing::TestWithParam<const char*>
{
};

// The glow frame after other frames is the frame of a fresh renderer given the same scene: the
// glow draws with the state it sets, not with what earlier draws left. And the glow shows where
// its lamp is in view: without a world, at its centre the clear colour plus the lamp's colour
// (Quillax's disc) or a fifth of it (Parvane's).
TEST_P(FrameHistory, TheLightGlowIsTheSameWhateverWasDrawnBefore)
{
  const SDemoOptions o = Options(GetParam());
  for (const SGlowCase& c : kGlowCases)
  {
    SCOPED_TRACE(c.mName);
    // The variables as they stand at the glow frame: a fresh renderer takes them before its open.
    THostVars last = c.mOpenVars;
    for (const SGlowFrame& f : c.mBefore)
      last.insert(last.end(), f.mVars.begin(), f.mVars.end());
    last.insert(last.end(), c.mGlow.mVars.begin(), c.mGlow.mVars.end());
    const SGlowFrame glow = {c.mGlow.mCamera, c.mGlow.mModel, c.mGlow.mSpot, {}};

    std::vector<unsigned char> fresh, dark, got;
    {
      CDemoSession s(o);
      ASSERT_TRUE(OpenGlowSession(s, c, last, !c.mbFreed)) << s.mError;
      fresh = DrawFrame(s, glow, c.mLamp);
    }
    {
      THostVars off = last;
      off.push_back({"r_SmoothDlights", "0"});
      CDemoSession s(o);
      ASSERT_TRUE(OpenGlowSession(s, c, off, !c.mbFreed)) << s.mError;
      dark = DrawFrame(s, glow, c.mLamp);
    }
    {
      CDemoSession s(o);
      ASSERT_TRUE(OpenGlowSession(s, c, c.mOpenVars, true)) << s.mError;
      for (const SGlowFrame& f : c.mBefore)
        DrawFrame(s, f, c.mLamp);
      if (c.mbFreed)
        s.mpRenderer->mfFreeResources(1);
      got = DrawFrame(s, c.mGlow, c.mLamp);
    }
    const int differing = Differing(got, fresh);
    const std::string name = c.mName;
    EXPECT_EQ(differing, 0) << differing << " pixels differ from a fresh renderer's frame; "
                            << SaveTestImage(got.data(), kWidth, kHeight, name + "_got") << ", "
                            << SaveTestImage(fresh.data(), kWidth, kHeight, name + "_fresh");

    // Where the glow adds most, by channel.
    int most[3] = {};
    for (size_t i = 0; i + 3 < fresh.size() && fresh.size() == dark.size(); i += 4)
      for (int k = 0; k < 3; k++)
        most[k] = std::max(most[k], fresh[i + k] - dark[i + k]);
    if (c.mScene == GLOW_BEHIND)
      EXPECT_EQ(Differing(fresh, dark), 0) << "a glow of a lamp behind the eye";
    else if (c.mScene == GLOW_OVER_THE_WORLD)
      EXPECT_GT(Differing(fresh, dark), 100) << "no glow in view";
    else
    {
      // Over the clear colour, which takes the sum up to full.
      const float share = IsQuillax(GetParam()) ? 1.0f : 0.2f;
      for (int k = 0; k < 3; k++)
      {
        const int background = (int)(o.mClear[k] * 255.0f + 0.5f);
        const int want =
            std::min(255 - background, (int)(kLamps[c.mLamp].mColor[k] * share * 255.0f));
        EXPECT_NEAR(most[k], want, 10) << "channel " << k << "; "
                                       << SaveTestImage(fresh.data(), kWidth, kHeight, name + "_glow");
      }
    }
  }
}

// ---- the display's depth over restarts ----

// How many times the console's texts hold `text`.
int TimesSaid(const CDemoSession& s, const std::string& text)
{
  int n = 0;
  for (const SConsoleMessage& m : s.mpHost->mConsole.mMessages)
    n += m.mText.find(text) != std::string::npos;
  return n;
}

// A restart draws as the open before it, windowed and full screen, at 16 and at 32 bits: in
// Quillax the depth the host asks for holds over a first and a second restart, in "vid_colordepth"
// and in its textures, and its frame at 16 bits is not its frame at 32 (so that a depth that
// drifts shows).
TEST_P(FrameHistory, EveryRestartDrawsAsTheOpenBeforeIt)
{
  // Textures of 16 bits round a channel by up to 4 (of a texel's 5 or 6 bits); a restart draws
  // its frame again to the bit.
  const int kDepthTolerance = 2;
  const SGlowFrame kFigure = {kHallCamera, "sample.ymd", 0, {}};
  for (const char* fullScreen : {"0", "1"})
  {
    std::vector<unsigned char> first[2];
    for (int d = 0; d < 2; d++)
    {
      const char* depth = d ? "32" : "16";
      SCOPED_TRACE(std::string("vid_fullscreen ") + fullScreen + ", vid_colordepth " + depth);
      SDemoOptions o = Options(GetParam());
      o.mSettings.push_back({"vid_fullscreen", fullScreen});
      o.mSettings.push_back({"vid_colordepth", depth});
      CDemoSession s(o);
      ASSERT_TRUE(s.Open() && s.LoadWorld()) << s.mError;
      for (int open = 0; open < 3; open++)
      {
        if (open)
        {
          s.mpRenderer->mfClose(1);
          ASSERT_TRUE(s.Open()) << s.mError;
        }
        const std::vector<unsigned char> frame = DrawFrame(s, kFigure, 1);
        if (IsQuillax(GetParam()))
        {
          EXPECT_EQ(s.mpHost->mVariables.Find("vid_colordepth")->mIntValue, atoi(depth)) << open;
        }
        if (!open)
        {
          first[d] = frame;
          continue;
        }
        const int w = s.Width(), h = s.Height();
        const int differing = Differing(first[d], frame, kDepthTolerance);
        EXPECT_EQ(differing, 0) << differing << " pixels differ after restart " << open << "; "
                                << SaveTestImage(first[d].data(), w, h, "depth_first") << ", "
                                << SaveTestImage(frame.data(), w, h, "depth_restart");
      }
      if (IsQuillax(GetParam()))
      {
        EXPECT_EQ(TimesSaid(s, std::string(" Use ") + depth + " bits textures\n"), 3);
      }
    }
    if (IsQuillax(GetParam()))
    {
      EXPECT_GT(Differing(first[0], first[1], kDepthTolerance), 1000)
          << "the same frame at 16 and at 32 bits";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, FrameHistory,
                         ::testing::Values(YELVAR_PARVANE_PATH, YELVAR_QUILLAX_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return IsQuillax(info.param) ? "Quillax" : "Parvane";
                         });
}  // namespace
