// The renderer's life cycle as a host drives it, through each plug-in: every texture, model,
// effector and state operation on a renderer that is not open (never opened, between a
// restart's close and its open, after a full close), each case in a process of its own so that a
// crash names its case; then the open and a frame of the world, which is the frame of a renderer
// that did everything open. Opens of an open renderer, a second renderer beside the first, and
// what restarts with a video surface give back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>  // environ

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/DemoRestart.h"
#include "tests/support/DemoSpots.h"
#include "tests/support/ImageCheck.h"
#include "tools/Png.h"
#include "tools/WorldWriter.h"

namespace
{
const int kWidth = 160, kHeight = 120;
const float kTime = 0.5f;

SDemoOptions Options(const char* plugin)
{
  SDemoOptions o = DemoSessionOptions(plugin, YELVAR_DATA_DIR, YELVAR_SCRIPTS_DIR, kWidth, kHeight);
  o.mFrameStep = 0.05f;
  return o;
}

// The frame of the hall camera that sees no particle or procedure (so that two sessions agree),
// rows from the top.
std::vector<unsigned char> WorldFrame(CDemoSession& s)
{
  SHostView view = s.View(kDemoRestartCameras[0]);
  s.ClockAt(kTime);
  std::vector<unsigned char> pixels;
  s.Frame(view, kTime, &pixels);
  return pixels;
}

// How many times the console's texts hold `text`.
int TimesSaid(const std::string& texts, const std::string& text)
{
  int n = 0;
  for (size_t at = texts.find(text); at != std::string::npos; at = texts.find(text, at + 1))
    n++;
  return n;
}

// ---- the operations a host may call at any time ----

unsigned char* Texels()
{
  static unsigned char texels[16 * 16 * 4];
  for (int i = 0; i < 16 * 16; i++)
  {
    texels[i * 4 + 0] = (unsigned char)(i * 7);
    texels[i * 4 + 1] = (unsigned char)(255 - i);
    texels[i * 4 + 2] = 90;
    texels[i * 4 + 3] = 255;
  }
  return texels;
}

STexPic* MadeTexture(CRender3D* r)
{
  return r->mfCreateTexture("LifeCycle/made", 16, 16, 0, Texels(), 0);
}

struct SOperation
{
  const char* mName;
  void (*mpfnRun)(CDemoSession& s);
};

const SOperation kOperations[] = {
    {"mfLoadTexture", [](CDemoSession& s) { s.mpRenderer->mfLoadTexture("Walls/brick", 0, 0, 0); }},
    {"mfLoadPalTexture",
     [](CDemoSession& s) { s.mpRenderer->mfLoadPalTexture("T00/notex", 0, 0, 0, 0); }},
    {"mfCreateTexture", [](CDemoSession& s) { MadeTexture(s.mpRenderer); }},
    {"mfUploadTexture",
     [](CDemoSession& s) {
       STexPic* pic = MadeTexture(s.mpRenderer);
       s.mpRenderer->mfUploadTexture(pic ? pic->mBind : 256, Texels(), 16, 16, 0, 0);
     }},
    {"mfUpdateTexture",
     [](CDemoSession& s) {
       if (STexPic* pic = MadeTexture(s.mpRenderer))
         s.mpRenderer->mfUpdateTexture(pic, Texels(), 16, 16, 0, 0, 0);
     }},
    {"mfCreateSubTexture",
     [](CDemoSession& s) {
       if (STexPic* pic = MadeTexture(s.mpRenderer))
         s.mpRenderer->mfCreateSubTexture(0x7000, 16, 16, pic, Texels(), 0);
     }},
    {"mfGetTexForName, mfSetTexture, mfRebindTextures",
     [](CDemoSession& s) {
       s.mpRenderer->mfSetTexture(s.mpRenderer->mfGetTexForName("Walls/Stone", 0), 0);
       s.mpRenderer->mfRebindTextures();
     }},
    {"mfEfForName of an effector with textures",
     [](CDemoSession& s) { s.mpRenderer->mfEfForName("Walls/Brick", -1, 1, 0); }},
    {"mfLoadModel of a mesh", [](CDemoSession& s) { s.mpRenderer->mfLoadModel("sample.ymm", 0); }},
    {"mfLoadModel of the world", [](CDemoSession& s) { s.LoadWorld(); }},
    {"mfBeginScenePass", [](CDemoSession& s) { s.mpRenderer->mfBeginScenePass(1); }},
    {"mfEnableHWLights, mfSetHWMaterial",
     [](CDemoSession& s) {
       s.mpRenderer->mfEnableHWLights(1);
       s.mpRenderer->mfSetHWMaterial(nullptr, 0);
       s.mpRenderer->mfEnableHWLights(0);
     }},
    {"the video surface",
     [](CDemoSession& s) {
       int w = 0, h = 0;
       const int video = s.mpRenderer->mfCreateVideoSurface(16, 16, 32, &w, &h);
       s.mpRenderer->mfUpdateVideoSurface(video, 32, Texels());
       s.mpRenderer->mfFreeVideoSurface(video);
     }},
};
const int kNumOperations = (int)(sizeof(kOperations) / sizeof(kOperations[0]));

enum EState
{
  NEVER_OPENED,
  AFTER_RESTART_CLOSE,
  AFTER_FULL_CLOSE,
  NUM_STATES
};
const char* const kStateNames[NUM_STATES] = {"never opened", "after mfClose(1)", "after mfClose(0)"};

// One case in the process of a death test: the renderer brought into `state`, the operation
// (none for the reference), the open, the world and its frame saved as `png`. Exits 0 when all of
// it ran, 1 with the reason on stderr otherwise; a crash is the process's end.
[[noreturn]] void RunCase(const char* plugin, int state, const SOperation* op, const std::string& png)
{
  int code = 1;
  {
    const SDemoOptions o = Options(plugin);
    CDemoSession s(o);
    bool ok = s.Construct();
    if (ok && state != NEVER_OPENED)
    {
      ok = s.Open();
      if (ok)
        s.mpRenderer->mfClose(state == AFTER_RESTART_CLOSE ? 1 : 0);
    }
    if (ok && op)
      op->mpfnRun(s);
    ok = ok && s.Open() && s.LoadWorld();
    if (ok)
    {
      const std::vector<unsigned char> frame = WorldFrame(s);
      ok = WritePNG(png, kWidth, kHeight, frame.data());
    }
    if (!ok)
      fprintf(stderr, "%s\n", s.mError.empty() ? "the frame was not written" : s.mError.c_str());
    code = ok ? 0 : 1;
  }
  fflush(stderr);
  exit(code);
}

class LifeCycle : public ::testing::TestWithParam<const char*>
{
protected:
  static std::string Dir()
  {
    // The same folder in the test and in each case's process; one per plug-in, so that the
    // two tests may run side by side.
    std::string name = GetParam();
    name = name.find("Quillax") != std::string::npos ? "quillax" : "parvane";
    return "lifecycle-" + name;
  }
};

// Each operation on a renderer that is not open neither crashes nor loses what it loaded: the
// renderer opened afterwards draws the world as a renderer that was open all along, a world
// loaded while closed included (which once drew only the clear colour).
TEST_P(LifeCycle, EveryOperationOnAClosedRendererLeavesTheOpenDrawingTheWorld)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = Dir();
  std::filesystem::create_directories(dir);
  const std::string reference = dir + "/reference.png";
  EXPECT_EXIT(RunCase(GetParam(), NEVER_OPENED, nullptr, reference), ::testing::ExitedWithCode(0),
              "");
  std::vector<unsigned char> want;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPNG(reference, w, h, want));
  // The world, not the clear colour.
  std::vector<unsigned char> clear(want.size(), 255);
  const SDemoOptions o = Options(GetParam());
  for (size_t i = 0; i < clear.size(); i += 4)
    for (int c = 0; c < 3; c++)
      clear[i + c] = (unsigned char)(o.mClear[c] * 255 + 0.5f);
  EXPECT_EQ(DemoDifferingPixels(want, clear, w, h, 8), w * (h - kDemoStatusRows));

  // Every case runs first (a case's process runs this test again up to its own case), then each
  // frame it wrote is compared.
  auto png = [&dir](int state, int i) {
    return dir + "/case-" + std::to_string(state) + "-" + std::to_string(i) + ".png";
  };
  for (int state = 0; state < NUM_STATES; state++)
    for (int i = 0; i < kNumOperations; i++)
    {
      SCOPED_TRACE(std::string(kStateNames[state]) + ", " + kOperations[i].mName);
      EXPECT_EXIT(RunCase(GetParam(), state, &kOperations[i], png(state, i)),
                  ::testing::ExitedWithCode(0), "");
    }
  for (int state = 0; state < NUM_STATES; state++)
    for (int i = 0; i < kNumOperations; i++)
    {
      SCOPED_TRACE(std::string(kStateNames[state]) + ", " + kOperations[i].mName);
      std::vector<unsigned char> got;
      int gw = 0, gh = 0;
      if (!ReadPNG(png(state, i), gw, gh, got) || gw != w || gh != h)
      {
        ADD_FAILURE() << "no frame";
        continue;
      }
      const int differing = DemoDifferingPixels(want, got, w, h, 8);
      EXPECT_LE(differing * 100, w * (h - kDemoStatusRows))
          << differing << " pixels differ from the frame of a renderer open all along; "
          << SaveTestImage(got.data(), w, h, "case_" + std::to_string(state) + "_" +
                                                 std::to_string(i));
    }
  if (!::testing::Test::HasFailure())
    std::filesystem::remove_all(dir);
}

