// The host loads Quillax the way the engine does: dlopen and the one export; it opens on the
// stand-in's default adapter, closes, and the host's allocator is as the open found it; the demo
// runs through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "tests/support/DemoRestart.h"
#include "tests/support/DemoSpots.h"
#include "tests/support/EntityQuad.h"
#include "tests/support/ImageCheck.h"
#include "tools/ModelWriter.h"
#include "tools/Png.h"
#include "tools/WorldWriter.h"

TEST(D3DPlugin, OpensAndClosesThroughTheExportWithoutLeaks)
{
  SHostDirectories dirs;
  dirs.mSystem = std::string(YELVAR_DATA_DIR) + "/System";
  dirs.mTextures = std::string(YELVAR_DATA_DIR) + "/Textures";
  dirs.mEffectors = std::string(YELVAR_SCRIPTS_DIR) + "/";
  dirs.mDriverName = "Quillax.Auto";
  CHostStandIn host(dirs);
  host.mVariables.Define("vid_width", "320");
  host.mVariables.Define("vid_height", "240");
  host.mVariables.Define("vid_fullscreen", "0");
  host.mVariables.Define("vid_colordepth", "32");
  SHostPlugin lib = HostLoadPlugin(YELVAR_PLUGIN_PATH);
  ASSERT_NE(lib.pfnConstructor, nullptr) << lib.mError;

  CRender3D* r = lib.pfnConstructor(0, 0, &host.mServices);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mfGetBackEndKind(), 3);
  EXPECT_EQ(host.mMemory.LiveBlocks("new CRender3DD3D"), 1);
  EXPECT_EQ(host.mServices.mpTextures[0], nullptr);

  const int before = host.mMemory.LiveBlocks();
  ASSERT_EQ(r->mfOpen("Yelvar"), 1) << host.mConsole.AllTexts();
  EXPECT_EQ(r->mfIsOpen(), 1);
  EXPECT_NE(host.mWindow, nullptr);
  r->mfClose(1);
  ASSERT_EQ(r->mfOpen("Yelvar"), 1);
  r->mfClose(0);
  EXPECT_EQ(host.mMemory.LiveBlocks(), before);
  EXPECT_EQ(host.mWindow, nullptr);

  delete r;
  EXPECT_EQ(host.mMemory.LiveBlocks("new CRender3DD3D"), 0);
  HostUnloadPlugin(lib);
}

// The demo's run through Quillax: the world loads, the frames run, the restart reopens, the
// close gives back everything the open took, and the saved frame shows the world: from the last
// camera of the path walls, floor and ceiling cover the whole frame, nothing of the clear colour
// is left, and the status line is printed over the bottom rows.
TEST(D3DDemo, RunsTheSampleWorldRestartsAndSavesTheWorldsFrame)
{
  char dir[] = "/tmp/yelvar-d3ddemo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  SDemoOptions o;
  o.mPlugin = YELVAR_PLUGIN_PATH;
  o.mDataDir = YELVAR_DATA_DIR;
  o.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
  o.mOutput = "frame.png";
  o.mnFrames = 2;
  o.mbEcho = false;
  const SDemoResult r = RunDemo(o);
  std::filesystem::current_path(home);
  ASSERT_EQ(r.mExitCode, 0) << r.mError;
  EXPECT_EQ(r.mFrames.size(), 4u);  // two frames, the restart, two more
  EXPECT_EQ(r.mnLiveAfterClose, r.mnLiveBeforeOpen);
  for (const SDemoFrame& f : r.mFrames)
    EXPECT_GT(f.mnItems, 0);

  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  ASSERT_TRUE(ReadPNG(std::string(dir) + "/frame.png", w, h, rgba));
  ASSERT_EQ(w, o.mWidth);
  ASSERT_EQ(h, o.mHeight);
  int cleared = 0;
  for (size_t i = 0; i < rgba.size(); i += 4)
  {
    bool clear = true;
    for (int c = 0; c < 3; c++)
      clear = clear && abs(rgba[i + c] - (int)(o.mClear[c] * 255 + 0.5f)) <= 2;
    cleared += clear;
  }
  EXPECT_EQ(cleared, 0);
  // The floor below the eye and the walls to both sides are not one colour: the world, not a
  // fill.
  const unsigned char* floor = &rgba[((size_t)(h - 40) * w + w / 2) * 4];
  const unsigned char* left = &rgba[((size_t)(h / 2) * w + 8) * 4];
  EXPECT_GT(abs(floor[0] - left[0]) + abs(floor[1] - left[1]) + abs(floor[2] - left[2]), 30);
  if (!::testing::Test::HasFailure())
    std::filesystem::remove_all(dir);
}

namespace
{
// The sample world through Quillax in a session of its own, in a temporary working directory,
// to look at the same spots as the demo's probes through Parvane.
class D3DDemoSpots : public ::testing::Test
{
protected:
  D3DDemoSpots()
  {
    char dir[] = "/tmp/yelvar-d3dspots-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mHome = std::filesystem::current_path();
    std::filesystem::current_path(mDir);
    mOptions.mPlugin = YELVAR_PLUGIN_PATH;
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    mOptions.mbEcho = false;
  }
  ~D3DDemoSpots() override
  {
    mpSession.reset();
    std::filesystem::current_path(mHome);
    if (!HasFailure())
      std::filesystem::remove_all(mDir);
  }
  // Opens the session at `w` x `h` on the sample world.
  void Open(int w, int h)
  {
    mOptions.mWidth = w, mOptions.mHeight = h;
    mpSession.reset(new CDemoSession(mOptions));
    ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
    mpWorld = mpSession->LoadWorld();
    ASSERT_NE(mpWorld, nullptr) << mpSession->mError;
  }
  std::vector<unsigned char> Frame(const float* camera)
  {
    std::vector<unsigned char> out;
    SHostView view = mpSession->View(camera);
    mpSession->Frame(view, 1.0f, &out);
    return out;
  }
  void Set(const char* name, const char* value) { mpSession->mpHost->mVariables.Set(name, value); }

