// What both back-ends draw of a terrain sector: the vertex of a grid point, the fade of far
// sectors and the edge strips that meet a coarser neighbour's grid.
#pragma once

#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/TexPic.h"

// How the cover texture loads: clamped, with box mips; a compressed one may be decoded.
const int TERRAIN_COVER_FLAGS = FT_CLAMP | FT_SOFTDXT | FT_SIMPLEMIPS;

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

// Grid points of the triangle strip of row band `i` at `step`: (i, j) and (i + step, j) for j
// from `first` to `end`. Returns the point count.
int TerrainRowStrip(int i, int step, int first, int end, int (*points)[2]);

// What a back-end does with the pieces of a sector that the drawing rules below choose, in the
// order they come. Slots: 0 the sector's texture, 1 an immediate strip, 2 the kept interior,
// 3 the release of one kept geometry, 4 the cull mode. The full-detail geometry is the
// back-end's STerrainSector::mfBuildGeometry.
class ITerrainDrawer
{
public:
  // Before each sector of the list: its cover texture on the current unit.
  virtual void mfBeginSector(STerrainSector* s) = 0;
  // One triangle strip of `count` grid points, drawn at once; `far` fades every vertex.
  virtual void mfStrip(const STerrainSector* s, const int (*points)[2], int count, bool far) = 0;
  // The interior at `step` from the geometry the sector keeps, made again when its level changed.
  virtual void mfDrawInterior(STerrainSector* s, int step) = 0;
  // Gives back one kept geometry (the sector's mGeomFull or mGeomInterior) and zeroes it.
  virtual void mfRelease(int* handle) = 0;
  virtual void mfSetCullMode(int mode) = 0;

protected:
  ~ITerrainDrawer() = default;
};

// The visible sectors in order, each near or far (its mfDraw or mfDrawFar), counted.
void TerrainDrawVisible(CRETerrain* t, ITerrainDrawer* d);
// A near sector: full detail when it is at level 0 with no coarser neighbour, else the four
// edge strips (the Y edges with the cull mode 0) and the kept interior.
void TerrainDrawNear(STerrainSector* s, ITerrainDrawer* d);
// A far sector, nothing kept: at level 3 its rows of 8 cells (mfDrawFarRows), else the four edge
// strips (the Y edges with the cull mode 0, as near) and the interior rows, all faded.
void TerrainDrawFar(STerrainSector* s, ITerrainDrawer* d);
// The strips of the row bands at `step` from `first` while a band ends at `end` or before.
void TerrainDrawRows(const STerrainSector* s, ITerrainDrawer* d, int step, int first, int end,
                     bool far);
