// What the renderer draws through stays as it draws, whatever the host does with the same
// effector, through each plug-in: the host's free of a font's effector, the host's prepare of an
// effector a world, a model or a flare draws through, the host's free of a sky it asked for
// before the first open, and the sun a world's surface names when something compiled that
// surface's effector before the world's load. Each frame is compared with the frame of the same
// session before the host's calls, or with a fresh renderer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/DemoRestart.h"
#include "tests/support/DemoSpots.h"
#include "tests/support/ImageCheck.h"
#include "tools/WorldWriter.h"

namespace
{
const int kWidth = 160, kHeight = 120;
const float kTime = 0.5f;
const float kHall[6] = {-8, 150, 110, 15, -120, 0};

SDemoOptions Options(const char* plugin)
{
  SDemoOptions o = DemoSessionOptions(plugin, YELVAR_DATA_DIR, YELVAR_SCRIPTS_DIR, kWidth, kHeight);
  o.mFrameStep = 0.05f;
  return o;
}

// A frame from `camera` with the host's entities, read back once everything it draws (the host's
// text too) is flushed.
std::vector<unsigned char> Frame(CDemoSession& s, const float* camera,
                                 std::vector<CCObject*> entities = {})
{
  SHostView view = s.View(camera);
  view.mnEntities = (int)entities.size();
  view.mpEntities = entities.empty() ? nullptr : entities.data();
  s.ClockAt(kTime);
  std::vector<unsigned char> pixels;
  s.Frame(view, kTime, &pixels);
  return pixels;
}

void ExpectSame(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want,
                const std::string& what)
{
  const int differing = DemoDifferingPixels(want, got, kWidth, kHeight, 8);
  EXPECT_EQ(differing, 0) << what << ": " << differing << " pixels differ; "
                          << SaveTestImage(got.data(), kWidth, kHeight, "keep_got") << ", "
                          << SaveTestImage(want.data(), kWidth, kHeight, "keep_want");
}

class EffectorKeep : public ::testing::TestWithParam<const char*>
{
};

// A line of text in each of the renderer's fonts, flushed within the frame.
void PrintInEveryFont(CDemoSession& s)
{
  CRender3D* r = s.mpRenderer;
  for (int f = 0; f < 4; f++)
  {
    r->mfSetFont(f);
    s.mpHost->mTextX = 4;
    s.mpHost->mTextY = 4 + 26 * f;
    r->mfPrintText("Yelvar 0123", 0, -1, 1);
  }
  r->mfSetFont(0);
  r->mfFlush2D(0);
}

// The host's ask for a font's effector and its free leave the font drawing, as the renderer holds
// what it draws through; its free of everything and the rebuild of the fonts draw them again.
TEST_P(EffectorKeep, TheFontsDrawOnWhenTheHostFreesTheirEffectors)
{
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  const std::vector<unsigned char> plain = Frame(s, kHall);
  s.mOverlay = [&] { PrintInEveryFont(s); };
  const std::vector<unsigned char> text = Frame(s, kHall);
  ASSERT_GT(DemoDifferingPixels(plain, text, kWidth, kHeight, 8), 100) << "no text drawn";

  CRender3D* r = s.mpRenderer;
  for (int f = 0; f < 4; f++)
  {
    SEffector* ef = r->mfEfForName(r->mFonts[f].mName, -1, 6, 0);
    ASSERT_NE(ef, nullptr) << r->mFonts[f].mName;
    r->mfFreeEf(ef);
  }
  ExpectSame(Frame(s, kHall), text, "after the host's frees of the fonts' effectors");

  r->mfFreeResources(1);
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  ExpectSame(Frame(s, kHall), text, "after the free of everything");
}

// The figure and the mesh box of the sample models, at the hall's spots under its lamp.
struct SHallEntities
{
  CCObject mWorld{}, mFigure{}, mBox{};
  std::vector<CCObject*> mList;

