// Neutral bodies of the portal pass: no portal is collected, so no portal view is drawn.
#include "RenderDll/Common/Render3D.h"

int CRender3D::mfRenderPortals(SRendItem*, int)
{
  return 0;
}

int CRender3D::mfRenderPortalView(SPortalGroup*, int, SRenderView*, SRenderView*)
{
  return 0;
}
