// Quillax's render routines, one per effector render kind: each draws one layer of the current
// batch from the device's buffers, which the batch end has handed to the device. Two-texture
// draws leave stage 0 modulating and stage 1 disabled.
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchEnd.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DRender.h"

const SEfShadeLayer* gpD3DShadeLayer;

namespace
{
// Combine code of a plain modulation of texture and colour.
const int kModulate = 1;
// Combine code of a stage switched off.
const int kDisable = 0;

// The render routines by effector render kind.
const PFN_RenderRoutine kRenderRoutines[] = {
  CRender3DD3D::mfRenderEffector,        // 0 general
  CRender3DD3D::mfRenderPortalEffector,  // 1 portal surfaces
  CRender3DD3D::mfRenderNone,            // 2 models: drawn by their own elements here
  CRender3DD3D::mfRenderNone,            // 3 sky: the sky pass draws it
  CRender3DD3D::mfRenderScreenEffector,  // 4 2D
  CRender3DD3D::mfRenderAnimEffector,    // 5 animated poly blends
  CRender3DD3D::mfMTDrawMeshHW,          // 6 hardware effectors
};
const int kRenderKinds = (int)(sizeof(kRenderRoutines) / sizeof(kRenderRoutines[0]));

// The plain draw of a layer's first entry in state `state`.
void DrawFirstEntry(const SEfLayer* layer, uint32_t state, const char* message)
{
  CRender3DD3D* r = gpRenderD3D;
  STexLayer* tl = RBLayerEntry(layer, 0);
  r->mfState(state);
  if (!tl || !tl->mfSetTexture((int)state, -1))
    return;
  r->mfRB_DrawTriangles(message);
}

// Bump, two-texture, or none of them: true when the layer was drawn by the first two.
bool DrawMultiEntry(SEfLayer* layer)
{
  const int entries = layer->mTexLayers.Num();
  if (entries == 3)
    gpRenderD3D->mfMTDrawMeshBump(layer);
  else if (entries == 2)
    CRender3DD3D::mfMTDrawMesh(layer);
  return entries == 2 || entries == 3;
}

// An animated blend's texture bound with the layer's state word, which is then set.
bool BindAnimTexture(STexLayer* entry, uint32_t state)
{
  if (!entry->mfSetTexture((int)state, -1))
    return false;
  gpRenderD3D->mfState(state);
  return true;
}

void DrawStretch(const SRBRunStretch& st)
{
  CRender3DD3D* r = gpRenderD3D;
  r->mLastResult = r->mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (UINT)st.mnFirstVert,
                                                     (UINT)st.mnVerts, (UINT)st.mnFirstIndex,
                                                     (UINT)(st.mnIndices / 3));
  if (FAILED(r->mLastResult))
    r->mfError("CRender3DD3D::mfRenderAnimEffector: DrawIndexedPrimitive error", r->mLastResult);
}
}  // namespace

// Stages 0 and 1 modulating with stage 1 passing the alpha of stage 0 on, for two textures.
void TwoStagesOn(CRender3DD3D* r)
{
  r->mfSetStageColorOp(kModulate, 0);
  r->mfSetStageColorOp(kModulate, 1);
  r->mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
}

