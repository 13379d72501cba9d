// The render-batch block of both back-ends: every per-vertex array of the batch carved from one
// host block, each on its own boundary; and the batch limits read from the back-end's variables.
#pragma once

#include <cstddef>

#include "RenderDll/Common/Batch/RenderBatch.h"

// Every array carved from the batch block starts on this boundary.
const int RB_ALIGN = 32;

// Where each array lies in the batch block, as offsets from the block's (aligned) start.
struct SRBLayout
{
  bool mbVerts;                // the block holds the vertex array (Quillax's vertices live in
                               // device buffers)
  size_t mVerts, mIndices, mNormals, mColors, mTexCoords, mLMTexCoords, mFogFactors;
  size_t mBump[8];
  size_t mnBytes;              // block size, every alignment included
};

// Bytes of one vertex array of `verts` vertices, rounded up so that the next one starts aligned.
size_t RBVertexArrayBytes(int verts);

// Lays the arrays out for `verts` vertices and `tris` triangles (already within the bounds).
SRBLayout RBLayoutFor(int verts, int tris, bool bump, bool systemVerts = true);

// Points the batch's arrays into `block`, laid out by `layout`; a null block clears them. Without
// a vertex array in the layout the batch's vertex pointers are left to the back-end.
void RBCarveBlock(SRenderBatch& rb, unsigned char* block, const SRBLayout& layout, bool bump);

// A batch limit from a variable, kept where the block stays addressable and every vertex
// reachable by an index; a value outside says so at level 4.
int RBClampLimit(const char* name, int value, int low, int high);
