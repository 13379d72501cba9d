// Parvane's render-batch block: every per-vertex array of the batch carved from one host block,
// each on its own boundary, and the vertex arrays of the fast-memory ring.
#pragma once

#include <cstddef>

#include "RenderDll/Common/RenderBatch.h"

// Every array carved from the batch block starts on this boundary.
const int RB_ALIGN = 32;

// Where each array lies in the batch block, as offsets from the block's (aligned) start.
struct SRBLayout
{
  size_t mVerts, mIndices, mNormals, mColors, mTexCoords, mLMTexCoords, mFogFactors;
  size_t mBump[8];
  size_t mnBytes;              // block size, every alignment included
};

// Bytes of one vertex array of `verts` vertices, rounded up so that the next one starts aligned.
size_t RBVertexArrayBytes(int verts);

// Lays the arrays out for `verts` vertices and `tris` triangles (already within the bounds).
SRBLayout RBLayoutFor(int verts, int tris, bool bump);

// Points the batch's arrays into `block`, laid out by `layout`; a null block clears them.
void RBCarveBlock(SRenderBatch& rb, unsigned char* block, const SRBLayout& layout, bool bump);
