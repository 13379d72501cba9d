// What both back-ends draw of a terrain sector: the vertex of a grid point, the fade of far
// sectors and the edge strips that meet a coarser neighbour's grid.
#pragma once

#include "RenderDll/Common/RendElements/CRETerrain.h"

// A sector vertex at sector-local grid point (i, j).
struct STerrainVertex
{
  float mPos[3];        // world units
  float mSt[2];         // the cover texture: (j / 32, i / 32)
  float mDetail[2];     // the detail coordinates: (j, i) x ScaleDetail
};
void TerrainVertexAt(const STerrainSector* s, int i, int j, STerrainVertex* v);

// The view origin as the camera offsets of the distance table; before a sector is drawn.
void TerrainSetCamera(CRETerrain* t, const float* origin);
// A far sector's alpha at grid point (i, j): opaque up to 15/16 of the fade range, clear at its
// end (0 to 1).
float TerrainFadeAlpha(const STerrainSector* s, int i, int j);

// The four edges, in drawing order; the bit of each in STerrainSector::mfCoarserNeighbours.
enum ETerrainEdge
{
  TERRAIN_EDGE_PX = 0,
  TERRAIN_EDGE_NX = 1,
  TERRAIN_EDGE_PY = 2,
  TERRAIN_EDGE_NY = 3,
};
// Most grid points an edge strip has: two for each of the 33 steps of level 0.
const int TERRAIN_MAX_STRIP = 2 * (TERRAIN_SECTOR + 1);
// The triangle strip of one edge at `step` cells (1, 2, 4 or 8) as grid points (i, j): every
// odd point on the side of a coarser neighbour (bit `edge` of `flags`) moved onto its grid.
// Returns the point count.
int TerrainEdgeStrip(int edge, int step, int flags, int (*points)[2]);
