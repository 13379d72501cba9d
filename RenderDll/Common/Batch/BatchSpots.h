// What the passes over a whole render batch compute the same way in both back-ends: the spot of a
// dynamic light over the batch's vertices (coordinates, intensity, the triangles it reaches), the
// steps of the detail light, and the vertices of the fog overlay.
#pragma once

#include <cstdint>

#include "RenderDll/Common/Batch/RenderBatch.h"

struct SDynLight;

// The light's intensity at depth distance d: full within half the radius, down to none at it.
float SpotIntensity(float d, float radius);

// The spot coordinates of every vertex of the batch for a light at `p` (the batch's space) of
// radius `radius` (above 0): s, t written `stride` bytes apart from `st`, and the vertex's clip
// bits (beyond s = 0, s = 1, t = 0, t = 1) into `clip`, mnVerts entries.
void SpotCoords(const float* p, float radius, float* st, int stride, unsigned char* clip);

// Copies the batch's triangles that lie not wholly beyond one border of the spot into `out` (room
// for mnIndices); the count of indices copied. Triangles with an index outside the batch are left
// out.
int CollectSpotTriangles(const unsigned char* clip, RBIndex* out);

// Where a detail step writes each vertex's values: the spot's s, t, the detail texture's s, t and
// the vertex grey (four bytes), each array with its own step in bytes from one vertex to the next,
// so that a back-end may keep them apart or in one record a vertex.
struct SDetailStepArrays
{
  float* mpSpot;
  int mnSpotStride;
  float* mpDetail;
  int mnDetailStride;
  unsigned char* mpColor;
  int mnColorStride;
  unsigned char* mpClip;        // one entry a vertex
  RBIndex* mpIndices;           // room for mnIndices: the triangles the spot reaches
};

// Step `step` (0 first) of the detail light `light` (radius above 0): its spot a quarter of the
// last step's across and the detail texture four times as fine, r_DetailScale x 4^step times the
// base coordinates (s, t read `baseStride` bytes apart from `base`), over the vertex grey. The
// count of indices of the triangles the spot reaches; 0 ends the steps, since every later spot
// lies within this one.
int DetailStep(const SDynLight& light, int step, const float* base, int baseStride,
               const SDetailStepArrays& out);

// The detail steps' spot texture, DETAIL_SPOT_SIZE texels square: the same grey in every channel,
// so that the detail it weighs against the vertex grey keeps its own colour (the flare dot of the
// plain spots is warm). Full over the middle fifth, falling to none at the rim and beyond it, where
// the spot coordinates are clamped.
const int DETAIL_SPOT_SIZE = 32;
void DetailSpotTexels(uint8_t* rgba);

// The fog overlay's vertices: `colour` (four bytes as the device reads them) into every vertex's
// colour and the fog texture coordinates into its first pair.
void FogOverlayVertices(uint32_t colour);
