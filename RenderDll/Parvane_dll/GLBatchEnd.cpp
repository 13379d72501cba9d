// Parvane's batch end: the common steps (checks, counts, evaluation, one draw pass per layer list
// or hardware pass) with this back-end's pass: arrays pointed into the batch, the layers through
// the effector's render routine, the dynamic lights, the fog overlay and the debug overlays.
#include <cstdint>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchEnd.h"
#include "RenderDll/Parvane_dll/GLBatchDraw.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

namespace
{
// Flag of an effector whose layers point their colour and coordinate arrays themselves even when
// it has a single layer.
const uint32_t kArraysPerLayer = 0x4000000;

// Decals are pulled toward the eye; each pass switches the offset off again at its end.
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
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  else
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  RBColorArray(on);
}

const SRBEndDevice kEndDevice = {
  "CRender3DOpenGL",
  "Fog",
  nullptr,  // the arrays point into the batch itself
  [](int mode) { gpRenderOGL->mfSetCullMode(mode); },
  [] { gpRenderOGL->mfDrawStencilShadows(); },
  DecalOffsetOn,
  nullptr,  // each pass ends the offset
  [](SEfLayer* layers, int count, size_t stride, bool shadeLayers) {
    gpRenderOGL->mfRB_DrawPass(layers, count, stride, shadeLayers);
  },
};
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
  RBDrawLayers(this, layers, count, stride, shadeLayers, &gpRBShadeLayer, nullptr);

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
  RBGuarded("CRender3DOpenGL::mfRB_End", [this] {
    SEffector* ef = gRenderBatch.mpEffector;
    if (!ef || !mbOpened)
      return;
    if (ef->mHW.Num())
      mfRB_EndHW();
    else
      RBEndBatch(this, kEndDevice, false);
  });
}

void CRender3DOpenGL::mfRB_EndHW()
{
  RGUARD("CRender3DOpenGL::mfRB_EndHW")
  {
    RBEndBatch(this, kEndDevice, true);
  }
  RUNGUARD;
}
