// Preparation of a compiled effector, and the effector record's copy and release.
#include <algorithm>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/TexPic.h"

void SEffector::mfRelease()
{
  RendElementDelete(mpClientEffect);
  mpClientEffect = nullptr;
  for (int l = 0; l < mLayers.Num(); l++)
    LayerRelease(&mLayers[l]);
  mLayers.Free();
  mDeforms.Free();
  for (int i = 0; i < mHW.Num(); i++)
    HWItemDelete(mHW[i]);
  mHW.Free();
  RendDelete(mpSurface);
  mpSurface = nullptr;
}

void SEffector::mfAssign(const SEffector* src)
{
  mfRelease();
  // Every plain field first; the owned parts are then replaced by copies.
  size_t from = (size_t)((const char*)&mSortKey - (const char*)this);
  memcpy((char*)this + from, (const char*)src + from, sizeof(SEffector) - from);
  memset((void*)&mLayers, 0, sizeof(mLayers));
  memset((void*)&mDeforms, 0, sizeof(mDeforms));
  memset((void*)&mHW, 0, sizeof(mHW));
  mpClientEffect = src->mpClientEffect ? src->mpClientEffect->mfClone() : nullptr;
  mpSurface = nullptr;
  if (src->mpSurface && (mpSurface = (SEfSurface*)RendAlloc(sizeof(SEfSurface), "new SEfSurface")))
    *mpSurface = *src->mpSurface;
  for (int i = 0; i < src->mHW.Num(); i++)
    if (SEfHW* hw = HWItemCopy(src->mHW[i]))
      if (mHW.AddElem(hw) < 0)
        HWItemDelete(hw);
  if (src->mLayers.Num() && mLayers.Grow(src->mLayers.Num()))
  {
    mLayers.Shrink();
    for (int l = 0; l < src->mLayers.Num(); l++)
      LayerCopy(&mLayers[l], &src->mLayers[l]);
  }
  if (src->mDeforms.Num() && mDeforms.Grow(src->mDeforms.Num()))
  {
    mDeforms.Shrink();
    memcpy(mDeforms.mData, src->mDeforms.mData, sizeof(SDeform) * (size_t)src->mDeforms.Num());
  }
}

static int Blend(uint32_t state)
{
  return (int)(state & LS_BLENDMASK);
}

// Removes layer `index` (already emptied) from the array.
static void RemoveLayer(SEffector* ef, int index)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  memmove((void*)&layers[index], &layers[index + 1], sizeof(SEfLayer) * (size_t)(layers.Num() - index - 1));
  layers.mnUse--;
  layers.Shrink();
}

// Moves a copy of `src`'s first texture layer into slot `slot` of `dst` (growing it as needed),
// then empties `src`.
static void MergeTexLayer(SEfLayer* dst, int slot, SEfLayer* src)
{
  while (dst->mTexLayers.Num() <= slot)
    if (!dst->mfAddTexLayers(1))
      return;
  if (src->mTexLayers.Num())
    if (STexLayer* copy = TexLayerCopy(src->mTexLayers[0]))
    {
      TexLayerDelete(dst->mTexLayers[slot]);
      dst->mTexLayers[slot] = copy;
    }
  LayerRelease(src);
}

// Sky, decal and fog-only sort values and the render kinds that go with them; true for an
// animated poly blend.
static bool PrepareSortAndRender(SEffector* ef)
{
  if (ef->mFlags & EF_SKY)
  {
    ef->mpfnRender = gpRender ? gpRender->mfGetRenderRoutine(3) : nullptr;
    ef->mSort = 2;
  }
  if ((ef->mFlags & EF_POLYGONOFFSET) && ef->mSort == 0)
    ef->mSort = 4;
  if (ef->mSort == 4)
    ef->mFlags |= EF_POLYGONOFFSET;
  if (ef->mFlags & EF_FOGONLY)
    ef->mSort = 12;
  bool animBlend = ef->mpClientEffect && ef->mpClientEffect->mType == 6;
  if (animBlend)
    ef->mpfnRender = gpRender ? gpRender->mfGetRenderRoutine(5) : nullptr;
  return animBlend;
}

