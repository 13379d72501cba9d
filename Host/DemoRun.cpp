#include "Host/DemoRun.h"

#include <chrono>
#include <cstdio>

#include "Host/Host.h"
#include "tools/Png.h"

static SDemoResult Fail(SDemoResult& r, const std::string& why)
{
  r.mError = why;
  r.mExitCode = 1;
  return r;
}

// Lock, clear, unlock, n times; the frame before the last unlock is read back into `last`.
static void RunFrames(CRender3D* renderer, const SDemoOptions& o, SDemoResult& r,
                      std::vector<unsigned char>* last)
{
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < o.mnFrames; i++)
  {
    const Clock::time_point begin = Clock::now();
    const float t = std::chrono::duration<float>(begin - start).count();
    renderer->mfLock(0, 0.0f, t, t);
    renderer->mfClearColor(3, o.mClear[0], o.mClear[1], o.mClear[2], 1.0f);
    if (last && i == o.mnFrames - 1)
    {
      last->resize((size_t)o.mWidth * o.mHeight * 4);
      renderer->mfReadPixels(last->data());
    }
    renderer->mfUnLock();
    r.mFrameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
}

SDemoResult RunDemo(const SDemoOptions& o)
{
  SDemoResult r;
  SHostDirectories dirs;
  dirs.mSystem = o.mDataDir + "/System";
  dirs.mTextures = o.mDataDir + "/Textures";
  dirs.mEffectors = o.mScriptsDir;
  // The selection text names the back-end's driver: Parvane's system OpenGL, any Direct3D adapter.
  const bool direct3d = o.mPlugin.find("Quillax") != std::string::npos;
  dirs.mDriverName = direct3d ? "Quillax.Auto" : "Parvane.Opengl32";
  CHostStandIn host(dirs);
  host.mConsole.mbEcho = o.mbEcho;
  host.mVariables.Define("vid_width", std::to_string(o.mWidth).c_str());
  host.mVariables.Define("vid_height", std::to_string(o.mHeight).c_str());
  host.mVariables.Define("vid_fullscreen", "0");
  host.mVariables.Define("vid_colordepth", "32");

  SHostPlugin lib = HostLoadPlugin(o.mPlugin.c_str());
  if (!lib.pfnConstructor)
    return Fail(r, "cannot load " + o.mPlugin + ": " + lib.mError);
  CRender3D* renderer = lib.pfnConstructor(0, 0, &host.mServices);
  if (!renderer)
  {
    HostUnloadPlugin(lib);
    return Fail(r, "the plug-in made no renderer");
  }

  r.mnLiveBeforeOpen = host.mMemory.LiveBlocks();
  std::vector<unsigned char> frame;
  bool ok = renderer->mfOpen("Yelvar demo") != 0;
  if (!ok)
    Fail(r, "the renderer did not open");
  else
  {
    RunFrames(renderer, o, r, &frame);
    // A restart keeps what is loaded and re-creates the device.
    renderer->mfClose(1);
    ok = renderer->mfOpen("Yelvar demo") != 0;
    if (!ok)
      Fail(r, "the renderer did not reopen after the restart");
    else
    {
      RunFrames(renderer, o, r, nullptr);
      renderer->mfClose(0);
    }
  }
  r.mnLiveAfterClose = host.mMemory.LiveBlocks();

  if (ok && !WritePNG(o.mOutput, o.mWidth, o.mHeight, frame.data()))
  {
    ok = false;
    Fail(r, "cannot write " + o.mOutput);
  }
  delete renderer;
  HostUnloadPlugin(lib);
  if (ok)
    r.mExitCode = 0;
  return r;
}
