// The demo's run in a temporary working directory: the sample world along the camera path, a
// world of a data root from a fixed camera with every frame saved, a world that does not load,
// and the options' texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/CObject.h"
#include "tests/support/DemoRestart.h"
#include "tests/support/DemoSpots.h"
#include "tests/support/ImageCheck.h"
#include "tools/Png.h"
#include "tools/WorldWriter.h"

namespace {

class Demo : public ::testing::Test
{
protected:
  Demo()
  {
    char dir[] = "/tmp/yelvar-demo-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mHome = std::filesystem::current_path();
    std::filesystem::current_path(mDir);
    mOptions.mPlugin = YELVAR_PLUGIN_PATH;
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    mOptions.mOutput = "frame.png";
    mOptions.mnFrames = 3;
    mOptions.mbEcho = false;
  }
  ~Demo() override
  {
    mpSession.reset();
    std::filesystem::current_path(mHome);
    if (!HasFailure())
      std::filesystem::remove_all(mDir);
  }

  // Pixels of a saved frame that are not the clear colour, those of the top-left `skip` x `skip`
  // square counted as drawn (the demo's video picture: its filtered stripes can match the clear
  // colour).
  int WorldPixels(const std::string& file, int* width = nullptr, int* height = nullptr,
                  int skip = 0)
  {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    if (!ReadPNG(file, w, h, rgba))
      return -1;
    if (width)
      *width = w, *height = h;
    int drawn = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
      const int x = (int)(i / 4) % w, y = (int)(i / 4) / w;
      if (x < skip && y < skip)
      {
        drawn++;
        continue;
      }
      for (int c = 0; c < 3; c++)
        if (abs(rgba[i + c] - (int)(mOptions.mClear[c] * 255 + 0.5f)) > 2)
        {
          drawn++;
          break;
        }
    }
    return drawn;
  }

  // A session opened on the sample world in frames of `width` x `height`; the world in mpWorld.
  // Check HasFatalFailure after it.
  void Open(int width, int height)
  {
    mOptions.mWidth = width;
    mOptions.mHeight = height;
    mpSession.reset(new CDemoSession(mOptions));
    ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
    mpWorld = mpSession->LoadWorld();
    ASSERT_NE(mpWorld, nullptr) << mpSession->mError;
  }
  void OpenSquare(int size) { Open(size, size); }

  // The shots' frames (DemoShots) in square frames of kShotSize without the demo's text; check
  // HasFatalFailure after it.
  static const int kShotSize = 256;
  std::vector<SDemoRestartFrames> SquareShots(const std::vector<SDemoShot>& shots)
  {
    mOptions.mWidth = mOptions.mHeight = kShotSize;
    mOptions.mbOverlay = false;
    std::vector<SDemoRestartFrames> frames = DemoShots(mOptions, shots);
    EXPECT_EQ(frames[0].mError, "");
    if (!frames[0].mError.empty())
      frames.clear();
    return frames;
  }
  // A shot's frame before the restart, or after it.
  static const std::vector<unsigned char>& Shot(const std::vector<SDemoRestartFrames>& frames, size_t shot,
                                                bool after)
  {
    return after ? frames[shot].mAfter : frames[shot].mBefore;
  }

  std::string mDir;
  std::filesystem::path mHome;
  SDemoOptions mOptions;
  std::unique_ptr<CDemoSession> mpSession;
  const CModel* mpWorld = nullptr;
};

