// Colour and alpha generators: each writes the colour bytes, or only the alpha byte, of every
// batch vertex at the vertex format's colour offset.
#include "RenderDll/Common/Batch/FogVolume.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/Batch/RenderBatchEvalInternal.h"
#include "RenderDll/Common/View/RenderView.h"

// Render views whose dynamic lights add no specular highlight.
const int VIEW_NODYNSPECULAR = 0x1000;

// The renderer's colour scale: the reciprocal of the overbright factor.
static float ColorScale()
{
  return gpRender ? gpRender->mfInvOverbright : 1.0f;
}

static inline unsigned char* ColorBytes(const SRenderBatch& rb, int i)
{
  return RBVertByte(rb, i, rb.mnColorOffset);
}

static void FillColor(uint32_t rgba)
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
    RBPutColor(rb, i, rgba);
}

static void FillAlpha(unsigned char a)
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
    ColorBytes(rb, i)[3] = a;
}

// Red and blue exchanged for a back-end that stores colours as 0xAARRGGBB words.
static uint32_t BackEndOrder(const unsigned char* c)
{
  return gbSwapRB ? PackRGBA(c[2], c[1], c[0], c[3]) : PackRGBA(c[0], c[1], c[2], c[3]);
}

// ---- alpha ----

// 255 x the specular term of the object's light direction, rounded.
static void SpecularAlpha()
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float* p = RBPos(rb, i);
    float v[3];
    UnitToViewer(p, v);
    ColorBytes(rb, i)[3] = (unsigned char)ClampByteRound(255.0f * SpecularTerm(&rb.mpNormals[i].mX, gObjLightDir, v));
  }
}

void RBEvalASpecular(const void*, int)
{
  SpecularAlpha();
}

// Adds the highlight of one point light within its radius.
static void AddPointLightSpecular(const SDynLight& light)
{
  const SRenderBatch& rb = gRenderBatch;
  const float r = light.mRadius;
  // A light of no radius reaches nothing (and must not divide by it).
  if (!(r > 0.0f))
    return;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float* p = RBPos(rb, i);
    float l[3] = {light.mObjOrigin[0] - p[0], light.mObjOrigin[1] - p[1], light.mObjOrigin[2] - p[2]};
    const float m = sqrtf(VecDot(l, l));
    if (r < m)
      continue;
    FastNormalize(l);
    float v[3];
    UnitToViewer(p, v);
    unsigned char* c = ColorBytes(rb, i);
    const int add = (int)(255.0f * SpecularTerm(&rb.mpNormals[i].mX, l, v) * (r - m) / r);
    const int a = c[3] + add;
    c[3] = (unsigned char)(a > 255 ? 255 : a);
  }
}

void RBEvalADynSpecular(const void*, int)
{
  if (gCurView.mFlags & VIEW_NODYNSPECULAR)
  {
    FillAlpha(0);
    return;
  }
  SpecularAlpha();
  for (int k = 0; k < gnDynLights && k < MAX_DYN_LIGHTS; k++)
    if (!(gDynLights[k].mFlags & 1))
      AddPointLightSpecular(gDynLights[k]);
}

void RBEvalAObject(const void*, int)
{
  if (gpCurObject)
    FillAlpha(gpCurObject->mColor[3]);
}

void RBEvalAOneMinusObject(const void*, int)
{
  if (gpCurObject)
    FillAlpha((unsigned char)(255 - gpCurObject->mColor[3]));
}

void RBEvalAWave(const void* wave, int)
{
  FillAlpha((unsigned char)ClampByteTrunc(EvalWaveForm((const SWaveForm*)wave) * 255.0f));
}

void RBEvalAVertexDecay(const void* param, int)
{
  const SEfLayer* layer = (const SEfLayer*)param;
  const SRenderBatch& rb = gRenderBatch;
  float top = -99999.0f;
  for (int i = 0; i < rb.mnVerts; i++)
    top = fmaxf(top, RBPos(rb, i)[2]);
  const float start = layer->mDecayStart, end = layer->mDecayEnd, n = layer->mnDecay;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float z = RBPos(rb, i)[2];
    // A decay of no length is a step: the top vertices at the start value, the rest at the end.
    float e = n != 0.0f ? 1.0f - (top - z) / n : (z >= top ? 1.0f : 0.0f);
    e = e < 0.0f ? 0.0f : (e > 1.0f ? 1.0f : e);
    ColorBytes(rb, i)[3] = (unsigned char)ClampByteTrunc(end + (start - end) * e);
  }
}

// ---- colour ----

