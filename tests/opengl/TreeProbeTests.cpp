// Trees drawn through the plug-in on Mesa: a tree effector placed by a host entity in a box room
// of blue walls, its bark and leaves textures of one colour each. The trunk shows where the
// entity's transform puts it; display lists and immediate drawing give the same frame, also after
// a restart; the sample world's grove shows its leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/DemoSpots.h"
#include "tests/support/ImageCheck.h"
#include "tests/support/TreeScene.h"
#include "tools/WorldWriter.h"

namespace
{
const int kWidth = 96, kHeight = 72;
const int kTolerance = 3;
const uint8_t* const kBark = kTreeBark;
const uint8_t* const kLeaves = kTreeLeaves;
const int kWallRgb[3] = {kTreeWallRgb[0], kTreeWallRgb[1], kTreeWallRgb[2]};

const float kTrunkCamera[6] = {-96, 0, 72, 0, 0, 0};
// From the room's far end, level with the middle of the crown.
const float kCrownCamera[6] = {-124, 0, 160, 0, 0, 0};

class TreeProbe : public ::testing::Test
{
protected:
  TreeProbe()
  {
    char dir[] = "/tmp/yelvar-trees-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mHome = std::filesystem::current_path();
    std::filesystem::current_path(mDir);
    mOptions.mPlugin = YELVAR_PLUGIN_PATH;
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    mOptions.mDataRoot = "root";
    mOptions.mWorld = "root/Worlds/probe.ylv";
    mOptions.mWidth = kWidth;
    mOptions.mHeight = kHeight;
    mOptions.mbEcho = false;
  }
  ~TreeProbe() override
  {
    mpSession.reset();
    std::filesystem::current_path(mHome);
    if (!HasFailure())
      std::filesystem::remove_all(mDir);
  }

  // The room, the tree's effectors and textures; a session on them with the world loaded and the
  // tree entity placed at `origin`, upright.
  void Start()
  {
    ASSERT_TRUE(WriteTreeScene("root"));
    mpSession.reset(new CDemoSession(mOptions));
    ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
    ASSERT_NE(mpSession->LoadWorld(), nullptr) << mpSession->mError;
    mTree = CCObject{};
    mTree.mEffector = mpSession->mpRenderer->mfEfForName("probe/tree", -1, 0, 0);
    ASSERT_NE(mTree.mEffector, nullptr);
    ASSERT_NE(mTree.mEffector->mpClientEffect, nullptr);
    Place(64, 0, 72);
  }

  void Place(float x, float y, float z)
  {
    mTree.mOrigin[0] = x, mTree.mOrigin[1] = y, mTree.mOrigin[2] = z;
    memset(mTree.mAxes, 0, sizeof(mTree.mAxes));
    for (int k = 0; k < 3; k++)
      mTree.mAxes[k][k] = 1;
  }

  // A frame from 160 units behind the tree's first place, at its height, looking down +x: a point
  // `left` units to the side and `up` units above lands 48 * left / 160 columns left of the centre
  // and 48 * up / 160 rows above it.
  std::vector<uint8_t> Frame(const float* camera = kTrunkCamera)
  {
    SHostView view = mpSession->View(camera);
    std::vector<CCObject*> entities = {&mWorld, &mTree};
    view.mnEntities = (int)entities.size();
    view.mpEntities = entities.data();
    std::vector<uint8_t> pixels;
    mpSession->Frame(view, 1.0f, &pixels);
    return pixels;
  }

  static SPixelProbe Probe(int x, int y, const uint8_t* rgb)
  {
    return {x, y, {rgb[0], rgb[1], rgb[2], -1}};
  }
  static SPixelProbe Probe(int x, int y, const int* rgb)
  {
    return {x, y, {rgb[0], rgb[1], rgb[2], -1}};
  }
  // Pixels within the tolerance of a colour.
  static int Count(const std::vector<uint8_t>& image, const uint8_t* rgb)
  {
    return CountColour(image, rgb, kTolerance);
  }

