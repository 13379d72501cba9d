// The demo's run in a temporary working directory: the saved frame holds the clear colour, and
// the restart and the final close leave the host's allocator as the open found it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "tests/support/ImageCheck.h"
#include "tools/Png.h"

// Built once for each plug-in, with a suite name of its own.
#ifndef YELVAR_DEMO_SUITE
#define YELVAR_DEMO_SUITE Demo
#endif

namespace {

TEST(YELVAR_DEMO_SUITE, OpensRunsFramesRestartsAndSavesTheClearedFrame)
{
  char dir[] = "/tmp/yelvar-demo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  SDemoOptions o;
  o.mPlugin = YELVAR_PLUGIN_PATH;
  o.mDataDir = YELVAR_DATA_DIR;
  o.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
  o.mOutput = "frame.png";
  o.mnFrames = 3;
  o.mbEcho = false;
  const SDemoResult r = RunDemo(o);
  std::filesystem::current_path(home);
  const std::string saved = std::string(dir) + "/frame.png";

  ASSERT_EQ(r.mExitCode, 0) << r.mError;
  EXPECT_EQ(r.mFrameMs.size(), 6u);  // three frames, the restart, three more
  EXPECT_EQ(r.mnLiveAfterClose, r.mnLiveBeforeOpen);

  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  ASSERT_TRUE(ReadPNG(saved, w, h, rgba));
  ASSERT_EQ(w, o.mWidth);
  ASSERT_EQ(h, o.mHeight);
  // Every pixel the clear colour; alpha is not compared.
  std::vector<unsigned char> want = rgba;
  for (size_t i = 0; i < want.size(); i += 4)
    for (int c = 0; c < 3; c++)
      want[i + c] = (unsigned char)(o.mClear[c] * 255 + 0.5f);
  std::filesystem::current_path(dir);
  const ::testing::AssertionResult cleared = ImagesNear(rgba, want, w, h, 2, "frame");
  std::filesystem::current_path(home);
  EXPECT_TRUE(cleared);
  if (cleared)
    std::filesystem::remove_all(dir);
}

}  // namespace
