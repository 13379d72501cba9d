// The demo's run: open Parvane through the host stand-in, load a world, render frames along a
// camera path through it (or from a fixed camera), save the last one, close, reopen through the
// restart path, render again and close. The demo program and its test share it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDemoSession;
struct SHostView;

struct SDemoOptions
{
  std::string mPlugin;          // the plug-in library
  std::string mDataDir;         // the build's data: System/ (glyph tables), Textures/, Worlds/
  std::string mScriptsDir;      // the build's effector scripts
  std::string mHWScriptsDir;    // and its hardware effector scripts (OpenGL/GF2/ ... Direct3D/GF3/),
                                // which r_UseHWEffectors 1 loads; empty for none
  std::string mDataRoot;        // a data root of Effectors/, EffectorsHW/, Textures/, Worlds/ ...
                                // searched first;
                                // empty for none
  std::string mWorld;           // the world file; empty for the sample world of the data
  std::string mOutput = "ydemo.png";  // the last presented frame
  std::string mShotsDir;        // every frame as frame_NNNN.png here; empty for none
  int mWidth = 640, mHeight = 480;
  int mnFrames = 10;
  bool mbCamera = false;        // a fixed camera instead of the path through the world
  float mCamera[6] = {};        // x, y, z, pitch, yaw, roll
  float mClear[3] = {0.2f, 0.4f, 0.6f};
  float mFrameStep = 0;         // seconds from one frame to the next; 0 for the wall clock's.
                                // With a step the host's clock answers the demo's timeline, so
                                // that the renderer's seeds and timings repeat from run to run.
  // Console variables as NAME, VALUE, set after the demo's own settings, once the renderer has
  // registered its variables and before it opens.
  std::vector<std::pair<std::string, std::string>> mSettings;
  bool mbOverlay = true;        // the demo's text (the timing line) over each frame
  bool mbEcho = true;           // console messages on stderr
  bool mbQuiet = false;         // and of them only warnings and errors
  // Called with each view of the run, the number of its frame in its open (0 first) and the
  // session, once the demo has set the view up (camera, styles, lamp, entities) and before the
  // frame begins: tests change there what they need. The program sets none.
  std::function<void(CDemoSession&, SHostView&, int)> mEachView;
  // Called once every frame is rendered and written, before the frames take their names, with
  // the run's result: the program prints its report there, and a text it gives (why stdout could
  // not take the report) fails the run, which then leaves none of its frames. Tests set none.
  std::function<std::string(const struct SDemoResult&)> mReport;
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
  int mExitCode = 1;                  // 2 for a setting of a variable nobody defines
  std::string mError;                 // why the run stopped, empty on success; a world that does
                                      // not load adds the console's error texts
  std::vector<SDemoFrame> mFrames;    // each frame of the first open, then of the reopen
  int mWidth = 0, mHeight = 0;        // the saved frame's size: the renderer's (CDemoSession::Width)
  int mnLiveBeforeOpen = 0;           // host blocks live before the first open
  int mnLiveAfterClose = 0;           // and after the final close
};

class CHostStandIn;
class CModel;
class CRender3D;
struct SHostPlugin;

// One renderer opened through the plug-in on the run's data, the way the demo runs it; tests
// drive it frame by frame. Data, directories and the plug-in go with the session.
class CDemoSession
{
public:
  explicit CDemoSession(const SDemoOptions& options);
  ~CDemoSession();
  CDemoSession(const CDemoSession&) = delete;
  CDemoSession& operator=(const CDemoSession&) = delete;

  // Loads the plug-in, constructs the renderer and applies the options' settings; false with
  // the reason in mError (and mbBadSetting set when a setting names a variable that neither the
  // renderer nor the host defines).
  bool Construct();
  // Constructs the renderer unless Construct made it, and opens it; false with the reason in
  // mError.
  bool Open();
  // The host's clock at `seconds` of the timeline, when the options give a fixed step.
  void ClockAt(float seconds);
  // Loads the options' world (the data's sample world when none is named); null with the
  // console's errors in mError when it does not load.
  CModel* LoadWorld();
  // One frame of the view at `time` seconds; its pixels (rows from the top, RGBA) when asked.
  void Frame(SHostView& view, float time, std::vector<unsigned char>* pixels = nullptr);
  // The host's view of the whole window from a camera (x, y, z, pitch, yaw, roll).
  SHostView View(const float* camera) const;
  // The window's size: the one the renderer opened at, or before it opens the options'. A
  // full-screen mode the display lacks gives the display's nearest, and a --set of vid_width,
  // vid_height or vid_fullscreen asks for another size than the options': the frames are drawn,
  // read back and saved at the renderer's.
  int Width() const;
  int Height() const;

