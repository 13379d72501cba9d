// Parvane's batch start: the shared layer steps, and the vertex memory of the batch: a fenced
// fast-memory ring slot for effectors whose vertices change every frame, system memory otherwise.
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

// Bit 0 of the second flag word: the effector's vertices change every frame.
static const uint32_t kDynamicVerts = 0x1;

// Takes the next ring slot for a dynamic batch, waiting for the card to finish with it when every
// slot has been used once; a static batch goes back to the system-memory array.
static void ChooseVertexMemory(CRender3D* r, const SEffector* ef)
{
  SRenderBatch& rb = gRenderBatch;
  if (!rb.mnFences)
    return;
  if (ef->mFlags2 & kDynamicVerts)
  {
    if (!rb.mnSlot)
      glEnableClientState(GL_VERTEX_ARRAY_RANGE_NV);
    r->mnFenceUses++;
    const int slot = rb.mnSlotUses % rb.mnFences + 1;
    if (rb.mnSlotUses >= rb.mnFences && !glTestFenceNV(rb.mSlots[slot].mFence))
    {
      r->mnStalledFences++;
      glFinishFenceNV(rb.mSlots[slot].mFence);
    }
    rb.mpVerts = rb.mSlots[slot].mpVerts;
    rb.mnSlot = slot;
    // Once every slot has been used the count only chooses the next slot: it stays within
    // [mnFences, 2 mnFences) instead of running past the int's range after 2^31 batches.
    rb.mnSlotUses++;
    if (rb.mnSlotUses >= 2 * rb.mnFences)
      rb.mnSlotUses -= rb.mnFences;
  }
  else if (rb.mnSlot)
  {
    glDisableClientState(GL_VERTEX_ARRAY_RANGE_NV);
    rb.mnSlot = 0;
    rb.mpVerts = rb.mSlots[0].mpVerts;
  }
}

void CRender3D::mfRB_Begin(SEffector* ef, int fog)
{
  RBReleaseTemporaries();
  RBTakeEffector(ef, fog);
  gRenderBatch.mbScreen = 0;
  ChooseVertexMemory(this, ef);
  RBSetVertexLayout(ef, RBRenderFormatOf(ef));
  RBUpdateLightStyles();
}

void CRender3D::mfRB_Reset(SEffector* ef)
{
  RBReleaseTemporaries();
  RBTakeEffector(ef, 0);
  gRenderBatch.mbScreen = 1;
  ChooseVertexMemory(this, ef);
  RBSetVertexLayout(ef, 4);  // the screen layout, whatever the effector's format
}
