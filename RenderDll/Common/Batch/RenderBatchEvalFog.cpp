// Fog of the batch's fog volume: per-vertex fog factors, fog texture coordinates, and the layer
// fog that fades a layer's own colours instead of drawing a fog pass over it.
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Batch/FogVolume.h"
#include "RenderDll/Common/Batch/RenderBatchEvalInternal.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/FastSqrt.h"

// The fog effector's values that the volume keeps: colour (4 floats), axis (an int: 0 when the
// volume has no fog plane), density, then the density wave.
static int FogAxis(const SBspFogVolume* fog)
{
  int axis;
  memcpy(&axis, &fog->mFogValues[4], 4);
  return axis;
}
static float FogDensity(const SBspFogVolume* fog)
{
  float density;
  memcpy(&density, &fog->mFogValues[5], 4);
  return density;
}
static SWaveForm FogWave(const SBspFogVolume* fog)
{
  static_assert(sizeof(SWaveForm) == 6 * 4, "the wave takes the last six words");
  SWaveForm w;
  memcpy(&w, &fog->mFogValues[6], sizeof(w));
  return w;
}

// The fog plane in the current object's space, as n . P - c, and the viewer's side of it.
struct SObjFogPlane
{
  float mN[3];
  float mC;
  float mViewSide;   // n . gObjViewPos - c
};

// `scale` multiplies the plane; a volume without a fog plane gives the zero plane, on which every
// point lies.
static SObjFogPlane ObjectFogPlane(const SBspFogVolume* fog, float scale)
{
  SObjFogPlane p{};
  if (!FogAxis(fog))
    return p;
  for (int k = 0; k < 3; k++)
    p.mN[k] = scale * VecDot(fog->mPlaneNormal, gObjAxes[k]);
  p.mC = scale * (fog->mPlaneDist - VecDot(fog->mPlaneNormal, gObjOrigin));
  p.mViewSide = VecDot(p.mN, gObjViewPos) - p.mC;
  return p;
}

// What fog texture coordinates of any run of vertices need, computed once per batch.
struct SFogTexGen
{
  float mScale;       // k': the volume's texture-coordinate scale
  float mOffset;      // the object's distance along the view axis, scaled, plus half a texel
  SObjFogPlane mPlane;
};

static SFogTexGen FogTexGenWithScale(const SBspFogVolume* fog, float scale)
{
  SFogTexGen g;
  g.mScale = scale;
  const float d[3] = {gObjOrigin[0] - gCurView.mOrigin[0], gObjOrigin[1] - gCurView.mOrigin[1],
                      gObjOrigin[2] - gCurView.mOrigin[2]};
  g.mOffset = g.mScale * VecDot(d, gCurView.mAxes[0]) + 1.0f / 512.0f;
  // Without a fog plane every point counts as inside the fog, and so does the viewer.
  g.mPlane = ObjectFogPlane(fog, 1.0f);
  return g;
}

static void FogTexGenRange(const SFogTexGen& g, int first, int count, float* out, int stride);

// The fog's share at a vertex from its fog coordinates: the fog ramp's, thickening with the
// depth along the view and thinning near the fog's surface.
static float FogShareAt(const float* st)
{
  float e = st[0] - 1.0f / 512.0f;
  const float t = st[1];
  if (e <= 0.0f || t < 1.0f / 32.0f)
    return 0.0f;
  if (t < 31.0f / 32.0f)
    e = e * (t - 1.0f / 32.0f) * (16.0f / 15.0f);
  return gWaveTables.mFogCurve[(int)(fminf(8.0f * e, 1.0f) * 255.0f)];
}

// Calls `take`(vertex, share) for every vertex of the batch, its fog coordinates computed a block
// at a time so that any batch fits.
template <class Take>
static void ForEachFogShare(const SFogTexGen& g, Take take)
{
  const int kBlock = 1024;
  float st[kBlock][2];
  for (int first = 0; first < gRenderBatch.mnVerts; first += kBlock)
  {
    const int n = gRenderBatch.mnVerts - first < kBlock ? gRenderBatch.mnVerts - first : kBlock;
    FogTexGenRange(g, first, n, &st[0][0], 8);
    for (int j = 0; j < n; j++)
      take(first + j, FogShareAt(st[j]));
  }
}