// An open of an open renderer keeps it as it is: the same frame, no new window, nothing taken
// from the host.
TEST_P(LifeCycle, AnOpenOfAnOpenRendererKeepsItsFrame)
{
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  const std::vector<unsigned char> before = WorldFrame(s);
  const int live = s.mpHost->mMemory.LiveBlocks();
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(s.mpRenderer->mfOpen("Yelvar demo"), 1);
  EXPECT_EQ(s.mpRenderer->mfIsOpen(), 1);
  const std::vector<unsigned char> after = WorldFrame(s);
  EXPECT_EQ(s.mpHost->mMemory.LiveBlocks(), live);
  EXPECT_EQ(s.mpHost->mConsole.AllTexts().find("Couldn't register window class"), std::string::npos);
  EXPECT_EQ(DemoDifferingPixels(before, after, kWidth, kHeight, 8), 0)
      << SaveTestImage(after.data(), kWidth, kHeight, "lifecycle_reopened");
}

// A second renderer of the plug-in made while the first exists is refused with a message, and
// the first draws on as before; once the first is deleted the next one is made.
TEST_P(LifeCycle, ASecondRendererBesideTheFirstIsRefused)
{
  // The second host outlives the session, whose host the process-wide services name last.
  CHostStandIn other;
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  const std::vector<unsigned char> before = WorldFrame(s);
  const int live = s.mpHost->mMemory.LiveBlocks();

  EXPECT_EQ(s.mpPlugin->pfnConstructor(0, 0, &other.mServices), nullptr);
  EXPECT_NE(other.mConsole.Texts(SConsoleMessage::Error).find("a renderer of this plug-in exists"),
            std::string::npos);
  EXPECT_EQ(s.mpHost->mMemory.LiveBlocks(), live);
  const std::vector<unsigned char> after = WorldFrame(s);
  EXPECT_EQ(DemoDifferingPixels(before, after, kWidth, kHeight, 8), 0)
      << SaveTestImage(after.data(), kWidth, kHeight, "lifecycle_beside_second");
}

// A plug-in is a guest in its host's process: opening, drawing, restarting and closing leave the
// process's environment as the host set it (Mesa's driver is the host's to choose). The
// renderer's own construction may set what its host interface promises, so the environment is
// taken once the renderer exists.
TEST_P(LifeCycle, ThePlugInLeavesTheEnvironmentAsTheHostSetIt)
{
  auto environment = [] {
    std::vector<std::string> vars;
    for (char** e = environ; *e; e++)
      vars.push_back(*e);
    std::sort(vars.begin(), vars.end());
    return vars;
  };
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Construct()) << s.mError;
  const std::vector<std::string> before = environment();
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  WorldFrame(s);
  s.mpRenderer->mfClose(1);
  ASSERT_EQ(s.mpRenderer->mfOpen("Yelvar demo"), 1);
  WorldFrame(s);
  s.mpRenderer->mfClose(0);
  EXPECT_EQ(environment(), before);
}

// Restarts after which the host makes a video surface, as the demo does, give every host block
// back at the close.
TEST_P(LifeCycle, RestartsWithAVideoSurfaceGiveBackEveryBlock)
{
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Construct()) << s.mError;
  const int baseline = s.mpHost->mMemory.LiveBlocks();
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  int w = 0, h = 0;
  for (int i = 0; i < 20; i++)
  {
    const int video = s.mpRenderer->mfCreateVideoSurface(16, 16, 32, &w, &h);
    ASSERT_NE(video, 0);
    s.mpRenderer->mfUpdateVideoSurface(video, 32, Texels());
    WorldFrame(s);
    s.mpRenderer->mfClose(1);
    ASSERT_EQ(s.mpRenderer->mfOpen("Yelvar demo"), 1);
  }
  s.mpRenderer->mfClose(0);
  EXPECT_EQ(s.mpHost->mMemory.LiveBlocks(), baseline)
      << ::testing::PrintToString(s.mpHost->mMemory.LiveByTag());
}

