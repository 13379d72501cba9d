// Parvane's one export: the host calls it with its services record and gets the renderer.
#include <new>

#include "RenderDll/Common/RenderEntry.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "Shared/RendMemory.h"

namespace
{
// Builds the renderer in memory the caller hands in; block must hold at least
// sizeof(CRender3DOpenGL), the size kParvane reports.
CRender3D* ConstructRenderer(void* block, int a, int b)
{
  return new (block) CRender3DOpenGL(a, b);
}

// Returns null when RendNew gives no memory, else a CLightOGL constructed in that memory.
CLight* NewLight()
{
  void* light = RendNew(sizeof(CLightOGL));
  return light ? new (light) CLightOGL : nullptr;
}

void DeleteLight(CLight* light)
{
  RendDestroy(static_cast<CLightOGL*>(light));
}

const SBackEndEntry kParvane = {
  4, 0, "new CRender3DOpenGL", sizeof(CRender3DOpenGL), ConstructRenderer, NewLight, DeleteLight,
};
}  // namespace

// Exported with C linkage and default visibility so the host can find it by name; the work is
// RenderPackageConstruct's, given this back-end's record.
extern "C" __attribute__((visibility("default"))) CRender3D* PackageRenderConstructor(
    int a, int b, SHostServices* services)
{
  return RenderPackageConstruct(a, b, services, kParvane);
}