void RBEvalCDiffuse(const void*, int)
{
  static const float kNoObjectDir[3] = {1.0f, 0.0f, 0.0f};
  const SRenderBatch& rb = gRenderBatch;
  const float* d = gpCurObject ? gpCurObject->mObjLightDir : kNoObjectDir;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float o = VecDot(&rb.mpNormals[i].mX, d);
    if (o < 0.0f)
    {
      RBPutColor(rb, i, gEntityAmbientPacked);
      continue;
    }
    RBPutColor(rb, i, PackRGBA(ClampByteRound(gEntityAmbient[0] + gEntityDirected[0] * o),
                               ClampByteRound(gEntityAmbient[1] + gEntityDirected[1] * o),
                               ClampByteRound(gEntityAmbient[2] + gEntityDirected[2] * o), 255));
  }
}

void RBEvalCSpecular(const void*, int)
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float* p = RBPos(rb, i);
    const float* n = &rb.mpNormals[i].mX;
    float v[3];
    UnitToViewer(p, v);
    const float nl2 = 2.0f * VecDot(n, gObjLightDir);
    const float r[3] = {nl2 * n[0] - gObjLightDir[0], nl2 * n[1] - gObjLightDir[1],
                        nl2 * n[2] - gObjLightDir[2]};
    const float x = fmaxf(VecDot(r, v), 0.0f);
    const float x4 = 255.0f * x * x * x * x;
    unsigned char* c = ColorBytes(rb, i);
    for (int k = 0; k < 3; k++)
      c[k] = (unsigned char)ClampByteTrunc((float)((int)gEntityDirected[k] / 4) + x4);
  }
}

static const SBspFogVolume* BatchFog()
{
  return (const SBspFogVolume*)gRenderBatch.mpFogVolume;
}

void RBEvalCFogAlpha(const void*, int)
{
  const SBspFogVolume* fog = BatchFog();
  if (!fog)
    return;
  const SRenderBatch& rb = gRenderBatch;
  unsigned char c[4];
  memcpy(c, &fog->mColor, 4);
  for (int i = 0; i < rb.mnVerts; i++)
    RBPutColor(rb, i, PackRGBA(c[0], c[1], c[2], ClampByteTrunc(255.0f * rb.mpFogFactors[i])));
}

void RBEvalCFogColor(const void*, int)
{
  const SBspFogVolume* fog = BatchFog();
  if (!fog)
    return;
  const SRenderBatch& rb = gRenderBatch;
  const float* col = fog->mFogValues;  // the fog effector's colour comes first
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const float f = 255.0f * rb.mpFogFactors[i];
    RBPutColor(rb, i, PackRGBA(ClampByteTrunc(f * col[0]), ClampByteTrunc(f * col[1]),
                               ClampByteTrunc(f * col[2]), 255));
  }
}

void RBEvalCOneMinusFog(const void*, int)
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    const int g = ClampByteTrunc(255.0f * (1.0f - rb.mpFogFactors[i]));
    RBPutColor(rb, i, PackRGBA(g, g, g, 255));
  }
}

void RBEvalCObject(const void*, int)
{
  if (gpCurObject)
    FillColor(BackEndOrder(gpCurObject->mColor));
}

void RBEvalCOneMinusObject(const void*, int)
{
  if (!gpCurObject)
    return;
  const unsigned char* o = gpCurObject->mColor;
  const unsigned char c[4] = {(unsigned char)(255 - o[0]), (unsigned char)(255 - o[1]),
                              (unsigned char)(255 - o[2]), (unsigned char)(255 - o[3])};
  FillColor(BackEndOrder(c));
}

void RBEvalCWave(const void* wave, int)
{
  const float v = EvalWaveForm((const SWaveForm*)wave) * ColorScale();
  const int g = ClampByteTrunc(255.0f * v);
  FillColor(PackRGBA(g, g, g, 255));
}

// ---- the colour dispatcher ----

// The element's colours, red, green and blue scaled (alpha kept), in the back-end's order.
static void ClientColors(float scale)
{
  const SRenderBatch& rb = gRenderBatch;
  const bool exact = scale == 1.0f;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    unsigned char c[4];
    memcpy(c, &rb.mpColors[i], 4);
    if (!exact)
      for (int k = 0; k < 3; k++)
        c[k] = (unsigned char)ClampByteTrunc(c[k] * scale);
    RBPutColor(rb, i, BackEndOrder(c));
  }
}

// 255 minus the element's red, green and blue; the alpha byte is left for the alpha generator.
static void OneMinusClientColors(float scale)
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
  {
    unsigned char c[4];
    memcpy(c, &rb.mpColors[i], 4);
    unsigned char out[3];
    for (int k = 0; k < 3; k++)
    {
      const float v = (float)(255 - c[k]);
      out[k] = (unsigned char)ClampByteTrunc(scale != 0.0f ? v * scale : v);
    }
    unsigned char* d = ColorBytes(rb, i);
    d[0] = gbSwapRB ? out[2] : out[0];
    d[1] = out[1];
    d[2] = gbSwapRB ? out[0] : out[2];
  }
}

static void ClientAlpha()
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i < rb.mnVerts; i++)
    ColorBytes(rb, i)[3] = ((const unsigned char*)&rb.mpColors[i])[3];
}

