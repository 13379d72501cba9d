// Parvane's device layer on real Mesa, through our Win32 and WGL stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/WGL/WGL.h"
#include "tests/opengl/GLTestRenderer.h"

class GLMesa : public CGLRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(WGLMesaAvailable()) << WGLMesaError();
  }
};

// The system driver binds every core entry point by name, and a context on a window of our own
// clears to a colour that reads back.
TEST_F(GLMesa, SystemDriverBindsAndAClearedColourReadsBack)
{
  ASSERT_EQ(mpGL->mfLoadLibrary(), 1);
  EXPECT_STREQ(mpGL->mGLC.mDriverName, "OpenGL32.dll");
  gbHas_GL = 1;
  mpGL->mfFindProcs(0);
  ASSERT_EQ(gbHas_GL, 1) << Printed(4);
  EXPECT_NE(glReadPixels, nullptr);
  EXPECT_NE(ChoosePixelFormat, nullptr);

  WNDCLASSA wc{};
  wc.lpszClassName = "MesaTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND wnd = CreateWindowExA(0, "MesaTest", "t", WS_POPUP, 0, 0, 32, 16, nullptr, nullptr, nullptr,
                             nullptr);
  ASSERT_NE(wnd, nullptr);
  HDC dc = GetDC(wnd);
  PIXELFORMATDESCRIPTOR want{};
  want.nSize = sizeof(want);
  want.nVersion = 1;
  want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  want.cColorBits = 32;
  want.cDepthBits = 24;
  int format = ChoosePixelFormat(dc, &want);
  ASSERT_GT(format, 0);
  ASSERT_TRUE(SetPixelFormat(dc, format, &want));
  HGLRC rc = wglCreateContext(dc);
  ASSERT_NE(rc, nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, rc));

  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<unsigned char> pixels(32 * 16 * 4);
  glReadPixels(0, 0, 32, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  for (int i : {0, 32 * 16 - 1})
  {
    EXPECT_NEAR(pixels[i * 4 + 0], 64, 1);
    EXPECT_NEAR(pixels[i * 4 + 1], 128, 1);
    EXPECT_NEAR(pixels[i * 4 + 2], 191, 1);
    EXPECT_EQ(pixels[i * 4 + 3], 255);
  }

  // The frame reaches the window when it is swapped.
  EXPECT_TRUE(SwapBuffers(dc));
  const SWindowFrame* frame = GetWindowFrame(wnd);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->mnFrames, 1);
  EXPECT_EQ(frame->mWidth, 32);
  EXPECT_NEAR(frame->mPixels[2], 191, 1);

  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(rc));
  DestroyWindow(wnd);
}
