// Quillax's batch end: the batch is checked, counted and evaluated as in the other back-end, then
// each layer's routine draws it from the device's buffers, which are unlocked around each draw
// and locked again for the next layer's evaluation. After the batch both stay unlocked and bound.
#include <cstdint>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchEnd.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DRenderBuffer.h"

namespace
{
// Ticks of the two stamp reads themselves, taken off each measured time.
const double kStampTicks = 34.0;

double StampMs(uint64_t start)
{
  return ((double)(ReadTimeStamp() - start) - kStampTicks) * gSecondsPerTick * 1000.0;
}

// A batch an element draws itself, layer by layer; `program` (may be null) around it.
void DrawSelf(CRender3DD3D* r, CVProgram* program)
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;
  r->mfRB_SetBuffers();
  const bool lights = ef->mpLightMaterial && r_HWLights.mIntValue;
  if (lights)
    SLightMaterial::mfSetCurrent(ef->mpLightMaterial);
  r->mfSetCullMode(ef->mCull);
  if (program)
    program->mfSet(1);
  for (int i = 0; i < rb.mnLayers; i++)
    rb.mpSelfDraw->mfDraw(ef, &rb.mpLayers[i]);
  if (program)
    program->mfSet(0);
  if (lights)
    SLightMaterial::mfClearCurrent();
}

void LogBatch(CRender3D* r)
{
  const SRenderBatch& rb = gRenderBatch;
  const SEffector* ef = rb.mpEffector;
  r->mfLog(" RendEffector '%s', ID: %d, LM: %d, Obj: 0x%x, FB: %d (%d verts, %d inds)\n", ef->mName,
           ef->mId, ef->mnLightmap, (unsigned)(uintptr_t)gpCurObject, rb.mnFog, rb.mnVerts,
           rb.mnIndices);
}

bool IsDecal()
{
  return (gRenderBatch.mpEffector->mFlags & EF_POLYGONOFFSET) != 0;
}
}  // namespace

void CRender3DD3D::mfRB_SetBuffers()
{
  SRenderBatch& rb = gRenderBatch;
  mfRB_Unlock();
  if (!mpDevice)
    return;
  mpDevice->SetVertexShader(mCurVertexShader ? mCurVertexShader : rb.mFVF);
  mpDevice->SetStreamSource(0, rb.mpVB ? rb.mpVB->mpVB : nullptr, (UINT)rb.mnStride);
  mpDevice->SetIndices(rb.mpIB ? rb.mpIB->mpIB : nullptr, 0);
}

HRESULT CRender3DD3D::mfRB_DrawTriangles(const char* message)
{
  const SRenderBatch& rb = gRenderBatch;
  if (!mpDevice)
    return E_FAIL;
  mLastResult = mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)rb.mnVerts, 0,
                                               (UINT)(rb.mnIndices / 3));
  const HRESULT hr = mLastResult;
  if (FAILED(hr))
    mfError(message, hr);
  return hr;
}

// One pass over `count` layers laid `stride` bytes apart: each layer evaluated into the locked
// buffers, handed to the device and drawn by the effector's routine; then the batch passes and
// the overlays.
void CRender3DD3D::mfRB_DrawPass(SEfLayer* layers, int count, size_t stride, bool shadeLayers)
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;
  mfSetCullMode(ef->mCull);

  // The layers: the routines draw from unlocked buffers, the next evaluation writes into locked
  // ones.
  rb.mbFogInLayer = 0;
  unsigned char* at = (unsigned char*)layers;
  for (int i = 0; i < count; i++, at += stride)
  {
    SEfLayer* layer = (SEfLayer*)at;
    mfEvalTexCoords(layer);
    mfEvalColors(layer);
    gpD3DShadeLayer = shadeLayers ? (const SEfShadeLayer*)layer : nullptr;
    mfRB_SetBuffers();
    if (ef->mpfnRender)
      ef->mpfnRender(layer);
    mfRB_Lock(-1, ef);
  }
  gpD3DShadeLayer = nullptr;

  // The passes over the whole batch write into the locked vertices and draw from them.
  if (rb.mDynLightMask)
    mfRB_DynLM();
  if (rb.mnFog && r_FogNoTess.mIntValue && (ef->mFlags2 & 0x18))
    mfRB_FogOverlay();
  if (r_ShowLines.mIntValue)
    mfShowLines();
  if (r_ShowNormals.mIntValue)
    mfShowNormals();

  // The buffers stay unlocked and bound after the batch.
  mfRB_SetBuffers();
}

