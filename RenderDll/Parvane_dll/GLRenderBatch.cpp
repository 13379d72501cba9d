// Parvane's render batch: the block of per-vertex arrays, the fast-memory vertex ring, and the
// tables the evaluators read.
#include <cstring>

#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Parvane_dll/GLRenderBatch.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLBatchDraw.h"
#include "RenderDll/Parvane_dll/GLRender.h"

static size_t AlignUp(size_t n)
{
  return (n + RB_ALIGN - 1) & ~(size_t)(RB_ALIGN - 1);
}

// Allocates, zeroes and carves the system block; false when the host has no block for it.
static bool AllocSystemBlock(bool bump)
{
  SRBLayout layout = RBLayoutFor(MAX_RENDVERTS, MAX_RENDTRIS, bump);
  unsigned char* block = (unsigned char*)gpMemory->Alloc(layout.mnBytes, "malloc");
  if (!block)
  {
    gpConsole->ErrorPrintf("Can't allocate buffers for RB");
    RBCarveBlock(gRenderBatch, nullptr, layout, bump);
    return false;
  }
  memset(block, 0, layout.mnBytes);
  RBCarveBlock(gRenderBatch, block, layout, bump);
  return true;
}

void CRender3DOpenGL::mfAllocRenderBuffer()
{
  RGUARD("CRender3DOpenGL::mfAllocRenderBuffer")
  {
    SRenderBatch& rb = gRenderBatch;
    // A second allocation without a close between gives the first one's memory back; the ring
    // is built again with the fences it had.
    if (rb.mpBlock || rb.mpFastMemory)
    {
      const int fences = rb.mnFences;
      mfFreeRenderBuffer();
      rb.mnFences = fences;
    }
    MAX_RENDVERTS = RBClampLimit("gl_RB_Verts", gl_RB_Verts.mIntValue, RB_MIN_VERTS, RB_MAX_VERTS);
    MAX_RENDTRIS = RBClampLimit("gl_RB_Tris", gl_RB_Tris.mIntValue, RB_MIN_TRIS, RB_MAX_TRIS);
    rb.mnSlot = 0;
    rb.mnSlotUses = 0;
    RBResetUnitPairs();
    const bool bump = (mFeatures & RFT_BUMP_DOT3) != 0;

    if (!rb.mnFences || !mfAllocRenderBufferNV())
    {
      gpConsole->LevelPrintf(4, "\nAllocate render buffer in system memory (%d verts, %d tris)...\n",
                             MAX_RENDVERTS, MAX_RENDTRIS);
      AllocSystemBlock(bump);
    }

    if (glEnableClientState)
      glEnableClientState(GL_VERTEX_ARRAY);

    RBFinishAllocation();
    mnRendEffectors = mnRendVerts = mnRendPassIndices = mnRendIndices = 0;
    mnRendElements = 0;
    mfOverdrawSamples = 0;
    mnStalledFences = mnFenceUses = 0;
    gnRendItems = 0;
  }
  RUNGUARD;
}

int CRender3DOpenGL::mfAllocRenderBufferNV()
{
  int result = 0;
  RGUARD("CRender3DOpenGL::mfAllocRenderBufferNV")
  {
    SRenderBatch& rb = gRenderBatch;
    gpConsole->LevelPrintf(4, "\nAllocate render buffer for NVidia cards (%d verts, %d tris)...\n",
                           MAX_RENDVERTS, MAX_RENDTRIS);
    if (rb.mnFences > RB_MAX_FENCES)
      rb.mnFences = RB_MAX_FENCES;
    // Slots are rounded up to the boundary each starts on, and the ring has room to align its
    // first one, so that the last slot stays inside the memory.
    const size_t slotBytes = RBVertexArrayBytes(MAX_RENDVERTS);
    size_t ringBytes = slotBytes * (size_t)rb.mnFences + RB_ALIGN;
    void* memory = nullptr;
    while (rb.mnFences > 2)
    {
      gpConsole->LevelPrintf(4,
                             "  Allocating %f kbytes of fast AGP memory for NVidia cards (%d fences)...",
                             (double)ringBytes * 0.001, rb.mnFences);
      memory = wglAllocateMemoryNV ? wglAllocateMemoryNV((GLsizei)ringBytes, 0.0f, 0.0f, 0.5f)
                                   : nullptr;
      if (memory)
        break;
      gpConsole->LevelPrintf(4, "Failed\n");
      ringBytes -= 2 * slotBytes;
      rb.mnFences -= 2;
    }
    if (!memory)
    {
      gpConsole->LevelPrintf(4, "Failed\n");
      rb.mnFences = 0;
      return 0;
    }
    gpConsole->LevelPrintf(4, "Ok\n");
    rb.mpFastMemory = memory;
    glVertexArrayRangeNV((GLsizei)ringBytes, memory);
    glDisableClientState(GL_VERTEX_ARRAY_RANGE_NV);
    memset(memory, 0, ringBytes);

    size_t at = AlignUp((size_t)memory);
    for (int i = 1; i <= rb.mnFences; i++)
    {
      rb.mSlots[i].mpVerts = (unsigned char*)at;
      at += slotBytes;
      glGenFencesNV(1, &rb.mSlots[i].mFence);
    }

    AllocSystemBlock((mFeatures & RFT_BUMP_DOT3) != 0);
    result = 1;
  }
  RUNGUARD;
  return result;
}

void CRender3DOpenGL::mfFreeRenderBuffer()
{
  RGUARD("CRender3DOpenGL::mfFreeRenderBuffer")
  {
    SRenderBatch& rb = gRenderBatch;
    if (rb.mpFastMemory && wglFreeMemoryNV)
      wglFreeMemoryNV(rb.mpFastMemory);
    rb.mpFastMemory = nullptr;
    RendDelete(rb.mpBlock);
    RBCarveBlock(rb, nullptr, SRBLayout{}, false);
    if (rb.mnFences)
    {
      for (int i = 1; i <= rb.mnFences; i++)
      {
        if (glDeleteFencesNV)
          glDeleteFencesNV(1, &rb.mSlots[i].mFence);
        rb.mSlots[i] = SRBSlot{};
      }
      rb.mnFences = 0;
    }
  }
  RUNGUARD;
}
