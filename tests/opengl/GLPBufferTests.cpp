// Pixel buffers: creation from request flags, failures, loss and re-creation, on the recording
// driver (exact calls and the failures Mesa never gives) and on Mesa through the WGL stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/WGL/WGL.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Parvane_dll/GLPBuffer.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace {

class GLPBufferCalls : public CGLRendererTest
{
protected:
  GLPBufferCalls()
  {
    ResetRecordingGL();
    RecordingGL().mExtensions = "WGL_ARB_pixel_format WGL_ARB_pbuffer";
    RegisterRecordingGL("RecGL.dll");
    BindDriver("OpenGL.RecGL");
    mpGL->mfFindProcs(1);
    RecordingGL().mCalls.clear();
  }
  // The recorded calls whose names begin with one of `prefix`'s.
  static std::vector<std::string> Calls(const char* prefix)
  {
    std::vector<std::string> out;
    for (const std::string& c : RecordingGL().mCalls)
      if (c.rfind(prefix, 0) == 0)
        out.push_back(c);
    return out;
  }
};

// The integer attribute list that each set of request flags builds.
TEST_F(GLPBufferCalls, RequestFlagsBuildTheAttributeList)
{
  struct Case { int flags; std::vector<int> attribs; };
  const Case kCases[] = {
    {1, {WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_SUPPORT_OPENGL_ARB, 1}},
    {0x3C, {WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_DOUBLE_BUFFER_ARB, 1,
            WGL_DEPTH_BITS_ARB, 1, WGL_STENCIL_BITS_ARB, 1, WGL_ALPHA_BITS_ARB, 1,
            WGL_SUPPORT_OPENGL_ARB, 1}},
    {0x2, {WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_COLORINDEX_ARB,
           WGL_SUPPORT_OPENGL_ARB, 1}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.flags);
    SPBuffer pb(128, 128, c.flags);
    ASSERT_EQ(pb.mfCreate(0), 1);
    EXPECT_EQ(RecordingGL().mPixelFormatAttribs, c.attribs);
    EXPECT_NE(pb.hPBuffer, nullptr);
    EXPECT_NE(pb.hDC, nullptr);
    EXPECT_NE(pb.hGLRC, nullptr);
    pb.mfRelease();
  }
  // Without sharing, no lists are shared; with it, the window's context comes first.
  EXPECT_TRUE(Calls("wglShareLists").empty());
}