// The colour generators that go through a slot, by generator.
struct SColorSlot
{
  int mnGen;
  int mnSlot;
};
static const SColorSlot kColorSlots[] = {
  {2, RBE_C_OBJECT}, {3, RBE_C_ONEMINUSOBJECT}, {7, RBE_C_DIFFUSE}, {8, RBE_C_FOGALPHA},
  {9, RBE_C_ONEMINUSFOG}, {10, RBE_C_FOGCOLOR}, {13, RBE_C_DYNDIFFUSE},
};
static const SColorSlot kAlphaSlots[] = {
  {2, RBE_A_OBJECT}, {3, RBE_A_ONEMINUSOBJECT}, {6, RBE_A_SPECULAR}, {13, RBE_A_DYNSPECULAR},
  {14, RBE_A_VERTEXDECAY}, {15, RBE_A_TIMEDECAY},
};
static int SlotOf(const SColorSlot* table, size_t n, int gen)
{
  for (size_t i = 0; i < n; i++)
    if (table[i].mnGen == gen)
      return table[i].mnSlot;
  return -1;
}

// The generators that light a batch by the current object's light and normals: a screen batch
// has neither, and takes full light (the effector's picture as it is) whatever the last entity
// drawn left behind.
static bool LitByTheObject(int gen)
{
  return gen == 7 || gen == 13;
}

static void EvalRgbGen(const SEfLayer* layer)
{
  const int gen = layer->mnRgbGen;
  if (gRenderBatch.mbScreen && LitByTheObject(gen))
  {
    FillColor(0xFFFFFFFFu);
    return;
  }
  const int slot = SlotOf(kColorSlots, sizeof(kColorSlots) / sizeof(kColorSlots[0]), gen);
  if (slot >= 0)
  {
    gRBEvalFuncs[slot](nullptr, 0);
    return;
  }
  uint32_t fixed;
  switch (gen)
  {
    case 0: FillColor(0xFFFFFFFFu); break;
    case 4: ClientColors(ColorScale()); break;
    case 5: OneMinusClientColors(ColorScale()); break;
    case 6:
      if (layer->mpRgbWave)
        gRBEvalFuncs[RBE_C_WAVE](layer->mpRgbWave, 0);
      break;
    case 11:
      memcpy(&fixed, layer->mColor, 4);
      FillColor(fixed);
      break;
    default: break;  // 1 and 12: the colours stay as the fill wrote them
  }
}

static void EvalAlphaGen(const SEfLayer* layer)
{
  const int gen = layer->mnAlphaGen, rgb = layer->mnRgbGen;
  // A specular highlight needs the object's light and normals, which a screen batch lacks.
  if (gRenderBatch.mbScreen && (gen == 6 || gen == 13))
  {
    FillAlpha(255);
    return;
  }
  const int slot = SlotOf(kAlphaSlots, sizeof(kAlphaSlots) / sizeof(kAlphaSlots[0]), gen);
  if (slot >= 0)
  {
    gRBEvalFuncs[slot](layer, 0);
    return;
  }
  switch (gen)
  {
    case 0:
      // White and fixed colours already carry their alpha.
      if (rgb != 0 && rgb != 11)
        FillAlpha(255);
      break;
    case 4:
      if (rgb != 4)
        ClientAlpha();
      break;
    case 7:
      if (layer->mpAlphaWave)
        gRBEvalFuncs[RBE_A_WAVE](layer->mpAlphaWave, 0);
      break;
    case 12:
      if (rgb != 11)
        FillAlpha(layer->mColor[3]);
      break;
    default: break;  // 1, 5, 8 and the rest write nothing
  }
}

void CRender3D::mfEvalColors(SEfLayer* layer)
{
  RGUARD("CRender3D::mfEvalColors")
  {
    SRenderBatch& rb = gRenderBatch;
    EvalRgbGen(layer);
    EvalAlphaGen(layer);

    // In a fogged batch a layer may fold the fog into its own colours, so that the appended fog
    // layers, evaluated after it, are not drawn over it. The mark lasts until the batch end
    // clears it for the next batch: the fog layers' own evaluation must not clear it. A first
    // layer's fold is answered by the batch start, which leaves the last fog layer out: it sets
    // no mark.
    if (rb.mpFogVolume)
    {
      static const int kLayerFogSlot[4] = {-1, RBE_LF_RGB, RBE_LF_RGBA, RBE_LF_ALPHA};
      const int kind = layer->mCloudsDepth.i;
      if (kind >= 1 && kind <= 3)
      {
        gRBEvalFuncs[kLayerFogSlot[kind]](nullptr, 0);
        if (!(rb.mbFogLayerDropped && layer == rb.mpLayers))
          rb.mbFogInLayer = 1;
      }
    }
  }
  RUNGUARD;
}
