// The demo's run in a temporary working directory: the saved frame holds the clear colour, and
// the restart and the final close leave the host's allocator as the open found it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "tools/Png.h"

namespace {

TEST(Demo, OpensRunsFramesRestartsAndSavesTheClearedFrame)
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
  const int want[3] = {(int)(o.mClear[0] * 255 + 0.5f), (int)(o.mClear[1] * 255 + 0.5f),
                       (int)(o.mClear[2] * 255 + 0.5f)};
  int wrong = 0;
  for (size_t i = 0; i < rgba.size(); i += 4)
    for (int c = 0; c < 3; c++)
      wrong += abs(rgba[i + c] - want[c]) > 2;
  EXPECT_EQ(wrong, 0) << "kept for inspection: " << saved;
  if (!wrong)
    std::filesystem::remove_all(dir);
}

}  // namespace
