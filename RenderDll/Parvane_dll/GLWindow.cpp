// Window, display modes and gamma of the OpenGL back-end.
#include <cmath>
#include <cstring>

#include "Platform/Win32/Windows.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

// The full-screen mode handed to ChangeDisplaySettingsA; each full-screen attempt in
// mfCreateWindow zeroes and refills it.
DEVMODEA gModeRequest;
// Set when deactivation put the desktop's mode back. mfSetActive reopens the renderer on the next
// activation only while this is set; mfClearActivation and an unopened renderer clear it.
int gbDesktopRestored;

namespace
{
// Used both as the window class name and as the name of the icon resource loaded from the
// instance.
const char* const kWindowClass = "Yelvar";

// The reason line of a display-change result.
void ReasonLine(LONG result, char* line, size_t size)
{
  switch (result)
  {
    case DISP_CHANGE_RESTART: snprintf(line, size, "Restart required\n"); break;
    case DISP_CHANGE_FAILED: snprintf(line, size, "DISP_CHANGE_FAILED\n"); break;
    case DISP_CHANGE_BADMODE: snprintf(line, size, "Bad mode\n"); break;
    case DISP_CHANGE_NOTUPDATED: snprintf(line, size, "Not updated\n"); break;
    case DISP_CHANGE_BADFLAGS: snprintf(line, size, "Bad flags\n"); break;
    case DISP_CHANGE_BADPARAM: snprintf(line, size, "Bad param\n"); break;
    default: snprintf(line, size, "Unknown error %d\n", (int)result); break;
  }
}

// A host without the variable passes null, which is skipped.
void ClearModified(SHostCVar* var)
{
  if (var)
    var->mFlags &= ~VF_MODIFIED;
}
}  // namespace

// Returns 1 once any window with a GL context exists, and 0 only when even the 640x480 window
// fails. mfCreateWindow's results drive the fallbacks: 0 means done, 1 means no full-screen mode
// took, and 2 means any other failure.
int CRender3DOpenGL::mfSetMode()
{
  RGUARD("CRender3DOpenGL::mfSetMode")
  {
    SHostCVar* fullScreen = HostVar("vid_fullscreen");
    SHostCVar* height = HostVar("vid_height");
    SHostCVar* width = HostVar("vid_width");
    SHostCVar* alpha = HostVar("vid_alphadepth");

    // A driver that cannot change the display keeps the present full-screen setting.
    if (fullScreen && (fullScreen->mFlags & VF_MODIFIED) && !mGLC.mbAllowModeChange)
    {
      GLPrint(4, "CRender3DOpenGL::mfSetMode - CDS not allowed with this driver\n");
      // Sets the opposite of the requested value, so a toggle the driver cannot make is undone.
      HostSetVar("vid_fullscreen", "%s", fullScreen->mIntValue == 0 ? "1" : "0");
    }

    // The requested mode; while it fails with destination alpha, try again without.
    int r;
    // Each pass retries the same size and mode; only the alpha depth changes between passes.
    for (;;)
    {
      // Cleared before each attempt so the request counts as handled whatever the outcome.
      ClearModified(fullScreen);
      r = mfCreateWindow(HostVarInt(fullScreen), HostVarInt(width), HostVarInt(height));
      if (r == 0)
      {
        // Reports what was achieved: "1" only if a display mode change actually succeeded.
        HostSetVar("vid_fullscreen", "%s", mbModeChanged ? "1" : "0");
        return 1;
      }
      // Without an alpha request, a retry would repeat the same failure; `r` keeps that failure's
      // code.
      if (!alpha || alpha->mIntValue == 0)
        break;
      GLPrint(4, "Assume AlphaBits = 0\n");
      HostSetVar("vid_alphadepth", "0");
      // A host that does not take the new value would keep us here for ever.
      if (alpha->mIntValue != 0)
        break;
    }

    // No full-screen mode: the same size in a window.
    if (r == 1)
    {
      // The requested size is kept; only full screen is given up.
      HostSetVar("vid_fullscreen", "0");
      ClearModified(fullScreen);
      GLPrint(4, "CRender3DOpenGL::mfSetMode - fullscreen unavailable in this mode\n");
      if (mfCreateWindow(0, HostVarInt(width), HostVarInt(height)) == 0)
      {
        HostSetVar("vid_fullscreen", "%s", mbModeChanged ? "1" : "0");
        return 1;
      }
    }
    else
      GLPrint(4, "CRender3DOpenGL::mfSetMode - invalid mode\n");

    // The safe mode.
    if (mfCreateWindow(0, 640, 480) == 0)
    {
      // Only this fallback changes the size, so only here are the size variables rewritten.
      HostSetVar("vid_width", "640");
      HostSetVar("vid_height", "480");
      return 1;
    }
    GLPrint(4, "CRender3DOpenGL::mfSetMode - could not revert to safe mode\n");
    return 0;
  }
  RUNGUARD;
}

