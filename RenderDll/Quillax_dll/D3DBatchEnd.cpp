// Quillax's batch end: the batch is checked, counted and evaluated as in the other back-end, then
// each layer's routine draws it from the device's buffers, which are unlocked around each draw
// and locked again for the next layer's evaluation. After the batch both stay unlocked and bound.
#include <cstdint>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchEnd.h"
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

// When the batch's layers began to draw, for the log's buffer time.
uint64_t gDrawStart;

bool IsDecal()
{
  return (gRenderBatch.mpEffector->mFlags & EF_POLYGONOFFSET) != 0;
}

// Decals are pulled toward the eye while their layers draw.
void DrawBegin()
{
  CRender3DD3D* r = gpRenderD3D;
  if (r->mLogFile)
    gDrawStart = ReadTimeStamp();
  if (IsDecal() && r->mpDevice)
    r->mpDevice->SetRenderState(D3DRS_ZBIAS, (DWORD)d3d8_DecalOffset.mIntValue);
}

void DrawEnd()
{
  CRender3DD3D* r = gpRenderD3D;
  if (IsDecal() && r->mpDevice)
    r->mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
}

const SRBEndDevice kEndDevice = {
  "CRender3DD3D",
  "FB",
  [] { gpRenderD3D->mfRB_SetBuffers(); },
  [](int mode) { gpRenderD3D->mfSetCullMode(mode); },
  nullptr,  // stopped in mfRB_End before the common steps
  DrawBegin,
  DrawEnd,
  [](SEfLayer* layers, int count, size_t stride, bool shadeLayers) {
    gpRenderD3D->mfRB_DrawPass(layers, count, stride, shadeLayers);
  },
};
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

// Each routine draws from unlocked buffers; the next evaluation writes into locked ones.
static void AroundLayerDraw(bool before)
{
  if (before)
    gpRenderD3D->mfRB_SetBuffers();
  else
    mfRB_Lock(-1, gRenderBatch.mpEffector);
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
  RBDrawLayers(this, layers, count, stride, shadeLayers, &gpD3DShadeLayer, &AroundLayerDraw);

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
  RBGuarded("CRender3DD3D::mfRB_End", [this] {
    SEffector* ef = gRenderBatch.mpEffector;
    const bool logging = mLogFile != nullptr;
    const uint64_t complexStart = logging ? ReadTimeStamp() : 0;
    if (!ef || !mbOpened)
      return;
    // This back-end has no shadow-volume pass: the models' shadow items would otherwise be drawn
    // as plain white copies of every caster. Their buffers are handed over like any other batch's.
    if (ef == gpStencilShadowEffector)
      mfRB_SetBuffers();
    else if (ef->mHW.Num())
      mfRB_EndHW();
    else if (RBEndBatch(this, kEndDevice, false) && logging)
      mfLog("  **Time 'RB_End' (Complex: %f msec, RenderBuf: %f msec)\n", StampMs(complexStart),
            StampMs(gDrawStart));
  });
}

void CRender3DD3D::mfRB_EndHW()
{
  RGUARD("CRender3DD3D::mfRB_EndHW")
  {
    RBEndBatch(this, kEndDevice, true);
  }
  RUNGUARD;
}
