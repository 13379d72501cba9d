// Window, display modes, gamma, pixel format and context against the scripted display and the
// recording driver.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Common/CVars.h"
#include "tests/opengl/GLTestRenderer.h"

// The renderer sets and clears this flag: mfSetActive(0) on an unopened renderer clears it, and
// deactivating an opened full-screen renderer sets it to 1 while restoring the desktop mode.
extern int gbDesktopRestored;

// Each test starts from a freshly loaded recording driver and a host whose video variables ask for
// a 320x240 window with 32-bit colour, no alpha, a 24-bit depth buffer and 8 stencil bits.
class GLDisplay : public CGLRendererTest
{
protected:
  GLDisplay()
  {
    // The driver is reset before anything is registered, so no call log or failure switch carries
    // over from an earlier test.
    ResetRecordingGL();
    // The same recording driver answers to all three library names, so the selections
    // "OpenGL.3dfxOGL", "OpenGL.RecGL" and "OpenGL.myOpenGL32" each load it and differ only in the
    // driver kind the renderer derives from the name.
    for (const char* name : {"RecGL.dll", "3dfxOGL.dll", "myOpenGL32.dll"})
      RegisterRecordingGL(name);
    const char* vars[][2] = {{"vid_fullscreen", "0"}, {"vid_width", "320"}, {"vid_height", "240"},
                             {"vid_colordepth", "32"}, {"vid_alphadepth", "0"},
                             {"vid_zdepth", "24"},     {"vid_stencildepth", "8"},
                             {"vid_xpos", "10"},       {"vid_ypos", "20"},
                             {"vid_gamma", "1.0"}};
    for (auto& v : vars)
      mHost.mVariables.Define(v[0], v[1]);
    Load("OpenGL.RecGL");
  }

  // The driver's first pass, as the open sequence runs it before the mode is set.
  void Load(const char* selection)
  {
    // Unloading first lets a test call Load again for another selection without stacking
    // libraries.
    mpGL->mfUnloadLibrary();
    // The selection is written with an 80-byte limit into the global the loader reads.
    snprintf(gDriverName, 80, "%s", selection);
    ASSERT_EQ(mpGL->mfLoadLibrary(), 1);
    gbHas_GL = 1;
    mpGL->mfFindProcs(0);
    // Loading prints to the console, so the console is cleared here and each test's Printed() sees
    // only what mode setting writes.
    mHost.mConsole.Clear();
  }
  void Set(const char* name, const char* value) { mHost.mVariables.Set(name, value); }
  std::string Var(const char* name)
  {
    // A missing variable, or one with no string, yields "(none)", so a comparison fails with a
    // readable value instead of reading a null pointer.
    SHostCVar* v = mHost.mVariables.Find(name);
    return v && v->mStringValue ? v->mStringValue : "(none)";
  }
  int Count(const std::string& text, const std::string& part)
  {
    int n = 0;
    // The search restarts one character past each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      n++;
    return n;
  }
  std::string DisplayLog()
  {
    std::string all;
    // Each entry gets its own trailing newline, so one entry "X" yields "X\n", the form the
    // full-screen test compares whole.
    for (const std::string& line : DisplayStandIn().mLog)
      all += line + "\n";
    return all;
  }
};