// Returns 0 with a window, 1 when no full-screen mode was accepted, and 2 when the user cancels or
// the window or context fails. For example, on a 24-bit desktop with vid_colordepth 0 the warning
// box appears for both window kinds, while a 32-bit full-screen request on the same desktop skips
// it.
int CRender3DOpenGL::mfCreateWindow(int fullScreen, int width, int height)
{
  RGUARD("CRender3DOpenGL::mfCreateWindow")
  {
    const int colourBits = HostVarInt("vid_colordepth");
    const int alphaBits = HostVarInt("vid_alphadepth");
    GLPrint(4, "Initializing OpenGL display...\n");
    GLPrint(4, "Setting - Width: %i, Height: %i, (%s)\n", width, height,
            fullScreen ? "Full screen" : "Windowed");

    HWND desktop = GetDesktopWindow();
    HDC desktopDC = GetDC(desktop);
    // Kept for the full-screen request when no colour depth is asked for.
    mGLC.mnDesktopBits = GetDeviceCaps(desktopDC, BITSPIXEL);
    ReleaseDC(desktop, desktopDC);

    // A desktop of too few colours (or 24 bits, which the accelerators of the time could not
    // draw into) rarely gives a usable window: the user decides.
    const int desktopBits = mGLC.mnDesktopBits;
    if (mGLC.mnDriverKind != 2 && (desktopBits < 15 || desktopBits == 24) &&
        (colourBits == 0 || (!fullScreen && colourBits >= 15)))
    {
      int answer = MessageBoxA(
          nullptr,
          "It is highly unlikely that a correct\nwindowed display can be initialized with\nthe "
          "current desktop display depth.  Select\n'Ok' to try any way.  Press 'Cancel' if you "
          "have a 3Dfx Voodoo, Voodoo-2, or Voodoo Rush\n3D accelerator installed, or if you "
          "otherwise\nwish to quit.",
          "Low Desktop Color Depth", MB_OKCANCEL | MB_ICONEXCLAMATION);
      if (answer != IDOK)
        return 2;
    }

    if (!fullScreen)
    {
      GLPrint(4, "...setting windowed mode\n");
      // A null mode restores the registry's mode, so the window draws into the desktop's format.
      ChangeDisplaySettingsA(nullptr, 0);
      return mfSetOpenGLWindow(width, height, 0) ? 0 : 2;
    }

    // Full screen: the requested size, the requested or the desktop's depth.
    GLPrint(4, "...attempting to use full screen\n");
    // Zeroed so that no field of the previous attempt carries over.
    memset(&gModeRequest, 0, sizeof(gModeRequest));
    gModeRequest.dmSize = sizeof(gModeRequest);
    gModeRequest.dmPelsWidth = (DWORD)width;
    gModeRequest.dmPelsHeight = (DWORD)height;
    gModeRequest.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    if (r_displayRefresh.mIntValue)
    {
      gModeRequest.dmDisplayFrequency = (DWORD)r_displayRefresh.mIntValue;
      gModeRequest.dmFields |= DM_DISPLAYFREQUENCY;
    }
    // The old window goes first; mfDestroyWindow also puts the desktop back if this renderer had
    // changed it.
    if (mGLC.mhWnd)
      mfDestroyWindow();
    if (colourBits)
    {
      gModeRequest.dmFields |= DM_BITSPERPEL;
      gModeRequest.dmBitsPerPel = (DWORD)colourBits;
      GLPrint(4, "...attempting to use colorsbits: %d\n", colourBits);
    }
    else
    {
      // A plain assignment, which also drops DM_DISPLAYFREQUENCY: with the desktop's depth no
      // refresh rate is requested.
      gModeRequest.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
      gModeRequest.dmBitsPerPel = (DWORD)desktopBits;
      GLPrint(4, "...attempting to use desktop display depth of %d\n", desktopBits);
    }
    GLPrint(4, "...attempting to use alphabits: %d\n", alphaBits);
    GLPrint(4, "...calling CDS\n");
    LONG result = ChangeDisplaySettingsA(&gModeRequest, CDS_FULLSCREEN);
    if (result == DISP_CHANGE_SUCCESSFUL)
    {
      // Set before the window is made, so that a failed window's teardown restores the desktop.
      mbModeChanged = 1;
      GLPrint(4, "...ok\n");
      return mfSetOpenGLWindow(width, height, fullScreen) ? 0 : 2;
    }

    // Rejected: the first enumerated mode that is large enough, in the display's own order.
    char reason[64];
    ReasonLine(result, reason, sizeof(reason));
    GLPrint(4, "...failed\n");
    GLPrint(4, "%s", reason);
    GLPrint(4, "...Trying next higher resolution\n");
    DEVMODEA mode;
    // The modes come in the driver's enumeration order. Asking for 800x600 with 640x480x16 and
    // 1024x768x16 listed, the first is skipped and 1024x768 is tried.
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); i++)
    {
      if (mode.dmPelsWidth < (DWORD)width || mode.dmPelsHeight < (DWORD)height ||
          mode.dmBitsPerPel < 15)
        continue;
      if (mGLC.mhWnd)
        mfDestroyWindow();
      result = ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
      if (result != DISP_CHANGE_SUCCESSFUL)
        continue;
      mbModeChanged = 1;
      GLPrint(4, "...ok (%d x %d x %d)\n", (int)mode.dmPelsWidth, (int)mode.dmPelsHeight,
              (int)mode.dmBitsPerPel);
      // A failed window has already torn down and restored the desktop, so the loop can go on to
      // the next mode.
      if (!mfSetOpenGLWindow((int)mode.dmPelsWidth, (int)mode.dmPelsHeight, fullScreen))
        continue;
      // The variables now report the mode actually in use rather than the one requested.
      HostSetVar("vid_height", "%d", (int)mode.dmPelsHeight);
      HostSetVar("vid_width", "%d", (int)mode.dmPelsWidth);
      HostSetVar("vid_colordepth", "%d", (int)mode.dmBitsPerPel);
      return 0;
    }
    ReasonLine(result, reason, sizeof(reason));
    GLPrint(4, "failed: %s", reason);
    // 1 makes mfSetMode try the same size in a window.
    return 1;
  }
  RUNGUARD;
}

