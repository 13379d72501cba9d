// Parvane's batch end: the current render batch is checked, counted and evaluated, then drawn
// layer by layer through the effector's render routine, with the dynamic lights, the fog overlay
// and the debug overlays after it. Effectors with hardware passes draw once per pass.
#include <cstdint>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchEnd.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLBatchDraw.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

namespace
{
// Flag of an effector whose layers point their colour and coordinate arrays themselves even when
// it has a single layer.
const uint32_t kArraysPerLayer = 0x4000000;

// Texts of the limit messages of one batch end.
struct SEndTexts
{
  const char* mMaxTris;
  const char* mMaxVerts;
};
const SEndTexts kEndTexts = {"CRender3DOpenGL::mfRB_End: Effector MAX_RENDTRIS hit\n",
                             "CRender3DOpenGL::mRB_End: Effector MAX_RENDVERTS hit\n"};
const SEndTexts kEndHWTexts = {"CRender3DOpenGL::mfRB_EndHW: Effector MAX_RENDTRIS hit\n",
                               "CRender3DOpenGL::mRB_EndHW: Effector MAX_RENDVERTS hit\n"};

// A batch an element draws itself, layer by layer; `program` (may be null) around it.
void DrawSelf(CRender3DOpenGL* r, CVProgram* program)
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;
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
  if (!r->mLogFile)
    return;
  const SEffector* ef = rb.mpEffector;
  r->mfLog(" RendEffector '%s', ID: %d, LM: %d, Obj: 0x%x, Fog: %d (%d verts, %d inds)\n", ef->mName,
           ef->mId, ef->mnLightmap, (unsigned)(uintptr_t)gpCurObject, rb.mnFog, rb.mnVerts,
           rb.mnIndices);
}

void DecalOffsetOn()
{
  if (!(gRenderBatch.mpEffector->mFlags & EF_POLYGONOFFSET))
    return;
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(gl_OffsetFactor.mFloatValue, gl_OffsetUnits.mFloatValue);
}

void SetArrays(bool on)
{
  if (on)
  {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
  }
  else
  {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
  }
}
}  // namespace

// One pass over `count` layers laid `stride` bytes apart: arrays, every layer through the
// effector's render routine, the batch passes, the fence of the ring slot and the overlays.
void CRender3DOpenGL::mfRB_DrawPass(SEfLayer* layers, int count, size_t stride, bool shadeLayers)
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;

  // Arrays: pointed once for a single layer, else by each routine.
  RBResetUnitPairs();
  if (count < 2 && !(ef->mFlags & kArraysPerLayer))
  {
    rb.mbArraysSet = 1;
    SetArrays(true);
    RBPointColors();
    RBPointTexCoords(0);
  }
  else
  {
    rb.mbArraysSet = 0;
    SetArrays(false);
  }
  glVertexPointer(3, GL_FLOAT, rb.mnStride, rb.mpVerts);
  if (glLockArraysEXT)
    glLockArraysEXT(0, rb.mnVerts);
  mfSetCullMode(ef->mCull);
  if (!rb.mbArraysSet)
    SetArrays(true);

  // The layers.
  rb.mbFogInLayer = 0;
  unsigned char* at = (unsigned char*)layers;
  for (int i = 0; i < count; i++, at += stride)
  {
    SEfLayer* layer = (SEfLayer*)at;
    mfEvalTexCoords(layer);
    mfEvalColors(layer);
    gpRBShadeLayer = shadeLayers ? (const SEfShadeLayer*)layer : nullptr;
    if (ef->mpfnRender)
      ef->mpfnRender(layer);
  }
  gpRBShadeLayer = nullptr;

  // The passes over the whole batch.
  if (rb.mDynLightMask)
    mfRB_DynLM();
  if (rb.mnFog && r_FogNoTess.mIntValue && (ef->mFlags2 & 0x18))
    mfRB_FogOverlay();

  if (glUnlockArraysEXT)
    glUnlockArraysEXT();
  SetArrays(false);
  if (rb.mnSlot)
    glSetFenceNV(rb.mSlots[rb.mnSlot].mFence, GL_ALL_COMPLETED_NV);
  if (r_ShowLines.mIntValue)
    mfShowLines();
  if (r_ShowNormals.mIntValue)
    mfShowNormals();
  if (ef->mFlags & EF_POLYGONOFFSET)
    glDisable(GL_POLYGON_OFFSET_FILL);
}

void CRender3DOpenGL::mfRB_End()
{
  const char* const guard = "CRender3DOpenGL::mfRB_End";
  try
  {
    SRenderBatch& rb = gRenderBatch;
    SEffector* ef = rb.mpEffector;
    if (!ef || !mbOpened)
      return;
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
      return;
    RBCheckLimits(kEndTexts.mMaxTris, kEndTexts.mMaxVerts);
    if (ef == gpStencilShadowEffector)
    {
      mfDrawStencilShadows();
      return;
    }
    RBCountBatch(this);
    RBEvalBatch(this);
    if (r_NoDraw.mIntValue)
      return;
    LogBatch(this);
    DecalOffsetOn();
    mfRB_DrawPass(rb.mpLayers, rb.mnLayers, sizeof(SEfLayer), false);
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

void CRender3DOpenGL::mfRB_EndHW()
{
  RGUARD("CRender3DOpenGL::mfRB_EndHW")
  {
    SRenderBatch& rb = gRenderBatch;
    SEffector* ef = rb.mpEffector;
    if (rb.mpSelfDraw)
    {
      DrawSelf(this, ef->mHW[0] ? ef->mHW[0]->mpVProgram : nullptr);
      return;
    }
    if (!RBHasGeometry())
      return;
    RBCheckLimits(kEndHWTexts.mMaxTris, kEndHWTexts.mMaxVerts);
    RBCountBatch(this);
    RBEvalBatch(this);
    if (r_NoDraw.mIntValue)
      return;
    LogBatch(this);
    DecalOffsetOn();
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
  }
  RUNGUARD;
}
