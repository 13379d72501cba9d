// The demo's frame before and after its close with restart, through either plug-in: the demo runs
// from one fixed camera at a fixed step with every frame saved, so that the last frame before the
// restart and the last one after it show the same time, and the two are compared pixel by pixel.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Host/DemoRun.h"
#include "tests/support/ImageCheck.h"
#include "tools/Png.h"

// Hall cameras (x, y, z, pitch down, yaw, roll) with no particle or procedure in view, which run
// on over a restart: the figure and the mesh boxes under the lamp, from the hall's +x, +y corner
// and from its +x side towards its +y wall.
const float kDemoRestartCameras[][6] = {{-8, 150, 110, 15, -120, 0}, {-8, -40, 110, 15, 135, 0}};

// The status line at the bottom of the demo's frame prints the frame times, which no two runs
// share: these rows are not compared.
const int kDemoStatusRows = 24;

struct SDemoRestartFrames
{
  std::string mError;                        // why the run failed; empty when it ran
  std::vector<unsigned char> mBefore, mAfter;  // RGBA, rows from the top
};

// The demo's showcase: the default path's last frame (frame 9 of each open at 50 ms a frame),
// where the camera portal stands before the curved wall and the models cast their shadows.
const int kDemoShowcaseFrames = 10;

// The camera over the hall's models, looking straight down (+x up the frame): the floor around
// them, where their shadows fall, and the point under the mesh box's shadow (the grid's light
// comes from high on the +x side).
const float kDemoShadowCamera[6] = {-80, 30, 180, 90, 0, 0};
const float kDemoBoxShadowSpot[3] = {-97, -2, 0};

// The last frame before and after the restart of a demo run from `camera` (the default path
// when null), `frames` frames of 50 ms on each side.
inline SDemoRestartFrames DemoRestartFrames(SDemoOptions o, const float* camera, int frames)
{
  SDemoRestartFrames out;
  o.mbCamera = camera != nullptr;
  if (camera)
    std::copy(camera, camera + 6, o.mCamera);
  o.mFrameStep = 0.05f;
  o.mnFrames = frames;
  // A folder of the running test's own: the tests of both plug-ins run side by side in one
  // working directory.
  o.mShotsDir = "restart-shots";
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
  {
    o.mShotsDir += std::string("-") + test->test_suite_name() + "." + test->name();
    std::replace(o.mShotsDir.begin(), o.mShotsDir.end(), '/', '_');
  }
  const SDemoResult r = RunDemo(o);
  if (r.mExitCode)
  {
    out.mError = r.mError;
    return out;
  }
  int w = 0, h = 0;
  char frame[32];
  for (int i : {frames - 1, 2 * frames - 1})
  {
    snprintf(frame, sizeof(frame), "/frame_%04d.png", i);
    const std::string name = o.mShotsDir + frame;
    if (!ReadPNG(name, w, h, i < frames ? out.mBefore : out.mAfter) || w != o.mWidth ||
        h != o.mHeight)
      out.mError = "cannot read " + name;
  }
  return out;
}

// Pixels above the status rows with a channel that differs by more than `tolerance`.
inline int DemoDifferingPixels(const std::vector<unsigned char>& a,
                               const std::vector<unsigned char>& b, int width, int height,
                               int tolerance)
{
  int n = 0;
  for (int y = 0; y < height - kDemoStatusRows; y++)
    for (int x = 0; x < width; x++)
    {
      const size_t at = ((size_t)y * width + x) * 4;
      for (int c = 0; c < 3; c++)
        if (abs(a[at + c] - b[at + c]) > tolerance)
        {
          n++;
          break;
        }
    }
  return n;
}

// The demo's frame from `camera` (the default path when null) after the restart within 1% of
// differing pixels of the one before it; on failure both frames are saved beside the test.
inline ::testing::AssertionResult DemoRestartKeepsTheFrame(const SDemoOptions& o, const float* camera,
                                                           const std::string& name, int frames = 3)
{
  const SDemoRestartFrames f = DemoRestartFrames(o, camera, frames);
  if (!f.mError.empty())
    return ::testing::AssertionFailure() << name << ": " << f.mError;
  const int w = o.mWidth, h = o.mHeight;
  const int differing = DemoDifferingPixels(f.mBefore, f.mAfter, w, h, 8);
  if (differing * 100 <= w * (h - kDemoStatusRows))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << name << ": " << differing << " of " << w * (h - kDemoStatusRows)
         << " pixels differ after the restart; "
         << SaveTestImage(f.mBefore.data(), w, h, name + "_before") << ", "
         << SaveTestImage(f.mAfter.data(), w, h, name + "_after");
}

// Pixels of `shaded` that are the shadow overlay's 0.6 of `bare` (each channel within 0.5 to 0.7
// of a channel bright enough to tell), above the status rows.
inline int DemoShadowedPixels(const std::vector<unsigned char>& shaded,
                              const std::vector<unsigned char>& bare, int width, int height)
{
  int n = 0;
  for (int y = 0; y < height - kDemoStatusRows; y++)
    for (int x = 0; x < width; x++)
    {
      const size_t at = ((size_t)y * width + x) * 4;
      bool dark = true;
      for (int c = 0; c < 3 && dark; c++)
        dark = bare[at + c] < 40 ? abs(shaded[at + c] - bare[at + c] * 6 / 10) <= 8
                                 : shaded[at + c] * 10 >= bare[at + c] * 5 && shaded[at + c] * 10 <= bare[at + c] * 7;
      n += dark && (bare[at] >= 40 || bare[at + 1] >= 40 || bare[at + 2] >= 40);
    }
  return n;
}