TEST_F(GLDisplay, WindowedRequestMakesWindowAndContext)
{
  ASSERT_EQ(mpGL->mfSetMode(), 1);
  EXPECT_EQ(Var("vid_fullscreen"), "0");
  ASSERT_EQ(CountWindows(), 1);
  int w = 0, h = 0;
  ASSERT_TRUE(GetClientSize(mpGL->mGLC.mhWnd, &w, &h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(mHost.mWindow, mpGL->mGLC.mhWnd);
  EXPECT_EQ(mpGL->mWidth, 320);
  EXPECT_NE(mpGL->mGLC.mhGLRC, nullptr);
  // The RecGL selection gives driver kind 1, as the kind table further down also shows.
  EXPECT_EQ(mpGL->mGLC.mnDriverKind, 1);
  const std::string log = Printed(4);
  EXPECT_NE(log.find("Setting - Width: 320, Height: 240, (Windowed)\n...setting windowed mode\n"),
            std::string::npos);
  EXPECT_NE(log.find("Choose 1 pixel format\n"), std::string::npos);
  EXPECT_NE(log.find("PIXELFORMAT: Color(32 bits) Alpha(8 bits) Z(24 bits) Stencil(8 bits)\n"),
            std::string::npos);
  // The request asked for 0 alpha bits, but the format obtained has 8, and that depth is written
  // back to the host variable.
  EXPECT_EQ(Var("vid_alphadepth"), "8");
  EXPECT_EQ(mpGL->mStencilBits, 8);

  // Teardown takes everything down, and a second window can follow.
  mpGL->mfDestroyWindow();
  EXPECT_EQ(CountWindows(), 0);
  EXPECT_EQ(mHost.mWindow, nullptr);
  EXPECT_EQ(mpGL->mGLC.mhGLRC, nullptr);
  EXPECT_EQ(mpGL->mfSetMode(), 1);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "");
}

TEST_F(GLDisplay, FullScreenRequestChangesTheModeAndTeardownRestoresIt)
{
  Set("vid_fullscreen", "1");
  Set("vid_width", "800");
  Set("vid_height", "600");
  ASSERT_EQ(mpGL->mfSetMode(), 1);
  EXPECT_EQ(Var("vid_fullscreen"), "1");
  EXPECT_EQ(mpGL->mbModeChanged, 1);
  // No refresh rate is set, so the mode change goes out with rate 0.
  EXPECT_EQ(DisplayLog(), "CDS 800x600x32@0 fields 0x1c0000 flags 0x4 -> 0\n");
  mpGL->mfDestroyWindow();
  EXPECT_EQ(mpGL->mbModeChanged, 0);
  EXPECT_EQ(DisplayStandIn().mLog.back(), "CDS restore");
}

// A rejected request takes the first enumerated mode that is large enough, even when a later one
// is closer.
TEST_F(GLDisplay, RejectedModeFallsToTheFirstLargeEnoughMode)
{
  Set("vid_fullscreen", "1");
  Set("vid_width", "700");
  Set("vid_height", "500");
  ASSERT_EQ(mpGL->mfSetMode(), 1);
  // 700x500 is rejected as a bad mode, and the first enumerated mode at least that large, 800x600
  // at 16 bits, is accepted and then written back to all three host variables.
  EXPECT_NE(Printed(4).find("...failed\nBad mode\n...Trying next higher resolution\n"
                            "...ok (800 x 600 x 16)\n"),
            std::string::npos);
  EXPECT_EQ(Var("vid_width"), "800");
  EXPECT_EQ(Var("vid_height"), "600");
  EXPECT_EQ(Var("vid_colordepth"), "16");
  EXPECT_EQ(Var("vid_fullscreen"), "1");
}

// One display-change result code and the reason line the renderer prints for it.
struct ReasonCase
{
  LONG mResult;
  const char* mLine;
};

TEST_F(GLDisplay, ReasonLinesOfDisplayChanges)
{
  // Unlisted codes fall to a generic line carrying the number, as -7 gives "Unknown error -7".
  const ReasonCase cases[] = {{1, "Restart required\n"}, {-1, "DISP_CHANGE_FAILED\n"},
                              {-2, "Bad mode\n"},        {-3, "Not updated\n"},
                              {-4, "Bad flags\n"},       {-5, "Bad param\n"},
                              {-7, "Unknown error -7\n"}};
  // With no enumerated modes there is no higher resolution to try, so the reason is printed a
  // second time after "failed: ", and mfCreateWindow still returns 1.
  DisplayStandIn().mModes.clear();
  for (const ReasonCase& c : cases)
  {
    SCOPED_TRACE(c.mLine);
    mHost.mConsole.Clear();
    DisplayStandIn().mModeResults = {c.mResult};
    EXPECT_EQ(mpGL->mfCreateWindow(1, 800, 600), 1);
    EXPECT_NE(Printed(4).find(std::string("...failed\n") + c.mLine +
                              "...Trying next higher resolution\nfailed: " + c.mLine),
              std::string::npos);
  }
}

TEST_F(GLDisplay, NoFullScreenModeFallsBackToAWindowOfTheSameSize)
{
  // With no full-screen modes the renderer falls back to a window of the requested 320x240 and
  // sets the host's vid_fullscreen back to 0.
  DisplayStandIn().mModes.clear();
  Set("vid_fullscreen", "1");
  ASSERT_EQ(mpGL->mfSetMode(), 1);
  EXPECT_NE(Printed(4).find("CRender3DOpenGL::mfSetMode - fullscreen unavailable in this mode\n"),
            std::string::npos);
  EXPECT_EQ(Var("vid_fullscreen"), "0");
  int w = 0, h = 0;
  GetClientSize(mpGL->mGLC.mhWnd, &w, &h);
  EXPECT_EQ(w, 320);
}

// A failing context drops the alpha bits once, then tries the safe mode, then gives up; a host
// that does not take the new alpha value cannot keep the loop going.
TEST_F(GLDisplay, FailingContextDropsAlphaThenGivesUp)
{
  // Every context creation fails from here on, so each retry in mfSetMode fails too.
  RecordingGL().mbFailContext = true;
  for (bool hostUpdates : {true, false})
  {
    SCOPED_TRACE(hostUpdates);
    mHost.mConsole.Clear();
    Set("vid_alphadepth", "8");
    // The setter is saved and restored around the call, so the no-op one below affects only the
    // second case.
    PFN_SetVariable saved = gpfnSetVariable;
    if (!hostUpdates)
      gpfnSetVariable = [](const char*, const char*) {};
    EXPECT_EQ(mpGL->mfSetMode(), 0);
    gpfnSetVariable = saved;
    const std::string log = Printed(4);
    // The alpha drop is printed exactly once in both cases; when the host ignores the new value,
    // the retry is not repeated, so there are 2 init failures instead of 3 and vid_alphadepth
    // stays at "8".
    EXPECT_EQ(Count(log, "Assume AlphaBits = 0\n"), 1);
    EXPECT_NE(log.find("CRender3DOpenGL::mfSetMode - invalid mode\n"), std::string::npos);
    EXPECT_NE(log.find("CRender3DOpenGL::mfSetMode - could not revert to safe mode\n"),
              std::string::npos);
    EXPECT_EQ(Count(log, "InitGL failed\n"), hostUpdates ? 3 : 2);
    EXPECT_EQ(Var("vid_alphadepth"), hostUpdates ? "0" : "8");
    EXPECT_EQ(CountWindows(), 0);
  }
}

TEST_F(GLDisplay, FailedWindowCreationFailsTheAttempt)
{
  // A failed window leaves mhDC null and makes mfSetOpenGLWindow return 0, and mfSetMode then
  // fails as well.
  DisplayStandIn().mbFailCreateWindow = true;
  EXPECT_EQ(mpGL->mfSetOpenGLWindow(320, 240, 0), 0);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), "Couldn't create window\n");
  EXPECT_EQ(mpGL->mGLC.mhDC, nullptr);
  EXPECT_EQ(mpGL->mfSetMode(), 0);
}

