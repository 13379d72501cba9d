// What of a portal the view that holds it leaves uncovered: a coarse software depth test of the
// view's opaque world surfaces (faces, curved patches, triangle meshes), so that a portal group
// whose every pixel those surfaces draw over is neither walked nor drawn, and the view through
// any other keeps to the part of its rectangle they leave. Common to both back-ends, which need no
// occlusion query of their device for it.
//
// The test may only err toward drawing. A surface counts where the draw loop is sure to draw it,
// and to draw it over whatever lay there: a world surface of opaque sort whose first layer writes
// colour without blending or alpha test and writes depth, from undeformed vertices, through the
// general render routine, as the batch takes it, facing the eye as its cull mode asks. It covers
// the pixels whose centres lie within the triangles the device draws, clipped where the device
// clips (the near plane, the view's clip plane), a margin in from the borders of its mesh (edges
// between two of its triangles drawn side by side need none), where it lies nearer than the
// distance asked about; and it covers them at the farthest eye distance it has there.
#pragma once

#include "RenderDll/Common/View/RendItems.h"

struct SRenderView;

// What of the window a portal group may draw in, and how near to the eye it comes.
struct SPortalExtent
{
  int mRect[4];       // left, bottom, width, height: window pixels, within what the view draws in
  float mNearest;     // the least eye distance (clip w) of its surfaces before the near plane
};

// Pixels a side of a cell at the least: a cell's pixels are then one 64-bit mask. A larger area
// takes larger cells, so that the grid keeps to OCCLUSION_GRID cells a side; such cells count
// only the surfaces that each cover all of them.
const int OCCLUSION_CELL = 8;
const int OCCLUSION_GRID = 128;

// The coverage of a window rectangle, cell by cell, row by row from the bottom.
struct SOcclusionGrid
{
  int mArea[4];                  // left, bottom, width, height: window pixels
  int mnCell;                    // pixels a side of a cell
  int mnCells[2];                // across, up
  // The farthest eye distance within the cell of the nearest surface that covers every pixel of
  // it; infinite where none does.
  float mFar[OCCLUSION_GRID * OCCLUSION_GRID];
  // Cells of OCCLUSION_CELL pixels: the pixels that surfaces cover (bit 8 row + column from the
  // cell's bottom left), each of them by a surface no farther at the cell's pixels than
  // mPixelsFar.
  uint64_t mPixels[OCCLUSION_GRID * OCCLUSION_GRID];
  float mPixelsFar[OCCLUSION_GRID * OCCLUSION_GRID];  // 0 where no pixel is covered
  int mnSurfaces;                // surfaces that covered a pixel
  int64_t mnVisits;              // cells whose cover the build tested, for tests and benchmarks
};

// The grid over `area` (left, bottom, width, height; window pixels of `view`'s viewport) from the
// view's sorted items; surfaces count only where they lie nearer than `useful` (the nearest point
// of the portals to be tested, the farthest of them) by the depth margin, and nearer than the far
// plane. False when the view is not one the test can read (its projection is not the
// renderer's perspective one), and nothing is then hidden.
bool OcclusionGridBuild(SOcclusionGrid& grid, const int* area, float useful, const SRenderView& view,
                        const SRendItem* items, int count);

// The least rectangle (left, bottom, width, height; window pixels) that holds every pixel of the
// extent's rectangle the grid does not show covered nearer than the extent's nearest point, with
// a margin for the depth buffer's precision: what the view through the portal still needs to
// draw. The `count` other portals' surfaces (their extents) may stand before what covers it: the
// pixels of those nearer than that point count as uncovered. False when there is no such pixel:
// the portal is hidden. An extent the grid does not span is left whole.
bool OcclusionGridUncovered(const SOcclusionGrid& grid, const SPortalExtent& extent,
                            const SPortalExtent* others, int count, int* rect);

// Whether the layer state and routine of an effector let its faces hide what lies behind them.
bool OccluderEffector(const SEffector* ef);

// How far (pixels) a pixel centre must lie inside an edge of what the device draws to be drawn
// for sure, and outside it to be left for sure, for window coordinates up to `reach` pixels from
// the window's origin: farther than the device's placing of the vertices and float rounding move
// the edge.
double DeviceEdgeMargin(double reach);
