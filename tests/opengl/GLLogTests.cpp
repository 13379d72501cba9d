// The GL call log against the recording driver: one line per call, written before the call.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Parvane_dll/GLLog.h"
#include "tests/opengl/GLTestRenderer.h"

// Fixture that loads the recording driver under the name "OpenGL.RecGL" and binds its entry
// points, so each test can switch the call log on and compare the log file's text with what the
// driver recorded.
class GLLog : public CGLRendererTest
{
protected:
  GLLog()
  {
    ResetRecordingGL();
    // The cases below call glActiveTextureARB, glSetFenceNV and glLockArraysEXT, whose extensions
    // this string lists.
    RecordingGL().mExtensions = "GL_ARB_multitexture GL_NV_fence GL_EXT_compiled_vertex_array";
    RegisterRecordingGL("RecGL.dll");
    snprintf(gDriverName, 80, "OpenGL.RecGL");
    mpGL->mfLoadLibrary();
    gbHas_GL = 1;
    mpGL->mfFindProcs(0);
    mpGL->mfFindProcs(1);
  }
  // The destructor closes the log, so a case that stops on a failed ASSERT does not leave the file
  // open for the next test.
  ~GLLog() override { CloseLog(); }
  // Mode "w" truncates the file, so each case's LogText starts from an empty log.
  void OpenLog() { mpGL->mLogFile = fopen("OpenGL.log", "w"); }
  void CloseLog()
  {
    if (mpGL->mLogFile)
      fclose(mpGL->mLogFile);
    mpGL->mLogFile = nullptr;
  }
  // The open stream is flushed before the file is read back from disk; stdio buffers the writes,
  // and without the flush the read would miss the newest line.
  std::string LogText()
  {
    if (mpGL->mLogFile)
      fflush(mpGL->mLogFile);
    std::ifstream in("OpenGL.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

struct LogCase
{
  const char* mLine;
  std::function<void()> mCall;
  // An empty string skips the comparison with the driver's text, as for glTexCoord2fv; the count
  // of recorded calls is still checked.
  std::string mRecorded;  // what the driver saw
};

// Known enums print by name, unknown ones such as GL_NORMALIZE or 0x1234 as "Unknown",
// glBindTexture's target and name in hex, pointers as MEM, floats with six decimals, and calls
// without logged arguments as the name alone.
TEST_F(GLLog, LinesShowNamesAndArguments)
{
  const unsigned int indices[3] = {0, 1, 2};
  const LogCase cases[] = {
      {"glBegin (GL_TRIANGLES)\n", [] { glBegin(GL_TRIANGLES); }, GLCallText("glBegin", GL_TRIANGLES)},
      {"glBindTexture (0xde1, 0x5)\n", [] { glBindTexture(GL_TEXTURE_2D, 5); },
       GLCallText("glBindTexture", GL_TEXTURE_2D, 5u)},
      {"glEnable (Unknown)\n", [] { glEnable(GL_NORMALIZE); }, GLCallText("glEnable", GL_NORMALIZE)},
      {"glDisable (GL_LIGHT3)\n", [] { glDisable(GL_LIGHT0 + 3); }, GLCallText("glDisable", GL_LIGHT0 + 3)},
      {"glDrawElements (GL_TRIANGLES, 36, GL_UNSIGNED_INT, MEM)\n",
       [&] { glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, indices); },
       GLCallText("glDrawElements", GL_TRIANGLES, 36, GL_UNSIGNED_INT, (const void*)indices)},
      {"glMatrixMode (GL_PROJECTION)\n", [] { glMatrixMode(GL_PROJECTION); },
       GLCallText("glMatrixMode", GL_PROJECTION)},
      {"glAlphaFunc (GL_GREATER, 0.500000)\n", [] { glAlphaFunc(GL_GREATER, 0.5f); },
       GLCallText("glAlphaFunc", GL_GREATER, 0.5f)},
      {"glColorMask (1, 0, 1, 0)\n", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); },
       GLCallText("glColorMask", GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE)},
      {"glClearDepth (0.750000)\n", [] { glClearDepth(0.75); }, GLCallText("glClearDepth", 0.75)},
      {"glStencilOp (GL_KEEP, GL_INCR, Unknown)\n", [] { glStencilOp(GL_KEEP, GL_INCR, 0x1234); },
       GLCallText("glStencilOp", GL_KEEP, GL_INCR, 0x1234u)},
      {"glStencilFunc (GL_ALWAYS, -1, 0xff)\n", [] { glStencilFunc(GL_ALWAYS, -1, 0xff); },
       GLCallText("glStencilFunc", GL_ALWAYS, -1, 0xffu)},
      {"glVertexPointer (3, GL_FLOAT, 16, MEM)\n", [&] { glVertexPointer(3, GL_FLOAT, 16, indices); },
       GLCallText("glVertexPointer", 3, GL_FLOAT, 16, (const void*)indices)},
      {"glActiveTextureARB (GL_TEXTURE1_ARB)\n", [] { glActiveTextureARB(GL_TEXTURE1_ARB); },
       GLCallText("glActiveTextureARB", GL_TEXTURE1_ARB)},
      {"glSetFenceNV (3, GL_ALL_COMPLETED_NV)\n", [] { glSetFenceNV(3, GL_ALL_COMPLETED_NV); },
       GLCallText("glSetFenceNV", 3u, GL_ALL_COMPLETED_NV)},
      {"glLockArraysEXT (0, 12)\n", [] { glLockArraysEXT(0, 12); }, GLCallText("glLockArraysEXT", 0, 12)},
      {"glFlush\n", [] { glFlush(); }, GLCallText("glFlush")},
      {"glTexCoord2fv\n", [] { const float st[2] = {0, 1}; glTexCoord2fv(st); }, ""},
  };
  mpGL->mfSetGLLog(1);
  for (const LogCase& c : cases)
  {
    SCOPED_TRACE(c.mLine);
    OpenLog();
    RecordingGL().mCalls.clear();
    c.mCall();
    EXPECT_EQ(LogText(), c.mLine);
    // Exactly one recorded call per case shows that the logging wrapper forwards each call once
    // and adds none of its own.
    ASSERT_EQ(RecordingGL().mCalls.size(), 1u);
    if (!c.mRecorded.empty())
    {
      EXPECT_EQ(RecordingGL().mCalls[0], c.mRecorded);
    }
    CloseLog();
  }
}