// Desktop depth, requested colour depth, full-screen flag, driver kind, and whether the low-depth
// message box is expected.
struct LowDepthCase
{
  int mDesktopBits, mColourBits, mFullScreen, mDriverKind;
  bool mBox;
};

TEST_F(GLDisplay, LowDesktopDepthAsksTheUser)
{
  // With the same 24-bit desktop and full-screen request, kind 0 gets the box and kind 2 does not;
  // a 16-bit desktop, a request for 8 bits, or full screen over an 8-bit desktop gets no box in
  // these rows.
  const LowDepthCase cases[] = {
      {24, 0, 1, 0, true},   {24, 0, 1, 2, false}, {16, 32, 0, 0, false}, {8, 32, 0, 1, true},
      {8, 8, 0, 0, false},   {8, 32, 1, 0, false}, {24, 16, 0, 1, true},
  };
  // Cancelling the box makes mfCreateWindow return 2, which the loop checks wherever a box
  // appears.
  DisplayStandIn().mMessageBoxAnswer = IDCANCEL;
  for (const LowDepthCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.mDesktopBits << " " << c.mColourBits << " "
                                    << c.mFullScreen << " " << c.mDriverKind);
    DisplayStandIn().mLog.clear();
    DisplayStandIn().mnDesktopBits = c.mDesktopBits;
    Set("vid_colordepth", std::to_string(c.mColourBits).c_str());
    mpGL->mGLC.mnDriverKind = c.mDriverKind;
    int r = mpGL->mfCreateWindow(c.mFullScreen, 320, 240);
    const std::string log = DisplayLog();
    // The log is cleared before each case, so comparing the position with 0 requires the box to be
    // the first display event.
    EXPECT_EQ(log.find("MessageBox <Low Desktop Color Depth> 0x31: It is highly unlikely") == 0, c.mBox);
    if (c.mBox)
    {
      EXPECT_EQ(r, 2);
    }
    // Each case tears its window down so the next one starts without a window or a changed mode.
    mpGL->mfDestroyWindow();
  }
}

