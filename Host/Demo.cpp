// The demo: plays the engine. Loads the Parvane plug-in, opens it on Mesa, loads a world, renders
// frames along a camera path through it, saves the last one as a PNG, restarts, closes, and
// prints the frame times.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Host/DemoRun.h"

static void Usage()
{
  fprintf(stderr,
          "usage: ydemo [--world FILE.ylv] [--data DIR] [--camera x,y,z,pitch,yaw,roll]\n"
          "             [--size WxH] [--frames N] [--out FILE.png] [--shots DIR] [--plugin PATH]\n");
}

int main(int argc, char** argv)
{
  SDemoOptions o;
  o.mPlugin = YELVAR_PLUGIN_DIR "/libParvane.so";
  o.mDataDir = YELVAR_DATA_DIR;
  o.mScriptsDir = YELVAR_SCRIPTS_DIR;
  // Every option takes one argument.
  for (int i = 1; i < argc; i += 2)
  {
    const char* opt = argv[i];
    const char* arg = i + 1 < argc ? argv[i + 1] : nullptr;
    bool good = arg != nullptr;
    if (good && !strcmp(opt, "--plugin"))
      o.mPlugin = arg;
    else if (good && !strcmp(opt, "--world"))
      o.mWorld = arg;
    else if (good && !strcmp(opt, "--data"))
      o.mDataRoot = arg;
    else if (good && !strcmp(opt, "--camera"))
      good = o.mbCamera = ParseCamera(arg, o.mCamera);
    else if (good && !strcmp(opt, "--size"))
      good = ParseSize(arg, &o.mWidth, &o.mHeight);
    else if (good && !strcmp(opt, "--frames"))
      o.mnFrames = atoi(arg);
    else if (good && !strcmp(opt, "--out"))
      o.mOutput = arg;
    else if (good && !strcmp(opt, "--shots"))
      o.mShotsDir = arg;
    else
      good = false;
    if (!good)
    {
      Usage();
      return 2;
    }
  }
  if (o.mnFrames < 1)
    o.mnFrames = 1;

  SDemoResult r = RunDemo(o);
  if (r.mExitCode)
  {
    fprintf(stderr, "ydemo: %s\n", r.mError.c_str());
    return r.mExitCode;
  }
  printf("frame     total ms  front-end ms  items\n");
  for (size_t i = 0; i < r.mFrames.size(); i++)
  {
    const SDemoFrame& f = r.mFrames[i];
    printf("%5zu  %11.3f  %12.3f  %5d%s\n", i, f.mTotalMs, f.mFrontEndMs, f.mnItems,
           i < (size_t)o.mnFrames ? "" : "  (after the restart)");
  }
  printf("saved %s (%d x %d)\n", o.mOutput.c_str(), o.mWidth, o.mHeight);
  printf("host blocks live: %d before the open, %d after the close\n", r.mnLiveBeforeOpen,
         r.mnLiveAfterClose);
  return 0;
}
