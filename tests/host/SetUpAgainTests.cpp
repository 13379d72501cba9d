// A set-up the host runs again finds what it made the first time, through each plug-in: a rebuild
// of the defaults, a restart, a free, a second load. After each run the next frame is a fresh
// renderer's, and no table grows: the host's live blocks by tag, the kept textures' numbers and
// handles and the sun-flare sets stay as they were, and the next effector takes a fresh
// renderer's id.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/DemoRestart.h"
#include "tests/support/DemoSpots.h"
#include "tests/support/ImageCheck.h"

namespace
{
const int kWidth = 160, kHeight = 120;
const float kTime = 0.5f;
// The second world's pool room, with the figure and the box before its wall, lit by a lamp and
// shadowed; the world has no tree, whose shapes a free of everything would change.
const float kCamera[6] = {-200, -100, 120, 12, 34, 0};
const float kFigureSpot[3] = {-48, 4, 80}, kBoxSpot[3] = {-48, 56, 64};
const float kLampSpot[3] = {-60, 40, 100};

SDemoOptions Options(const char* plugin)
{
  SDemoOptions o = DemoSessionOptions(plugin, YELVAR_DATA_DIR, YELVAR_SCRIPTS_DIR, kWidth, kHeight);
  o.mFrameStep = 0.05f;
  // Coronas take their whole strength at once, so that a first frame and a later one agree.
  o.mSettings = {{"r_Shadows", "1"}, {"r_CoronaFade", "1000"}};
  o.mHWScriptsDir = YELVAR_HW_SCRIPTS_DIR;
  o.mDataRoot = std::string(YELVAR_DATA_DIR) + "/Second";
  return o;
}

// The scene each frame draws: the second world, the figure and the box lit by a lamp and
// shadowed, a line of text over it.
class CSetUpScene
{
public:
  explicit CSetUpScene(CDemoSession& s) : mSession(s) {}

  bool Open()
  {
    if (!mSession.Construct())
      return false;
    mSession.mpHost->mVariables.Define("vid_stencildepth", "8");
    return mSession.Open() && Load();
  }
  // The world and the models, as a host loads them for a level.
  bool Load()
  {
    CRender3D* r = mSession.mpRenderer;
    mSession.mWorldName = "second.ylv";
    if (!mSession.LoadWorld())
      return false;
    return Place(r->mfLoadModel("sample.ymd", 0), kFigureSpot, mFigure) &&
           Place(r->mfLoadModel("sample.ymm", 0), kBoxSpot, mBox);
  }
  std::vector<unsigned char> Frame()
  {
    CRender3D* r = mSession.mpRenderer;
    SHostView view = mSession.View(kCamera);
    std::vector<CCObject*> entities = {&mWorld, &mFigure, &mBox};
    view.mnEntities = (int)entities.size();
    view.mpEntities = entities.data();
    SDynLight lamp{};
    memcpy(lamp.mOrigin, kLampSpot, sizeof(lamp.mOrigin));
    lamp.mColor[0] = 1.0f;
    lamp.mColor[1] = 0.8f;
    lamp.mColor[2] = 0.5f;
    lamp.mRadius = 160;
    view.mnDynLights = 1;
    view.mpDynLights = &lamp;
    mSession.mOverlay = [&] {
      mSession.mpHost->mTextX = 4;
      mSession.mpHost->mTextY = 4;
      r->mfPrintText("Yelvar 0123", 0, -1, 1);
    };
    mSession.ClockAt(kTime);
    std::vector<unsigned char> pixels;
    mSession.Frame(view, kTime, &pixels);
    mSession.mOverlay = nullptr;
    return pixels;
  }

private:
  static bool Place(CModel* model, const float* spot, CCObject& o)
  {
    if (!model || !model->mbLoaded)
      return false;
    o = CCObject{};
    o.mnModel = (unsigned char)model->mnRegistry;
    memcpy(o.mOrigin, spot, sizeof(o.mOrigin));
    for (int k = 0; k < 3; k++)
      for (int j = 0; j < 3; j++)
        o.mAxes[k][j] = k == j;
    return true;
  }

