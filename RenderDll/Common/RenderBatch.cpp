#include "RenderDll/Common/RenderBatch.h"

#include <cmath>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effector.h"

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

float gWaveTables[WT_COUNT][WAVE_TABLE_SIZE];
float gSqrtTable[256];
float gRandFloats[256];
unsigned char gRandBytes[256];

size_t RBIndexArrayBytes(int tris)
{
  return 3 * sizeof(RBIndex) * (size_t)tris + 32;
}

void RBFillTables()
{
  const double step = 2.0 * M_PI / 1023.0;
  float* tri = gWaveTables[WT_TRIANGLE];
  for (int i = 0; i < WAVE_TABLE_SIZE; i++)
  {
    gWaveTables[WT_SIN][i] = (float)sin(i * step);
    gWaveTables[WT_COS][i] = (float)cos(i * step);
    gWaveTables[WT_HILL][i] = (float)sin(i * M_PI / 1023.0);
    gWaveTables[WT_SQUARE][i] = i < 512 ? 1.0f : -1.0f;
    gWaveTables[WT_SAWTOOTH][i] = (float)i / 1024.0f;
    gWaveTables[WT_INVSAWTOOTH][i] = 1.0f - (float)i / 1024.0f;
    if (i < 256)
      tri[i] = (float)i / 256.0f;
    else if (i < 512)
      tri[i] = 1.0f - tri[i - 256];
    else
      tri[i] = 1.0f - tri[i - 512];
  }
  for (int i = 0; i < 256; i++)
  {
    int r = rand_msvc();
    gRandFloats[i] = 2.0f * (float)r / (float)RAND_MAX_MSVC - 1.0f;
    r = rand_msvc();
    gRandBytes[i] = (unsigned char)(r * 255 / RAND_MAX_MSVC);
  }
  for (int i = 0; i < 256; i++)
    gSqrtTable[i] = (float)pow(i / 255.0, 0.5);
}

// Until the evaluators are built every slot leaves the batch as it is.
static void RBEvalNothing(const void*, int)
{
}

const PFN_RBEval RBEvalFuncsDefault[RB_NUM_EVAL_FUNCS] = {
  RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing,
  RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing,
  RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing,
  RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing,
  RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing,
  RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing, RBEvalNothing,
};

PFN_RBEval gRBEvalFuncs[RB_NUM_EVAL_FUNCS];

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
