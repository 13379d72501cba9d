// Frames that show what they are given whatever came before, through both plug-ins: the glow of
// the dynamic lights after other frames, and the display's depth over restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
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

// Draws one frame with one lamp, in the host's `viewport` (left, top, width, height) when given
// one, else the whole window's; its pixels.
std::vector<unsigned char> DrawFrame(CDemoSession& s, const SGlowFrame& f, int lamp,
                                     const int* viewport = nullptr)
{
  for (const auto& v : f.mVars)
    s.mpHost->mVariables.Set(v.first, v.second);
  SHostView view = s.View(f.mCamera);
  if (viewport)
    std::copy(viewport, viewport + 4, view.mViewport);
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

// ---- a view without a size ----

// A view without a size (a host passes one while its window is minimised: a width or a height of
// 0, or below) draws the whole window, as the view of the window's size does, whatever the frame
// before it left (the yard from the gallery): its clear, the world and the lamp's box over all of
// it, wherever the host put the view's corner.
TEST_P(FrameHistory, AViewWithoutASizeDrawsTheWholeWindow)
{
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Open() && s.LoadWorld()) << s.mError;
  const SGlowFrame hall = {kHallCamera, "sample.ymm", 1, {}}, yard = {kYardCamera, nullptr, 0, {}};
  const std::vector<unsigned char> want = DrawFrame(s, hall, 0);
  const int kSizes[][4] = {{0, 0, 0, kHeight},      {0, 0, kWidth, 0},       {20, 10, 0, 0},
                           {0, 0, -kWidth, kHeight}, {30, 20, 40, -1}};
  for (const int* size : kSizes)
  {
    const std::string name = "sizeless_" + std::to_string(size[0]) + "_" + std::to_string(size[1]) + "_" +
                             std::to_string(size[2]) + "_" + std::to_string(size[3]);
    DrawFrame(s, yard, 0);
    const std::vector<unsigned char> got = DrawFrame(s, hall, 0, size);
    const int differing = Differing(got, want, 2);
    EXPECT_EQ(differing, 0) << name << ": " << SaveTestImage(got.data(), kWidth, kHeight, name + "_got")
                            << ", " << SaveTestImage(want.data(), kWidth, kHeight, name + "_want");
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

// ---- texture filters changed after the open ----

// Every kind of texture in one frame: the sample world and a figure's skin from the hall, and in
// 2D the host's made picture (square and squeezed, where anisotropy shows) and its video surface.
class CFilterScene
{
public:
  explicit CFilterScene(const SDemoOptions& o) : mSession(o) {}

  // Opens with `vars` set before the open, loads the world and makes the host's textures; false
  // with the reason in `error`.
  bool Open(const THostVars& vars, std::string& error)
  {
    CDemoSession& s = mSession;
    if (!s.Construct())
    {
      error = s.mError;
      return false;
    }
    for (const auto& v : vars)
      s.mpHost->mVariables.Set(v.first, v.second);
    bool ok = s.Open() && s.LoadWorld();
    if (ok)
    {
      static const std::vector<unsigned char> texels = Quarters();
      mpPicture = s.mpRenderer->mfCreateTexture("Filters/made", kSide, kSide, 0, texels.data(), 0);
      int w = 0, h = 0;
      mnVideo = s.mpRenderer->mfCreateVideoSurface(kSide, kSide, 32, &w, &h);
      ok = mpPicture && mnVideo && w == kSide && h == kSide;
      if (ok)
        s.mpRenderer->mfUpdateVideoSurface(mnVideo, 32, texels.data());
    }
    s.mOverlay = [this] {
      CRender3D* r = mSession.mpRenderer;
      r->mfDrawPicForTex(mpPicture, 4, 4, 24, 24, 0);
      r->mfDrawPicForTex(mpPicture, 32, 4, 120, 3, 0);
      r->mfDrawPicForNum(mnVideo, kVideoX, kVideoY, 24, 24, 0);
    };
    error = ok ? "" : "the scene did not open: " + s.mError;
    return ok;
  }
  std::vector<unsigned char> Draw() { return DrawFrame(mSession, kFigure, 1); }
  void Set(const char* name, const char* value) { mSession.mpHost->mVariables.Set(name, value); }

  static const int kVideoX = 4, kVideoY = 32;

private:
  static const int kSide = 16;
  // Red, green, blue and white quarters.
  static std::vector<unsigned char> Quarters()
  {
    std::vector<unsigned char> t(kSide * kSide * 4, 255);
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++)
      {
        const int q = (y >= kSide / 2) * 2 + (x >= kSide / 2);
        for (int c = 0; c < 3; c++)
          t[(y * kSide + x) * 4 + c] = q == 3 || q == c ? 255 : 0;
      }
    return t;
  }

  const SGlowFrame kFigure = {kHallCamera, "sample.ymd", 0, {}};
  CDemoSession mSession;
  STexPic* mpPicture = nullptr;
  int mnVideo = 0;
};

// Pixels that differ inside the video surface's square.
int DifferingInTheVideo(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
  int n = 0;
  for (int y = CFilterScene::kVideoY; y < CFilterScene::kVideoY + 24; y++)
    for (int x = CFilterScene::kVideoX; x < CFilterScene::kVideoX + 24; x++)
      for (int c = 0; c < 3; c++)
        if (abs(a[(y * kWidth + x) * 4 + c] - b[(y * kWidth + x) * 4 + c]) > 8)
        {
          n++;
          break;
        }
  return n;
}

// Parvane filters anisotropically only where its extension's gate is open.
SDemoOptions FilterOptions(const char* plugin)
{
  SDemoOptions o = Options(plugin);
  if (!IsQuillax(plugin))
    o.mSettings.push_back({"GL_EXT_texture_filter_anisotropic", "1"});
  return o;
}

// A texture filter variable changed after the open draws the next frame as a renderer opened with
// its new value: each value of r_Texture_Filter_Anisotropic set and cleared, and each plug-in's
// own filter variables. And the values draw as the levels they stand for (Quillax's levels on the
// device are tested with its textures): 0, a fraction and a text that is no number draw without
// anisotropy. The video surface, which has no levels, draws with linear filters at every value.
TEST_P(FrameHistory, TextureFiltersChangedAfterTheOpenDrawAsARendererOpenedWithThem)
{
  const bool quillax = IsQuillax(GetParam());
  const SDemoOptions o = FilterOptions(GetParam());
  struct SFilterCase
  {
    const char* mVariable;
    const char* mFrom;
    const char* mTo;
    const char* mDrawsAs;     // the value whose fresh frame this one's is; null for itself
    bool mbQuillax, mbParvane;
  };
  const char* const kAniso = "r_Texture_Filter_Anisotropic";
  const SFilterCase kCases[] = {
      {kAniso, "1", "0", nullptr, true, true},
      {kAniso, "0", "1", nullptr, true, true},
      {kAniso, "0", "2", quillax ? nullptr : "1", true, true},
      {kAniso, "1", "16", nullptr, true, true},
      {kAniso, "0", "1e10", "16", true, true},
      {kAniso, "0", "-1", "1", true, true},
      {kAniso, "1", "0.5", "0", true, true},
      {kAniso, "1", "nan", "0", true, true},
      {"gl_TextureFilter", "GL_LINEAR_MIPMAP_NEAREST", "GL_NEAREST", nullptr, false, true},
      {"gl_TextureFilter", "GL_LINEAR_MIPMAP_NEAREST", "GL_LINEAR_MIPMAP_LINEAR", nullptr, false,
       true},
      {"d3d8_UseTrilinear", "0", "1", nullptr, true, false},
      {"d3d8_UseTrilinear", "1", "0", nullptr, true, false},
  };
  std::map<std::string, std::vector<unsigned char>> fresh;  // by variable and value
  auto freshFrame = [&](const char* variable,
                        const char* value) -> const std::vector<unsigned char>& {
    const std::string key = std::string(variable) + "=" + value;
    if (!fresh.count(key))
    {
      CFilterScene scene(o);
      std::string error;
      if (scene.Open({{variable, value}}, error))
        fresh[key] = scene.Draw();
      else
        ADD_FAILURE() << error;
    }
    return fresh[key];
  };
  for (const SFilterCase& c : kCases)
  {
    if (!(quillax ? c.mbQuillax : c.mbParvane))
      continue;
    const std::string name = std::string(c.mVariable) + "_" + c.mFrom + "_to_" + c.mTo;
    SCOPED_TRACE(name);
    // One renderer at a time: the plug-in makes one.
    std::vector<unsigned char> got;
    {
      CFilterScene scene(o);
      std::string error;
      ASSERT_TRUE(scene.Open({{c.mVariable, c.mFrom}}, error)) << error;
      scene.Draw();
      scene.Set(c.mVariable, c.mTo);
      got = scene.Draw();
    }
    const std::vector<unsigned char>& want = freshFrame(c.mVariable, c.mTo);
    const int differing = Differing(got, want);
    EXPECT_EQ(differing, 0) << differing << " pixels differ from a fresh renderer's frame; "
                            << SaveTestImage(got.data(), kWidth, kHeight, name + "_got") << ", "
                            << SaveTestImage(want.data(), kWidth, kHeight, name + "_fresh");
    if (c.mDrawsAs)
    {
      const std::vector<unsigned char>& as = freshFrame(c.mVariable, c.mDrawsAs);
      EXPECT_EQ(Differing(want, as), 0)
          << "not drawn as " << c.mDrawsAs << "; "
          << SaveTestImage(want.data(), kWidth, kHeight, name + "_fresh") << ", "
          << SaveTestImage(as.data(), kWidth, kHeight, name + "_as");
    }
  }

  // Anisotropy shows, and never on the video surface.
  const std::vector<unsigned char>& off = freshFrame(kAniso, "0");
  const std::vector<unsigned char>& on = freshFrame(kAniso, "1");
  EXPECT_GT(Differing(off, on), 20) << "no anisotropy drawn; "
                                    << SaveTestImage(on.data(), kWidth, kHeight, "anisotropy_on");
  for (const char* value : {"1", "16"})
    EXPECT_EQ(DifferingInTheVideo(off, freshFrame(kAniso, value)), 0)
        << "the video surface at " << value << "; "
        << SaveTestImage(freshFrame(kAniso, value).data(), kWidth, kHeight, "video_anisotropic");
}

INSTANTIATE_TEST_SUITE_P(Plugins, FrameHistory,
                         ::testing::Values(YELVAR_PARVANE_PATH, YELVAR_QUILLAX_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return IsQuillax(info.param) ? "Quillax" : "Parvane";
                         });
}  // namespace