  const SDemoOptions& mOptions;
  CHostStandIn* mpHost = nullptr;
  CRender3D* mpRenderer = nullptr;
  SHostPlugin* mpPlugin = nullptr;
  std::string mError;
  bool mbBadSetting = false;
  std::string mWorldName;       // the world's file name in the worlds directory
  std::string mWorldPath;       // and its path
  int mnLiveBeforeOpen = 0;
  // Drawn over each frame's view before it is read back (the host's 2D layer), when set; the
  // frame flushes what it queued before the read-back.
  std::function<void()> mOverlay;

private:
  // Makes the scratch folder of a data root's merged directories, after removing the stale ones
  // of runs that ended without their destructor.
  void MakeScratch();
  std::string mScratch;         // the merged data directories ("ydemo-data-XXXXXX" in the
                                // temporary folder), removed with the session
  int mnScratchLock = -1;       // the locked ".lock" of the scratch folder; -1 for none
  int mnTempFolder = -1;        // the temporary folder, held open while the scratch folder is
                                // recorded for the signals that end the run (tools/OutputRecord.h)
  int mnScratchRecord = -1;     // the scratch folder's entry in that record; -1 for none
  std::string mScratchError;    // why there is none, naming the temporary folder
  std::string mTempFolder;      // the temporary folder as messages name it
  std::string mLongestData;     // the longest path of the data merged under the scratch folder
  std::string mUnreadable;      // the first folder of the data root (or of the build's data
                                // merged with it) that cannot be read, and why; empty when none
};

// The sample world's camera portal on `portal`: its square as a brush model, standing in the hall
// before the path's last camera, its camera at the gallery's far end looking back down the rooms.
// False (nothing placed) when the session's world is not the sample world.
class CCObject;
bool PlaceDemoCameraPortal(CDemoSession& session, const CModel* world, CCObject* portal);

// A crowd of shadow casters in the sample world's hall: `count` copies of the breathing box
// (sample.ymm), ten along x 16 units apart, then ten rows along y 18 apart, then layers 8 apart
// upwards from (-180, -90, 40), after entity 0, the world's place.
struct SDemoCrowd
{
  std::vector<CCObject> mObjects;   // the world's place, then the casters
  std::vector<CCObject*> mList;     // the view's entity list: each of them
};
// Opens the session with stencil shadows on (an 8-bit stencil buffer), loads its world and places
// the crowd; false with the reason in the session's mError.
bool OpenDemoCrowd(CDemoSession& session, int count, SDemoCrowd& out);

// The demo's scene on a session's world, as the demo's frames show it: the sample models, client
// effects and camera portal (on the sample world) as the host's entities, and what moves besides
// the camera (the flickering light style, the light circling the camera, the video in the
// corner, the figure's walk).
class CDemoScene
{
public:
  CDemoScene(CDemoSession& session, const CModel* world);
  ~CDemoScene();
  CDemoScene(const CDemoScene&) = delete;
  CDemoScene& operator=(const CDemoScene&) = delete;
  // Puts the scene at `time` seconds of the timeline into the view.
  void At(SHostView& view, float time);

private:
  struct SParts;
  CDemoSession& mSession;
  std::unique_ptr<SParts> mpParts;
};

// The demo's own settings of the host's variables, before the session opens.
void DefineDemoSettings(CDemoSession& session);

// Parses "x,y,z,pitch,yaw,roll" into six floats; false when it is not six numbers.
bool ParseCamera(const char* text, float* out);
// Parses "WxH" with both from 1 to kDemoMaxSide (the pixels GL textures and views are sure to
// hold); false otherwise.
const int kDemoMaxSide = 8192;
bool ParseSize(const char* text, int* width, int* height);
// Parses a whole decimal number from 1 to `most`; false otherwise.
bool ParseCount(const char* text, int most, int* value);
// Parses a frame step in seconds, above 0 and at most kDemoMaxStep; false otherwise.
const float kDemoMaxStep = 3600.0f;
bool ParseStep(const char* text, float* seconds);
// Parses "NAME=VALUE" (a value may be empty, a name not); false otherwise.
bool ParseSetting(const char* text, std::pair<std::string, std::string>* setting);

SDemoResult RunDemo(const SDemoOptions& options);
