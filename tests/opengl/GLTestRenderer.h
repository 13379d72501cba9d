// A Parvane renderer made through the plug-in entry, for tests that drive its device layer.
#pragma once

#include <cstdio>

#include "Platform/WGL/WGL.h"
#include "Platform/Win32/Windows.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "Shared/Basic/Names.h"
#include "tests/support/MesaWindow.h"
#include "tests/support/TestHost.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

class CGLRendererTest : public CTestHost
{
protected:
  CGLRendererTest()
  {
    PackageRenderConstructor(0, 0, &mHost.mServices);
    mpGL = gpRenderOGL;
  }

  // Binds the driver that the selection text names (e.g. "OpenGL.RecGL"), as an open does.
  void BindDriver(const char* selection)
  {
    mpGL->mfUnloadLibrary();
    snprintf(gDriverName, 80, "%s", selection);
    mpGL->mfLoadLibrary();
    gbHas_GL = 1;
    mpGL->mfFindProcs(0);
  }

  // Texts the console printed at one level, joined.
  std::string Printed(int level) const
  {
    std::string all;
    for (const SConsoleMessage& m : mHost.mConsole.mMessages)
      if (m.mKind == SConsoleMessage::Level && m.mLevel == level)
        all += m.mText;
    return all;
  }

  // A small window on Mesa with a current context, the system driver bound and its entry points
  // found, and an identity gamma, as an open with software gamma at 1.0 leaves it; the renderer
  // counts as open, so that its frame operations draw. Call through ASSERT_NO_FATAL_FAILURE: it
  // fails the test where Mesa is missing.
  void OpenMesaWindow(const char* windowClass, int width, int height)
  {
    ASSERT_TRUE(WGLMesaAvailable()) << WGLMesaError();
    ASSERT_EQ(mpGL->mfLoadLibrary(), 1);
    gbHas_GL = 1;
    mpGL->mfFindProcs(0);
    ASSERT_EQ(gbHas_GL, 1);
    const std::string failed = mMesa.Open(windowClass, width, height);
    mWnd = mMesa.mWnd, mDC = mMesa.mDC, mRC = mMesa.mRC;
    ASSERT_EQ(failed, "");
    mpGL->mfFindProcs(1);
    for (int i = 0; i < 256; i++)
      mpGL->mGammaTable[i] = mpGL->mPreGammaTable[i] = (unsigned char)i;
    mpGL->mbOpened = 1;
  }
  void CloseMesaWindow()
  {
    mpGL->mbOpened = 0;
    mMesa.Close();
    mWnd = nullptr;
    mDC = nullptr;
    mRC = nullptr;
  }

  SMesaWindow mMesa;
  CRender3DOpenGL* mpGL = nullptr;
  HWND mWnd = nullptr;  // the Mesa window's, when a test opened one
  HDC mDC = nullptr;
  HGLRC mRC = nullptr;
};
