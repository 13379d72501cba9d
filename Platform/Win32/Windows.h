// Windows, device contexts, the display and its modes, the gamma ramp, message boxes and the
// version: in-memory stand-ins that tests script through DisplayStandIn() and read back.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Platform/Win32/Gdi.h"

typedef WORD ATOM;
struct HICON__;
struct HCURSOR__;
struct HBRUSH__;
struct HMENU__;
typedef HICON__* HICON;
typedef HCURSOR__* HCURSOR;
typedef HBRUSH__* HBRUSH;
typedef HMENU__* HMENU;
typedef void* HGDIOBJ;

struct RECT
{
  LONG left, top, right, bottom;
};

struct WNDCLASSA
{
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// A display mode, as enumerated and as requested.
struct DEVMODEA
{
  WORD dmSize;
  DWORD dmFields;            // DM_ bits of the fields that a request sets
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFrequency;  // Hz, 0 = default
};

struct OSVERSIONINFOA
{
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};

const UINT CS_VREDRAW = 0x0001;
const UINT CS_HREDRAW = 0x0002;
const UINT CS_OWNDC = 0x0020;
const DWORD WS_MINIMIZEBOX = 0x00020000;
const int GWL_STYLE = -16;
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
const UINT SWP_NOSIZE = 0x0001;
const UINT SWP_NOMOVE = 0x0002;
const UINT SWP_SHOWWINDOW = 0x0040;
const DWORD WS_POPUP = 0x80000000;
const DWORD WS_VISIBLE = 0x10000000;
const DWORD WS_CLIPSIBLINGS = 0x04000000;
const DWORD WS_CAPTION = 0x00C00000;
const DWORD WS_SYSMENU = 0x00080000;
const DWORD WS_EX_TOPMOST = 0x00000008;
const int SW_SHOW = 5;

const DWORD DM_BITSPERPEL = 0x00040000;
const DWORD DM_PELSWIDTH = 0x00080000;
const DWORD DM_PELSHEIGHT = 0x00100000;
const DWORD DM_DISPLAYFREQUENCY = 0x00400000;
const DWORD CDS_FULLSCREEN = 0x00000004;
const LONG DISP_CHANGE_SUCCESSFUL = 0;
const LONG DISP_CHANGE_RESTART = 1;
const LONG DISP_CHANGE_FAILED = -1;
const LONG DISP_CHANGE_BADMODE = -2;
const LONG DISP_CHANGE_NOTUPDATED = -3;
const LONG DISP_CHANGE_BADFLAGS = -4;
const LONG DISP_CHANGE_BADPARAM = -5;

const UINT MB_OK = 0x0;
const UINT MB_OKCANCEL = 0x1;
const UINT MB_ICONEXCLAMATION = 0x30;
const int IDOK = 1;
const int IDCANCEL = 2;

const int BITSPIXEL = 12;
const int GRAY_BRUSH = 2;
#define IDC_ARROW ((LPCSTR)(uintptr_t)32512)

// The virtual display: what tests script and what the calls record.
struct SDisplayStandIn
{
  int mnDesktopBits = 32;
  int mnDesktopWidth = 1280, mnDesktopHeight = 1024;
  std::vector<DEVMODEA> mModes;        // EnumDisplaySettingsA order
  // Results of the next ChangeDisplaySettingsA calls that carry a mode, taken from the front;
  // when empty, a mode that the list holds succeeds and any other gives DISP_CHANGE_BADMODE.
  std::deque<LONG> mModeResults;
  DEVMODEA mCurrent{};                 // the mode set last; cleared by a restore
  bool mbModeSet = false;
  int mMessageBoxAnswer = IDOK;        // what every message box answers
  bool mbFailCreateWindow = false;     // CreateWindowExA fails
  bool mbGammaWorks = true;            // Get/SetDeviceGammaRamp succeed
  WORD mGammaRamp[3][256];             // the device ramp; identity at reset
  int mnGammaLoads = 0;                // successful SetDeviceGammaRamp calls
  std::vector<PIXELFORMATDESCRIPTOR> mPixelFormats;  // formats of every window's device context
  std::vector<std::string> mLog;       // "CDS ...", "MessageBox ...", one line per call
};

SDisplayStandIn& DisplayStandIn();
// Back to a 32-bit 1280 x 1024 desktop with the usual modes, an identity ramp, the device's
// standard pixel formats, an empty log, and no windows or classes.
void ResetDisplayStandIn();

// A window's last presented frame: RGBA rows, top row first, through the display's gamma ramp
// (and a full-screen Direct3D device's own) as they were at the present, as the screen would show
// it. A present keeps the frame in Mesa (PresentWindowFrame); it is read back at the first
// GetWindowFrame after the present, so that presents nobody looks at read nothing. GetWindowFrame
// gives null for a window that is not there, and for a present that cannot be read back, which the
// next call tries again.
struct SWindowFrame
{
  int mWidth = 0, mHeight = 0;
  int mnFrames = 0;                    // frames presented or published so far
  int mnReads = 0;                     // presented frames read back from Mesa so far
  std::vector<unsigned char> mPixels;
};
const SWindowFrame* GetWindowFrame(HWND hWnd);
// Client size of a window and the window that owns a device context.
bool GetClientSize(HWND hWnd, int* width, int* height);
HWND WindowFromDC(HDC hdc);
int CountWindows();

ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR caption, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int cmd);
BOOL UpdateWindow(HWND hWnd);
BOOL SetForegroundWindow(HWND hWnd);
HWND SetFocus(HWND hWnd);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
// The window's outer rectangle on the screen, and its client rectangle (0, 0, width, height).
BOOL GetWindowRect(HWND hWnd, RECT* rect);
BOOL GetClientRect(HWND hWnd, RECT* rect);
// Only GWL_STYLE is kept; the result is the style before.
LONG SetWindowLongA(HWND hWnd, int index, LONG value);
// Moves and sizes the outer rectangle (unless SWP_NOMOVE / SWP_NOSIZE); the client size follows
// the style's borders.
BOOL SetWindowPos(HWND hWnd, HWND after, int x, int y, int width, int height, UINT flags);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
HWND GetDesktopWindow();
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hdc);
int GetDeviceCaps(HDC hdc, int index);
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);
BOOL EnumDisplaySettingsA(LPCSTR device, DWORD index, DEVMODEA* mode);
BOOL GetDeviceGammaRamp(HDC hdc, LPVOID ramp);
BOOL SetDeviceGammaRamp(HDC hdc, LPVOID ramp);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HGDIOBJ GetStockObject(int object);
BOOL GetVersionExA(OSVERSIONINFOA* info);
DWORD GetLastError();
void SetLastError(DWORD error);
const DWORD ERROR_INVALID_DATA = 13;
const DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
const DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;

