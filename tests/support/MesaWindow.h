// A small window with a current context on Mesa through the WGL stand-in (its "OpenGL32.dll" and
// "GDI32.dll", the system driver), for the tests and benchmarks that draw on a real driver.
#pragma once

#include <cstring>
#include <string>

#include "Platform/WGL/WGL.h"
#include "Platform/Win32/Gdi.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Windows.h"

struct SMesaWindow
{
  HWND mWnd = nullptr;
  HDC mDC = nullptr;
  HGLRC mRC = nullptr;

  // A window of `width` x `height` with a double-buffered 32-bit colour, 24-bit depth context
  // made current; empty when done, else what failed.
  std::string Open(const char* windowClass, int width, int height)
  {
    if (!WGLMesaAvailable())
      return WGLMesaError();
    mGL = LoadLibraryA("OpenGL32.dll");
    if (!Entry("wglCreateContext", mCreateContext) || !Entry("wglMakeCurrent", mMakeCurrent) ||
        !Entry("wglDeleteContext", mDeleteContext))
      return "no WGL entry points";
    WNDCLASSA wc{};
    wc.lpszClassName = windowClass;
    RegisterClassA(&wc);
    mWnd = CreateWindowExA(0, windowClass, "t", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
    if (!mWnd)
      return "no window";
    mDC = GetDC(mWnd);
    PIXELFORMATDESCRIPTOR want{};
    want.nSize = sizeof(want);
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.cColorBits = 32;
    want.cDepthBits = 24;
    const int format = GDI32::ChoosePixelFormat(mDC, &want);
    if (format <= 0 || !GDI32::SetPixelFormat(mDC, format, &want))
      return "no pixel format";
    mRC = mCreateContext(mDC);
    if (!mRC)
      return "no context";
    if (!mMakeCurrent(mDC, mRC))
      return "the context cannot be made current";
    return std::string();
  }

  void Close()
  {
    if (mRC)
    {
      mMakeCurrent(nullptr, nullptr);
      mDeleteContext(mRC);
      mRC = nullptr;
    }
    if (mWnd)
      DestroyWindow(mWnd);
    mWnd = nullptr;
    mDC = nullptr;
    if (mGL)
      FreeLibrary(mGL);
    mGL = nullptr;
  }

private:
  template <class F>
  bool Entry(const char* name, F& out)
  {
    FARPROC p = mGL ? GetProcAddress(mGL, name) : nullptr;
    memcpy(&out, &p, sizeof(p));
    return p != nullptr;
  }
  HMODULE mGL = nullptr;  // the stand-in's "OpenGL32.dll", held while open
  HGLRC (*mCreateContext)(HDC) = nullptr;
  BOOL (*mMakeCurrent)(HDC, HGLRC) = nullptr;
  BOOL (*mDeleteContext)(HGLRC) = nullptr;
};
