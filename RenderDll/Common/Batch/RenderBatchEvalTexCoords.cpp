// Texture-coordinate generators and modifiers: each fills or changes one coordinate set of every
// batch vertex.
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/Batch/RenderBatchEvalInternal.h"
#include "RenderDll/Common/View/RenderView.h"

// Coordinate set `set` of vertex i: two floats.
static inline float* TexCoords(const SRenderBatch& rb, int i, int set)
{
  return (float*)RBVertByte(rb, i, rb.mnTexCoordOffset + 8 * set);
}

void RBEvalTcEnvironment(const void*, int set)
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float* p = RBPos(rb, i);
    const float* n = &rb.mpNormals[i].mX;
    float v[3];
    UnitToViewer(p, v);
    const float d2 = 2.0f * VecDot(v, n);
    float* st = TexCoords(rb, i, set);
    st[0] = (d2 * n[1] - v[1] + 1.0f) * 0.5f;
    st[1] = 0.5f - (d2 * n[2] - v[2]) * 0.5f;
  }
}

void RBEvalTcSphereMap(const void*, int set)
{
  const SRenderBatch& rb = gRenderBatch;
  const float* m = gModelView;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float* n = &rb.mpNormals[i].mX;
    float* st = TexCoords(rb, i, set);
    st[0] = (n[0] * m[0] + n[1] * m[4] + n[2] * m[8] + 1.0f) * 0.5f;
    st[1] = (1.0f - (n[0] * m[1] + n[1] * m[5] + n[2] * m[9])) * 0.5f;
  }
}

void RBEvalTcSphereMapEnv(const void*, int set)
{
  // The object's own axes; a batch of world geometry has none to map with.
  if (!gpCurObject)
    return;
  const SRenderBatch& rb = gRenderBatch;
  const float* a = &gpCurObject->mAxes[0][0];
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float* n = &rb.mpNormals[i].mX;
    float* st = TexCoords(rb, i, set);
    st[0] = (n[0] * a[0] + n[1] * a[3] + n[2] * a[6] + 1.0f) * 0.5f;
    st[1] = (n[0] * a[1] + n[1] * a[4] + n[2] * a[7] + 1.0f) * 0.5f;
  }
}

void RBEvalTmTurbulence(const void* mod, int set)
{
  const SWaveForm& w = ((const STexEvalWave*)mod)->mWave;
  const SRenderBatch& rb = gRenderBatch;
  const float* sine = gWaveTables.mWaves[WT_SIN];
  const float d = gTime * w.mFreq + w.mPhase;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float* p = RBPos(rb, i);
    float* st = TexCoords(rb, i, set);
    st[0] += w.mAmp * sine[WaveIndex((p[0] + p[2]) * (1.0f / 1024.0f) + d)];
    st[1] += w.mAmp * sine[WaveIndex(p[1] * (1.0f / 1024.0f) + d)];
  }
}

void RBEvalTmRotate(const void* mod, int set)
{
  const float angle = ((const STexEvalRotate*)mod)->mAngle;
  const SRenderBatch& rb = gRenderBatch;
  // Sine and cosine a quarter period apart in the sine table; about the centre (1/2, 1/2).
  const int n = WaveIndexTrunc(gTime * angle * -1024.0f / 360.0f);
  const float s = gWaveTables.mWaves[WT_SIN][n];
  const float c = gWaveTables.mWaves[WT_SIN][(n + 256) & (WAVE_TABLE_SIZE - 1)];
  const float du = 0.5f + s * 0.5f - c * 0.5f, dv = 0.5f - s * 0.5f - c * 0.5f;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    float* st = TexCoords(rb, i, set);
    const float u = st[0], v = st[1];
    st[0] = c * u - s * v + du;
    st[1] = s * u + c * v + dv;
  }
}

// Every coordinate pair becomes (su u + au, sv v + av).
static void ScaleAndAdd(int set, float su, float sv, float au, float av)
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    float* st = TexCoords(rb, i, set);
    st[0] = st[0] * su + au;
    st[1] = st[1] * sv + av;
  }
}

void RBEvalTmScale(const void* mod, int set)
{
  const STexEvalUV* m = (const STexEvalUV*)mod;
  ScaleAndAdd(set, m->mU, m->mV, 0.0f, 0.0f);
}