TEST_F(Demo, RendersTheSampleWorldRestartsAndSavesTheLastFrame)
{
  const SDemoResult r = RunDemo(mOptions);
  ASSERT_EQ(r.mExitCode, 0) << r.mError;
  ASSERT_EQ(r.mFrames.size(), 6u);  // three frames, the restart, three more
  EXPECT_EQ(r.mnLiveAfterClose, r.mnLiveBeforeOpen);
  for (const SDemoFrame& f : r.mFrames)
  {
    EXPECT_GT(f.mnItems, 0);
    EXPECT_GE(f.mFrontEndMs, 0.0);
    EXPECT_LE(f.mFrontEndMs, f.mTotalMs);
  }
  // The last frame looks down the rooms: walls everywhere, no background.
  int w = 0, h = 0;
  EXPECT_EQ(WorldPixels("frame.png", &w, &h, 128), mOptions.mWidth * mOptions.mHeight);
  EXPECT_EQ(w, mOptions.mWidth);
  EXPECT_EQ(h, mOptions.mHeight);
  // The video picture in the top-left corner shows its stripes: red, green and blue texels, not
  // a plain square. The frame is saved opaque, as the window shows it: the walls' blended alpha
  // would make them pale beside the lamp's flare.
  std::vector<unsigned char> rgba;
  ASSERT_TRUE(ReadPNG("frame.png", w, h, rgba));
  int translucent = 0;
  for (size_t i = 3; i < rgba.size(); i += 4)
    translucent += rgba[i] != 255;
  EXPECT_EQ(translucent, 0);
  bool seen[3] = {};
  for (int y = 16; y < 100; y++)
    for (int x = 16; x < 100; x++)
    {
      const unsigned char* p = &rgba[((size_t)y * w + x) * 4];
      for (int c = 0; c < 3; c++)
        if (p[c] > 180 && p[(c + 1) % 3] < 90 && p[(c + 2) % 3] < 90)
          seen[c] = true;
    }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

// A close with restart keeps the frame: from the hall's cameras, at the same time, the frame after
// the reopen is the frame before it. The models' textures come from loose image files and must
// come back into their own records (the video surface's freed slot lies before them), the
// light-style page is built again, and the styled wall shows its style's light.
// The showcase frame too, shadows included: the camera portal before the curved wall (which its
// brush's shadow must darken alike on both sides of the restart) and the models' shadows on the
// floor, whole after the reopen as before it.
TEST_F(Demo, TheFrameAfterTheRestartIsTheFrameBefore)
{
  mOptions.mWidth = mOptions.mHeight = 256;
  for (size_t i = 0; i < std::size(kDemoRestartCameras); i++)
    EXPECT_TRUE(DemoRestartKeepsTheFrame(mOptions, kDemoRestartCameras[i], "hall" + std::to_string(i)));
  mOptions.mWidth = 320, mOptions.mHeight = 240;
  EXPECT_TRUE(DemoRestartKeepsTheFrame(mOptions, nullptr, "showcase", kDemoShowcaseFrames));

  // The portal and the curved wall before it (the frame's right part, x 200 to 317 and y 68 to
  // 175) cast no shadow over themselves: they look as they do with shadows off.
  const SDemoRestartFrames shaded = DemoRestartFrames(mOptions, nullptr, kDemoShowcaseFrames);
  mOptions.mSettings = {{"r_Shadows", "0"}};
  const SDemoRestartFrames bare = DemoRestartFrames(mOptions, nullptr, kDemoShowcaseFrames);
  ASSERT_EQ(shaded.mError + bare.mError, "");
  int darkened = 0;
  for (int y = 68; y <= 175; y++)
    for (int x = 200; x <= 317; x++)
    {
      const size_t at = ((size_t)y * 320 + x) * 4;
      darkened += shaded.mBefore[at] + 8 < bare.mBefore[at];
    }
  EXPECT_EQ(darkened, 0) << SaveTestImage(shaded.mBefore.data(), 320, 240, "showcase_portal");
}

// A still camera's first frame is its second where nothing but the demo's lamp moves, and that a
// hair's breadth: a triangle the lamp's spot is drawn over or left out of adds nothing beyond the
// spot's square, whatever sets of triangles the two frames take.
TEST_F(Demo, AStillCamerasFirstFrameIsItsSecond)
{
  mOptions.mWidth = 320, mOptions.mHeight = 240;
  EXPECT_TRUE(DemoStillCameraKeepsTheFrame(mOptions, "still"));
}

// From above the hall's models, their shadows fall on the floor: against the frame without
// shadows, a good part of the floor is darkened to the overlay's 0.6, under the mesh box's shadow
// among it, before the restart and after it alike; `--set r_Shadows=1`, the demo's own value,
// changes nothing.
TEST_F(Demo, TheModelsShadowsFallOnTheFloorBeforeAndAfterTheRestart)
{
  const int size = 256;
  mOptions.mWidth = mOptions.mHeight = size;
  mOptions.mSettings = {{"r_Shadows", "0"}};
  const SDemoRestartFrames bare = DemoRestartFrames(mOptions, kDemoShadowCamera, 3);
  ASSERT_EQ(bare.mError, "");
  mOptions.mSettings = {{"r_Shadows", "1"}};
  const SDemoRestartFrames shaded = DemoRestartFrames(mOptions, kDemoShadowCamera, 3);
  ASSERT_EQ(shaded.mError, "");
  mOptions.mSettings.clear();
  const SDemoRestartFrames plain = DemoRestartFrames(mOptions, kDemoShadowCamera, 3);
  ASSERT_EQ(plain.mError, "");
  EXPECT_EQ(DemoDifferingPixels(plain.mBefore, shaded.mBefore, size, size, 0), 0);

  int bx = 0, by = 0;
  ASSERT_TRUE(DemoProject(kDemoShadowCamera, kDemoBoxShadowSpot, size, &bx, &by));
  const int floorPixels = size * (size - kDemoStatusRows);
  for (const auto* frame : {&shaded.mBefore, &shaded.mAfter})
  {
    const std::string name = frame == &shaded.mBefore ? "before" : "after";
    const int dark = DemoShadowedPixels(*frame, bare.mBefore, size, size);
    EXPECT_GT(dark * 100, floorPixels) << name << ": " << dark << " pixels in shadow; "
                                       << SaveTestImage(frame->data(), size, size, name)
                                       << SaveTestImage(bare.mBefore.data(), size, size, name + "_bare");
    const unsigned char* was = &bare.mBefore[((size_t)by * size + bx) * 4];
    EXPECT_TRUE(PixelsNear(frame->data(), size, size,
                           {SPixelProbe{bx, by, {was[0] * 6 / 10, was[1] * 6 / 10, was[2] * 6 / 10, -1}}}, 4,
                           name + "_box_shadow"));
  }
}

// Without the demo's lamp the hall's models take their light from the world's light grid, which
// has no y component: the boxes' faces across y lie along the light. Each such face comes out lit
// or shadowed whole, not in stripes (as it would with a side of the volume in its own plane): the
// box low in the hall seen from above, and the hall's box seen level from the figure's side. The
// points of each face are kept where nothing stands before it; the frames before and after the
// restart alike.
TEST_F(Demo, AFaceAlongTheLightIsLitOrShadowedWhole)
{
  struct SFace
  {
    const char* mName;
    float mCamera[6];
    float mCorner[3];          // of the face's part in sight, and its sides along x and z
    float mAlongX, mAlongZ;
  };
  const SFace kFaces[] = {
    {"the low box's -y face from above", {-48, 4, 140, 89, 0, 0}, {-34, 44, 32}, 28, 22},
    {"the hall box's +y face, level", {-10, 56, 80, 0, 180, 0}, {-62, 20, 66}, 28, 28},
  };
  std::vector<SDemoShot> shots;
  for (const SFace& f : kFaces)
    for (const char* shadows : {"1", "0"})
      shots.push_back({f.mCamera, {{"r_Shadows", shadows}}, false});
  const std::vector<SDemoRestartFrames> frames = SquareShots(shots);
  ASSERT_FALSE(HasFatalFailure() || frames.empty());

  const int size = kShotSize;
  for (size_t i = 0; i < std::size(kFaces); i++)
  {
    const SFace& f = kFaces[i];
    std::vector<int> pixels;
    for (int u = 0; u <= 32; u++)
      for (int v = 0; v <= 32; v++)
      {
        const float p[3] = {f.mCorner[0] + f.mAlongX * (float)u / 32, f.mCorner[1],
                            f.mCorner[2] + f.mAlongZ * (float)v / 32};
        int x = 0, y = 0;
        if (DemoProject(f.mCamera, p, size, &x, &y))
          pixels.push_back(y * size + x);
      }
    std::sort(pixels.begin(), pixels.end());
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    ASSERT_GT(pixels.size(), 150u) << f.mName;
    for (bool after : {false, true})
    {
      const std::vector<unsigned char>&shaded = Shot(frames, 2 * i, after), &bare = Shot(frames, 2 * i + 1, after);
      int lit = 0, dark = 0;
      for (int at : pixels)
      {
        const unsigned char *a = &shaded[(size_t)at * 4], *b = &bare[(size_t)at * 4];
        lit += abs(a[0] - b[0]) <= 4 && abs(a[1] - b[1]) <= 4 && abs(a[2] - b[2]) <= 4;
        dark += DemoIsShadowed(a, b);
      }
      const std::string name = "along" + std::to_string(i) + (after ? "_after" : "_before");
      EXPECT_TRUE(lit == (int)pixels.size() || dark == (int)pixels.size())
          << f.mName << (after ? " after" : " before") << " the restart: of " << pixels.size()
          << " pixels " << lit << " lit and " << dark << " in shadow; "
          << SaveTestImage(shaded.data(), size, size, name) << ", "
          << SaveTestImage(bare.data(), size, size, name + "_bare");
    }
  }
}

// With the eye inside the hall box's shadow volume, looking along the light (the lamp off), the
// shadow on the floor does not depend on the far plane: at r_ZFar 200 and 100, where the volumes
// reach well past it (and at 100 the floor's far end is cut off), every pixel that shows the world
// is the pixel of r_ZFar 8192, in the frame before the restart and after it.
TEST_F(Demo, AShadowKeepsItsShapeWhereverTheFarPlaneLies)
{
  const float camera[6] = {-70, 4, 47, 56.2f, 180, 0};
  const char* const kFar[] = {"8192", "200", "100"};
  std::vector<SDemoShot> shots = {{camera, {{"r_Shadows", "0"}}, false}};
  for (const char* far : kFar)
    shots.push_back({camera, {{"r_ZFar", far}}, false});
  const std::vector<SDemoRestartFrames> frames = SquareShots(shots);
  ASSERT_FALSE(HasFatalFailure() || frames.empty());

  const int size = kShotSize;
  int clear[3];
  for (int c = 0; c < 3; c++)
    clear[c] = (int)(mOptions.mClear[c] * 255 + 0.5f);
  for (bool after : {false, true})
  {
    const std::vector<unsigned char>& full = Shot(frames, 1, after);
    EXPECT_GT(DemoShadowedPixels(full, Shot(frames, 0, after), size, size), size * size / 8)
        << SaveTestImage(full.data(), size, size, "far8192");
    for (size_t f = 1; f < std::size(kFar); f++)
    {
      const std::vector<unsigned char>& near = Shot(frames, f + 1, after);
      int shown = 0, differ = 0;
      for (size_t at = 0; at < near.size(); at += 4)
      {
        if (abs(near[at] - clear[0]) <= 2 && abs(near[at + 1] - clear[1]) <= 2 && abs(near[at + 2] - clear[2]) <= 2)
          continue;
        shown++;
        differ += abs(near[at] - full[at]) > 4 || abs(near[at + 1] - full[at + 1]) > 4 ||
                  abs(near[at + 2] - full[at + 2]) > 4;
      }
      const std::string name = std::string("far") + kFar[f] + (after ? "_after" : "_before");
      EXPECT_GT(shown, size * size / 2) << name;
      EXPECT_EQ(differ, 0) << name << ": " << differ << " of " << shown << " pixels differ from r_ZFar 8192; "
                           << SaveTestImage(near.data(), size, size, name) << ", "
                           << SaveTestImage(full.data(), size, size, name + "_8192");
    }
  }
}

// Pixels in shadow (the overlay's 0.6 of `bare` in `shaded`) in one pair of frames and not in the
// other, or the other way round, where no pixel next to it (3 x 3) in the other pair is as it is:
// a shadow's edge moved by depth rounding is not counted, a part of a shadow lost or gained is.
int ShadowDifference(const std::vector<unsigned char>& shaded, const std::vector<unsigned char>& bare,
                     const std::vector<unsigned char>& otherShaded, const std::vector<unsigned char>& otherBare,
                     int width, int height)
{
  const auto dark = [width](const std::vector<unsigned char>& s, const std::vector<unsigned char>& b, int x, int y) {
    const size_t at = ((size_t)y * width + x) * 4;
    return DemoIsShadowed(&s[at], &b[at]);
  };
  int n = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
    {
      const bool mine = dark(shaded, bare, x, y);
      bool matched = false;
      for (int v = std::max(y - 1, 0); v <= std::min(y + 1, height - 1) && !matched; v++)
        for (int u = std::max(x - 1, 0); u <= std::min(x + 1, width - 1) && !matched; u++)
          matched = dark(otherShaded, otherBare, u, v) == mine;
      n += !matched;
    }
  return n;
}

// The shadows take the near plane the projection takes: at r_ZNear 0, -1, not a number (all of
// which the projection raises to its least) and 0.001, the volumes are laid onto the far plane
// before it as at the default 4, and the shadows of the boxes over the hall's floor are those of 4
// but for their edges (r_ZFar 150 brings the far plane into the picture; the coronas' depth reads
// would differ with the depth's precision). And the darkening reaches the surfaces just past the
// near plane: looking level at the floor from 12 units above it with r_ZNear 16, the bottom rows
// show the floor just beyond the plane, in a box's shadow, darkened as at 4. Before the restart
// and after it.
TEST_F(Demo, TheShadowsAreTheSameWhereverTheNearPlaneIs)
{
  const float overHall[6] = {-120, 120, 100, 40, -30, 0}, level[6] = {-80, 56, 12, 0, 0, 0};
  struct SCase
  {
    const float* mCamera;
    const char* mFar;
    const char* mNear;
  };
  const SCase kCases[] = {{overHall, "150", "0"}, {overHall, "150", "-1"}, {overHall, "150", "nan"},
                          {overHall, "150", "0.001"}, {level, "8192", "16"}};
  // Per case its frames and those at r_ZNear 4, each with shadows and without.
  std::vector<SDemoShot> shots;
  for (const SCase& c : kCases)
    for (const char* near : {c.mNear, "4"})
      for (const char* shadows : {"1", "0"})
        shots.push_back({c.mCamera, {{"r_Coronas", "0"}, {"r_ZFar", c.mFar}, {"r_ZNear", near}, {"r_Shadows", shadows}}});
  const int width = 320, height = 240;
  mOptions.mWidth = width, mOptions.mHeight = height;
  mOptions.mbOverlay = false;
  const std::vector<SDemoRestartFrames> frames = DemoShots(mOptions, shots);
  ASSERT_EQ(frames[0].mError, "");

  for (size_t i = 0; i < std::size(kCases); i++)
    for (bool after : {false, true})
    {
      const std::vector<unsigned char>&shaded = Shot(frames, 4 * i, after), &bare = Shot(frames, 4 * i + 1, after),
                                       &shaded4 = Shot(frames, 4 * i + 2, after), &bare4 = Shot(frames, 4 * i + 3, after);
      const std::string name = std::string("near_") + kCases[i].mNear + (after ? "_after" : "_before");
      const int dark = DemoShadowedPixels(shaded4, bare4, width, height);
      EXPECT_GT(dark * 20, width * height) << name << ": " << dark << " pixels in shadow at r_ZNear 4";
      const int differ = ShadowDifference(shaded, bare, shaded4, bare4, width, height);
      EXPECT_EQ(differ, 0) << name << ": " << differ << " pixels in shadow or out of it against r_ZNear 4; "
                           << SaveTestImage(shaded.data(), width, height, name) << ", "
                           << SaveTestImage(shaded4.data(), width, height, name + "_4") << ", "
                           << SaveTestImage(bare.data(), width, height, name + "_bare");
    }
}

// The glow of the dynamic lights (r_SmoothDlights 1), drawn over the view after the shadow
// overlay, is added to the shadowed pixels as to the others: where the lamp's glow brightens a
// pixel that lies in shadow, it brightens it by what it adds with shadows off (the overlay leaves
// no depth of its own before it). Before the restart and after it.
TEST_F(Demo, TheGlowOfDynamicLightsStaysOnShadowedPixels)
{
  const float camera[6] = {-236, 10, 100, 2, 0, 0};
  std::vector<SDemoShot> shots;
  for (const char* glow : {"1", "0"})
    for (const char* shadows : {"1", "0"})
      shots.push_back({camera, {{"r_SmoothDlights", glow}, {"r_Shadows", shadows}}});
  const std::vector<SDemoRestartFrames> frames = SquareShots(shots);
  ASSERT_FALSE(HasFatalFailure() || frames.empty());

  const int size = kShotSize;
  for (bool after : {false, true})
  {
    const std::vector<unsigned char>&glowShaded = Shot(frames, 0, after), &glowBare = Shot(frames, 1, after),
                                     &shaded = Shot(frames, 2, after), &bare = Shot(frames, 3, after);
    int glowing = 0, lost = 0;
    for (size_t at = 0; at < bare.size(); at += 4)
    {
      if (!DemoIsShadowed(&shaded[at], &bare[at]) || glowBare[at] < bare[at] + 4)
        continue;
      glowing++;
      bool kept = true;
      for (int c = 0; c < 3; c++)
        kept = kept && abs((glowShaded[at + c] - shaded[at + c]) - (glowBare[at + c] - bare[at + c])) <= 2;
      lost += !kept;
    }
    const std::string name = after ? "glow_after" : "glow_before";
    EXPECT_GT(glowing, size * size / 200) << name;
    EXPECT_EQ(lost, 0) << name << ": " << lost << " of the " << glowing << " glowing pixels in shadow lose the glow; "
                       << SaveTestImage(glowShaded.data(), size, size, name) << ", "
                       << SaveTestImage(glowBare.data(), size, size, name + "_unshadowed");
  }
}

// The process heap as the C library counts it, in megabytes: in use, and held from the system.
struct SHeap
{
  double mInUse, mHeld;
};
SHeap Heap()
{
  const struct mallinfo2 mi = mallinfo2();
  return {(double)(mi.uordblks + mi.hblkhd) / (1 << 20), (double)(mi.arena + mi.hblkhd) / (1 << 20)};
}

// The crowd of shadow casters (OpenDemoCrowd) from its dark side, away from the light: its boxes
// and the floor behind them lie in hundreds of its volumes.
const float kCrowdDarkSideCamera[6] = {-250, -100, 120, 20, 30, 0};

// A thousand shadow-casting boxes in the hall, 240 frames at 160 x 120: after ten frames to settle,
// the heap in use and held moves by less than 4 MB, and the ten add less than 16 MB. (Counted box
// by box, the volumes changed Mesa's state at every box, and Mesa keeps its fragment state from
// every change until the frame is drawn: 300 boxes added 53 MB at once, and a thousand kept adding
// 36 MB at a time.) The boxes' shadows are drawn: seen from the crowd's dark side, they darken a
// good part of the frame.
TEST_F(Demo, AThousandShadowedBoxesKeepTheHeapFlat)
{
  const int width = 160, height = 120, boxes = 1000, frames = 240, settle = 10;
  mOptions.mWidth = width, mOptions.mHeight = height;
  mOptions.mFrameStep = 0.05f;
  CDemoSession session(mOptions);
  SDemoCrowd crowd;
  ASSERT_TRUE(OpenDemoCrowd(session, boxes, crowd)) << session.mError;
  auto frame = [&](int f, std::vector<unsigned char>* pixels) {
    SHostView view = session.View(kCrowdDarkSideCamera);
    view.mnEntities = (int)crowd.mList.size();
    view.mpEntities = crowd.mList.data();
    session.ClockAt(0.05f * (float)f);
    session.Frame(view, 0.05f * (float)f, pixels);
  };

  const SHeap before = Heap();
  SHeap settled{};
  double inUseLow = 1e30, inUseHigh = 0, heldHigh = 0;
  std::vector<unsigned char> shaded, bare;
  for (int f = 0; f < frames; f++)
  {
    frame(f, f == frames - 1 ? &shaded : nullptr);
    const SHeap now = Heap();
    if (f == settle)
      settled = now;
    if (f >= settle)
    {
      inUseLow = std::min(inUseLow, now.mInUse);
      inUseHigh = std::max(inUseHigh, now.mInUse);
      heldHigh = std::max(heldHigh, now.mHeld);
    }
  }
  EXPECT_LT(settled.mInUse - before.mInUse, 16) << "MB in use over the first frames";
  EXPECT_LT(inUseHigh - inUseLow, 4) << "MB in use, from " << inUseLow << " to " << inUseHigh;
  EXPECT_LT(heldHigh - settled.mHeld, 4) << "MB held, from " << settled.mHeld << " to " << heldHigh;

  session.mpHost->mVariables.Set("r_Shadows", "0");
  frame(frames - 1, &bare);
  const int dark = DemoShadowedPixels(shaded, bare, width, height);
  EXPECT_GT(dark * 10, width * height) << dark << " pixels in shadow; "
                                       << SaveTestImage(shaded.data(), width, height, "boxes")
                                       << SaveTestImage(bare.data(), width, height, "boxes_bare");
  for (const SConsoleMessage& m : session.mpHost->mConsole.mMessages)
    EXPECT_EQ(m.mText.find("Stencil shadows is disabled"), std::string::npos) << m.mText;
}

// Where a ray from `from` along `dir` is within a box: from `in` to `out` (in times `dir`); false
// when it misses the box.
bool RayInBox(const float* from, const float* dir, const float* mins, const float* maxs, float* in, float* out)
{
  *in = -INFINITY, *out = INFINITY;
  for (int k = 0; k < 3; k++)
  {
    if (dir[k] == 0)
    {
      if (from[k] < mins[k] || from[k] > maxs[k])
        return false;
      continue;
    }
    const float a = (mins[k] - from[k]) / dir[k], b = (maxs[k] - from[k]) / dir[k];
    *in = std::max(*in, std::min(a, b));
    *out = std::min(*out, std::max(a, b));
  }
  return *in <= *out;
}

// A crowd's shadow, counted on the processor for the pixels of a square frame of the hall: the
// surface a pixel's ray meets (a box of the crowd, 16 units each way from its place, or the world's
// brushes as the host traces them), and whether a point just before it towards the eye lies in a
// box's volume (a ray from it towards the box's light, 512 times the light long, leaves the box).
struct SCrowdCount
{
  const float* mCamera;
  const SDemoCrowd& mCrowd;
  const CHostStandIn& mHost;

  // -1 where the ray meets nothing; else 1 in shadow, 0 lit. The pixel's place is (x, y) in -1 to 1
  // across the frame, `before` how far before the surface the point is.
  int Shadow(float x, float y, float before) const
  {
    const float k = 3.14159265f / 180.0f, pitch = mCamera[3] * k, yaw = mCamera[4] * k;
    const float fwd[3] = {cosf(pitch) * cosf(yaw), cosf(pitch) * sinf(yaw), -sinf(pitch)};
    const float right[3] = {sinf(yaw), -cosf(yaw), 0};
    const float up[3] = {sinf(pitch) * cosf(yaw), sinf(pitch) * sinf(yaw), cosf(pitch)};
    float dir[3], end[3];
    for (int i = 0; i < 3; i++)
      dir[i] = fwd[i] + x * right[i] + y * up[i], end[i] = mCamera[i] + dir[i] * 8192;
    STraceResult trace{};
    mHost.Trace(&trace, mCamera, nullptr, nullptr, end, 1);
    float hit = trace.mFraction < 1 ? trace.mFraction * 8192 : INFINITY, in, out;
    for (size_t b = 1; b < mCrowd.mObjects.size(); b++)
      if (Box(b, mCamera, dir, &in, &out) && in > 0)
        hit = std::min(hit, in);
    if (hit == INFINITY)
      return -1;
    float p[3];
    const float length = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (int i = 0; i < 3; i++)
      p[i] = mCamera[i] + dir[i] * (hit - before / length);
    for (size_t b = 1; b < mCrowd.mObjects.size(); b++)
      if (Box(b, p, mCrowd.mObjects[b].mLightDir, &in, &out) && out >= 0 && out <= 512)
        return 1;
    return 0;
  }
  bool Box(size_t b, const float* from, const float* dir, float* in, float* out) const
  {
    const float* o = mCrowd.mObjects[b].mOrigin;
    const float mins[3] = {o[0] - 16, o[1] - 16, o[2] - 16}, maxs[3] = {o[0] + 16, o[1] + 16, o[2] + 16};
    return RayInBox(from, dir, mins, maxs, in, out);
  }
};

// A thousand boxes in the hall cast their shadows as the exact counts of their volumes have them,
// however many volumes lie behind a surface, against counts of our own for every third pixel
// (of those whose shadow does not change a third of a pixel aside, or nearer the surface or
// further from it, where a rounding decides): from the hall's camera, where the crowd's sides
// along the light (lit) have hundreds of volumes' faces behind them in the same plane as their
// own, and from the crowd's dark side, whose floor and boxes lie in hundreds of volumes. Counts
// that stop at 255 leave a lit hole in the middle of the dark side; faces moved apart where they
// meet leave lines counted one off. The renderer's measurement of the volumes' fragments leaves the
// frame as it is, and counts as many for the crowd at once (where its counts reach 255 and it
// counts in smaller groups) as for its tenths each alone.
TEST_F(Demo, TheCrowdsShadowIsTheExactCount)
{
  const int size = 256, boxes = 1000;
  const float* darkSide = kCrowdDarkSideCamera;
  mOptions.mWidth = mOptions.mHeight = size;
  mOptions.mbOverlay = false;
  CDemoSession session(mOptions);
  SDemoCrowd crowd;
  ASSERT_TRUE(OpenDemoCrowd(session, boxes, crowd)) << session.mError;
  CRender3D* r = session.mpRenderer;

  for (const float* camera : {kDemoHallCamera, darkSide})
  {
    const std::string name = camera == darkSide ? "crowd_dark_side" : "crowd_hall";
    // The frame of `count` of the crowd from the `first`.
    const auto frame = [&](bool shadows, std::vector<unsigned char>* pixels, int first, int count) {
      session.mpHost->mVariables.Set("r_Shadows", shadows ? "1" : "0");
      std::vector<CCObject*> list = {crowd.mList[0]};
      list.insert(list.end(), crowd.mList.begin() + 1 + first, crowd.mList.begin() + 1 + first + count);
      SHostView view = session.View(camera);
      view.mnEntities = (int)list.size();
      view.mpEntities = list.data();
      session.ClockAt(1.0f);
      session.Frame(view, 1.0f, pixels);
    };
    std::vector<unsigned char> shaded, bare, measured;
    frame(true, &shaded, 0, boxes);
    frame(false, &bare, 0, boxes);
    r->mbMeasureShadowFragments = 1;
    r->mShadowFragments = 0;
    frame(true, &measured, 0, boxes);
    const double all = r->mShadowFragments;
    r->mShadowFragments = 0;
    for (int tenth = 0; tenth < 10; tenth++)
      frame(true, nullptr, tenth * boxes / 10, boxes / 10);
    r->mbMeasureShadowFragments = 0;
    EXPECT_GT(all, size * size) << name;
    EXPECT_EQ(r->mShadowFragments, all) << name;
    EXPECT_EQ(DemoDifferingPixels(shaded, measured, size, size, 0), 0)
        << name << ": " << SaveTestImage(measured.data(), size, size, name + "_measured");

    const SCrowdCount count{camera, crowd, *session.mpHost};
    int sampled = 0, dark = 0, wrong = 0;
    std::vector<unsigned char> marked = shaded;
    for (int py = 1; py < size; py += 3)
      for (int px = 1; px < size; px += 3)
      {
        const float x = (px + 0.5f) / size * 2 - 1, y = 1 - (py + 0.5f) / size * 2, aside = 0.7f / size;
        const int shadow = count.Shadow(x, y, 0.05f);
        bool sure = shadow >= 0 && count.Shadow(x, y, 0.01f) == shadow && count.Shadow(x, y, 0.5f) == shadow;
        for (int j = 0; j < 4 && sure; j++)
          sure = count.Shadow(x + (j & 1 ? aside : -aside), y + (j & 2 ? aside : -aside), 0.05f) == shadow;
        if (!sure)
          continue;
        sampled++;
        dark += shadow;
        const size_t at = ((size_t)py * size + px) * 4;
        if (DemoIsShadowed(&shaded[at], &bare[at]) != (shadow == 1))
        {
          wrong++;
          marked[at] = 255, marked[at + 1] = 0, marked[at + 2] = 255;
        }
      }
    const int samples = ((size + 1) / 3) * ((size + 1) / 3);
    EXPECT_GT(sampled * 10, samples * 9) << name;
    EXPECT_GT(dark * 100, samples) << name;
    EXPECT_EQ(wrong, 0) << name << ": " << wrong << " of " << sampled << " pixels against the counts ("
                        << dark << " in shadow); "
                        << SaveTestImage(marked.data(), size, size, name + "_wrong_marked") << ", "
                        << SaveTestImage(bare.data(), size, size, name + "_bare");
  }
}

// The yard beyond the gallery is covered by a terrain under the sky: looking down on it, its
// cover texture's green and brown squares fill the view, both of them, and with terrains off the
// floor shows instead.
TEST_F(Demo, TheYardsTerrainShowsItsCoverUnderTheSky)
{
  CDemoSession session(mOptions);
  ASSERT_TRUE(session.Open()) << session.mError;
  ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
  const int w = mOptions.mWidth, h = mOptions.mHeight;
  const float* camera = kDemoYardCamera;
  std::vector<unsigned char> land, bare;
  SHostView view = session.View(camera);
  session.Frame(view, 1.0f, &land);
  const int all = (w / 2) * (h / 2);
  const int cover = DemoCoverPixels(land, w / 4, h / 4, 3 * w / 4, 3 * h / 4, w);
  EXPECT_GT(cover, all * 3 / 4) << SaveTestImage(land.data(), w, h, "yard");
  // Both squares of the checker show.
  int green = 0, brown = 0;
  for (int y = h / 4; y < 3 * h / 4; y++)
    for (int x = w / 4; x < 3 * w / 4; x++)
    {
      const unsigned char* p = &land[((size_t)y * w + x) * 4];
      green += p[1] > 180 && p[0] < 60;
      brown += p[0] > 130 && p[1] < 110 && p[2] < 50;
    }
  EXPECT_GT(green, all / 5) << SaveTestImage(land.data(), w, h, "yard_green");
  EXPECT_GT(brown, all / 5) << SaveTestImage(land.data(), w, h, "yard_brown");

  session.mpHost->mVariables.Set("r_Terrains", "0");
  view = session.View(camera);
  session.Frame(view, 1.0f, &bare);
  EXPECT_LT(DemoCoverPixels(bare, w / 4, h / 4, 3 * w / 4, 3 * h / 4, w), all / 50)
      << SaveTestImage(bare.data(), w, h, "yard_bare");
}

// A terrain reaches beyond the leaf of the surface that places it: a room (x 0 to 128) whose -x
// wall opens on the sky, and the yard's terrain from x -256 up to the room, its corner placed by a
// surface of the room's leaf. A box hangs over the land 80 units beyond the room's -x wall, lit
// from the sun's default direction (the world has no light grid), so that its shadow falls
// further out; seen from inside the room, its shadow darkens the land under it (by the overlay's
// 0.6), not only where the room's box would have reached.
TEST_F(Demo, ACasterOverTerrainBeyondTheLeavesCastsItsShadow)
{
  CWorldWriter writer;
  writer.mbGrid = false;
  CWorldWriter::SRoom room;
  const float mins[3] = {0, 0, 0}, maxs[3] = {128, 128, 128};
  std::copy(mins, mins + 3, room.mMins);
  std::copy(maxs, maxs + 3, room.mMaxs);
  room.mSides[0] = "Sky/Day";
  room.mSkySide = 0;
  const int leaf = writer.Room(room);
  const float corner[3] = {-256, -128, 1};
  writer.LeafFace(leaf, writer.WorldEffect(writer.TexInfo("Terrain/Yard"), corner));
  std::filesystem::create_directories("root/Worlds");
  ASSERT_TRUE(WriteWorldPack("root/Worlds/wide.ylv", writer.Lumps()));
  mOptions.mDataRoot = "root";
  mOptions.mWorld = "root/Worlds/wide.ylv";
  const int size = 160;
  mOptions.mWidth = mOptions.mHeight = size;

  CDemoSession session(mOptions);
  ASSERT_TRUE(session.Construct()) << session.mError;
  session.mpHost->mVariables.Define("r_Shadows", "1");
  session.mpHost->mVariables.Define("vid_stencildepth", "8");
  ASSERT_TRUE(session.Open()) << session.mError;
  ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
  CModel* model = session.mpRenderer->mfLoadModel("sample.ymm", 0);
  ASSERT_TRUE(model && model->mbLoaded);
  CCObject world{}, box{};
  box.mnModel = (unsigned char)model->mnRegistry;
  const float place[3] = {-40, 100, 100};
  std::copy(place, place + 3, box.mOrigin);
  for (int k = 0; k < 3; k++)
    box.mAxes[k][k] = 1;

  // The frame with the box or without it, with shadows or without.
  const float camera[6] = {40, 64, 120, 35, 180, 0};
  auto frame = [&](bool withBox, const char* shadows) {
    session.mpHost->mVariables.Set("r_Shadows", shadows);
    std::vector<CCObject*> entities = {&world};
    if (withBox)
      entities.push_back(&box);
    SHostView view = session.View(camera);
    view.mnEntities = (int)entities.size();
    view.mpEntities = entities.data();
    std::vector<unsigned char> pixels;
    session.Frame(view, 1.0f, &pixels);
    return pixels;
  };
  const std::vector<unsigned char> shaded = frame(true, "1"), bare = frame(true, "0"),
                                   empty = frame(false, "0");
  // The land in shadow: pixels of the terrain's cover that the overlay darkens, where the box
  // itself is not drawn.
  EXPECT_GT(DemoCoverPixels(bare, 0, 0, size, size, size), size * size / 4)
      << SaveTestImage(bare.data(), size, size, "wide_land");
  int dark = 0;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++)
    {
      const size_t at = ((size_t)y * size + x) * 4;
      dark += !memcmp(&bare[at], &empty[at], 3) && DemoCoverPixels(bare, x, y, x + 1, y + 1, size) &&
              DemoIsShadowed(&shaded[at], &bare[at]);
    }
  EXPECT_GT(dark, 200) << dark << " pixels in shadow; " << SaveTestImage(shaded.data(), size, size, "wide_shaded") << ", "
                       << SaveTestImage(bare.data(), size, size, "wide_bare");
}