// Generators that change nothing become identity; animated poly blends mark their sequences.
static void PrepareGenerators(SEffector* ef, bool animBlend)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  if (layers.Num() && layers[0].mTexLayers.Num())
    for (int l = 0; l < layers.Num(); l++)
    {
      SEfLayer& L = layers[l];
      if (!L.mTexLayers.Num())
        continue;
      if (L.mTexLayers[0]->mnColorOp == 0)
        L.mTexLayers[0]->mnColorOp = 1;
      if (L.mnRgbGen == 11 && L.mColor[0] == 255 && L.mColor[1] == 255 && L.mColor[2] == 255)
        L.mnRgbGen = 0;
      if (L.mnAlphaGen == 12 && L.mColor[3] == 255)
        L.mnAlphaGen = 0;
      if (r_NoLightCalc.mIntValue)
      {
        if (L.mnRgbGen == 7 || L.mnRgbGen == 13)
          L.mnRgbGen = 0;
        if (L.mnAlphaGen == 6 || L.mnAlphaGen == 13)
          L.mnAlphaGen = 0;
      }
      if (animBlend && L.mTexLayers[0]->mpSequence)
        L.mState |= LS_ANIMSEQUENCE;
    }
}

// Deforms and per-vertex generators make the evaluators run for every batch.
static void MarkDynamicVertices(SEffector* ef)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  if (ef->mDeforms.Num())
    ef->mFlags |= EF_DYNVERTS;
  for (int l = 0; l < layers.Num(); l++)
  {
    SEfLayer& L = layers[l];
    if (!L.mTexLayers.Num())
      continue;
    if (L.mnRgbGen == 7 || L.mnRgbGen == 12 || L.mnRgbGen == 13 || L.mnAlphaGen == 6 ||
        L.mnAlphaGen == 13 || L.mTexLayers[0]->mnTexGen > 2)
      ef->mFlags |= EF_DYNVERTS;
  }
}

// An effector with a lightmap whose body defines no layers draws the lightmap first and
// modulates its own first layer with it.
static void AddAutomaticLightmapLayer(SEffector* ef)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  if (layers.Num() && ef->mpLightmap && !(ef->mFlags & EF_HASLAYERS) && layers[0].mTexLayers.Num() &&
      !layers[0].mTexLayers[0]->mbLightmap && layers[0].mnRgbGen != 4 && !(layers[0].mState & 0x13))
  {
    if (layers.Grow(1))
    {
      memmove((void*)&layers[1], &layers[0], sizeof(SEfLayer) * (size_t)(layers.Num() - 1));
      memset((void*)&layers[0], 0, sizeof(SEfLayer));
      layers.Shrink();
      layers[0].mState = LS_DEPTHWRITE;
      if (layers[0].mfAddTexLayers(1))
      {
        layers[0].mTexLayers[0]->mpTexture = ef->mpLightmap;
        layers[0].mTexLayers[0]->mnColorOp = 1;
        layers[0].mTexLayers[0]->mbLightmap = 1;
      }
      layers[1].mState = (layers[1].mState & ~(LS_BLENDMASK | LS_DEPTHWRITE)) | (BF_DST_COLOR | BD_ZERO << 4);
    }
  }
}

// A lightmap layer is one that named the lightmap (or the automatic one), or, with a lightmap page
// of the world, one that shows that page. The stand-in lightmap of a face without one (-2, -1) is
// the white texture, so a layer of `$Whiteimage` is not taken for a lightmap layer: a mirror's
// white layer must stay an image layer that draws and writes depth.
static bool IsLightmapLayer(const SEffector* ef, const STexLayer* tl)
{
  if (!ef->mpLightmap)
    return false;
  return tl->mbLightmap || (ef->mnLightmap >= 0 && tl->mpTexture == ef->mpLightmap);
}

