// Neutral bodies of the world's operations that come with the curved patches: patches stay
// without geometry.
#include "RenderDll/Common/Models/ModelBsp.h"

CRendElement* CurvePatchCreate(SSurface*, const SSurfaceGeometry&)
{
  return nullptr;
}
