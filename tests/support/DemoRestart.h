// The demo's frame before and after its close with restart, through either plug-in: the demo runs
// from one fixed camera at a fixed step with every frame saved, so that the last frame before the
// restart and the last one after it show the same time, and the two are compared pixel by pixel.
// And runs of shots: frames from several cameras and settings, with the demo's lamp or without it,
// all showing one moment, before the restart and after it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/ImageCheck.h"
#include "tools/Png.h"

// A plug-in parameter's name in the test's name: "Parvane" or "Quillax".
inline std::string PluginParamName(const ::testing::TestParamInfo<const char*>& info)
{
  return std::string(info.param).find("Quillax") != std::string::npos ? "Quillax" : "Parvane";
}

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

// Runs the demo with every frame saved into a folder of the running test's own, and reads back
// frames `which[k]` into `out[k]` (RGBA, rows from the top); why that failed, or empty.
inline std::string DemoSavedFrames(SDemoOptions o, const std::vector<int>& which,
                                   const std::vector<std::vector<unsigned char>*>& out)
{
  // The tests of both plug-ins run side by side in one working directory.
  o.mShotsDir = "restart-shots";
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
  {
    o.mShotsDir += std::string("-") + test->test_suite_name() + "." + test->name();
    std::replace(o.mShotsDir.begin(), o.mShotsDir.end(), '/', '_');
  }
  const SDemoResult r = RunDemo(o);
  if (r.mExitCode)
    return r.mError;
  int w = 0, h = 0;
  char frame[32];
  for (size_t k = 0; k < which.size(); k++)
  {
    snprintf(frame, sizeof(frame), "/frame_%04d.png", which[k]);
    const std::string name = o.mShotsDir + frame;
    if (!ReadPNG(name, w, h, *out[k]) || w != o.mWidth || h != o.mHeight)
      return "cannot read " + name;
  }
  return "";
}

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
  out.mError = DemoSavedFrames(o, {frames - 1, 2 * frames - 1}, {&out.mBefore, &out.mAfter});
  return out;
}

// One frame of a run of shots: a camera (x, y, z, pitch, yaw, roll), the console variables it
// is drawn with, whether the demo's lamp, the light that circles the camera, is on, and whether
// its particle sprays (the hall's fountain) are among the entities. A spray takes one step a frame
// whatever the time, and runs on over the restart; r_NoParticles hides it only in portal views.
struct SDemoShot
{
  const float* mCamera;
  std::vector<std::pair<std::string, std::string>> mSettings;
  bool mbLamp = true;
  bool mbParticles = true;
};

