// The demo's run: open a plug-in (Parvane or Quillax) through the host stand-in, run frames, save the last one, close,
// reopen through the restart path and close again. The demo program and its test share it.
#pragma once

#include <string>
#include <vector>

struct SDemoOptions
{
  std::string mPlugin;          // the plug-in library
  std::string mDataDir;         // generated data: System/ (glyph tables), Textures/
  std::string mScriptsDir;      // the effector scripts
  std::string mOutput = "ydemo.png";  // the last presented frame
  int mWidth = 640, mHeight = 480;
  int mnFrames = 10;
  float mClear[3] = {0.2f, 0.4f, 0.6f};
  bool mbEcho = true;           // console messages on stderr
};

struct SDemoResult
{
  int mExitCode = 1;
  std::string mError;                 // why the run stopped, empty on success
  std::vector<double> mFrameMs;       // each frame of the first open, then of the reopen
  int mnLiveBeforeOpen = 0;           // host blocks live before the first open
  int mnLiveAfterClose = 0;           // and after the final close
};

SDemoResult RunDemo(const SDemoOptions& options);
