// Environment-mapped bump mapping of three-texture layers in one pass over three stages (the base
// texture, the bump map perturbing the coordinates of the next stage through the bump matrix, and
// the texture it looks up), and the shadow overlay at the end of a view.
#include <cstring>

#include "RenderDll/Common/Passes/BumpEnvMatrix.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Passes/ShadowOverlay.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DVertices.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"

namespace
{
// Combine codes of the stages (the colour operations of mfSetStageColorOp).
const int kDisable = 0, kModulate = 1, kBumpEnvMap = 9, kSelectArg1 = 10;
const int kBumpStage = 1, kLookupStage = 2;

const D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The bump stage's matrix and luminance states, after the device's texture-stage states of this
// area (D3D8.h).
const D3DTEXTURESTAGESTATETYPE kBumpMatrixStates[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,
                                                       D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11};

DWORD FloatBits(float f)
{
  DWORD d;
  memcpy(&d, &f, sizeof(d));
  return d;
}

STexLayer* Entry(const SEfLayer* layer, int i)
{
  return layer && i < layer->mTexLayers.Num() ? layer->mTexLayers[i] : nullptr;
}

// The overlay's vertex: position, colour, texture coordinates.
typedef SD3DColorVertex SOverlayVertex;
const DWORD kOverlayFVF = D3D_COLOR_VERTEX_FVF;
}  // namespace

int CRender3DD3D::mfMTDrawMeshBump(SEfLayer* layer)
{
  int result = 0;
  RGUARD("CRender3DD3D::mfMTDrawMeshBump")
  {
    if (!mpDevice || !layer)
      return 0;
    SEffector* ef = gRenderBatch.mpEffector;

    // The layer's state; binds start on stage 0.
    mfState(layer->mState);
    mCurStage = 0;

    // Base texture on stage 0, the bump map on stage 1, the texture it looks up on stage 2.
    if (STexLayer* base = Entry(layer, 0))
      base->mfSetTexture(0, -1);
    if (STexLayer* bump = Entry(layer, 1))
      bump->mfSetBumpTexture(layer, ef && (ef->mFlags & 0x2) ? 1 : 0);
    STexLayer* lookup = Entry(layer, 2);
    if (!lookup || !lookup->mfSetTexture(BIND_BUMP_THIRD, -1))
      return 0;

    // One draw with the stages set up; a failed draw has released the device, so nothing is
    // left to take down.
    mfSetBumpEnvMap(1, layer, ef);
    if (FAILED(mfRB_DrawTriangles("CRender3DD3D::mfMTDrawMeshBump: DrawIndexedPrimitiveVB error")))
      return 0;
    result = mfSetBumpEnvMap(0, layer, ef);
  }
  RUNGUARD;
  return result;
}

int CRender3DD3D::mfSetBumpEnvMap(int mode, SEfLayer* layer, SEffector* ef)
{
  int result = 0;
  RGUARD("CRender3DD3D::mfSetBumpEnvMap")
  {
    if (!(mFeatures & RFT_BUMP_EMBM) || !r_UseBumpmap.mIntValue || !mpDevice)
      return 0;

    if (!mode)
    {
      // The bump and lookup stages emptied and switched off; stage 0 modulates again.
      mfBindTexture(0, BIND_BUMP);
      mfBindTexture(0, BIND_BUMP_THIRD);
      mCurStage = 0;
      mpDevice->SetTextureStageState(kBumpStage, D3DTSS_TEXCOORDINDEX, 1);
      mfSetStageColorOp(kModulate, 0);
      mfSetStageColorOp(kDisable, kBumpStage);
      mfSetStageColorOp(kDisable, kLookupStage);
      return 1;
    }

    // Stage 0 shows the base texture as it is.
    mfSetStageColorOp(kSelectArg1, 0);

    // Stage 1 perturbs the next stage's coordinates by the bump map through the matrix.
    float m[4];
    BumpEnvMatrix(ef, m);
    mfSetStageColorOp(kBumpEnvMap, kBumpStage);
    mpDevice->SetTextureStageState(kBumpStage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    mpDevice->SetTextureStageState(kBumpStage, D3DTSS_COLORARG2, D3DTA_CURRENT);
    for (int i = 0; i < 4; i++)
      mpDevice->SetTextureStageState(kBumpStage, kBumpMatrixStates[i], FloatBits(m[i]));
    mpDevice->SetTextureStageState(kBumpStage, D3DTSS_TEXCOORDINDEX, 0);
    const float scale = ef && ef->mBumpScale != 0.0f ? ef->mBumpScale : 1.0f;
    mpDevice->SetTextureStageState(kBumpStage, D3DTSS_BUMPENVLSCALE, FloatBits(scale));
    mpDevice->SetTextureStageState(kBumpStage, D3DTSS_BUMPENVLOFFSET, FloatBits(ef ? ef->mBumpOffset : 0.0f));

    // Stage 2 combines the looked-up texture, on the second coordinate set, as the layer says.
    mpDevice->SetTextureStageState(kLookupStage, D3DTSS_TEXCOORDINDEX, 1);
    const STexLayer* lookup = Entry(layer, 2);
    mfSetStageColorOp(lookup ? lookup->mnColorOp : kModulate, kLookupStage);
    mpDevice->SetTextureStageState(kLookupStage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    mpDevice->SetTextureStageState(kLookupStage, D3DTSS_COLORARG2, D3DTA_CURRENT);
    result = 1;
  }
  RUNGUARD;
  return result;
}

void CRender3DD3D::mfShadowOverlay()
{
  RGUARD("CRender3DD3D::mfShadowOverlay")
  {
    // Only after volumes of this frame.
    if (!mpDevice || !ShadowOverlayWanted(mStencilBits))
      return;
    const unsigned savedState = mCurState;

    // Where a count is left, the frame buffer times the overlay's grey, over the whole view.
    mpDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
    mpDevice->SetRenderState(D3DRS_STENCILREF, 0);
    mpDevice->SetRenderState(D3DRS_STENCILMASK, 0xFF);
    mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    mfSetCullMode(2);
    if (mpWhiteTexture)
      mfBindTexture(mpWhiteTexture->mBind, 0);
    mpDevice->SetTransform(D3DTS_VIEW, &kIdentity);
    mfState(SHADOW_OVERLAY_STATE);
    const DWORD grey = (DWORD)(SHADOW_OVERLAY_GREY * 255.0f);
    float quad[4][3];
    ViewQuad(quad);
    SOverlayVertex v[4];
    for (int i = 0; i < 4; i++)
      v[i] = SOverlayVertex{{quad[i][0], quad[i][1], quad[i][2]}, 0xFF000000u | grey << 16 | grey << 8 | grey,
                            {0, 0}};
    // The overlay's own vertex format: the batch's may be longer than its vertices.
    mpDevice->SetVertexShader(kOverlayFVF);
    mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SOverlayVertex));
    mpDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);

    // What the view draws afterwards (the sun flares among it) finds its view transform, state
    // and clip plane as they were.
    const D3DMATRIX view = [] {
      D3DMATRIX m;
      memcpy(m.m, gCurView.mModelView, sizeof(m.m));
      return m;
    }();
    mpDevice->SetTransform(D3DTS_VIEW, &view);
    mfState(savedState);
    if (gCurView.mFlags & VIEW_CLIP)
      mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  }
  RUNGUARD;
}