void RBEvalFogFactors(const void*, int)
{
  SBspFogVolume* fog = (SBspFogVolume*)gRenderBatch.mpFogVolume;
  if (!fog)
    return;
  const SRenderBatch& rb = gRenderBatch;
  const bool plane = FogAxis(fog) != 0;

  // A density wave thins the fog.
  const SWaveForm w = FogWave(fog);
  if (w.mType)
  {
    const float s = fmaxf(1.0f, EvalWaveForm(&w));
    fog->mTexScale = plane ? 2.0f / (s * s) : 1.0f / s;
  }

  // A volume without a fog plane has no depth to measure: the whole volume is fog, thickening
  // with the distance along the view as the untessellated fog's ramp does, at that path's
  // doubled density, so that both paths show the same fog.
  if (!plane)
  {
    const float thickness = w.mType ? 2.0f * EvalWaveForm(&w) : 2.0f * FogDensity(fog);
    const float scale = 1.0f / (8.0f * fmaxf(1.0f, thickness));
    ForEachFogShare(FogTexGenWithScale(fog, scale),
                    [&](int i, float a) { rb.mpFogFactors[i] = a; });
    return;
  }

  const SObjFogPlane fp = ObjectFogPlane(fog, fog->mTexScale);

  // The depth in the fog times the distance, limited to 1.
  const float pv = fp.mViewSide;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float* p = RBPos(rb, i);
    const float r = VecDot(fp.mN, p) - fp.mC;
    float f = 0.0f;
    if (r >= 0.0f)
    {
      const float d[3] = {gObjViewPos[0] - p[0], gObjViewPos[1] - p[1], gObjViewPos[2] - p[2]};
      const float z = FastSqrt(VecDot(d, d));
      f = pv >= 0.0f ? z * (r + pv) * 0.5f : z * (r / (r - pv)) * r * 0.5f;
      f = f > 1.0f ? 1.0f : f;
    }
    rb.mpFogFactors[i] = f;
  }
}

static SFogTexGen FogTexGenSetup(SBspFogVolume* fog)
{
  const SWaveForm w = FogWave(fog);
  if (w.mType)
    fog->mTexScale = 1.0f / (8.0f * fmaxf(1.0f, EvalWaveForm(&w)));
  return FogTexGenWithScale(fog, fog->mTexScale);
}

// Coordinates of `count` vertices from `first`, `stride` bytes apart from `out`.
static void FogTexGenRange(const SFogTexGen& g, int first, int count, float* out, int stride)
{
  const SRenderBatch& rb = gRenderBatch;
  const float* m = gModelView;
  const float pv = g.mPlane.mViewSide;
  for (int j = 0; j < count; j++)
  {
    const float* p = RBPos(rb, first + j);
    const float h = VecDot(g.mPlane.mN, p) - g.mPlane.mC;
    float t;
    if (pv < 0.0f)
      t = h >= 1.0f ? h * 0.96875f / (h - pv) + 0.03125f : 0.03125f;
    else
      t = h >= 0.0f ? 0.96875f : 0.03125f;
    float* st = (float*)((unsigned char*)out + (size_t)j * (size_t)stride);
    st[0] = g.mOffset - g.mScale * (m[2] * p[0] + m[6] * p[1] + m[10] * p[2]);
    st[1] = t;
  }
}

void fFogTexGen_C(float* out, int stride)
{
  SBspFogVolume* fog = (SBspFogVolume*)gRenderBatch.mpFogVolume;
  if (!fog)
    return;
  FogTexGenRange(FogTexGenSetup(fog), 0, gRenderBatch.mnVerts, out, stride);
}

// ---- layer fog ----

// Per vertex the fog's share a, then each chosen byte times 1 - a. `channels` holds a bit for
// each of red, green, blue, alpha.
static void FadeByFog(int channels)
{
  const SRenderBatch& rb = gRenderBatch;
  auto fade = [channels](int i, float a) {
    unsigned char* c = RBVertByte(gRenderBatch, i, gRenderBatch.mnColorOffset);
    const float keep = 1.0f - a;
    for (int k = 0; k < 4; k++)
      if (channels & (1 << k))
        c[k] = (unsigned char)ClampByteTrunc(c[k] * keep);
  };

  // Without tessellated fog the fog factors give the share.
  if (!r_FogNoTess.mIntValue)
  {
    for (int i = 0; i < rb.mnVerts; i++)
      fade(i, rb.mpFogFactors[i]);
    return;
  }

  // Else from the fog coordinates.
  SBspFogVolume* fog = (SBspFogVolume*)rb.mpFogVolume;
  if (!fog)
    return;
  ForEachFogShare(FogTexGenSetup(fog), fade);
}

void RBEvalLayerFogRGB(const void*, int)
{
  FadeByFog(0x7);
}

void RBEvalLayerFogAlpha(const void*, int)
{
  FadeByFog(0x8);
}

void RBEvalLayerFogRGBA(const void*, int)
{
  FadeByFog(0xF);
}

void CRender3D::mfEvalFog()
{
  RGUARD("CRender3D::mfEvalFog")
  {
    // Only the fog passes need the factors; tessellated fog draws from the fog texture.
    if (gRenderBatch.mpLayers == gRBLayerCopy && !r_FogNoTess.mIntValue)
      gRBEvalFuncs[RBE_FOG](nullptr, 0);
  }
  RUNGUARD;
}