// Lightmap layers and coordinate generators, the fog-pass kinds of blended layers, the sort
// value from the first layers and the default detail texture of world surfaces.
static void PrepareLayerKinds(SEffector* ef)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  for (int l = 0; l < layers.Num(); l++)
  {
    SEfLayer& L = layers[l];
    if (!L.mTexLayers.Num())
      continue;
    STexLayer* tl = L.mTexLayers[0];
    if (IsLightmapLayer(ef, tl))
    {
      tl->mbLightmap = 1;
      if (tl->mnTexGen == 0)
        tl->mnTexGen = eGenTC_Lightmap;
      ef->mFlags |= EF_USESLIGHTMAP;
    }
    else if (tl->mnTexGen == 0)
      tl->mnTexGen = eGenTC_Base;
    int b = Blend(L.mState);
    if (b && Blend(layers[0].mState))
    {
      if (L.mCloudsDepth.i == 0 && !(ef->mFlags & EF_FOGONLY))
      {
        int s = b & 0xF, d = b >> 4;
        if ((s == BF_ONE && d == BD_ONE) || (s == BF_DST_COLOR && d == BD_ZERO) ||
            (s == BF_ZERO && d == BD_SRC_COLOR) || (s == BF_ZERO && d == BD_ONE_MINUS_SRC_COLOR))
          L.mCloudsDepth.i = 1;
        else if (s == BF_ONE && d == BD_ONE_MINUS_SRC_ALPHA)
          L.mCloudsDepth.i = 2;
        else if ((s == BF_SRC_ALPHA && d == BD_ONE_MINUS_SRC_ALPHA) ||
                 (s == BF_ONE_MINUS_SRC_ALPHA && d == BD_SRC_ALPHA))
          L.mCloudsDepth.i = 3;
      }
      if (ef->mSort == 0)
        ef->mSort = (L.mState & LS_DEPTHWRITE) ? 5 : 6;
    }
    else
    {
      if (ef->mSort == 0 && !(L.mState & LS_NODEPTHTEST))
        ef->mSort = 3;
      if (ef->mType == 1 && !(ef->mFlags & (EF_NODETAIL | EF_DETAIL)) && !ef->mpDetail && gpRender)
      {
        ef->mpDetail = gpRender->mfLoadTexture(r_DetailDefault.mStringValue ? r_DetailDefault.mStringValue
                                                                             : r_DetailDefault.mDefault,
                                               0, 0, 0);
        if (ef->mpDetail && (ef->mpDetail->mFlags & FT_SYSTEM))
          ef->mpDetail = nullptr;
      }
    }
  }
}

// Two layers that modulate or add become one multitexture layer.
static void MergeTwoLayers(SEffector* ef, int features)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  if ((features & RFT_MULTITEXTURE) && ef->mSort != 1 && layers.Num() >= 2 && layers[0].mTexLayers.Num() &&
      (layers[0].mState & ~0x1FFu) == (layers[1].mState & ~0x1FFu) && !(ef->mFlags & EF_BUMP) &&
      Blend(layers[0].mState) == 0)
  {
    int b1 = Blend(layers[1].mState);
    int op = 0;
    if (b1 == 0x31 || b1 == 0x13)
      op = 1;
    else if ((features & RFT_TEXENV_ADD) && ef->mSort != 2 && layers[0].mnRgbGen == 0 &&
             layers[0].mnAlphaGen == 0 && layers[1].mnRgbGen == 0 && layers[1].mnAlphaGen == 0 && b1 == 0x22)
      op = 6;
    if (op && layers[1].mTexLayers.Num())
    {
      MergeTexLayer(&layers[0], 1, &layers[1]);
      RemoveLayer(ef, 1);
      ef->mFlags |= EF_MERGED;
      layers[0].mTexLayers[0]->mnColorOp = (uint8_t)op;
    }
  }
}

// Base, bump and environment layers become one layer of three stages.
static void MergeBumpLayers(SEffector* ef, int features)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  if ((features & RFT_MULTITEXTURE) && (ef->mFlags & EF_BUMP) && layers.Num() &&
      layers[0].mTexLayers.Num())
  {
    int k = layers[0].mTexLayers[0]->mbLightmap ? 1 : 0;
    auto kind = [&](int l) {
      return layers[l].mTexLayers.Num() ? layers[l].mTexLayers[0]->mnTexType : -1;
    };
    if (layers.Num() > k + 2 && kind(k) == 0 && kind(k + 1) == 1 && kind(k + 2) == 2)
    {
      MergeTexLayer(&layers[k], 1, &layers[k + 1]);
      MergeTexLayer(&layers[k], 2, &layers[k + 2]);
      RemoveLayer(ef, k + 2);
      RemoveLayer(ef, k + 1);
      ef->mFlags |= EF_MERGED;
    }
  }
}

// The lightmap stage of a two-stage layer goes second.
static void LightmapStageSecond(SEffector* ef)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  for (int l = 0; l < layers.Num(); l++)
  {
    SEfLayer& L = layers[l];
    if (L.mTexLayers.Num() == 2 && L.mTexLayers[0]->mbLightmap)
    {
      STexLayer tmp;
      memcpy((void*)&tmp, L.mTexLayers[0], sizeof(STexLayer));
      memcpy((void*)L.mTexLayers[0], L.mTexLayers[1], sizeof(STexLayer));
      memcpy((void*)L.mTexLayers[1], &tmp, sizeof(STexLayer));
    }
  }
}

