// The renderer's life cycle as a host drives it, through each plug-in: every texture, model,
// effector and state operation on a renderer that is not open (never opened, between a
// restart's close and its open, after a full close), each case in a process of its own so that a
// crash names its case; then the open and a frame of the world, which is the frame of a renderer
// that did everything open. Opens of an open renderer, a second renderer beside the first, and
// what restarts with a video surface give back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/DemoRestart.h"
#include "tests/support/ImageCheck.h"
#include "tools/Png.h"
#include "tools/WorldWriter.h"

namespace
{
const int kWidth = 160, kHeight = 120;
const float kTime = 0.5f;

SDemoOptions Options(const char* plugin)
{
  SDemoOptions o;
  o.mPlugin = plugin;
  o.mDataDir = YELVAR_DATA_DIR;
  o.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
  o.mWidth = kWidth;
  o.mHeight = kHeight;
  o.mFrameStep = 0.05f;
  o.mbEcho = false;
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
    auto count = [&texts](const std::string& text) {
      int n = 0;
      for (size_t at = texts.find(text); at != std::string::npos; at = texts.find(text, at + 1))
        n++;
      return n;
    };
    EXPECT_EQ(count("1100 entities in the view: those past number 1023 are not drawn\n"), 1);
    EXPECT_EQ(count("40 dynamic lights in the view: only the first "), 1);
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