// Each failing step prints its messages, and nothing of the buffer stays made: what was made
// before the failure is destroyed in reverse order.
TEST_F(GLPBufferCalls, EveryFailureIsReportedAndLeavesNoHalfMadeBuffer)
{
  struct Case
  {
    const char* what;
    void (*script)(SRecordingGL&);
    std::string printed;
    std::vector<std::string> undo;  // the release calls after the failure
  };
  const Case kCases[] = {
    {"no format", [](SRecordingGL& r) { r.mnPbufferFormats = 0; },
     "PBuffer creation error:  Couldn't find a suitable pixel format.\n", {}},
    {"no resources", [](SRecordingGL& r) { r.mPbufferError = 1450; },
     "PBuffer creation error:  wglCreatePbufferARB() failed\nERROR_NO_SYSTEM_RESOURCES\n", {}},
    {"bad format", [](SRecordingGL& r) { r.mPbufferError = 2000; },
     "PBuffer creation error:  wglCreatePbufferARB() failed\nERROR_INVALID_PIXEL_FORMAT\n", {}},
    {"bad data", [](SRecordingGL& r) { r.mPbufferError = 13; },
     "PBuffer creation error:  wglCreatePbufferARB() failed\nERROR_INVALID_DATA\n", {}},
    {"other error", [](SRecordingGL& r) { r.mPbufferError = 5; },
     "PBuffer creation error:  wglCreatePbufferARB() failed\n", {}},
    {"no device context", [](SRecordingGL& r) { r.mbFailPbufferDC = true; },
     "PBuffer creation error:  wglGetPbufferDCARB() failed\n", {"wglDestroyPbufferARB(ptr)"}},
    {"no context", [](SRecordingGL& r) { r.mbFailContext = true; },
     "PBuffer creation error:  wglCreateContext() failed\n",
     {"wglReleasePbufferDCARB(ptr, ptr)", "wglDestroyPbufferARB(ptr)"}},
    {"no sharing", [](SRecordingGL& r) { r.mbFailShareLists = true; }, "PBuffer: wglShareLists() failed\n",
     {"wglDeleteContext(ptr)", "wglReleasePbufferDCARB(ptr, ptr)", "wglDestroyPbufferARB(ptr)"}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    ResetRecordingGL();
    RecordingGL().mExtensions = "WGL_ARB_pixel_format WGL_ARB_pbuffer";
    c.script(RecordingGL());
    mHost.mConsole.mMessages.clear();
    SPBuffer pb(128, 128, 1);
    EXPECT_EQ(pb.mfCreate(1), 0);
    EXPECT_EQ(Printed(3), c.printed);
    EXPECT_EQ(pb.hPBuffer, nullptr);
    EXPECT_EQ(pb.hDC, nullptr);
    EXPECT_EQ(pb.hGLRC, nullptr);
    std::vector<std::string> undo = Calls("wglDeleteContext");
    for (const char* name : {"wglReleasePbufferDCARB", "wglDestroyPbufferARB"})
      for (const std::string& call : Calls(name))
        undo.push_back(call);
    EXPECT_EQ(undo, c.undo);
    // A buffer that was never made cannot be made current, and the window's context stays.
    RecordingGL().mCalls.clear();
    mHost.mConsole.mMessages.clear();
    EXPECT_EQ(pb.mfMakeCurrent(), 0);
    EXPECT_EQ(Printed(3), "SPBuffer::mfMakeCurrent() failed.\n");
    EXPECT_TRUE(Calls("wglMakeCurrent").empty());
  }
}

// A driver without the two extensions binds no entry: creation fails with the first message.
TEST_F(GLPBufferCalls, DriverWithoutTheExtensionsFindsNoFormat)
{
  RecordingGL().mExtensions = "";
  RecordingGL().mMissing = {"wglGetPixelFormatAttribivARB", "wglGetPixelFormatAttribfvARB",
                            "wglChoosePixelFormatARB", "wglCreatePbufferARB", "wglGetPbufferDCARB",
                            "wglReleasePbufferDCARB", "wglDestroyPbufferARB", "wglQueryPbufferARB"};
  BindDriver("OpenGL.RecGL");
  mpGL->mfFindProcs(1);
  EXPECT_EQ(wglCreatePbufferARB, nullptr);
  SPBuffer pb(128, 128, 1);
  EXPECT_EQ(pb.mfCreate(0), 0);
  EXPECT_EQ(Printed(3), "PBuffer creation error:  Couldn't find a suitable pixel format.\n");
  EXPECT_EQ(pb.hPBuffer, nullptr);
}

// The size the driver reports, loss and re-creation, and a failed make-current.
TEST_F(GLPBufferCalls, LargerSizeLossAndRecreation)
{
  RecordingGL().mPbufferWidth = 256;
  RecordingGL().mPbufferHeight = 192;
  SPBuffer pb(128, 128, 1);
  ASSERT_EQ(pb.mfCreate(0), 1);
  EXPECT_EQ(pb.mWidth, 256);
  EXPECT_EQ(pb.mHeight, 192);

  // Not lost: one query, no release, no creation.
  RecordingGL().mCalls.clear();
  pb.mfRestoreIfLost();
  EXPECT_EQ(RecordingGL().mCalls,
            std::vector<std::string>{GLCallText("wglQueryPbufferARB", "ptr", WGL_PBUFFER_LOST_ARB, "ptr")});
  // Lost: released and made again.
  RecordingGL().mPbufferLost = 1;
  RecordingGL().mCalls.clear();
  pb.mfRestoreIfLost();
  EXPECT_EQ(Calls("wglDestroyPbufferARB").size(), 1u);
  EXPECT_EQ(Calls("wglCreatePbufferARB").size(), 1u);
  EXPECT_NE(pb.hGLRC, nullptr);
  // A re-creation that fails leaves no buffer; the next test for loss tries again.
  RecordingGL().mPbufferError = 1450;
  pb.mfRestoreIfLost();
  EXPECT_EQ(pb.hPBuffer, nullptr);
  RecordingGL().mPbufferError = 0;
  RecordingGL().mPbufferLost = 0;
  pb.mfRestoreIfLost();
  EXPECT_NE(pb.hPBuffer, nullptr);

  RecordingGL().mbFailMakeCurrent = true;
  EXPECT_EQ(pb.mfMakeCurrent(), 0);
  EXPECT_NE(Printed(3).find("SPBuffer::mfMakeCurrent() failed.\n"), std::string::npos);
  RecordingGL().mbFailMakeCurrent = false;
  EXPECT_EQ(pb.mfMakeCurrent(), 1);
  pb.mfRelease();
}

// A buffer made without a context of its own makes none and shares nothing, also when a loss
// makes it again; it becomes current only with the context it is given (the window's).
TEST_F(GLPBufferCalls, BufferWithoutAContextIsDrawnWithTheOneGiven)
{
  SPBuffer pb(128, 128, 1 | PBF_NOCONTEXT);
  ASSERT_EQ(pb.mfCreate(0), 1);
  RecordingGL().mPbufferLost = 1;
  pb.mfRestoreIfLost();
  EXPECT_EQ(Calls("wglCreatePbufferARB").size(), 2u);
  EXPECT_EQ(pb.hGLRC, nullptr);
  EXPECT_TRUE(Calls("wglCreateContext").empty());
  EXPECT_TRUE(Calls("wglShareLists").empty());
  EXPECT_TRUE(Calls("wglDeleteContext").empty());

  EXPECT_EQ(pb.mfMakeCurrent(), 0);
  EXPECT_EQ(Printed(3), "SPBuffer::mfMakeCurrent() failed.\n");
  EXPECT_TRUE(Calls("wglMakeCurrent").empty());
  HGLRC window = wglCreateContext(nullptr);
  EXPECT_EQ(pb.mfMakeCurrent(window), 1);
  EXPECT_EQ(Calls("wglMakeCurrent"), std::vector<std::string>{"wglMakeCurrent(ptr, ptr)"});
  pb.mfRelease();
}

// On Mesa: a buffer whose context shares the window's objects draws with the window's texture,
// reads back what it drew, survives a loss, and the window's context comes back.
class GLPBufferMesa : public CGLRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("PBufferTest", 16, 16));
  }
  void TearDown() override
  {
    CloseMesaWindow();
  }
  // The buffer's 8 x 8 corner after drawing the window's texture over it.
  std::vector<unsigned char> DrawTexture(GLuint texture)
  {
    glViewport(0, 0, 8, 8);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0); glVertex2f(-1, -1);
    glTexCoord2f(1, 0); glVertex2f(1, -1);
    glTexCoord2f(1, 1); glVertex2f(1, 1);
    glTexCoord2f(0, 1); glVertex2f(-1, 1);
    glEnd();
    std::vector<unsigned char> pixels(8 * 8 * 4);
    glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
};

