// A Parvane renderer made through the plug-in entry, for tests that drive its device layer.
#pragma once

#include <cstdio>

#include "Platform/Win32/Windows.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "Shared/Basic/Names.h"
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

  CRender3DOpenGL* mpGL = nullptr;
};
