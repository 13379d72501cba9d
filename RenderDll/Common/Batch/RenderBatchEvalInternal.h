// What the evaluator files share: vertex access, the fast normalisation, the specular term and
// the slot functions that RBEvalFuncsDefault lists. Not for use outside the evaluators.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/ColorF.h"
#include "Shared/VecMath.h"

// Vertex i of the batch: its position (three floats first) and the bytes at `offset`.
inline float* RBPos(const SRenderBatch& rb, int i)
{
  return (float*)(rb.mpVerts + (size_t)i * (size_t)rb.mnStride);
}
inline unsigned char* RBVertByte(const SRenderBatch& rb, int i, int offset)
{
  return rb.mpVerts + (size_t)i * (size_t)rb.mnStride + offset;
}

// The per-vertex writes take whole 32-bit words where they can.
inline void RBPutColor(const SRenderBatch& rb, int i, uint32_t rgba)
{
  memcpy(RBVertByte(rb, i, rb.mnColorOffset), &rgba, 4);
}
inline uint32_t PackRGBA(unsigned r, unsigned g, unsigned b, unsigned a)
{
  const unsigned char c[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a};
  uint32_t w;
  memcpy(&w, c, 4);
  return w;
}



// Normalises with the reciprocal square root estimate and one Newton step; a vector of length 0
// stays as it is.
inline void FastNormalize(float* v)
{
  const float x = VecDot(v, v);
  if (!(x > 0.0f))
    return;
  uint32_t bits;
  memcpy(&bits, &x, 4);
  bits = 0x5F3759DFu - (bits >> 1);
  float y;
  memcpy(&y, &bits, 4);
  y = y * (1.5f - y * y * x * 0.5f);
  v[0] *= y;
  v[1] *= y;
  v[2] *= y;
}

// The unit vector from a vertex at `p` toward the view origin, both in the current object's space.
inline void UnitToViewer(const float* p, float* v)
{
  v[0] = gObjViewPos[0] - p[0];
  v[1] = gObjViewPos[1] - p[1];
  v[2] = gObjViewPos[2] - p[2];
  FastNormalize(v);
}

// The specular term of light direction l at normal n for the view direction v: the reflected
// light against the view, raised to r_Shininess (through the table up to 1).
float SpecularTerm(const float* n, const float* l, const float* v);

// The error print of the evaluators, naming the batch's effector.
const char* RBEffectorName();

// The slot functions.
void RBEvalTcEnvironment(const void*, int set);
void RBEvalTcSphereMap(const void*, int set);
void RBEvalTcSphereMapEnv(const void*, int set);
void RBEvalTmTurbulence(const void* mod, int set);
void RBEvalTmRotate(const void* mod, int set);
void RBEvalTmScale(const void* mod, int set);
void RBEvalTmScroll(const void* mod, int set);
void RBEvalTmConstScroll(const void* mod, int set);
void RBEvalTmStretch(const void* mod, int set);
void RBEvalTmTransform(const void* mod, int set);
void RBEvalASpecular(const void*, int);
void RBEvalADynSpecular(const void*, int);
void RBEvalAObject(const void*, int);
void RBEvalAOneMinusObject(const void*, int);
void RBEvalAWave(const void* wave, int);
void RBEvalAVertexDecay(const void* layer, int);
void RBEvalNothing(const void*, int);
void RBEvalFogFactors(const void*, int);
void RBEvalCDiffuse(const void*, int);
void RBEvalCSpecular(const void*, int);
void RBEvalCFogAlpha(const void*, int);
void RBEvalCFogColor(const void*, int);
void RBEvalCOneMinusFog(const void*, int);
void RBEvalCObject(const void*, int);
void RBEvalCOneMinusObject(const void*, int);
void RBEvalCWave(const void* wave, int);
void fWaveDeform_C(const void* deform, int);
void RBEvalDBulge(const void* deform, int);
void RBEvalDSqueeze(const void* deform, int);
void RBEvalDFromCentre(const void* deform, int);
void RBEvalLayerFogRGB(const void*, int);
void RBEvalLayerFogAlpha(const void*, int);
void RBEvalLayerFogRGBA(const void*, int);