TEST_F(GLPBufferMesa, SharedBufferDrawsWithTheWindowsTexturesAndSurvivesALoss)
{
  ASSERT_NE(wglCreatePbufferARB, nullptr);
  ASSERT_NE(wglChoosePixelFormatARB, nullptr);
  // A texture of the window's context.
  const unsigned char texel[4] = {200, 100, 40, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);

  SPBuffer pb(32, 16, 1);
  ASSERT_EQ(pb.mfCreate(1), 1) << Printed(3);
  EXPECT_EQ(pb.mWidth, 32);
  EXPECT_EQ(pb.mHeight, 16);
  for (int round = 0; round < 2; round++)
  {
    SCOPED_TRACE(round);
    ASSERT_EQ(pb.mfMakeCurrent(), 1);
    std::vector<unsigned char> pixels = DrawTexture(texture);
    EXPECT_TRUE(PixelsNear(pixels.data(), 8, 8, {{4, 4, {200, 100, 40, 255}}}, 2, "pbuffer-shared"));
    // Back to the window, whose pixels the buffer never touched.
    ASSERT_TRUE(wglMakeCurrent(mDC, mRC));
    EXPECT_EQ(wglGetCurrentContext(), mRC);
    // A loss makes the buffer again, sharing again.
    WGLLosePixelBuffers();
    HPBUFFERARB before = pb.hPBuffer;
    pb.mfRestoreIfLost();
    ASSERT_NE(pb.hPBuffer, nullptr);
    EXPECT_NE(pb.hPBuffer, before);
  }
  pb.mfRelease();
  EXPECT_EQ(pb.hPBuffer, nullptr);
  // Colour-index pixels are never offered.
  SPBuffer indexed(32, 16, PBF_COLORINDEX);
  EXPECT_EQ(indexed.mfCreate(0), 0);
  glDeleteTextures(1, &texture);
}

}  // namespace