// Portals draw with the portal state; the other word keeps depth writes.
static void SwapPortalStates(SEffector* ef)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  if (ef->mSort == 1)
    for (int l = 0; l < layers.Num(); l++)
    {
      SEfLayer& L = layers[l];
      if (!L.mTexLayers.Num())
        continue;
      uint32_t s = L.mState;
      L.mState = L.mPortalState;
      L.mPortalState = s;
      if (!L.mTexLayers[0]->mbLightmap)
        L.mPortalState |= LS_DEPTHWRITE;
    }
}

// How the texture stages use each coordinate generator (indexed by generator, 0..7).
struct STexCoordCensus
{
  int mnUsed[8];       // stages with the generator
  int mnUsedLater[8];  // of them, stages after a layer's first
  int mnMods[8];       // modifiers on those stages
};

// Counts the stages of each generator and sets the sequence and lightmap-layer flags.
static STexCoordCensus CountTexCoords(SEffector* ef, bool animBlend)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  STexCoordCensus c{};
  for (int l = 0; l < layers.Num() && l < 64; l++)
  {
    SEfLayer& L = layers[l];
    for (int t = 0; t < L.mTexLayers.Num() && t < 8; t++)
    {
      STexLayer* tl = L.mTexLayers[t];
      int g = tl->mnTexGen & 7;
      c.mnUsed[g]++;
      if (t)
        c.mnUsedLater[g]++;
      c.mnMods[g] += tl->mTexMods.Num();
      if (tl->mpSequence)
        ef->mFlags2 |= EF2_SEQUENCE;
      if (tl->mbLightmap)
        ef->mFlags |= EF_LIGHTMAPLAYER;
    }
  }
  if (animBlend)
  {
    ef->mFlags2 |= EF2_ANIMPOLYBLEND;
    ef->mFlags2 &= ~EF2_SEQUENCE;
  }
  return c;
}

// The vertex format from the generators in use; stages whose coordinates can be taken as
// stored are retargeted, and layers that need no colour evaluation read vertex colours.
static void PrepareVertexFormat(SEffector* ef, const STexCoordCensus& c)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  auto retarget = [&](int from) {
    for (int l = 0; l < layers.Num(); l++)
      for (int t = 0; t < layers[l].mTexLayers.Num(); t++)
        if (layers[l].mTexLayers[t]->mnTexGen == from)
          layers[l].mTexLayers[t]->mnTexGen = eGenTC_Stored;
  };
  int v = 0;
  if (gbYelvarMap)
  {
    v = (c.mnUsed[2] ? 8 : 0) + (c.mnUsed[1] ? 16 : 0) + ((ef->mFlags & EF_DYNVERTS) ? 32 : 0);
  }
  else
  {
    if (c.mnUsed[1] && c.mnUsed[2] && !c.mnUsedLater[1] && !c.mnUsedLater[2])
      v = 24;
    else
    {
      if (c.mnUsed[2])
      {
        if (c.mnMods[2])
          v = 8;
        else
        {
          v = 1;
          retarget(2);
        }
      }
      if (c.mnUsed[1])
      {
        v += 4;
        retarget(1);
      }
    }
    if (ef->mFlags & EF_DYNVERTS)
      v += 32;
    int l = 0;
    for (; l < layers.Num() && l < 64; l++)
    {
      SEfLayer& L = layers[l];
      if (!L.mTexLayers.Num() || L.mTexLayers[0]->mnTexGen == 0)
        break;
      if (ef->mType == 1 && !(L.mnRgbGen == 0 && L.mnAlphaGen == 0))
        break;
      if ((ef->mType == 3 || ef->mType == 6) && !(L.mnRgbGen == 4 && L.mnAlphaGen == 4))
        break;
      if (ef->mType != 1 && ef->mType != 3 && ef->mType != 6)
        break;
    }
    // A walk that passed every layer (none, for an effector without layers) adds the 2. The
    // vertex colours count once: a later layer that multiplies what lies below draws white, as it
    // does merged into the first layer's second stage, or they would tint its surface twice
    // without multitexture.
    if (l == layers.Num())
    {
      v += 2;
      for (int k = 0; k < layers.Num(); k++)
      {
        const int b = Blend(layers[k].mState);
        const int gen = k > 0 && (b == 0x13 || b == 0x31) ? 0 : 1;
        layers[k].mnRgbGen = layers[k].mnAlphaGen = gen;
      }
    }
  }
  // An effector drawn by hardware layers alone has no common layer to ask for coordinates, and
  // its hardware layers read them from the vertex as stored: the base pair in the first set, the
  // lightmap pair in the second.
  if (!layers.Num())
  {
    int sets = 0;
    for (int h = 0; h < ef->mHW.Num(); h++)
      for (int i = 0; ef->mHW[h] && i < ef->mHW[h]->mShadeLayers.Num(); i++)
        sets = std::max(sets, ef->mHW[h]->mShadeLayers[i].mTexLayers.Num());
    v |= (sets >= 1 ? 1 : 0) | (sets >= 2 ? 4 : 0);
  }
  ef->mVertexFormat = v;
}

