// The demo: plays the engine. Loads a plug-in (Parvane unless --plugin names another), opens it,
// runs frames, saves the last one as a PNG, restarts, closes, and prints the frame times.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Host/DemoRun.h"

static void Usage()
{
  fprintf(stderr, "usage: ydemo [--plugin PATH] [--frames N] [--out FILE.png]\n");
}

int main(int argc, char** argv)
{
  SDemoOptions o;
  o.mPlugin = YELVAR_PLUGIN_DIR "/libParvane.so";
  o.mDataDir = YELVAR_DATA_DIR;
  o.mScriptsDir = YELVAR_SCRIPTS_DIR;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--plugin") && i + 1 < argc)
      o.mPlugin = argv[++i];
    else if (!strcmp(argv[i], "--frames") && i + 1 < argc)
      o.mnFrames = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--out") && i + 1 < argc)
      o.mOutput = argv[++i];
    else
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
  for (size_t i = 0; i < r.mFrameMs.size(); i++)
    printf("frame %2zu: %8.3f ms%s\n", i, r.mFrameMs[i],
           i < (size_t)o.mnFrames ? "" : " (after the restart)");
  printf("saved %s (%d x %d)\n", o.mOutput.c_str(), o.mWidth, o.mHeight);
  printf("host blocks live: %d before the open, %d after the close\n", r.mnLiveBeforeOpen,
         r.mnLiveAfterClose);
  return 0;
}
