// Vertex deforms: each moves the batch's positions, mostly along their normals.
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/Batch/RenderBatchEvalInternal.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/FastSqrt.h"

// Whether vertex i keeps its place: effectors may ask that edge vertices are not deformed, so
// that neighbouring pieces stay joined.
static inline bool KeepsEdge(const SRenderBatch& rb, int i, bool noEdges)
{
  return noEdges && rb.mpNormals[i].mSpare;
}

static inline bool NoDeformAtEdges()
{
  const SEffector* ef = gRenderBatch.mpEffector;
  return ef && (ef->mFlags & EF_NODEFORMEDGES);
}

// Moves vertex i by d along its normal.
static inline void MoveAlongNormal(const SRenderBatch& rb, int i, float d)
{
  float* p = RBPos(rb, i);
  const SRBNormal& n = rb.mpNormals[i];
  p[0] += d * n.mX;
  p[1] += d * n.mY;
  p[2] += d * n.mZ;
}

// Moves every vertex (but kept edges) by the same amount.
static void MoveAllAlongNormals(float d)
{
  const SRenderBatch& rb = gRenderBatch;
  const bool noEdges = NoDeformAtEdges();
  for (int i = 0; i < rb.mnVerts; i++)
    if (!KeepsEdge(rb, i, noEdges))
      MoveAlongNormal(rb, i, d);
}

void fWaveDeform_C(const void* param, int)
{
  const SDeform* deform = (const SDeform*)param;
  const SWaveForm& w = deform->mWave;
  const SRenderBatch& rb = gRenderBatch;
  const float scale = r_WaveScale.mFloatValue;
  if (w.mType < 1 || w.mType > 3)
  {
    gpConsole->ErrorPrintf("ERROR: fWaveDeform_C called with invalid function '%d' in Effector '%s'\n",
                           w.mType, RBEffectorName());
    return;
  }

  // A still wave moves everything by its value at the phase.
  if (w.mFreq == 0.0f)
  {
    const float s = gWaveTables.mWaves[WT_SIN][WaveIndexTrunc(w.mPhase * 1024.0f)];
    MoveAllAlongNormals(scale * w.mAmp * (s + w.mLevel));
    return;
  }
  const float t = gTime * w.mFreq;

  // The square wave is one value for the whole batch, its index truncated.
  if (w.mType == 2)
  {
    const float h = gWaveTables.mWaves[WT_SQUARE][WaveIndexTrunc((t + w.mPhase) * 1024.0f)];
    MoveAllAlongNormals(scale * h * w.mAmp + w.mLevel);
    return;
  }

  // Sine and triangle travel through space.
  const float* table = gWaveTables.mWaves[w.mType == 1 ? WT_SIN : WT_TRIANGLE];
  const float q = deform->mInvDiv;
  const bool noEdges = NoDeformAtEdges();
  for (int i = 0; i < rb.mnVerts; i++)
  {
    if (KeepsEdge(rb, i, noEdges))
      continue;
    const float* p = RBPos(rb, i);
    // Summed from the left, the phase last: a float sum's rounding depends on its order.
    const float h = table[WaveIndex((p[0] + p[1] + p[2]) * q + t + w.mPhase)];
    MoveAlongNormal(rb, i, scale * h * w.mAmp + w.mLevel);
  }
}

void RBEvalDBulge(const void* param, int)
{
  const SDeform* deform = (const SDeform*)param;
  const SWaveForm& w = deform->mWave;
  const SRenderBatch& rb = gRenderBatch;
  const float* sine = gWaveTables.mWaves[WT_SIN];
  const float t = gTime * w.mFreq, q = deform->mInvDiv;
  const float amp = w.mAmp * r_WaveScale.mFloatValue;
  const bool noEdges = NoDeformAtEdges();
  for (int i = 0; i < rb.mnVerts; i++)
  {
    if (KeepsEdge(rb, i, noEdges))
      continue;
    const float* p = RBPos(rb, i);
    const float* uv = rb.mpTexCoords + 2 * i;
    const float s = sine[WaveIndex((uv[0] + uv[1] + p[0] + p[1] + p[2]) * q + t + w.mPhase)];
    MoveAlongNormal(rb, i, s * amp + w.mLevel);
  }
}

void RBEvalDSqueeze(const void* param, int)
{
  MoveAllAlongNormals(EvalWaveForm(&((const SDeform*)param)->mWave));
}

void RBEvalDFromCentre(const void* param, int)
{
  // The wave runs on the object's own clock.
  if (!gpCurObject)
    return;
  const SRenderBatch& rb = gRenderBatch;
  const float f = EvalWaveForm2(&((const SDeform*)param)->mWave, gObjTime - gpCurObject->mStartTime);
  for (int i = 0; i < rb.mnVerts; i++)
  {
    float* p = RBPos(rb, i);
    float d[3] = {p[0] - gBoneCentre[0], p[1] - gBoneCentre[1], p[2] - gBoneCentre[2]};
    const float len = FastSqrt(VecDot(d, d));
    if (len > 0.0f)
    {
      const float k = f / len;
      p[0] += k * d[0];
      p[1] += k * d[1];
      p[2] += k * d[2];
    }
  }
}

// The deform types in their slots.
static const int kDeformSlot[5] = {-1, RBE_D_WAVE, RBE_D_BULGE, RBE_D_SQUEEZE, RBE_D_FROMCENTRE};

void CRender3D::mfEvalDeforms()
{
  RGUARD("CRender3D::mfEvalDeforms")
  {
    const SEffector* ef = gRenderBatch.mpEffector;
    if (!ef)
      return;
    for (int i = 0; i < ef->mDeforms.Num(); i++)
    {
      const SDeform& d = ef->mDeforms[i];
      if (d.mType < 1 || d.mType > 4)
      {
        gpConsole->ErrorPrintf("Unknown deform type %d in Effector '%s'\n", d.mType, ef->mName);
        continue;
      }
      gRBEvalFuncs[kDeformSlot[d.mType]](&d, 0);
    }
  }
  RUNGUARD;
}
