/*
 * Works out where each per-vertex array of a render batch lies in one host block, then points the
 * batch at those arrays. RBLayoutFor returns offsets from an aligned start, plus the total size
 * the host must allocate. RBCarveBlock rounds the block's real address up to RB_ALIGN and adds
 * those offsets. The layout passed to it must therefore come from the same vertex, triangle and
 * bump arguments the block was sized with.
 */
#include "RenderDll/Common/Batch/RenderBatchBlock.h"

#include "Shared/HostServices.h"

static size_t AlignUp(size_t n)
{
  // Rounds up to the next multiple of RB_ALIGN, and the mask needs that to be a power of two: with
  // 32, 70 becomes 96 while 64 stays 64.
  return (n + RB_ALIGN - 1) & ~(size_t)(RB_ALIGN - 1);
}

size_t RBVertexArrayBytes(int verts)
{
  // Matches the vertex array that RBLayoutFor takes, 40 bytes per vertex plus 32: 10 vertices give
  // 432 bytes, aligned to 448.
  return AlignUp(40 * (size_t)verts + 32);
}

SRBLayout RBLayoutFor(int verts, int tris, bool bump, bool systemVerts)
{
  const size_t v = (size_t)verts;
  SRBLayout l{};
  // Each array starts on its own boundary, so the block counts every array rounded up: packing
  // the raw sizes end to end would let the last arrays run past the block.
  size_t at = 0;
  // Hands out the current offset for an array of `bytes`, then moves the cursor to the next
  // aligned offset past it.
  auto take = [&at](size_t bytes) {
    size_t start = at;
    at = AlignUp(at + bytes);
    return start;
  };
  l.mbVerts = systemVerts;
  l.mVerts = systemVerts ? take(40 * v + 32) : 0;
  l.mIndices = take(RBIndexArrayBytes(tris));
  l.mNormals = take(16 * (v + 2));
  l.mColors = take(4 * v + 32);
  l.mTexCoords = take(8 * v + 32);
  l.mLMTexCoords = take(8 * v + 32);
  l.mFogFactors = take(4 * v + 32);
  for (int i = 0; i < 8; i++)
    l.mBump[i] = bump ? take(16 * (v + 2)) : 0;
  // Room to move the host's block start onto the boundary.
  l.mnBytes = at + RB_ALIGN;
  return l;
}

void RBCarveBlock(SRenderBatch& rb, unsigned char* block, const SRBLayout& l, bool bump)
{
  rb.mpBlock = block;
  if (!block)
  {
    rb.mpVerts = rb.mpFillVerts = nullptr;
    rb.mpIndices = nullptr;
    rb.mpNormals = nullptr;
    rb.mpColors = nullptr;
    rb.mpTexCoords = rb.mpLMTexCoords = rb.mpFogFactors = nullptr;
    for (SRBNormal*& b : rb.mpBumpArrays)
      b = nullptr;
    rb.mSlots[0].mpVerts = nullptr;
    return;
  }
  // The host block may start anywhere, so the offsets count from this rounded-up address; that is
  // why mnBytes carries RB_ALIGN spare bytes.
  unsigned char* base = (unsigned char*)AlignUp((size_t)block);
  rb.mpIndices = (RBIndex*)(base + l.mIndices);
  rb.mpNormals = (SRBNormal*)(base + l.mNormals);
  rb.mpColors = (uint32_t*)(base + l.mColors);
  rb.mpTexCoords = (float*)(base + l.mTexCoords);
  rb.mpLMTexCoords = (float*)(base + l.mLMTexCoords);
  rb.mpFogFactors = (float*)(base + l.mFogFactors);
  for (int i = 0; i < 8; i++)
    rb.mpBumpArrays[i] = bump ? (SRBNormal*)(base + l.mBump[i]) : nullptr;
  if (l.mbVerts)
  {
    rb.mpVerts = base + l.mVerts;
    rb.mpFillVerts = rb.mpVerts;
    rb.mSlots[0].mpVerts = rb.mpVerts;
  }
}

int RBClampLimit(const char* name, int value, int low, int high)
{
  // Keeps the value within [low, high]: 70000 with high 65535 gives 65535 and prints a level-4
  // line.
  int clamped = value < low ? low : (value > high ? high : value);
  if (clamped != value)
    gpConsole->LevelPrintf(4, "%s %d is out of range, using %d\n", name, value, clamped);
  return clamped;
}
