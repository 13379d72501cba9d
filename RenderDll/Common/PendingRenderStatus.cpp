// Neutral answers of the modules that are not built yet: no counters, no world.
#include "RenderDll/Common/RenderStatus.h"

void TerrainPrintStatus() {}

const char* EffectorMaterialName(SEffector*)
{
  return nullptr;
}
