// The layers of a render batch: what every back-end's batch start does before it chooses vertex
// memory (release the previous batch's temporaries, take the effector's layers with the fog
// layers appended), the vertex layout, the light styles of the lightmaps drawn, and the frame
// pick of animated texture entries.
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Batch/FogVolume.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchShutdown.h"
#include "RenderDll/Common/TexPic.h"

STexPic* gAnimPolyTextures[RB_ANIM_ROWS][RB_ANIM_TEXTURES];

namespace
{
// One fog layer appended to a fogged batch's copy of the layers.
struct SFogLayerRow
{
  int mnRgbGen, mnAlphaGen;
  uint32_t mState;
};
const SFogLayerRow kOnePartFog[1] = {{8, 9, 0x65}};
const SFogLayerRow kTwoPartFog[2] = {{9, 10, 0x13}, {10, 11, 0x22}};

// Appends one fog layer after `count` layers of the copy: a white texture entry, marked
// temporary so that the next batch start frees what it owns.
void AppendFogLayer(int count, const SFogLayerRow& row)
{
  SEfLayer& l = gRBLayerCopy[count];
  memset((void*)&l, 0, sizeof(l));
  l.mbTemporary = 1;
  l.mnRgbGen = row.mnRgbGen;
  l.mnAlphaGen = row.mnAlphaGen;
  l.mState = row.mState;
  if (l.mfAddTexLayers(1))
  {
    STexLayer* tl = l.mTexLayers[0];
    tl->mpTexture = gpRender ? gpRender->mpWhiteTexture : nullptr;
    tl->mnColorOp = 1;
    tl->mnTexGen = 0;
  }
}
}  // namespace

void RBReleaseTemporaries()
{
  // Every record is looked at, not only those the last count covered: a batch whose count was
  // reduced, or whose layers were switched to hardware passes, still owns them.
  for (SEfLayer& l : gRBLayerCopy)
    if (l.mbTemporary)
    {
      LayerRelease(&l);
      memset((void*)&l, 0, sizeof(l));
    }
  gRenderBatch.mpFogLayer = nullptr;
}

void RBShutdown()
{
  RBReleaseTemporaries();
  memset((void*)&gRenderBatch, 0, sizeof(gRenderBatch));
  memset(gAnimPolyTextures, 0, sizeof(gAnimPolyTextures));
}

void RBTakeEffector(SEffector* ef, int fog)
{
  SRenderBatch& rb = gRenderBatch;
  rb.mpEffector = ef;
  rb.mnIndices = 0;
  rb.mnVerts = 0;
  rb.mDynLightMask = 0;
  rb.mpStripList = nullptr;
  rb.mpSelfDraw = nullptr;
  const int n = ef->mLayers.Num();
  rb.mpLayers = n ? &ef->mLayers[0] : nullptr;
  rb.mnLayers = n;

  void* volume = r_NoFog.mIntValue ? nullptr : WorldFogVolume(fog);
  rb.mnFog = volume ? fog : 0;
  rb.mpFogVolume = volume;
  rb.mbFogLayerDropped = 0;
  if (!volume || r_FogNoTess.mIntValue)
    return;

  // The fog layers, when there is room for them after the effector's own.
  const bool twoPart = r_TwoPartFog.mIntValue != 0;
  const SFogLayerRow* rows = twoPart ? kTwoPartFog : kOnePartFog;
  const int added = twoPart ? 2 : 1;
  if (n + added >= RB_LAYER_COPY_SIZE)
  {
    gpConsole->LevelPrintf(3, "overflowed Effector layer in Effector '%s'\n", ef->mName);
    return;
  }
  if (n)
    memcpy((void*)gRBLayerCopy, (const void*)&ef->mLayers[0], sizeof(SEfLayer) * (size_t)n);
  for (int i = 0; i < added; i++)
    AppendFogLayer(n + i, rows[i]);
  rb.mpLayers = gRBLayerCopy;
  rb.mpFogLayer = &gRBLayerCopy[n];
  rb.mnLayers = n + added;

  // A first layer that folds the fog into its own colours leaves the last fog layer undrawn.
  const SEfLayer* first = n ? &ef->mLayers[0] : nullptr;
  if (first && !(ef->mFlags & EF_FOGONLY) && (first->mState & LS_BLENDMASK) &&
      first->mCloudsDepth.i != 0)
  {
    rb.mnLayers--;
    rb.mbFogLayerDropped = 1;
  }
}

int RBRenderFormatOf(const SEffector* ef)
{
  // Lightmap coordinates follow the base pair in the vertex.
  int pairs = (ef->mVertexFormat & 4) ? 2 : 1;
  for (int i = 0; i < ef->mLayers.Num(); i++)
    if (ef->mLayers[i].mTexLayers.Num() > pairs)
      pairs = ef->mLayers[i].mTexLayers.Num();
  for (int h = 0; h < ef->mHW.Num(); h++)
    for (int i = 0; ef->mHW[h] && i < ef->mHW[h]->mShadeLayers.Num(); i++)
      if (ef->mHW[h]->mShadeLayers[i].mTexLayers.Num() > pairs)
        pairs = ef->mHW[h]->mShadeLayers[i].mTexLayers.Num();
  return pairs >= 3 ? 2 : pairs - 1;
}

void RBSetVertexLayout(const SEffector* ef, int format)
{
  SRenderBatch& rb = gRenderBatch;
  const int kind = ef->mVertexFormat;
  rb.mnVertexKind = kind < 32 && r_ShowNormals.mIntValue ? kind + 0x20 : kind;
  const SRBVertexFormat& f = gRBVertexFormats[format < 0 || format >= RB_NUM_VERTEX_FORMATS ? 0 : format];
  rb.mnStride = f.mnStride;
  rb.mnColorOffset = f.mnColorOffset;
  rb.mnTexCoordOffset = f.mnTexCoordOffset;
  rb.mpFillVerts = rb.mpVerts;
}

void RBUpdateLightStyles()
{
  const SRenderBatch& rb = gRenderBatch;
  for (int l = 0; l < rb.mnLayers; l++)
  {
    const SEfLayer& layer = rb.mpLayers[l];
    for (int t = 0; t < layer.mTexLayers.Num(); t++)
    {
      const STexLayer* tl = layer.mTexLayers[t];
      STexPic* pic = tl ? tl->mpTexture : nullptr;
      if (!tl || !tl->mbLightmap || !pic || pic->mLightBlock < 0 || pic->mLightBlock >= MAX_LIGHTSURFS)
        continue;
      if (!gDirtyLightmapLists[pic->mLightBlock])
        continue;
      if (gpLight)
        gpLight->mfUpdateStyles(pic);
      gDirtyLightmapLists[pic->mLightBlock] = nullptr;
    }
  }
}

void RBPickFrame(STexLayer* tl)
{
  const STexSequence* seq = tl->mpSequence;
  // Without frames there is nothing to step through.
  if (!seq || seq->mTime == 0.0f || seq->mFrames.Num() <= 0)
    return;
  const double steps = (double)gTime / (double)seq->mTime;
  if (!(steps > -9.0e18 && steps < 9.0e18))
    return;
  long long n = (long long)steps % seq->mFrames.Num();
  if (n < 0)
    n += seq->mFrames.Num();
  if (STexPic* pic = SequenceFrame(seq, n))
    tl->mpTexture = pic;
}
