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
#include <fstream>
#include <functional>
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
#include "RenderDll/Common/View/CObject.h"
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
// loaded while closed included (drawn, not just the clear colour).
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

// The bytes of a lump of a world the writer made.
std::vector<uint8_t>& LumpBytes(std::vector<SWorldLumpOut>& lumps, const char* name)
{
  for (SWorldLumpOut& l : lumps)
    if (l.mName == name)
      return l.mBytes;
  ADD_FAILURE() << "no lump " << name;
  return lumps.front().mBytes;
}

// A world whose terrain surface the loader refuses as bad geometry still loads its terrain
// effector: the cover template, cut at the load and never drawn, stays a record not loaded with
// its alpha copy, and the video surface made after each open takes that record without losing
// the copy. The sample world with the terrain's world effect pointing before the
// first vertex, opened, restarted twice and closed, gives every host block back.
TEST_P(LifeCycle, AWorldWithARefusedTerrainSurfaceGivesBackEveryBlock)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  std::vector<SWorldLumpOut> lumps = writer.Lumps();
  const auto* texinfos = (const STexInfoFile51*)LumpBytes(lumps, LUMP_TEXINFO).data();
  std::vector<uint8_t>& surfaces = LumpBytes(lumps, LUMP_SURFACES);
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
// (its sky's here) stays the world's, and draws on: the look-up frees only what it made.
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