  CDemoSession& mSession;
  CCObject mWorld{}, mFigure{}, mBox{};
};

// What a run of a set-up may not change: the host's live blocks by tag, the kept textures' numbers
// and handles, the sun-flare sets.
struct STables
{
  std::map<std::string, int> mBlocks;
  std::vector<int> mTextures;  // number, then handle, of each kept texture
  int mnSunFlareSets = 0;

  bool operator==(const STables& o) const
  {
    return mBlocks == o.mBlocks && mTextures == o.mTextures && mnSunFlareSets == o.mnSunFlareSets;
  }
};

const char* const kKeptTextures[] = {"T00/notex", "T00/white", "Lens/dot_r"};

STables Tables(CDemoSession& s)
{
  STables t;
  t.mBlocks = s.mpHost->mMemory.LiveByTag();
  for (const char* name : kKeptTextures)
  {
    const STexPic* pic = s.mpRenderer->mfLoadTexture(name, 0, 0, 0);
    t.mTextures.push_back(pic ? pic->mNumber : -1);
    t.mTextures.push_back(pic ? pic->mBind : -1);
  }
  const auto* sets = (const TArray<SSunFlares*>*)s.mpRenderer->mfGetFlares();
  t.mnSunFlareSets = sets ? sets->Num() : -1;
  return t;
}

std::string Describe(const STables& got, const STables& want)
{
  std::string text;
  for (const auto& [tag, n] : got.mBlocks)
  {
    auto it = want.mBlocks.find(tag);
    const int before = it == want.mBlocks.end() ? 0 : it->second;
    if (n != before)
      text += " " + tag + " " + std::to_string(before) + "->" + std::to_string(n) + ";";
  }
  for (const auto& [tag, n] : want.mBlocks)
    if (!got.mBlocks.count(tag))
      text += " " + tag + " " + std::to_string(n) + "->0;";
  for (size_t i = 0; i < got.mTextures.size(); i++)
    if (got.mTextures[i] != want.mTextures[i])
      text += std::string(" ") + kKeptTextures[i / 2] + (i % 2 ? " handle " : " number ") +
              std::to_string(want.mTextures[i]) + "->" + std::to_string(got.mTextures[i]) + ";";
  if (got.mnSunFlareSets != want.mnSunFlareSets)
    text += " sun-flare sets " + std::to_string(want.mnSunFlareSets) + "->" +
            std::to_string(got.mnSunFlareSets) + ";";
  return text;
}

// The id the next effector the host asks for takes: the table's count.
int NextEffectorId(CDemoSession& s)
{
  SEffector* ef = s.mpRenderer->mfEfForName("SetUp/unused", -1, 1, 0);
  return ef ? ef->mId : -1;
}

// A set-up the host runs again, and how many times in a row, each followed by a frame.
struct SSetUpCase
{
  const char* mName;
  int mnRuns;
  bool (*mpfnRun)(CDemoSession& s, CSetUpScene& scene);
};

bool Restart(CDemoSession& s)
{
  s.mpRenderer->mfClose(1);
  return s.mpRenderer->mfOpen("Yelvar demo") == 1;
}

const SSetUpCase kSetUps[] = {
    {"mfBuildDefault", 1000,
     [](CDemoSession& s, CSetUpScene&) {
       s.mpRenderer->mfBuildDefault();
       return true;
     }},
    {"mfBuildDefault between a restart's close and its open", 30,
     [](CDemoSession& s, CSetUpScene&) {
       s.mpRenderer->mfClose(1);
       s.mpRenderer->mfBuildDefault();
       return s.mpRenderer->mfOpen("Yelvar demo") == 1;
     }},
    {"a restart", 30, [](CDemoSession& s, CSetUpScene&) { return Restart(s); }},
    // The effectors compiled again for the hardware scripts and back, sun flares and light styles
    // among them.
    {"restarts with the hardware scripts and without", 15,
     [](CDemoSession& s, CSetUpScene&) {
       s.mpHost->mVariables.Set("r_UseHWEffectors", "1");
       const bool on = Restart(s);
       s.mpHost->mVariables.Set("r_UseHWEffectors", "0");
       return on && Restart(s);
     }},
    {"mfFreeResources(0)", 30,
     [](CDemoSession& s, CSetUpScene&) {
       s.mpRenderer->mfFreeResources(0);
       return true;
     }},
    {"mfFreeResources(2)", 30,
     [](CDemoSession& s, CSetUpScene&) {
       s.mpRenderer->mfFreeResources(2);
       return true;
     }},
    {"mfFreeResources(3) and the loads again", 30,
     [](CDemoSession& s, CSetUpScene& scene) {
       s.mpRenderer->mfFreeResources(3);
       return scene.Load();
     }},
    {"the loads again", 30, [](CDemoSession&, CSetUpScene& scene) { return scene.Load(); }},
    {"a full close, the open and the loads again", 30,
     [](CDemoSession& s, CSetUpScene& scene) {
       s.mpRenderer->mfClose(0);
       return s.mpRenderer->mfOpen("Yelvar demo") == 1 && scene.Load();
     }},
    {"mfOpen of an open renderer", 30,
     [](CDemoSession& s, CSetUpScene&) {
       s.mpRenderer->mfOpen("Yelvar demo");
       return true;
     }},
    {"mfAllocRenderBuffer", 30,
     [](CDemoSession& s, CSetUpScene&) {
       s.mpRenderer->mfAllocRenderBuffer();
       return true;
     }},
};

class SetUpAgain : public ::testing::TestWithParam<const char*>
{
};

// Each run of a set-up leaves the next frame as a fresh renderer's (the figure darkened by its
// shadow, the lamp's light, the text), and every table as the runs before it left it, so that a
// thousand rebuilds of the defaults leave the effector table as one does, say nothing of
// "MAX_EFFECTORS hit", and the next effector takes a fresh renderer's id.
TEST_P(SetUpAgain, EachRunLeavesTheFrameAFreshRenderersAndNoTableGrown)
{
  const SDemoOptions o = Options(GetParam());
  std::vector<unsigned char> fresh;
  int freshNext = -1;
  {
    CDemoSession s(o);
    CSetUpScene scene(s);
    ASSERT_TRUE(scene.Open()) << s.mError;
    fresh = scene.Frame();
    freshNext = NextEffectorId(s);
  }
  for (const SSetUpCase& c : kSetUps)
  {
    SCOPED_TRACE(c.mName);
    CDemoSession s(o);
    CSetUpScene scene(s);
    ASSERT_TRUE(scene.Open()) << s.mError;
    STables settled;
    for (int run = 0; run < c.mnRuns; run++)
    {
      ASSERT_TRUE(c.mpfnRun(s, scene)) << "run " << run << ": " << s.mError;
      const std::vector<unsigned char> got = scene.Frame();
      const int differing = DemoDifferingPixels(fresh, got, kWidth, kHeight, 8);
      EXPECT_EQ(differing, 0) << "run " << run << ": " << differing << " pixels differ; "
                              << SaveTestImage(got.data(), kWidth, kHeight, "got") << ", "
                              << SaveTestImage(fresh.data(), kWidth, kHeight, "fresh");
      // The first run may make what only a first use makes (a restart's first close keeps
      // lists a fresh renderer has not made yet); from the second on no run makes anything.
      const STables t = Tables(s);
      if (run <= 1)
        settled = t;
      else
        EXPECT_TRUE(t == settled) << "run " << run << ", since the second:" << Describe(t, settled);
    }
    EXPECT_EQ(NextEffectorId(s), freshNext);
    EXPECT_EQ(s.mpHost->mConsole.AllTexts().find("MAX_EFFECTORS hit"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, SetUpAgain,
                         ::testing::Values(YELVAR_PARVANE_PATH, YELVAR_QUILLAX_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find("Quillax") != std::string::npos
                                      ? "Quillax"
                                      : "Parvane";
                         });
}  // namespace