// Without multitexture ("GL_ARB_multitexture" 0, as on hardware without the extension) the yard
// draws, its terrain's cover through the one unit, and the rooms show the same walls and the same
// pyramid as by default: a lightmap drawn as a layer of its own and blended under the texture
// gives what the two units combine, the coordinates take the texture's size, not the lightmap
// page's, and the pyramid's vertex colours tint it once, not in each pass.
TEST_F(Demo, WithoutMultitextureTheYardDrawsAndTheRoomsMatchTheDefault)
{
  const float kRooms[6] = {480, 0, 96, 0, 180, 0};   // down the rooms from the gallery's end
  const int w = mOptions.mWidth, h = mOptions.mHeight;
  std::vector<unsigned char> yard[2], rooms[2];
  for (int multitexture = 0; multitexture < 2; multitexture++)
  {
    CDemoSession session(mOptions);
    if (!multitexture)
      session.mpHost->mVariables.Set("GL_ARB_multitexture", "0");
    ASSERT_TRUE(session.Open()) << session.mError;
    ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
    SHostView view = session.View(kDemoYardCamera);
    session.Frame(view, 1.0f, &yard[multitexture]);
    view = session.View(kRooms);
    session.Frame(view, 1.0f, &rooms[multitexture]);
  }
  const int all = (w / 2) * (h / 2);
  EXPECT_GT(DemoCoverPixels(yard[0], w / 4, h / 4, 3 * w / 4, 3 * h / 4, w), all * 3 / 4)
      << SaveTestImage(yard[0].data(), w, h, "yard_one_unit");
  // The rooms, but for the video picture in the top-left corner.
  int differ = 0, counted = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      if (x < 128 && y < 128)
        continue;
      counted++;
      const unsigned char* a = &rooms[0][((size_t)y * w + x) * 4];
      const unsigned char* b = &rooms[1][((size_t)y * w + x) * 4];
      differ += abs(a[0] - b[0]) > 8 || abs(a[1] - b[1]) > 8 || abs(a[2] - b[2]) > 8;
    }
  EXPECT_LE(differ, counted / 100) << SaveTestImage(rooms[0].data(), w, h, "rooms_one_unit")
                                   << SaveTestImage(rooms[1].data(), w, h, "rooms_default");
}

