// Parvane's device layer on real Mesa, through our Win32 and WGL stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/WGL/WGL.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"

// Fixture whose every test fails at once, printing the reason, when the Mesa library cannot be
// used.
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
  // With the default driver name, loading picks the system library OpenGL32.dll.
  EXPECT_STREQ(mpGL->mGLC.mDriverName, "OpenGL32.dll");
  gbHas_GL = 1;
  mpGL->mfFindProcs(0);
  // On failure the console's printed messages show why binding stopped.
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
  // A double-buffered window format with 32-bit colour and 24-bit depth is asked for;
  // ChoosePixelFormat may return a near match, which SetPixelFormat then sets.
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
  // Worked values: 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25, so the expected 64, 128
  // and 191 are met within the tolerance of 1 whichever way the driver rounds.
  EXPECT_TRUE(PixelsNear(pixels.data(), 32, 16, {{0, 0, {64, 128, 191, 255}}, {31, 15, {64, 128, 191, 255}}},
                         1, "cleared"));

  // The frame reaches the window when it is swapped.
  EXPECT_TRUE(SwapBuffers(dc));
  // The window's frame holds what the last swap published; mnFrames counts swaps, so one swap
  // gives 1.
  const SWindowFrame* frame = GetWindowFrame(wnd);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->mnFrames, 1);
  ASSERT_EQ(frame->mWidth, 32);
  EXPECT_TRUE(PixelsNear(frame->mPixels.data(), frame->mWidth, frame->mHeight, {{0, 0, {64, 128, 191, -1}}},
                         1, "swapped"));

  // The context is released before it is deleted, and the window goes last.
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(rc));
  DestroyWindow(wnd);
}

// The device layer's own mode code makes the window, the pixel format and the context.
TEST_F(GLMesa, SetModeMakesAContextThatDrawsAndPublishes)
{
  // The host variables that mfSetMode reads for a windowed 64 x 48 mode and the depth of each
  // buffer; the printed PIXELFORMAT line echoes the colour, alpha, depth and stencil bits asked
  // for.
  const char* vars[][2] = {{"vid_fullscreen", "0"}, {"vid_width", "64"}, {"vid_height", "48"},
                           {"vid_colordepth", "32"}, {"vid_alphadepth", "8"},
                           {"vid_zdepth", "24"},     {"vid_stencildepth", "8"}};
  for (auto& v : vars)
    mHost.mVariables.Define(v[0], v[1]);
  snprintf(gDriverName, 80, "Parvane.Opengl32");
  ASSERT_EQ(mpGL->mfLoadLibrary(), 1);
  gbHas_GL = 1;
  mpGL->mfFindProcs(0);
  ASSERT_EQ(mpGL->mfSetMode(), 1) << Printed(4);
  EXPECT_EQ(mpGL->mGLC.mnDriverKind, 0);
  EXPECT_NE(Printed(4).find("PIXELFORMAT: Color(32 bits) Alpha(8 bits) Z(24 bits) Stencil(8 bits)\n"),
            std::string::npos);
  const char* renderer = (const char*)glGetString(GL_RENDERER);
  ASSERT_NE(renderer, nullptr);
  EXPECT_NE(renderer[0], '\0');

  // The capability word follows what the driver lists.
  mpGL->mFeatures = 0;
  // With mFeatures cleared just before, every bit tested below was set by this call.
  ASSERT_EQ(mpGL->mfCheckExtensions(), 1);
  const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
  ASSERT_NE(extensions, nullptr);
  EXPECT_TRUE(ExtensionListed(extensions, "WGL_EXT_swap_control"));
  const struct
  {
    const char* mExtension;
    int mBit;
  } offered[] = {{"GL_ARB_multitexture", RFT_MULTITEXTURE},
                 {"GL_ARB_texture_compression", RFT_COMPRESSED},
                 {"GL_EXT_texture_env_add", RFT_TEXENV_ADD},
                 {"GL_EXT_secondary_color", RFT_SECONDARY_COLOR},
                 {"GL_EXT_texture_cube_map", RFT_CUBEMAP},
                 {"GL_NV_texgen_reflection", RFT_TEXGEN_REFLECTION},
                 {"GL_NV_register_combiners", RFT_REGISTER_COMBINERS},
                 {"GL_EXT_paletted_texture", RFT_PALETTED}};
  // Each capability bit must be set exactly when the driver's extension string contains the
  // extension's name, found as a substring.
  for (auto& o : offered)
    EXPECT_EQ((mpGL->mFeatures & o.mBit) != 0, strstr(extensions, o.mExtension) != nullptr)
        << o.mExtension;
  EXPECT_TRUE(mpGL->mFeatures & RFT_MULTITEXTURE);
  EXPECT_GE(mpGL->mnTexUnits, 2);
  // The hardware-specific bits stay clear on Mesa whatever it lists.
  EXPECT_EQ(mpGL->mFeatures & (RFT_HW_GF2 | RFT_HW_GF3 | RFT_BUMP_DOT3), 0);
  EXPECT_NE(glActiveTextureARB, nullptr);
  EXPECT_NE(wglSwapIntervalEXT, nullptr);
  EXPECT_EQ(glCombinerInputNV, nullptr);
  // An interval of 0 asks the driver not to wait for vertical sync on each swap.
  EXPECT_TRUE(wglSwapIntervalEXT(0));

  glClearColor(1.0f, 0.0f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(GDI32::SwapBuffers(mpGL->mGLC.mhDC));
  const SWindowFrame* frame = GetWindowFrame(mpGL->mGLC.mhWnd);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->mWidth, 64);
  ASSERT_EQ(frame->mHeight, 48);
  // The far corner (63, 47) checks that the whole 64 x 48 frame was published; 0.5 of 255 is
  // 127.5, which 128 meets within 1.
  EXPECT_TRUE(PixelsNear(frame->mPixels.data(), 64, 48, {{63, 47, {255, 0, 128, -1}}}, 1, "published"));
  mpGL->mfDestroyWindow();
  EXPECT_EQ(CountWindows(), 0);
}