// Back to one stage: binds go to stage 0, which modulates; stage 1 is off.
void TwoStagesOff(CRender3DD3D* r)
{
  r->mCurStage = 0;
  r->mfSetStageColorOp(kModulate, 0);
  r->mfSetStageColorOp(kDisable, 1);
  r->mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

PFN_RenderRoutine CRender3DD3D::mfGetRenderRoutine(int kind)
{
  return kind >= 0 && kind < kRenderKinds ? kRenderRoutines[kind] : nullptr;
}

void CRender3DD3D::mfRenderNone(SEfLayer*) {}

void CRender3DD3D::mfRenderEffector(SEfLayer* layer)
{
  CRender3DD3D* r = gpRenderD3D;
  if (!r || !r->mpDevice || RBFogFoldedIn(layer))
    return;
  // A client effect whose sequence has run out shows nothing more.
  const SEffector* ef = gRenderBatch.mpEffector;
  if (ef && ef->mpClientEffect && gpCurObject && gpCurObject->mSequenceDone)
    return;
  if (DrawMultiEntry(layer))
    return;
  r->mfState(layer->mState);
  STexLayer* tl = RBLayerEntry(layer, 0);
  if (!tl)
    return;
  if (tl->mnColorOp != r->mStageColorOp[0])
    r->mfSetStageColorOp(tl->mnColorOp, 0);
  if (tl->mfSetTexture((int)layer->mState, -1))
    r->mfRB_DrawTriangles("CRender3DD3D::mfRenderEffector: DrawIndexedPrimitive error");
}

void CRender3DD3D::mfRenderScreenEffector(SEfLayer* layer)
{
  CRender3DD3D* r = gpRenderD3D;
  if (!r || !r->mpDevice || DrawMultiEntry(layer))
    return;
  DrawFirstEntry(layer, layer->mState, "CRender3DD3D::mfRenderScreenEffector: DrawIndexedPrimitive error");
}

void CRender3DD3D::mfRenderPortalEffector(SEfLayer* layer)
{
  CRender3DD3D* r = gpRenderD3D;
  if (!r || !r->mpDevice || RBFogFoldedIn(layer))
    return;
  STexLayer* tl = RBLayerEntry(layer, 0);
  if (!tl || tl->mbLightmap)
    return;
  if (!tl->mfSetTexture((int)layer->mPortalState, -1))
    return;
  r->mfState(layer->mPortalState);
  r->mfRB_DrawTriangles("CRender3DD3D::mfRenderPortalEffector: DrawIndexedPrimitive error");
}

void CRender3DD3D::mfRenderAnimEffector(SEfLayer* layer)
{
  CRender3DD3D* r = gpRenderD3D;
  if (!r || !r->mpDevice || RBFogFoldedIn(layer))
    return;
  r->mfSetStageColorOp(kModulate, 0);
  if (!(layer->mState & LS_ANIMSEQUENCE))
  {
    DrawFirstEntry(layer, layer->mState, "CRender3DD3D::mfRenderAnimEffector: DrawIndexedPrimitive error");
    return;
  }
  RBDrawAnimSequence(layer, BindAnimTexture, DrawStretch);
}

void CRender3DD3D::mfMTDrawMesh(SEfLayer* layer)
{
  CRender3DD3D* r = gpRenderD3D;
  if (!r || !r->mpDevice)
    return;
  TwoStagesOn(r);
  // A two-texture layer draws opaque whatever its own state word says.
  r->mfState(0x100);
  STexLayer* first = RBLayerEntry(layer, 0);
  STexLayer* second = RBLayerEntry(layer, 1);
  // A screen vertex has one coordinate pair, which the second stage reads too.
  const bool screen = gRenderBatch.mbScreen != 0;
  if (screen)
    r->mpDevice->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  if (first && second && first->mfSetTexture(0, 0) && second->mfSetTexture(0, 1))
    r->mfRB_DrawTriangles("CRender3DD3D::mfMTDrawMesh: DrawIndexedPrimitive error");
  if (screen)
    r->mpDevice->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  TwoStagesOff(r);
}

void CRender3DD3D::mfMTDrawMeshHW(SEfLayer* layer)
{
  CRender3DD3D* r = gpRenderD3D;
  if (!r || !r->mpDevice)
    return;
  r->mfState(layer->mState);
  TwoStagesOn(r);
  for (int i = 0; i < layer->mTexLayers.Num(); i++)
    if (layer->mTexLayers[i])
      layer->mTexLayers[i]->mfSetTexture(0, i);
  CPShader* shader = gpD3DShadeLayer == layer ? gpD3DShadeLayer->mpPShader : nullptr;
  if (shader)
    shader->mfSet(1);
  // A failed draw ends the routine where it stands.
  if (FAILED(r->mfRB_DrawTriangles("CRender3DD3D::mfMTDrawMeshHW: DrawIndexedPrimitive error")))
    return;
  if (shader)
    shader->mfSet(0);
  TwoStagesOff(r);
}