// A world whose terrain surface the loader refuses as bad geometry still loads its terrain
// effector: the cover template, cut at the load and never drawn, stays a record not loaded with
// its alpha copy, and the video surface made after each open takes that record (which once lost
// the copy at every open). The sample world with the terrain's world effect pointing before the
// first vertex, opened, restarted twice and closed, gives every host block back.
TEST_P(LifeCycle, AWorldWithARefusedTerrainSurfaceGivesBackEveryBlock)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  std::vector<SWorldLumpOut> lumps = writer.Lumps();
  auto lump = [&lumps](const char* name) -> std::vector<uint8_t>& {
    for (SWorldLumpOut& l : lumps)
      if (l.mName == name)
        return l.mBytes;
    ADD_FAILURE() << "no lump " << name;
    return lumps.front().mBytes;
  };
  const auto* texinfos = (const STexInfoFile51*)lump(LUMP_TEXINFO).data();
  std::vector<uint8_t>& surfaces = lump(LUMP_SURFACES);
  int refused = -1;
  for (size_t i = 0; i < surfaces.size() / sizeof(SSurfaceFile); i++)
  {
    auto* rec = (SSurfaceFile*)(surfaces.data() + i * sizeof(SSurfaceFile));
    if (rec->type == SURF_WORLDEFFECT && !strcmp(texinfos[rec->texinfo].name, "Terrain/Yard"))
    {
      rec->firstVert = -1;
      rec->numVerts = 1;
      refused = (int)i;
    }
  }
  ASSERT_GE(refused, 0);
  const std::string dir = "lifecycle-refused-" + Dir().substr(strlen("lifecycle-"));
  std::filesystem::create_directories(dir);
  SDemoOptions o = Options(GetParam());
  o.mWorld = dir + "/refused.ylv";
  ASSERT_TRUE(WriteWorldPack(o.mWorld.c_str(), lumps));

  {
    CDemoSession s(o);
    ASSERT_TRUE(s.Construct()) << s.mError;
    const int baseline = s.mpHost->mMemory.LiveBlocks();
    ASSERT_TRUE(s.Open()) << s.mError;
    ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
    EXPECT_NE(s.mpHost->mConsole.Texts(SConsoleMessage::Error)
                  .find("bad geometry in surface " + std::to_string(refused) + " "),
              std::string::npos);
    // Each open makes a video surface, as the demo does: it takes the first record not loaded,
    // the cover template's.
    for (int open = 0; open < 3; open++)
    {
      if (open)
      {
        ASSERT_EQ(s.mpRenderer->mfOpen("Yelvar demo"), 1);
      }
      int w = 0, h = 0;
      const int video = s.mpRenderer->mfCreateVideoSurface(16, 16, 32, &w, &h);
      ASSERT_NE(video, 0);
      s.mpRenderer->mfUpdateVideoSurface(video, 32, Texels());
      WorldFrame(s);
      s.mpRenderer->mfClose(open < 2 ? 1 : 0);
    }
    EXPECT_EQ(s.mpHost->mMemory.LiveBlocks(), baseline)
        << ::testing::PrintToString(s.mpHost->mMemory.LiveByTag());
  }
  if (!::testing::Test::HasFailure())
    std::filesystem::remove_all(dir);
}

// ---- worlds loaded before the open, level changes and frees ----

// The demo's two worlds under one data root, and a camera on each: the hall (its walls merge two
// layers on multitexture hardware), the misty room's fog, the yard under the sky (the grove out of
// view: trees take their shapes from a generator the process shares, so that a world loaded again
// grows others), and the second world's bump-mapped wall and its sky zone.
const char* const kSample = "sample.ylv";
const char* const kSecond = "second.ylv";
const char* const kCopy = "samplecopy.ylv";
struct SWorldShot
{
  const char* mName;
  const char* mWorld;
  float mCamera[6];
};
const SWorldShot kHall = {"hall", kSample, {-8, 150, 110, 15, -120, 0}};
const SWorldShot kMist = {"mist", kSample, {150, 0, 64, 0, 180, 0}};
const SWorldShot kYard = {"yard", kSample, {500, 0, 64, -20, 0, 0}};
const SWorldShot kCopyYard = {"yard", kCopy, {500, 0, 64, -20, 0, 0}};
const SWorldShot kBumpWall = {"bump wall", kSecond, {-64, -100, 80, -30, 90, 0}};
const SWorldShot kSkyZone = {"sky zone", kSecond, {-64, -100, 80, -30, 75, 0}};

SDemoOptions TwoWorlds(const char* plugin)
{
  SDemoOptions o = Options(plugin);
  o.mDataRoot = std::string(YELVAR_DATA_DIR) + "/Second";
  o.mSettings = {{"r_UseBumpmap", "1"}};
  return o;
}

// The session's frame of a shot, loading its world first when asked.
std::vector<unsigned char> Shot(CDemoSession& s, const SWorldShot& shot, bool load)
{
  if (load)
  {
    s.mWorldName = shot.mWorld;
    EXPECT_NE(s.LoadWorld(), nullptr) << s.mError;
  }
  SHostView view = s.View(shot.mCamera);
  s.ClockAt(kTime);
  std::vector<unsigned char> pixels;
  s.Frame(view, kTime, &pixels);
  return pixels;
}

// The frame of a renderer opened before its world was loaded, and nothing else.
std::vector<unsigned char> FreshShot(const SDemoOptions& o, const SWorldShot& shot)
{
  CDemoSession s(o);
  EXPECT_TRUE(s.Open()) << s.mError;
  return Shot(s, shot, true);
}

// Checks a frame against the one a fresh load gave: no pixel may differ.
void ExpectSame(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want,
                const std::string& what)
{
  const int differing = DemoDifferingPixels(want, got, kWidth, kHeight, 8);
  EXPECT_EQ(differing, 0) << what << ": " << differing << " pixels differ from a fresh load's; "
                          << SaveTestImage(got.data(), kWidth, kHeight, "lifecycle_got") << ", "
                          << SaveTestImage(want.data(), kWidth, kHeight, "lifecycle_fresh");
}

