// The demo: plays the engine. Loads the Parvane plug-in, opens it on Mesa, loads a world, renders
// frames along a camera path through it, saves the last one as a PNG, restarts, closes, and
// prints the frame times.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Host/DemoRun.h"
#include "tools/ToolMain.h"

namespace
{
const int kMostFrames = 100000;

void Usage(FILE* to)
{
  fprintf(to,
          "usage: ydemo [--world FILE.ylv] [--data DIR] [--camera x,y,z,pitch,yaw,roll]\n"
          "             [--size WxH] [--frames N] [--out FILE.png] [--shots DIR] [--plugin PATH]\n"
          "             [--step SECONDS] [--set NAME=VALUE]... [--no-overlay] [--quiet]\n"
          "  --world       a world file instead of the sample world (without the demo's models,\n"
          "                effects and camera portal)\n"
          "  --data        a data root (Effectors/, EffectorsHW/, Textures/, Worlds/, System/,\n"
          "                Models/, Terrains/) searched before the build's data\n"
          "  --camera      a fixed camera instead of the path: six finite numbers\n"
          "  --size        the window, each side 1 to %d (default 640x480)\n"
          "  --frames      frames before the restart and again after it, 1 to %d (default 10)\n"
          "  --out         the last frame before the restart as PNG (default ydemo.png); its folder\n"
          "                must exist\n"
          "  --shots       every frame as DIR/frame_NNNN.png; the folder is made\n"
          "  --plugin      the renderer plug-in, a file (a bare name is one of the working\n"
          "                folder): the build's libParvane.so (OpenGL) by default, or its\n"
          "                libQuillax.so (Direct3D 8)\n"
          "  --step        a fixed time step per frame, above 0 and at most %g seconds: two runs\n"
          "                then give identical frames\n"
          "  --set         a console variable, after the demo's own settings, before the open\n"
          "  --no-overlay  no demo text (the timing line) in the frame\n"
          "  --quiet       only warnings and errors of the console\n",
          kDemoMaxSide, kMostFrames, (double)kDemoMaxStep);
}

// A wrong argument: what is wrong, then the usage; exit status 2.
int BadArgument(const char* what, const char* why)
{
  fprintf(stderr, "ydemo: %s: %s\n", what, why);
  Usage(stderr);
  return 2;
}

int BadValue(const char* option, const char* value, const std::string& why)
{
  return BadArgument((std::string(option) + " " + value).c_str(), why.c_str());
}

bool EndsWith(const std::string& text, const char* tail)
{
  const size_t n = strlen(tail);
  return text.size() >= n && !strcasecmp(text.c_str() + text.size() - n, tail);
}
}  // namespace

