// Dynamic-light spots and fog-overlay vertices of a render batch, shared by both back-ends.
#include "RenderDll/Common/Batch/BatchSpots.h"

#include <cstring>

#include "RenderDll/Common/Batch/RenderBatchEval.h"

namespace
{
enum { CLIP_S0 = 1, CLIP_S1 = 2, CLIP_T0 = 4, CLIP_T1 = 8 };

const float* VertexPos(int k)
{
  const SRenderBatch& rb = gRenderBatch;
  return (const float*)(rb.mpVerts + (size_t)k * (size_t)rb.mnStride);
}
}  // namespace

float SpotIntensity(float d, float radius)
{
  if (d > radius)
    return 0.0f;
  if (d < radius * 0.5f)
    return 1.0f;
  return 2.0f * (radius - d) / radius;
}

void SpotCoords(const float* p, float radius, float* st, int stride, unsigned char* clip)
{
  const int n = gRenderBatch.mnVerts;
  const float inv = 1.0f / radius;
  unsigned char* out = (unsigned char*)st;
  for (int k = 0; k < n; k++, out += stride)
  {
    const float* v = VertexPos(k);
    const float s = (p[0] - v[0]) * inv + 0.5f, t = (p[1] - v[1]) * inv + 0.5f;
    const float pair[2] = {s, t};
    memcpy(out, pair, sizeof(pair));
    clip[k] = (unsigned char)((s < 0 ? CLIP_S0 : 0) | (s > 1 ? CLIP_S1 : 0) | (t < 0 ? CLIP_T0 : 0) |
                              (t > 1 ? CLIP_T1 : 0));
  }
}

int CollectSpotTriangles(const unsigned char* clip, RBIndex* out)
{
  const SRenderBatch& rb = gRenderBatch;
  int count = 0;
  for (int i = 0; i + 2 < rb.mnIndices; i += 3)
  {
    const RBIndex a = rb.mpIndices[i], b = rb.mpIndices[i + 1], c = rb.mpIndices[i + 2];
    if ((int)a >= rb.mnVerts || (int)b >= rb.mnVerts || (int)c >= rb.mnVerts)
      continue;
    if (clip[a] & clip[b] & clip[c])
      continue;
    out[count++] = a;
    out[count++] = b;
    out[count++] = c;
  }
  return count;
}

void FogOverlayVertices(uint32_t colour)
{
  SRenderBatch& rb = gRenderBatch;
  for (int k = 0; k < rb.mnVerts; k++)
    memcpy(rb.mpVerts + (size_t)k * rb.mnStride + rb.mnColorOffset, &colour, 4);
  fFogTexGen_C((float*)(rb.mpVerts + rb.mnTexCoordOffset), rb.mnStride);
}