void RBEvalTmScroll(const void* mod, int set)
{
  // Only the fraction of the distance scrolled matters.
  const STexEvalUV* m = (const STexEvalUV*)mod;
  const float fu = gTime * m->mU, fv = gTime * m->mV;
  ScaleAndAdd(set, 1.0f, 1.0f, fu - ceilf(fu), fv - ceilf(fv));
}

void RBEvalTmConstScroll(const void* mod, int set)
{
  const STexEvalUV* m = (const STexEvalUV*)mod;
  ScaleAndAdd(set, 1.0f, 1.0f, m->mU, m->mV);
}

void RBEvalTmStretch(const void* mod, int set)
{
  // A wave at 0 would stretch without bound: the coordinates stay as they are then.
  const float w = EvalWaveForm(&((const STexEvalWave*)mod)->mWave);
  if (w == 0.0f)
    return;
  const float k = 1.0f / w;
  ScaleAndAdd(set, k, k, 0.5f - 0.5f * k, 0.5f - 0.5f * k);
}

void RBEvalTmTransform(const void* mod, int set)
{
  const STexEvalTransform* m = (const STexEvalTransform*)mod;
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    float* st = TexCoords(rb, i, set);
    const float u = st[0], v = st[1];
    st[0] = m->mVecsU[0] * u + m->mVecsV[0] * v;
    st[1] = m->mVecsU[1] * u + m->mVecsV[1] * v;
  }
}

// Copies a separate coordinate array into a set of the vertices.
static void CopyCoords(const float* from, int set)
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
    memcpy(TexCoords(rb, i, set), from + 2 * i, 8);
}

// The modifier kinds in their slots; kind 0 does nothing.
static const int kModifierSlot[8] = {-1,
                                     RBE_TM_TRANSFORM,
                                     RBE_TM_TURBULENCE,
                                     RBE_TM_SCROLL,
                                     RBE_TM_CONSTSCROLL,
                                     RBE_TM_SCALE,
                                     RBE_TM_STRETCH,
                                     RBE_TM_ROTATE};

void CRender3D::mfEvalTexCoords(SEfLayer* layer)
{
  RGUARD("CRender3D::mfEvalTexCoords")
  {
    const SRenderBatch& rb = gRenderBatch;
    // A set the vertex format has no room for would run into the next vertex.
    const int sets = rb.mnStride > rb.mnTexCoordOffset ? (rb.mnStride - rb.mnTexCoordOffset) / 8 : 0;
    for (int k = 0; k < layer->mTexLayers.Num() && k < sets; k++)
    {
      const STexLayer* tl = layer->mTexLayers[k];
      if (!tl || !tl->mpTexture)
        continue;

      // The generator fills the set.
      switch (tl->mnTexGen)
      {
        case eGenTC_Lightmap: CopyCoords(rb.mpLMTexCoords, k); break;
        case eGenTC_Base: CopyCoords(rb.mpTexCoords, k); break;
        case eGenTC_Environment: gRBEvalFuncs[RBE_TC_ENVIRONMENT](nullptr, k); break;
        case eGenTC_SphereMap: gRBEvalFuncs[RBE_TC_SPHEREMAP](nullptr, k); break;
        case eGenTC_SphereMapEnvironment: gRBEvalFuncs[RBE_TC_SPHEREMAP_ENV](nullptr, k); break;
        case 7: gpConsole->ErrorPrintf("ERROR: invalid eGenTC '%d' specified for Effector\n", 7); break;
        default: break;
      }
      // Generators past the known ones leave the texture layer alone, modifiers too.
      if (tl->mnTexGen >= 8)
        continue;

      // Then its modifiers in order.
      for (int m = 0; m < tl->mTexMods.Num(); m++)
      {
        const STexEval* mod = tl->mTexMods[m];
        if (!mod || mod->mnKind == 0)
          continue;
        if (mod->mnKind < 0 || mod->mnKind > 7)
        {
          gpConsole->ErrorPrintf("ERROR: unknown TexEval '%d' in Effector '%s'\n", mod->mnKind,
                                 RBEffectorName());
          continue;
        }
        gRBEvalFuncs[kModifierSlot[mod->mnKind]](mod, k);
      }
    }
  }
  RUNGUARD;
}