// A liquid brush of a world takes the sound environment of its first side's effector, looked up
// by name where no surface names that side: an effector the world holds already under that name
// (its sky's here) stays the world's, and draws on (the look-up once freed it under the world).
TEST_P(LifeCycle, ALiquidBrushNamingTheSkyLeavesTheSkyDrawn)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  const float mins[3] = {-64, -64, -64}, maxs[3] = {-32, -32, -32};
  writer.Brush(mins, maxs, 0x40000, writer.TexInfo("Sky/Day", 0x100));
  const std::string dir = "lifecycle-liquid-" + Dir().substr(strlen("lifecycle-"));
  std::filesystem::create_directories(dir);
  SDemoOptions o = Options(GetParam());
  o.mWorld = dir + "/liquid.ylv";
  ASSERT_TRUE(WriteWorldPack(o.mWorld.c_str(), writer.Lumps()));
  const SDemoOptions plain = Options(GetParam());

  const SWorldShot yard = {"yard", nullptr, {500, 0, 64, -20, 0, 0}};
  std::vector<unsigned char> frames[2];
  for (int i = 0; i < 2; i++)
  {
    CDemoSession s(i ? o : plain);
    ASSERT_TRUE(s.Construct() && s.Open() && s.LoadWorld()) << s.mError;
    frames[i] = Shot(s, yard, false);
  }
  ExpectSame(frames[1], frames[0], "the yard of the world with the liquid brush");
  if (!::testing::Test::HasFailure())
    std::filesystem::remove_all(dir);
}

// The effectors of the world's surfaces that merged their layers for multitexture.
int MergedEffectors(const CModel* world)
{
  std::set<const SEffector*> merged;
  const CModelBsp* bsp = static_cast<const CModelBsp*>(world);
  for (int i = 0; world && i < bsp->mnSurfaces; i++)
    if (const SEffector* ef = bsp->mSurfaces[i].mpEffector)
      if (ef->mFlags & EF_MERGED)
        merged.insert(ef);
  return (int)merged.size();
}

// A world loaded before the first open is compiled for the device the open finds: its two-layer
// walls merged on multitexture hardware (both plug-ins have it), its bump layers and their scripts
// where the device bumps (Quillax's).
TEST_P(LifeCycle, AWorldLoadedBeforeTheFirstOpenDrawsAsOneLoadedAfterIt)
{
  const SDemoOptions o = TwoWorlds(GetParam());
  for (const SWorldShot* shot : {&kHall, &kBumpWall})
  {
    std::vector<unsigned char> got, want;
    int merged = 0, mergedFresh = 0;
    {
      CDemoSession s(o);
      ASSERT_TRUE(s.Construct()) << s.mError;
      s.mWorldName = shot->mWorld;
      const CModel* world = s.LoadWorld();
      ASSERT_NE(world, nullptr) << s.mError;
      ASSERT_TRUE(s.Open()) << s.mError;
      merged = MergedEffectors(world);
      got = Shot(s, *shot, false);
    }
    {
      CDemoSession s(o);
      ASSERT_TRUE(s.Open()) << s.mError;
      s.mWorldName = shot->mWorld;
      mergedFresh = MergedEffectors(s.LoadWorld());
      want = Shot(s, *shot, false);
    }
    EXPECT_GT(mergedFresh, 0) << shot->mWorld;
    EXPECT_EQ(merged, mergedFresh) << shot->mWorld;
    ExpectSame(got, want, std::string("loaded before the open, ") + shot->mName);
  }
}

// A level change draws the next world as a fresh load does, with or without a free of the
// resources between, across a restart too: the second world, a copy of the first under another
// name (a new world whose sky effector an earlier world compiled), and the first asked for again,
// which becomes the current world.
TEST_P(LifeCycle, ALevelChangeDrawsEachWorldAsAFreshLoadDoes)
{
  SDemoOptions o = TwoWorlds(GetParam());
  namespace fs = std::filesystem;
  const std::string root = "lifecycle-levels-" + Dir().substr(strlen("lifecycle-"));
  fs::remove_all(root);
  fs::copy(o.mDataRoot, root, fs::copy_options::recursive);
  fs::copy_file(std::string(YELVAR_DATA_DIR) + "/Worlds/" + kSample, root + "/Worlds/" + kCopy);
  o.mDataRoot = root;
  struct SBetween
  {
    const char* mName;
    void (*mpfnRun)(CDemoSession& s);
  };
  const SBetween kBetween[] = {
      {"nothing", [](CDemoSession&) {}},
      {"mfFreeResources(0)", [](CDemoSession& s) { s.mpRenderer->mfFreeResources(0); }},
      {"mfFreeResources(1)", [](CDemoSession& s) { s.mpRenderer->mfFreeResources(1); }},
      {"mfFreeResources(2)", [](CDemoSession& s) { s.mpRenderer->mfFreeResources(2); }},
      {"mfFreeResources(3)", [](CDemoSession& s) { s.mpRenderer->mfFreeResources(3); }},
      {"a restart", [](CDemoSession& s) {
         s.mpRenderer->mfClose(1);
         EXPECT_EQ(s.mpRenderer->mfOpen("Yelvar demo"), 1);
       }},
  };
  const SWorldShot* const order[] = {&kHall, &kSkyZone, &kCopyYard, &kYard, &kMist};
  std::vector<std::vector<unsigned char>> fresh;
  for (const SWorldShot* shot : order)
    fresh.push_back(FreshShot(o, *shot));
  for (const SBetween& between : kBetween)
  {
    std::vector<std::vector<unsigned char>> got;
    {
      CDemoSession s(o);
      ASSERT_TRUE(s.Open()) << s.mError;
      for (const SWorldShot* shot : order)
      {
        between.mpfnRun(s);
        got.push_back(Shot(s, *shot, true));
      }
    }
    for (size_t i = 0; i < got.size(); i++)
      ExpectSame(got[i], fresh[i], std::string(between.mName) + " before the load of " +
                                       order[i]->mWorld + ", " + order[i]->mName);
  }
  if (!::testing::Test::HasFailure())
    fs::remove_all(root);
}

// A free of the resources on an open renderer leaves it drawing: without bit 0 the world stays
// loaded and keeps its textures; with it the world goes, and a load brings it back as a fresh load
// does, the renderer's defaults (the fog's texture among them) with it. A full close afterwards
// gives back every block the open took.
TEST_P(LifeCycle, EveryFreeOfAnOpenRendererLeavesItDrawing)
{
  const SDemoOptions o = TwoWorlds(GetParam());
  const std::vector<unsigned char> fresh = FreshShot(o, kMist);
  for (int flags = 0; flags < 4; flags++)
  {
    std::vector<unsigned char> got;
    int baseline = 0, live = 0;
    std::string tags;
    {
      CDemoSession s(o);
      ASSERT_TRUE(s.Construct()) << s.mError;
      baseline = s.mpHost->mMemory.LiveBlocks();
      ASSERT_TRUE(s.Open()) << s.mError;
      Shot(s, kMist, true);
      s.mpRenderer->mfFreeResources(flags);
      got = Shot(s, kMist, (flags & 1) != 0);
      s.mpRenderer->mfClose(0);
      live = s.mpHost->mMemory.LiveBlocks();
      tags = ::testing::PrintToString(s.mpHost->mMemory.LiveByTag());
    }
    ExpectSame(got, fresh, "mfFreeResources(" + std::to_string(flags) + ")");
    EXPECT_EQ(live, baseline) << "mfFreeResources(" << flags << "): " << tags;
  }
}