void CRender3DD3D::mfRB_End()
{
  const char* const guard = "CRender3DD3D::mfRB_End";
  try
  {
    SRenderBatch& rb = gRenderBatch;
    SEffector* ef = rb.mpEffector;
    const bool logging = mLogFile != nullptr;
    const uint64_t complexStart = logging ? ReadTimeStamp() : 0;
    if (!ef || !mbOpened)
      return;
    // This back-end has no shadow-volume pass: the models' shadow items would otherwise be drawn
    // as plain white copies of every caster. Their buffers are handed over like any other batch's.
    if (ef == gpStencilShadowEffector)
    {
      mfRB_SetBuffers();
      return;
    }
    if (ef->mHW.Num())
    {
      mfRB_EndHW();
      return;
    }
    if (rb.mpSelfDraw)
    {
      DrawSelf(this, nullptr);
      return;
    }
    if (!RBHasGeometry())
    {
      mfRB_SetBuffers();
      return;
    }
    RBCheckLimits("CRender3DD3D::mfRB_End: Effector MAX_RENDTRIS hit\n",
                  "CRender3DD3D::mRB_End: Effector MAX_RENDVERTS hit\n");
    RBCountBatch(this);
    RBEvalBatch(this);
    if (r_NoDraw.mIntValue)
    {
      mfRB_SetBuffers();
      return;
    }
    uint64_t bufferStart = 0;
    if (logging)
    {
      LogBatch(this);
      bufferStart = ReadTimeStamp();
    }

    // Decals are pulled toward the eye while their layers draw.
    if (IsDecal() && mpDevice)
      mpDevice->SetRenderState(D3DRS_ZBIAS, (DWORD)d3d8_DecalOffset.mIntValue);
    mfRB_DrawPass(rb.mpLayers, rb.mnLayers, sizeof(SEfLayer), false);
    if (IsDecal() && mpDevice)
      mpDevice->SetRenderState(D3DRS_ZBIAS, 0);

    if (logging)
      mfLog("  **Time 'RB_End' (Complex: %f msec, RenderBuf: %f msec)\n", StampMs(complexStart),
            StampMs(bufferStart));
  }
  catch (const char*)
  {
    throw;
  }
  catch (...)
  {
    RBGuardFailed(guard);
    throw;
  }
}

void CRender3DD3D::mfRB_EndHW()
{
  RGUARD("CRender3DD3D::mfRB_EndHW")
  {
    SRenderBatch& rb = gRenderBatch;
    SEffector* ef = rb.mpEffector;
    if (rb.mpSelfDraw)
    {
      DrawSelf(this, ef->mHW[0] ? ef->mHW[0]->mpVProgram : nullptr);
      return;
    }
    if (!RBHasGeometry())
    {
      mfRB_SetBuffers();
      return;
    }
    RBCheckLimits("CRender3DD3D::mfRB_EndHW: Effector MAX_RENDTRIS hit\n",
                  "CRender3DD3D::mRB_EndHW: Effector MAX_RENDVERTS hit\n");
    RBCountBatch(this);
    RBEvalBatch(this);
    if (r_NoDraw.mIntValue)
    {
      mfRB_SetBuffers();
      return;
    }
    if (mLogFile)
      LogBatch(this);
    if (IsDecal() && mpDevice)
      mpDevice->SetRenderState(D3DRS_ZBIAS, (DWORD)d3d8_DecalOffset.mIntValue);
    for (int p = 0; p < ef->mHW.Num(); p++)
    {
      SEfHW* pass = ef->mHW[p];
      if (!pass || !pass->mShadeLayers.Num())
        continue;
      if (pass->mpVProgram)
        pass->mpVProgram->mfSet(1);
      rb.mpLayers = &pass->mShadeLayers[0];
      mfRB_DrawPass(rb.mpLayers, pass->mShadeLayers.Num(), sizeof(SEfShadeLayer), true);
      if (pass->mpVProgram)
        pass->mpVProgram->mfSet(0);
    }
    if (IsDecal() && mpDevice)
      mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
  }
  RUNGUARD;
}
