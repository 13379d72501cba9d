/*
 * Keeps the virtual display, its window classes and its windows in one state object, made at first
 * use and never destroyed. Every call looks a window up by pointer in that state, so a destroyed
 * handle is simply not found. A window owns its device context, whose address is the HDC, and its
 * last frame. PublishWindowFrame stores pixels from memory at once, while PresentWindowFrame
 * copies into the window's own EGL pbuffer and leaves read-back and gamma to GetWindowFrame.
 * Logged calls append one formatted line each to the display's log.
 */
#include "Platform/Win32/Windows.h"

#include "Platform/Win32/Immortal.h"
#include "Platform/EGL/MesaEGL.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>

// The record behind an HWND: outer position and size on screen, with the client size derived from
// them through Borders.
struct HWND__
{
  std::string mClass, mCaption;
  DWORD mStyle, mExStyle;
  int mX, mY, mOuterWidth, mOuterHeight;
  int mClientWidth, mClientHeight;
  bool mbVisible = false, mbForeground = false, mbFocus = false;
  // The window's device context: GetDC returns its address, and mhWnd points back to the window.
  HDC__ mDC{};
  SWindowFrame mFrame;
  // The last present, kept in Mesa until someone asks for the window's pixels.
  void* mpPresented = nullptr;         // EGL pbuffer of the frame's size, made at the first present
  int mnPresentedWidth = 0, mnPresentedHeight = 0;
  bool mbUnread = false;               // mpPresented holds a frame that mFrame does not have yet
  unsigned char mRamp[3][256];         // the gamma ramps in force at that present, composed
};

namespace
{
struct SClass
{
  WNDCLASSA mClass;
  std::string mName;
};

// Windows are held by unique_ptr, so a handle, the record's address, stays valid while the vector
// grows. mDesktop is not in mWindows, so Window() never finds it.
struct SState
{
  SDisplayStandIn mDisplay;
  std::vector<SClass> mClasses;
  std::vector<std::unique_ptr<HWND__>> mWindows;
  HWND__ mDesktop{};
  bool mbReady = false;
};

SState& State()
{
  // Never destroyed: windows and device contexts released at exit still find it.
  static SState& s = MakeImmortal<SState>();
  if (!s.mbReady)
  {
    // Set before the reset, because ResetDisplayStandIn calls State() again and would otherwise
    // recurse.
    s.mbReady = true;
    ResetDisplayStandIn();
  }
  return s;
}

thread_local DWORD tLastError;
// Null until SetSurfaceReleaser is called; while null, DestroyWindow releases no surface.
PFN_ReleaseSurface gpfnReleaseSurface;

// Frame sizes of the window styles: a caption bar with thin borders, or none.
void Borders(DWORD style, RECT* r)
{
  // A captioned 640 x 480 outer window thus has a 634 x 455 client area: 3 + 3 across and 22 + 3
  // down.
  if (style & WS_CAPTION)
  {
    r->left -= 3;
    r->top -= 22;
    r->right += 3;
    r->bottom += 3;
  }
}

PIXELFORMATDESCRIPTOR Format(DWORD flags, int colour, int alpha, int depth, int stencil)
{
  // With 32 colour bits each channel gets 8 bits, red at shift 16 and green at 8; below 24 bits
  // each gets 5, red at 10 and green at 5. Blue stays at shift 0.
  PIXELFORMATDESCRIPTOR f{};
  f.nSize = sizeof(f);
  f.nVersion = 1;
  f.dwFlags = flags;
  f.iPixelType = PFD_TYPE_RGBA;
  f.cColorBits = (BYTE)colour;
  int c = colour >= 24 ? 8 : 5;
  f.cRedBits = f.cGreenBits = f.cBlueBits = (BYTE)c;
  f.cRedShift = (BYTE)(2 * c);
  f.cGreenShift = (BYTE)c;
  f.cAlphaBits = (BYTE)alpha;
  f.cAlphaShift = (BYTE)(alpha ? 24 : 0);
  f.cDepthBits = (BYTE)depth;
  f.cStencilBits = (BYTE)stencil;
  f.iLayerType = PFD_MAIN_PLANE;
  return f;
}

DEVMODEA Mode(int w, int h, int bits)
{
  DEVMODEA m{};
  m.dmSize = sizeof(m);
  // All three fields are marked, so an enumerated mode passed back to ChangeDisplaySettingsA is
  // matched on width, height and depth.
  m.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  m.dmPelsWidth = (DWORD)w;
  m.dmPelsHeight = (DWORD)h;
  m.dmBitsPerPel = (DWORD)bits;
  return m;
}

HWND__* Window(HWND h)
{
  for (auto& w : State().mWindows)
    if (w.get() == h)
      return w.get();
  return nullptr;
}

void ReleasePresented(HWND__& w)
{
  // Clearing mbUnread too keeps GetWindowFrame from reading a surface that is gone.
  if (w.mpPresented)
    MesaEGLRecord().DestroySurface(MesaEGLRecord().mDisplay, w.mpPresented);
  w.mpPresented = nullptr;
  w.mbUnread = false;
}

// The display's ramp after a device's (red, green, blue; or none), as bytes.
void ComposeRamps(const WORD* device, unsigned char (&out)[3][256])
{
  // Each device entry's high byte picks the display entry, whose high byte is the result. With the
  // identity display ramp (i * 257) and no device ramp, entry i gives (i * 257) >> 8 = i, so
  // pixels pass unchanged.
  const WORD(&display)[3][256] = State().mDisplay.mGammaRamp;
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++)
      out[c][i] = (unsigned char)(display[c][device ? device[c * 256 + i] >> 8 : i] >> 8);
}

