// Loading a driver and binding the dispatch table, against the recording driver.
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Parvane_dll/GLLog.h"
#include "tests/opengl/GLTestRenderer.h"

class GLLibrary : public CGLRendererTest
{
protected:
  GLLibrary()
  {
    ResetRecordingGL();
    RegisterRecordingGL("RecGL.dll");
  }

  // Loads the recording driver and runs the first pass, as the open sequence does.
  void Load()
  {
    SelectDriver("OpenGL.RecGL");
    ASSERT_EQ(mpGL->mfLoadLibrary(), 1);
    gbHas_GL = 1;
    mpGL->mfFindProcs(0);
  }
  void SelectDriver(const char* text) { snprintf(gDriverName, 80, "%s", text); }
  std::string Variable(const char* name)
  {
    SHostCVar* v = mHost.mVariables.Find(name);
    return v && v->mStringValue ? v->mStringValue : "(none)";
  }
};

struct SelectionCase
{
  const char* mSelection;
  int mResult;
  const char* mLoaded;    // the module name asked for
  const char* mGLDriver;  // "gl_driver" afterwards
};

// The driver part follows the first dot; a file part without an extension gets ".dll".
TEST_F(GLLibrary, SelectionTextNamesTheLibrary)
{
  RegisterRecordingGL("Rec.GL");
  const SelectionCase cases[] = {
      {"OpenGL", 1, "OpenGL32.dll", "OpenGL32"},
      {"OpenGL.RecGL", 1, "RecGL.dll", "RecGL"},
      {"OpenGL.RecGL.dll", 1, "RecGL.dll", "RecGL.dll"},
      {"OpenGL.Rec.GL", 1, "Rec.GL", "Rec.GL"},
      {"OpenGL.3dfxvgl", 0, "3dfxvgl.dll", "3dfxvgl"},
      {"OpenGL.drivers\\3dfxvgl", 0, "drivers\\3dfxvgl.dll", "drivers\\3dfxvgl"},
  };
  for (const SelectionCase& c : cases)
  {
    SCOPED_TRACE(c.mSelection);
    mHost.mConsole.Clear();
    SelectDriver(c.mSelection);
    EXPECT_EQ(mpGL->mfLoadLibrary(), c.mResult);
    EXPECT_STREQ(mpGL->mGLC.mDriverName, c.mLoaded);
    EXPECT_EQ(Variable("gl_driver"), c.mGLDriver);
    if (c.mResult)
    {
      EXPECT_NE(mpGL->mGLC.mhLibHandleGDI, nullptr);
      EXPECT_EQ(mpGL->mGLC.mbAllowModeChange, 1);
    }
    else
      EXPECT_EQ(Printed(4), std::string("CRender3DOpenGL::mfLoadLibrary() : Couldn't load library <") +
                                c.mLoaded + ">\n");
    mpGL->mfUnloadLibrary();
  }
  UnRegisterStandInModule("Rec.GL");
}

// Texts that would not fit the working copies (128 and 80 characters) are refused with a
// message, never cut into another name.
TEST_F(GLLibrary, OverlongSelectionTextsAreRefused)
{
  for (size_t driverLength : {100, 200})
  {
    SCOPED_TRACE(driverLength);
    mHost.mConsole.Clear();
    std::string text = "OpenGL." + std::string(driverLength, 'a');
    snprintf(gDriverName, 256, "%s", text.c_str());  // the host stand-in's buffer
    EXPECT_EQ(mpGL->mfLoadLibrary(), 0);
    EXPECT_EQ(mpGL->mGLC.mhLibHandle, nullptr);
    EXPECT_NE(Printed(4).find("too long"), std::string::npos);
  }
}

TEST_F(GLLibrary, FirstPassBindsEveryExportAndKeepsExtensionFlagsClear)
{
  RecordingGL().mExtensions = "GL_ARB_multitexture";
  Load();
  EXPECT_EQ(gbHas_GL, 1);
  EXPECT_EQ(Printed(4), "");
  // The core, the WGL functions from the driver and the GDI functions from GDI32.
  EXPECT_NE(glBegin, nullptr);
  EXPECT_NE(wglCreateContext, nullptr);
  EXPECT_EQ((void*)ChoosePixelFormat, GetProcAddress(mpGL->mGLC.mhLibHandleGDI, "ChoosePixelFormat"));
  // Exported by name although no extension is checked yet: bound, flag still 0.
  EXPECT_NE(glActiveTextureARB, nullptr);
  EXPECT_NE(glCombinerInputNV, nullptr);
  EXPECT_EQ(gbHas_GL_ARB_multitexture, 0);
  EXPECT_EQ(gbHas_GL_NV_register_combiners, 0);
}

