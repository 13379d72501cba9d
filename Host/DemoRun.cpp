#include "Host/DemoRun.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Host/Host.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderView.h"
#include "tools/Png.h"

namespace fs = std::filesystem;

namespace
{
const float kPi = 3.14159265358979f;
const float kFovX = 90.0f;
// The path keeps this far from the world's ends, and sways its yaw by this much each way.
const float kPathMargin = 48.0f;
const float kPathSway = 25.0f;

SDemoResult& Fail(SDemoResult& r, const std::string& why)
{
  r.mError = why;
  r.mExitCode = 1;
  return r;
}

// One directory of the data: the build's own, or, with a data root, a directory of links to the
// build's entries with the root's entries put over them, so that the root's files are found
// first and the build's fill in the rest.
std::string DataDir(const std::string& build, const std::string& root, const char* kind,
                    const std::string& scratch)
{
  const fs::path over = fs::path(root) / kind;
  std::error_code ec;
  if (root.empty() || !fs::is_directory(over, ec))
    return build;
  const fs::path merged = fs::path(scratch) / kind;
  fs::create_directories(merged, ec);
  for (const fs::path& from : {fs::path(build), over})
    for (const fs::directory_entry& e : fs::directory_iterator(from, ec))
    {
      const fs::path link = merged / e.path().filename();
      fs::remove(link, ec);
      fs::create_symlink(fs::absolute(e.path()), link, ec);
    }
  return merged.string();
}

// Where the camera stands in frame i of n: a fixed camera, or a walk along the world's longer
// horizontal axis at half its height, looking ahead and swaying from side to side.
void CameraAt(const SDemoOptions& o, const CModel* world, int i, int n, float* origin,
              float* angles)
{
  // The world's own bounds are those of its first sub-model.
  const CModelBsp* bsp = world && world->mType == MODEL_BSP ? static_cast<const CModelBsp*>(world)
                                                            : nullptr;
  if (o.mbCamera || !bsp || bsp->mnSubModels < 1)
  {
    memcpy(origin, o.mCamera, 3 * sizeof(float));
    memcpy(angles, o.mCamera + 3, 3 * sizeof(float));
    return;
  }
  const float* lo = bsp->mSubModels[0].mMins;
  const float* hi = bsp->mSubModels[0].mMaxs;
  const int axis = hi[0] - lo[0] >= hi[1] - lo[1] ? 0 : 1;
  const float f = n > 1 ? (float)i / (float)(n - 1) : 0.5f;
  for (int k = 0; k < 3; k++)
    origin[k] = (lo[k] + hi[k]) * 0.5f;
  const float margin = fminf(kPathMargin, (hi[axis] - lo[axis]) * 0.25f);
  origin[axis] = lo[axis] + margin + (hi[axis] - lo[axis] - 2 * margin) * f;
  angles[0] = 0;
  angles[1] = (axis == 0 ? 0.0f : 90.0f) + kPathSway * sinf(f * 2 * kPi);
  angles[2] = 0;
}

SHostView HostView(const SDemoOptions& o, const float* origin, const float* angles)
{
  SHostView v{};
  v.mViewport[2] = o.mWidth;
  v.mViewport[3] = o.mHeight;
  v.mFovX = kFovX;
  v.mFovY = 2.0f * atanf(tanf(kFovX * kPi / 360.0f) * (float)o.mHeight / (float)o.mWidth) *
            180.0f / kPi;
  memcpy(v.mOrigin, origin, sizeof(v.mOrigin));
  memcpy(v.mAngles, angles, sizeof(v.mAngles));
  return v;
}

std::string ShotPath(const std::string& dir, int frame)
{
  char name[32];
  snprintf(name, sizeof(name), "frame_%04d.png", frame);
  return (fs::path(dir) / name).string();
}

// Frames through the world; the last one is read back into `last` when it is given, and every
// one is saved into the shots directory when there is one.
bool RunFrames(CRender3D* renderer, const CModel* world, const SDemoOptions& o, SDemoResult& r,
               std::vector<unsigned char>* last)
{
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::vector<unsigned char> pixels((size_t)o.mWidth * o.mHeight * 4);
  for (int i = 0; i < o.mnFrames; i++)
  {
    float origin[3], angles[3];
    CameraAt(o, world, i, o.mnFrames, origin, angles);
    SHostView view = HostView(o, origin, angles);

    const Clock::time_point begin = Clock::now();
    const float t = std::chrono::duration<float>(begin - start).count();
    renderer->mfLock(0, 0.0f, t, t);
    renderer->mfClearColor(3, o.mClear[0], o.mClear[1], o.mClear[2], 1.0f);
    if (world)
      renderer->mfRenderFrame(&view);
    const SDemoFrame frame = {0, renderer->mFrontEndTime * 1000.0, renderer->mnFrameElements};
    const bool keep = last && i == o.mnFrames - 1;
    if (keep || !o.mShotsDir.empty())
      renderer->mfReadPixels(pixels.data());
    renderer->mfUnLock();
    r.mFrames.push_back(frame);
    r.mFrames.back().mTotalMs =
        std::chrono::duration<double, std::milli>(Clock::now() - begin).count();

    if (keep)
      *last = pixels;
    if (!o.mShotsDir.empty() && !WritePNG(ShotPath(o.mShotsDir, (int)r.mFrames.size() - 1),
                                          o.mWidth, o.mHeight, pixels.data()))
    {
      Fail(r, "cannot write into " + o.mShotsDir);
      return false;
    }
  }
  return true;
}

// The world of the run, loaded through the renderer; null with the console's errors in the
// result when it does not load.
CModel* LoadWorld(CRender3D* renderer, CHostStandIn& host, const std::string& name,
                  SDemoResult& r)
{
  const size_t errorsBefore = host.mConsole.mMessages.size();
  CModel* world = renderer->mfLoadModel(name.c_str(), 0);
  if (world && world->mbLoaded)
    return world;
  std::string why = "the world " + name + " did not load";
  for (size_t i = errorsBefore; i < host.mConsole.mMessages.size(); i++)
    if (host.mConsole.mMessages[i].mKind == SConsoleMessage::Error)
      why += "\n  " + host.mConsole.mMessages[i].mText;
  Fail(r, why);
  return nullptr;
}
}  // namespace

