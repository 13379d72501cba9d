// Parvane and Quillax render the same worlds from the same cameras, each through its plug-in on its
// own host, and the frames agree pixel by pixel within a small tolerance. A failing comparison
// saves both frames and their difference (four times the channel difference) in the test's
// directory.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/RenderView.h"
#include "tests/support/ImageCheck.h"
#include "tools/WorldWriter.h"

namespace
{
// Channel steps the two paths may differ by: the same rasteriser draws both, but the texture
// fillers and the vertex colour bytes round on their own.
const int kTolerance = 6;
// Pixels allowed past the tolerance: edges where the two projections' depths round apart.
const double kOutliers = 0.002;

struct SFrames
{
  std::string mError;
  std::vector<std::vector<unsigned char>> mFrames;  // RGBA rows from the top, one per camera
};

// The frames of the options' world from each camera through one plug-in.
SFrames FramesThrough(const char* plugin, SDemoOptions o, const std::vector<std::vector<float>>& cameras)
{
  SFrames out;
  o.mPlugin = plugin;
  o.mbEcho = false;
  CDemoSession session(o);
  if (!session.Open() || !session.LoadWorld())
  {
    out.mError = std::string(plugin) + ": " + session.mError;
    return out;
  }
  for (const std::vector<float>& c : cameras)
  {
    SHostView view = session.View(c.data());
    std::vector<unsigned char> pixels;
    session.Frame(view, 1.0f, &pixels);
    for (size_t i = 3; i < pixels.size(); i += 4)
      pixels[i] = 255;  // alpha is not compared
    out.mFrames.push_back(pixels);
  }
  return out;
}

// Both frames agree but for a few pixels; on failure both and their difference are saved.
::testing::AssertionResult FramesAgree(const std::vector<unsigned char>& gl,
                                       const std::vector<unsigned char>& d3d, int w, int h,
                                       const std::string& name)
{
  if (gl.size() != d3d.size() || gl.size() != (size_t)w * h * 4)
    return ::testing::AssertionFailure() << name << ": frames of " << gl.size() << " and " << d3d.size()
                                         << " bytes";
  std::vector<unsigned char> diff(gl.size(), 255);
  int bad = 0, firstBad = -1;
  for (size_t p = 0; p < gl.size() / 4; p++)
  {
    int worst = 0;
    for (int c = 0; c < 3; c++)
    {
      const int d = abs(gl[p * 4 + c] - d3d[p * 4 + c]);
      worst = std::max(worst, d);
      diff[p * 4 + c] = (unsigned char)std::min(255, 4 * d);
    }
    if (worst > kTolerance && bad++ == 0)
      firstBad = (int)p;
  }
  if (bad <= (int)(kOutliers * w * h))
    return ::testing::AssertionSuccess();
  const unsigned char* a = &gl[(size_t)firstBad * 4];
  const unsigned char* b = &d3d[(size_t)firstBad * 4];
  return ::testing::AssertionFailure()
         << name << ": " << bad << " pixels differ by more than " << kTolerance << ", the first at ("
         << firstBad % w << ", " << firstBad / w << "): Parvane " << (int)a[0] << " " << (int)a[1] << " "
         << (int)a[2] << ", Quillax " << (int)b[0] << " " << (int)b[1] << " " << (int)b[2]
         << "\n  Parvane: " << SaveTestImage(gl.data(), w, h, name + ".parvane")
         << "\n  Quillax: " << SaveTestImage(d3d.data(), w, h, name + ".quillax")
         << "\n  difference: " << SaveTestImage(diff.data(), w, h, name + ".difference");
}

class D3DParity : public ::testing::Test
{
protected:
  D3DParity()
  {
    char dir[] = "/tmp/yelvar-parity-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mHome = std::filesystem::current_path();
    std::filesystem::current_path(mDir);
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    mOptions.mWidth = 320;
    mOptions.mHeight = 240;
  }
  ~D3DParity() override
  {
    std::filesystem::current_path(mHome);
    if (!HasFailure())
      std::filesystem::remove_all(mDir);
  }

  // Renders through both plug-ins and compares camera by camera.
  void Compare(const std::vector<std::vector<float>>& cameras, const std::string& name)
  {
    const SFrames gl = FramesThrough(YELVAR_PARVANE_PATH, mOptions, cameras);
    const SFrames d3d = FramesThrough(YELVAR_PLUGIN_PATH, mOptions, cameras);
    ASSERT_EQ(gl.mError, "");
    ASSERT_EQ(d3d.mError, "");
    ASSERT_EQ(gl.mFrames.size(), cameras.size());
    ASSERT_EQ(d3d.mFrames.size(), cameras.size());
    for (size_t i = 0; i < cameras.size(); i++)
      EXPECT_TRUE(FramesAgree(gl.mFrames[i], d3d.mFrames[i], mOptions.mWidth, mOptions.mHeight,
                              name + std::to_string(i)));
  }

  std::string mDir;
  std::filesystem::path mHome;
  SDemoOptions mOptions;
};
}  // namespace

// A room of six single-colour walls (red and blue apart on every wall, so that a channel swap
// shows) under white lightmaps, seen from its centre in four directions and from a corner. The
// lightmaps are white because Quillax does not upload lightmap blocks yet; the sample world, whose
// walls are textures times lightmaps and whose sky Quillax does not draw yet, is compared once it
// does.
TEST_F(D3DParity, BoxRoomOfSingleColourWalls)
{
  SBoxRoom box;
  const uint8_t colours[6][3] = {{200, 40, 90}, {30, 160, 220}, {240, 200, 10},
                                 {90, 20, 180}, {150, 110, 60}, {20, 220, 120}};
  for (int s = 0; s < 6; s++)
    for (int c = 0; c < 3; c++)
    {
      box.mColors[s][c] = colours[s][c];
      box.mLights[s][c] = 255;
    }
  ASSERT_TRUE(WriteBoxRoom("root", "parity", box));
  mOptions.mDataRoot = "root";
  mOptions.mWorld = "root/Worlds/parity.ylv";
  Compare({{0, 0, 128, 0, 0, 0}, {0, 0, 128, 0, 90, 0}, {0, 0, 128, 20, 180, 0},
           {0, 0, 128, -30, 270, 0}, {-100, -100, 40, -20, 45, 10}},
          "box");
}
