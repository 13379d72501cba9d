#include "RenderDll/Common/RenderEntry.h"

#include <cstring>

#include "Platform/Win32/Clock.h"
#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/FastSqrt.h"
#include "Shared/ResFile.h"

CTreeTables* gpTreeTables;

namespace
{
// What the host's selection-text buffer holds, terminator included.
const size_t kHostDriverNameSize = 80;

// The light object the entry made and how it goes; gpLight may be lent to another one meanwhile.
CLight* spEntryLight;
void (*spfnDeleteLight)(CLight*);

}  // namespace

void RenderReleaseEntryObjects()
{
  if (gpLight == spEntryLight)
    gpLight = nullptr;
  if (spEntryLight && spfnDeleteLight)
    spfnDeleteLight(spEntryLight);
  spEntryLight = nullptr;
  RendDestroy(gpTreeTables);
  gpTreeTables = nullptr;
}

CRender3D* RenderPackageConstruct(int a, int b, SHostServices* services, const SBackEndEntry& be)
{
  // The plug-in's device, tables and registries are process-wide and held by one renderer: a
  // second one made beside it would take them from under the first, and deleting either would
  // leave them to nobody. Refused, with the first left as it was; the host deletes the first
  // before it makes the next.
  if (gpRender)
  {
    if (services && services->mpConsole)
      services->mpConsole->ErrorPrintf("PackageRenderConstructor: a renderer of this plug-in "
                                       "exists already; delete it before making another\n");
    return nullptr;
  }

  // Every host call from here on goes through the process-wide copies.
  HostServicesCopy(services);

  FastSqrtTableInit();
  // A new renderer says again what its views hold past the frame's limits, and a near plane out
  // of range.
  gbSaidEntityLimit = gbSaidDynLightLimit = gbSaidZNear = 0;

  // Objects a renderer left behind (one whose memory the host took back without deleting it)
  // are released rather than lost.
  CTreeTables* previousTables = gpTreeTables;
  void* tables = RendNew(sizeof(CTreeTables));
  gpTreeTables = tables ? new (tables) CTreeTables : nullptr;
  RendDelete(previousTables);
  CModel::mfClearAll();

  ResFileInitRoot("../Data");

  void* block = gpMemory->Alloc(be.mnRendererBytes, be.mpRendererTag);
  if (block)
  {
    memset(block, 0, be.mnRendererBytes);
    gpRender = be.mpfnConstruct(block, a, b);
  }
  else
    gpRender = nullptr;

  gnBackEndKind = be.mnBackEndKind;

  CLight* previousLight = spEntryLight;
  void (*previousDelete)(CLight*) = spfnDeleteLight;
  gpLight = spEntryLight = be.mpfnNewLight();
  spfnDeleteLight = be.mpfnDeleteLight;
  if (previousLight && previousDelete)
    previousDelete(previousLight);

  gTexPics[0] = nullptr;
  gnTexPics = 0;

  services->pfnModelIdForName = ModelIdForName;
  services->mpModels = &gModels.mData;
  services->mpnModels = &gModels.mnUse;
  services->mpTextures = gTexPics;
  services->mpEffectors = &gEffectors.mData;
  services->mpnEffectors = &gEffectors.mnUse;

  gbSwapRB = be.mbSwapRB;

  srand_msvc(timeGetTime());

  return gpRender;
}

int RenderSetDriverName(const char* name, const char* who)
{
  if (!name || !gDriverName)
    return 0;
  size_t n = strlen(name);
  if (n + 1 > kHostDriverNameSize)
  {
    gpConsole->LevelPrintf(4, "%s: <%.40s...> longer than %d characters, ignored\n", who, name,
                           (int)kHostDriverNameSize - 1);
    return 0;
  }
  memcpy(gDriverName, name, n + 1);
  return (int)n + 1;
}