// Worlds loaded while the renderer is not open, the current one asked for again after another:
// the open compiles every world's effectors again for its device, each sky effector setting up
// the sky (box, colours, lightning) for its world in turn, and the current world draws with its
// own sky, as a fresh load does, not with the sky of the world whose effector came last. The
// sample world and a copy of it under a dusk sky (a box of pictures it lacks, which show the
// default picture), each the current world; before the first open and after a restart's close.
TEST_P(LifeCycle, WorldsLoadedWhileClosedLeaveTheCurrentWorldItsSky)
{
  namespace fs = std::filesystem;
  SDemoOptions o = Options(GetParam());
  const std::string root = "lifecycle-dusk-" + Dir().substr(strlen("lifecycle-"));
  fs::remove_all(root);
  fs::create_directories(root + "/Worlds");
  fs::create_directories(root + "/Effectors");
  {
    std::ofstream script(root + "/Effectors/Dusk.yes");
    script << ".StartScript\nVersion = 1.0\n.Effector 'Sky/Dusk'\n{\n  Params { SkyBox = Sky/dusk "
              "SkyBorderColor (Red) Sort = Sky }\n}\n.EndScript\n";
  }
  CWorldWriter writer;
  BuildSampleWorld(writer);
  std::vector<SWorldLumpOut> lumps = writer.Lumps();
  std::vector<uint8_t>& texinfos = LumpBytes(lumps, LUMP_TEXINFO);
  for (size_t i = 0; i < texinfos.size() / sizeof(STexInfoFile51); i++)
  {
    auto* ti = (STexInfoFile51*)(texinfos.data() + i * sizeof(STexInfoFile51));
    if (!strcmp(ti->name, "Sky/Day"))
      snprintf(ti->name, sizeof(ti->name), "Sky/Dusk");
  }
  ASSERT_TRUE(WriteWorldPack((root + "/Worlds/dusk.ylv").c_str(), lumps));
  o.mDataRoot = root;
  const SWorldShot duskYard = {"dusk yard", "dusk.ylv", {500, 0, 64, -20, 0, 0}};
  struct SOrder
  {
    const char* mWorlds[3];     // loaded in this order; the last one is the current world
    const SWorldShot* mpShot;
  };
  const SOrder kOrders[] = {{{kSample, "dusk.ylv", kSample}, &kYard},
                            {{"dusk.ylv", kSample, "dusk.ylv"}, &duskYard}};
  for (const SOrder& order : kOrders)
  {
    const std::vector<unsigned char> fresh = FreshShot(o, *order.mpShot);
    for (const bool restart : {false, true})
    {
      const std::string when = restart ? "after a restart's close" : "before the first open";
      CDemoSession s(o);
      ASSERT_TRUE(s.Construct()) << s.mError;
      if (restart)
      {
        ASSERT_TRUE(s.Open()) << s.mError;
        s.mpRenderer->mfClose(1);
      }
      for (const char* world : order.mWorlds)
      {
        s.mWorldName = world;
        ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
      }
      ASSERT_TRUE(s.Open()) << s.mError;
      ExpectSame(Shot(s, *order.mpShot, false), fresh, when + ", " + order.mpShot->mName);
    }
  }
  if (!::testing::Test::HasFailure())
    fs::remove_all(root);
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
// loaded and keeps its textures; with it the world goes, and a load brings back its rooms as a
// fresh load does, the renderer's defaults (the fog's texture among them) with it. Not its trees:
// they grow again from the generator the process shares, into other shapes than a fresh load's,
// and the misty room's camera sees none of them. A full close afterwards gives back every block
// the open took.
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

// An effector handle the host kept is either still its effector or refused without being read:
// kept over a restart and over frees without bit 0, refused after a full close and after each
// free with bit 0, by every operation that takes a handle (the sanitizers see any read of the
// freed effector). A handle whose address a new effector took since is that effector's.
struct SEffectorKeep
{
  const char* mName;
  int mClose;                  // mfClose(mClose) and an open; -1 a free of mFlags instead
  int mFlags;
  bool mbKept;
};
const SEffectorKeep kEffectorKeeps[] = {
    {"mfClose(1)", 1, 0, true},         {"mfClose(0)", 0, 0, false},
    {"mfFreeResources(0)", -1, 0, true}, {"mfFreeResources(2)", -1, 2, true},
    {"mfFreeResources(1)", -1, 1, false}, {"mfFreeResources(3)", -1, 3, false},
    {"mfFreeResources(-1)", -1, -1, false},
};

TEST_P(LifeCycle, AnEffectorHandleStaysItsEffectorOrIsRefusedUnread)
{
  const SDemoOptions o = Options(GetParam());
  for (const SEffectorKeep& c : kEffectorKeeps)
  {
    CDemoSession s(o);
    ASSERT_TRUE(s.Open()) << s.mError;
    CRender3D* r = s.mpRenderer;
    SEffector* ef = r->mfEfForName("Walls/Brick", -1, 1, 0);
    ASSERT_NE(ef, nullptr) << c.mName;
    // Queued over a frame and not flushed, as a host's picture may be.
    ASSERT_EQ(r->mfDrawEf(ef, 0, 0, 16, 16, nullptr), 1) << c.mName;
    if (c.mClose >= 0)
    {
      r->mfClose(c.mClose);
      ASSERT_TRUE(s.Open()) << s.mError;
    }
    else
      r->mfFreeResources(c.mFlags);
    SEffector** const table = *s.mpHost->mServices.mpEffectors;
    const bool listed = std::count(table, table + EF_TABLE_SIZE, ef) > 0;
    EXPECT_TRUE(listed || !c.mbKept) << c.mName;
    const size_t said = s.mpHost->mConsole.Count();
    SPicRect dst{0, 0, 8, 8}, src{0, 0, 8, 8};
    EXPECT_EQ(r->mfDrawEf(ef, 0, 0, 16, 16, nullptr), listed ? 1 : 0) << c.mName;
    EXPECT_EQ(r->mfDrawPartialEf(ef, &dst, &src, nullptr, 0, 0), listed ? 1 : 0) << c.mName;
    EXPECT_EQ(r->mfCopyEf(ef) != nullptr, listed) << c.mName;
    r->mfPrepareEf(ef);
    r->mfFlush2D(0);
    r->mfFreeEf(ef);
    r->mfFreeEf(ef);
    if (!listed)
    {
      std::string texts;
      for (const SConsoleMessage& m : s.mpHost->mConsole.MessagesSince(said))
        texts += m.mText;
      EXPECT_EQ(TimesSaid(texts, "CRender3D::mfDrawEf: effector not loaded (freed with the "
                                 "resources)\n"),
                1)
          << c.mName;
    }
    // A frame with an entity that carries the handle, kept or not: the renderer draws on.
    CCObject world{}, entity{};
    entity.mEffector = ef;
    entity.mFlags = FOB_CLIENT_EFFECT;
    CCObject* entities[] = {&world, &entity};
    SHostView view = s.View(kDemoRestartCameras[0]);
    view.mnEntities = 2;
    view.mpEntities = entities;
    std::vector<unsigned char> pixels;
    s.Frame(view, kTime, &pixels);
    EXPECT_EQ(pixels.size(), (size_t)kWidth * kHeight * 4) << c.mName;
  }
}

// A texture handle the host kept is either still its record or refused without being read: kept
// over a restart, refused after a full close by every operation that takes a handle and reads it
// (the sanitizers see any read of the freed record), made or loaded, the renderer open again. A
// handle whose address a new record took since is that record's.
TEST_P(LifeCycle, ATextureHandleStaysItsRecordOrIsRefusedUnread)
{
  const SDemoOptions o = Options(GetParam());
  const bool quillax = strstr(GetParam(), "Quillax") != nullptr;
  const std::string who = quillax ? "CRender3DD3D::" : "CRender3DOpenGL::";
  const std::vector<unsigned char> texels(16 * 16 * 4, 200);
  for (const int restart : {1, 0})
  {
    CDemoSession s(o);
    ASSERT_TRUE(s.Open()) << s.mError;
    CRender3D* r = s.mpRenderer;
    STexPic* const kept[] = {r->mfCreateTexture("Order/made", 16, 16, 0, texels.data(), 0),
                             r->mfLoadTexture("Walls/brick", 0, 0, 0)};
    r->mfClose(restart);
    ASSERT_TRUE(s.Open()) << s.mError;
    STexPic** const table = s.mpHost->mServices.mpTextures;
    for (STexPic* pic : kept)
    {
      ASSERT_NE(pic, nullptr);
      const bool listed = std::count(table, table + MAX_TEXPICS, pic) > 0;
      EXPECT_TRUE(listed || !restart);
      // A record another texture took is that texture's: nothing is written into it here.
      if (listed && !restart)
        continue;
      const size_t said = s.mpHost->mConsole.Count();
      SPicRect dst{0, 0, 8, 8}, src{0, 0, -1, -1};
      EXPECT_EQ(r->mfDrawPicForTex(pic, 0, 0, 8, 8, 0), listed ? 1 : 0) << restart;
      EXPECT_EQ(r->mfDrawPartialPicForTex(pic, &dst, &src, nullptr, 0), listed ? 1 : 0) << restart;
      EXPECT_EQ(r->mfUpdateTexture(pic, texels.data(), 16, 16, 0, 0, 0) != 0, listed) << restart;
      r->mfCreateSubTexture(0, 16, 16, pic, texels.data(), 0);
      r->mfFlush2D(0);
      std::string texts;
      for (const SConsoleMessage& m : s.mpHost->mConsole.MessagesSince(said))
        texts += m.mText;
      const char* const refusals[] = {"mfDrawPicForTex", "mfDrawPartialPicForTex",
                                      "mfUpdateTexture", "mfCreateSubTexture"};
      // Quillax makes no pieces: its mfCreateSubTexture reads nothing.
      for (const char* op : refusals)
        EXPECT_EQ(TimesSaid(texts, who + op + ": texture not loaded (freed with the resources)\n"),
                  listed || (quillax && !strcmp(op, "mfCreateSubTexture")) ? 0 : 1)
            << op << " " << restart;
    }
    EXPECT_EQ(WorldFrame(s).size(), (size_t)kWidth * kHeight * 4) << restart;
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
// (which a write past the buffer would show).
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

// Cameras on what a restart could change in one plug-in or the other, each seen in the demo's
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
    // The glass procedure, which takes no step across the restart at the same moment.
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

// A renderer's first frame is the frame of its moment drawn later: at a held moment (a millionth
// of a second a frame), looking up from the hall's corner at the mesh boxes by the lamp, with the
// figure beyond them and the glass procedure's pane in the frame, the renderer's first frame shows
// what its second shows, and to the pixel what the first frame after a restart shows, with shadows
// and without (with them the figure's shadow is filled before the boxes). The boxes' light reads
// their normals, which came from whichever model filled the model vertex buffer last: none before
// the first frame's figure. The glass takes its steps with time, not with its binds: none at the
// first bind, none when the restart sets the clock back. The hall's fountain is left out: its
// spray steps once a frame and runs on over the restart. The second frame comes a millionth of a
// second later, which moves the lamp circling the camera by a ten-thousandth of a unit: a
// channel may differ by 1.
TEST_P(LifeCycle, TheFirstFrameIsTheFrameOfItsMomentDrawnLater)
{
  const float camera[6] = {-133.4f, 80.8f, 22.3f, -22.1f, -57, 0};
  for (const char* shadows : {"0", "1"})
  {
    const std::string name = std::string("first_frame_shadows") + shadows;
    SCOPED_TRACE(name);
    SDemoOptions o = Options(GetParam());
    o.mbOverlay = false;
    o.mSettings = {{"r_Shadows", shadows}};
    SDemoShot shot{camera, {}};
    shot.mbParticles = false;
    const std::vector<SDemoRestartFrames> f = DemoShots(o, {shot, shot});
    ASSERT_EQ(f[0].mError, "");
    struct SLater
    {
      const char* mName;
      const std::vector<unsigned char>* mpFrame;
      int mTolerance;
    };
    const SLater later[] = {{"second", &f[1].mBefore, 1}, {"after_restart", &f[0].mAfter, 0}};
    for (const SLater& frame : later)
    {
      const int differing =
          DemoDifferingPixels(f[0].mBefore, *frame.mpFrame, kWidth, kHeight, frame.mTolerance);
      EXPECT_EQ(differing, 0) << frame.mName << ": "
                              << SaveTestImage(f[0].mBefore.data(), kWidth, kHeight, name + "_first")
                              << ", "
                              << SaveTestImage(frame.mpFrame->data(), kWidth, kHeight,
                                               name + "_" + frame.mName);
    }
  }
}

// Procedures run on over a restart, and over a free that keeps what is loaded (bit 1 alone
// rebuilds nothing, so it keeps them too), from where they were: at the moment of the last frame
// before it, the frame after it shows the same pictures (the embers' wall, and the glass). The
// demo's timeline starts again at the restart, so this one goes on.
TEST_P(LifeCycle, ProceduresRunOnOverARestartOrAFree)
{
  const float kCameras[][6] = {{470, 0, 96, 0, 0, 0}, {100, 0, 96, 0, 0, 0}};
  struct SBetween
  {
    const char* mName;
    void (*mpfnRun)(CRender3D* r);
  };
  const SBetween kBetween[] = {
      {"restart", [](CRender3D* r) { r->mfClose(1), r->mfOpen("Yelvar demo"); }},
      {"free0", [](CRender3D* r) { r->mfFreeResources(0); }},
      {"free2", [](CRender3D* r) { r->mfFreeResources(2); }},
  };
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Open()) << s.mError;
  ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
  float time = 0;
  for (const SBetween& between : kBetween)
    for (const float* camera : kCameras)
    {
      const std::string name =
          std::string("procedures_") + between.mName + "_at_x" + std::to_string((int)camera[0]);
      SCOPED_TRACE(name);
      SHostView view = s.View(camera);
      std::vector<unsigned char> before, after;
      for (int i = 0; i < 6; i++, time += 0.05f)
      {
        s.ClockAt(time);
        s.Frame(view, time, &before);
      }
      time -= 0.05f;
      between.mpfnRun(s.mpRenderer);
      ASSERT_EQ(s.mpRenderer->mfIsOpen(), 1);
      s.ClockAt(time);
      s.Frame(view, time, &after);
      time += 0.05f;
      const int differing = DemoDifferingPixels(before, after, kWidth, kHeight, 8);
      EXPECT_LE(differing * 1000, kWidth * (kHeight - kDemoStatusRows))
          << differing << " pixels differ after the " << between.mName << "; "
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

// ---- pictures the host gives ----

// 16 x 16 texels of one colour in the host's byte order (blue, green, red, alpha), from a ring of
// buffers, so that a few may be in use at once.
unsigned char* Solid(const unsigned char* rgb)
{
  static unsigned char texels[4][16 * 16 * 4];
  static int next;
  unsigned char* t = texels[next++ & 3];
  for (int i = 0; i < 16 * 16; i++)
    t[i * 4 + 0] = rgb[2], t[i * 4 + 1] = rgb[1], t[i * 4 + 2] = rgb[0], t[i * 4 + 3] = 255;
  return t;
}
// Colours whose red, green and blue all differ, so that channels that change places show.
const unsigned char kOrange[3] = {230, 120, 40};
const unsigned char kSkyBlue[3] = {40, 190, 235};

// A texture made orange, to be given sky-blue texels through its record or its handle.
STexPic* MadeOrange(CRender3D* r)
{
  return r->mfCreateTexture("LifeCycle/orange", 16, 16, 0, Solid(kOrange), 0);
}

// The `side` x `side` square at the top left of the session's next frame, rows from the top, with
// `draw` drawing over it (the host's 2D layer).
std::vector<unsigned char> TopLeftSquare(CDemoSession& s, std::function<void()> draw, int side)
{
  s.mOverlay = std::move(draw);
  const std::vector<unsigned char> frame = WorldFrame(s);
  s.mOverlay = nullptr;
  std::vector<unsigned char> square;
  for (int y = 0; y < side && frame.size() >= (size_t)kWidth * kHeight * 4; y++)
    square.insert(square.end(), frame.begin() + (size_t)y * kWidth * 4,
                  frame.begin() + ((size_t)y * kWidth + side) * 4);
  return square;
}

// The picture drawn at the top left of the session's next frame: its `side` x `side` square.
std::vector<unsigned char> PictureSquare(CDemoSession& s, STexPic* pic, int side)
{
  return TopLeftSquare(s, [&s, pic, side] { s.mpRenderer->mfDrawPicForTex(pic, 0, 0, side, side, 0); },
                       side);
}

// The sample's brick (64 x 64) drawn smaller, from its first level only: a paletted picture has
// one, and a stage left filtering with mips drew it black.
const int kBrickSide = 24;

struct SGivenPicture
{
  const char* mName;
  STexPic* (*mpfnGive)(CRender3D* r);
  int mCentre[4];           // the colour of the picture's middle, -1 for any
  const char* mGamma;       // the host's vid_gamma; null for a host without one
  int mnSide;               // the side it is drawn at
};
const SGivenPicture kGivenPictures[] = {
    // A loose image loaded paletted keeps its indices, which the open uploads.
    {"paletted_brick",
     [](CRender3D* r) { return r->mfLoadPalTexture("Walls/brick", 0, 0, 0, 0); },
     {-1, -1, -1, -1},
     nullptr,
     kBrickSide},
    // Texels take the gamma the open's device asks for: none in them where its ramp gives it.
    {"texels_under_gamma",
     [](CRender3D* r) { return r->mfLoadTexture("Walls/Stone", 0, 0, 0); },
     {-1, -1, -1, -1},
     "2",
     64},
    // The host's texels are in the device's byte order, whichever the open finds.
    {"made", MadeOrange, {kOrange[0], kOrange[1], kOrange[2], -1}, nullptr, 64},
    {"texels_for_the_record",
     [](CRender3D* r) {
       STexPic* pic = MadeOrange(r);
       if (pic)
         r->mfUpdateTexture(pic, Solid(kSkyBlue), 16, 16, 0, 0, 0);
       return pic;
     },
     {kSkyBlue[0], kSkyBlue[1], kSkyBlue[2], -1},
     nullptr,
     64},
    {"texels_for_the_handle",
     [](CRender3D* r) {
       STexPic* pic = MadeOrange(r);
       if (pic)
         r->mfUploadTexture(pic->mBind, Solid(kSkyBlue), 16, 16, 0, 0);
       return pic;
     },
     {kSkyBlue[0], kSkyBlue[1], kSkyBlue[2], -1},
     nullptr,
     64},
};

// When a picture is given: to a renderer open since its first open (the reference), before the
// first open, after each kind of close, or to the renderer opened again after a restart.
enum EGiven
{
  GIVEN_OPEN,
  GIVEN_NEVER_OPENED,
  GIVEN_AFTER_RESTART_CLOSE,
  GIVEN_AFTER_FULL_CLOSE,
  GIVEN_AFTER_A_RESTART,
  NUM_GIVEN
};
const char* const kGivenNames[NUM_GIVEN] = {"open", "never opened", "after mfClose(1)",
                                            "after mfClose(0)", "after a restart"};

// The picture given when asked, drawn at the top left after the open; its square. No world is
// loaded: its effectors would load the sample world's pictures again, over what the picture's own
// record kept, and its textures' binds would leave the stages as a fresh renderer's.
std::vector<unsigned char> DrawnPicture(const char* plugin, EGiven when, const SGivenPicture& given)
{
  const SDemoOptions o = Options(plugin);
  CDemoSession s(o);
  bool ok = s.Construct();
  if (ok && given.mGamma)
    s.mpHost->mVariables.Define("vid_gamma", given.mGamma);
  if (ok && when != GIVEN_NEVER_OPENED)
  {
    ok = s.Open();
    if (ok && when != GIVEN_OPEN)
      s.mpRenderer->mfClose(when == GIVEN_AFTER_FULL_CLOSE ? 0 : 1);
    if (ok && when == GIVEN_AFTER_A_RESTART)
      ok = s.Open();
  }
  const bool open = when == GIVEN_OPEN || when == GIVEN_AFTER_A_RESTART;
  STexPic* pic = ok && !open ? given.mpfnGive(s.mpRenderer) : nullptr;
  ok = ok && s.Open();
  if (ok && open)
    pic = given.mpfnGive(s.mpRenderer);
  EXPECT_TRUE(ok) << s.mError;
  EXPECT_NE(pic, nullptr);
  return ok && pic ? PictureSquare(s, pic, given.mnSide) : std::vector<unsigned char>();
}

// A picture given to a renderer that is not open, or to one opened again after a restart, shows
// as the same picture given to a renderer open since its first open: a loose image loaded
// paletted with its indices (not the texels expanded from them read as indices), texels made or
// given to a made texture, in the host's byte order (red and blue apart, so that a swap shows)
// and kept, and texels loaded under a gamma other than 1, with the gamma the open's device asks
// for.
TEST_P(LifeCycle, PicturesGivenBeforeAnOpenShowAsIfGivenOpen)
{
  for (const SGivenPicture& given : kGivenPictures)
  {
    SCOPED_TRACE(given.mName);
    const int side = given.mnSide;
    const std::vector<unsigned char> want = DrawnPicture(GetParam(), GIVEN_OPEN, given);
    ASSERT_EQ(want.size(), (size_t)side * side * 4);
    if (given.mCentre[0] >= 0)
    {
      const SPixelProbe centre = {side / 2, side / 2, {given.mCentre[0], given.mCentre[1],
                                                       given.mCentre[2], given.mCentre[3]}};
      EXPECT_TRUE(PixelsNear(want.data(), side, side, {centre}, 8, std::string(given.mName) + "_open"));
    }
    for (int when = GIVEN_NEVER_OPENED; when < NUM_GIVEN; when++)
    {
      SCOPED_TRACE(kGivenNames[when]);
      const std::vector<unsigned char> got = DrawnPicture(GetParam(), (EGiven)when, given);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(ImagesNear(got, want, side, side, 8,
                             std::string(given.mName) + "_" + std::to_string(when)));
    }
  }
}

// A picture draws after a restart, or a free that keeps what is loaded, as before it, and after a
// second one as after the first: a made texture with the texels it was made with or was given
// since through its record or its handle, open or while a restart's close left the renderer
// closed, and a loose image loaded paletted. The open makes each device copy again from what the
// renderer kept.
struct SKeptPicture
{
  const char* mName;
  STexPic* (*mpfnMake)(CDemoSession& s);
  // The picture is Texels(), its corners probed, over the world (where Parvane's uploads take
  // another path); else the brick, without a world, whose textures' binds would leave the stages
  // as a fresh renderer's.
  bool mbTexels;
};
STexPic* GiveWhileClosed(CDemoSession& s, bool handle)
{
  STexPic* pic = MadeOrange(s.mpRenderer);
  s.mpRenderer->mfClose(1);
  if (pic && handle)
    s.mpRenderer->mfUploadTexture(pic->mBind, Texels(), 16, 16, 0, 0);
  else if (pic)
    s.mpRenderer->mfUpdateTexture(pic, Texels(), 16, 16, 0, 0, 0);
  return s.Open() ? pic : nullptr;
}
const SKeptPicture kKeptPictures[] = {
    {"made", [](CDemoSession& s) { return MadeTexture(s.mpRenderer); }, true},
    {"given_to_the_record",
     [](CDemoSession& s) {
       STexPic* pic = MadeOrange(s.mpRenderer);
       if (pic)
         s.mpRenderer->mfUpdateTexture(pic, Texels(), 16, 16, 0, 0, 0);
       return pic;
     },
     true},
    {"given_to_the_handle",
     [](CDemoSession& s) {
       STexPic* pic = MadeOrange(s.mpRenderer);
       if (pic)
         s.mpRenderer->mfUploadTexture(pic->mBind, Texels(), 16, 16, 0, 0);
       return pic;
     },
     true},
    {"given_to_the_record_while_closed", [](CDemoSession& s) { return GiveWhileClosed(s, false); },
     true},
    {"given_to_the_handle_while_closed", [](CDemoSession& s) { return GiveWhileClosed(s, true); },
     true},
    {"paletted_brick",
     [](CDemoSession& s) { return s.mpRenderer->mfLoadPalTexture("Walls/brick", 0, 0, 0, 0); },
     false},
};

TEST_P(LifeCycle, APictureDrawsTheSameAfterARestartOrAFree)
{
  const int texelSide = 64;
  const SDemoOptions o = Options(GetParam());
  // The texels (blue, green, red, alpha) the right way up: green falls from the first row's first
  // texel to the last row's. The probes sit near the corner texels' centres, within reach of their
  // neighbours' filtering; blue, which wraps round along the rows, is not compared.
  const unsigned char* t = Texels();
  const int last = texelSide - 3;
  const std::vector<SPixelProbe> corners = {{2, 2, {t[2], t[1], -1, -1}},
                                            {last, 2, {t[15 * 4 + 2], t[15 * 4 + 1], -1, -1}},
                                            {2, last, {t[240 * 4 + 2], t[240 * 4 + 1], -1, -1}}};
  for (const SKeptPicture& kept : kKeptPictures)
    for (const bool restart : {true, false})
    {
      const std::string name = std::string(kept.mName) + (restart ? "_restart" : "_free0");
      SCOPED_TRACE(name);
      CDemoSession s(o);
      ASSERT_TRUE(s.Construct() && s.Open() && (!kept.mbTexels || s.LoadWorld())) << s.mError;
      STexPic* pic = kept.mpfnMake(s);
      ASSERT_NE(pic, nullptr);
      const int side = kept.mbTexels ? texelSide : kBrickSide;
      const std::vector<unsigned char> first = PictureSquare(s, pic, side);
      if (kept.mbTexels)
      {
        EXPECT_TRUE(PixelsNear(first.data(), side, side, corners, 24, name + "_before"));
      }
      for (const char* which : {"_after", "_after_the_second"})
      {
        if (restart)
        {
          s.mpRenderer->mfClose(1);
          ASSERT_TRUE(s.Open()) << s.mError;
        }
        else
          s.mpRenderer->mfFreeResources(0);
        EXPECT_TRUE(ImagesNear(PictureSquare(s, pic, side), first, side, side, 8, name + which));
      }
    }
}

// ---- pictures the host asked for ----

// The host's handles of three textures, drawn in a row at the top left of its frames.
const int kSlots = 3;
using TSlots = STexPic* [kSlots];

// The frame from the hall camera (the clear colour alone without a world, or over `shot`'s world)
// with the host's pictures in a row at its top left, 24 x 24 each.
std::vector<unsigned char> SlotsFrame(CDemoSession& s, const TSlots& slots, const SWorldShot* shot)
{
  s.mOverlay = [&s, &slots] {
    for (int i = 0; i < kSlots; i++)
      if (slots[i])
        s.mpRenderer->mfDrawPicForTex(slots[i], 4 + 28 * i, 4, 24, 24, 0);
  };
  std::vector<unsigned char> frame = shot ? Shot(s, *shot, false) : WorldFrame(s);
  s.mOverlay = nullptr;
  return frame;
}

// The host's loads by name: one that nothing answers (the default picture), the sample's brick
// loaded in full colour and paletted, and a paletted picture with alpha.
const char* const kMissing = "LifeCycle/missing";
STexPic* Missing(CDemoSession& s) { return s.mpRenderer->mfLoadTexture(kMissing, 0, 0, 0); }
STexPic* Brick(CDemoSession& s) { return s.mpRenderer->mfLoadTexture("Walls/brick", 0, 0, 0); }
STexPic* PalBrick(CDemoSession& s) { return s.mpRenderer->mfLoadPalTexture("Walls/brick", 0, 0, 0, 0); }
STexPic* PalSmoke(CDemoSession& s) { return s.mpRenderer->mfLoadPalTexture("Effects/smoke", 0, 0, 0, 0); }
STexPic* Orange(CDemoSession& s) { return MadeOrange(s.mpRenderer); }

void Restart(CDemoSession& s, bool reopen = true)
{
  s.mpRenderer->mfClose(1);
  if (reopen)
  {
    EXPECT_TRUE(s.Open()) << s.mError;
  }
}
void LoadNamedWorld(CDemoSession& s, const char* world)
{
  s.mWorldName = world;
  EXPECT_NE(s.LoadWorld(), nullptr) << s.mError;
}

// An order of host calls: what brings the renderer where the host loads its textures, the loads
// (the host's handles in its slots), and what brings it open, after which the shot's world is
// loaded. A fresh renderer is given the same loads after its open, then the world.
struct SPictureOrder
{
  const char* mName;
  void (*mpfnBefore)(CDemoSession& s);
  void (*mpfnLoads)(CDemoSession& s, TSlots& slots);
  void (*mpfnAfter)(CDemoSession& s);
  const SWorldShot* mpShot;  // the frame's world; null for none
};

void OpenHere(CDemoSession& s)
{
  EXPECT_TRUE(s.Open()) << s.mError;
}
void Nothing(CDemoSession&) {}
void Restarted(CDemoSession& s)
{
  Restart(s);
}
void FullyClosed(CDemoSession& s)
{
  OpenHere(s);
  s.mpRenderer->mfClose(0);
}
void SecondRestartClosed(CDemoSession& s)
{
  OpenHere(s);
  Restart(s);
  Restart(s, false);
}

// A name nothing answers keeps the record the host got for it: loaded while the renderer is not
// open (before the first open, after a full close, between a restart's close and its open, a
// second restart's, a full free before it), the next texture (made, paletted or loaded, before or
// after it) takes a record of its own, and the name shows the default picture from the open on.
// A record re-created at a restart's open before the default is loaded again (made before the
// first open and freed, the name took number 0, under the default's) waits for it the same way:
// no lightmap page of a world loaded after it takes it over, after a second restart either.
const SPictureOrder kMissingOrders[] = {
    {"before_the_first_open_then_made", Nothing,
     [](CDemoSession& s, TSlots& t) { t[1] = Missing(s), t[2] = Orange(s); }, OpenHere, nullptr},
    {"before_the_first_open_then_paletted", Nothing,
     [](CDemoSession& s, TSlots& t) { t[1] = Missing(s), t[2] = PalSmoke(s); }, OpenHere, nullptr},
    {"before_the_first_open_then_loaded", Nothing,
     [](CDemoSession& s, TSlots& t) { t[1] = Missing(s), t[2] = Brick(s); }, OpenHere, nullptr},
    {"after_a_full_close", FullyClosed,
     [](CDemoSession& s, TSlots& t) { t[1] = Missing(s), t[2] = Orange(s); }, OpenHere, nullptr},
    {"made_first_after_a_restart_close_and_a_full_free",
     [](CDemoSession& s) {
       OpenHere(s);
       Restart(s, false);
       s.mpRenderer->mfFreeResources(1);
     },
     [](CDemoSession& s, TSlots& t) { t[0] = Orange(s), t[2] = Missing(s); }, OpenHere, nullptr},
    {"after_a_second_restart_close", SecondRestartClosed,
     [](CDemoSession& s, TSlots& t) { t[1] = Missing(s), t[2] = Orange(s); }, OpenHere, nullptr},
    {"below_the_default_across_a_restart",
     [](CDemoSession& s) {
       Orange(s);
       OpenHere(s);
       s.mpRenderer->mfFreeResources(1);
     },
     [](CDemoSession& s, TSlots& t) { t[2] = Missing(s); }, Restarted, &kMist},
    {"below_the_default_across_a_second_restart",
     [](CDemoSession& s) {
       Orange(s);
       OpenHere(s);
       s.mpRenderer->mfFreeResources(3);
     },
     [](CDemoSession& s, TSlots& t) { t[2] = Missing(s); },
     [](CDemoSession& s) {
       Restart(s);
       Restart(s);
     },
     &kMist},
};

// A full free of a renderer that is not open takes what was loaded for good, as a full free of
// an open one: a texture loaded under a freed name afterwards loads anew (the brick loaded
// paletted, not the full-colour one freed), with either flag, a world freed with it, before the
// first open, after a full close, or after a restart's close (a second one's too).
void BrickAndTheSecondWorldFreed(CDemoSession& s, int flags)
{
  Brick(s);
  LoadNamedWorld(s, kSecond);
  s.mpRenderer->mfFreeResources(flags);
  OpenHere(s);
}
void LoadPalBrick(CDemoSession& s, TSlots& t)
{
  t[1] = PalBrick(s);
}
const SPictureOrder kFreedOrders[] = {
    {"freed_3_with_the_second_world_before_the_first_open",
     [](CDemoSession& s) { BrickAndTheSecondWorldFreed(s, 3); }, LoadPalBrick, Nothing, nullptr},
    {"freed_minus_1_with_the_sample_world_before_the_first_open",
     [](CDemoSession& s) {
       Brick(s);
       LoadNamedWorld(s, kSample);
       s.mpRenderer->mfFreeResources(-1);
       OpenHere(s);
     },
     LoadPalBrick, Nothing, nullptr},
    {"freed_3_after_a_restart_close",
     [](CDemoSession& s) {
       OpenHere(s);
       Restart(s, false);
       BrickAndTheSecondWorldFreed(s, 3);
     },
     LoadPalBrick, Nothing, nullptr},
    {"freed_3_after_a_full_close",
     [](CDemoSession& s) {
       FullyClosed(s);
       BrickAndTheSecondWorldFreed(s, 3);
     },
     LoadPalBrick, Nothing, nullptr},
    {"freed_minus_1_after_a_second_restart_close_then_the_world",
     [](CDemoSession& s) {
       SecondRestartClosed(s);
       BrickAndTheSecondWorldFreed(s, -1);
     },
     LoadPalBrick, Nothing, &kBumpWall},
};

void ExpectOrdersDrawAsFresh(const char* plugin, const SPictureOrder* orders, size_t count)
{
  const SDemoOptions o = TwoWorlds(plugin);
  for (size_t i = 0; i < count; i++)
  {
    const SPictureOrder& order = orders[i];
    SCOPED_TRACE(order.mName);
    std::vector<unsigned char> want;
    {
      CDemoSession s(o);
      ASSERT_TRUE(s.Open()) << s.mError;
      TSlots slots = {};
      order.mpfnLoads(s, slots);
      if (order.mpShot)
        LoadNamedWorld(s, order.mpShot->mWorld);
      want = SlotsFrame(s, slots, order.mpShot);
    }
    CDemoSession s(o);
    ASSERT_TRUE(s.Construct()) << s.mError;
    TSlots slots = {};
    order.mpfnBefore(s);
    order.mpfnLoads(s, slots);
    order.mpfnAfter(s);
    if (order.mpShot)
      LoadNamedWorld(s, order.mpShot->mWorld);
    // Every handle the host holds is a record of its own.
    for (int a = 0; a < kSlots; a++)
      for (int b = a + 1; b < kSlots; b++)
        EXPECT_TRUE(!slots[a] || slots[a] != slots[b]) << a << " and " << b;
    ExpectSame(SlotsFrame(s, slots, order.mpShot), want, order.mName);
  }
}

TEST_P(LifeCycle, ANameNothingAnswersKeepsItsRecordAndShowsTheDefault)
{
  ExpectOrdersDrawAsFresh(GetParam(), kMissingOrders, std::size(kMissingOrders));
}

TEST_P(LifeCycle, ATextureLoadedUnderANameAFullFreeTookLoadsAnew)
{
  ExpectOrdersDrawAsFresh(GetParam(), kFreedOrders, std::size(kFreedOrders));
}

// A texture the host makes under the name of a loaded one takes that record over, open or not:
// it shows the host's texels whole (not the old picture with them in a corner, nor a paletted
// one's indices), and so does every surface that drew the old picture. Made over the sample
// world's brick open, before the first open, after a full close and between a restart's close and
// its open, over the brick loaded paletted, and over a name nothing answers (the default picture,
// or a record waiting for it).
struct SMadeOver
{
  const char* mName;
  void (*mpfnBefore)(CDemoSession& s);  // the old picture, the renderer's phase at the make
  void (*mpfnAfter)(CDemoSession& s);   // then what brings it open
  const char* mpLoaded;                 // the name made under
  bool mbWorld;                         // the sample world is loaded
};
const SMadeOver kMadeOver[] = {
    {"open_over_the_worlds_brick",
     [](CDemoSession& s) {
       OpenHere(s);
       LoadNamedWorld(s, kSample);
     },
     Nothing, "Walls/brick", true},
    {"before_the_first_open_over_the_worlds_brick", [](CDemoSession& s) { LoadNamedWorld(s, kSample); },
     OpenHere, "Walls/brick", true},
    {"after_a_restart_close_over_the_worlds_brick",
     [](CDemoSession& s) {
       OpenHere(s);
       LoadNamedWorld(s, kSample);
       Restart(s, false);
     },
     OpenHere, "Walls/brick", true},
    {"after_a_full_close_over_the_worlds_brick",
     [](CDemoSession& s) {
       OpenHere(s);
       s.mpRenderer->mfClose(0);
       LoadNamedWorld(s, kSample);
     },
     OpenHere, "Walls/brick", true},
    {"open_over_a_paletted_brick",
     [](CDemoSession& s) {
       OpenHere(s);
       PalBrick(s);
     },
     Nothing, "Walls/brick", false},
    {"before_the_first_open_over_a_paletted_brick", [](CDemoSession& s) { PalBrick(s); }, OpenHere,
     "Walls/brick", false},
    {"open_over_the_default_picture",
     [](CDemoSession& s) {
       OpenHere(s);
       Missing(s);
     },
     Nothing, kMissing, false},
    {"before_the_first_open_over_a_name_nothing_answers", [](CDemoSession& s) { Missing(s); },
     OpenHere, kMissing, false},
};

TEST_P(LifeCycle, ATextureMadeUnderALoadedNameShowsTheHostsTexels)
{
  const int side = 64;
  const SDemoOptions o = Options(GetParam());
  // The picture made under a name of its own.
  std::vector<unsigned char> want, wantWorld;
  {
    CDemoSession s(o);
    ASSERT_TRUE(s.Open()) << s.mError;
    STexPic* pic = s.mpRenderer->mfCreateTexture("LifeCycle/texels", 16, 16, 0, Texels(), 0);
    ASSERT_NE(pic, nullptr);
    want = PictureSquare(s, pic, side);
  }
  for (const SMadeOver& made : kMadeOver)
  {
    SCOPED_TRACE(made.mName);
    CDemoSession s(o);
    ASSERT_TRUE(s.Construct()) << s.mError;
    made.mpfnBefore(s);
    STexPic* pic = s.mpRenderer->mfCreateTexture(made.mpLoaded, 16, 16, 0, Texels(), 0);
    ASSERT_NE(pic, nullptr);
    made.mpfnAfter(s);
    EXPECT_TRUE(ImagesNear(PictureSquare(s, pic, side), want, side, side, 8, made.mName));
    // The world's walls (which keep the brick's texture coordinates) draw the host's texels
    // alike in every phase: the first case, made open, is the others' reference.
    if (!made.mbWorld)
      continue;
    const std::vector<unsigned char> world = WorldFrame(s);
    if (wantWorld.empty())
      wantWorld = world;
    else
      ExpectSame(world, wantWorld, made.mName);
  }
}

// A texture the host makes under the name of a procedure's picture shows the host's texels on
// the procedure's surfaces whenever it is made: over the picture an open renderer loaded with the
// world (the procedure lets go of it), and before the world's effectors are compiled (open, or
// closed: the open compiles them again for its device), before the first open, after a restart's
// close or a full close, before a free that keeps what is loaded, and across a restart. Each of
// the sample world's procedures (the embers' wall in the yard, the pool and the glass pane in the
// last room) gets an orange picture of another size than its own. The first case is the others'
// reference, and its surfaces show the orange.
const char* const kProcedurePictures[] = {"Procs/embers", "Procs/pool", "Procs/pane"};
void MakeOverProcedures(CDemoSession& s)
{
  for (const char* name : kProcedurePictures)
    EXPECT_NE(s.mpRenderer->mfCreateTexture(name, 16, 16, 0, Solid(kOrange), 0), nullptr) << name;
}
void LoadSample(CDemoSession& s)
{
  LoadNamedWorld(s, kSample);
}
void RestartClosed(CDemoSession& s)
{
  OpenHere(s);
  Restart(s, false);
}
struct SMadeOverProcedure
{
  const char* mName;
  void (*mpfnSteps[4])(CDemoSession& s);  // in order; the places left over null
};
const SMadeOverProcedure kMadeOverProcedures[] = {
    {"open_after_the_world", {OpenHere, LoadSample, MakeOverProcedures}},
    {"open_before_the_world", {OpenHere, MakeOverProcedures, LoadSample}},
    {"before_the_first_open_after_the_world", {LoadSample, MakeOverProcedures, OpenHere}},
    {"before_the_first_open_before_the_world", {MakeOverProcedures, LoadSample, OpenHere}},
    {"after_a_restart_close_after_the_world",
     {RestartClosed, LoadSample, MakeOverProcedures, OpenHere}},
    {"after_a_restart_close_before_the_world",
     {RestartClosed, MakeOverProcedures, LoadSample, OpenHere}},
    {"after_a_full_close_after_the_world", {FullyClosed, LoadSample, MakeOverProcedures, OpenHere}},
    {"before_a_free_before_the_first_open",
     {LoadSample, MakeOverProcedures, [](CDemoSession& s) { s.mpRenderer->mfFreeResources(0); },
      OpenHere}},
    {"before_the_first_open_then_a_restart",
     {LoadSample, MakeOverProcedures, OpenHere, Restarted}},
};

TEST_P(LifeCycle, ATextureMadeUnderAProceduresPictureShowsTheHostsTexels)
{
  // The yard sees the embers' wall; the last room, from its door, the pool and the pane (and no
  // tree of the grove, which the process's generator grows anew in each session).
  const SWorldShot kLastRoom = {"last room", kSample, {100, 0, 96, 20, -30, 0}};
  const SWorldShot* const kShots[] = {&kYard, &kLastRoom};
  // The pool and the pane show the orange as it is; the embers' wall adds it to the wall behind.
  const std::vector<SPixelProbe> kOrangeWhereDrawn[] = {
      {{10, 60, {255, 184, 106, -1}}, {150, 50, {255, 182, 103, -1}}},
      {{20, 70, {230, 120, 40, -1}}, {30, 75, {230, 120, 40, -1}}, {85, 20, {230, 120, 40, -1}},
       {90, 30, {230, 120, 40, -1}}}};
  const SDemoOptions o = Options(GetParam());
  std::vector<unsigned char> want[std::size(kShots)];
  for (const SMadeOverProcedure& made : kMadeOverProcedures)
  {
    SCOPED_TRACE(made.mName);
    CDemoSession s(o);
    ASSERT_TRUE(s.Construct()) << s.mError;
    for (auto step : made.mpfnSteps)
      if (step)
        step(s);
    for (size_t i = 0; i < std::size(kShots); i++)
    {
      const std::vector<unsigned char> frame = Shot(s, *kShots[i], false);
      if (!want[i].empty())
      {
        ExpectSame(frame, want[i], std::string(made.mName) + " " + kShots[i]->mName);
        continue;
      }
      want[i] = frame;
      EXPECT_TRUE(PixelsNear(frame.data(), kWidth, kHeight, kOrangeWhereDrawn[i], 8,
                             std::string("made_over_procedures_") + kShots[i]->mName));
    }
  }
}

// ---- frees and closes in the orders a host calls them ----

// The sample box at the hall's three spots with four lamps about them, from the hall camera: the
// host's entities (the world's first), the model asked for before the frame as a host asks for
// its models, so that a free between frames finds it loaded again.
std::vector<unsigned char> BoxesFrame(CDemoSession& s)
{
  static const float kSpots[3][3] = {{-48, 4, 80}, {-48, 56, 64}, {-20, 60, 40}};
  SDynLight lamps[4] = {{{-60, 40, 100}, {1.0f, 0.8f, 0.5f}, 160, {}, {}, 0},
                        {{-20, 0, 90}, {0.5f, 0.7f, 1.0f}, 120, {}, {}, 0},
                        {{-40, 80, 70}, {1.0f, 0.3f, 0.3f}, 100, {}, {}, 0},
                        {{0, 40, 120}, {0.4f, 1.0f, 0.4f}, 140, {}, {}, 0}};
  const CModel* model = s.mpRenderer->mfLoadModel("sample.ymm", 0);
  EXPECT_NE(model, nullptr);
  CCObject world{}, boxes[3]{};
  std::vector<CCObject*> list = {&world};
  for (int i = 0; model && i < 3; i++)
  {
    boxes[i].mnModel = (unsigned char)model->mnRegistry;
    memcpy(boxes[i].mOrigin, kSpots[i], sizeof(boxes[i].mOrigin));
    for (int k = 0; k < 3; k++)
      boxes[i].mAxes[k][k] = 1;
    list.push_back(&boxes[i]);
  }
  SHostView view = s.View(kDemoRestartCameras[0]);
  view.mnEntities = (int)list.size();
  view.mpEntities = list.data();
  view.mnDynLights = 4;
  view.mpDynLights = lamps;
  s.ClockAt(kTime);
  std::vector<unsigned char> pixels;
  s.Frame(view, kTime, &pixels);
  return pixels;
}

// Host variables as NAME, VALUE, defined before the renderer registers its own.
typedef std::vector<std::pair<const char*, const char*>> THostVars;
void DefineAll(CDemoSession& s, const THostVars& vars)
{
  for (const auto& v : vars)
    s.mpHost->mVariables.Define(v.first, v.second);
}

// What a host may call between two frames, on the session.
struct SBetween
{
  const char* mName;
  void (*mpfnRun)(CDemoSession& s);
};

// The frame of a view without a world, after the world went, is the frame of a renderer that
// never had one: nothing drawn through the sky effector the free released (no phantom sky with
// r_SkyAlways, no read of freed memory), the background cleared, the boxes lit by this view's
// lamps and not by the last world view's (in whose light they cast shadows on themselves), and a
// stencil cleared only where the device has one (Direct3D clears nothing when asked for one it
// lacks). The world loaded again then draws as a fresh load, and a full close gives back every
// block the open took.
TEST_P(LifeCycle, AViewWithoutAWorldAfterItWentDrawsAsAFreshRenderersView)
{
  struct SSettings
  {
    const char* mName;
    THostVars mVars;
  };
  const SSettings kSettings[] = {
      {"defaults", {}},
      {"sky always, shadows", {{"r_SkyAlways", "1"}, {"r_Shadows", "1"}, {"vid_stencildepth", "8"}}},
      {"shadows without a stencil", {{"r_Shadows", "1"}}},
  };
  const SBetween kBetween[] = {
      {"mfFreeResources(1)", [](CDemoSession& s) { s.mpRenderer->mfFreeResources(1); }},
      {"mfFreeResources(3)", [](CDemoSession& s) { s.mpRenderer->mfFreeResources(3); }},
      {"mfClose(0), mfOpen",
       [](CDemoSession& s) {
         s.mpRenderer->mfClose(0);
         EXPECT_TRUE(s.Open()) << s.mError;
       }},
      {"mfClose(1), mfFreeResources(1), mfOpen",
       [](CDemoSession& s) {
         s.mpRenderer->mfClose(1);
         s.mpRenderer->mfFreeResources(1);
         EXPECT_TRUE(s.Open()) << s.mError;
       }},
      {"mfFreeResources(3), the world again, mfFreeResources(3)",
       [](CDemoSession& s) {
         s.mpRenderer->mfFreeResources(3);
         EXPECT_NE(s.LoadWorld(), nullptr) << s.mError;
         BoxesFrame(s);
         s.mpRenderer->mfFreeResources(3);
       }},
  };
  const SDemoOptions o = Options(GetParam());
  for (const SSettings& settings : kSettings)
  {
    SCOPED_TRACE(settings.mName);
    std::vector<unsigned char> fresh, freshWorld;
    {
      CDemoSession s(o);
      DefineAll(s, settings.mVars);
      ASSERT_TRUE(s.Open()) << s.mError;
      fresh = BoxesFrame(s);
    }
    {
      CDemoSession s(o);
      DefineAll(s, settings.mVars);
      ASSERT_TRUE(s.Open() && s.LoadWorld()) << s.mError;
      freshWorld = BoxesFrame(s);
    }
    for (const SBetween& between : kBetween)
    {
      SCOPED_TRACE(between.mName);
      CDemoSession s(o);
      DefineAll(s, settings.mVars);
      ASSERT_TRUE(s.Construct()) << s.mError;
      const int baseline = s.mpHost->mMemory.LiveBlocks();
      ASSERT_TRUE(s.Open() && s.LoadWorld()) << s.mError;
      BoxesFrame(s);
      between.mpfnRun(s);
      ExpectSame(BoxesFrame(s), fresh, "the view without a world");
      ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
      ExpectSame(BoxesFrame(s), freshWorld, "the world loaded again");
      s.mpRenderer->mfClose(0);
      EXPECT_EQ(s.mpHost->mMemory.LiveBlocks(), baseline)
          << ::testing::PrintToString(s.mpHost->mMemory.LiveByTag());
    }
  }
}

// A full close gives back every block the renderer took, open or not: after a restart's close, a
// second restart's, or one followed by a free or by a world loaded while closed, and of a renderer
// that never opened but loaded the world. The renderer opened again draws as a fresh one (not the
// old world), and its full close after a restart's gives back every block again.
void OpenWithTheWorld(CDemoSession& s)
{
  EXPECT_TRUE(s.Open() && s.LoadWorld()) << s.mError;
  BoxesFrame(s);
}

TEST_P(LifeCycle, AFullCloseGivesBackEveryBlockOpenOrNot)
{
  // From a renderer constructed: what the host does before the full close.
  const SBetween kOrders[] = {
      {"never opened, the world loaded",
       [](CDemoSession& s) { EXPECT_NE(s.LoadWorld(), nullptr) << s.mError; }},
      {"mfClose(1)",
       [](CDemoSession& s) {
         OpenWithTheWorld(s);
         s.mpRenderer->mfClose(1);
       }},
      {"a restart, mfClose(1)",
       [](CDemoSession& s) {
         OpenWithTheWorld(s);
         s.mpRenderer->mfClose(1);
         EXPECT_TRUE(s.Open()) << s.mError;
         BoxesFrame(s);
         s.mpRenderer->mfClose(1);
       }},
      {"mfClose(1), mfFreeResources(3)",
       [](CDemoSession& s) {
         OpenWithTheWorld(s);
         s.mpRenderer->mfClose(1);
         s.mpRenderer->mfFreeResources(3);
       }},
      {"mfClose(1), the world loaded",
       [](CDemoSession& s) {
         OpenWithTheWorld(s);
         s.mpRenderer->mfClose(1);
         EXPECT_NE(s.LoadWorld(), nullptr) << s.mError;
       }},
  };
  const SDemoOptions o = Options(GetParam());
  std::vector<unsigned char> fresh;
  {
    CDemoSession s(o);
    ASSERT_TRUE(s.Open()) << s.mError;
    fresh = BoxesFrame(s);
  }
  for (const SBetween& order : kOrders)
  {
    SCOPED_TRACE(order.mName);
    CDemoSession s(o);
    ASSERT_TRUE(s.Construct()) << s.mError;
    const int baseline = s.mpHost->mMemory.LiveBlocks();
    order.mpfnRun(s);
    s.mpRenderer->mfClose(0);
    EXPECT_EQ(s.mpHost->mMemory.LiveBlocks(), baseline)
        << ::testing::PrintToString(s.mpHost->mMemory.LiveByTag());
    ASSERT_TRUE(s.Open()) << s.mError;
    ExpectSame(BoxesFrame(s), fresh, "opened again");
    s.mpRenderer->mfClose(1);
    s.mpRenderer->mfClose(0);
    EXPECT_EQ(s.mpHost->mMemory.LiveBlocks(), baseline)
        << ::testing::PrintToString(s.mpHost->mMemory.LiveByTag());
  }
}

// A texture the host loads before the first open, or after a full close, takes a number of its
// own (0, the first), and the default texture stays the default: a missing texture shows the
// default picture, not the host's, and so do the world's detail textures that are missing, after
// a free of everything and after a second one.
TEST_P(LifeCycle, ATextureLoadedWhileClosedLeavesTheDefaultTheDefault)
{
  constexpr int side = 24;
  SDemoOptions o = Options(GetParam());
  o.mSettings = {{"r_DetailTextures", "1"}};
  // The host's picture and a missing one, drawn; then everything freed and the world loaded, drawn,
  // twice.
  const auto frames = [](CDemoSession& s, STexPic* host) {
    std::vector<std::vector<unsigned char>> out;
    STexPic* missing = s.mpRenderer->mfLoadTexture("LifeCycle/missing", 0, 0, 0);
    EXPECT_TRUE(host && missing);
    if (!host || !missing)
      return out;
    out.push_back(PictureSquare(s, host, side));
    out.push_back(PictureSquare(s, missing, side));
    for (int free = 0; free < 2; free++)
    {
      s.mpRenderer->mfFreeResources(1);
      EXPECT_NE(s.LoadWorld(), nullptr) << s.mError;
      out.push_back(WorldFrame(s));
    }
    return out;
  };
  const char* const kNames[] = {"the host's picture", "a missing picture", "the world",
                                "the world after a second free"};
  std::vector<std::vector<unsigned char>> want;
  {
    CDemoSession s(o);
    ASSERT_TRUE(s.Open()) << s.mError;
    want = frames(s, s.mpRenderer->mfLoadTexture("Walls/Panel", 0, 0, 0));
    ASSERT_EQ(want.size(), std::size(kNames));
  }
  for (const bool closedFully : {false, true})
  {
    SCOPED_TRACE(closedFully ? "loaded after mfClose(0)" : "loaded before the first open");
    CDemoSession s(o);
    ASSERT_TRUE(s.Construct()) << s.mError;
    if (closedFully)
    {
      ASSERT_TRUE(s.Open()) << s.mError;
      s.mpRenderer->mfClose(0);
    }
    STexPic* host = s.mpRenderer->mfLoadTexture("Walls/Panel", 0, 0, 0);
    ASSERT_TRUE(s.Open()) << s.mError;
    const std::vector<std::vector<unsigned char>> got = frames(s, host);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
      if (i < 2)
        EXPECT_TRUE(ImagesNear(got[i], want[i], side, side, 8, std::string("number_") + std::to_string(i)))
            << kNames[i];
      else
        ExpectSame(got[i], want[i], kNames[i]);
  }
}

// A video surface lives through a free that keeps what is loaded, with a texture of its own: its
// frames go into it, and the default picture, which a missing texture shows, stays as it was (the
// surface neither writes into the default's texture nor deletes it with itself). A free of
// everything takes the surface with it: its frames go nowhere, not into a texture loaded after
// the free. A full close then gives back every block.
TEST_P(LifeCycle, AVideoSurfaceKeepsATextureOfItsOwnThroughAFree)
{
  constexpr int side = 24;
  const SDemoOptions o = Options(GetParam());
  const SPixelProbe video = {side / 2, side / 2, {kSkyBlue[0], kSkyBlue[1], kSkyBlue[2], -1}};
  for (const int flags : {0, 2, 1})
  {
    SCOPED_TRACE("mfFreeResources(" + std::to_string(flags) + ")");
    CDemoSession s(o);
    ASSERT_TRUE(s.Construct()) << s.mError;
    const int baseline = s.mpHost->mMemory.LiveBlocks();
    ASSERT_TRUE(s.Open() && s.LoadWorld()) << s.mError;
    STexPic* missing = s.mpRenderer->mfLoadTexture("LifeCycle/missing", 0, 0, 0);
    ASSERT_NE(missing, nullptr);
    const std::vector<unsigned char> defaultPicture = PictureSquare(s, missing, side);
    int w = 0, h = 0;
    const int number = s.mpRenderer->mfCreateVideoSurface(16, 16, 32, &w, &h);
    ASSERT_NE(number, 0);
    ASSERT_EQ(w * h, 16 * 16);
    s.mpRenderer->mfFreeResources(flags);
    STexPic* later = nullptr;
    std::vector<unsigned char> laterPicture;
    if (flags & 1)
    {
      ASSERT_NE(s.LoadWorld(), nullptr) << s.mError;
      missing = s.mpRenderer->mfLoadTexture("LifeCycle/missing", 0, 0, 0);
      later = s.mpRenderer->mfLoadTexture("Walls/Panel", 0, 0, 0);
      ASSERT_TRUE(missing && later);
      laterPicture = PictureSquare(s, later, side);
    }
    s.mpRenderer->mfUpdateVideoSurface(number, 32, Solid(kSkyBlue));
    EXPECT_TRUE(ImagesNear(PictureSquare(s, missing, side), defaultPicture, side, side, 8, "default_updated"));
    if (later)
    {
      EXPECT_TRUE(ImagesNear(PictureSquare(s, later, side), laterPicture, side, side, 8, "later"));
    }
    else
    {
      const std::vector<unsigned char> frame = TopLeftSquare(
          s, [&s, number] { s.mpRenderer->mfDrawPicForNum(number, 0, 0, side, side, 0); }, side);
      EXPECT_TRUE(PixelsNear(frame.data(), side, side, {video}, 8, "video"));
    }
    s.mpRenderer->mfFreeVideoSurface(number);
    EXPECT_TRUE(ImagesNear(PictureSquare(s, missing, side), defaultPicture, side, side, 8, "default_freed"));
    s.mpRenderer->mfClose(0);
    EXPECT_EQ(s.mpHost->mMemory.LiveBlocks(), baseline)
        << ::testing::PrintToString(s.mpHost->mMemory.LiveByTag());
  }
}

// A video surface made where number 0 is free (a texture made before the first open took it, and
// a free of everything gave it back) takes another number, since 0 tells the host there is none;
// and its texture is its own, not the one of a texture loaded after it (the model loaded before
// the open had its textures take further numbers, whose device names the free let go), before or
// after a restart.
TEST_P(LifeCycle, AVideoSurfaceTakesANumberAndATextureOfItsOwn)
{
  constexpr int side = 24;
  const SPixelProbe video = {side / 2, side / 2, {kSkyBlue[0], kSkyBlue[1], kSkyBlue[2], -1}};
  const SDemoOptions o = Options(GetParam());
  CDemoSession s(o);
  ASSERT_TRUE(s.Construct()) << s.mError;
  ASSERT_NE(MadeOrange(s.mpRenderer), nullptr);
  ASSERT_NE(s.mpRenderer->mfLoadModel("sample.ymd", 0), nullptr);
  ASSERT_TRUE(s.Open()) << s.mError;
  s.mpRenderer->mfFreeResources(1);
  for (const char* when : {"first", "after_a_restart"})
  {
    SCOPED_TRACE(when);
    int w = 0, h = 0;
    const int number = s.mpRenderer->mfCreateVideoSurface(16, 16, 32, &w, &h);
    ASSERT_GT(number, 0);
    s.mpRenderer->mfUpdateVideoSurface(number, 32, Solid(kSkyBlue));
    for (const char* name : {"Effects/smoke", "Walls/Panel"})
      ASSERT_NE(s.mpRenderer->mfLoadPalTexture(name, 0, 0, 0, 0), nullptr);
    const std::vector<unsigned char> frame = TopLeftSquare(
        s, [&s, number] { s.mpRenderer->mfDrawPicForNum(number, 0, 0, side, side, 0); }, side);
    EXPECT_TRUE(PixelsNear(frame.data(), side, side, {video}, 8, std::string("video_") + when));
    s.mpRenderer->mfClose(1);
    ASSERT_TRUE(s.Open()) << s.mError;
  }
}

// An effector that a hardware script made, of shade layers only, is compiled again when a restart
// turns hardware effectors off, and draws as a renderer without them draws it (not through the
// pixel shader of its shade layers); and the other way round. The effector
// tints the metal through a pixel shader where hardware effectors are on; without them no script
// names it, and it is an automatic one of the picture of its name, which is missing: the default
// picture. Quillax's adapter has a hardware level; Parvane on Mesa has none, and draws the default
// picture either way.
TEST_P(LifeCycle, ARestartThatTurnsHardwareEffectorsOnOrOffCompilesTheirEffectorsAgain)
{
  namespace fs = std::filesystem;
  constexpr int side = 24;
  SDemoOptions o = Options(GetParam());
  o.mHWScriptsDir = YELVAR_HW_SCRIPTS_DIR;
  const std::string root = "lifecycle-hw-" + Dir().substr(strlen("lifecycle-"));
  fs::remove_all(root);
  fs::create_directories(root + "/EffectorsHW/Direct3D/GF3");
  {
    std::ofstream script(root + "/EffectorsHW/Direct3D/GF3/Tinted.yes");
    script << ".StartScript\nVersion = 1.0\n.Effector 'LifeCycle/Tinted'\n{\n  HW\n  {\n"
              "    ShadeLayer { Layer { Map = Walls/metal } PShader = Tint }\n  }\n}\n.EndScript\n";
  }
  o.mDataRoot = root;
  const auto drawn = [](CDemoSession& s) {
    SEffector* ef = s.mpRenderer->mfEfForName("LifeCycle/Tinted", -1, 1, 0);
    EXPECT_NE(ef, nullptr);
    static const float white[4] = {1, 1, 1, 1};
    return TopLeftSquare(s,
                         [&s, ef] {
                           s.mpRenderer->mfDrawEf(ef, 0, 0, side, side, white);
                           s.mpRenderer->mfFlush2D(1);
                         },
                         side);
  };
  for (const bool on : {true, false})
  {
    const char* before = on ? "1" : "0";
    const char* after = on ? "0" : "1";
    SCOPED_TRACE(std::string("r_UseHWEffectors ") + before + " then " + after);
    std::vector<unsigned char> want;
    {
      CDemoSession s(o);
      s.mpHost->mVariables.Define("r_UseHWEffectors", after);
      ASSERT_TRUE(s.Open()) << s.mError;
      want = drawn(s);
    }
    CDemoSession s(o);
    s.mpHost->mVariables.Define("r_UseHWEffectors", before);
    ASSERT_TRUE(s.Open()) << s.mError;
    drawn(s);
    // The setting changed at a restart, back at a second, and changed again at a third.
    for (const char* setting : {after, before, after})
    {
      s.mpRenderer->mfClose(1);
      s.mpHost->mVariables.Set("r_UseHWEffectors", setting);
      ASSERT_TRUE(s.Open()) << s.mError;
      const std::vector<unsigned char> got = drawn(s);
      if (setting == after)
      {
        EXPECT_TRUE(ImagesNear(got, want, side, side, 8, std::string("hw_") + before + after));
      }
    }
  }
  if (!::testing::Test::HasFailure())
    fs::remove_all(root);
}

// ---- light styles ----

// The hall from its +x side, whose style-lit walls the hall camera sees too.
const float* const kHallSide = kDemoRestartCameras[1];

// A frame from `camera` whose host gives every light style the colour `level` in each channel, or
// none for a negative level. The host's array lives for the frame only: it is overwritten once the
// frame is drawn, as by a host that reuses it, and then freed.
std::vector<unsigned char> StyledFrame(CDemoSession& s, const float* camera, float level)
{
  std::vector<float> styles(256 * 4, level);
  SHostView view = s.View(camera);
  view.mpLightStyles = level >= 0 ? styles.data() : nullptr;
  s.ClockAt(kTime);
  std::vector<unsigned char> pixels;
  s.Frame(view, kTime, &pixels);
  std::fill(styles.begin(), styles.end(), 3.0f);
  return pixels;
}

// A frame draws the light styles its host gives, and those only: every style black when it gives
// none, whatever frames before it gave, in the same open, across a restart (into a world loaded
// after it too), a second restart, a full close and an open, a free that keeps what is loaded, and
// a change of the style switch across a restart, whose reset at the next lock reads no host's
// array of an earlier frame. A frame of a renderer that drew its world with styles draws as a
// fresh renderer's frame with the same styles.
struct SStyleOrder
{
  const char* mName;
  float mFirst;                          // the styles of the frame before (negative: none)
  void (*mpfnBetween)(CDemoSession& s);
  float mLast;                           // and those of the frame compared
};
const SStyleOrder kStyleOrders[] = {
    {"none_after_full", 1.0f, Nothing, -1.0f},
    {"none_after_full_across_a_restart", 1.0f, [](CDemoSession& s) { Restart(s); }, -1.0f},
    {"none_after_full_in_a_world_loaded_after_a_restart", 1.0f,
     [](CDemoSession& s) {
       Restart(s);
       LoadNamedWorld(s, kSample);
     },
     -1.0f},
    {"none_after_full_across_a_second_restart", 1.0f,
     [](CDemoSession& s) {
       Restart(s);
       StyledFrame(s, kHallSide, 1.0f);
       Restart(s);
     },
     -1.0f},
    {"none_after_full_across_a_full_close", 1.0f,
     [](CDemoSession& s) {
       s.mpRenderer->mfClose(0);
       OpenHere(s);
       LoadNamedWorld(s, kSample);
     },
     -1.0f},
    {"none_after_full_across_a_free", 1.0f, [](CDemoSession& s) { s.mpRenderer->mfFreeResources(0); },
     -1.0f},
    {"none_after_full_the_switch_changed_across_a_restart", 1.0f,
     [](CDemoSession& s) {
       s.mpHost->mVariables.Set("r_NoLightStyles", "1");
       Restart(s);
       s.mpHost->mVariables.Set("r_NoLightStyles", "0");
     },
     -1.0f},
    {"dim_after_full", 1.0f, Nothing, 0.5f},
    {"full_after_none", -1.0f, Nothing, 1.0f},
};

TEST_P(LifeCycle, AFrameDrawsTheLightStylesItsHostGivesAndThoseOnly)
{
  const SDemoOptions o = Options(GetParam());
  for (const SStyleOrder& order : kStyleOrders)
  {
    SCOPED_TRACE(order.mName);
    std::vector<unsigned char> want;
    {
      CDemoSession s(o);
      ASSERT_TRUE(s.Open() && s.LoadWorld()) << s.mError;
      want = StyledFrame(s, kDemoRestartCameras[0], order.mLast);
    }
    CDemoSession s(o);
    ASSERT_TRUE(s.Open() && s.LoadWorld()) << s.mError;
    StyledFrame(s, kHallSide, order.mFirst);
    order.mpfnBetween(s);
    ExpectSame(StyledFrame(s, kDemoRestartCameras[0], order.mLast), want, order.mName);
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, LifeCycle,
                         ::testing::Values(YELVAR_PARVANE_PATH, YELVAR_QUILLAX_PATH),
                         PluginParamName);
}  // namespace
