// Neutral body of the world's operation that comes with the curved patches: patches stay without
// geometry.
#include "RenderDll/Common/Models/ModelBsp.h"

CRendElement* CurvePatchCreate(SSurface*, const SSurfaceGeometry&)
{
  return nullptr;
}