  std::string mDir;
  std::filesystem::path mHome;
  SDemoOptions mOptions;
  std::unique_ptr<CDemoSession> mpSession;
  const CModel* mpWorld = nullptr;
};

// A close with restart keeps the frame through Quillax too, from the same hall cameras and in
// the showcase frame.
TEST_F(D3DDemoSpots, TheFrameAfterTheRestartIsTheFrameBefore)
{
  mOptions.mWidth = mOptions.mHeight = 256;
  for (size_t i = 0; i < std::size(kDemoRestartCameras); i++)
    EXPECT_TRUE(DemoRestartKeepsTheFrame(mOptions, kDemoRestartCameras[i], "hall" + std::to_string(i)));
  mOptions.mWidth = 320, mOptions.mHeight = 240;
  EXPECT_TRUE(DemoRestartKeepsTheFrame(mOptions, nullptr, "showcase", kDemoShowcaseFrames));
}

// A still camera's first frame is its second through Quillax too, the lamp's spot drawn over
// the curved wall's triangles beyond its square in one and not in the other.
TEST_F(D3DDemoSpots, AStillCamerasFirstFrameIsItsSecond)
{
  mOptions.mWidth = 320, mOptions.mHeight = 240;
  EXPECT_TRUE(DemoStillCameraKeepsTheFrame(mOptions, "d3d_still"));
}

// The grove's leaves fill a good part of the frame, and none of them is left with trees off.
TEST_F(D3DDemoSpots, TheGroveShowsItsLeaves)
{
  const int w = 96, h = 72;
  Open(w, h);
  ASSERT_FALSE(HasFatalFailure());
  Set("r_Terrains", "0");  // the yard's land beyond the room's open end is green too
  const std::vector<unsigned char> grove = Frame(kDemoGroveCamera);
  Set("r_Trees", "0");
  const std::vector<unsigned char> bare = Frame(kDemoGroveCamera);
  EXPECT_GT(DemoLeafPixels(grove), w * h / 10) << SaveTestImage(grove.data(), w, h, "d3d_grove");
  EXPECT_EQ(DemoLeafPixels(bare), 0) << SaveTestImage(bare.data(), w, h, "d3d_grove_bare");
}

// The gallery's mirror shows the grove reflected while the trees standing before it stay in front
// of its picture; the hall's camera portal shows its camera's view while the curved wall standing
// before it stays.
TEST_F(D3DDemoSpots, TheMirrorAndTheCameraPortalShowTheirViewsBehindWhatStandsBeforeThem)
{
  const int size = 160;
  Open(size, size);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(DemoPortalsShowTheirViews(*mpSession, mpWorld, size, "d3d_"));
}

// Where portals meet through Quillax too: the camera portal before the mirror shows its own
// view, and the mirror not on the screen leaves the frame without portals.
TEST_F(D3DDemoSpots, APortalBeforeTheMirrorShowsItsViewAndAnUndrawnMirrorLeavesTheFrame)
{
  const int size = 160;
  Open(size, size);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(DemoPortalPassHolds(*mpSession, mpWorld, size, "d3d_"));
}

// The mirror in the camera portal's view through Quillax too: the wall behind it, no white panel.
TEST_F(D3DDemoSpots, AMirrorInThePortalsViewShowsTheWallBehindIt)
{
  const int size = 160;
  Open(size, size);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(DemoUnopenedPortalShowsWhatLiesBehind(*mpSession, mpWorld, size, "d3d_"));
}

// The trees' runs, the trees past their leaves' boxes and a portal view's world faces through
// Quillax too: the views that cull them give the frames drawn whole, square and wide.
TEST_F(D3DDemoSpots, TreesAndFacesCulledByTheViewKeepTheFrame)
{
  for (const auto& [w, h] : {std::pair{160, 160}, std::pair{192, 108}})
  {
    Open(w, h);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(DemoViewCullingKeepsTheFrame(*mpSession, mpWorld, w, h, "d3d_" + std::to_string(w) + "_"));
  }
}

// The misty room's fog holds still through Quillax too, whatever entities are drawn before it.
TEST_F(D3DDemoSpots, TheWorldsFogIsTheSameWhateverEntitiesAreDrawn)
{
  const int size = 160;
  Open(size, size);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(DemoWorldFogHolds(*mpSession, mpWorld, size, "d3d_"));
}

// Quillax's wire frame is white too: neither the second stage a lightmapped layer used nor the
// vertex colours shade it.
TEST_F(D3DDemoSpots, TheWireFrameIsWhite)
{
  const int size = 160;
  Open(size, size);
  ASSERT_FALSE(HasFatalFailure());
  const SDemoLines s = DemoHallLines(*mpSession);
  EXPECT_GT(s.mnChanged, size * size / 50);
  EXPECT_GE(s.mnWhite * 100, s.mnChanged * 95) << SaveTestImage(s.mLines.data(), size, size, "d3d_lines");
}

// Without multitexture ("r_UseMultitexture" 0) the rooms down from the gallery's end look as by
// default: the lightmap and the texture drawn in two passes give what the two stages combine, and
// the pyramid's vertex colours tint it once.
TEST_F(D3DDemoSpots, WithoutMultitextureTheRoomsMatchTheDefault)
{
  const int w = 320, h = 240;
  const float kRooms[6] = {480, 0, 96, 0, 180, 0};
  std::vector<unsigned char> rooms[2];
  for (int multitexture = 0; multitexture < 2; multitexture++)
  {
    mOptions.mSettings = {{"r_UseMultitexture", multitexture ? "1" : "0"}};
    Open(w, h);
    ASSERT_FALSE(HasFatalFailure());
    rooms[multitexture] = Frame(kRooms);
  }
  EXPECT_LE(DemoDifferingPixels(rooms[0], rooms[1], w, h, 8), w * h / 1000)
      << SaveTestImage(rooms[0].data(), w, h, "d3d_rooms_one_stage")
      << SaveTestImage(rooms[1].data(), w, h, "d3d_rooms_default");
}

// Looking down on the yard, the terrain's cover fills the view, both squares of its checker, and
// with terrains off the floor shows instead.
TEST_F(D3DDemoSpots, TheYardsTerrainShowsItsCover)
{
  const int w = 320, h = 240;
  Open(w, h);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<unsigned char> land = Frame(kDemoYardCamera);
  const int all = (w / 2) * (h / 2);
  EXPECT_GT(DemoCoverPixels(land, w / 4, h / 4, 3 * w / 4, 3 * h / 4, w), all * 3 / 4)
      << SaveTestImage(land.data(), w, h, "d3d_yard");
  int green = 0, brown = 0;
  for (int y = h / 4; y < 3 * h / 4; y++)
    for (int x = w / 4; x < 3 * w / 4; x++)
    {
      const unsigned char* p = &land[((size_t)y * w + x) * 4];
      green += p[1] > 180 && p[0] < 60;
      brown += p[0] > 130 && p[1] < 110 && p[2] < 50;
    }
  EXPECT_GT(green, all / 5) << SaveTestImage(land.data(), w, h, "d3d_yard_green");
  EXPECT_GT(brown, all / 5) << SaveTestImage(land.data(), w, h, "d3d_yard_brown");
  Set("r_Terrains", "0");
  const std::vector<unsigned char> bare = Frame(kDemoYardCamera);
  EXPECT_LT(DemoCoverPixels(bare, w / 4, h / 4, 3 * w / 4, 3 * h / 4, w), all / 50)
      << SaveTestImage(bare.data(), w, h, "d3d_yard_bare");
}

// The pixels where `hw` differs from `plain` by being the plain one times `tint` (within 3), as
// the hardware pass of the hall's curved wall draws it; -1 when more than one in a hundred of the
// pixels that differ do so otherwise (two far-off pixels of the frame do).
int TintedPixels(const std::vector<unsigned char>& plain, const std::vector<unsigned char>& hw,
                 const float* tint)
{
  int tinted = 0, other = 0;
  for (size_t i = 0; i < plain.size(); i += 4)
  {
    bool differs = false, fits = true;
    for (int c = 0; c < 3; c++)
    {
      differs = differs || abs(hw[i + c] - plain[i + c]) > 2;
      fits = fits && fabsf((float)hw[i + c] - plain[i + c] * tint[c]) <= 3.0f;
    }
    tinted += differs && fits;
    other += differs && !fits;
  }
  return other * 100 > tinted + other ? -1 : tinted;
}

// With r_UseHWEffectors 1 the renderer reads the project's hardware scripts for the device's
// level (Direct3D/GF3/ on the stand-in's adapter), where the hall's curved wall draws its bricks
// and lightmap through a pixel shader that warms them by (1, 0.75, 0.5): the wall, and nothing
// else, is the plain frame's times that colour. A data root's EffectorsHW/ goes over the build's
// file by file: its Direct3D/GF3/ script warms the wall by (1, 0.5, 1) instead, and the build's
// other levels stay beside it.
TEST_F(D3DDemoSpots, HardwareEffectorsDrawTheCurvedWallThroughTheirPixelShader)
{
  const int size = 160;
  mOptions.mHWScriptsDir = YELVAR_HW_SCRIPTS_DIR;
  // The frame from the camera before the curved wall, and the console's texts; with a data root,
  // whether the session's merged folder of hardware scripts has the build's Direct3D/GF2/.
  bool mergedKeepsGF2 = false;
  auto frame = [&](bool hardware, std::vector<unsigned char>* out, std::string* console) {
    mOptions.mWidth = mOptions.mHeight = size;
    CDemoSession session(mOptions);
    ASSERT_TRUE(session.Construct()) << session.mError;
    session.mpHost->mVariables.Set("r_UseHWEffectors", hardware ? "1" : "0");
    ASSERT_TRUE(session.Open()) << session.mError;
    ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
    SHostView view = session.View(kDemoPortalCamera);
    session.Frame(view, 1.0f, out);
    *console = session.mpHost->mConsole.AllTexts();
    if (getenv("TMPDIR"))
      for (const auto& e : std::filesystem::directory_iterator(getenv("TMPDIR")))
        mergedKeepsGF2 = mergedKeepsGF2 ||
                         std::filesystem::exists(e.path() / "EffectorsHW/Direct3D/GF2/Programs.yes");
  };
  std::vector<unsigned char> plain, hw, rooted;
  std::string said;
  frame(false, &plain, &said);
  ASSERT_FALSE(HasFatalFailure());
  // Without hardware effectors the two system effectors of the hardware scripts are not there.
  EXPECT_NE(said.find("Compile System HW Effector 'PShaders'...Fail."), std::string::npos) << said;
  frame(true, &hw, &said);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(said.find("Compile System HW Effector 'VProgramms'...Ok."), std::string::npos) << said;
  EXPECT_NE(said.find("Compile System HW Effector 'PShaders'...Ok."), std::string::npos) << said;

  const float warm[3] = {1.0f, 0.75f, 0.5f};
  const int tinted = TintedPixels(plain, hw, warm);
  EXPECT_GT(tinted, size * size / 20) << SaveTestImage(hw.data(), size, size, "d3d_hw_wall")
                                      << SaveTestImage(plain.data(), size, size, "d3d_hw_plain");
  for (const float* p : kDemoCurveBeforePortal)
    EXPECT_GT(DemoChangeAt(plain, hw, kDemoPortalCamera, p, size), 8);

  // The data root's script, the build's with the other warmth.
  std::ifstream in(std::string(YELVAR_HW_SCRIPTS_DIR) + "/Direct3D/GF3/Programs.yes");
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t shader = script.find("DeclarePShader 'LitWarm'");
  const size_t comps = script.find("Comp = 0.75 Comp = 0.5", shader);
  ASSERT_TRUE(shader != std::string::npos && comps != std::string::npos);
  script.replace(comps, strlen("Comp = 0.75 Comp = 0.5"), "Comp = 0.5 Comp = 1");
  std::filesystem::create_directories("root/EffectorsHW/Direct3D/GF3");
  std::ofstream("root/EffectorsHW/Direct3D/GF3/Programs.yes") << script;
  mOptions.mDataRoot = "root";
  const char* temp = getenv("TMPDIR");
  const std::string savedTemp = temp ? temp : "";
  std::filesystem::create_directories("tmp");
  setenv("TMPDIR", std::filesystem::absolute("tmp").c_str(), 1);
  frame(true, &rooted, &said);
  const bool left = !std::filesystem::is_empty("tmp");
  if (temp)
    setenv("TMPDIR", savedTemp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_FALSE(HasFatalFailure());
  const float root[3] = {1.0f, 0.5f, 1.0f};
  EXPECT_GT(TintedPixels(plain, rooted, root), size * size / 20)
      << SaveTestImage(rooted.data(), size, size, "d3d_hw_root_wall");
  EXPECT_TRUE(mergedKeepsGF2);
  EXPECT_FALSE(left);  // the scratch folder goes with its session
}

// The hall over 30 frames of 50 ms with the demo's fountain and glow placed: the fountain's blue
// particles rise above its place, and the glow's warm light brightens its spot against the same
// frame without the effects. (The lamp's corona needs a lockable depth buffer, which a device
// with a stencil buffer, as the demo's, does not have: Quillax leaves coronas off there.) The
// particles come from clock-seeded random numbers: their limit leaves room for an unlucky run.
TEST_F(D3DDemoSpots, TheHallShowsTheFountainsParticlesAndTheGlow)
{
  const int size = 320;
  Open(size, size);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<unsigned char> shown, bare;
  ASSERT_TRUE(DemoHallFrame(*mpSession, true, 30, nullptr, &shown));
  ASSERT_TRUE(DemoHallFrame(*mpSession, false, 1, nullptr, &bare));
  EXPECT_GT(DemoNearScore(shown, bare, size, kDemoFountainSpot, 24, DemoBlue), 40)
      << SaveTestImage(shown.data(), size, size, "d3d_fountain");
  EXPECT_GT(DemoNearScore(shown, bare, size, kDemoGlowSpot, 6, DemoGain), 40)
      << SaveTestImage(shown.data(), size, size, "d3d_glow")
      << SaveTestImage(bare.data(), size, size, "d3d_glow_bare");
}
}  // namespace

namespace
{
// One pack texture loaded through a plug-in on its own host, read back through the renderer's
// picture slot as red, green, blue, alpha texels.
std::vector<unsigned char> TexelsThrough(const char* plugin, const char* driver, int* w, int* h)
{
  std::vector<unsigned char> out;
  SHostDirectories dirs;
  dirs.mSystem = std::string(YELVAR_DATA_DIR) + "/System";
  dirs.mTextures = std::string(YELVAR_DATA_DIR) + "/Textures";
  dirs.mEffectors = std::string(YELVAR_SCRIPTS_DIR) + "/";
  dirs.mDriverName = driver;
  CHostStandIn host(dirs);
  host.mVariables.Define("vid_width", "320");
  host.mVariables.Define("vid_height", "240");
  host.mVariables.Define("vid_fullscreen", "0");
  host.mVariables.Define("vid_colordepth", "32");
  SHostPlugin lib = HostLoadPlugin(plugin);
  if (!lib.pfnConstructor)
    return out;
  CRender3D* r = lib.pfnConstructor(0, 0, &host.mServices);
  if (r && r->mfOpen("Yelvar") == 1)
  {
    // Not a system texture, no gamma, one level: the pack's texels as they are.
    STexPic* pic = r->mfLoadTexture("Lens/dot_r", 0x40000 | 0x2, 0, 0);
    unsigned char* px = nullptr;
    int bind = 0;
    if (pic && r->mfGetPicForNum(pic->mNumber, &px, w, h, &bind) && px)
    {
      out.assign(px, px + (size_t)*w * *h * 4);
      // Quillax keeps blue, green, red, alpha.
      if (r->mfGetBackEndKind() == 3)
        for (size_t i = 0; i < out.size(); i += 4)
          std::swap(out[i], out[i + 2]);
      host.mMemory.Free(px);
    }
    r->mfClose(0);
  }
  delete r;
  HostUnloadPlugin(lib);
  return out;
}
}  // namespace

// The same pack texture loaded through both plug-ins gives the same texels.
TEST(D3DBothPlugins, TheSamePackTextureGivesTheSameTexels)
{
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const std::vector<unsigned char> gl = TexelsThrough(YELVAR_PARVANE_PATH, "Parvane.Opengl32", &w1, &h1);
  const std::vector<unsigned char> d3d = TexelsThrough(YELVAR_PLUGIN_PATH, "Quillax.Auto", &w2, &h2);
  ASSERT_FALSE(gl.empty());
  ASSERT_FALSE(d3d.empty());
  EXPECT_EQ(w1, w2);
  EXPECT_EQ(h1, h2);
  ASSERT_EQ(gl.size(), d3d.size());
  int differ = 0;
  for (size_t i = 0; i < gl.size(); i++)
    differ += gl[i] != d3d[i];
  EXPECT_EQ(differ, 0);
}

namespace
{
// A box room of one grey through each plug-in in a temporary working directory: the scenes that
// both back-ends must draw alike, probed where their faults showed.
class D3DBothPluginScenes : public ::testing::Test
{
protected:
  static const int kSize = 192;