TEST_F(GLDisplay, RefreshRateGoesWithAnExplicitDepthOnly)
{
  mHost.mVariables.Set("r_displayRefresh", "85");
  // Setting the host variable must reach the renderer's own r_displayRefresh before the two
  // requests.
  ASSERT_EQ(r_displayRefresh.mIntValue, 85);
  Set("vid_colordepth", "0");
  mpGL->mfCreateWindow(1, 800, 600);
  Set("vid_colordepth", "32");
  mpGL->mfCreateWindow(1, 800, 600);
  const auto& log = DisplayStandIn().mLog;
  // Both requests log 32 bits at 85 Hz, but with different field masks; the first request, with
  // depth 0, uses the desktop depth of 32 and says so on the console.
  EXPECT_EQ(log[0], "CDS 800x600x32@85 fields 0x1c0000 flags 0x4 -> 0");
  EXPECT_NE(std::find(log.begin(), log.end(), "CDS 800x600x32@85 fields 0x5c0000 flags 0x4 -> 0"),
            log.end());
  EXPECT_NE(Printed(4).find("...attempting to use desktop display depth of 32\n"), std::string::npos);
}

TEST_F(GLDisplay, FlatGammaRampWritesGammaDat)
{
  // Only channel 0 of the device ramp is filled, every entry with the same value, so that channel
  // is flat.
  for (int i = 0; i < 256; i++)
    DisplayStandIn().mGammaRamp[0][i] = 0x8080;
  // The 3dfx entry point's ramp is taken as it is.
  mpGL->mfInitGamma();
  EXPECT_TRUE(mpGL->mFeatures & RFT_HWGAMMA);
  EXPECT_EQ(RecordingGL().mCalls.back(), GLCallText("wglGetDeviceGammaRamp3DFX", GetDC(nullptr),
                                                    (void*)mpGL->mSavedGammaRamp));

  // Without the 3dfx entry point the flat ramp is read as broken: hardware gamma is switched off
  // and a 256-line Gamma.dat is written, one line per index with three hex words.
  wglGetDeviceGammaRamp3DFX = nullptr;
  mpGL->mfInitGamma();
  EXPECT_FALSE(mpGL->mFeatures & RFT_HWGAMMA);
  EXPECT_EQ(Printed(3), "Device has broken gamma support, generated 'Gamma.dat'\n");
  std::ifstream in("Gamma.dat");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 256u);
  // The first word is the stored flat value; the other two run from 0000 at index 0 to ffff at
  // index 255.
  EXPECT_EQ(lines[0], "8080 0000 0000");
  EXPECT_EQ(lines[255], "8080 ffff ffff");

  // With r_NoHWgamma set, hardware gamma stays off.
  mHost.mVariables.Set("r_NoHWgamma", "1");
  mpGL->mfInitGamma();
  EXPECT_FALSE(mpGL->mFeatures & RFT_HWGAMMA);
}