// Rows of `width` x `height` pixels, bottom row first, into the frame as the screen shows it: top
// row first, red, green and blue through `ramp`, alpha as it is. `bgra`: blue comes first.
void StoreFrame(SWindowFrame& f, const unsigned char* bottomUp, int width, int height, bool bgra,
                const unsigned char (&ramp)[3][256])
{
  f.mWidth = width;
  f.mHeight = height;
  f.mPixels.resize((size_t)width * height * 4);
  // Only red and blue trade places between RGBA and BGRA; green and alpha stay at bytes 1 and 3.
  const int red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
  for (int y = 0; y < height; y++)
  {
    // Output row y takes source row height - 1 - y: with a height of 4, row 0 comes from source
    // row 3.
    const unsigned char* src = bottomUp + (size_t)(height - 1 - y) * width * 4;
    unsigned char* dst = &f.mPixels[(size_t)y * width * 4];
    for (int x = 0; x < width; x++, src += 4, dst += 4)
    {
      dst[0] = ramp[0][src[red]];
      dst[1] = ramp[1][src[1]];
      dst[2] = ramp[2][src[blue]];
      dst[3] = src[3];
    }
  }
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...)
{
  char line[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts a line longer than 1023 characters.
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  State().mDisplay.mLog.push_back(line);
}
}  // namespace

SDisplayStandIn& DisplayStandIn()
{
  return State().mDisplay;
}

void ResetDisplayStandIn()
{
  SState& s = State();
  // Windows go first, through DestroyWindow, so their surfaces and pbuffers are released before
  // the state is cleared.
  while (!s.mWindows.empty())
    DestroyWindow(s.mWindows.back().get());
  s.mClasses.clear();
  SDisplayStandIn& d = s.mDisplay;
  // A fresh record also empties the log and the scripted results, and zeroes the counters.
  d = SDisplayStandIn();
  d.mModes = {Mode(640, 480, 16), Mode(640, 480, 32), Mode(800, 600, 16), Mode(800, 600, 32),
              Mode(1024, 768, 16), Mode(1024, 768, 32), Mode(1280, 1024, 32)};
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++)
      d.mGammaRamp[c][i] = (WORD)(i * 257);
  // The device's formats; the WGL stand-in draws every one of them with its one 8/8/8/8 24/8
  // configuration.
  const DWORD gl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  d.mPixelFormats = {Format(gl, 32, 8, 24, 8), Format(gl, 32, 0, 24, 8), Format(gl, 32, 0, 16, 0),
                     Format(PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI |
                                PFD_SUPPORT_OPENGL | PFD_GENERIC_FORMAT,
                            32, 0, 32, 8)};
  // Clears the desktop's device context record, its pixel format included.
  s.mDesktop = HWND__();
}