  D3DBothPluginScenes()
  {
    char dir[] = "/tmp/yelvar-scenes-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mHome = std::filesystem::current_path();
    std::filesystem::current_path(mDir);
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    mOptions.mDataRoot = "root";
    mOptions.mWorld = "root/Worlds/scene.ylv";
    mOptions.mWidth = mOptions.mHeight = kSize;
    mOptions.mbEcho = false;
    for (int s = 0; s < 6; s++)
      for (int k = 0; k < 3; k++)
      {
        mBox.mColors[s][k] = 160;
        mBox.mLights[s][k] = 48;
      }
  }
  ~D3DBothPluginScenes() override
  {
    mpSession.reset();
    std::filesystem::current_path(mHome);
    if (!HasFailure())
      std::filesystem::remove_all(mDir);
  }
  // Opens a session through `plugin` on the room, with `variables` (name, value) defined first.
  void Open(const char* plugin, const std::vector<std::pair<const char*, const char*>>& variables = {})
  {
    mpSession.reset();
    ASSERT_TRUE(WriteBoxRoom("root", "scene", mBox));
    mOptions.mPlugin = plugin;
    mpSession.reset(new CDemoSession(mOptions));
    for (const auto& v : variables)
      mpSession->mpHost->mVariables.Define(v.first, v.second);
    ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
    ASSERT_NE(mpSession->LoadWorld(), nullptr) << mpSession->mError;
  }
  std::vector<unsigned char> Frame(const float* camera, std::vector<CCObject*>* entities = nullptr,
                                   SDynLight* light = nullptr)
  {
    std::vector<unsigned char> out;
    SHostView view = mpSession->View(camera);
    if (entities)
    {
      view.mnEntities = (int)entities->size();
      view.mpEntities = entities->data();
    }
    view.mnDynLights = light ? 1 : 0;
    view.mpDynLights = light;
    mpSession->Frame(view, 1.0f, &out);
    return out;
  }
  // The room of the portal scenes: 2048 units wide, its walls green but the +x wall blue and the
  // -y wall red, at full light (252 after the overbright shift); its entity square a portal that
  // shows its view as it is (white times the view).
  void PortalRoom()
  {
    const uint8_t green[3] = {0, 255, 0}, blue[3] = {0, 0, 255}, red[3] = {255, 0, 0};
    const uint8_t white[3] = {255, 255, 255};
    for (int s = 0; s < 3; s++)
      mBox.mMins[s] = s < 2 ? -1024.0f : 0.0f, mBox.mMaxs[s] = 1024.0f;
    for (int s = 0; s < 6; s++)
    {
      memcpy(mBox.mColors[s], s == 1 ? blue : s == 2 ? red : green, 3);
      memset(mBox.mLights[s], 63, 3);
    }
    mBox.mbEntityQuad = true;
    memcpy(mBox.mEntityColor, white, 3);
    mBox.mEntityEffector = "  Params { Portal }\n  Layer { Map = scene/entity Blend (DST_COLOR ZERO) }";
  }
  static const unsigned char* Pixel(const std::vector<unsigned char>& rgba, int x, int y)
  {
    return &rgba[((size_t)y * kSize + x) * 4];
  }

