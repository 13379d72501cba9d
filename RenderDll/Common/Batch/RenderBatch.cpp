#include "RenderDll/Common/Batch/RenderBatch.h"

#include <cmath>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/Effector.h"

int MAX_RENDVERTS;
int MAX_RENDTRIS;
SRenderBatch gRenderBatch;
SEfLayer gRBLayerCopy[RB_LAYER_COPY_SIZE];

//                                                   stride colour coords
const SRBVertexFormat gRBVertexFormats[RB_NUM_VERTEX_FORMATS] = {
  {24, 12, 16},   // position, colour, one coordinate pair
  {32, 12, 16},   // position, colour, two pairs
  {40, 12, 16},   // position, colour, three pairs
  {36, 24, 28},   // position, normal, colour, one pair
  {32, 16, 24},   // screen position (4 floats), colour, second colour word, one pair
};

size_t RBIndexArrayBytes(int tris)
{
  return 3 * sizeof(RBIndex) * (size_t)tris + 32;
}

void RBFinishAllocation()
{
  RBFillTables();
  memcpy(gRBEvalFuncs, RBEvalFuncsDefault, sizeof(gRBEvalFuncs));
}

void RBClearLayerCopy()
{
  // The other layers are copies whose lists belong to their effector.
  for (SEfLayer& layer : gRBLayerCopy)
  {
    if (layer.mbTemporary)
      LayerRelease(&layer);
    memset((void*)&layer, 0, sizeof(layer));
  }
  gRenderBatch.mpFogLayer = nullptr;
}
