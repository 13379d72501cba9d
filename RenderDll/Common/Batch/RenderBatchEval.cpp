// The evaluation-function table and what its slots share.
#include <cmath>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Batch/RenderBatchEvalInternal.h"

float gShininessTable[SHININESS_TABLE_SIZE];
float gBoneCentre[3];

// Entries must stay in ERBEvalSlot order, because dispatch indexes this table by slot; any entries
// left off the end would be null.
const PFN_RBEval RBEvalFuncsDefault[RB_NUM_EVAL_FUNCS] = {
  RBEvalTcEnvironment,    // 0
  RBEvalTcSphereMap,      // 1
  RBEvalTcSphereMapEnv,   // 2
  RBEvalTmTurbulence,     // 3
  RBEvalTmRotate,         // 4
  RBEvalTmScale,          // 5
  RBEvalTmScroll,         // 6
  RBEvalTmConstScroll,    // 7
  RBEvalTmStretch,        // 8
  RBEvalTmTransform,      // 9
  RBEvalASpecular,        // 10
  RBEvalADynSpecular,     // 11
  RBEvalAObject,          // 12
  RBEvalAOneMinusObject,  // 13
  RBEvalAWave,            // 14
  RBEvalAVertexDecay,     // 15
  RBEvalNothing,          // 16: time decay
  RBEvalFogFactors,       // 17
  RBEvalCDiffuse,         // 18
  RBEvalCDiffuse,         // 19: the dynamic diffuse computes the same
  RBEvalCSpecular,        // 20
  RBEvalCFogAlpha,        // 21
  RBEvalCFogColor,        // 22
  RBEvalCOneMinusFog,     // 23
  RBEvalCObject,          // 24
  RBEvalCOneMinusObject,  // 25
  RBEvalCWave,            // 26
  RBEvalNothing,          // 27
  fWaveDeform_C,          // 28
  RBEvalDBulge,           // 29
  RBEvalDSqueeze,         // 30
  RBEvalDFromCentre,      // 31
  RBEvalLayerFogRGB,      // 32
  RBEvalLayerFogAlpha,    // 33
  RBEvalLayerFogRGBA,     // 34
};

PFN_RBEval gRBEvalFuncs[RB_NUM_EVAL_FUNCS];

void RBEvalNothing(const void*, int)
{
}

const char* RBEffectorName()
{
  // Gives an empty name when no effector is set, so messages can still format it with %s.
  return gRenderBatch.mpEffector ? gRenderBatch.mpEffector->mName : "";
}

float SpecularTerm(const float* n, const float* l, const float* v)
{
  // Reflects the light about the normal, r = 2(n.l)n - l, then raises r's cosine with the view
  // direction to the shininess power.
  const float nl2 = 2.0f * VecDot(n, l);
  const float r[3] = {nl2 * n[0] - l[0], nl2 * n[1] - l[1], nl2 * n[2] - l[2]};
  const float x = VecDot(r, v);
  // Written as a negated comparison so that a NaN dot product also yields 0.
  if (!(x >= 0.0f))
    return 0.0f;
  // Values above 1 lie past the table's range, so pow is called directly for them.
  if (x > 1.0f)
    return powf(x, r_Shininess.mFloatValue);
  // Maps 0..1 onto entries 0..16383 by truncation: x = 0.5 gives entry 8191.
  return gShininessTable[(int)(x * (float)(SHININESS_TABLE_SIZE - 1))];
}