// A view of more entities than the render key numbers, or of more dynamic lights than a light mask
// holds, draws the first ones and says so on the console, once for a renderer: the frame after
// says nothing more, the next renderer says it again.
TEST_P(LifeCycle, AViewPastTheFrameLimitsIsSaidOnce)
{
  const SDemoOptions o = TwoWorlds(GetParam());
  std::vector<CCObject*> entities(MAX_REND_ENTITY + 77, nullptr);
  std::vector<SDynLight> lights(MAX_DYN_LIGHTS + 8);
  for (int renderer = 0; renderer < 2; renderer++)
  {
    CDemoSession s(o);
    ASSERT_TRUE(s.Open()) << s.mError;
    s.mWorldName = kSample;
    ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
    for (int frame = 0; frame < 3; frame++)
    {
      SHostView view = s.View(kHall.mCamera);
      view.mnEntities = (int)entities.size();
      view.mpEntities = entities.data();
      view.mnDynLights = (int)lights.size();
      view.mpDynLights = lights.data();
      s.Frame(view, kTime);
    }
    const std::string texts = s.mpHost->mConsole.AllTexts();
    EXPECT_EQ(TimesSaid(texts, "1100 entities in the view: those past number 1023 are not drawn\n"), 1);
    EXPECT_EQ(TimesSaid(texts, "40 dynamic lights in the view: only the first "), 1);
  }
}

// A near plane at or behind the eye (or no number at all) draws the frame of the nearest one
// allowed, which shows the world as the default does, rather than one flat colour; the console
// says so once for each such value, and again for the next renderer.
TEST_P(LifeCycle, ANearPlaneAtOrBehindTheEyeDrawsTheNearestAllowed)
{
  const SDemoOptions o = Options(GetParam());
  for (int renderer = 0; renderer < 2; renderer++)
  {
    CDemoSession s(o);
    ASSERT_TRUE(s.Open()) << s.mError;
    ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
    const std::vector<unsigned char> standard = WorldFrame(s);
    s.mpHost->mVariables.Set("r_ZNear", "0.01");
    const std::vector<unsigned char> nearest = WorldFrame(s);
    EXPECT_LE(DemoDifferingPixels(nearest, standard, kWidth, kHeight, 8) * 100, kWidth * kHeight)
        << SaveTestImage(nearest.data(), kWidth, kHeight, "nearest") << ", "
        << SaveTestImage(standard.data(), kWidth, kHeight, "standard");
    for (const char* value : {"0", "-4", "nan"})
    {
      SCOPED_TRACE(value);
      s.mpHost->mVariables.Set("r_ZNear", value);
      EXPECT_TRUE(ImagesNear(WorldFrame(s), nearest, kWidth, kHeight, 1, std::string("znear_") + value));
      WorldFrame(s);
      EXPECT_EQ(TimesSaid(s.mpHost->mConsole.AllTexts(),
                          std::string("r_ZNear ") + value + " is out of range, using 0.01\n"),
                1);
    }
  }
}

// A --set of a window variable the demo sets: the exit status, what the message says, and the size
// of the frame saved (the renderer's; 0 for none).
struct SWindowCase
{
  std::vector<std::pair<std::string, std::string>> mSettings;
  int mStatus;
  const char* mSays;
  int mWidth, mHeight;
};
const SWindowCase kWindowCases[] = {
    // The renderer opens at the variables' size, and the frame is read back and saved at it.
    {{{"vid_width", "96"}}, 0, "", 96, kHeight},
    {{{"vid_height", "64"}}, 0, "", kWidth, 64},
    // A full-screen mode the display lacks opens at the display's nearest, 640 x 480. (Without the
    // overbright shift, which a full screen adds to the read-back, its frame is the window's.)
    {{{"vid_fullscreen", "1"}, {"r_OverbrightBits", "0"}}, 0, "", 640, 480},
    {{{"vid_fullscreen", "-3"}, {"vid_colordepth", "99999"}, {"r_OverbrightBits", "0"}}, 0, "", 640, 480},
    {{{"vid_colordepth", "16"}}, 0, "", kWidth, kHeight},
    {{{"vid_colordepth", "0"}}, 0, "", kWidth, kHeight},
    {{{"vid_colordepth", "-1"}}, 0, "", kWidth, kHeight},
    {{{"vid_stencildepth", "0"}}, 0, "", kWidth, kHeight},
    {{{"vid_stencildepth", "99999"}}, 0, "", kWidth, kHeight},
    // Sides that --size would not take either.
    {{{"vid_width", "0"}}, 2, "vid_width=0: vid_width is a side of the window, a whole number from 1 to 8192 \\(--size", 0, 0},
    {{{"vid_height", "-5"}}, 2, "vid_height is a side of the window", 0, 0},
    {{{"VID_WIDTH", "99999"}}, 2, "VID_WIDTH is a side of the window", 0, 0},
    {{{"vid_height", "8193"}}, 2, "vid_height is a side of the window", 0, 0},
    {{{"vid_width", "1.5"}}, 2, "vid_width is a side of the window", 0, 0},
};

// The demo's run in this process, from the hall camera that sees no particle or procedure, one
// frame on each side of the restart: ends the process with the run's status, its reason on stderr.
[[noreturn]] void RunWindowCase(const char* plugin, const std::vector<std::pair<std::string, std::string>>& settings,
                                int width, int height, const std::string& png)
{
  SDemoOptions o = Options(plugin);
  o.mnFrames = 1;
  o.mbOverlay = false;
  o.mbCamera = true;
  std::copy(kDemoRestartCameras[0], kDemoRestartCameras[0] + 6, o.mCamera);
  o.mSettings = settings;
  o.mWidth = width, o.mHeight = height;
  o.mOutput = png;
  std::filesystem::remove(png);  // what a failed run before left
  const SDemoResult r = RunDemo(o);
  fprintf(stderr, "%s\n", r.mError.c_str());
  fflush(stderr);
  exit(r.mExitCode);
}

