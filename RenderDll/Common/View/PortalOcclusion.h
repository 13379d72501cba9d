// Whether the view that holds a portal hides it: a coarse software depth test of the view's opaque
// world faces, so that a portal group whose every pixel those faces draw over is neither walked
// nor drawn. Common to both back-ends, which need no occlusion query of their device for it.
//
// The test may only err toward drawing. A face counts where the draw loop is sure to draw it, and
// to draw it over whatever lay there: a world face of opaque sort whose first layer writes colour
// without blending or alpha test and writes depth, from undeformed vertices, through the general
// render routine, facing the eye as its cull mode asks. It counts only for whole cells of the
// grid that it covers, clipped where the device clips (the near plane, the view's clip plane),
// at the farthest eye distance it has in the cell.
#pragma once

#include "RenderDll/Common/View/RendItems.h"

struct SRenderView;

// What of the window a portal group may draw in, and how near to the eye it comes.
struct SPortalExtent
{
  int mRect[4];       // left, bottom, width, height: window pixels, within what the view draws in
  float mNearest;     // the least eye distance (clip w) of its surfaces before the near plane
};

// Pixels a side of a cell at the least; a larger area takes larger cells, so that the grid keeps
// to OCCLUSION_GRID cells a side.
const int OCCLUSION_CELL = 8;
const int OCCLUSION_GRID = 96;

// The coverage of a window rectangle: for each cell, the farthest eye distance within the cell of
// the nearest face that covers it whole; infinite where none does.
struct SOcclusionGrid
{
  int mArea[4];                  // left, bottom, width, height: window pixels
  int mnCell;                    // pixels a side of a cell
  int mnCells[2];                // across, up
  float mFar[OCCLUSION_GRID * OCCLUSION_GRID];  // row by row from the bottom
  int mnFaces;                   // faces that counted
  int64_t mnVisits;              // cells whose cover the build tested, for tests and benchmarks
};

// The grid over `area` (left, bottom, width, height; window pixels of `view`'s viewport) from the
// view's sorted items; faces no nearer than `useful` (the farthest nearest point of the portals
// to be tested) are passed over. False when the view is not one the test can read (its
// projection is not the renderer's perspective one), and nothing is then hidden.
bool OcclusionGridBuild(SOcclusionGrid& grid, const int* area, float useful, const SRenderView& view,
                        const SRendItem* items, int count);

// True when every cell that the extent's rectangle touches is covered nearer than its nearest
// point, with a margin for the depth buffer's precision.
bool OcclusionGridHides(const SOcclusionGrid& grid, const SPortalExtent& extent);

// Whether the layer state and routine of an effector let its faces hide what lies behind them.
bool OccluderEffector(const SEffector* ef);