// Returns 1 with a shown window and an initialised GL context; on failure everything made so far
// is torn down and 0 is returned.
int CRender3DOpenGL::mfSetOpenGLWindow(int width, int height, int fullScreen)
{
  RGUARD("CRender3DOpenGL::mfSetOpenGLWindow")
  {
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    // CS_OWNDC gives the window one private device context for its whole life, which the GL
    // context is made on.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = mGLC.mpfnWndProc;
    wc.hInstance = mGLC.mhInstance;
    wc.hIcon = LoadIconA(mGLC.mhInstance, kWindowClass);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = kWindowClass;
    // A failed registration is only logged; window creation is still attempted.
    if (!RegisterClassA(&wc))
      gpConsole->ErrorPrintf("Couldn't register window class (%s)\n", kWindowClass);

    const DWORD exStyle = fullScreen ? WS_EX_TOPMOST : 0;
    const DWORD style = fullScreen ? (WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS)
                                   : (WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
    RECT r = {0, 0, width, height};
    // Grows the rectangle by the frame and caption, so that the client area is exactly width x
    // height.
    AdjustWindowRect(&r, style, FALSE);
    // Full screen starts at the origin; a window starts at the host's saved position.
    const int x = fullScreen ? 0 : HostVarInt("vid_xpos");
    const int y = fullScreen ? 0 : HostVarInt("vid_ypos");

    mGLC.mhWnd = CreateWindowExA(exStyle, kWindowClass, mGLC.mCaption, style, x, y, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, mGLC.mhInstance, nullptr);
    if (!mGLC.mhWnd)
    {
      // Without a window there is nothing to draw into: this attempt fails.
      gpConsole->ErrorPrintf("Couldn't create window\n");
      mfDestroyWindow();
      return 0;
    }
    ShowWindow(mGLC.mhWnd, SW_SHOW);
    UpdateWindow(mGLC.mhWnd);
    SetForegroundWindow(mGLC.mhWnd);
    SetFocus(mGLC.mhWnd);

    // The host's copy of the handle follows the new window.
    if (gpWindow)
      *gpWindow = mGLC.mhWnd;
    mWidth = width;
    mHeight = height;

    if (!mfInitGLContext())
    {
      mfDestroyWindow();
      GLPrint(4, "InitGL failed\n");
      return 0;
    }
    return 1;
  }
  RUNGUARD;
}

// Each handle is checked before release, so a partly built window tears down too. The context is
// released and deleted before its device context and window go.
void CRender3DOpenGL::mfDestroyWindow()
{
  RGUARD("CRender3DOpenGL::mfDestroyWindow")
  {
    // The lightmap pixel buffer shares this context's objects: it goes with it, and the next
    // upload bracket makes it again.
    GL_FreeLightmapPBuffer();
    // The entry point may not be loaded; that counts as a failure and is only warned about.
    if (!wglMakeCurrent || !wglMakeCurrent(nullptr, nullptr))
      GLPrint(7, "WARNING: DestroyWindow - wglMakeCurrent failed\n");
    if (mGLC.mhGLRC)
    {
      if (!wglDeleteContext || !wglDeleteContext(mGLC.mhGLRC))
        GLPrint(7, "WARNING: DestroyWindow - wglDeleteContext failed\n");
      mGLC.mhGLRC = nullptr;
    }
    // What the unit caches said went with the context.
    GL_ForgetUnits();
    if (mGLC.mhDC)
    {
      if (!ReleaseDC(mGLC.mhWnd, mGLC.mhDC))
        GLPrint(7, "WARNING: DestroyWindow - ReleaseDC failed\n");
      mGLC.mhDC = nullptr;
    }
    if (mGLC.mhWnd)
    {
      DestroyWindow(mGLC.mhWnd);
      // The host must not keep a handle to a window that is gone.
      if (gpWindow && *gpWindow == mGLC.mhWnd)
        *gpWindow = nullptr;
      mGLC.mhWnd = nullptr;
    }
    // Pairs with the RegisterClassA made for every window.
    UnregisterClassA(kWindowClass, mGLC.mhInstance);
    if (mbModeChanged)
    {
      ChangeDisplaySettingsA(nullptr, 0);
      mbModeChanged = 0;
    }
  }
  RUNGUARD;
}

// Returns 0 when the entry point is missing or the call fails.
int CRender3DOpenGL::mfMakeCurrent()
{
  return (wglMakeCurrent && wglMakeCurrent(mGLC.mhDC, mGLC.mhGLRC)) ? 1 : 0;
}

// Returns 0 only for an unopened renderer. For example, in full screen, deactivating restores the
// desktop once; the next activation closes and reopens the renderer, which sets the mode again.
int CRender3DOpenGL::mfSetActive(int active)
{
  if (!mbOpened)
  {
    gbDesktopRestored = 0;
    return 0;
  }
  if (!active)
  {
    if (mbFullScreen && !gbDesktopRestored)
    {
      ChangeDisplaySettingsA(nullptr, 0);
      gbDesktopRestored = 1;
    }
    return 1;
  }
  if (mbFullScreen && gbDesktopRestored)
  {
    gbDesktopRestored = 0;
    mfClose(1);
    mfOpen("Zentrik");
  }
  return 1;
}

void CRender3DOpenGL::mfClearActivation()
{
  gbDesktopRestored = 0;
}

void CRender3DOpenGL::mfInitGamma()
{
  // Hardware gamma counts as present only once the ramp has been read and found to rise.
  mFeatures &= ~RFT_HWGAMMA;
  if (r_NoHWgamma.mIntValue)
    return;

  // The desktop's ramp, through the 3dfx entry point when the driver exports it.
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  // The 3dfx entry point, when exported, replaces the system call entirely.
  if (wglGetDeviceGammaRamp3DFX)
  {
    if (wglGetDeviceGammaRamp3DFX(dc, mSavedGammaRamp))
      mFeatures |= RFT_HWGAMMA;
    ReleaseDC(desktop, dc);
    return;
  }
  if (GetDeviceGammaRamp(dc, mSavedGammaRamp))
    mFeatures |= RFT_HWGAMMA;
  ReleaseDC(desktop, dc);
  if (!(mFeatures & RFT_HWGAMMA))
    return;

  // A ramp that does not rise in every channel cannot be trusted.
  bool rises = true;
  // Compares the high bytes of each channel's last and first entries. An identity ramp, 0x0000 up
  // to 0xFFFF, gives 0xFF > 0x00; a flat ramp fails.
  for (int c = 0; c < 3; c++)
    rises &= (mSavedGammaRamp[c][255] >> 8) > (mSavedGammaRamp[c][0] >> 8);
  if (rises)
    return;
  mFeatures &= ~RFT_HWGAMMA;
  GLPrint(3, "Device has broken gamma support, generated 'Gamma.dat'\n");
  // The rejected ramp is written out as 256 lines of three hex words for inspection.
  if (FILE* f = fopen("Gamma.dat", "w"))
  {
    for (int i = 0; i < 256; i++)
      fprintf(f, "%04x %04x %04x\n", mSavedGammaRamp[0][i], mSavedGammaRamp[1][i],
              mSavedGammaRamp[2][i]);
    fclose(f);
  }
}

// The shift is clamped to 0..2 with more than 16 colour bits and to 0..1 otherwise. For example,
// r_OverbrightBits 3 at 32 bits gives shift 2, mfInvOverbright 0.25 and mnOverbright255 63.
void CRender3DOpenGL::mfSetGamma()
{
  // The overbright shift needs the hardware ramp and a full screen of it.
  int shift = r_OverbrightBits.mIntValue;
  if (!(mFeatures & RFT_HWGAMMA) || !mbFullScreen)
    shift = 0;
  const int most = mColorBits > 16 ? 2 : 1;
  if (shift > most)
    shift = most;
  if (shift < 0)
    shift = 0;
  mnOverbright = shift;
  mfInvOverbright = 1.0f / (float)(1 << shift);
  mnOverbright255 = (int)(mfInvOverbright * 255.0f);

  if (r_Intensity.mFloatValue <= 1.0f)
    HostSetVar("r_intensity", "1");

  // A host without "vid_gamma" gets the identity: the table starts zeroed, and a zero table would
  // turn every texture and every read-back black.
  float g = 1.0f;
  if (SHostCVar* gamma = HostVar("vid_gamma"))
  {
    // g is read after these clamps, from the same variable they set.
    if (gamma->mFloatValue < 0.5f)
      HostSetVar("vid_gamma", "0.5");
    if (gamma->mFloatValue > 3.0f)
      HostSetVar("vid_gamma", "3.0");
    g = gamma->mFloatValue;
  }
  for (int i = 0; i < 256; i++)
  {
    // For example, with g 2 and i 64: 64/255 is about 0.251, its square root about 0.501, times
    // 255 plus 0.5 gives 128; a shift of 1 makes 256, which is clamped to 255.
    int v = g == 1.0f ? i : (int)(255.0f * powf((float)i / 255.0f, 1.0f / g) + 0.5f);
    v <<= shift;
    mGammaTable[i] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  // The pre-gamma table stays the identity.
  for (int i = 0; i < 256; i++)
    mPreGammaTable[i] = (unsigned char)i;
  mfSetGammaRamp(mGammaTable, mGammaTable, mGammaTable);
}

// Does nothing without hardware gamma, with r_NoHWgamma set, or before a window's device context
// exists.
void CRender3DOpenGL::mfSetGammaRamp(const unsigned char* red, const unsigned char* green,
                                     const unsigned char* blue)
{
  if (!(mFeatures & RFT_HWGAMMA) || r_NoHWgamma.mIntValue || !mGLC.mhDC)
    return;
  WORD ramp[3][256];
  for (int i = 0; i < 256; i++)
  {
    // Multiplying by 257 spreads 0..255 over the full word range: 255 * 257 = 65535.
    ramp[0][i] = (WORD)(red[i] * 257);
    ramp[1][i] = (WORD)(green[i] * 257);
    ramp[2][i] = (WORD)(blue[i] * 257);
  }
  if (wglSetDeviceGammaRamp3DFX)
    wglSetDeviceGammaRamp3DFX(mGLC.mhDC, ramp);
  else
    SetDeviceGammaRamp(mGLC.mhDC, ramp);
}
