// A render batch over the test's own arrays with small limits, for the tests of element fills.
// Arrays start filled with 0xEE bytes, so that what a fill leaves alone shows.
#pragma once

#include <cstdint>
#include <vector>

#include "RenderDll/Common/Batch/RenderBatch.h"

// A render batch of the test's own arrays, with a small limit.
struct SBatchFixture
{
  SBatchFixture(int maxVerts, int maxTris, int kind)
  {
    MAX_RENDVERTS = maxVerts;
    MAX_RENDTRIS = maxTris;
    verts.assign((size_t)maxVerts * 32, 0xEE);
    indices.assign((size_t)maxTris * 3, (RBIndex)0xEEEEEEEE);
    normals.resize((size_t)maxVerts + 2);
    tex.assign((size_t)maxVerts * 2, -1);
    lm.assign((size_t)maxVerts * 2, -1);
    colours.assign((size_t)maxVerts, 0);
    SRenderBatch& rb = gRenderBatch;
    rb = SRenderBatch{};
    rb.mnStride = 32;
    rb.mnColorOffset = 12;
    rb.mnTexCoordOffset = 16;
    rb.mpVerts = rb.mpFillVerts = verts.data();
    rb.mpIndices = indices.data();
    rb.mpNormals = normals.data();
    rb.mpTexCoords = tex.data();
    rb.mpLMTexCoords = lm.data();
    rb.mpColors = colours.data();
    rb.mnVertexKind = kind;
  }
  ~SBatchFixture()
  {
    gRenderBatch = SRenderBatch{};
    MAX_RENDVERTS = MAX_RENDTRIS = 0;
  }
  const float* Vert(int i) const { return (const float*)(verts.data() + 32 * i); }
  std::vector<unsigned char> verts;
  std::vector<RBIndex> indices;
  std::vector<SRBNormal> normals;
  std::vector<float> tex, lm;
  std::vector<uint32_t> colours;
};