const SWindowFrame* GetWindowFrame(HWND hWnd)
{
  HWND__* w = Window(hWnd);
  if (!w)
    return nullptr;
  // The present is read once; a read that fails gives no frame, so that the frame before never
  // passes for it, and the next ask tries again.
  if (w->mbUnread)
  {
    const int width = w->mnPresentedWidth, height = w->mnPresentedHeight;
    std::vector<unsigned char> bgra((size_t)width * height * 4);
    if (!MesaReadFrame(w->mpPresented, width, height, bgra.data()))
      return nullptr;
    StoreFrame(w->mFrame, bgra.data(), width, height, true, w->mRamp);
    // Counts only read-backs that succeeded.
    w->mFrame.mnReads++;
    w->mbUnread = false;
  }
  return &w->mFrame;
}

bool GetClientSize(HWND hWnd, int* width, int* height)
{
  HWND__* w = Window(hWnd);
  if (!w)
    return false;
  *width = w->mClientWidth;
  *height = w->mClientHeight;
  return true;
}

HWND WindowFromDC(HDC hdc)
{
  return hdc ? hdc->mhWnd : nullptr;
}

int CountWindows()
{
  return (int)State().mWindows.size();
}

ATOM RegisterClassA(const WNDCLASSA* wc)
{
  if (!wc || !wc->lpszClassName)
    return 0;
  SState& s = State();
  for (auto& c : s.mClasses)
    if (strcasecmp(c.mName.c_str(), wc->lpszClassName) == 0)
      return 0;  // already registered
  s.mClasses.push_back({*wc, wc->lpszClassName});
  // The atom is the class count after adding, so the first class gets 1.
  return (ATOM)s.mClasses.size();
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
  auto& classes = State().mClasses;
  for (size_t i = 0; i < classes.size(); i++)
    if (strcasecmp(classes[i].mName.c_str(), className) == 0)
    {
      classes.erase(classes.begin() + (long)i);
      return TRUE;
    }
  return FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR caption, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID)
{
  SState& s = State();
  bool known = false;
  // The class must be registered under the name in any letter case; mbFailCreateWindow lets a test
  // make creation fail even then. No error code is set on failure.
  for (auto& c : s.mClasses)
    known |= className && strcasecmp(c.mName.c_str(), className) == 0;
  if (!known || s.mDisplay.mbFailCreateWindow)
    return nullptr;
  auto w = std::make_unique<HWND__>();
  w->mClass = className;
  w->mCaption = caption ? caption : "";
  w->mStyle = style;
  w->mExStyle = exStyle;
  w->mX = x;
  w->mY = y;
  w->mOuterWidth = width;
  w->mOuterHeight = height;
  RECT border{0, 0, 0, 0};
  Borders(style, &border);
  // Client size is the outer size less the style's borders.
  w->mClientWidth = width - (border.right - border.left);
  w->mClientHeight = height - (border.bottom - border.top);
  w->mbVisible = (style & WS_VISIBLE) != 0;
  w->mDC.mhWnd = w.get();
  s.mWindows.push_back(std::move(w));
  return s.mWindows.back().get();
}

BOOL DestroyWindow(HWND hWnd)
{
  auto& windows = State().mWindows;
  for (size_t i = 0; i < windows.size(); i++)
    if (windows[i].get() == hWnd)
    {
      if (windows[i]->mDC.mpSurface && gpfnReleaseSurface)
        gpfnReleaseSurface(&windows[i]->mDC);
      ReleasePresented(*windows[i]);
      windows.erase(windows.begin() + (long)i);
      return TRUE;
    }
  return FALSE;
}

BOOL ShowWindow(HWND hWnd, int)
{
  HWND__* w = Window(hWnd);
  if (!w)
    return FALSE;
  // Returns whether the window was visible before, and makes it visible whatever the command.
  bool was = w->mbVisible;
  w->mbVisible = true;
  return was;
}

BOOL UpdateWindow(HWND hWnd)
{
  return Window(hWnd) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hWnd)
{
  HWND__* w = Window(hWnd);
  if (w)
    w->mbForeground = true;
  return w ? TRUE : FALSE;
}

HWND SetFocus(HWND hWnd)
{
  HWND__* w = Window(hWnd);
  if (w)
    w->mbFocus = true;
  // Focus is recorded, but no previously focused window is reported.
  return nullptr;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL)
{
  if (!rect)
    return FALSE;
  // The rectangle grows in place: {0, 0, 640, 480} with WS_CAPTION becomes {-3, -22, 643, 483}.
  // The menu flag is not used.
  Borders(style, rect);
  return TRUE;
}