  explicit SHallEntities(CRender3D* r)
  {
    const float figureAt[3] = {-48, 4, 80}, boxAt[3] = {-48, 56, 64};
    Place(r, mFigure, "sample.ymd", figureAt);
    Place(r, mBox, "sample.ymm", boxAt);
    mList = {&mWorld, &mFigure, &mBox};
  }
  static void Place(CRender3D* r, CCObject& o, const char* model, const float* at)
  {
    const CModel* m = r->mfLoadModel(model, 0);
    ASSERT_TRUE(m && m->mbLoaded) << model;
    o.mnModel = (unsigned char)m->mnRegistry;
    memcpy(o.mOrigin, at, sizeof(o.mOrigin));
    for (int k = 0; k < 3; k++)
      for (int j = 0; j < 3; j++)
        o.mAxes[k][j] = k == j;
  }
};

// The host's prepare of an effector the world, a model or a flare draws through (asked for with
// the kind its loader asks with, and the walls with a lightmap page) finishes nothing again: the
// frame stays as it was.
TEST_P(EffectorKeep, AHostsPrepareOfADrawnEffectorLeavesItDrawingAsBefore)
{
  struct SAsk
  {
    const char* mName;
    int mLightmap, mType;
  };
  const SAsk kAsks[] = {{"Models/SampleFigure", -1, 5}, {"Models/SampleMesh", -1, 4},
                        {"Effects/Corona", -1, 2},      {"Effects/LampFlare", -1, 2},
                        {"Walls/Brick", -1, 1},         {"Walls/Brick", 0, 1},
                        {"Ceilings/Plaster", -1, 1},    {"Ceilings/Plaster", 0, 1},
                        {"Trees/Bark", -1, 9},          {"Sky/Day", -1, 1}};
  const float* const cameras[] = {kHall, kDemoRestartCameras[1], kDemoHallCamera};
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  SHallEntities hall(s.mpRenderer);
  std::vector<std::vector<unsigned char>> before;
  for (const float* camera : cameras)
    before.push_back(Frame(s, camera, hall.mList));
  for (const SAsk& a : kAsks)
  {
    SEffector* ef = s.mpRenderer->mfEfForName(a.mName, a.mLightmap, a.mType, 0);
    ASSERT_NE(ef, nullptr) << a.mName;
    const uint32_t key = ef->mSortKey;
    EXPECT_EQ((uint32_t)s.mpRenderer->mfPrepareEf(ef), key) << a.mName;
    EXPECT_EQ(ef->mSortKey, key) << a.mName;
  }
  for (size_t c = 0; c < std::size(cameras); c++)
    ExpectSame(Frame(s, cameras[c], hall.mList), before[c],
               "camera " + std::to_string(c) + " after the host's prepares");
}

// A sky the host asks for before the first open, of the world loaded then, and frees after the
// open stays the world's, with the colours that world's sky gave: a view from outside the world
// sees the sky of a fresh renderer's.
TEST_P(EffectorKeep, ASkyAskedBeforeTheFirstOpenAndFreedAfterItKeepsItsColours)
{
  SDemoOptions o = Options(GetParam());
  o.mDataRoot = std::string(YELVAR_DATA_DIR) + "/Second";
  o.mSettings = {{"r_UseBumpmap", "1"}};
  const float kOutside[6] = {-64, -100, 5000, -30, 75, 0};
  const float kSkyZone[6] = {-64, -100, 80, -30, 75, 0};
  std::vector<std::vector<unsigned char>> fresh;
  {
    CDemoSession s(o);
    ASSERT_TRUE(s.Open()) << s.mError;
    s.mWorldName = "second.ylv";
    ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
    fresh = {Frame(s, kOutside), Frame(s, kSkyZone)};
  }
  CDemoSession s(o);
  ASSERT_TRUE(s.Construct()) << s.mError;
  SEffector* sky = s.mpRenderer->mfEfForName("Sky/Day", -1, 1, 0);
  ASSERT_NE(sky, nullptr);
  s.mWorldName = "second.ylv";
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  ASSERT_TRUE(s.Open()) << s.mError;
  s.mpRenderer->mfFreeEf(sky);
  ExpectSame(Frame(s, kOutside), fresh[0], "outside the world");
  ExpectSame(Frame(s, kSkyZone), fresh[1], "the sky zone");
}

// The host's trace when nothing stands between the eye and the sun: the box room's own wall,
// which carries the sun, would stop it.
void OpenTrace(STraceResult* result, const float*, const float*, const float*, const float* end,
               void*, int)
{
  *result = STraceResult{};
  result->mFraction = 1.0f;
  std::copy(end, end + 3, result->mEndPos);
}

// The name of the renderer's current flare set, as the host reads it; empty for none.
std::string SunName(CRender3D* r)
{
  const SSunFlares* sun = *(SSunFlares* const*)r->mfGetCurFlare();
  return sun ? std::string(sun->mName, strnlen(sun->mName, sizeof(sun->mName))) : "";
}

// A world whose sun a surface names (its effector's CurFlare, not its sky's) keeps it whatever
// compiled that effector before the load: a second world drawing through the same effectors, the
// host's ask for the effector before the world's load, and the world asked for again. Its frames
// show the sun's flares as the first load's do. The room is black: only the flares show.
TEST_P(EffectorKeep, TheSunASurfaceNamesStaysWithItsWorldWhateverCompiledTheSurfacesEffector)
{
  char folder[] = "/tmp/yelvar-sun-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string root = std::string(folder) + "/root";
  SBoxRoom box;
  box.mLayers[1] = "  SunFlares 'Probe'\n  {\n"
                   "    Flare { Name = probe/flare Location = 0.9 Scale = 0.05 Color (1 0 0) }\n"
                   "    Flare { Name = probe/flare Location = 0.45 Scale = 0.05 Color (0 1 0) }\n"
                   "  }\n  CurFlare = Probe\n";
  const uint8_t white[3] = {255, 255, 255};
  ASSERT_TRUE(WriteBoxRoom(root, "probe", box));
  ASSERT_TRUE(WriteFlatTexture(root + "/Textures", "probe/flare", white));
  std::filesystem::copy_file(root + "/Worlds/probe.ylv", root + "/Worlds/shared.ylv");

  SDemoOptions o = Options(GetParam());
  o.mDataRoot = root;
  o.mWorld = root + "/Worlds/probe.ylv";
  const float kTowardTheSun[6] = {0, 0, 96, 0, 40, 0};
  CDemoSession s(o);
  s.mpHost->mServices.pfnTrace = OpenTrace;
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  CRender3D* r = s.mpRenderer;
  EXPECT_EQ(SunName(r), "Probe");
  const std::vector<unsigned char> lit = Frame(s, kTowardTheSun);
  const std::vector<unsigned char> black(lit.size(), 0);
  ASSERT_GT(DemoDifferingPixels(black, lit, kWidth, kHeight, 8), 20) << "no flare drawn";

  SEffector* held = nullptr;
  const struct
  {
    const char* mWhat;
    std::function<bool()> mLoad;
  } kLoads[] = {
    {"a second world drawing through the same effectors",
     [&] { return r->mfLoadModel("shared.ylv", 0) != nullptr; }},
    {"the host's ask for the wall's effector, of its lightmap page, before the world's load",
     [&] {
       r->mfFreeResources(1);
       held = r->mfEfForName("probe/side1", 0, 1, 0);
       return held && s.LoadWorld();
     }},
    {"the world asked for again after the second world",
     [&] { return r->mfLoadModel("shared.ylv", 0) && s.LoadWorld(); }},
  };
  for (const auto& load : kLoads)
  {
    SCOPED_TRACE(load.mWhat);
    ASSERT_TRUE(load.mLoad());
    EXPECT_EQ(SunName(r), "Probe");
    ExpectSame(Frame(s, kTowardTheSun), lit, load.mWhat);
  }
  r->mfFreeEf(held);
  EXPECT_EQ(SunName(r), "Probe");
  if (!HasFailure())
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Plugins, EffectorKeep,
                         ::testing::Values(YELVAR_PARVANE_PATH, YELVAR_QUILLAX_PATH),
                         PluginParamName);
}  // namespace