// The final sort value, the derived flags and the sort key.
static uint32_t FinishSortKey(SEffector* ef)
{
  TArray<SEfLayer>& layers = ef->mLayers;
  if (ef->mSort == 0)
    ef->mSort = 3;
  if (layers.Num() == 1 && !ef->mDeforms.Num() && !(ef->mFlags & EF_BUMP))
  {
    bool mods = false;
    for (int t = 0; t < layers[0].mTexLayers.Num(); t++)
      if (layers[0].mTexLayers[t]->mTexMods.Num())
        mods = true;
    if (!mods)
      ef->mFlags2 |= EF2_STATICTC;
  }
  if (ef->mSort < 4)
    ef->mFlags2 |= EF2_OPAQUE;
  else if (ef->mFlags & EF_FOGONLY)
    ef->mFlags2 |= EF2_FOGONLYBLENDED;
  ef->mbNotModel = ef->mType == 5 ? 0 : 1;
  ef->mSortKey = ((uint32_t)ef->mSort << 21 | (uint32_t)ef->mId) << 7;
  return ef->mSortKey;
}

uint32_t CEffector::mfPrepare(SEffector* ef)
{
  if (!ef)
    return 0;
  // A record is finished once. Its layers are then the prepared ones (the lightmap layer added,
  // layers merged, portal states swapped, generators retargeted), which a second run would
  // change again: the host's prepare of an effector a world or a model draws through leaves it
  // drawing as before, and only its key is made again from its sort and id (a copy's is the
  // source's until then).
  if (ef->mbPrepared)
    return ef->mSortKey = ((uint32_t)ef->mSort << 21 | (uint32_t)ef->mId) << 7;
  uint32_t result = 0;
  RGUARD("CEffector::mfPrepare")
  {
    int features = gpRender ? gpRender->mFeatures : 0;

    // Material.
    if (!ef->mhMaterial && ef->mType != 0 && gpnMaterials && *gpnMaterials && gpMaterials && *gpMaterials)
      ef->mhMaterial = *gpMaterials;

    // Sort value, render kind, generators, dynamic vertices.
    bool animBlend = PrepareSortAndRender(ef);
    PrepareGenerators(ef, animBlend);
    MarkDynamicVertices(ef);

    // Layers: the automatic lightmap layer, then what each layer is.
    AddAutomaticLightmapLayer(ef);
    PrepareLayerKinds(ef);

    // Map-editor snapshot, taken before the merges.
    if (gbYelvarMap)
      EditorRecordSnapshot(ef);

    // Merges for multitexture.
    MergeTwoLayers(ef, features);
    MergeBumpLayers(ef, features);

    // A lightmap no layer uses.
    if (ef->mpLightmap && !(ef->mFlags & EF_USESLIGHTMAP))
    {
      ef->mpLightmap = nullptr;
      ef->mnLightmap = -3;
    }

    // Stage order and portal states.
    LightmapStageSecond(ef);
    SwapPortalStates(ef);

    // Vertex format, then the final sort value, derived flags and the key.
    PrepareVertexFormat(ef, CountTexCoords(ef, animBlend));
    result = FinishSortKey(ef);
    ef->mbPrepared = true;
  }
  RUNGUARD;
  return result;
}

int CRender3D::mfPrepareEf(SEffector* ef)
{
  // A handle kept past the free of its effector prepares nothing.
  return EffectorIsLive(ef) ? (int)gEf.mfPrepare(ef) : 0;
}