  SBoxRoom mBox;
  unsigned char mLitSide[3] = {};  // the mesh's side as drawn without shadows
  std::string mDir;
  std::filesystem::path mHome;
  SDemoOptions mOptions;
  std::unique_ptr<CDemoSession> mpSession;
};

const char* const kBothPlugins[2] = {YELVAR_PARVANE_PATH, YELVAR_PLUGIN_PATH};

// One of a colour's channels well over the other two.
bool Dominant(const unsigned char* p, int channel)
{
  return p[channel] > p[(channel + 1) % 3] + 30 && p[channel] > p[(channel + 2) % 3] + 30;
}
}  // namespace

// The sample mesh (the writer's box) seen from above, its top green and its bottom red, over
// a blue box farther away drawn after it: the top shows (the box is not inside out, its far sides
// culled) and hides the blue box where they overlap (it wrote its depth), the blue box shows
// beside it. Through Parvane with shadows on, the side away from the sun lies in the box's own
// shadow, as the floor behind it does: 0.6 of the colour it has with shadows off.
TEST_F(D3DBothPluginScenes, TheSampleMeshDrawsSolidLitAndOverWhatLiesBehind)
{
  const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, blue[3] = {0, 0, 255};
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Models/SampleMesh", red, green));
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Models/FarBox", blue));
  std::filesystem::create_directories("root/Models");
  CMeshWriter nearMesh, farMesh;
  BuildSampleMesh(nearMesh);
  // The skin across each face, s growing with x on the top (all corners with the z bit) and
  // falling with x elsewhere: where x is 8 the top shows the skin's right half, the bottom its left.
  nearMesh.mSt = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (SYmmTriFile& t : nearMesh.mTris)
  {
    const bool top = (t.verts[0] & 4) && (t.verts[1] & 4) && (t.verts[2] & 4);
    for (int k = 0; k < 3; k++)
    {
      const int u = top ? (t.verts[k] & 1) : 1 - (t.verts[k] & 1), v = (t.verts[k] >> 1) & 1;
      t.st[k] = (int16_t)(v ? 3 - u : u);
    }
  }
  BuildSampleMeshLod(farMesh);
  farMesh.mSkins = {"Models/FarBox"};
  ASSERT_TRUE(nearMesh.Write("root/Models/near.ymm"));
  ASSERT_TRUE(farMesh.Write("root/Models/far.ymm"));

  // From above; and from the -x side, whose face turns away from the sun (the default light, high
  // to the +x, +y side) and lies inside the box's own shadow volume.
  const float camera[6] = {0, 0, 200, 90, 0, 0}, sideCamera[6] = {-120, 0, 64, 0, 0, 0};
  const float nearTop[3] = {8, 0, 80}, farTop[3] = {26, 0, 40}, nearSide[3] = {-16, 0, 64};
  int cx = 0, cy = 0, fx = 0, fy = 0, sx = 0, sy = 0;
  ASSERT_TRUE(DemoProject(camera, nearTop, kSize, &cx, &cy));
  ASSERT_TRUE(DemoProject(camera, farTop, kSize, &fx, &fy));
  ASSERT_TRUE(DemoProject(sideCamera, nearSide, kSize, &sx, &sy));
  for (const char* plugin : kBothPlugins)
    for (const char* shadows : {"0", "1"})
    {
      // Quillax draws no shadow volumes.
      if (plugin == kBothPlugins[1] && shadows[0] == '1')
        continue;
      SCOPED_TRACE(std::string(plugin) + " r_Shadows " + shadows);
      Open(plugin, {{"r_Shadows", shadows}, {"vid_stencildepth", "8"}});
      if (HasFatalFailure())
        return;
      CModel* nearModel = mpSession->mpRenderer->mfLoadModel("near.ymm", 0);
      CModel* farModel = mpSession->mpRenderer->mfLoadModel("far.ymm", 0);
      ASSERT_NE(nearModel, nullptr);
      ASSERT_NE(farModel, nullptr);
      CCObject world{}, nearBox{}, farBox{};
      nearBox.mnModel = (unsigned char)nearModel->mnRegistry;
      farBox.mnModel = (unsigned char)farModel->mnRegistry;
      nearBox.mOrigin[2] = 64;
      farBox.mOrigin[0] = 12, farBox.mOrigin[2] = 24;
      for (int k = 0; k < 3; k++)
        nearBox.mAxes[k][k] = farBox.mAxes[k][k] = 1;
      std::vector<CCObject*> entities = {&world, &nearBox, &farBox};
      const std::vector<unsigned char> image = Frame(camera, &entities);
      const std::string name = std::string(plugin == kBothPlugins[0] ? "parvane" : "quillax") +
                               "_models_shadows" + shadows;
      const unsigned char* top = Pixel(image, cx, cy);
      const unsigned char* behind = Pixel(image, fx, fy);
      EXPECT_TRUE(Dominant(top, 1) && Dominant(behind, 2))
          << "top " << (int)top[0] << " " << (int)top[1] << " " << (int)top[2] << ", behind "
          << (int)behind[0] << " " << (int)behind[1] << " " << (int)behind[2] << ": "
          << SaveTestImage(image.data(), kSize, kSize, name);
      const std::vector<unsigned char> side = Frame(sideCamera, &entities);
      if (shadows[0] == '0')
        memcpy(mLitSide, Pixel(side, sx, sy), 3);
      else
      {
        int dark[3];
        for (int c = 0; c < 3; c++)
          dark[c] = (int)std::lround(mLitSide[c] * 0.6);
        EXPECT_TRUE(PixelsNear(side.data(), kSize, kSize, {SPixelProbe{sx, sy, {dark[0], dark[1], dark[2], -1}}},
                               3, name + "_side"));
      }
    }
}

// A box hanging over the floor with the light above it (the room has no light grid: the
// entity light comes from the sun, high to the +x, +y side), seen from above: through Parvane
// with shadows on, the floor beside the box on the side away from the sun darkens to the
// overlay's 0.6, the floor on the sun's side and the box's lit top keep the colours they have
// with shadows off. Quillax draws no shadow volumes: its frame is the same either way.
TEST_F(D3DBothPluginScenes, ABoxOverTheFloorCastsItsShadowOnTheFloor)
{
  const uint8_t green[3] = {0, 200, 0};
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Models/SampleMesh", green));
  std::filesystem::create_directories("root/Models");
  CMeshWriter mesh;
  BuildSampleMeshLod(mesh);
  ASSERT_TRUE(mesh.Write("root/Models/box.ymm"));

  // The box's centre 64 over the floor: its shadow falls about 40 units towards -x and 52
  // towards -y, where the camera sees the floor beside the box.
  const float camera[6] = {0, 0, 200, 90, 0, 0};
  const float top[3] = {0, 0, 80}, shadow[3] = {-40, -52, 0}, sunSide[3] = {40, 52, 0};
  int tx = 0, ty = 0, sx = 0, sy = 0, lx = 0, ly = 0;
  ASSERT_TRUE(DemoProject(camera, top, kSize, &tx, &ty));
  ASSERT_TRUE(DemoProject(camera, shadow, kSize, &sx, &sy));
  ASSERT_TRUE(DemoProject(camera, sunSide, kSize, &lx, &ly));
  for (const char* plugin : kBothPlugins)
  {
    const bool parvane = plugin == kBothPlugins[0];
    std::vector<unsigned char> frames[2];
    for (int shadows : {0, 1})
    {
      SCOPED_TRACE(std::string(plugin) + " r_Shadows " + std::to_string(shadows));
      Open(plugin, {{"r_Shadows", shadows ? "1" : "0"}, {"vid_stencildepth", "8"}});
      if (HasFatalFailure())
        return;
      CModel* model = mpSession->mpRenderer->mfLoadModel("box.ymm", 0);
      ASSERT_NE(model, nullptr);
      CCObject world{}, box{};
      box.mnModel = (unsigned char)model->mnRegistry;
      box.mOrigin[2] = 64;
      for (int k = 0; k < 3; k++)
        box.mAxes[k][k] = 1;
      std::vector<CCObject*> entities = {&world, &box};
      frames[shadows] = Frame(camera, &entities);
    }
    const std::string name = std::string(parvane ? "parvane" : "quillax") + "_box_shadow";
    const std::vector<unsigned char>& bare = frames[0];
    const unsigned char* floor = Pixel(bare, sx, sy);
    const int shade = parvane ? 6 : 10;   // tenths of the bare floor's colour
    std::vector<SPixelProbe> probes;
    probes.push_back({sx, sy, {floor[0] * shade / 10, floor[1] * shade / 10, floor[2] * shade / 10, -1}});
    const int kept[2][2] = {{tx, ty}, {lx, ly}};
    for (const auto& at : kept)
    {
      const unsigned char* was = Pixel(bare, at[0], at[1]);
      probes.push_back({at[0], at[1], {was[0], was[1], was[2], -1}});
    }
    EXPECT_TRUE(PixelsNear(frames[1].data(), kSize, kSize, probes, 4, name))
        << SaveTestImage(bare.data(), kSize, kSize, name + "_bare");
    EXPECT_TRUE(Dominant(Pixel(frames[1], tx, ty), 1)) << name;
  }
}

// A mesh and a figure without texture coordinates, their triangles naming coordinates they lack,
// load and draw every corner at (0, 0) of their skins: from above, the mesh's top and the figure's
// head show their skins' one colour through both plug-ins.
TEST_F(D3DBothPluginScenes, ModelsWithoutTextureCoordinatesDrawTheirSkinsCornerColour)
{
  const uint8_t green[3] = {0, 255, 0}, blue[3] = {0, 0, 255};
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Models/SampleMesh", green));
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Models/SampleFigure", blue));
  std::filesystem::create_directories("root/Models");
  CMeshWriter mesh;
  BuildSampleMeshLod(mesh);
  mesh.mSt.clear();
  for (SYmmTriFile& t : mesh.mTris)
    for (int k = 0; k < 3; k++)
      t.st[k] = (int16_t)(k + 5);
  ASSERT_TRUE(mesh.Write("root/Models/bare.ymm"));
  CMotionWriter figure;
  BuildSampleMotion(figure);
  figure.mSt.clear();
  ASSERT_TRUE(figure.Write("root/Models/bare.ymd"));

  // The mesh's top 40 units to the -x side; the figure right under the camera.
  const float camera[6] = {0, 0, 200, 90, 0, 0};
  const float meshTop[3] = {-40, 0, 80}, figureTop[3] = {0, 0, 100};
  int mx = 0, my = 0, fx = 0, fy = 0;
  ASSERT_TRUE(DemoProject(camera, meshTop, kSize, &mx, &my));
  ASSERT_TRUE(DemoProject(camera, figureTop, kSize, &fx, &fy));
  for (const char* plugin : kBothPlugins)
  {
    SCOPED_TRACE(plugin);
    Open(plugin);
    if (HasFatalFailure())
      return;
    CModel* meshModel = mpSession->mpRenderer->mfLoadModel("bare.ymm", 0);
    CModel* figureModel = mpSession->mpRenderer->mfLoadModel("bare.ymd", 0);
    ASSERT_NE(meshModel, nullptr);
    ASSERT_NE(figureModel, nullptr);
    CCObject world{}, box{}, man{};
    box.mnModel = (unsigned char)meshModel->mnRegistry;
    man.mnModel = (unsigned char)figureModel->mnRegistry;
    box.mOrigin[0] = -40;
    box.mOrigin[2] = 64;
    man.mOrigin[2] = 48;
    for (int k = 0; k < 3; k++)
      box.mAxes[k][k] = man.mAxes[k][k] = 1;
    std::vector<CCObject*> entities = {&world, &box, &man};
    const std::vector<unsigned char> image = Frame(camera, &entities);
    const unsigned char* top = Pixel(image, mx, my);
    const unsigned char* head = Pixel(image, fx, fy);
    EXPECT_TRUE(Dominant(top, 1) && Dominant(head, 2))
        << "top " << (int)top[0] << " " << (int)top[1] << " " << (int)top[2] << ", head " << (int)head[0]
        << " " << (int)head[1] << " " << (int)head[2] << ": "
        << SaveTestImage(image.data(), kSize, kSize,
                         plugin == kBothPlugins[0] ? "parvane_bare_models" : "quillax_bare_models");
  }
}

// A lamp whose spot ends inside the floor brightens the spot and leaves the floor beyond its
// square as it is without the lamp, to the bit: both back-ends clamp the spot's coordinates over
// the floor's two triangles, and the dot's outer ring, which they then read, is black at every
// distance. From above, and low over the floor, where the floor beyond the square lies far and
// edge-on: the points beyond the middles of the square's sides and beyond its corner.
TEST_F(D3DBothPluginScenes, ALampLeavesTheFloorBeyondItsSpotAsItWas)
{
  SDynLight lamp{};
  lamp.mOrigin[2] = 48;
  lamp.mColor[0] = 1.0f;
  lamp.mColor[1] = 0.4f;
  lamp.mColor[2] = 0.3f;
  lamp.mRadius = 64;
  const float above[6] = {0, 0, 200, 90, 0, 0}, low[6] = {-120, 0, 24, 10, 0, 0};
  const float centre[3] = {0, 0, 0};
  const float beyond[][3] = {{100, 0, 0}, {0, 100, 0}, {0, -100, 0}, {100, 90, 0}};
  int sx = 0, sy = 0;
  ASSERT_TRUE(DemoProject(above, centre, kSize, &sx, &sy));
  for (const char* plugin : kBothPlugins)
  {
    SCOPED_TRACE(plugin);
    Open(plugin);
    if (HasFatalFailure())
      return;
    const std::string name = std::string(plugin == kBothPlugins[0] ? "parvane" : "quillax") + "_spot";
    for (const float* camera : {above, low})
    {
      const std::vector<unsigned char> bare = Frame(camera);
      const std::vector<unsigned char> lit = Frame(camera, nullptr, &lamp);
      if (camera == above)
      {
        EXPECT_GT(Pixel(lit, sx, sy)[0], Pixel(bare, sx, sy)[0] + 20) << SaveTestImage(lit.data(), kSize, kSize, name);
      }
      std::vector<SPixelProbe> was;
      for (const float* p : beyond)
      {
        int x = 0, y = 0;
        ASSERT_TRUE(DemoProject(camera, p, kSize, &x, &y));
        was.push_back({x, y, {Pixel(bare, x, y)[0], Pixel(bare, x, y)[1], Pixel(bare, x, y)[2], -1}});
      }
      EXPECT_TRUE(PixelsNear(lit.data(), kSize, kSize, was, 0, name + (camera == above ? "_above" : "_low")));
    }
  }
}

// A hardware effector whose every layer is a hardware layer, over the room's +x wall (a picture
// of a red half and a blue half, repeated every 64 units): through Quillax with hardware effectors
// its pixel shader shows the picture across the wall, each stripe where the common effector puts
// it, at the texture's own colours (the shader multiplies by the vertices' white, no lightmap).
TEST_F(D3DBothPluginScenes, AHardwareOnlyEffectorShowsItsPictureAcrossItsSurface)
{
  const uint8_t red[3] = {200, 40, 40}, blue[3] = {40, 40, 200};
  mBox.mbStripes[1] = true;
  memcpy(mBox.mColors[1], red, 3);
  memcpy(mBox.mColors2[1], blue, 3);
  mOptions.mHWScriptsDir = YELVAR_HW_SCRIPTS_DIR;
  std::filesystem::create_directories("root/EffectorsHW/Direct3D/GF3");
  std::ofstream("root/EffectorsHW/Direct3D/GF3/Scene.yes")
      << ".StartScript\nVersion = 1.0\n.Effector 'scene/side1'\n{\n  Params { Cull = None }\n"
         "  HW { ShadeLayer { Layer { Map = scene/side1 } PShader = Modulate } }\n}\n.EndScript\n";
  const float camera[6] = {0, 0, 128, 0, 0, 0};
  const float leftHalf[3] = {128, 16, 128}, rightHalf[3] = {128, -16, 128};
  int lx = 0, ly = 0, rx = 0, ry = 0;
  ASSERT_TRUE(DemoProject(camera, leftHalf, kSize, &lx, &ly));
  ASSERT_TRUE(DemoProject(camera, rightHalf, kSize, &rx, &ry));
  std::vector<unsigned char> frames[2];
  for (int hw = 0; hw < 2; hw++)
  {
    Open(kBothPlugins[1], {{"r_UseHWEffectors", hw ? "1" : "0"}});
    if (HasFatalFailure())
      return;
    frames[hw] = Frame(camera);
  }
  // The common effector: which half lies where.
  const bool redLeft = Dominant(Pixel(frames[0], lx, ly), 0);
  ASSERT_TRUE(redLeft ? Dominant(Pixel(frames[0], rx, ry), 2)
                      : Dominant(Pixel(frames[0], lx, ly), 2) && Dominant(Pixel(frames[0], rx, ry), 0))
      << SaveTestImage(frames[0].data(), kSize, kSize, "quillax_hw_only_common");
  const uint8_t* left = redLeft ? red : blue;
  const uint8_t* right = redLeft ? blue : red;
  EXPECT_TRUE(PixelsNear(frames[1].data(), kSize, kSize,
                         {SPixelProbe{lx, ly, {left[0], left[1], left[2], -1}},
                          SPixelProbe{rx, ry, {right[0], right[1], right[2], -1}}},
                         3, "quillax_hw_only"));
}

// A host's world polygons of an effector whose coordinates come from the normal (a sphere map),
// one before the room's +y wall and one before its +x wall, each in a plane of its wall, seen from
// the room at 45 degrees to both: each is lit as the wall of its plane is, its picture's half
// where the wall shows the wall's picture's half, whatever normal the batch held before it. The
// walls show different halves (red, blue); the polygons' picture has other colours (yellow, cyan),
// so that a polygon not drawn shows its wall's colour, and one drawn with no normal the blend of its
// two halves.
TEST_F(D3DBothPluginScenes, AWorldPolygonIsLitByItsNormalAsTheWallOfItsPlane)
{
  const uint8_t red[3] = {200, 40, 40}, blue[3] = {40, 40, 200};
  const uint8_t yellow[3] = {200, 200, 40}, cyan[3] = {40, 200, 200};
  for (int side : {1, 3})
  {
    mBox.mbStripes[side] = true;
    memcpy(mBox.mColors[side], red, 3);
    memcpy(mBox.mColors2[side], blue, 3);
    memset(mBox.mLights[side], 63, 3);
    mBox.mTexLayer[side] = "tcGen = SphereMap";
  }
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Poly/stripes", yellow, cyan));
  std::filesystem::create_directories("root/Effectors");
  std::ofstream("root/Effectors/Poly.yes")
      << ".StartScript\nVersion = 1.0\n.Effector 'Poly/Sphere'\n{\n"
         "  Layer { Map = Poly/stripes tcGen = SphereMap }\n}\n.EndScript\n";

  // Each polygon 8 units before its wall, its corners clockwise as the room sees them (as a world
  // face's), and a point of each wall beside its polygon.
  const float kPolys[2][4][3] = {{{-20, 120, 156}, {40, 120, 156}, {40, 120, 100}, {-20, 120, 100}},
                                 {{120, 40, 156}, {120, -20, 156}, {120, -20, 100}, {120, 40, 100}}};
  const float polyCentres[2][3] = {{10, 120, 128}, {120, 10, 128}};
  const float wallPoints[2][3] = {{-45, 128, 128}, {128, -45, 128}};
  const float camera[6] = {-60, -60, 128, 0, 45, 0};
  int px[2], py[2], wx[2], wy[2];
  for (int k = 0; k < 2; k++)
  {
    ASSERT_TRUE(DemoProject(camera, polyCentres[k], kSize, &px[k], &py[k]));
    ASSERT_TRUE(DemoProject(camera, wallPoints[k], kSize, &wx[k], &wy[k]));
  }
  for (const char* plugin : kBothPlugins)
  {
    SCOPED_TRACE(plugin);
    Open(plugin);
    if (HasFatalFailure())
      return;
    CRender3D* r = mpSession->mpRenderer;
    const SEffector* ef = r->mfEfForName("Poly/Sphere", -1, 1, 0);
    ASSERT_NE(ef, nullptr);
    for (const auto& poly : kPolys)
    {
      float verts[4][6];
      for (int i = 0; i < 4; i++)
      {
        memcpy(verts[i], poly[i], sizeof(float[3]));
        const uint32_t white = 0xFFFFFFFF;
        memcpy(&verts[i][3], &white, 4);
        verts[i][4] = verts[i][5] = 0;
      }
      r->mfAddPoly(ef->mId, 4, &verts[0][0]);
    }
    const std::vector<unsigned char> image = Frame(camera);
    const std::string name = std::string(plugin == kBothPlugins[0] ? "parvane" : "quillax") + "_lit_polys";
    // The walls show different halves of their picture.
    bool redWall[2];
    for (int k = 0; k < 2; k++)
    {
      const unsigned char* wall = Pixel(image, wx[k], wy[k]);
      redWall[k] = Dominant(wall, 0);
      ASSERT_TRUE(redWall[k] || Dominant(wall, 2)) << k << ": " << SaveTestImage(image.data(), kSize, kSize, name);
    }
    ASSERT_NE(redWall[0], redWall[1]) << SaveTestImage(image.data(), kSize, kSize, name);
    std::vector<SPixelProbe> probes;
    for (int k = 0; k < 2; k++)
    {
      const uint8_t* want = redWall[k] ? yellow : cyan;
      probes.push_back({px[k], py[k], {want[0], want[1], want[2], -1}});
    }
    EXPECT_TRUE(PixelsNear(image.data(), kSize, kSize, probes, 4, name));
  }
}

namespace
{
// A portal case: the face's corners in the world, in order round it, and the cameras.
struct SPortalPictureCase
{
  const char* mName;
  bool mbMirror;               // the room has its mirror
  bool mbCameraPortal;         // the camera portal stands on an entity: its face is the one
                               // looked at, else the mirror's
  bool mbBothFaces;            // both faces are looked at: the mirror's and the portal's
  float mAt[3];                // where the portal's entity stands
  const float (*mpAxes)[3];    // and its axes (rows)
  float mCamera[6];            // the eye
  float mPortalCamera[6];      // the portal's camera: position and angles
  bool mbRecursive;            // r_PortalsRecursive 1
  bool mbOffScreen;            // the face reaches past the frame's edge
  int mnMirrorStrips;          // the mirror as this many faces of 12 vertices; 0 for one face
};

// What a face of four corners (in the world, in order round it) shows in a square frame of `size`
// from `camera`: the pixels a pixel and a half in from its edges, leaving out those within a pixel
// and a half of a face in `before`, and of them the ones that differ from `colour` by more than 6
// in a channel.
struct SFacePixels
{
  bool mbProjected = false;    // every corner lies before the camera
  bool mbOffScreen = false;    // a corner lies past the frame's edge
  int mnInside = 0, mnWrong = 0;
  std::string mFirst;          // the first wrong pixel and its colour
};
SFacePixels FacePixels(const std::vector<unsigned char>& image, int size, const float* camera,
                       const float (*corners)[3], const std::vector<const float (*)[3]>& before,
                       const uint8_t* colour)
{
  SFacePixels out;
  // Each face on the frame, its corners' order made counter-clockwise as rows run downward; the
  // signed distance of a pixel's centre from its nearest edge, positive inside.
  struct SOnFrame
  {
    float mPx[4][2];
    float mArea = 0;
  };
  auto project = [&](const float (*c)[3], SOnFrame& f) {
    for (int i = 0; i < 4; i++)
      if (!DemoProjectAt(camera, c[i], size, &f.mPx[i][0], &f.mPx[i][1]))
        return false;
    for (int i = 0; i < 4; i++)
      f.mArea += f.mPx[i][0] * f.mPx[(i + 1) % 4][1] - f.mPx[(i + 1) % 4][0] * f.mPx[i][1];
    return true;
  };
  auto inside = [](const SOnFrame& f, int x, int y) {
    float least = 1e30f;
    for (int i = 0; i < 4; i++)
    {
      const float* a = f.mPx[i];
      const float* b = f.mPx[(i + 1) % 4];
      const float ex = b[0] - a[0], ey = b[1] - a[1];
      const float cross = ex * (y + 0.5f - a[1]) - ey * (x + 0.5f - a[0]);
      least = std::min(least, (f.mArea > 0 ? cross : -cross) / sqrtf(ex * ex + ey * ey));
    }
    return least;
  };
  SOnFrame face;
  std::vector<SOnFrame> nearer(before.size());
  out.mbProjected = project(corners, face);
  for (size_t i = 0; i < before.size(); i++)
    out.mbProjected = out.mbProjected && project(before[i], nearer[i]);
  if (!out.mbProjected)
    return out;
  for (const auto& p : face.mPx)
    out.mbOffScreen = out.mbOffScreen || p[0] < 0 || p[0] > size || p[1] < 0 || p[1] > size;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++)
    {
      bool in = inside(face, x, y) >= 1.5f;
      for (const SOnFrame& f : nearer)
        in = in && inside(f, x, y) < -1.5f;
      if (!in)
        continue;
      out.mnInside++;
      const unsigned char* p = &image[((size_t)y * size + x) * 4];
      if ((abs(p[0] - colour[0]) > 6 || abs(p[1] - colour[1]) > 6 || abs(p[2] - colour[2]) > 6) &&
          out.mnWrong++ == 0)
        out.mFirst = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(p[0]) + " " +
                     std::to_string(p[1]) + " " + std::to_string(p[2]);
    }
  return out;
}
}  // namespace

