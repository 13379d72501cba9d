// Neutral bodies of the world's operations that come with the curved patches and the fog
// effectors: patches stay without geometry, fog volumes without the fog effector's values.
#include "RenderDll/Common/Models/ModelBsp.h"

CRendElement* CurvePatchCreate(SSurface*, const SSurfaceGeometry&)
{
  return nullptr;
}

void FogVolumeFromEffector(SBspFogVolume*, SEffector*) {}
