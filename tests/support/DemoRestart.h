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

// The last frame before and after the restart of a demo run from `camera`, `frames` frames of
// 50 ms on each side.
inline SDemoRestartFrames DemoRestartFrames(SDemoOptions o, const float* camera, int frames)
{
  SDemoRestartFrames out;
  o.mbCamera = true;
  std::copy(camera, camera + 6, o.mCamera);
  o.mFrameStep = 0.05f;
  o.mnFrames = frames;
  o.mShotsDir = "restart-shots";
  const SDemoResult r = RunDemo(o);
  if (r.mExitCode)
  {
    out.mError = r.mError;
    return out;
  }
  int w = 0, h = 0;
  char name[64];
  for (int i : {frames - 1, 2 * frames - 1})
  {
    snprintf(name, sizeof(name), "%s/frame_%04d.png", o.mShotsDir.c_str(), i);
    if (!ReadPNG(name, w, h, i < frames ? out.mBefore : out.mAfter) || w != o.mWidth ||
        h != o.mHeight)
      out.mError = std::string("cannot read ") + name;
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

// The demo's frame from `camera` after the restart within 1% of differing pixels of the one
// before it; on failure both frames are saved beside the test.
inline ::testing::AssertionResult DemoRestartKeepsTheFrame(const SDemoOptions& o, const float* camera,
                                                           const std::string& name)
{
  const SDemoRestartFrames f = DemoRestartFrames(o, camera, 3);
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