int main(int argc, char** argv)
{
  // A reader that goes away (`ydemo | head`) then makes a write on stdout fail with EPIPE, which
  // the report's check names and the run fails on, leaving none of its outputs, as a full disk does.
  ToolStart();
  SDemoOptions o;
  o.mPlugin = YELVAR_PLUGIN_DIR "/libParvane.so";
  o.mDataDir = YELVAR_DATA_DIR;
  o.mScriptsDir = YELVAR_SCRIPTS_DIR;
  o.mHWScriptsDir = YELVAR_HW_SCRIPTS_DIR;
  for (int i = 1; i < argc; i++)
  {
    const char* opt = argv[i];
    // The options without an argument.
    if (!strcmp(opt, "--help") || !strcmp(opt, "-h"))
    {
      Usage(stdout);
      return ToolFinish("ydemo", 0);
    }
    if (!strcmp(opt, "--no-overlay"))
    {
      o.mbOverlay = false;
      continue;
    }
    if (!strcmp(opt, "--quiet"))
    {
      o.mbQuiet = true;
      continue;
    }
    // The others take one.
    static const char* const kWithArgument[] = {"--plugin", "--world",  "--data",  "--camera",
                                                "--size",   "--frames", "--out",   "--shots",
                                                "--step",   "--set"};
    bool known = false;
    for (const char* name : kWithArgument)
      known = known || !strcmp(opt, name);
    if (!known)
      return opt[0] == '-' ? BadArgument(opt, "no such option")
                           : BadArgument(("'" + std::string(opt) + "'").c_str(),
                                         *opt ? "not an option (every value follows its option)"
                                              : "an empty argument, not an option (every value follows its option)");
    const char* arg = i + 1 < argc ? argv[++i] : nullptr;
    if (!arg)
      return BadArgument(opt, "wants a value");
    // An empty value is not a file, a folder or a setting: no option takes one.
    if (!*arg)
      return BadValue(opt, "''", "wants a value, not an empty text");
    std::pair<std::string, std::string> setting;
    if (!strcmp(opt, "--plugin"))
      o.mPlugin = arg;
    else if (!strcmp(opt, "--world"))
    {
      o.mWorld = arg;
      if (!EndsWith(o.mWorld, ".ylv"))
        return BadValue(opt, arg, "not a world file (.ylv)");
    }
    else if (!strcmp(opt, "--data"))
      o.mDataRoot = arg;
    else if (!strcmp(opt, "--camera"))
    {
      if (!(o.mbCamera = ParseCamera(arg, o.mCamera)))
        return BadValue(opt, arg, "not six numbers x,y,z,pitch,yaw,roll");
    }
    else if (!strcmp(opt, "--size"))
    {
      if (!ParseSize(arg, &o.mWidth, &o.mHeight))
        return BadValue(opt, arg, "not WxH with each side from 1 to " + std::to_string(kDemoMaxSide));
    }
    else if (!strcmp(opt, "--frames"))
    {
      if (!ParseCount(arg, kMostFrames, &o.mnFrames))
        return BadValue(opt, arg, "not a number of frames from 1 to " + std::to_string(kMostFrames));
    }
    else if (!strcmp(opt, "--out"))
    {
      o.mOutput = arg;
      if (!ToolOutputNameFits(arg, ".png"))
        return BadValue(opt, ("'" + std::string(arg) + "'").c_str(),
                        "not a name ending in .png (the frame is written as a PNG)");
    }
    else if (!strcmp(opt, "--shots"))
      o.mShotsDir = arg;
    else if (!strcmp(opt, "--step"))
    {
      if (!ParseStep(arg, &o.mFrameStep))
        return BadValue(opt, arg,
                        "not a time step in seconds above 0 and at most " +
                            std::to_string((int)kDemoMaxStep));
    }
    else if (!strcmp(opt, "--set"))
    {
      if (!ParseSetting(arg, &setting))
        return BadValue(opt, arg, "not NAME=VALUE");
      o.mSettings.push_back(setting);
    }
  }

  // The files it reads are files: a FIFO or a device is named, not waited on.
  for (const std::string* input : {&o.mWorld, &o.mPlugin})
    if (!input->empty() && !ToolCheckInput("ydemo", input->c_str()))
      return 1;

  // The table goes out before the frames are kept: a run whose stdout cannot take it leaves none.
  o.mReport = [&o](const SDemoResult& r) {
    printf("frame     total ms  front-end ms  items\n");
    for (size_t i = 0; i < r.mFrames.size(); i++)
    {
      const SDemoFrame& f = r.mFrames[i];
      printf("%5zu  %11.3f  %12.3f  %5d%s\n", i, f.mTotalMs, f.mFrontEndMs, f.mnItems,
             i < (size_t)o.mnFrames ? "" : "  (after the restart)");
    }
    // A full-screen mode the display lacks opens at the display's nearest.
    printf("saved %s (%d x %d%s)\n", o.mOutput.c_str(), r.mWidth, r.mHeight,
           r.mWidth != o.mWidth || r.mHeight != o.mHeight ? ", the size the renderer opened at" : "");
    printf("host blocks live: %d before the open, %d after the close\n", r.mnLiveBeforeOpen,
           r.mnLiveAfterClose);
    return ToolStdoutFault();
  };
  SDemoResult r = RunDemo(o);
  if (r.mExitCode)
  {
    fprintf(stderr, "ydemo: %s\n", r.mError.c_str());
    if (r.mExitCode == 2)
      Usage(stderr);
    return r.mExitCode;
  }
  return ToolFinish("ydemo", 0);
}