// The platform side of a device context, for the WGL stand-in.
struct HDC__
{
  HWND mhWnd;          // null for the desktop
  int mnPixelFormat;   // 0 until SetPixelFormat
  void* mpSurface;     // the EGL surface drawn into, made at first use
  int mWidth, mHeight; // size of the surface
  bool mbPBuffer;      // the device context of a pixel buffer: its surface is made with it
};
// Publishes a frame from memory into the window that owns hdc.
void PublishWindowFrame(HDC hdc, int width, int height, const unsigned char* rgbaBottomUp);
// Presents the `width` x `height` frame that the EGL `context` drew into the pbuffer `surface`
// (the context current on it) in the window that owns hdc: the window keeps a copy in a pbuffer of
// its own until its next present, made on the GPU side, which GetWindowFrame reads when asked.
// `deviceRamp` is a full-screen Direct3D device's gamma ramp (red, green, blue: 768 entries) or
// null. False when there is no window or the copy cannot be made.
bool PresentWindowFrame(HDC hdc, void* context, void* surface, int width, int height,
                        const WORD* deviceRamp);
// The WGL stand-in releases a device context's surface with this when the window goes.
typedef void (*PFN_ReleaseSurface)(HDC hdc);
void SetSurfaceReleaser(PFN_ReleaseSurface release);