// Inputs (gamma text, full screen, colour bits, requested overbright bits) and the expected
// results: stored gamma, shift, 255 shifted right, inverse scale and one table entry.
struct GammaCase
{
  const char* mGamma;
  int mFullScreen, mColourBits, mOverbright;
  const char* mGammaAfter;
  int mShift, mScale255;
  float mScale;
  int mAt64;  // table entry 64
};

TEST_F(GLDisplay, GammaTableAndOverbrightShift)
{
  // With 3 overbright bits asked, the shift is 0 windowed, 2 full screen at 32 bits and 1 at 16,
  // giving 255>>2 = 63 with scale 0.25; entry 64 becomes 64<<2 = 256, held at 255. Gamma 5 is
  // stored as 3.0 and 0.2 as 0.5, and entry 64 matches 255·(64/255)^(1/g): 161 for 3 and 16 for
  // 0.5.
  const GammaCase cases[] = {
      {"1.0", 0, 32, 3, "1.0", 0, 255, 1.0f, 64},
      {"1.0", 1, 32, 3, "1.0", 2, 63, 0.25f, 255},
      {"1.0", 1, 16, 3, "1.0", 1, 127, 0.5f, 128},
      {"5", 0, 32, 0, "3.0", 0, 255, 1.0f, 161},
      {"0.2", 0, 32, 0, "0.5", 0, 255, 1.0f, 16},
  };
  wglGetDeviceGammaRamp3DFX = nullptr;
  wglSetDeviceGammaRamp3DFX = nullptr;
  mpGL->mfInitGamma();
  ASSERT_TRUE(mpGL->mFeatures & RFT_HWGAMMA);
  // mfSetGamma writes the device ramp through mhDC, so it is pointed at the screen DC here and
  // cleared again after the loop.
  mpGL->mGLC.mhDC = GetDC(nullptr);
  for (const GammaCase& c : cases)
  {
    SCOPED_TRACE(c.mGamma);
    Set("vid_gamma", c.mGamma);
    mpGL->mbFullScreen = c.mFullScreen;
    mpGL->mColorBits = c.mColourBits;
    mHost.mVariables.Set("r_OverbrightBits", std::to_string(c.mOverbright).c_str());
    mpGL->mfSetGamma();
    EXPECT_EQ(Var("vid_gamma"), c.mGammaAfter);
    EXPECT_EQ(mpGL->mnOverbright, c.mShift);
    EXPECT_EQ(mpGL->mnOverbright255, c.mScale255);
    EXPECT_FLOAT_EQ(mpGL->mfInvOverbright, c.mScale);
    EXPECT_EQ(mpGL->mGammaTable[64], c.mAt64);
    EXPECT_EQ(mpGL->mGammaTable[0], 0);
    EXPECT_EQ(mpGL->mGammaTable[255], 255);
    EXPECT_EQ(mpGL->mPreGammaTable[200], 200);
    // The device ramp carries the table in both bytes of each entry.
    EXPECT_EQ(DisplayStandIn().mGammaRamp[1][64], c.mAt64 * 257);
  }
  mpGL->mGLC.mhDC = nullptr;
}

TEST_F(GLDisplay, GammaTableIsTheIdentityWithoutAHostGamma)
{
  // Without a host vid_gamma, mfSetGamma must leave every entry of the table equal to its index.
  mHost.mVariables.Remove("vid_gamma");
  ASSERT_EQ(mHost.mServices.pfnFindVariable("vid_gamma"), nullptr);
  mpGL->mbFullScreen = 0;
  mpGL->mfSetGamma();
  for (int i = 0; i < 256; i++)
    ASSERT_EQ(mpGL->mGammaTable[i], i);
}

