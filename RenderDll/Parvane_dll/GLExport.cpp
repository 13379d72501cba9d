// Parvane's one export: the host calls it with its services record and gets the renderer.
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "Shared/FastSqrt.h"
#include "Shared/ResFile.h"

CTreeTables* gpTreeTables;
// The light object the entry made; gpLight may be lent to another one meanwhile.
static CLightOGL* spEntryLight;

void GL_ReleaseEntryObjects()
{
  if (gpLight == spEntryLight)
    gpLight = nullptr;
  RendDestroy(spEntryLight);
  spEntryLight = nullptr;
  RendDestroy(gpTreeTables);
  gpTreeTables = nullptr;
}

extern "C" __attribute__((visibility("default"))) CRender3D* PackageRenderConstructor(
    int a, int b, SHostServices* services)
{
  // Every host call from here on goes through the process-wide copies.
  HostServicesCopy(services);

  FastSqrtTableInit();

  // A second renderer in the same process replaces these objects; the previous ones are
  // released rather than lost.
  CTreeTables* previousTables = gpTreeTables;
  void* tables = RendNew(sizeof(CTreeTables));
  gpTreeTables = tables ? new (tables) CTreeTables : nullptr;
  RendDelete(previousTables);
  CModel::mfClearAll();

  ResFileInitRoot("../Data");

  void* block = gpMemory->Alloc(sizeof(CRender3DOpenGL), "new CRender3DOpenGL");
  if (block)
  {
    memset(block, 0, sizeof(CRender3DOpenGL));
    gpRender = new (block) CRender3DOpenGL(a, b);
  }
  else
    gpRender = nullptr;

  gnBackEndKind = 4;

  CLightOGL* previousLight = spEntryLight;
  void* light = RendNew(sizeof(CLightOGL));
  gpLight = spEntryLight = light ? new (light) CLightOGL : nullptr;
  RendDestroy(previousLight);

  gTexPics[0] = nullptr;
  gnTexPics = 0;

  services->pfnModelIdForName = ModelIdForName;
  services->mpModels = &gModels.mData;
  services->mpnModels = &gModels.mnUse;
  services->mpTextures = gTexPics;
  services->mpEffectors = &gEffectors.mData;
  services->mpnEffectors = &gEffectors.mnUse;

  gbSwapRB = 0;

  srand_msvc(timeGetTime());

  return gpRender;
}