// A portal's view keeps to the portal's rectangle on the screen: its picture still fills the
// portal's face wherever that lies, through each plug-in. The room is 2048 units wide, its walls
// green but the +x wall blue and the -y wall red. A camera portal (the room's entity square, 64
// units wide) whose camera looks at the -x wall from near it stands at the frame's top right
// corner, and, turned to face +y, at its bottom left corner, partly off the frame each time; the
// mirror before the +x wall stands at the top right corner; and the camera portal's camera looks
// into the mirror with portals in portal views on, so that the mirror's view is drawn within the
// portal's; and the mirror and a camera portal stand side by side, each view drawn in turn, so that
// the second's depth clear must leave the first's surface hiding the wall behind it; and the mirror
// is 100 faces of 12 vertices, so that its last faces lie past the first 1,024 vertices. Every
// pixel of each face, a pixel and a half in from its edges, shows the green the view through it
// sees: where a view were cut short, the frame's clear colour or the wall behind the face would
// show.
TEST_F(D3DBothPluginScenes, PortalPicturesFillTheirFacesAtTheFramesEdgesAndNested)
{
  static const float kFacingPlusY[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  const SPortalPictureCase kCases[] = {
    {"camera_portal_top_right", false, true, false, {0, 0, 512}, nullptr, {-200, 0, 512, 40, 40, 0},
     {-1000, 0, 512, 0, 180, 0}, false, true, 0},
    {"turned_camera_portal_bottom_left", false, true, false, {0, 0, 512}, kFacingPlusY,
     {0, 200, 512, -40, -130, 0}, {-1000, 0, 512, 0, 180, 0}, false, true, 0},
    {"mirror_top_right", true, false, false, {}, nullptr, {608, 0, 512, 40, 40, 0}, {}, false, true, 0},
    {"mirror_in_a_camera_portal", true, true, false, {0, 0, 512}, kFacingPlusY,
     {0, 200, 512, 0, -90, 0}, {900, 0, 512, 0, 0, 0}, true, false, 0},
    {"mirror_beside_a_camera_portal", true, true, true, {700, -120, 512}, nullptr,
     {600, 0, 512, 0, -20, 0}, {-1000, 0, 512, 0, 180, 0}, false, false, 0},
    {"mirror_of_many_faces", true, false, false, {}, nullptr, {700, 0, 512, 0, 0, 0}, {}, false, false, 100},
  };
  PortalRoom();
  mBox.mMirrorLo[0] = -96, mBox.mMirrorLo[1] = 416;
  mBox.mMirrorHi[0] = 96, mBox.mMirrorHi[1] = 608;
  // The walls' full light: 63 shifted by the overbright bits.
  const int lit = 252;

  for (const SPortalPictureCase& c : kCases)
    for (const char* plugin : kBothPlugins)
    {
      const std::string name =
          std::string(plugin == kBothPlugins[0] ? "parvane_" : "quillax_") + c.mName;
      SCOPED_TRACE(name);
      mBox.mMirrorSide = c.mbMirror ? 1 : -1;
      mBox.mMirrorStrips = c.mnMirrorStrips;
      mBox.mMirrorStripCuts = 5;
      Open(plugin, {{"r_PortalsRecursive", c.mbRecursive ? "1" : "0"}});
      if (HasFatalFailure())
        return;

      // The faces' corners: the entity's square as the entity places it, and the mirror.
      float portalCorners[4][3], mirrorCorners[4][3];
      const float round[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      CCObject world{}, portal{};
      std::vector<CCObject*> entities = {&world};
      if (c.mbCameraPortal)
      {
        PlaceEntityQuad(mpSession->mpRenderer, mBox, &portal, c.mAt, c.mpAxes);
        if (HasFatalFailure())
          return;
        memcpy(portal.mCameraPos, c.mPortalCamera, sizeof(portal.mCameraPos));
        memcpy(portal.mCameraAngles, c.mPortalCamera + 3, sizeof(portal.mCameraAngles));
        entities.push_back(&portal);
        for (int i = 0; i < 4; i++)
          for (int k = 0; k < 3; k++)
            portalCorners[i][k] = portal.mOrigin[k] + mBox.mEntityHalf * (round[i][0] * portal.mAxes[1][k] +
                                                                           round[i][1] * portal.mAxes[2][k]);
      }
      for (int i = 0; i < 4; i++)
      {
        mirrorCorners[i][0] = mBox.mMaxs[0] - mBox.mMirrorGap;
        mirrorCorners[i][1] = round[i][0] > 0 ? mBox.mMirrorHi[0] : mBox.mMirrorLo[0];
        mirrorCorners[i][2] = round[i][1] > 0 ? mBox.mMirrorHi[1] : mBox.mMirrorLo[1];
      }
      const std::vector<unsigned char> image = Frame(c.mCamera, &entities);

      std::vector<const float(*)[3]> faces;
      if (c.mbCameraPortal)
        faces.push_back(portalCorners);
      if (!c.mbCameraPortal || c.mbBothFaces)
        faces.push_back(mirrorCorners);
      for (const float(*corners)[3] : faces)
      {
        SCOPED_TRACE(corners == mirrorCorners ? "the mirror's face" : "the camera portal's face");
        const uint8_t shown[3] = {0, lit, 0};
        const SFacePixels f = FacePixels(image, kSize, c.mCamera, corners, {}, shown);
        ASSERT_TRUE(f.mbProjected);
        EXPECT_EQ(f.mbOffScreen, c.mbOffScreen) << "the case's face does not lie where it says";
        EXPECT_GT(f.mnInside, kSize * kSize / 50);
        EXPECT_EQ(f.mnWrong, 0) << "of " << f.mnInside << " pixels of the face; the first, " << f.mFirst << ": "
                                << SaveTestImage(image.data(), kSize, kSize, name);
      }
    }
}

// Portals that overlap on the screen each show their own view on their face, whichever stands
// before the other and whichever comes first in the items, through each plug-in. The room is
// 2048 units wide and 1024 high, its walls green but the -y wall red and the side behind the
// mirror blue; each camera portal's camera looks at the red wall or at the -x wall, and the
// mirror's view sees only green. A camera portal
// stands before the mirror, its face within the mirror's; the mirror stands before a camera
// portal that reaches out beside it; a camera portal stands before another one, the nearer later
// in the items; and a camera portal stands on a mirror in the floor whose near edge reaches
// nearer than the portal. Every pixel of each face, a pixel and a half in from its edges and from
// the faces before it (and the portal's reflection in the floor mirror, where the mirror's view
// draws the portal as a plain surface), shows its view's colour.
TEST_F(D3DBothPluginScenes, PortalsThatOverlapEachShowTheirOwnView)
{
  struct SOverlapPortal
  {
    float mAt[3];          // where the portal's entity stands, facing -x
    float mCamera[6];      // its camera: position and angles
    bool mbRed;            // the camera sees the red wall, else green
  };
  struct SOverlapCase
  {
    const char* mName;
    int mnMirrorSide;                        // -1 for no mirror; the side behind it is blue
    float mMirrorLo[2], mMirrorHi[2];
    float mHalf;                             // the portals' half width
    std::vector<SOverlapPortal> mPortals;    // in the items' order
    float mCamera[6];
    std::vector<std::vector<int>> mBefore;   // for each portal, the portals standing before it;
                                             // the mirror's last
  };
  // The portal on the floor mirror is looked at from above, and its camera turns the view upside
  // down: the camera stands low, so that it sees the red wall and not the ceiling.
  const float lookRed[6] = {0, 0, 512, 0, -90, 0}, lookRedLow[6] = {0, 0, 150, 0, -90, 0};
  const float lookGreen[6] = {-900, 0, 512, 0, 180, 0};
  auto portal = [](float x, float y, float z, const float* camera, bool red) {
    SOverlapPortal p{{x, y, z}, {}, red};
    std::copy(camera, camera + 6, p.mCamera);
    return p;
  };
  const SOverlapCase kCases[] = {
      {"camera_portal_before_the_mirror", 1, {-96, 416}, {96, 608}, 32,
       {portal(900, 0, 512, lookRed, true)}, {750, 0, 512, 0, 0, 0}, {{}, {0}}},
      {"mirror_before_a_camera_portal", 1, {-96, 416}, {96, 608}, 64,
       {portal(1020, 128, 512, lookRed, true)}, {700, 0, 512, 0, 0, 0}, {{1}, {}}},
      {"camera_portal_before_another", -1, {}, {}, 64,
       {portal(700, 0, 512, lookRed, true), portal(550, 60, 542, lookGreen, false)},
       {400, 0, 512, 0, 0, 0}, {{1}, {}}},
      {"camera_portal_on_a_floor_mirror", 4, {350, -120}, {1000, 120}, 64,
       {portal(600, 0, 80, lookRedLow, true)}, {300, 0, 200, 15, 0, 0}, {{}, {0}}},
  };
  const uint8_t green[3] = {0, 255, 0}, red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  const uint8_t white[3] = {255, 255, 255};
  for (int s = 0; s < 3; s++)
    mBox.mMins[s] = s < 2 ? -1024.0f : 0.0f, mBox.mMaxs[s] = 1024.0f;
  for (int s = 0; s < 6; s++)
    memset(mBox.mLights[s], 63, 3);
  mBox.mbEntityQuad = true;
  memcpy(mBox.mEntityColor, white, 3);
  mBox.mEntityEffector = "  Params { Portal }\n  Layer { Map = scene/entity Blend (DST_COLOR ZERO) }";
  // The walls' full light: 63 shifted by the overbright bits.
  const uint8_t lit = 252;
  const uint8_t shownRed[3] = {lit, 0, 0}, shownGreen[3] = {0, lit, 0};

  for (const SOverlapCase& c : kCases)
    for (const char* plugin : kBothPlugins)
    {
      const std::string name = std::string(plugin == kBothPlugins[0] ? "parvane_" : "quillax_") + c.mName;
      SCOPED_TRACE(name);
      mBox.mMirrorSide = c.mnMirrorSide;
      for (int s = 0; s < 6; s++)
        memcpy(mBox.mColors[s], s == 2 ? red : s == c.mnMirrorSide ? blue : green, 3);
      std::copy(c.mMirrorLo, c.mMirrorLo + 2, mBox.mMirrorLo);
      std::copy(c.mMirrorHi, c.mMirrorHi + 2, mBox.mMirrorHi);
      mBox.mEntityHalf = c.mHalf;
      Open(plugin);
      if (HasFatalFailure())
        return;

      // The faces' corners, the portals' first, then the mirror's and the reflections of the
      // portals in it.
      const size_t nPortals = c.mPortals.size();
      std::vector<CCObject> objects(nPortals + 1);
      std::vector<CCObject*> entities = {&objects[0]};
      std::vector<std::array<std::array<float, 3>, 4>> corners;
      const float round[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (size_t i = 0; i < nPortals; i++)
      {
        const SOverlapPortal& p = c.mPortals[i];
        CCObject& o = objects[i + 1];
        PlaceEntityQuad(mpSession->mpRenderer, mBox, &o, p.mAt);
        if (HasFatalFailure())
          return;
        std::copy(p.mCamera, p.mCamera + 3, o.mCameraPos);
        std::copy(p.mCamera + 3, p.mCamera + 6, o.mCameraAngles);
        entities.push_back(&o);
        std::array<std::array<float, 3>, 4> q;
        for (int k = 0; k < 4; k++)
          q[k] = {p.mAt[0], p.mAt[1] + c.mHalf * round[k][0], p.mAt[2] + c.mHalf * round[k][1]};
        corners.push_back(q);
      }
      const int axis = c.mnMirrorSide / 2;
      const float plane = c.mnMirrorSide & 1 ? mBox.mMaxs[axis] - mBox.mMirrorGap : mBox.mMins[axis] + mBox.mMirrorGap;
      if (c.mnMirrorSide >= 0)
      {
        std::array<std::array<float, 3>, 4> q;
        for (int k = 0; k < 4; k++)
        {
          q[k][axis] = plane;
          q[k][(axis + 1) % 3] = round[k][0] > 0 ? c.mMirrorHi[0] : c.mMirrorLo[0];
          q[k][(axis + 2) % 3] = round[k][1] > 0 ? c.mMirrorHi[1] : c.mMirrorLo[1];
        }
        corners.push_back(q);
        for (size_t i = 0; i < nPortals; i++)
        {
          if ((c.mnMirrorSide & 1) ? c.mPortals[i].mAt[axis] > plane : c.mPortals[i].mAt[axis] < plane)
            continue;
          q = corners[i];
          for (int k = 0; k < 4; k++)
            q[k][axis] = 2 * plane - q[k][axis];
          corners.push_back(q);
        }
      }
      auto face = [&corners](size_t i) { return reinterpret_cast<const float(*)[3]>(corners[i].data()); };
      const std::vector<unsigned char> image = Frame(c.mCamera, &entities);

      const size_t nFaces = nPortals + (c.mnMirrorSide >= 0 ? 1 : 0);
      for (size_t i = 0; i < nFaces; i++)
      {
        const bool mirror = i == nPortals;
        SCOPED_TRACE(mirror ? "the mirror's face" : "camera portal " + std::to_string(i) + "'s face");
        std::vector<const float(*)[3]> before;
        for (int b : c.mBefore[i])
          before.push_back(face((size_t)b));
        for (size_t r = nFaces; mirror && r < corners.size(); r++)
          before.push_back(face(r));
        const uint8_t* colour = !mirror && c.mPortals[i].mbRed ? shownRed : shownGreen;
        const SFacePixels f = FacePixels(image, kSize, c.mCamera, face(i), before, colour);
        ASSERT_TRUE(f.mbProjected);
        EXPECT_GT(f.mnInside, kSize * kSize / 100);
        EXPECT_EQ(f.mnWrong, 0) << "of " << f.mnInside << " pixels of the face; the first, " << f.mFirst << ": "
                                << SaveTestImage(image.data(), kSize, kSize, name);
      }
    }
}

// A camera portal partly behind the room's curved wall: the portal's view keeps to the part of its
// rectangle the wall leaves uncovered, and its face still shows the view's green wherever the wall
// does not stand before it, through each plug-in. The wall (magenta; its ends 64 units ahead of
// the room's middle, its middle 48 units nearer) stands before the right part of the face (the
// entity square 64 units wide, 40 units ahead of the room's middle), its nearer part from a third
// of the way across: every pixel of the face, a pixel and a half in from its edges, is the view's
// green or the wall's colour, and both show. Where the view were cut short of what is seen, the
// face would show what lay in the frame before it.
TEST_F(D3DBothPluginScenes, APortalBehindACurvedWallShowsItsViewWhereverTheWallLeavesItSeen)
{
  const uint8_t magenta[3] = {200, 40, 200};
  PortalRoom();
  mBox.mbPatch = true;
  memcpy(mBox.mPatchColor, magenta, 3);
  memset(mBox.mPatchLight, 63, 3);
  const int lit = 252;
  const float camera[6] = {-100, -40, 64, 0, 0, 0};
  const float at[3] = {40, -60, 64}, portalCamera[6] = {-1000, 0, 512, 0, 180, 0};
  // A point of the wall's nearer part, beside the face.
  const float onWall[3] = {33, -134, 110};
  int wx = 0, wy = 0;
  ASSERT_TRUE(DemoProject(camera, onWall, kSize, &wx, &wy));

  for (const char* plugin : kBothPlugins)
  {
    const std::string name = std::string(plugin == kBothPlugins[0] ? "parvane" : "quillax") + "_portal_behind_a_curve";
    SCOPED_TRACE(name);
    Open(plugin);
    if (HasFatalFailure())
      return;
    CCObject world{}, portal{};
    PlaceEntityQuad(mpSession->mpRenderer, mBox, &portal, at);
    if (HasFatalFailure())
      return;
    memcpy(portal.mCameraPos, portalCamera, sizeof(portal.mCameraPos));
    memcpy(portal.mCameraAngles, portalCamera + 3, sizeof(portal.mCameraAngles));
    std::vector<CCObject*> entities = {&world, &portal};
    const std::vector<unsigned char> image = Frame(camera, &entities);
    const unsigned char* wall = Pixel(image, wx, wy);
    ASSERT_TRUE(wall[0] > 100 && wall[1] < 80 && wall[2] > 100)
        << (int)wall[0] << " " << (int)wall[1] << " " << (int)wall[2] << ": " << SaveTestImage(image.data(), kSize, kSize, name);

    // The face on the frame: x from its -y side (the right) to its +y side, y from its top down.
    float right = 0, left = 0, top = 0, bottom = 0;
    const float rightTop[3] = {at[0], at[1] - mBox.mEntityHalf, at[2] + mBox.mEntityHalf};
    const float leftBottom[3] = {at[0], at[1] + mBox.mEntityHalf, at[2] - mBox.mEntityHalf};
    ASSERT_TRUE(DemoProjectAt(camera, rightTop, kSize, &right, &top));
    ASSERT_TRUE(DemoProjectAt(camera, leftBottom, kSize, &left, &bottom));
    int views = 0, walls = 0, wrong = 0;
    std::string first;
    for (int y = (int)ceilf(top + 1.5f); y + 0.5f <= bottom - 1.5f; y++)
      for (int x = (int)ceilf(left + 1.5f); x + 0.5f <= right - 1.5f; x++)
      {
        const unsigned char* p = Pixel(image, x, y);
        if (p[0] <= 6 && abs(p[1] - lit) <= 6 && p[2] <= 6)
          views++;
        else if (abs(p[0] - wall[0]) <= 6 && abs(p[1] - wall[1]) <= 6 && abs(p[2] - wall[2]) <= 6)
          walls++;
        else if (wrong++ == 0)
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(p[0]) + " " +
                  std::to_string(p[1]) + " " + std::to_string(p[2]);
      }
    EXPECT_GT(views, 100);
    EXPECT_GT(walls, 100);
    EXPECT_EQ(wrong, 0) << "of " << views + walls + wrong << " pixels of the face; the first, " << first << ": "
                        << SaveTestImage(image.data(), kSize, kSize, name);
  }
}

// The sky is drawn after the opaque world, where it left the far plane, and before what blends:
// through each plug-in, in a hall whose ceiling opens on a sky box of one colour a face, looking
// up towards +x. A box model turned a quarter about z (an entity drawn with its own transform
// just before the sky) keeps the pixels it has without the sky (r_SkyFlat 1); the sky shows its
// +x face where it lies around the eye, not turned or moved with the box; and a square that adds
// its colour, standing before the sky, adds it to the sky's.
TEST_F(D3DBothPluginScenes, TheSkyFillsWhatTheOpaqueWorldLeavesAndTakesWhatBlendsOverIt)
{
  const char* const suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
  const uint8_t faces[6][3] = {{200, 0, 0},   {0, 200, 0},   {0, 0, 200},
                               {200, 200, 0}, {200, 0, 200}, {0, 200, 200}};
  for (int i = 0; i < 6; i++)
    ASSERT_TRUE(WriteFlatTexture("root/Textures", std::string("scene/sky_") + suffixes[i], faces[i]));
  const uint8_t skin[3] = {230, 160, 40}, added[3] = {0, 40, 50};
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Models/FarBox", skin));
  std::filesystem::create_directories("root/Models");
  CMeshWriter box;
  BuildSampleMeshLod(box);
  box.mSkins = {"Models/FarBox"};
  ASSERT_TRUE(box.Write("root/Models/box.ymm"));
  mBox.mMins[0] = mBox.mMins[1] = -600;
  mBox.mMaxs[0] = mBox.mMaxs[1] = 600;
  mBox.mSkySide = 5;
  mBox.mSkyBody = "  Params { SkyBox = scene/sky }";
  mBox.mbEntityQuad = true;
  memcpy(mBox.mEntityColor, added, 3);
  mBox.mEntityEffector = "  Layer { Map = scene/entity Blend (ONE ONE) }";

  // From near the floor, 40 degrees up: the box and the square 100 units ahead, 66 up, either
  // side; the sky's +x face over the walls, left of the box.
  const float camera[6] = {0, 0, 64, -40, 0, 0};
  const float boxAt[3] = {100, 30, 130}, squareAt[3] = {100, -30, 130};
  const float quarter[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  const float skyPoint[3] = {1000, 600, 64 + 450};
  int bx = 0, by = 0, sx = 0, sy = 0, kx = 0, ky = 0;
  ASSERT_TRUE(DemoProject(camera, boxAt, kSize, &bx, &by));
  ASSERT_TRUE(DemoProject(camera, squareAt, kSize, &sx, &sy));
  ASSERT_TRUE(DemoProject(camera, skyPoint, kSize, &kx, &ky));
  for (const char* plugin : kBothPlugins)
  {
    const std::string name = plugin == kBothPlugins[0] ? "parvane_sky" : "quillax_sky";
    SCOPED_TRACE(name);
    std::vector<unsigned char> frames[3];   // the sky with both, the sky alone, no sky
    for (int f = 0; f < 3; f++)
    {
      Open(plugin, {{"r_SkyFlat", f == 2 ? "1" : "0"}});
      if (HasFatalFailure())
        return;
      CModel* model = mpSession->mpRenderer->mfLoadModel("box.ymm", 0);
      ASSERT_NE(model, nullptr);
      CCObject world{}, boxEntity{}, square{};
      boxEntity.mnModel = (unsigned char)model->mnRegistry;
      memcpy(boxEntity.mOrigin, boxAt, sizeof(boxAt));
      memcpy(boxEntity.mAxes, quarter, sizeof(quarter));
      PlaceEntityQuad(mpSession->mpRenderer, mBox, &square, squareAt);
      if (HasFatalFailure())
        return;
      std::vector<CCObject*> entities = {&world, &boxEntity};
      if (f != 1)
        entities.push_back(&square);
      frames[f] = Frame(camera, &entities);
    }
    const unsigned char* sky = Pixel(frames[1], sx, sy);
    const unsigned char* boxFlat = Pixel(frames[2], bx, by);
    int sum[3];
    for (int c = 0; c < 3; c++)
      sum[c] = std::min(255, sky[c] + added[c]);
    EXPECT_TRUE(PixelsNear(frames[0].data(), kSize, kSize,
                           {SPixelProbe{bx, by, {boxFlat[0], boxFlat[1], boxFlat[2], -1}},
                            SPixelProbe{sx, sy, {sum[0], sum[1], sum[2], -1}},
                            SPixelProbe{kx, ky, {faces[0][0], faces[0][1], faces[0][2], -1}}},
                           6, name));
    // The square's pixel without it is the sky's, not the box's or the walls'.
    EXPECT_TRUE(PixelsNear(frames[1].data(), kSize, kSize,
                           {SPixelProbe{sx, sy, {faces[0][0], faces[0][1], faces[0][2], -1}}}, 6,
                           name + "_alone"));
  }
}

// The sun's flares in the sample world through each plug-in: looking up in the hall and in the
// misty room, the host's trace toward the sun stops on the ceiling, so the frame is the frame
// without flares; looking up in the gallery, open to the sky, the trace ends on the sky and the
// flares change most of the frame.
TEST_F(D3DDemoSpots, SunFlaresHideUnderTheCeilingsAndShowUnderTheSky)
{
  struct SFlareCase
  {
    const char* mWhat;
    float mCamera[6];
    bool mbShown;
  };
  const SFlareCase kCases[] = {
    {"hall", {-128, 0, 96, -70, 0, 0}, false},
    {"misty", {128, 0, 96, -70, 0, 0}, false},
    {"gallery", {384, -60, 96, -45, 90, 0}, true},
  };
  const int w = 160, h = 120;
  for (const char* plugin : kBothPlugins)
  {
    const std::string tag = plugin == std::string(YELVAR_PLUGIN_PATH) ? "d3d_" : "gl_";
    mOptions.mPlugin = plugin;
    Open(w, h);
    for (const SFlareCase& c : kCases)
    {
      SCOPED_TRACE(tag + c.mWhat);
      Set("r_SunFlares", "1");
      const std::vector<unsigned char> flares = Frame(c.mCamera);
      Set("r_SunFlares", "0");
      const std::vector<unsigned char> bare = Frame(c.mCamera);
      int differ = 0;
      for (size_t i = 0; i < flares.size(); i += 4)
        differ += abs(flares[i] - bare[i]) > 8 || abs(flares[i + 1] - bare[i + 1]) > 8 ||
                  abs(flares[i + 2] - bare[i + 2]) > 8;
      if (c.mbShown)
        EXPECT_GT(differ, w * h / 4) << SaveTestImage(flares.data(), w, h, tag + c.mWhat + "_flares")
                                     << SaveTestImage(bare.data(), w, h, tag + c.mWhat + "_bare");
      else
        EXPECT_LE(differ, w * h / 100) << SaveTestImage(flares.data(), w, h, tag + c.mWhat + "_flares")
                                       << SaveTestImage(bare.data(), w, h, tag + c.mWhat + "_bare");
    }
  }
}

namespace
{
// A data root in a temporary folder whose detail picture "Detail/dirty" is of one colour, for
// sessions of the sample world through either plug-in; removed unless the test failed.
class CDetailRoot
{
public:
  explicit CDetailRoot(const uint8_t rgb[3])
  {
    char dir[] = "/tmp/yelvar-detail-XXXXXX";
    if (mkdtemp(dir))
      mDir = dir;
    mbWritten = !mDir.empty() && WriteFlatTexture(mDir + "/Textures", "Detail/dirty", rgb);
  }
  ~CDetailRoot()
  {
    if (!mDir.empty() && !::testing::Test::HasFailure())
      std::filesystem::remove_all(mDir);
  }
  SDemoOptions Options(const char* plugin, int w, int h) const
  {
    SDemoOptions o = DemoSessionOptions(plugin, YELVAR_DATA_DIR, YELVAR_SCRIPTS_DIR, w, h);
    o.mDataRoot = mDir;
    return o;
  }

  std::string mDir;
  bool mbWritten = false;
};
}  // namespace

// With "r_DetailTextures" 1 and a detail picture in the data root (plain white here, so that it
// shows as the spot's own light), each plug-in draws the detail through the spot under the eye,
// fading into the surface at its rim: the floor brightens there alike in both, and nowhere far from
// it.
TEST(D3DBothPlugins, TheDetailTextureDrawsUnderTheEye)
{
  const int size = 160;
  const uint8_t white[3] = {255, 255, 255};
  const CDetailRoot root(white);
  ASSERT_TRUE(root.mbWritten);
  int gains[2] = {};
  for (int i = 0; i < 2; i++)
  {
    const bool quillax = kBothPlugins[i] == std::string(YELVAR_PLUGIN_PATH);
    const std::string tag = quillax ? "d3d_detail" : "gl_detail";
    const SDemoOptions o = root.Options(kBothPlugins[i], size, size);
    CDemoSession session(o);
    ASSERT_TRUE(session.Open()) << session.mError;
    ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
    const SDemoDetail s = DemoDetailFrames(session, size);
    gains[i] = s.mSpotGain;
    EXPECT_GT(s.mSpotGain, 40) << SaveTestImage(s.mDetail.data(), size, size, tag)
                               << SaveTestImage(s.mBare.data(), size, size, tag + "_bare");
    EXPECT_TRUE(s.mFarChange >= 0 && s.mFarChange <= 2) << s.mFarChange;
  }
  EXPECT_NEAR(gains[0], gains[1], 8);
}

// A grey detail picture, darker than the detail steps' vertex grey, darkens the floor under the
// eye without tinting it: each channel of the floor's brown keeps its share of the colour, alike
// through both plug-ins (the spot that weighs the detail is grey, not the plain spots' warm dot).
TEST(D3DBothPlugins, AGreyDetailTextureKeepsTheColourOfTheFloor)
{
  const int w = 320, h = 240;
  const float kFloorCamera[6] = {-150, -20, 60, 50, 0, 0};
  const int kX = 100, kY = 225;  // the floor well inside the spot, below the eye
  const uint8_t grey[3] = {64, 64, 64};
  const CDetailRoot root(grey);
  ASSERT_TRUE(root.mbWritten);
  int shown[2][3] = {};
  for (int i = 0; i < 2; i++)
  {
    const bool quillax = kBothPlugins[i] == std::string(YELVAR_PLUGIN_PATH);
    const std::string tag = quillax ? "d3d_grey_detail" : "gl_grey_detail";
    const SDemoOptions o = root.Options(kBothPlugins[i], w, h);
    CDemoSession session(o);
    ASSERT_TRUE(session.Open()) << session.mError;
    ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
    std::vector<unsigned char> frames[2];  // with the detail, without
    for (int bare = 0; bare < 2; bare++)
    {
      session.mpHost->mVariables.Set("r_DetailTextures", bare ? "0" : "1");
      SHostView view = session.View(kFloorCamera);
      session.Frame(view, 1.0f, &frames[bare]);
    }
    ASSERT_EQ(frames[0].size(), (size_t)w * h * 4);
    ASSERT_EQ(frames[1].size(), frames[0].size());
    const unsigned char* d = &frames[0][((size_t)kY * w + kX) * 4];
    const unsigned char* b = &frames[1][((size_t)kY * w + kX) * 4];
    ASSERT_GT(b[0], 40);
    const float share = (float)d[0] / (float)b[0];
    const auto saved = [&] {
      return SaveTestImage(frames[0].data(), w, h, tag) + ", " +
             SaveTestImage(frames[1].data(), w, h, tag + "_bare");
    };
    EXPECT_LT(share, 0.85f) << saved();
    for (int c = 0; c < 3; c++)
    {
      EXPECT_NEAR(d[c], share * b[c], 3.0f) << "channel " << c << "; " << saved();
      shown[i][c] = d[c];
    }
  }
  for (int c = 0; c < 3; c++)
    EXPECT_NEAR(shown[0][c], shown[1][c], 3) << "channel " << c;
}

// The demo's second world through each plug-in, at fixed cameras (x, y, z, pitch down, yaw, roll)
// of square frames: looking straight up, the sky over the pool room shows the sky zone's magenta
// room (its walls, nearer to its point than the pool room's far walls are to the eye, must not
// hide them, so the walls show beside it), and looking back toward -x it shows the sky room's -x
// wall, not the background; from inside the water the view is tinted by the water's mean colour,
// at 0.4, over the frame the same eye sees outside any liquid, whatever the near plane; facing the
// bump-mapped wall, Quillax adds the looked-up picture (a gradient from red to green) to the grey
// base through the bumped coordinates, while Parvane, on Mesa without the combiners, draws the
// base plain.
TEST(D3DBothPlugins, TheSecondWorldShowsItsSkyZoneItsLiquidTintAndTheBump)
{
  const int size = 96;
  const float kUp[6] = {-128, 0, 100, -90, 0, 0};
  const float kWallUp[6] = {-64, -100, 80, -30, 90, 0};
  const float kLookBack[6] = {-10, 0, 96, 0, 180, 0};
  const float kInWater[6] = {-200, 0, 24, 0, 0, 0};
  const float kBumpWall[6] = {-128, 96, 96, 0, 90, 0};
  const std::string root = std::string(YELVAR_DATA_DIR) + "/Second";
  for (const char* plugin : kBothPlugins)
  {
    const bool quillax = plugin == std::string(YELVAR_PLUGIN_PATH);
    const std::string tag = quillax ? "d3d_second_" : "gl_second_";
    SDemoOptions o;
    o.mPlugin = plugin;
    o.mDataDir = YELVAR_DATA_DIR;
    o.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    o.mDataRoot = root;
    o.mWorld = root + "/Worlds/second.ylv";
    o.mWidth = o.mHeight = size;
    o.mbEcho = false;
    o.mSettings = {{"r_UseBumpmap", "1"}};
    CDemoSession session(o);
    ASSERT_TRUE(session.Open()) << session.mError;
    ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
    ASSERT_EQ(std::count_if(session.mpHost->mBrushes.begin(), session.mpHost->mBrushes.end(),
                            [](const CHostStandIn::SBrush& b) { return (b.mContents & kLiquidContents) != 0; }),
              1);
    const auto frame = [&](const float* camera, bool liquid) {
      std::vector<unsigned char> out;
      SHostView view = session.View(camera);
      if (!liquid)
        view.mContents = 0;
      session.Frame(view, 1.0f, &out);
      return out;
    };
    const auto at = [&](const std::vector<unsigned char>& f, int x, int y) { return &f[((size_t)y * size + x) * 4]; };
    const auto near = [](const unsigned char* p, int r, int g, int b, int tolerance) {
      return abs(p[0] - r) <= tolerance && abs(p[1] - g) <= tolerance && abs(p[2] - b) <= tolerance;
    };

    // The sky zone over the middle of the frame, and the pool room's walls seen beside it.
    const std::vector<unsigned char> up = frame(kUp, true);
    EXPECT_TRUE(near(at(up, size / 2, size / 2), 230, 40, 210, 12)) << SaveTestImage(up.data(), size, size, tag + "up");
    const std::vector<unsigned char> wallUp = frame(kWallUp, true);
    EXPECT_TRUE(near(at(wallUp, size / 2, size / 8), 230, 40, 210, 12))
        << SaveTestImage(wallUp.data(), size, size, tag + "wallup");
    EXPECT_GT(at(wallUp, size / 2, size * 7 / 8)[1], 90)  // the bump-mapped wall, not magenta
        << SaveTestImage(wallUp.data(), size, size, tag + "wallup");
    const std::vector<unsigned char> back = frame(kLookBack, true);
    int backSky = 0;  // the sky over the pool room's far wall, where the sky room's -x wall shows
    for (int y = 0; y < size / 4; y++)
      for (int x = size / 4; x < size * 3 / 4; x++)
        backSky += near(at(back, x, y), 230, 40, 210, 12);
    EXPECT_EQ(backSky, size * size / 8) << SaveTestImage(back.data(), size, size, tag + "back");

    // In the water, every probed pixel is the dry frame's at 0.6 plus the water's colour at 0.4,
    // whatever the near plane: the tint is drawn without the depth test, at 4 and at 16 alike.
    for (const char* zNear : {"4", "16"})
    {
      session.mpHost->mVariables.Set("r_ZNear", zNear);
      const std::vector<unsigned char> wet = frame(kInWater, true), dry = frame(kInWater, false);
      const int water[3] = {40, 90, 200};
      int tinted = 0, probes = 0;
      for (int y = size / 2; y < size; y += 8)
        for (int x = 0; x < size; x += 8, probes++)
        {
          const unsigned char *w = at(wet, x, y), *d = at(dry, x, y);
          bool ok = true;
          for (int c = 0; c < 3; c++)
            ok = ok && abs(w[c] - (int)(0.6f * d[c] + 0.4f * water[c] + 0.5f)) <= 3;
          tinted += ok;
        }
      EXPECT_EQ(tinted, probes) << "near " << zNear << ": "
                                << SaveTestImage(wet.data(), size, size, tag + "wet" + zNear) << " "
                                << SaveTestImage(dry.data(), size, size, tag + "dry" + zNear);
    }
    session.mpHost->mVariables.Set("r_ZNear", "4");

    // The bump-mapped wall straight ahead, along the middle row: through Quillax the slopes of the
    // bump map's ridges move the lookup either way along the looked-up gradient, red on one side
    // of a ridge and green on the other; the frame spans one broad ridge, so the dominant colour
    // turns no more than twice (a ridge every few pixels, drawn without mip levels, turned it at
    // almost every pixel). Through Parvane the grey base alone.
    const std::vector<unsigned char> bump = frame(kBumpWall, true);
    int red = 0, green = 0, grey = 0, turns = 0, last = 0;
    for (int x = 0; x < size; x++)
    {
      const unsigned char* p = at(bump, x, size / 2);
      const int dominant = p[0] > p[1] + 40 ? 1 : p[1] > p[0] + 40 ? 2 : 0;
      red += dominant == 1;
      green += dominant == 2;
      turns += dominant && last && dominant != last;
      last = dominant ? dominant : last;
      grey += near(p, 110, 110, 110, 8);
    }
    if (quillax)
      EXPECT_TRUE(red > size / 8 && green > size / 8 && turns <= 2)
          << red << " " << green << " " << turns << SaveTestImage(bump.data(), size, size, tag + "bump");
    else
      EXPECT_EQ(grey, size) << SaveTestImage(bump.data(), size, size, tag + "bump");
  }
}
