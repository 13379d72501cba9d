// Parvane's render routines, one per effector render kind: each draws one layer of the current
// batch. Routines leave unit 0 current and unit 1 disabled.
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Batch/RenderBatchEnd.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLBatchDraw.h"
#include "RenderDll/Parvane_dll/GLBump.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

const SEfShadeLayer* gpRBShadeLayer;

namespace
{
bool HasMultitexture()
{
  return gpRenderOGL && (gpRenderOGL->mFeatures & RFT_MULTITEXTURE);
}

// The plain draw of a layer: its first entry with the first coordinate pair, in state `state`.
void DrawFirstEntry(const SEfLayer* layer, uint32_t state, bool pointCoords)
{
  STexLayer* tl = RBLayerEntry(layer, 0);
  if (pointCoords)
    RBPointTexCoords(0);
  if (!tl || !tl->mfSetTexture(0, -1))
    return;
  gpRenderOGL->mfState(state);
  RBDrawTriangles();
  GL_ResetTexGen(tl->mnTexGen, -1);
}

// The second unit on (current, texturing) for a two-texture draw.
void SecondUnitOn()
{
  GL_SelectTMU(1);
  glEnable(GL_TEXTURE_2D);
}

// Units past the two the state caches follow, which only the hardware routine uses: it binds
// them directly and leaves them off again, so the caches stay true.
const int kMaxHWUnits = 4;

// An animated blend's texture on unit 0 and the layer's state.
bool BindAnimTexture(STexLayer* entry, uint32_t state)
{
  if (!entry->mfSetTexture(0, -1))
    return false;
  gpRenderOGL->mfState(state);
  return true;
}

void DrawAnimStretch(const SRBRunStretch& st)
{
  RBDrawIndexed(st.mnIndices, gRenderBatch.mpIndices + st.mnFirstIndex);
}

void SelectRawUnit(int unit)
{
  glActiveTextureARB(GL_TEXTURE0_ARB + (GLenum)unit);
  if (glClientActiveTextureARB)
    glClientActiveTextureARB(GL_TEXTURE0_ARB + (GLenum)unit);
}

void ExtraUnitOn(const STexLayer* entry, int unit)
{
  SelectRawUnit(unit);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, entry->mpTexture ? (GLuint)entry->mpTexture->mBind : 0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  RBPointTexCoords(unit);
}

void ExtraUnitOff(int unit)
{
  SelectRawUnit(unit);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

}  // namespace

void CRender3DOpenGL::mfRenderEffector(SEfLayer* layer)
{
  const SRenderBatch& rb = gRenderBatch;
  if (RBFogFoldedIn(layer))
    return;
  if (!rb.mbArraysSet)
    RBPointColors();
  const int entries = layer->mTexLayers.Num();
  // Three entries are a bump layer, which only the dot-product path can draw (it needs the
  // batch's vector arrays too); elsewhere the layer is drawn as a plain one.
  if (entries == 3 && BumpLayerDrawable(layer))
  {
    gpRenderOGL->mfMTDrawMeshBump(layer);
    return;
  }
  if (entries == 2)
  {
    mfMTDrawMesh(layer);
    return;
  }
  DrawFirstEntry(layer, layer->mState, !rb.mbArraysSet);
}

void CRender3DOpenGL::mfMTDrawMesh(SEfLayer* layer)
{
  STexLayer* first = RBLayerEntry(layer, 0);
  STexLayer* second = RBLayerEntry(layer, 1);
  gpRenderOGL->mfState(layer->mState);
  // The second entry (the lightmap of a merged layer) on unit 0 with the second pair.
  second->mfSetTexture(0, -1);
  RBPointTexCoords(1);
  const bool mt = HasMultitexture();
  if (mt)
  {
    SecondUnitOn();
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    RBPointTexCoords(0);
    first->mfSetTexture(0, -1);
  }
  RBDrawTriangles();
  GL_ResetTexGen(first->mnTexGen, -1);
  if (mt)
    GL_EnableSecondTMU(0);
  GL_ResetTexGen(second->mnTexGen, -1);
}

void CRender3DOpenGL::mfRenderPortalEffector(SEfLayer* layer)
{
  if (RBFogFoldedIn(layer))
    return;
  const STexLayer* first = RBLayerEntry(layer, 0);
  if (first && first->mbLightmap)
    return;
  RBPointColors();
  DrawFirstEntry(layer, layer->mPortalState, true);
}

void CRender3DOpenGL::mfRenderStripEffector(SEfLayer* layer)
{
  const SRenderBatch& rb = gRenderBatch;
  if (RBFogFoldedIn(layer))
    return;
  if (!rb.mbArraysSet)
    RBPointColors();
  if (layer->mTexLayers.Num() == 2)
  {
    mfMTDrawStrips(layer);
    return;
  }
  if (!rb.mbArraysSet)
    RBPointTexCoords(0);
  STexLayer* tl = RBLayerEntry(layer, 0);
  if (!tl || !tl->mfSetTexture(0, -1))
    return;
  gpRenderOGL->mfState(layer->mState);
  RBDrawStripList(rb.mpStripList);
}

void CRender3DOpenGL::mfMTDrawStrips(SEfLayer* layer)
{
  gpRenderOGL->mfState(0x100);
  const bool mt = HasMultitexture();
  if (mt)
    SecondUnitOn();
  layer->mTexLayers[1]->mfSetTexture(0, 0);
  RBPointTexCoords(1);
  layer->mTexLayers[0]->mfSetTexture(0, 1);
  if (mt)
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  RBPointTexCoords(0);
  RBDrawStripList(gRenderBatch.mpStripList);
  if (mt)
    GL_EnableSecondTMU(0);
}

void CRender3DOpenGL::mfRenderAnimEffector(SEfLayer* layer)
{
  if (RBFogFoldedIn(layer))
    return;
  RBPointColors();
  RBPointTexCoords(0);
  if (!(layer->mState & LS_ANIMSEQUENCE))
  {
    DrawFirstEntry(layer, layer->mState, false);
    return;
  }
  RBDrawAnimSequence(layer, BindAnimTexture, DrawAnimStretch);
}

void CRender3DOpenGL::mfMTDrawMeshHW(SEfLayer* layer)
{
  gpRenderOGL->mfState(layer->mState);
  const bool mt = HasMultitexture();
  if (mt)
    SecondUnitOn();
  // Entry i on unit i, as far as the driver has units: the two the caches know through the
  // texture layers, the others directly (a texture shader may read tex2 and tex3).
  const int have = gpRenderOGL->mnTexUnits;
  const int units = !mt ? 1 : have <= 2 ? 2 : (have < kMaxHWUnits ? have : kMaxHWUnits);
  const int entries = layer->mTexLayers.Num() < units ? layer->mTexLayers.Num() : units;
  const int cached = entries < 2 ? entries : 2;
  for (int i = 0; i < cached; i++)
  {
    layer->mTexLayers[i]->mfSetTexture(0, i);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    RBPointTexCoords(i);
  }
  for (int i = 2; i < entries; i++)
    ExtraUnitOn(layer->mTexLayers[i], i);
  if (entries > 2)
    SelectRawUnit(gpRenderOGL->mnCurTMU);
  CPShader* shader = gpRBShadeLayer == layer ? gpRBShadeLayer->mpPShader : nullptr;
  if (shader)
    shader->mfSet(1);
  RBDrawTriangles();
  for (int i = 2; i < entries; i++)
    ExtraUnitOff(i);
  if (entries > 2)
    SelectRawUnit(gpRenderOGL->mnCurTMU);
  // Generation is switched off on the unit that had it.
  for (int i = 0; i < cached; i++)
    if (layer->mTexLayers[i]->mnTexGen > 6)
      GL_ResetTexGen(layer->mTexLayers[i]->mnTexGen, i);
  if (shader)
    shader->mfSet(0);
  if (mt)
    GL_EnableSecondTMU(0);
}
