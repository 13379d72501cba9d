#include "RenderDll/Parvane_dll/GLRender.h"

#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RenderEntry.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

CRender3DOpenGL* gpRenderOGL;

CRender3DOpenGL::CRender3DOpenGL(int, int)
{
  mbOpened = 0;
  gpRenderOGL = this;

  // The object arrives cleared from the plug-in entry; clearing our own members again keeps
  // construction sound elsewhere too.
  memset((void*)&mbModeChanged, 0,
         (size_t)((const char*)(&mbStencilWrap + 1) - (const char*)&mbModeChanged));

  mOldViews[0].mnCluster = -1;
  mOldViews[1].mnCluster = -1;
  gnFrameID = 0;
  mLogFile = nullptr;

  mfRegisterVariables();

  // A 3dfx Glide driver loaded later shows no splash screen.
  _putenv("FX_GLIDE_NO_SPLASH=0");

  mnOverbright = 0;
}

CRender3DOpenGL::~CRender3DOpenGL()
{
  // What the renderer still holds goes back to the host before its variables go: effectors-only
  // mode never opens, so its close gives nothing back, and a restart's close keeps the
  // resources.
  if (gpRenderOGL == this)
  {
    if (mbOpened)
      mfClose(0);
    mfFreeRenderBuffer();
    mfFreeResources(1);
    mfFreeLoaded();
  }
  // The host variable found by name belongs to this renderer's host.
  gpVidGamma = nullptr;
  mfUnRegisterVariables();
  // The host deletes the renderer last, before it unloads the plug-in: the objects the entry
  // made beside it go with it, or nothing would hold them any more. Nothing may reach a
  // destroyed renderer through the process-wide pointers.
  if (gpRenderOGL == this)
  {
    RenderReleaseEntryObjects();
    gpRenderOGL = nullptr;
  }
  if (gpRender == this)
    gpRender = nullptr;
}

unsigned char* CRender3DOpenGL::mfGetGammaTable()
{
  return mGammaTable;
}

unsigned char* CRender3DOpenGL::mfGetPreGammaTable()
{
  return mPreGammaTable;
}
