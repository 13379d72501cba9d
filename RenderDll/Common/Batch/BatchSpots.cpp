// Dynamic-light spots and fog-overlay vertices of a render batch, shared by both back-ends.
#include "RenderDll/Common/Batch/BatchSpots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
// Bits for a vertex lying past each edge of the spot square. A triangle is dropped only when all
// three of its vertices carry the same bit, so it lies wholly beyond that one edge.
enum { CLIP_S0 = 1, CLIP_S1 = 2, CLIP_T0 = 4, CLIP_T1 = 8 };

// The first three floats of vertex k, found at k times the batch's stride, since every vertex kind
// begins with its position.
const float* VertexPos(int k)
{
  const SRenderBatch& rb = gRenderBatch;
  return (const float*)(rb.mpVerts + (size_t)k * (size_t)rb.mnStride);
}
}  // namespace

// Example with radius 8: d 3 gives 1, d 6 gives (8 - 6) x 2 / 8 = 0.5, d 9 gives 0. At d 4 both
// branches give 1, so the fall-off has no step.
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
    // Only x and y are used. The light's own point maps to 0.5, so the spot square is one radius
    // across: with radius 10, a light at x 5 and a vertex at x -1 give s = 1.1, which sets
    // CLIP_S1.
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
  // Testing i + 2 skips a trailing partial triangle instead of reading past the indices.
  for (int i = 0; i + 2 < rb.mnIndices; i += 3)
  {
    const RBIndex a = rb.mpIndices[i], b = rb.mpIndices[i + 1], c = rb.mpIndices[i + 2];
    if ((int)a >= rb.mnVerts || (int)b >= rb.mnVerts || (int)c >= rb.mnVerts)
      continue;
    // The AND is nonzero only when every vertex lies beyond the same edge. Triangles that straddle
    // an edge, or lie beyond different edges, are kept.
    if (clip[a] & clip[b] & clip[c])
      continue;
    out[count++] = a;
    out[count++] = b;
    out[count++] = c;
  }
  return count;
}

int DetailStep(const SDynLight& light, int step, const float* base, int baseStride,
               const SDetailStepArrays& out)
{
  // ldexpf scales by powers of two: step 2 gives radius / 16 and detail scale x 16. Repeated steps
  // shrink the radius until it underflows to 0.
  const float radius = ldexpf(light.mRadius, -2 * step);
  const float scale = ldexpf(r_DetailScale.mFloatValue, 2 * step);
  // A spot shrunk to nothing reaches nothing (and would divide by its radius): so many steps end.
  if (!(radius > 0.0f))
    return 0;
  SpotCoords(light.mObjOrigin, radius, out.mpSpot, out.mnSpotStride, out.mpClip);
  // Grey with alpha 0, the same four bytes in either back-end's colour order.
  static const unsigned char kGrey[4] = {0x7F, 0x7F, 0x7F, 0};
  const unsigned char* in = (const unsigned char*)base;
  unsigned char* detail = (unsigned char*)out.mpDetail;
  unsigned char* colour = out.mpColor;
  for (int k = 0; k < gRenderBatch.mnVerts; k++)
  {
    float st[2];
    memcpy(st, in, sizeof(st));
    st[0] *= scale;
    st[1] *= scale;
    memcpy(detail, st, sizeof(st));
    memcpy(colour, kGrey, sizeof(kGrey));
    in += baseStride;
    detail += out.mnDetailStride;
    colour += out.mnColorStride;
  }
  return CollectSpotTriangles(out.mpClip, out.mpIndices);
}

void DetailSpotTexels(uint8_t* rgba)
{
  const int n = DETAIL_SPOT_SIZE;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
    {
      // Texel centres are mapped to -1..1. The weight stays full while r <= 0.2; r 0.6 gives (1 -
      // 0.6) x 1.25 = 0.5, which is 127 in every channel.
      const float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float weight = r >= 1 ? 0.0f : std::min(1.0f, (1 - r) * 1.25f);
      uint8_t* t = rgba + ((size_t)y * n + x) * 4;
      t[0] = t[1] = t[2] = t[3] = (uint8_t)(255 * weight);
    }
}

void FogOverlayVertices(uint32_t colour)
{
  SRenderBatch& rb = gRenderBatch;
  for (int k = 0; k < rb.mnVerts; k++)
    memcpy(rb.mpVerts + (size_t)k * rb.mnStride + rb.mnColorOffset, &colour, 4);
  fFogTexGen_C((float*)(rb.mpVerts + rb.mnTexCoordOffset), rb.mnStride);
}