BOOL GetWindowRect(HWND hWnd, RECT* rect)
{
  HWND__* w = Window(hWnd);
  if (!w || !rect)
    return FALSE;
  *rect = RECT{w->mX, w->mY, w->mX + w->mOuterWidth, w->mY + w->mOuterHeight};
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* rect)
{
  HWND__* w = Window(hWnd);
  if (!w || !rect)
    return FALSE;
  *rect = RECT{0, 0, w->mClientWidth, w->mClientHeight};
  return TRUE;
}

LONG SetWindowLongA(HWND hWnd, int index, LONG value)
{
  HWND__* w = Window(hWnd);
  // Only the style is kept; any other index changes nothing and gives 0.
  if (!w || index != GWL_STYLE)
    return 0;
  LONG before = (LONG)w->mStyle;
  w->mStyle = (DWORD)value;
  return before;
}

BOOL SetWindowPos(HWND hWnd, HWND, int x, int y, int width, int height, UINT flags)
{
  HWND__* w = Window(hWnd);
  if (!w)
    return FALSE;
  if (!(flags & SWP_NOMOVE))
  {
    w->mX = x;
    w->mY = y;
  }
  if (!(flags & SWP_NOSIZE))
  {
    w->mOuterWidth = width;
    w->mOuterHeight = height;
    RECT border{0, 0, 0, 0};
    // Uses the style in force now, so a style set by SetWindowLongA earlier decides the new client
    // size.
    Borders(w->mStyle, &border);
    w->mClientWidth = width - (border.right - border.left);
    w->mClientHeight = height - (border.bottom - border.top);
  }
  if (flags & SWP_SHOWWINDOW)
    w->mbVisible = true;
  return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD)
{
  return AdjustWindowRect(rect, style, menu);
}

HWND GetDesktopWindow()
{
  return &State().mDesktop;
}

HDC GetDC(HWND hWnd)
{
  SState& s = State();
  // A null window or the desktop gives the desktop's device context; an unknown window gives null.
  if (!hWnd || hWnd == &s.mDesktop)
    return &s.mDesktop.mDC;
  HWND__* w = Window(hWnd);
  return w ? &w->mDC : nullptr;
}

int ReleaseDC(HWND, HDC hdc)
{
  return hdc ? 1 : 0;
}

int GetDeviceCaps(HDC, int index)
{
  // Only the desktop depth is answered, for any device context; every other index gives 0.
  return index == BITSPIXEL ? State().mDisplay.mnDesktopBits : 0;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags)
{
  SDisplayStandIn& d = State().mDisplay;
  if (!mode)
  {
    Log("CDS restore");
    d.mbModeSet = false;
    d.mCurrent = DEVMODEA();
    return DISP_CHANGE_SUCCESSFUL;
  }
  LONG result = DISP_CHANGE_BADMODE;
  // A scripted result is used whatever the mode asks. Otherwise a field not marked in dmFields
  // matches any mode: a request for 800 x 600 with only DM_PELSWIDTH | DM_PELSHEIGHT succeeds
  // through Mode(800, 600, 16).
  if (!d.mModeResults.empty())
  {
    result = d.mModeResults.front();
    d.mModeResults.pop_front();
  }
  else
    for (const DEVMODEA& m : d.mModes)
      if ((!(mode->dmFields & DM_PELSWIDTH) || m.dmPelsWidth == mode->dmPelsWidth) &&
          (!(mode->dmFields & DM_PELSHEIGHT) || m.dmPelsHeight == mode->dmPelsHeight) &&
          (!(mode->dmFields & DM_BITSPERPEL) || m.dmBitsPerPel == mode->dmBitsPerPel))
        result = DISP_CHANGE_SUCCESSFUL;
  Log("CDS %ux%ux%u@%u fields 0x%x flags 0x%x -> %d", mode->dmPelsWidth, mode->dmPelsHeight,
      mode->dmBitsPerPel, mode->dmDisplayFrequency, mode->dmFields, flags, result);
  // Only a success becomes the current mode; a failure leaves the earlier one.
  if (result == DISP_CHANGE_SUCCESSFUL)
  {
    d.mCurrent = *mode;
    d.mbModeSet = true;
  }
  return result;
}