TEST_F(GLLibrary, MissingCoreEntryRejectsTheDriver)
{
  RecordingGL().mMissing = {"glAccum", "glBegin"};
  Load();
  EXPECT_EQ(gbHas_GL, 0);
  // One line for the first miss: the flag is down from then on.
  EXPECT_EQ(Printed(4), "   Missing function 'glAccum' for '_GL' support\n");
}

// The second pass: flags from the extension string, entries still missing looked up through
// wglGetProcAddress, and the first that cannot be found takes its group down.
TEST_F(GLLibrary, SecondPassSetsFlagsAndDropsGroupsWithMissingEntries)
{
  SRecordingGL& rec = RecordingGL();
  rec.mExtensions = "GL_NV_fence GL_ARB_multitexture GL_EXT_texture_env_add";
  rec.mMissing = {"glIsFenceNV", "glTestFenceNV"};
  Load();
  mHost.mConsole.Clear();
  mpGL->mfFindProcs(1);

  EXPECT_EQ(Printed(4), "   Missing function 'glIsFenceNV' for '_GL_NV_fence' support\n");
  EXPECT_EQ(gbHas_GL_NV_fence, 0);
  EXPECT_NE(glDeleteFencesNV, nullptr);
  EXPECT_NE(glGenFencesNV, nullptr);
  EXPECT_EQ(glIsFenceNV, nullptr);
  EXPECT_EQ(gbHas_GL_ARB_multitexture, 1);
  EXPECT_EQ(gbHas_GL_EXT_texture_env_add, 1);
  // "GL" occurs in any extension string.
  EXPECT_EQ(gbHas_GL, 1);
  EXPECT_EQ(gbHas_GL_NV_register_combiners, 0);
  // Looked up by wglGetProcAddress only while the group was still up.
  int lookups = 0;
  for (const std::string& call : rec.mCalls)
    lookups += call.rfind("wglGetProcAddress(", 0) == 0;
  EXPECT_EQ(lookups, 1);
}

TEST_F(GLLibrary, ExtensionMatchIsAPlainSubstring)
{
  RecordingGL().mExtensions = "GL_EXT_texture_env_add";
  Load();
  EXPECT_EQ(mpGL->mfFindExt("GL_EXT_texture_env"), 1);
  EXPECT_EQ(mpGL->mfFindExt("GL_EXT_bgra"), 0);
  // A driver that gives no text offers nothing.
  RecordingGL().mbNullStrings = true;
  EXPECT_EQ(mpGL->mfFindExt("GL_EXT_texture_env"), 0);
}

TEST_F(GLLibrary, UnloadClearsEverySlotAndFlagAndTheLog)
{
  RecordingGL().mExtensions = "GL_ARB_multitexture GL_NV_fence";
  Load();
  mpGL->mfFindProcs(1);
  mpGL->mfSetGLLog(1);
  ASSERT_NE(glBegin, nullptr);
  EXPECT_EQ(mpGL->mfUnloadLibrary(), 1);
  for (const SGLListItem& item : gGLList)
  {
    SCOPED_TRACE(item.mName);
    EXPECT_EQ(*item.mpFlag, 0);
    if (item.mpSlot)
    {
      void* proc;
      memcpy(&proc, item.mpSlot, sizeof(proc));
      EXPECT_EQ(proc, nullptr);
    }
  }
  EXPECT_EQ(mpGL->mGLC.mhLibHandle, nullptr);
  EXPECT_EQ(ModuleRefCount("RecGL.dll"), 0);
  // Switching the log off after a reload keeps the new driver's pointers.
  EXPECT_EQ(gbGLLogOn, 0);
  Load();
  void* begin = (void*)glBegin;
  mpGL->mfSetGLLog(0);
  EXPECT_EQ((void*)glBegin, begin);
}

TEST_F(GLLibrary, DriverNameSlotsShareTheHostBuffer)
{
  EXPECT_EQ(mpGL->mfSetDriverName("Quake"), 6);
  EXPECT_EQ(mpGL->mfGetDriverName(), gDriverName);
  EXPECT_STREQ(mpGL->mfGetDriverName(), "Quake");
  // The buffer holds 80 characters with the terminator; a longer name is refused whole.
  std::string tooLong(80, 'x');
  EXPECT_EQ(mpGL->mfSetDriverName(tooLong.c_str()), 0);
  EXPECT_STREQ(mpGL->mfGetDriverName(), "Quake");
  EXPECT_NE(Printed(4).find("ignored"), std::string::npos);
}