// "gl_Primitives" 3 sends each vertex by hand, from what the arrays hold: the hall under a
// dynamic light, whose spot pass points the arrays at colours and coordinates of its own, and the
// rooms beyond it draw as "gl_Primitives" 1 draws them from the arrays themselves.
TEST_F(Demo, ImmediateVerticesDrawWhatTheArraysDraw)
{
  const int size = 160;
  mOptions.mWidth = mOptions.mHeight = size;
  SDynLight light{};
  light.mOrigin[0] = -40, light.mOrigin[1] = -120, light.mOrigin[2] = 130;
  light.mColor[0] = light.mColor[1] = light.mColor[2] = 0.5f;
  light.mRadius = 100;
  const char* const kModes[2] = {"1", "3"};
  std::vector<unsigned char> frames[2];
  for (int i = 0; i < 2; i++)
  {
    CDemoSession session(mOptions);
    session.mpHost->mVariables.Set("gl_Primitives", kModes[i]);
    ASSERT_TRUE(session.Open()) << session.mError;
    ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
    ASSERT_TRUE(DemoHallFrame(session, false, 1, &light, &frames[i]));
  }
  int differ = 0;
  for (size_t i = 0; i < frames[0].size(); i += 4)
    differ += abs(frames[0][i] - frames[1][i]) > 8 || abs(frames[0][i + 1] - frames[1][i + 1]) > 8 ||
              abs(frames[0][i + 2] - frames[1][i + 2]) > 8;
  EXPECT_LE(differ, size * size / 100) << SaveTestImage(frames[0].data(), size, size, "primitives1")
                                       << SaveTestImage(frames[1].data(), size, size, "primitives3");
}