BOOL EnumDisplaySettingsA(LPCSTR, DWORD index, DEVMODEA* mode)
{
  const auto& modes = State().mDisplay.mModes;
  // Indices run from 0 to one less than the mode count, so a caller enumerates until FALSE.
  if (!mode || index >= modes.size())
    return FALSE;
  *mode = modes[index];
  return TRUE;
}

BOOL GetDeviceGammaRamp(HDC hdc, LPVOID ramp)
{
  SDisplayStandIn& d = State().mDisplay;
  if (!hdc || !ramp || !d.mbGammaWorks)
    return FALSE;
  // Copies the whole 3 x 256 WORD table, 1536 bytes, so the caller's buffer must hold that much.
  memcpy(ramp, d.mGammaRamp, sizeof(d.mGammaRamp));
  return TRUE;
}

BOOL SetDeviceGammaRamp(HDC hdc, LPVOID ramp)
{
  SDisplayStandIn& d = State().mDisplay;
  if (!hdc || !ramp || !d.mbGammaWorks)
    return FALSE;
  memcpy(d.mGammaRamp, ramp, sizeof(d.mGammaRamp));
  d.mnGammaLoads++;
  return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
  SDisplayStandIn& d = State().mDisplay;
  Log("MessageBox <%s> 0x%x: %s", caption ? caption : "", type, text ? text : "");
  return d.mMessageBoxAnswer;
}

HICON LoadIconA(HINSTANCE, LPCSTR)
{
  // Each call returns the same static address, so handles compare equal across calls.
  static int icon;
  return (HICON)&icon;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR)
{
  static int cursor;
  return (HCURSOR)&cursor;
}

HGDIOBJ GetStockObject(int object)
{
  static int objects[20];
  // Indices 0 to 19 give distinct fixed addresses; any other gives null.
  return (object >= 0 && object < 20) ? &objects[object] : nullptr;
}

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
  // The caller must set dwOSVersionInfoSize to at least the structure's size; the fields filled
  // are fixed values, with an empty service pack string.
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA))
    return FALSE;
  info->dwMajorVersion = 5;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = 2;  // NT
  snprintf(info->szCSDVersion, sizeof(info->szCSDVersion), "%s", "");
  return TRUE;
}

DWORD GetLastError()
{
  // Kept per thread, since tLastError is thread_local.
  return tLastError;
}

void SetLastError(DWORD error)
{
  tLastError = error;
}

void PublishWindowFrame(HDC hdc, int width, int height, const unsigned char* rgbaBottomUp)
{
  HWND__* w = hdc ? Window(hdc->mhWnd) : nullptr;
  if (!w || width <= 0 || height <= 0)
    return;
  unsigned char ramp[3][256];
  // A published frame goes through the display ramp alone and is stored at once; clearing mbUnread
  // makes it, and not an earlier unread present, what GetWindowFrame returns.
  ComposeRamps(nullptr, ramp);
  StoreFrame(w->mFrame, rgbaBottomUp, width, height, false, ramp);
  w->mbUnread = false;
  w->mFrame.mnFrames++;
}

bool PresentWindowFrame(HDC hdc, void* context, void* surface, int width, int height,
                        const WORD* deviceRamp)
{
  HWND__* w = hdc ? Window(hdc->mhWnd) : nullptr;
  SMesaEGL* e = MesaEGL();
  if (!w || !e || width <= 0 || height <= 0)
    return false;
  // The window's own pbuffer, of the frame's size.
  if (w->mpPresented && (w->mnPresentedWidth != width || w->mnPresentedHeight != height))
    ReleasePresented(*w);
  // If the pbuffer cannot be made, mpPresented stays null with the new size recorded, and the next
  // present tries again.
  if (!w->mpPresented)
  {
    const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    w->mpPresented = e->CreatePbufferSurface(e->mDisplay, e->mConfig, attribs);
    w->mnPresentedWidth = width;
    w->mnPresentedHeight = height;
  }
  if (!w->mpPresented || !MesaCopyFrame(context, surface, w->mpPresented, width, height))
    return false;
  // The ramps are composed now, so a ramp set after this present does not change how this frame is
  // shown.
  ComposeRamps(deviceRamp, w->mRamp);
  // The read-back is left to the next GetWindowFrame; presents nobody asks for are never read.
  w->mbUnread = true;
  w->mFrame.mnFrames++;
  return true;
}

void SetSurfaceReleaser(PFN_ReleaseSurface release)
{
  gpfnReleaseSurface = release;
}
