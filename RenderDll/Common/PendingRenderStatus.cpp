// Neutral answers of the modules that are not built yet: no counters, no world.
#include "RenderDll/Common/RenderStatus.h"


const char* EffectorMaterialName(SEffector*)
{
  return nullptr;
}