// With "gl_Log" 2 the call log goes on through a restart: after the close's banner, the reopened
// renderer opens the log again and records its frames' calls (small frames: a log past its size
// limit would start afresh at the reopen).
TEST_F(Demo, TheCallLogGoesOnAfterTheRestart)
{
  mOptions.mWidth = mOptions.mHeight = 64;
  CDemoSession session(mOptions);
  ASSERT_TRUE(session.Open()) << session.mError;
  session.mpHost->mVariables.Set("gl_Log", "2");
  ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
  SHostView view = session.View(kDemoHallCamera);
  session.Frame(view, 1.0f, nullptr);
  session.mpRenderer->mfClose(1);
  ASSERT_NE(session.mpRenderer->mfOpen("Yelvar demo"), 0);
  view = session.View(kDemoHallCamera);
  session.Frame(view, 1.0f, nullptr);
  session.mpRenderer->mfClose(0);

  std::ifstream in("OpenGL.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t first = log.find("OpenGL Log file open");
  ASSERT_NE(first, std::string::npos) << log.size();
  EXPECT_NE(log.find("glVertexPointer (", first), std::string::npos);
  const size_t close = log.find("OpenGL Log file close", first);
  ASSERT_NE(close, std::string::npos);
  const size_t reopen = log.find("OpenGL Log file open", close);
  ASSERT_NE(reopen, std::string::npos);
  const std::string after = log.substr(reopen);
  EXPECT_NE(after.find("glVertexPointer ("), std::string::npos);
}

// The hall's client effects and its lamp, seen from its +x, -y corner over 30 frames of 50 ms
// under a dynamic light: the fountain's blue particles above its place on the floor, the lamp's
// corona faded in and the glow's warm light each show where they stand, against the same frame
// without them. The renderer seeds its random numbers from the clock, so the particles differ
// from run to run: their best pixel stands 61 to 78 above red and green over 48 runs, where the
// same spot without them stands 56 below.
TEST_F(Demo, TheHallShowsTheFountainTheLampFlareAndTheGlow)
{
  const int size = 320;
  mOptions.mWidth = mOptions.mHeight = size;
  CDemoSession session(mOptions);
  ASSERT_TRUE(session.Open()) << session.mError;
  ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
  // A light near the camera, as the demo's circles it: the walk then asks the surfaces' lit slot.
  SDynLight light{};
  light.mOrigin[0] = -40, light.mOrigin[1] = -120, light.mOrigin[2] = 130;
  light.mColor[0] = light.mColor[1] = light.mColor[2] = 0.5f;
  light.mRadius = 100;
  std::vector<unsigned char> shown, bare;
  ASSERT_TRUE(DemoHallFrame(session, true, 30, &light, &shown));
  session.mpHost->mVariables.Set("r_Coronas", "0");
  ASSERT_TRUE(DemoHallFrame(session, false, 1, &light, &bare));

  EXPECT_GT(DemoNearScore(shown, bare, size, kDemoFountainSpot, 24, DemoBlue), 40)
      << SaveTestImage(shown.data(), size, size, "fountain");
  EXPECT_GT(DemoNearScore(shown, bare, size, kDemoLampSpot, 6, DemoGain), 40)
      << SaveTestImage(shown.data(), size, size, "lamp")
      << SaveTestImage(bare.data(), size, size, "lamp_bare");
  EXPECT_GT(DemoNearScore(shown, bare, size, kDemoGlowSpot, 6, DemoGain), 40)
      << SaveTestImage(shown.data(), size, size, "glow")
      << SaveTestImage(bare.data(), size, size, "glow_bare");
}

// The gallery's mirror shows the grove reflected while the trees standing before it stay in front
// of its picture; the hall's camera portal shows its camera's view while the curved wall standing
// before it stays.
TEST_F(Demo, TheMirrorAndTheCameraPortalShowTheirViewsBehindWhatStandsBeforeThem)
{
  const int size = 160;
  OpenSquare(size);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(DemoPortalsShowTheirViews(*mpSession, mpWorld, size, ""));
}

// The hall's camera portal seen close, the gallery's mirror behind it on the screen, shows its
// own view and not the mirror's grove; a frame whose mirror is among the items but not on the
// screen is the frame without portals.
TEST_F(Demo, APortalBeforeTheMirrorShowsItsViewAndAnUndrawnMirrorLeavesTheFrame)
{
  const int size = 160;
  OpenSquare(size);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(DemoPortalPassHolds(*mpSession, mpWorld, size, ""));
}

// The gallery's mirror seen in the camera portal's view is not opened there: the portal's picture
// shows the wall behind it, not a white panel.
TEST_F(Demo, AMirrorInThePortalsViewShowsTheWallBehindIt)
{
  const int size = 160;
  OpenSquare(size);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(DemoUnopenedPortalShowsWhatLiesBehind(*mpSession, mpWorld, size, ""));
}

// The trees' bark and leaves are drawn by the runs each view's frustum reaches, a tree wherever
// any of it is in view, and a portal view leaves out the world faces it cannot draw: the frames
// are those of everything drawn whole, square and as wide as a 1920 x 1080 screen's.
TEST_F(Demo, TreesAndFacesCulledByTheViewKeepTheFrame)
{
  for (const auto& [w, h] : {std::pair{160, 160}, std::pair{192, 108}})
  {
    Open(w, h);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(DemoViewCullingKeepsTheFrame(*mpSession, mpWorld, w, h, std::to_string(w) + "_"));
  }
}

// The misty room's fog holds still: the camera portal coming into view, or the grove's trees
// drawn before it, leave the world's fog as it is without them.
TEST_F(Demo, TheWorldsFogIsTheSameWhateverEntitiesAreDrawn)
{
  const int size = 160;
  OpenSquare(size);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(DemoWorldFogHolds(*mpSession, mpWorld, size, ""));
}

// "r_ShowLines" 1 draws every triangle's edges in white over the hall, whatever the surfaces'
// lightmaps and colours.
TEST_F(Demo, TheWireFrameIsWhite)
{
  const int size = 160;
  OpenSquare(size);
  ASSERT_FALSE(HasFatalFailure());
  const SDemoLines s = DemoHallLines(*mpSession);
  EXPECT_GT(s.mnChanged, size * size / 50);
  EXPECT_GE(s.mnWhite * 100, s.mnChanged * 95) << SaveTestImage(s.mLines.data(), size, size, "lines");
}

// A data root's world and effectors are found before the build's; a fixed camera at the room's
// centre, a size of our own, and every frame saved.
TEST_F(Demo, DataRootWorldFromAFixedCameraWithEveryFrameSaved)
{
  SBoxRoom box;
  ASSERT_TRUE(WriteBoxRoom("root", "probe", box));
  mOptions.mDataRoot = "root";
  mOptions.mWorld = "root/Worlds/probe.ylv";
  mOptions.mbCamera = true;
  const float camera[6] = {0, 0, 128, 0, 30, 0};
  std::copy(camera, camera + 6, mOptions.mCamera);
  mOptions.mWidth = 96;
  mOptions.mHeight = 64;
  mOptions.mnFrames = 2;
  mOptions.mShotsDir = "shots";

  const SDemoResult r = RunDemo(mOptions);
  ASSERT_EQ(r.mExitCode, 0) << r.mError;
  ASSERT_EQ(r.mFrames.size(), 4u);
  // Six walls, one item each, whichever way the camera looks.
  for (const SDemoFrame& f : r.mFrames)
    EXPECT_EQ(f.mnItems, 6);
  for (int i = 0; i < 4; i++)
  {
    char name[32];
    snprintf(name, sizeof(name), "shots/frame_%04d.png", i);
    int w = 0, h = 0;
    EXPECT_EQ(WorldPixels(name, &w, &h), 96 * 64) << name;
    EXPECT_EQ(w, 96) << name;
    EXPECT_EQ(h, 64) << name;
  }
}

TEST_F(Demo, AWorldThatDoesNotLoadEndsTheRunWithItsMessages)
{
  const char kJunk[] = "not a world pack";
  FILE* f = fopen("broken.ylv", "wb");
  ASSERT_NE(f, nullptr);
  fwrite(kJunk, 1, sizeof(kJunk), f);
  fclose(f);
  mOptions.mWorld = "broken.ylv";
  const SDemoResult r = RunDemo(mOptions);
  EXPECT_EQ(r.mExitCode, 1);
  EXPECT_NE(r.mError.find("the world broken.ylv did not load"), std::string::npos) << r.mError;
  EXPECT_NE(r.mError.find("\n  "), std::string::npos) << r.mError;
  // After the loader's "not found" and its warning, the pack's own reason.
  const size_t notFound = r.mError.find("<./broken.ylv> not found\n  ");
  EXPECT_NE(notFound, std::string::npos) << r.mError;
  EXPECT_NE(r.mError.find("\n  ./broken.ylv: CResFile::Open - ", notFound), std::string::npos) << r.mError;
  EXPECT_TRUE(r.mFrames.empty());
  EXPECT_EQ(r.mnLiveAfterClose, r.mnLiveBeforeOpen);
  EXPECT_FALSE(std::filesystem::exists("frame.png"));
}

// A data root's scratch folder lives as long as its run, its lock held from before its name shows
// (a clean-up that takes the lock of another run's folder removes it). At a run's start the
// folders of ended runs go, by the lock of their ".lock": one whose lock can be taken is stale,
// and so is one without a lock: a hidden one still being made (its maker tries another name), a
// visible one whose clean-up was cut short; others stay. Only the user's own are looked at, never
// through a link: root, who may lock and remove any, leaves another user's folders as they are,
// stale or not (those cases run as root, who alone can make them).
TEST_F(Demo, ScratchFoldersOfEndedRunsAreClearedAndLiveOnesKept)
{
  namespace fs = std::filesystem;
  enum ELock { NO_LOCK, UNLOCKED, LOCKED };
  struct SFolderCase
  {
    const char* mName;
    ELock mLock;
    bool mbKept;
    bool mbOthers = false;  // the folder and what it holds another user's (65534)
  };
  const bool root = geteuid() == 0;
  const SFolderCase kFolders[] = {
      {"ydemo-data-stale1", UNLOCKED, false}, {"ydemo-data-live01", LOCKED, true},
      {"ydemo-data-nolock", NO_LOCK, false},  {".ydemo-data-dead01", UNLOCKED, false},
      {".ydemo-data-made01", LOCKED, true},   {".ydemo-data-new001", NO_LOCK, false},
      {"other-data", UNLOCKED, true},         {".other-data", NO_LOCK, true},
      {"ydemo-data-theirs", UNLOCKED, true, true}, {".ydemo-data-theirs", NO_LOCK, true, true},
  };
  const fs::path temp = fs::absolute("tmp");
  std::vector<int> held;
  std::vector<SFolderCase> folders;
  for (const SFolderCase& c : kFolders)
    if (root || !c.mbOthers)
      folders.push_back(c);
  for (const SFolderCase& c : folders)
  {
    fs::create_directories(temp / c.mName);
    if (c.mbOthers)
    {
      const std::string file = (temp / c.mName / "theirs.txt").string();
      std::ofstream(file) << "theirs";
      ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown((temp / c.mName).c_str(), 65534, 65534), 0);
    }
    if (c.mLock == NO_LOCK)
      continue;
    const int fd = open((temp / c.mName / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    if (c.mLock == LOCKED)
    {
      ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
      held.push_back(fd);
    }
    else
      close(fd);
  }
  // A link of the scratch folders' name to a folder without a lock, which stays as it is.
  fs::create_directories("elsewhere");
  std::ofstream("elsewhere/kept.txt") << "kept";
  fs::create_directory_symlink(fs::absolute("elsewhere"), temp / "ydemo-data-linked");
  fs::create_directories("root/Textures");
  const char* before = getenv("TMPDIR");
  const std::string saved = before ? before : "";
  setenv("TMPDIR", temp.c_str(), 1);
  auto scratch = [&] {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(temp))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> kept;
  for (const SFolderCase& c : folders)
    if (c.mbKept)
      kept.push_back(c.mName);
  kept.push_back("ydemo-data-linked");
  std::sort(kept.begin(), kept.end());
  mOptions.mDataRoot = "root";
  {
    CDemoSession first(mOptions);
    std::vector<std::string> names = scratch();
    std::string live;
    for (const std::string& n : names)
      if (!std::binary_search(kept.begin(), kept.end(), n))
        live = n;
    EXPECT_EQ(names.size(), kept.size() + 1) << ::testing::PrintToString(names);
    EXPECT_EQ(live.compare(0, 11, "ydemo-data-"), 0) << live;
    EXPECT_TRUE(fs::exists(temp / live / "Textures")) << live;
    // Its lock is held: no clean-up can take it.
    const int fd = open((temp / live / ".lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    if (fd >= 0)
      close(fd);
    CDemoSession second(mOptions);
    names = scratch();
    EXPECT_EQ(names.size(), kept.size() + 2);
    EXPECT_NE(std::find(names.begin(), names.end(), live), names.end());
  }
  EXPECT_EQ(scratch(), kept);
  EXPECT_TRUE(fs::exists("elsewhere/kept.txt"));
  for (const SFolderCase& c : folders)
    if (c.mbOthers)
    {
      EXPECT_TRUE(fs::exists(temp / c.mName / "theirs.txt")) << c.mName;
      EXPECT_EQ(fs::exists(temp / c.mName / ".lock"), c.mLock != NO_LOCK) << c.mName;
    }
  for (int fd : held)
    close(fd);
  if (before)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// A temporary folder that is missing, is no folder or takes no new folder is named, not the data
// root; an empty $TMPDIR counts as unset, as common tools take it.
TEST_F(Demo, AScratchFolderThatCannotBeMadeNamesTheTemporaryFolder)
{
  std::filesystem::create_directories("root/Textures");
  std::ofstream("afile") << "not a folder";
  struct SCase
  {
    const char* mTmpDir;
    const char* mSays;   // null: the scratch folder is made
  };
  const SCase cases[] = {
      {"/proc", "the temporary folder /proc ($TMPDIR, else /tmp) takes no new folder: "},
      {"nothere", "the temporary folder nothere ($TMPDIR, else /tmp) is not there"},
      {"afile", "the temporary folder afile ($TMPDIR, else /tmp) is not a folder"},
      {"/dev/null", "the temporary folder /dev/null ($TMPDIR, else /tmp) is not a folder"},
      {"", nullptr},
  };
  const char* before = getenv("TMPDIR");
  const std::string saved = before ? before : "";
  mOptions.mDataRoot = "root";
  for (const SCase& c : cases)
  {
    setenv("TMPDIR", c.mTmpDir, 1);
    CDemoSession session(mOptions);
    const bool made = session.Construct();
    EXPECT_EQ(made, c.mSays == nullptr) << c.mTmpDir << ": " << session.mError;
    if (c.mSays)
    {
      EXPECT_NE(session.mError.find(std::string("cannot make a scratch folder for the data root root: ") + c.mSays),
                std::string::npos)
          << session.mError;
    }
  }
  if (before)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(DemoOptions, CameraAndSizeTexts)
{
  struct SCameraCase
  {
    const char* mText;
    bool mbGood;
  };
  const SCameraCase kCameras[] = {
    {"1,2,3,4,5,6", true}, {"-1.5,0,96,10,-90,0", true}, {"1,2,3,4,5", false},
    {"1,2,3,4,5,6,7", false}, {"1,2,3,4,5,x", false}, {"", false},
    // Numbers a camera cannot stand on: not a number, infinite, beyond a float's range.
    {"nan,0,0,0,0,0", false}, {"0,0,0,0,0,-nan", false}, {"inf,0,0,0,0,0", false},
    {"0,1e39,0,0,0,0", false}, {"1,2,3,4,5,6,", false}, {"1,,3,4,5,6", false},
  };
  for (const SCameraCase& c : kCameras)
  {
    float v[6] = {};
    EXPECT_EQ(ParseCamera(c.mText, v), c.mbGood) << c.mText;
  }
  float v[6] = {};
  ASSERT_TRUE(ParseCamera("-1.5,0,96,10,-90,0", v));
  EXPECT_EQ(v[0], -1.5f);
  EXPECT_EQ(v[4], -90.0f);

  struct SSizeCase
  {
    const char* mText;
    bool mbGood;
    int w, h;
  };
  const SSizeCase kSizes[] = {
    {"640x480", true, 640, 480}, {"1x1", true, 1, 1}, {"0x480", false, 0, 0},
    {"640", false, 0, 0},        {"640x480x3", false, 0, 0}, {"-4x4", false, 0, 0},
  };
  for (const SSizeCase& c : kSizes)
  {
    int w = 0, h = 0;
    EXPECT_EQ(ParseSize(c.mText, &w, &h), c.mbGood) << c.mText;
    if (c.mbGood)
    {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
  }
}

// A step is above 0 and at most 3600 seconds as written, however close to the bound a float or a
// double would round it.
TEST(DemoOptions, StepTexts)
{
  struct SStepCase
  {
    const char* mText;
    bool mbGood;
  };
  const SStepCase kSteps[] = {
    {"0.05", true},       {"3600", true},         {"3600.0", true},     {"3.6e3", true},
    {"+3600", true},      {"1e-30", true},        {"3600.0001", false}, {"3600.00000000000000000001", false},
    {"3.6000000000000000000001e3", false},        {"4000", false},      {"0", false},
    {"-0", false},        {"0.0", false},         {"-1", false},        {"inf", false},
    {"nan", false},       {"", false},            {" 1", false},        {"1 ", false},
    {"1s", false},
  };
  for (const SStepCase& c : kSteps)
  {
    float step = -1;
    EXPECT_EQ(ParseStep(c.mText, &step), c.mbGood) << c.mText;
    if (c.mbGood)
    {
      EXPECT_EQ(step, strtof(c.mText, nullptr)) << c.mText;
    }
  }
}

}  // namespace