// Each case runs the demo in a process of its own (a write past a buffer is a crash there, or the
// sanitizer's report), and saves its frame at the renderer's size: the frame that --size of that
// size saves, the right way up, not the frame of one size squeezed into a buffer of another
// (which the renderer once wrote past).
TEST_P(LifeCycle, EveryWindowVariableOfSetGivesTheRenderersWholeFrameOrARefusal)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = Dir() + "-window";
  std::filesystem::create_directories(dir);
  auto reference = [&dir](const SWindowCase& c) {
    return dir + "/size-" + std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight) + ".png";
  };
  auto png = [&dir](size_t i) { return dir + "/case-" + std::to_string(i) + ".png"; };
  // Every run first, the same ones in the test and in each case's process, which runs this test
  // again up to its own case.
  for (size_t i = 0; i < std::size(kWindowCases); i++)
  {
    const SWindowCase& c = kWindowCases[i];
    const auto sameSize = [&c](const SWindowCase& o) {
      return !o.mStatus && o.mWidth == c.mWidth && o.mHeight == c.mHeight;
    };
    if (!c.mStatus && std::none_of(kWindowCases, kWindowCases + i, sameSize))
    {
      EXPECT_EXIT(RunWindowCase(GetParam(), {}, c.mWidth, c.mHeight, reference(c)),
                  ::testing::ExitedWithCode(0), "");
    }
  }
  for (size_t i = 0; i < std::size(kWindowCases); i++)
  {
    const SWindowCase& c = kWindowCases[i];
    SCOPED_TRACE(::testing::PrintToString(c.mSettings));
    EXPECT_EXIT(RunWindowCase(GetParam(), c.mSettings, kWidth, kHeight, png(i)),
                ::testing::ExitedWithCode(c.mStatus), c.mSays);
  }

  for (size_t i = 0; i < std::size(kWindowCases); i++)
  {
    const SWindowCase& c = kWindowCases[i];
    SCOPED_TRACE(::testing::PrintToString(c.mSettings));
    std::vector<unsigned char> want, got;
    int ww = 0, wh = 0, gw = 0, gh = 0;
    if (c.mStatus)
    {
      EXPECT_FALSE(std::filesystem::exists(png(i)));
      continue;
    }
    if (!ReadPNG(reference(c), ww, wh, want) || !ReadPNG(png(i), gw, gh, got))
    {
      ADD_FAILURE() << "no frame";
      continue;
    }
    EXPECT_EQ(gw, c.mWidth);
    EXPECT_EQ(gh, c.mHeight);
    if (gw != ww || gh != wh)
      continue;
    // A 16-bit mode (Quillax's textures at vid_colordepth 16, the display's 640 x 480 x 16) turns
    // the faint edge of the hall's glow into a ring: 4.4% of the frame past 24. A frame squeezed
    // into another size, or upside down, differs in far more.
    const int differing = DemoDifferingPixels(want, got, gw, gh, 24);
    EXPECT_LE(differing * 10, gw * (gh - kDemoStatusRows))
        << differing << " pixels differ from the frame of --size " << gw << "x" << gh << "; "
        << SaveTestImage(got.data(), gw, gh, "window_case_" + std::to_string(i));
  }
  if (!::testing::Test::HasFailure())
    std::filesystem::remove_all(dir);
}

// ---- restarts ----

// Cameras on what a restart once changed in one plug-in or the other, each seen in the demo's
// frame before and after its restart, the same moment of its timeline.
struct SRestartCase
{
  const char* mName;
  bool mbSecondWorld;       // the build's second world, else the sample world
  float mCamera[6];
  int mnFrames;             // frames on each side of the restart
  const char* mpSetting;    // a console variable as NAME=VALUE, or null
};
const SRestartCase kRestartCases[] = {
    // The hall's end wall under a light style of the same colour before and after the restart:
    // its blended page went with the device's textures.
    {"styled_wall", false, {-100, 0, 96, 0, 180, 0}, 1, nullptr},
    // The glass procedure, which once took a step across the restart at the same moment.
    {"glass", false, {100, 0, 96, 0, 0, 0}, 1, nullptr},
    // The clear colour (r_SkyColor) where nothing is drawn: through the pool room's opening on
    // the sky, where the sky zone's room lacks a wall, and behind a flat sky.
    {"pool_sky", true, {-10, 0, 96, 0, 180, 0}, 2, nullptr},
    {"bump_wall_side", true, {-64, -100, 80, -30, 90, 0}, 2, nullptr},
    {"flat_sky", false, {384, 0, 96, -60, 0, 0}, 2, "r_SkyFlat=1"},
};

SDemoOptions SecondWorld(SDemoOptions o)
{
  o.mDataRoot = std::string(YELVAR_DATA_DIR) + "/Second";
  o.mWorld = o.mDataRoot + "/Worlds/second.ylv";
  return o;
}

// The frame after the close with restart is the frame before it, to the pixel but for a few.
TEST_P(LifeCycle, TheFrameAfterARestartIsTheFrameBefore)
{
  const int w = 320, h = 240;
  for (const SRestartCase& c : kRestartCases)
  {
    SCOPED_TRACE(c.mName);
    SDemoOptions o = Options(GetParam());
    if (c.mbSecondWorld)
      o = SecondWorld(o);
    o.mWidth = w, o.mHeight = h;
    o.mbOverlay = false;
    if (c.mpSetting)
    {
      std::pair<std::string, std::string> setting;
      ASSERT_TRUE(ParseSetting(c.mpSetting, &setting));
      o.mSettings.push_back(setting);
    }
    const SDemoRestartFrames f = DemoRestartFrames(o, c.mCamera, c.mnFrames);
    ASSERT_EQ(f.mError, "");
    const int differing = DemoDifferingPixels(f.mBefore, f.mAfter, w, h, 8);
    EXPECT_LE(differing * 1000, w * (h - kDemoStatusRows))
        << differing << " pixels differ after the restart; "
        << SaveTestImage(f.mBefore.data(), w, h, std::string(c.mName) + "_before") << ", "
        << SaveTestImage(f.mAfter.data(), w, h, std::string(c.mName) + "_after");
  }
}

