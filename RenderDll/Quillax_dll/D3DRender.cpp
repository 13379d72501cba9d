// The renderer object: construction, destruction, the export, and the small slots that only read
// the renderer.
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"

#include <cstring>
#include <new>

#include "RenderDll/Common/RenderEntry.h"
#include "RenderDll/Quillax_dll/D3DLight.h"

CRender3DD3D* gpRenderD3D;

CRender3DD3D::CRender3DD3D(int, int)
{
  // Every member has its value from here, whatever memory the renderer was made in.
  memset((void*)mStageColorOp, 0,
         (size_t)((const char*)(&mLastResult + 1) - (const char*)mStageColorOp));
  mbOpened = 0;
  gpRenderD3D = this;
  mOldViews[0].mnCluster = -1;
  mOldViews[1].mnCluster = -1;
  gnFrameID = 1;
  mLogFile = nullptr;
  mnRendEffectors = mnRendVerts = 0;
  mfRegisterVariables();
  memset(mStageColorOp, 0xFF, sizeof(mStageColorOp));
  mnCurAdapter = mnAdapters = 0;
  mpD3D = nullptr;
  mpDevice = nullptr;
  mhWnd = mhFocusWnd = nullptr;
  mbDeviceReady = 0;
  mBehavior = 0;
  mDeviceDesc[0] = 0;
  mnReqDepthBits = 16;
  mnReqStencilBits = 0;
  memset(mpFillers, 0, sizeof(mpFillers));
  memset(mFillerChoice, 0, sizeof(mFillerChoice));
  mnNextPalette = 0;
  for (int i = 0; i < 256; i++)
    mGammaTable[i] = mPreGammaTable[i] = (unsigned char)i;
}

CRender3DD3D::~CRender3DD3D()
{
  // What the renderer still holds goes back to the host before its variables go, as in the other
  // back-end: a restart's close keeps the resources, effectors-only mode never closes.
  if (gpRenderD3D == this)
  {
    if (mbOpened || mpDevice || mhWnd)
      mfClose(0);
    mfRB_Free();
    mfFreeResources(1);
    D3D_FreeAllTexParts();
    mfFreeLoaded();
  }
  mfUnRegisterVariables();
  if (gpRenderD3D == this)
  {
    RenderReleaseEntryObjects();
    gpRenderD3D = nullptr;
  }
  if (gpRender == this)
    gpRender = nullptr;
}

int CRender3DD3D::mfSetActive(int)
{
  return 1;
}

unsigned char* CRender3DD3D::mfGetGammaTable()
{
  return mGammaTable;
}

unsigned char* CRender3DD3D::mfGetPreGammaTable()
{
  return mPreGammaTable;
}

const char* CRender3DD3D::mfGetDriverName()
{
  return gDriverName;
}

int CRender3DD3D::mfSetDriverName(const char* name)
{
  return RenderSetDriverName(name, "CRender3DD3D::mfSetDriverName");
}

// ---- the export ----

namespace
{
CRender3D* ConstructRenderer(void* block, int a, int b)
{
  return new (block) CRender3DD3D(a, b);
}

CLight* NewLight()
{
  return RendNewTagged<CLightD3D>("new");
}

void DeleteLight(CLight* light)
{
  RendDestroy(static_cast<CLightD3D*>(light));
}

const SBackEndEntry kQuillax = {
  3, 1, "new CRender3DD3D", sizeof(CRender3DD3D), ConstructRenderer, NewLight, DeleteLight,
};
}  // namespace

extern "C" __attribute__((visibility("default"))) CRender3D* PackageRenderConstructor(
    int a, int b, SHostServices* services)
{
  return RenderPackageConstruct(a, b, services, kQuillax);
}