TEST_F(GLDisplay, ActivationOfAClosedOrWindowedRenderer)
{
  // A closed renderer refuses activation and clears the flag.
  gbDesktopRestored = 1;
  EXPECT_EQ(mpGL->mfSetActive(0), 0);
  EXPECT_EQ(gbDesktopRestored, 0);
  mpGL->mbOpened = 1;
  EXPECT_EQ(mpGL->mfSetActive(0), 1);
  EXPECT_EQ(mpGL->mfSetActive(1), 1);
  // Activating or deactivating an opened windowed renderer makes no display change.
  EXPECT_TRUE(DisplayStandIn().mLog.empty());
  mpGL->mbFullScreen = 1;
  // Deactivating in full screen restores the desktop once and sets the flag.
  EXPECT_EQ(mpGL->mfSetActive(0), 1);
  EXPECT_EQ(gbDesktopRestored, 1);
  EXPECT_EQ(DisplayStandIn().mLog, std::vector<std::string>{"CDS restore"});
  // Both globals outlive the fixture, so they are put back here.
  mpGL->mbOpened = 0;
  gbDesktopRestored = 0;
}

// ---------------------------------------------------------------------------------------------
// Pixel format and context

struct KindCase
{
  // A driver selection and the kind the renderer derives from it.
  const char* mSelection;
  int mKind;
};

TEST_F(GLDisplay, DriverKindFromTheSelectionText)
{
  const KindCase cases[] = {{"OpenGL.3dfxOGL", 2}, {"OpenGL.RecGL", 1}, {"OpenGL.myOpenGL32", 0}};
  for (const KindCase& c : cases)
  {
    SCOPED_TRACE(c.mSelection);
    mpGL->mfDestroyWindow();
    Load(c.mSelection);
    ASSERT_EQ(mpGL->mfSetMode(), 1);
    EXPECT_EQ(mpGL->mGLC.mnDriverKind, c.mKind);
    // The system library's formats come from GDI32, any other driver's from its own WGL.
    bool wgl = false;
    for (const std::string& call : RecordingGL().mCalls)
      wgl |= call.rfind("wglChoosePixelFormat", 0) == 0;
    EXPECT_EQ(wgl, c.mKind != 0);
    // Clearing the calls keeps one case's wgl calls out of the next.
    RecordingGL().mCalls.clear();
  }
}

TEST_F(GLDisplay, FormatsAreLoggedAndTheObtainedDepthsReported)
{
  PIXELFORMATDESCRIPTOR f{};
  f.nSize = sizeof(f);
  f.nVersion = 1;
  f.dwFlags = PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW;
  f.cColorBits = 32;
  f.cDepthBits = 24;
  // All 24 formats lack alpha and stencil bits.
  DisplayStandIn().mPixelFormats.assign(24, f);
  Set("vid_alphadepth", "8");
  ASSERT_EQ(mpGL->mfSetMode(), 1);
  const std::string log = Printed(4);
  // Each of the 24 formats is logged, and the last has its flags, pixel type and bit counts in
  // full.
  EXPECT_EQ(Count(log, "Pixel format: "), 24);
  EXPECT_NE(log.find("Pixel format: 24...\n"), std::string::npos);
  EXPECT_NE(log.find("   Flags:  PFD_DRAW_TO_WINDOW PFD_SUPPORT_OPENGL PFD_DOUBLEBUFFER\n"
                     "   Pixel Type: 0\n   Bits: Color=32 R=0 G=0 B=0 A=0\n"
                     "   Bits: Accum=0 Depth=24 Stencil=0\n"),
            std::string::npos);
  // No destination alpha on this device: the context is made, and the host learns so.
  EXPECT_EQ(Count(log, "Assume AlphaBits"), 0);
  EXPECT_EQ(Var("vid_alphadepth"), "0");
  EXPECT_EQ(Var("vid_stencildepth"), "0");
}