  std::string mDir;
  std::filesystem::path mHome;
  SDemoOptions mOptions;
  std::unique_ptr<CDemoSession> mpSession;
  CCObject mWorld{}, mTree{};
};

// The trunk's middle, 32 units above the origin, is bark where the entity stands and wall where it
// stood before; laid along -y by its axes, the trunk runs to the right of the origin instead.
TEST_F(TreeProbe, TreeAtAnEntityIsPlacedByItsObjectTransform)
{
  ASSERT_NO_FATAL_FAILURE(Start());
  const int cx = kWidth / 2, cy = kHeight / 2;
  const int trunkRow = cy - 48 * 32 / 160;
  std::vector<uint8_t> image = Frame();
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight,
                         {Probe(cx, trunkRow, kBark), Probe(cx - 12, trunkRow, kWallRgb)},
                         kTolerance, "tree_at_origin"));

  // 40 units to the left: 12 columns.
  Place(64, 40, 72);
  image = Frame();
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight,
                         {Probe(cx - 12, trunkRow, kBark), Probe(cx, trunkRow, kWallRgb)},
                         kTolerance, "tree_moved"));

  // Its up axis along -y, its side axis up: the trunk lies level, 16 to 48 units to the right.
  Place(64, 0, 72);
  const float axes[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  memcpy(mTree.mAxes, axes, sizeof(axes));
  image = Frame();
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight,
                         {Probe(cx + 48 * 32 / 160, cy, kBark), Probe(cx, trunkRow, kWallRgb)},
                         kTolerance, "tree_laid_down"));
}

// The display lists and the immediate drawing give the same pixels, and so do the lists made
// again after a restart replaced the context.
TEST_F(TreeProbe, DisplayListsAndImmediateDrawingGiveTheSamePixels)
{
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<uint8_t> listed = Frame(kCrownCamera);
  EXPECT_GT(Count(listed, kBark), 40) << SaveTestImage(listed.data(), kWidth, kHeight, "listed");
  EXPECT_GT(Count(listed, kLeaves), 40) << SaveTestImage(listed.data(), kWidth, kHeight, "listed");

  mpSession->mpHost->mVariables.Set("gl_PreBuildGeometry", "0");
  const std::vector<uint8_t> immediate = Frame(kCrownCamera);
  EXPECT_TRUE(ImagesNear(immediate, listed, kWidth, kHeight, 1, "immediate"));

  mpSession->mpHost->mVariables.Set("gl_PreBuildGeometry", "1");
  mpSession->mpRenderer->mfClose(1);
  ASSERT_TRUE(mpSession->mpRenderer->mfOpen("Yelvar demo"));
  const std::vector<uint8_t> restarted = Frame(kCrownCamera);
  EXPECT_TRUE(ImagesNear(restarted, listed, kWidth, kHeight, 1, "restarted"));
}

// The sample world's grove stands along the last room's +y wall: seen from the pool's far corner,
// a good part of the frame is leaves, green over the room's browns, blues and greys, and none of
// it is left with r_Trees 0.
TEST_F(TreeProbe, SampleWorldGroveShowsItsLeaves)
{
  mOptions.mDataRoot.clear();
  mOptions.mWorld.clear();
  mpSession.reset(new CDemoSession(mOptions));
  ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
  ASSERT_NE(mpSession->LoadWorld(), nullptr) << mpSession->mError;
  auto green = DemoLeafPixels;
  const float* camera = kDemoGroveCamera;
  // The yard's land beyond the room's open end is green too.
  mpSession->mpHost->mVariables.Set("r_Terrains", "0");
  SHostView view = mpSession->View(camera);
  std::vector<uint8_t> grove, bare;
  mpSession->Frame(view, 1.0f, &grove);
  mpSession->mpHost->mVariables.Set("r_Trees", "0");
  view = mpSession->View(camera);
  mpSession->Frame(view, 1.0f, &bare);
  EXPECT_GT(green(grove), kWidth * kHeight / 10) << SaveTestImage(grove.data(), kWidth, kHeight, "grove");
  EXPECT_EQ(green(bare), 0) << SaveTestImage(bare.data(), kWidth, kHeight, "bare");
}
}  // namespace