bool ParseCamera(const char* text, float* out)
{
  char tail = 0;
  return text && sscanf(text, "%f,%f,%f,%f,%f,%f%c", &out[0], &out[1], &out[2], &out[3], &out[4],
                        &out[5], &tail) == 6;
}

bool ParseSize(const char* text, int* width, int* height)
{
  char tail = 0;
  return text && sscanf(text, "%dx%d%c", width, height, &tail) == 2 && *width >= 1 &&
         *height >= 1;
}

SDemoResult RunDemo(const SDemoOptions& o)
{
  SDemoResult r;

  // The data: the build's, under the data root's where it has its own. The world is named in
  // its directory.
  char scratchName[] = "/tmp/ydemo-data-XXXXXX";
  const std::string scratch = o.mDataRoot.empty() || !mkdtemp(scratchName) ? "" : scratchName;
  const std::string build = o.mDataDir;
  SHostDirectories dirs;
  dirs.mSystem = DataDir(build + "/System", o.mDataRoot, "System", scratch);
  dirs.mTextures = DataDir(build + "/Textures", o.mDataRoot, "Textures", scratch);
  dirs.mEffectors = DataDir(o.mScriptsDir, o.mDataRoot, "Effectors", scratch) + "/";
  dirs.mWorlds = DataDir(build + "/Worlds", o.mDataRoot, "Worlds", scratch);
  std::string worldName = "sample.ylv";
  if (!o.mWorld.empty())
  {
    const fs::path world(o.mWorld);
    dirs.mWorlds = world.has_parent_path() ? world.parent_path().string() : ".";
    worldName = world.filename().string();
  }
  dirs.mDriverName = "Parvane.Opengl32";

  CHostStandIn host(dirs);
  host.mConsole.mbEcho = o.mbEcho;
  host.mVariables.Define("vid_width", std::to_string(o.mWidth).c_str());
  host.mVariables.Define("vid_height", std::to_string(o.mHeight).c_str());
  host.mVariables.Define("vid_fullscreen", "0");
  host.mVariables.Define("vid_colordepth", "32");

  SHostPlugin lib = HostLoadPlugin(o.mPlugin.c_str());
  CRender3D* renderer = lib.pfnConstructor ? lib.pfnConstructor(0, 0, &host.mServices) : nullptr;
  if (!renderer)
  {
    Fail(r, lib.pfnConstructor ? "the plug-in made no renderer"
                               : "cannot load " + o.mPlugin + ": " + lib.mError);
    HostUnloadPlugin(lib);
    if (!scratch.empty())
      fs::remove_all(scratch);
    return r;
  }

  // Open, load the world, draw; a restart keeps what is loaded and re-creates the device.
  r.mnLiveBeforeOpen = host.mMemory.LiveBlocks();
  std::vector<unsigned char> frame;
  bool ok = renderer->mfOpen("Yelvar demo") != 0;
  CModel* world = nullptr;
  if (!ok)
    Fail(r, "the renderer did not open");
  else
  {
    world = LoadWorld(renderer, host, worldName, r);
    ok = world && RunFrames(renderer, world, o, r, &frame);
    if (ok)
    {
      renderer->mfClose(1);
      ok = renderer->mfOpen("Yelvar demo") != 0;
      if (!ok)
        Fail(r, "the renderer did not reopen after the restart");
      else
        ok = RunFrames(renderer, world, o, r, nullptr);
    }
    if (renderer->mfIsOpen())
      renderer->mfClose(0);
  }
  r.mnLiveAfterClose = host.mMemory.LiveBlocks();

  if (ok && !WritePNG(o.mOutput, o.mWidth, o.mHeight, frame.data()))
  {
    ok = false;
    Fail(r, "cannot write " + o.mOutput);
  }
  delete renderer;
  HostUnloadPlugin(lib);
  if (!scratch.empty())
    fs::remove_all(scratch);
  if (ok)
    r.mExitCode = 0;
  return r;
}
