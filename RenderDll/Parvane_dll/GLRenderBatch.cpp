// Parvane's render batch: the block of per-vertex arrays, the fast-memory vertex ring, and the
// tables the evaluators read.
#include <cstring>

#include "RenderDll/Common/RenderBatch.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLRender.h"

// The capability bit that asks for the eight bump arrays.
static const int kFeatureBumpDot3 = 0x2;

// A limit from a variable, kept where the block stays addressable and every vertex indexable.
static int ClampLimit(const char* name, int value, int low, int high)
{
  int clamped = value < low ? low : (value > high ? high : value);
  if (clamped != value)
    gpConsole->LevelPrintf(4, "%s %d is out of range, using %d\n", name, value, clamped);
  return clamped;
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
    MAX_RENDVERTS = ClampLimit("gl_RB_Verts", gl_RB_Verts.mIntValue, RB_MIN_VERTS, RB_MAX_VERTS);
    MAX_RENDTRIS = ClampLimit("gl_RB_Tris", gl_RB_Tris.mIntValue, RB_MIN_TRIS, RB_MAX_TRIS);
    rb.mnSlot = 0;
    rb.mnSlotUses = 0;
    const bool bump = (mFeatures & kFeatureBumpDot3) != 0;

    if (!rb.mnFences || !mfAllocRenderBufferNV())
    {
      gpConsole->LevelPrintf(4, "\nAllocate render buffer in system memory (%d verts, %d tris)...\n",
                             MAX_RENDVERTS, MAX_RENDTRIS);
      AllocSystemBlock(bump);
    }

    // (The vertex array is enabled once the GL dispatch table exists.)

    RBFillTables();
    memcpy(gRBEvalFuncs, RBEvalFuncsDefault, sizeof(gRBEvalFuncs));
    mnFrameEffectors = mnFrameVerts = mnFrameIndices = mnFrameIndicesByPass = 0;
    mnFrameElements = 0;
    mnFencesPending = mnFences = 0;
  }
  RUNGUARD;
}

int CRender3DOpenGL::mfAllocRenderBufferNV()
{
  // No fast vertex memory until the NV entry points are bound.
  gRenderBatch.mnFences = 0;
  return 0;
}

void CRender3DOpenGL::mfFreeRenderBuffer()
{
  RGUARD("CRender3DOpenGL::mfFreeRenderBuffer")
  {
    SRenderBatch& rb = gRenderBatch;
    RendDelete(rb.mpBlock);
    RBCarveBlock(rb, nullptr, SRBLayout{}, false);
    rb.mnFences = 0;
  }
  RUNGUARD;
}
