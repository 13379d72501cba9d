// What the passes over a whole render batch compute the same way in both back-ends: the spot of a
// dynamic light over the batch's vertices (coordinates, intensity, the triangles it reaches) and
// the vertices of the fog overlay.
#pragma once

#include <cstdint>

#include "RenderDll/Common/Batch/RenderBatch.h"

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

// The fog overlay's vertices: `colour` (four bytes as the device reads them) into every vertex's
// colour and the fog texture coordinates into its first pair.
void FogOverlayVertices(uint32_t colour);
