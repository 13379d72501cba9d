// Neutral answers of the modules that are not built yet: no counters, no world.
#include "RenderDll/Common/RenderStatus.h"

void FacePrintStatus() {}
void CurvePrintStatus() {}
void ModelPrintStatus() {}
void ClientPolyPrintStatus() {}
void PolyBlendPrintStatus() {}
void ParticleSprayPrintStatus() {}
void TriMeshPrintStatus() {}
void TerrainPrintStatus() {}

const char* EffectorMaterialName(SEffector*)
{
  return nullptr;
}

int ViewLeafIndex()
{
  return 0;
}