struct SoftwareCase
{
  const char* mSelection;
  const char* mRenderer;
  const char* mAllowSoftware;
  int mResult;
};

TEST_F(GLDisplay, GenericSoftwareRendererNeedsPermission)
{
  // Case does not matter in these rows; permission lets the generic renderer through only with the
  // myOpenGL32 selection, while with RecGL it fails even when allowed, and "GDI Generic 2" passes
  // without permission.
  const SoftwareCase cases[] = {
      {"OpenGL.myOpenGL32", "GDI Generic", "0", 0},
      {"OpenGL.myOpenGL32", "gdi generic", "1", 1},
      {"OpenGL.RecGL", "GDI GENERIC", "1", 0},
      {"OpenGL.RecGL", "GDI Generic 2", "0", 1},
  };
  for (const SoftwareCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.mSelection << " " << c.mRenderer << " " << c.mAllowSoftware);
    mpGL->mfDestroyWindow();
    Load(c.mSelection);
    RecordingGL().mRenderer = c.mRenderer;
    mHost.mVariables.Set("gl_AllowSoftware", c.mAllowSoftware);
    // The generic-format flag is reset for each case so it does not carry over.
    mpGL->mGLC.mbGenericFormat = 0;
    EXPECT_EQ(mpGL->mfSetOpenGLWindow(320, 240, 0), c.mResult);
    // The message is printed once when the attempt fails and not at all when it succeeds, and a
    // failure leaves neither a DC nor a context.
    EXPECT_EQ(Count(Printed(4), "No hardware acceleration enabled\n"), 1 - c.mResult);
    EXPECT_EQ(mpGL->mGLC.mhDC != nullptr, c.mResult == 1);
    EXPECT_EQ(mpGL->mGLC.mhGLRC != nullptr, c.mResult == 1);
  }
}

TEST_F(GLDisplay, StereoNotObtainedIsSwitchedOff)
{
  mHost.mVariables.Set("gl_Stereo", "1");
  ASSERT_EQ(mpGL->mfSetMode(), 1);
  // The recording driver's formats give no stereo, so the renderer switches the variable and the
  // stereo feature off.
  EXPECT_NE(Printed(4).find("...failed to select stereo pixel format\n"), std::string::npos);
  EXPECT_EQ(Var("gl_stereo"), "0");
  EXPECT_FALSE(mpGL->mFeatures & RFT_STEREO);
}

// Renderer text, the card kind expected for it, and whether mode changes stay allowed.
struct CardCase
{
  const char* mRenderer;
  int mKind;
  int mAllowModeChange;
};

TEST_F(GLDisplay, CardKindFromTheRendererText)
{
  // Only the two 3Dlabs rows forbid mode changes, and only the generic row turns gl_finish on.
  const CardCase cases[] = {
      {"3Dfx/Voodoo Rush", 4, 1},  {"Voodoo3 (tm)", 1, 1},       {"GLide bridge", 1, 1},
      {"3Dlabs PERMEDIA2", 0x100, 0}, {"GLINT 500TX", 0x200, 0}, {"GLZICD", 0x1000, 1},
      {"GDI Generic", 0x1000000, 1}, {"PowerVR PCX2", 0x20, 1},  {"llvmpipe (LLVM 15)", (int)0x80000000u, 1},
  };
  for (const CardCase& c : cases)
  {
    SCOPED_TRACE(c.mRenderer);
    // gl_finish is reset for each case so that only the generic row's own setting shows.
    Set("gl_finish", "0");
    mpGL->mfSetCardKind(c.mRenderer);
    EXPECT_EQ(mpGL->mGLC.mnCardKind, c.mKind);
    EXPECT_EQ(mpGL->mGLC.mbAllowModeChange, c.mAllowModeChange);
    EXPECT_EQ(Var("gl_finish"), c.mKind == 0x1000000 ? "1" : "0");
  }
}