// Procedures run on over a restart from where they were: at the moment of the last frame before
// it, the frame after it shows the same pictures (the embers' wall, which a restart once emptied,
// and the glass). The demo's timeline starts again at the restart, so this one goes on.
TEST_P(LifeCycle, ProceduresRunOnOverARestart)
{
  const float kCameras[][6] = {{470, 0, 96, 0, 0, 0}, {100, 0, 96, 0, 0, 0}};
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  float time = 0;
  for (const float* camera : kCameras)
  {
    const std::string name = "procedures_at_x" + std::to_string((int)camera[0]);
    SCOPED_TRACE(name);
    SHostView view = s.View(camera);
    std::vector<unsigned char> before, after;
    for (int i = 0; i < 6; i++, time += 0.05f)
    {
      s.ClockAt(time);
      s.Frame(view, time, &before);
    }
    time -= 0.05f;
    s.mpRenderer->mfClose(1);
    ASSERT_EQ(s.mpRenderer->mfOpen("Yelvar demo"), 1);
    s.ClockAt(time);
    s.Frame(view, time, &after);
    time += 0.05f;
    const int differing = DemoDifferingPixels(before, after, kWidth, kHeight, 8);
    EXPECT_LE(differing * 1000, kWidth * (kHeight - kDemoStatusRows))
        << differing << " pixels differ after the restart; "
        << SaveTestImage(before.data(), kWidth, kHeight, name + "_before") << ", "
        << SaveTestImage(after.data(), kWidth, kHeight, name + "_after");
  }
}

// Particles take one step a frame, however few frames came before a restart or a level change
// that uploads the world's lightmap pages again: the hall's fountain, with one of them after each
// of its first two frames and all three at one moment of the timeline, moves from each frame to
// the next.
TEST_P(LifeCycle, ParticlesStepOnTheFrameAfterARestartOrALevelChange)
{
  const float kFountainCamera[6] = {-40, -70, 30, 15, 180, 0};
  const int w = 320, h = 240, kFrames = 3;
  struct SBetween
  {
    const char* mName;
    void (*mpfnRun)(CDemoSession& s);
  };
  const SBetween kBetween[] = {
      {"restart", [](CDemoSession& s) {
         s.mpRenderer->mfClose(1);
         EXPECT_EQ(s.mpRenderer->mfOpen("Yelvar demo"), 1);
       }},
      {"level_change", [](CDemoSession& s) {
         for (const char* world : {kSecond, kSample})
         {
           s.mWorldName = world;
           EXPECT_NE(s.LoadWorld(), nullptr) << s.mError;
         }
       }},
  };
  SDemoOptions o = TwoWorlds(GetParam());
  o.mWidth = w, o.mHeight = h;
  for (const SBetween& between : kBetween)
  {
    SCOPED_TRACE(between.mName);
    CDemoSession s(o);
    ASSERT_TRUE(s.Open()) << s.mError;
    s.mWorldName = kSample;
    ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
    SDemoHallEntities hall;
    ASSERT_TRUE(PlaceDemoHallEntities(s, true, hall));
    std::vector<unsigned char> frames[kFrames];
    for (int i = 0; i < kFrames; i++)
    {
      if (i)
        between.mpfnRun(s);
      SHostView view = s.View(kFountainCamera);
      view.mnEntities = (int)hall.mList.size();
      view.mpEntities = hall.mList.data();
      s.ClockAt(kTime);
      s.Frame(view, kTime, &frames[i]);
    }
    for (int i = 1; i < kFrames; i++)
    {
      const std::string name = std::string(between.mName) + std::to_string(i);
      EXPECT_GT(DemoDifferingPixels(frames[i - 1], frames[i], w, h, 8), 50)
          << "the particles stood still; " << SaveTestImage(frames[i - 1].data(), w, h, name + "_before")
          << ", " << SaveTestImage(frames[i].data(), w, h, name + "_after");
    }
  }
}

// The background where nothing is drawn is r_SkyColor's from the first frame on and after a
// restart, also when the host held the value before the renderer registered the variable, so that
// it never comes marked as changed.
TEST_P(LifeCycle, TheClearColourIsTheSkyColourFromTheFirstFrame)
{
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  s.mpHost->mVariables.Define("r_SkyColor", "Red");
  // A flat sky draws no sky box: the gallery's opening shows the background, and without the
  // sun's flares nothing lies over it.
  s.mpHost->mVariables.Define("r_SkyFlat", "1");
  s.mpHost->mVariables.Define("r_SunFlares", "0");
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  // The top rows: the sky over the gallery, looking up through its opening.
  const float camera[6] = {384, 0, 96, -60, 0, 0};
  const std::vector<SPixelProbe> sky = {{kWidth / 2, 2, {255, 0, 0, -1}},
                                        {kWidth - 4, 2, {255, 0, 0, -1}}};
  for (int open = 0; open < 2; open++)
  {
    SCOPED_TRACE(open ? "after the restart" : "first frame");
    if (open)
    {
      s.mpRenderer->mfClose(1);
      ASSERT_EQ(s.mpRenderer->mfOpen("Yelvar demo"), 1);
    }
    SHostView view = s.View(camera);
    std::vector<unsigned char> frame;
    s.Frame(view, kTime, &frame);
    EXPECT_TRUE(PixelsNear(frame.data(), kWidth, kHeight, sky, 8, open ? "reopened" : "first"));
  }
}

// ---- pictures given while closed ----

unsigned char* Solid(unsigned char r, unsigned char g, unsigned char b)
{
  static unsigned char texels[2][16 * 16 * 4];
  unsigned char* t = texels[g > r];
  for (int i = 0; i < 16 * 16; i++)
    t[i * 4 + 0] = r, t[i * 4 + 1] = g, t[i * 4 + 2] = b, t[i * 4 + 3] = 255;
  return t;
}

// A texture made red, then given green texels through the record or through its handle.
STexPic* MadeRed(CRender3D* r)
{
  return r->mfCreateTexture("LifeCycle/red", 16, 16, 0, Solid(255, 0, 0), 0);
}

struct SGivenPicture
{
  const char* mName;
  STexPic* (*mpfnGive)(CRender3D* r);
  int mCentre[4];           // the colour of the picture's middle, -1 for any
  const char* mGamma;       // the host's vid_gamma; null for a host without one
};
const SGivenPicture kGivenPictures[] = {
    // A loose image loaded paletted keeps its indices, which the open uploads.
    {"paletted_brick",
     [](CRender3D* r) { return r->mfLoadPalTexture("Walls/brick", 0, 0, 0, 0); },
     {-1, -1, -1, -1},
     nullptr},
    // Texels take the gamma the open's device asks for: none in them where its ramp gives it.
    {"texels_under_gamma",
     [](CRender3D* r) { return r->mfLoadTexture("Walls/Stone", 0, 0, 0); },
     {-1, -1, -1, -1},
     "2"},
    {"texels_for_the_record",
     [](CRender3D* r) {
       STexPic* pic = MadeRed(r);
       if (pic)
         r->mfUpdateTexture(pic, Solid(0, 255, 0), 16, 16, 0, 0, 0);
       return pic;
     },
     {0, 255, 0, -1},
     nullptr},
    {"texels_for_the_handle",
     [](CRender3D* r) {
       STexPic* pic = MadeRed(r);
       if (pic)
         r->mfUploadTexture(pic->mBind, Solid(0, 255, 0), 16, 16, 0, 0);
       return pic;
     },
     {0, 255, 0, -1},
     nullptr},
};

