// A small window with a current context on Mesa through the WGL stand-in, for the tests and
// benchmarks that drive a renderer on a real driver.
#pragma once

#include <string>

#include "Platform/WGL/WGL.h"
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
    const int format = ChoosePixelFormat(mDC, &want);
    if (format <= 0 || !SetPixelFormat(mDC, format, &want))
      return "no pixel format";
    mRC = wglCreateContext(mDC);
    if (!mRC)
      return "no context";
    if (!wglMakeCurrent(mDC, mRC))
      return "the context cannot be made current";
    return std::string();
  }

  void Close()
  {
    if (mRC)
    {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(mRC);
      mRC = nullptr;
    }
    if (mWnd)
      DestroyWindow(mWnd);
    mWnd = nullptr;
    mDC = nullptr;
  }
};