TEST_F(GLLog, ResultsPassThroughAndTheSwitchIsIdempotent)
{
  void* realBegin = (void*)glBegin;
  mpGL->mfSetGLLog(1);
  // Switching the log on replaces glBegin with a wrapper; the second switch must not wrap the
  // wrapper, so the saved table still holds the driver's own entry.
  EXPECT_NE((void*)glBegin, realBegin);
  mpGL->mfSetGLLog(1);
  EXPECT_EQ(gGLSavedTable[GLE_glBegin], realBegin);

  OpenLog();
  RecordingGL().mError = GL_INVALID_ENUM;
  // The wrapper returns the driver's result unchanged, and glGetError is logged like any other
  // call.
  EXPECT_EQ(glGetError(), GL_INVALID_ENUM);
  EXPECT_EQ(LogText(), "glGetError\n");

  mpGL->mfSetGLLog(0);
  // Switching off restores the driver's entry, so the following glBegin adds nothing to the log.
  EXPECT_EQ((void*)glBegin, realBegin);
  glBegin(GL_POINTS);
  EXPECT_EQ(LogText(), "glGetError\n");
}

TEST_F(GLLog, MissingEntriesStayMissingAndAClosedFileGetsNothing)
{
  RecordingGL().mMissing = {"glCullParameterfvSGI"};
  mpGL->mfUnloadLibrary();
  mpGL->mfLoadLibrary();
  mpGL->mfFindProcs(0);
  mpGL->mfSetGLLog(1);
  // An entry the driver lacks stays null with the log on rather than being given a wrapper, while
  // its neighbour is still bound.
  EXPECT_EQ(glCullParameterfvSGI, nullptr);
  EXPECT_NE(glCullParameterdvSGI, nullptr);

  RecordingGL().mCalls.clear();
  // No log file is open here: the call still reaches the driver and nothing is written.
  glFlush();
  EXPECT_EQ(RecordingGL().mCalls, std::vector<std::string>{"glFlush()"});
  EXPECT_EQ(LogText(), "");
}