// The frames of one or more shots before and after the restart, from one run of the demo that
// draws the shots in turn and, after the restart, again. A variable that another shot sets and
// this one does not has the value it had when the run began. Time all but stands still (a
// millionth of a second a frame), so that all the shots show one moment of the demo: the figure's
// pose, the lamp's place about the camera.
inline std::vector<SDemoRestartFrames> DemoShots(SDemoOptions o, const std::vector<SDemoShot>& shots)
{
  const int n = (int)shots.size();
  std::vector<SDemoRestartFrames> out(shots.size());
  std::vector<std::pair<std::string, std::string>> initial;
  o.mbCamera = true;
  std::copy(shots[0].mCamera, shots[0].mCamera + 6, o.mCamera);
  o.mFrameStep = 1e-6f;
  o.mnFrames = n;
  std::vector<CCObject*> entities;   // the view's entities with the sprays left out
  o.mEachView = [&shots, &initial, &entities](CDemoSession& session, SHostView& view, int frame) {
    CHostVariables& vars = session.mpHost->mVariables;
    if (initial.empty())
      for (const SDemoShot& shot : shots)
        for (const auto& setting : shot.mSettings)
          if (const SHostCVar* var = vars.Find(setting.first.c_str()))
            initial.push_back({setting.first, var->mStringValue ? var->mStringValue : ""});
    const SDemoShot& shot = shots[frame];
    for (const auto& setting : initial)
    {
      const char* value = setting.second.c_str();
      for (const auto& own : shot.mSettings)
        if (own.first == setting.first)
          value = own.second.c_str();
      vars.Set(setting.first.c_str(), value);
    }
    // The eye moves to the shot's camera, and the lamp with it.
    for (int k = 0; k < 3; k++)
    {
      const float move = shot.mCamera[k] - view.mOrigin[k];
      for (int l = 0; l < view.mnDynLights; l++)
        view.mpDynLights[l].mOrigin[k] += move;
      view.mOrigin[k] = shot.mCamera[k];
      view.mAngles[k] = shot.mCamera[3 + k];
    }
    view.mContents = session.mpHost->ContentsAt(view.mOrigin);
    if (!shot.mbLamp)
    {
      view.mnDynLights = 0;
      view.mpDynLights = nullptr;
    }
    // Left out in a copy of the list, so that every other entity keeps its number.
    if (!shot.mbParticles && view.mpEntities)
    {
      entities.assign(view.mpEntities, view.mpEntities + view.mnEntities);
      for (CCObject*& obj : entities)
        if (obj && (obj->mFlags & FOB_CLIENT_EFFECT) && obj->mEffector &&
            obj->mEffector->mpClientEffect && obj->mEffector->mpClientEffect->mType == RE_PARTICLESPRAY)
          obj = nullptr;
      view.mpEntities = entities.data();
    }
  };
  std::vector<int> which;
  std::vector<std::vector<unsigned char>*> frames;
  for (int i = 0; i < n; i++)
  {
    which.insert(which.end(), {i, n + i});
    frames.insert(frames.end(), {&out[i].mBefore, &out[i].mAfter});
  }
  const std::string error = DemoSavedFrames(o, which, frames);
  for (SDemoRestartFrames& f : out)
    f.mError = error;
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

// A still camera at the path's end, looking down the hall past its curved wall; and the
// lamp's step between its first two frames. The demo's lamp circles the camera, and at a
// millionth of a second a frame it stands at y 0 in frame 0 and 0.0002 units on in frame 1: its
// spot's square then ends on the curved wall's line of vertices at y -80 in frame 0 and crosses
// it in frame 1, so that the wall's triangles beyond it are left out of the spot's pass. The
// step here is about the least that crosses it.
const float kDemoStillCamera[6] = {-209, 0, 96, 0, 0, 0};
const float kDemoStillLampStep = 1.4e-5f;

// The demo's first two frames from kDemoStillCamera without its text, a billionth of a second
// apart, so that the figure's pose and the lamp's circle keep their places, the lamp then moved
// kDemoStillLampStep along y in frame 1: the two frames alike to the bit. On failure both frames
// are saved beside the test.
inline ::testing::AssertionResult DemoStillCameraKeepsTheFrame(SDemoOptions o, const std::string& name)
{
  o.mbCamera = true;
  std::copy(kDemoStillCamera, kDemoStillCamera + 6, o.mCamera);
  o.mFrameStep = 1e-9f;
  o.mnFrames = 2;
  o.mbOverlay = false;
  o.mEachView = [](CDemoSession&, SHostView& view, int frame) {
    if (view.mnDynLights >= 1)
      view.mpDynLights[0].mOrigin[1] += frame * kDemoStillLampStep;
  };
  std::vector<unsigned char> first, second;
  const std::string error = DemoSavedFrames(o, {0, 1}, {&first, &second});
  if (!error.empty())
    return ::testing::AssertionFailure() << name << ": " << error;
  return ImagesNear(second, first, o.mWidth, o.mHeight, 0, name);
}

// Whether a pixel of `shaded` is the shadow overlay's 0.6 of its pixel in `bare`: each channel
// within 0.5 to 0.7 of a channel bright enough to tell (a dark one within 8 of 0.6 of it), and one
// of them bright.
inline bool DemoIsShadowed(const unsigned char* shaded, const unsigned char* bare)
{
  bool dark = true;
  for (int c = 0; c < 3 && dark; c++)
    dark = bare[c] < 40 ? abs(shaded[c] - bare[c] * 6 / 10) <= 8
                        : shaded[c] * 10 >= bare[c] * 5 && shaded[c] * 10 <= bare[c] * 7;
  return dark && (bare[0] >= 40 || bare[1] >= 40 || bare[2] >= 40);
}

// Pixels of `shaded` that are the shadow overlay's 0.6 of `bare`, above the status rows.
inline int DemoShadowedPixels(const std::vector<unsigned char>& shaded,
                              const std::vector<unsigned char>& bare, int width, int height)
{
  int n = 0;
  for (int y = 0; y < height - kDemoStatusRows; y++)
    for (int x = 0; x < width; x++)
    {
      const size_t at = ((size_t)y * width + x) * 4;
      n += DemoIsShadowed(&shaded[at], &bare[at]);
    }
  return n;
}
