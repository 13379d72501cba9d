// The demo's run: open Parvane through the host stand-in, load a world, render frames along a
// camera path through it (or from a fixed camera), save the last one, close, reopen through the
// restart path, render again and close. The demo program and its test share it.
#pragma once

#include <string>
#include <vector>

struct SDemoOptions
{
  std::string mPlugin;          // the plug-in library
  std::string mDataDir;         // the build's data: System/ (glyph tables), Textures/, Worlds/
  std::string mScriptsDir;      // the build's effector scripts
  std::string mDataRoot;        // a data root of Effectors/, Textures/, Worlds/ searched first;
                                // empty for none
  std::string mWorld;           // the world file; empty for the sample world of the data
  std::string mOutput = "ydemo.png";  // the last presented frame
  std::string mShotsDir;        // every frame as frame_NNNN.png here; empty for none
  int mWidth = 640, mHeight = 480;
  int mnFrames = 10;
  bool mbCamera = false;        // a fixed camera instead of the path through the world
  float mCamera[6] = {};        // x, y, z, pitch, yaw, roll
  float mClear[3] = {0.2f, 0.4f, 0.6f};
  bool mbEcho = true;           // console messages on stderr
};

// One rendered frame.
struct SDemoFrame
{
  double mTotalMs;              // lock to unlock
  double mFrontEndMs;           // the renderer's walk, item sort and batch fills
  int mnItems;                  // render items drawn
};

struct SDemoResult
{
  int mExitCode = 1;
  std::string mError;                 // why the run stopped, empty on success; a world that does
                                      // not load adds the console's error texts
  std::vector<SDemoFrame> mFrames;    // each frame of the first open, then of the reopen
  int mnLiveBeforeOpen = 0;           // host blocks live before the first open
  int mnLiveAfterClose = 0;           // and after the final close
};

// Parses "x,y,z,pitch,yaw,roll" into six floats; false when it is not six numbers.
bool ParseCamera(const char* text, float* out);
// Parses "WxH" with both at least 1; false otherwise.
bool ParseSize(const char* text, int* width, int* height);

SDemoResult RunDemo(const SDemoOptions& options);