// The picture drawn at the top left after the open, over the world's frame; its `side` x `side`
// square, rows from the top.
std::vector<unsigned char> DrawnPicture(const char* plugin, int state, const SGivenPicture& given,
                                        int side)
{
  std::vector<unsigned char> square;
  const SDemoOptions o = Options(plugin);
  CDemoSession s(o);
  bool ok = s.Construct();
  if (ok && given.mGamma)
    s.mpHost->mVariables.Define("vid_gamma", given.mGamma);
  STexPic* pic = nullptr;
  if (ok && state == AFTER_RESTART_CLOSE)
  {
    ok = s.Open();
    s.mpRenderer->mfClose(1);
  }
  // Given before the open, or (the reference) to an open renderer.
  if (ok && state != NUM_STATES)
    pic = given.mpfnGive(s.mpRenderer);
  ok = ok && s.Open() && s.LoadWorld();
  if (ok && state == NUM_STATES)
    pic = given.mpfnGive(s.mpRenderer);
  EXPECT_TRUE(ok) << s.mError;
  EXPECT_NE(pic, nullptr);
  if (!ok || !pic)
    return square;
  s.mOverlay = [&s, pic, side] { s.mpRenderer->mfDrawPicForTex(pic, 0, 0, side, side, 0); };
  const std::vector<unsigned char> frame = WorldFrame(s);
  for (int y = 0; y < side; y++)
    square.insert(square.end(), frame.begin() + (size_t)y * kWidth * 4,
                  frame.begin() + ((size_t)y * kWidth + side) * 4);
  return square;
}

// A picture given to a renderer that is not open shows after the open as the same picture given
// to an open renderer: a loose image loaded paletted with its indices, not the texels expanded
// from them read as indices, texels given to a made texture (which were once dropped), and
// texels loaded under a gamma other than 1, with the gamma the open's device asks for.
TEST_P(LifeCycle, PicturesGivenWhileClosedShowAsIfGivenOpen)
{
  const int side = 64;
  for (const SGivenPicture& given : kGivenPictures)
  {
    SCOPED_TRACE(given.mName);
    const std::vector<unsigned char> want = DrawnPicture(GetParam(), NUM_STATES, given, side);
    ASSERT_EQ(want.size(), (size_t)side * side * 4);
    if (given.mCentre[0] >= 0)
    {
      const SPixelProbe centre = {side / 2, side / 2, {given.mCentre[0], given.mCentre[1],
                                                       given.mCentre[2], given.mCentre[3]}};
      EXPECT_TRUE(PixelsNear(want.data(), side, side, {centre}, 8, std::string(given.mName) + "_open"));
    }
    for (int state : {NEVER_OPENED, AFTER_RESTART_CLOSE})
    {
      SCOPED_TRACE(kStateNames[state]);
      const std::vector<unsigned char> got = DrawnPicture(GetParam(), state, given, side);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(ImagesNear(got, want, side, side, 8,
                             std::string(given.mName) + "_" + std::to_string(state)));
    }
  }
}

// A texture the host made draws after a restart, or a free that keeps what is loaded, as before
// it: the texels it was made with, or the texels given to it since through its record or its
// handle. The open makes its device copy again from them (which Parvane once left empty).
struct SMadePicture
{
  const char* mName;
  STexPic* (*mpfnMake)(CRender3D* r);
};
const SMadePicture kMadePictures[] = {
    {"made", MadeTexture},
    {"given_to_the_record",
     [](CRender3D* r) {
       STexPic* pic = MadeRed(r);
       if (pic)
         r->mfUpdateTexture(pic, Texels(), 16, 16, 0, 0, 0);
       return pic;
     }},
    {"given_to_the_handle",
     [](CRender3D* r) {
       STexPic* pic = MadeRed(r);
       if (pic)
         r->mfUploadTexture(pic->mBind, Texels(), 16, 16, 0, 0);
       return pic;
     }},
};

TEST_P(LifeCycle, AMadeTextureDrawsTheSameAfterARestart)
{
  const int side = 64;
  const SDemoOptions o = Options(GetParam());
  // The texels (blue, green, red, alpha) the right way up: green falls from the first row's first
  // texel to the last row's. The probes sit near the corner texels' centres, within reach of their
  // neighbours' filtering; blue, which wraps round along the rows, is not compared.
  const unsigned char* t = Texels();
  const std::vector<SPixelProbe> corners = {{2, 2, {t[2], t[1], -1, -1}},
                                            {side - 3, 2, {t[15 * 4 + 2], t[15 * 4 + 1], -1, -1}},
                                            {2, side - 3, {t[240 * 4 + 2], t[240 * 4 + 1], -1, -1}}};
  for (const SMadePicture& made : kMadePictures)
    for (const bool restart : {true, false})
    {
      const std::string name = std::string(made.mName) + (restart ? "_restart" : "_free0");
      SCOPED_TRACE(name);
      CDemoSession s(o);
      ASSERT_TRUE(s.Construct() && s.Open() && s.LoadWorld()) << s.mError;
      STexPic* pic = made.mpfnMake(s.mpRenderer);
      ASSERT_NE(pic, nullptr);
      s.mOverlay = [&s, pic] { s.mpRenderer->mfDrawPicForTex(pic, 0, 0, side, side, 0); };
      std::vector<unsigned char> squares[2];
      for (std::vector<unsigned char>& square : squares)
      {
        if (&square == &squares[1] && restart)
        {
          s.mpRenderer->mfClose(1);
          ASSERT_TRUE(s.Open()) << s.mError;
        }
        else if (&square == &squares[1])
          s.mpRenderer->mfFreeResources(0);
        const std::vector<unsigned char> frame = WorldFrame(s);
        for (int y = 0; y < side; y++)
          square.insert(square.end(), frame.begin() + (size_t)y * kWidth * 4,
                        frame.begin() + ((size_t)y * kWidth + side) * 4);
      }
      EXPECT_TRUE(PixelsNear(squares[0].data(), side, side, corners, 24, name + "_before"));
      EXPECT_TRUE(ImagesNear(squares[1], squares[0], side, side, 8, name + "_after"));
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, LifeCycle,
                         ::testing::Values(YELVAR_PARVANE_PATH, YELVAR_QUILLAX_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find("Quillax") != std::string::npos
                                      ? "Quillax"
                                      : "Parvane";
                         });
}  // namespace
