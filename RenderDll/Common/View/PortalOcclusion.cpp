#include "RenderDll/Common/View/PortalOcclusion.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "RenderDll/Common/Batch/BatchFill.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Curve.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
// The general render routine's kind, which draws a world face's layers as they are.
const int kGeneralRoutine = 0;
// The blend of a layer that writes its colour as it is: source one, destination zero.
const uint32_t kBlendReplace = BF_ONE | BD_ZERO << 4;
// A surface counts only this much nearer than the portal, relative to the distance: a depth
// buffer of 24 bits tells such distances apart across the depth range.
const float kDepthMargin = 1.0f / 512.0f;
// A polygon of more vertices is taken triangle by triangle.
const int kMaxPolyVerts = 32;
// Vertices after clipping a polygon at two planes.
const int kMaxClipVerts = kMaxPolyVerts + 2;
const float kNoCover = INFINITY;
// How far from an edge of what the device draws a pixel centre must lie to be drawn for sure, in
// pixels: farther than the device's placing of the vertices (a 256th of a pixel) and float
// rounding move the edge, and farther for coordinates far from the window's origin, which a float
// holds less finely.
const double kEdgeMargin = 1.0 / 64.0;
const double kEdgeMarginPerPixel = 1.0 / 262144.0;
// A vertex this near a plane that clips (relative to the near distance for the near plane; for
// the view's clip plane in units of its distance from the world's origin, plus one) may be clipped
// by the device in its own rounding: a triangle with such a vertex is clipped here too.
const float kClipSlack = 1.0f / 1024.0f;
// A triangle narrower than this (pixels: twice its area over its longest edge) may turn over or
// vanish as the device places its vertices: its edges are borders of its mesh.
const double kLeastWidth = 1.0 / 16.0;
// The meshes whose inner edges the build finds: a patch's whole grid at most. Larger ones are
// taken triangle by triangle, every edge a border.
const int kMaxMeshVerts = MAX_CURVE_GRID * MAX_CURVE_GRID;
const int kMaxMeshTris = 2 * (MAX_CURVE_GRID - 1) * (MAX_CURVE_GRID - 1);

// A vertex of a polygon being clipped: eye-space position and its distance in front of the view's
// clip plane (positive where the device keeps it).
struct SClipVert
{
  float mEye[3];
  float mPlane;
};

// Keeps the part of the polygon where `side` is not negative; the vertex count left.
template <class Side>
int ClipPolygon(const SClipVert* in, int n, SClipVert* out, Side side)
{
  int m = 0;
  for (int i = 0; i < n; i++)
  {
    const SClipVert& a = in[i];
    const SClipVert& b = in[(i + 1) % n];
    const float da = side(a), db = side(b);
    if (da >= 0)
      out[m++] = a;
    if ((da >= 0) != (db >= 0))
    {
      const float t = da / (da - db);
      SClipVert& c = out[m++];
      for (int k = 0; k < 3; k++)
        c.mEye[k] = a.mEye[k] + t * (b.mEye[k] - a.mEye[k]);
      c.mPlane = a.mPlane + t * (b.mPlane - a.mPlane);
    }
  }
  return m;
}

void Sub(const float* a, const float* b, float* out)
{
  for (int k = 0; k < 3; k++)
    out[k] = a[k] - b[k];
}

// The normal of a polygon by Newell's sums: its length is twice the area, its direction the one
// its vertices turn about.
void PolygonNormal(const float (*p)[3], int n, float* normal)
{
  normal[0] = normal[1] = normal[2] = 0;
  for (int i = 0; i < n; i++)
  {
    const float* a = p[i];
    const float* b = p[(i + 1) % n];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
}

// The largest cell: a viewport is at most SHRT_MAX pixels a side.
const int kMaxCell = (SHRT_MAX + OCCLUSION_GRID - 1) / OCCLUSION_GRID;

// The pixel columns whose centres a polygon covers in one row: none when mFrom > mTo.
struct SSpan
{
  int mFrom, mTo;
};

// What the build needs of the view, and its scratch.
struct SGridBuild
{
  SOcclusionGrid* mpGrid;
  const SRenderView* mpView;
  float mNear;
  bool mbClip;
  float mClipSlack;    // kClipSlack in the clip plane's units
  float mUseful;       // a surface wholly this far or farther hides nothing the test asks about
  float mPixelLimit;   // a surface covers only the pixels where it lies nearer than this
  SSpan mSpans[kMaxCell];  // a polygon's spans in the rows of a row of cells
};

// Whether the device draws a polygon of world-space point `p` wound about `wound` (its
// un-normalised normal): a cull-kind-0 surface only where its triangles turn clockwise on the
// screen, a kind-1 one only counter-clockwise.
bool FacesAsDrawn(const SRenderView& view, const float* p, const float* wound, int cull)
{
  float toEye[3];
  Sub(view.mOrigin, p, toEye);
  const float facing = VecDot(wound, toEye);
  return !((cull == 0 && !(facing < 0)) || (cull == 1 && !(facing > 0)) || facing == 0);
}

// Into the eye's space; the distance in front of the view's clip plane (1 without one).
void ToEye(const SGridBuild& b, const float* p, SClipVert& out)
{
  const float* m = b.mpView->mModelView;
  for (int k = 0; k < 3; k++)
    out.mEye[k] = m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
  out.mPlane = b.mbClip ? VecDot(b.mpView->mClipPlane, p) - b.mpView->mClipPlane[3] : 1.0f;
}

// True when the device surely keeps the vertex whole: in front of both planes by their slack.
bool Unclipped(const SGridBuild& b, const SClipVert& v)
{
  return -v.mEye[2] - b.mNear > kClipSlack * b.mNear && (!b.mbClip || v.mPlane > b.mClipSlack);
}

// Where an eye-space point lands on the window; false when a float cannot hold it.
bool ToWindow(const SGridBuild& b, const float* eye, float* win)
{
  const float* proj = b.mpView->mProjection;
  const short* vp = b.mpView->mViewport;
  const float w = -eye[2];
  for (int ax = 0; ax < 2; ax++)
  {
    const float ndc = proj[5 * ax] * eye[ax] / w;
    win[ax] = (float)vp[ax] + (ndc + 1.0f) * 0.5f * (float)vp[2 + ax];
    if (!std::isfinite(win[ax]))
      return false;
  }
  return true;
}

// The cells of a row of cells (row `cy`) that a polygon covers, from its spans in their rows
// (from the cells' bottom), into the grid: a cell it fills takes its farthest eye distance there as
// its cover when that is nearer; the pixels of an 8-pixel cell it does not fill count where the
// polygon lies nearer than the pixel limit. `depth` is the inverse eye distance across the window
// (a x + b y + c), `farthest` the polygon's farthest vertex; `exclude` (8-pixel cells only, or
// null) the pixels of each cell that do not count. True when any cell took anything.
bool CommitRow(SGridBuild& b, int cy, const SSpan* spans, const double* depth, float farthest,
               const uint64_t* exclude)
{
  SOcclusionGrid& grid = *b.mpGrid;
  const int* a = grid.mArea;
  const int size = grid.mnCell;
  const int y0 = a[1] + cy * size, high = std::min(size, a[1] + a[3] - y0);

  // The columns every row covers, and those any row does.
  int inFrom = INT_MIN, inTo = INT_MAX, outFrom = INT_MAX, outTo = INT_MIN;
  bool everyRow = true;
  for (int r = 0; r < high; r++)
  {
    const SSpan& s = spans[r];
    everyRow = everyRow && s.mFrom <= s.mTo;
    inFrom = std::max(inFrom, s.mFrom), inTo = std::min(inTo, s.mTo);
    if (s.mFrom <= s.mTo)
      outFrom = std::min(outFrom, s.mFrom), outTo = std::max(outTo, s.mTo);
  }
  if (outFrom > outTo)
    return false;

  bool counted = false;
  for (int cx = (outFrom - a[0]) / size; cx <= (outTo - a[0]) / size; cx++)
  {
    grid.mnVisits++;
    const int x0 = a[0] + cx * size, wide = std::min(size, a[0] + a[2] - x0);
    const int i = cy * grid.mnCells[0] + cx;
    // The pixels it covers, and the least inverse distance at their centres: linear along a
    // span, so least at one of its ends; over a whole cell, at one of its corner pixels.
    uint64_t mask = 0;
    int count = 0;
    double least = INFINITY;
    auto at = [depth](double x, double y) { return depth[0] * (x + 0.5) + depth[1] * (y + 0.5) + depth[2]; };
    if (everyRow && x0 >= inFrom && x0 + wide - 1 <= inTo && (!exclude || !exclude[i]))
    {
      mask = ~0ull, count = wide * high;
      for (int corner = 0; corner < 4; corner++)
        least = std::min(least, at(corner & 1 ? x0 + wide - 1 : x0, corner & 2 ? y0 + high - 1 : y0));
    }
    else
    {
      for (int r = 0; r < high; r++)
      {
        const int s0 = std::max(spans[r].mFrom, x0) - x0, s1 = std::min(spans[r].mTo, x0 + wide - 1) - x0;
        if (s0 > s1)
          continue;
        uint64_t bits = 0;
        if (size == OCCLUSION_CELL)
          bits = (0xFFull >> (7 - s1) & 0xFFull << s0) << (OCCLUSION_CELL * r);
        if (exclude)
        {
          bits &= ~exclude[i];
          if (!bits)
            continue;
          // The span's ends among the pixels left.
          const uint64_t row = bits >> (OCCLUSION_CELL * r);
          const int l = __builtin_ctzll(row), h = 63 - __builtin_clzll(row);
          least = std::min(least, std::min(at(x0 + l, y0 + r), at(x0 + h, y0 + r)));
          count += __builtin_popcountll(row);
        }
        else
        {
          least = std::min(least, std::min(at(x0 + s0, y0 + r), at(x0 + s1, y0 + r)));
          count += s1 - s0 + 1;
        }
        mask |= bits;
      }
      if (!count)
        continue;
    }

    // Its farthest at those centres, no farther than its farthest vertex.
    float far = farthest;
    if (least > 0 && 1.0 / least < far)
      far = (float)(1.0 / least);
    if (count == wide * high && far < b.mUseful)
    {
      grid.mFar[i] = far < grid.mFar[i] ? far : grid.mFar[i];
      counted = true;
    }
    else if (size == OCCLUSION_CELL && far < b.mPixelLimit)
    {
      grid.mPixels[i] |= mask;
      grid.mPixelsFar[i] = far > grid.mPixelsFar[i] ? far : grid.mPixelsFar[i];
      counted = true;
    }
  }
  return counted;
}

// The margin of an edge from window point p to q.
double EdgeMargin(const float* p, const float* q)
{
  const double reach = std::max(std::max(fabs(p[0]), fabs(p[1])), std::max(fabs(q[0]), fabs(q[1])));
  return DeviceEdgeMargin(reach);
}

// A convex polygon on the window into the grid: its window points and eye-space points in order,
// either turn, and its farthest eye distance. It covers the pixels whose centres lie inside every
// edge by the edge's margin; or, given the pixels to exclude (those near a border of the mesh the
// polygon belongs to, for 8-pixel cells), those inside its edges but the excluded. True when it
// covered any.
bool CoverPolygon(SGridBuild& b, const float (*win)[2], const float (*eye)[3], int n, float farthest,
                  const uint64_t* exclude)
{
  SOcclusionGrid& grid = *b.mpGrid;
  const SRenderView& view = *b.mpView;
  const float* proj = view.mProjection;
  const short* vp = view.mViewport;

  // The eye distance's inverse on the window, a x + b y + c: on a plane it is linear in the
  // normalised coordinates, and so in the window's.
  float plane[3];
  PolygonNormal(eye, n, plane);
  const double dist = VecDot(plane, eye[0]);
  if (!(fabs(dist) > 0))
    return false;
  const double sx = plane[0] / proj[0] / dist, sy = plane[1] / proj[5] / dist;
  const double depth[3] = {sx * 2.0 / vp[2], sy * 2.0 / vp[3],
                           -sx * (2.0 * vp[0] / vp[2] + 1.0) - sy * (2.0 * vp[1] / vp[3] + 1.0) - plane[2] / dist};

  // The edges as a x + b y + c, not negative inside (the polygon's turn on the window decides
  // which side that is), moved in by their margins.
  double area = 0;
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (int i = 0; i < n; i++)
  {
    const float* p = win[i];
    const float* q = win[(i + 1) % n];
    area += (double)p[0] * q[1] - (double)q[0] * p[1];
    for (int ax = 0; ax < 2; ax++)
    {
      lo[ax] = p[ax] < lo[ax] ? p[ax] : lo[ax];
      hi[ax] = p[ax] > hi[ax] ? p[ax] : hi[ax];
    }
  }
  if (area == 0)
    return false;
  const double turn = area > 0 ? 1.0 : -1.0;
  double edges[kMaxClipVerts + 1][3];
  for (int i = 0; i < n; i++)
  {
    const float* p = win[i];
    const float* q = win[(i + 1) % n];
    double* e = edges[i];
    e[0] = -turn * ((double)q[1] - p[1]);
    e[1] = turn * ((double)q[0] - p[0]);
    e[2] = -e[0] * p[0] - e[1] * p[1];
    if (!exclude)
      e[2] -= EdgeMargin(p, q) * sqrt(e[0] * e[0] + e[1] * e[1]);
  }
  // And where it lies nearer than the pixel limit, by a little: pixels farther help no portal.
  int sides = n;
  if (b.mPixelLimit < INFINITY)
  {
    double* e = edges[sides++];
    e[0] = depth[0], e[1] = depth[1], e[2] = depth[2] - (1.0 + 1e-5) / b.mPixelLimit;
  }

  // The pixel centres within its bounds and the area, bounded before they become pixel numbers.
  const int* a = grid.mArea;
  const double rowFrom = std::max(ceil(lo[1] - 0.5), (double)a[1]);
  const double rowTo = std::min(floor(hi[1] - 0.5), (double)(a[1] + a[3] - 1));
  const double colFrom = std::max(ceil(lo[0] - 0.5), (double)a[0]);
  const double colTo = std::min(floor(hi[0] - 0.5), (double)(a[0] + a[2] - 1));
  if (!(rowFrom <= rowTo) || !(colFrom <= colTo))
    return false;

  // Where each edge's line crosses a row, x = c0 + c1 y, and which side of it is inside: 1 right,
  // -1 left, 0 for a level edge (its k = b y + c tells whether the row lies inside).
  double cross[kMaxClipVerts + 1][2];
  int side[kMaxClipVerts + 1];
  for (int i = 0; i < sides; i++)
  {
    const double* e = edges[i];
    side[i] = e[0] > 0 ? 1 : e[0] < 0 ? -1 : 0;
    cross[i][0] = side[i] ? -e[2] / e[0] : 0;
    cross[i][1] = side[i] ? -e[1] / e[0] : 0;
  }

  // Row by row: the centres between the edges, found edge by edge, into the spans of the row of
  // cells, which goes into the grid when its rows are done.
  const int size = grid.mnCell;
  const int firstRow = (int)rowFrom, lastRow = (int)rowTo;
  bool counted = false;
  for (int cy = (firstRow - a[1]) / size; cy <= (lastRow - a[1]) / size; cy++)
  {
    const int y0 = a[1] + cy * size, high = std::min(size, a[1] + a[3] - y0);
    for (int r = 0; r < high; r++)
    {
      SSpan& span = b.mSpans[r];
      span = SSpan{0, -1};
      const int y = y0 + r;
      if (y < firstRow || y > lastRow)
        continue;
      const double centre = y + 0.5;
      double from = colFrom, to = colTo;
      for (int i = 0; i < sides; i++)
      {
        const double x = cross[i][0] + cross[i][1] * centre - 0.5;
        if (side[i] > 0)
        {
          if (!(ceil(x) <= from))
            from = ceil(x);
        }
        else if (side[i] < 0)
        {
          if (!(floor(x) >= to))
            to = floor(x);
        }
        else if (!(edges[i][1] * centre + edges[i][2] >= 0))
          to = from - 1;
      }
      // An edge nearly level on the window meets the row far beyond the window: only a span
      // within the polygon's columns becomes pixel numbers.
      if (from <= to && from >= colFrom && to <= colTo)
        span = SSpan{(int)from, (int)to};
    }
    counted |= CommitRow(b, cy, b.mSpans, depth, farthest, exclude);
  }
  return counted;
}

// A world-space convex polygon (at most kMaxPolyVerts points) whose triangles the device draws
// wound about `wound` into the grid, clipped at the near plane and the view's clip plane.
bool AddPolygon(SGridBuild& b, const float (*world)[3], int n, const float* wound, int cull)
{
  if (!FacesAsDrawn(*b.mpView, world[0], wound, cull))
    return false;

  // Into the eye's space, then clipped at the near plane and the view's clip plane.
  SClipVert in[kMaxClipVerts], out[kMaxClipVerts];
  bool whole = true;
  for (int i = 0; i < n; i++)
  {
    ToEye(b, world[i], in[i]);
    whole = whole && Unclipped(b, in[i]);
  }
  const SClipVert* c = in;
  if (!whole)
  {
    const float nearZ = b.mNear;
    n = ClipPolygon(in, n, out, [nearZ](const SClipVert& v) { return -v.mEye[2] - nearZ; });
    c = out;
    if (b.mbClip)
    {
      n = ClipPolygon(out, n, in, [](const SClipVert& v) { return v.mPlane; });
      c = in;
    }
  }
  if (n < 3)
    return false;

  // On the window, with the farthest eye distance of its points.
  float win[kMaxClipVerts][2], eye[kMaxClipVerts][3];
  float farthest = 0, nearest = INFINITY;
  for (int i = 0; i < n; i++)
  {
    const float w = -c[i].mEye[2];
    farthest = w > farthest ? w : farthest;
    nearest = w < nearest ? w : nearest;
    for (int k = 0; k < 3; k++)
      eye[i][k] = c[i].mEye[k];
    // A position beyond what a float holds (or none) is not drawn as a known shape.
    if (!ToWindow(b, eye[i], win[i]))
      return false;
  }
  if (!(nearest < b.mUseful))
    return false;
  return CoverPolygon(b, win, eye, n, farthest, nullptr);
}

// The scratch of a mesh: its vertices placed, its triangles judged, its edges sorted, and the
// pixels near its borders.
struct SMeshWork
{
  float mWorld[kMaxMeshVerts][3];
  int mTris[3 * kMaxMeshTris];
  SClipVert mEye[kMaxMeshVerts];
  float mWin[kMaxMeshVerts][2];
  bool mbWhole[kMaxMeshVerts];     // surely unclipped, on the window, within the device's reach
  signed char mTurn[kMaxMeshTris]; // -1 or 1 for a triangle drawn whole and wide enough, else 0
  bool mbDrawn[kMaxMeshTris];
  uint8_t mInner[kMaxMeshTris];    // bit k: edge k of the triangle is inside the mesh
  uint64_t mEdges[3 * kMaxMeshTris];
  uint64_t mExclude[OCCLUSION_GRID * OCCLUSION_GRID];  // all 0 between meshes
};
SMeshWork gMesh;

// An edge's sort key: its lower and higher vertex (13 bits each), its triangle (13 bits), which
// edge of the triangle (2 bits) and whether it runs from the lower vertex.
uint64_t EdgeKey(int from, int to, int tri, int k)
{
  const uint64_t lo = (uint64_t)std::min(from, to), hi = (uint64_t)std::max(from, to);
  return lo << 42 | hi << 29 | (uint64_t)tri << 16 | (uint64_t)k << 1 | (from < to ? 1u : 0u);
}

// Marks in `exclude` the pixels (of 8-pixel cells) whose centres lie within the margin of the
// window segment from p to q, or a little more; the cells marked widen `touched` (left, bottom,
// right, top cells).
void ExcludeNear(const SOcclusionGrid& grid, const float* p, const float* q, uint64_t* exclude, int* touched)
{
  const int* a = grid.mArea;
  const double m = EdgeMargin(p, q);
  const double dx = (double)q[0] - p[0], dy = (double)q[1] - p[1];
  const double xLo = std::min(p[0], q[0]) - m, xHi = std::max(p[0], q[0]) + m;
  const double yLo = std::min(p[1], q[1]) - m, yHi = std::max(p[1], q[1]) + m;
  // The rows of centres within reach, bounded before they become pixel numbers.
  const double rowFrom = std::max(ceil(yLo - 0.5), (double)a[1]);
  const double rowTo = std::min(floor(yHi - 0.5), (double)(a[1] + a[3] - 1));
  const double colFrom = std::max(ceil(xLo - 0.5), (double)a[0]);
  const double colTo = std::min(floor(xHi - 0.5), (double)(a[0] + a[2] - 1));
  if (!(rowFrom <= rowTo) || !(colFrom <= colTo))
    return;
  // Along a row the band within the margin of the edge's line is the line's crossing, give or
  // take the margin over the edge's slope; a level edge's band is its whole width.
  const double halfWidth = dy != 0 ? m * sqrt(dx * dx + dy * dy) / fabs(dy) : INFINITY;
  const int firstRow = (int)rowFrom, lastRow = (int)rowTo;
  for (int y = firstRow; y <= lastRow; y++)
  {
    const double centre = y + 0.5;
    double from = colFrom, to = colTo;
    if (dy != 0)
    {
      const double cross = p[0] + (centre - p[1]) * dx / dy;
      const double l = ceil(cross - halfWidth - 0.5), h = floor(cross + halfWidth - 0.5);
      if (!(l <= from))
        from = l;
      if (!(h >= to))
        to = h;
    }
    if (!(from <= to) || !(from >= colFrom) || !(to <= colTo))
      continue;
    const int cy = (y - a[1]) / OCCLUSION_CELL, bitRow = (y - a[1]) % OCCLUSION_CELL * OCCLUSION_CELL;
    for (int x = (int)from; x <= (int)to; x++)
    {
      const int cx = (x - a[0]) / OCCLUSION_CELL;
      exclude[cy * grid.mnCells[0] + cx] |= 1ull << (bitRow + (x - a[0]) % OCCLUSION_CELL);
    }
    touched[0] = std::min(touched[0], ((int)from - a[0]) / OCCLUSION_CELL);
    touched[2] = std::max(touched[2], ((int)to - a[0]) / OCCLUSION_CELL);
    touched[1] = std::min(touched[1], cy);
    touched[3] = std::max(touched[3], cy);
  }
}

// The mesh of gMesh's first `verts` world positions and `tris` triangles (index triples, each
// index below `verts`), drawn with one cull mode, into the grid. Its triangles drawn whole and wide
// enough, turning the same way on the window, make parts of the mesh joined at their inner edges:
// those where exactly two of them meet with opposite directions; the other edges are borders.
// Within a part the device draws every pixel centre, on an inner edge too, through one of the
// triangles; a centre farther than the margin from every border lies as far within the part as
// the device places it. So with 8-pixel cells a triangle covers the centres inside its edges but
// those near a border; else each triangle covers as a polygon of its own. Triangles that cross a
// plane the device clips at are clipped as polygons of their own. True when any covered a pixel.
bool AddMesh(SGridBuild& b, int verts, int tris, int cull)
{
  SMeshWork& w = gMesh;
  const short* vp = b.mpView->mViewport;
  for (int v = 0; v < verts; v++)
  {
    ToEye(b, w.mWorld[v], w.mEye[v]);
    const float* p = w.mWin[v];
    // The device clips against the window's sides far beyond it in its own rounding.
    w.mbWhole[v] = Unclipped(b, w.mEye[v]) && ToWindow(b, w.mEye[v].mEye, w.mWin[v]) &&
                   p[0] > vp[0] - vp[2] && p[0] < vp[0] + 2 * vp[2] && p[1] > vp[1] - vp[3] &&
                   p[1] < vp[1] + 2 * vp[3];
  }

  // Each triangle: drawn, and its turn on the window where that is sure.
  for (int t = 0; t < tris; t++)
  {
    const int* idx = w.mTris + 3 * t;
    float e1[3], e2[3], wound[3];
    Sub(w.mWorld[idx[1]], w.mWorld[idx[0]], e1);
    Sub(w.mWorld[idx[2]], w.mWorld[idx[0]], e2);
    VecCross(e1, e2, wound);
    w.mbDrawn[t] = FacesAsDrawn(*b.mpView, w.mWorld[idx[0]], wound, cull);
    w.mTurn[t] = 0;
    w.mInner[t] = 0;
    if (!w.mbDrawn[t] || !w.mbWhole[idx[0]] || !w.mbWhole[idx[1]] || !w.mbWhole[idx[2]])
      continue;
    double area = 0, longest = 0;
    for (int k = 0; k < 3; k++)
    {
      const float* p = w.mWin[idx[k]];
      const float* q = w.mWin[idx[(k + 1) % 3]];
      area += (double)p[0] * q[1] - (double)q[0] * p[1];
      longest = std::max(longest, hypot((double)q[0] - p[0], (double)q[1] - p[1]));
    }
    if (longest > 0 && fabs(area) >= kLeastWidth * longest)
      w.mTurn[t] = area > 0 ? 1 : -1;
  }

  // The inner edges: sorted, an inner edge's two halves lie together.
  int edges = 0;
  for (int t = 0; t < tris; t++)
    for (int k = 0; k < 3; k++)
      w.mEdges[edges++] = EdgeKey(w.mTris[3 * t + k], w.mTris[3 * t + (k + 1) % 3], t, k);
  std::sort(w.mEdges, w.mEdges + edges);
  for (int i = 0; i < edges;)
  {
    int j = i + 1;
    while (j < edges && w.mEdges[j] >> 29 == w.mEdges[i] >> 29)
      j++;
    if (j == i + 2 && (w.mEdges[i] & 1) != (w.mEdges[i + 1] & 1))
    {
      const int ta = (int)(w.mEdges[i] >> 16 & 0x1FFF), tb = (int)(w.mEdges[i + 1] >> 16 & 0x1FFF);
      if (w.mTurn[ta] && w.mTurn[ta] == w.mTurn[tb])
      {
        w.mInner[ta] |= (uint8_t)(1 << (w.mEdges[i] >> 1 & 3));
        w.mInner[tb] |= (uint8_t)(1 << (w.mEdges[i + 1] >> 1 & 3));
      }
    }
    i = j;
  }

  // The pixels near the borders of the triangles drawn whole.
  SOcclusionGrid& grid = *b.mpGrid;
  uint64_t* exclude = grid.mnCell == OCCLUSION_CELL ? w.mExclude : nullptr;
  int touched[4] = {INT_MAX, INT_MAX, -1, -1};
  for (int t = 0; exclude && t < tris; t++)
  {
    const int* idx = w.mTris + 3 * t;
    if (!w.mbDrawn[t] || !w.mbWhole[idx[0]] || !w.mbWhole[idx[1]] || !w.mbWhole[idx[2]])
      continue;
    for (int k = 0; k < 3; k++)
      if (!(w.mInner[t] >> k & 1))
        ExcludeNear(grid, w.mWin[idx[k]], w.mWin[idx[(k + 1) % 3]], exclude, touched);
  }

  // Each triangle drawn.
  bool counted = false;
  for (int t = 0; t < tris; t++)
  {
    if (!w.mbDrawn[t])
      continue;
    const int* idx = w.mTris + 3 * t;
    float world[3][3], win[3][2], eye[3][3];
    bool whole = true;
    float farthest = 0, nearest = INFINITY;
    for (int k = 0; k < 3; k++)
    {
      const int v = idx[k];
      memcpy(world[k], w.mWorld[v], sizeof(world[k]));
      memcpy(win[k], w.mWin[v], sizeof(win[k]));
      memcpy(eye[k], w.mEye[v].mEye, sizeof(eye[k]));
      whole = whole && w.mbWhole[v];
      const float d = -w.mEye[v].mEye[2];
      farthest = d > farthest ? d : farthest;
      nearest = d < nearest ? d : nearest;
    }
    if (!whole)
    {
      float e1[3], e2[3], wound[3];
      Sub(world[1], world[0], e1);
      Sub(world[2], world[0], e2);
      VecCross(e1, e2, wound);
      counted |= AddPolygon(b, world, 3, wound, cull);
    }
    else if (nearest < b.mUseful)
      counted |= CoverPolygon(b, win, eye, 3, farthest, exclude);
  }

  // The excluded pixels cleared for the next mesh.
  for (int cy = touched[1]; cy <= touched[3]; cy++)
    for (int cx = touched[0]; cx <= touched[2]; cx++)
      w.mExclude[cy * grid.mnCells[0] + cx] = 0;
  return counted;
}

// The face's polygon order when its triangles are a fan of it from vertex 0: +1 for triangles
// (0, i, i + 1), -1 for (0, i + 1, i); 0 when they are not.
int FanOrder(const CREFace* face)
{
  const int n = face->mnVerts;
  if (n < 3 || n > kMaxPolyVerts || face->mnIndices != 3 * (n - 2) || !face->mpIndices)
    return 0;
  int order = 0;
  for (int k = 0; k < n - 2; k++)
  {
    const int* t = face->mpIndices + 3 * k;
    const int o = t[1] == k + 1 && t[2] == k + 2 ? 1 : t[1] == k + 2 && t[2] == k + 1 ? -1 : 0;
    if (t[0] != 0 || !o || (order && o != order))
      return 0;
    order = o;
  }
  return order;
}

// True when the points form a convex polygon about `normal`, every point on the inner side of
// every edge (the fan from the first point then covers the polygon and nothing else).
bool Convex(const float (*p)[3], int n, const float* normal)
{
  const float len = sqrtf(VecDot(normal, normal));
  if (!(len > 0))
    return false;
  for (int i = 0; i < n; i++)
  {
    float edge[3], cross[3];
    Sub(p[(i + 1) % n], p[i], edge);
    for (int j = 0; j < n; j++)
    {
      float to[3];
      Sub(p[j], p[i], to);
      VecCross(edge, to, cross);
      // A little outside, relative to the sizes, is a rounding error; the pixel margin of the
      // edges covers far more.
      if (VecDot(cross, normal) / len < -1e-4f * sqrtf(VecDot(edge, edge) * VecDot(to, to)))
        return false;
    }
    // Off the plane: not a flat polygon.
    float off[3];
    Sub(p[i], p[0], off);
    if (fabsf(VecDot(off, normal)) > 1e-3f * len)
      return false;
  }
  return true;
}

// A triangle list as the batch takes it (index triples into `verts` vertices of `stride` bytes,
// their positions first) into gMesh and the grid; a triangle with an index outside the vertices
// is passed over. Too large a list is taken triangle by triangle.
bool AddTriangles(SGridBuild& b, const void* verts, size_t stride, int nVerts, const int* indices,
                  int nIndices, int cull)
{
  SMeshWork& w = gMesh;
  auto pos = [verts, stride](int i) { return (const float*)((const char*)verts + stride * (size_t)i); };
  const bool mesh = nVerts <= kMaxMeshVerts && nIndices / 3 <= kMaxMeshTris;
  bool counted = false;
  int tris = 0;
  for (int t = 0; t + 2 < nIndices; t += 3)
  {
    const int* idx = indices + t;
    if (idx[0] < 0 || idx[0] >= nVerts || idx[1] < 0 || idx[1] >= nVerts || idx[2] < 0 || idx[2] >= nVerts)
      continue;
    if (mesh)
    {
      memcpy(w.mTris + 3 * tris++, idx, 3 * sizeof(int));
      continue;
    }
    float p[3][3], e1[3], e2[3], wound[3];
    for (int i = 0; i < 3; i++)
      memcpy(p[i], pos(idx[i]), sizeof(p[i]));
    Sub(p[1], p[0], e1);
    Sub(p[2], p[0], e2);
    VecCross(e1, e2, wound);
    counted |= AddPolygon(b, p, 3, wound, cull);
  }
  if (!mesh)
    return counted;
  for (int v = 0; v < nVerts; v++)
    memcpy(w.mWorld[v], pos(v), sizeof(w.mWorld[v]));
  return AddMesh(b, nVerts, tris, cull);
}

// A world face: as one polygon where its triangles fan out over a convex one, else as a mesh.
bool AddFace(SGridBuild& b, const CREFace* face, int cull)
{
  const SWorldElementVertex* v = face->mpVerts;
  if (!v || !face->mpIndices || !RBElementFits(face->mnVerts, face->mnIndices))
    return false;
  const int order = FanOrder(face);
  if (order)
  {
    float p[kMaxPolyVerts][3], normal[3];
    for (int i = 0; i < face->mnVerts; i++)
      memcpy(p[i], v[i].mPos, sizeof(p[i]));
    PolygonNormal(p, face->mnVerts, normal);
    if (Convex(p, face->mnVerts, normal))
    {
      // The device's triangles turn the polygon's way for (0, i, i + 1), the other for
      // (0, i + 1, i).
      for (float& c : normal)
        c *= (float)order;
      return AddPolygon(b, p, face->mnVerts, normal, cull);
    }
  }
  return AddTriangles(b, v, sizeof(*v), face->mnVerts, face->mpIndices, face->mnIndices, cull);
}

// A world triangle mesh, all its triangles.
bool AddTriMesh(SGridBuild& b, const CRETriMesh* mesh, int cull)
{
  if (!mesh->mpVerts || !mesh->mpIndices || !RBElementFits(mesh->mnVerts, mesh->mnIndices))
    return false;
  return AddTriangles(b, mesh->mpVerts, sizeof(*mesh->mpVerts), mesh->mnVerts, mesh->mpIndices,
                      mesh->mnIndices, cull);
}

// A world patch: its grid at the level of detail the view draws it at, in the fill's triangles.
bool AddCurve(SGridBuild& b, const CRECurve* curve, int cull)
{
  if (!curve->mpVerts || curve->mnWidth < 2 || curve->mnHeight < 2 || !curve->mpWidthLodErrors ||
      !curve->mpHeightLodErrors)
    return false;
  // A world item's lod centre is where the world places it.
  int columnTable[MAX_CURVE_GRID], rowTable[MAX_CURVE_GRID], columns = 0;
  const int rows = curve->mfLodLines(curve->mLodOrigin, columnTable, rowTable, &columns);
  if (!CurveStripFits(columns))
    return false;
  SMeshWork& w = gMesh;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++)
      memcpy(w.mWorld[r * columns + c], curve->mpVerts[(size_t)rowTable[r] * curve->mnWidth + columnTable[c]].mPos,
             sizeof(w.mWorld[0]));
  int tris = 0;
  for (int r = 0; r < rows - 1; r++)
    for (int c = 0; c < columns - 1; c++)
    {
      const int a = r * columns + c, bb = a + 1, d = a + columns, e = d + 1;
      const int quad[6] = {a, d, bb, bb, d, e};
      memcpy(w.mTris + 3 * tris, quad, sizeof(quad));
      tris += 2;
    }
  return AddMesh(b, rows * columns, tris, cull);
}

// The projection the view test reads: the renderer's symmetric perspective one, eye distance in w.
bool PerspectiveProjection(const float* p)
{
  return p[0] > 0 && p[5] > 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0 && p[6] == 0 &&
         p[7] == 0 && p[8] == 0 && p[9] == 0 && p[11] == -1.0f && p[12] == 0 && p[13] == 0 &&
         p[15] == 0;
}
}  // namespace

double DeviceEdgeMargin(double reach)
{
  return kEdgeMargin + kEdgeMarginPerPixel * reach;
}

bool OccluderEffector(const SEffector* ef)
{
  if (!ef || ef->mSort != EF_SORT_OPAQUE || !ef->mpfnRender || !gpRender ||
      ef->mpfnRender != gpRender->mfGetRenderRoutine(kGeneralRoutine))
    return false;
  // Nothing that moves the vertices, offsets the depth, draws only some of them or leaves the
  // drawing to another pass.
  if ((ef->mFlags & (EF_SKY | EF_FOGONLY | EF_POLYGONOFFSET)) ||
      (ef->mFlags2 & (EF2_ANIMPOLYBLEND | EF2_SEQUENCE)) || ef->mDeforms.Num() || ef->mHW.Num() ||
      ef->mpClientEffect || !ef->mLayers.Num())
    return false;
  // The first layer draws one or two textures (a base and its lightmap), each there to bind.
  const SEfLayer& layer = ef->mLayers[0];
  const int entries = layer.mTexLayers.Num();
  if (entries < 1 || entries > 2)
    return false;
  for (int i = 0; i < entries; i++)
  {
    const STexLayer* tl = layer.mTexLayers[i];
    if (!tl || !tl->mpTexture || tl->mpSequence)
      return false;
  }
  // Its colour replaces what was there, wherever the depth test lets it, and it writes depth.
  const uint32_t state = layer.mState;
  const uint32_t blend = state & LS_BLENDMASK;
  return (blend == 0 || blend == kBlendReplace) && (state & LS_DEPTHWRITE) &&
         !(state & (LS_WIREFRAME | LS_NODEPTHTEST | LS_DEPTHEQUAL | LS_ALPHATESTMASK));
}

bool OcclusionGridBuild(SOcclusionGrid& grid, const int* area, float useful, const SRenderView& view,
                        const SRendItem* items, int count)
{
  // The cells over the area.
  for (int k = 0; k < 4; k++)
    grid.mArea[k] = area[k];
  const int longest = area[2] > area[3] ? area[2] : area[3];
  grid.mnCell = OCCLUSION_CELL;
  if (longest > OCCLUSION_CELL * OCCLUSION_GRID)
    grid.mnCell = (longest + OCCLUSION_GRID - 1) / OCCLUSION_GRID;
  grid.mnCells[0] = area[2] > 0 ? (area[2] + grid.mnCell - 1) / grid.mnCell : 0;
  grid.mnCells[1] = area[3] > 0 ? (area[3] + grid.mnCell - 1) / grid.mnCell : 0;
  grid.mnSurfaces = 0;
  grid.mnVisits = 0;
  for (int i = 0; i < grid.mnCells[0] * grid.mnCells[1]; i++)
  {
    grid.mFar[i] = kNoCover;
    grid.mPixels[i] = 0;
    grid.mPixelsFar[i] = 0;
  }

  // Debugging draws that show what lies behind (the overdraw count, nothing drawn at all) keep
  // every portal; so does a view the test cannot read.
  if (area[2] <= 0 || area[3] <= 0 || r_NoDraw.mIntValue || r_MeasureOverdraw.mIntValue ||
      !PerspectiveProjection(view.mProjection) || view.mViewport[2] <= 0 || view.mViewport[3] <= 0)
    return false;

  // Nothing beyond the far plane is drawn.
  const float zFar = r_ZFar.mFloatValue;
  if (zFar > 0 && zFar < useful)
    useful = zFar;
  static SGridBuild build;
  build.mpGrid = &grid;
  build.mpView = &view;
  build.mNear = ViewZNear();
  build.mbClip = (view.mFlags & VIEW_CLIP) != 0;
  build.mClipSlack = kClipSlack * (1.0f + fabsf(view.mClipPlane[3]));
  build.mUseful = useful;
  build.mPixelLimit = useful / (1.0f + kDepthMargin);

  // The world surfaces the draw loop will draw over what lies behind them.
  for (int i = 0; i < count; i++)
  {
    const SRendItem& item = items[i];
    const CRendElement* re = item.mpRE;
    if (!re || RendItemEntity(item.mSortKey) ||
        (re->mType != RE_FACE && re->mType != RE_CURVE && re->mType != RE_TRIMESH))
      continue;
    const SEffector* ef = RendItemEffector(item.mSortKey);
    if (!OccluderEffector(ef))
      continue;
    const bool counted =
        re->mType == RE_FACE    ? AddFace(build, static_cast<const CREFace*>(re), ef->mCull)
        : re->mType == RE_CURVE ? AddCurve(build, static_cast<const CRECurve*>(re), ef->mCull)
                                : AddTriMesh(build, static_cast<const CRETriMesh*>(re), ef->mCull);
    grid.mnSurfaces += counted;
  }
  return true;
}

bool OcclusionGridUncovered(const SOcclusionGrid& grid, const SPortalExtent& extent,
                            const SPortalExtent* others, int count, int* rect)
{
  const int* r = extent.mRect;
  const int* a = grid.mArea;
  for (int k = 0; k < 4; k++)
    rect[k] = r[k];
  if (r[2] <= 0 || r[3] <= 0 || !(extent.mNearest > 0) || r[0] < a[0] || r[1] < a[1] ||
      r[0] + r[2] > a[0] + a[2] || r[1] + r[3] > a[1] + a[3])
    return true;

  // Every cell the rectangle touches, and in it the pixels of the rectangle left uncovered.
  const float limit = extent.mNearest / (1.0f + kDepthMargin);
  const int size = grid.mnCell;
  int lo[2] = {INT_MAX, INT_MAX}, hi[2] = {INT_MIN, INT_MIN};
  for (int cy = (r[1] - a[1]) / size; cy <= (r[1] + r[3] - 1 - a[1]) / size; cy++)
    for (int cx = (r[0] - a[0]) / size; cx <= (r[0] + r[2] - 1 - a[0]) / size; cx++)
    {
      const int i = cy * grid.mnCells[0] + cx;
      if (grid.mFar[i] < limit)
        continue;
      // The cell's pixels within the rectangle, from its bottom left.
      const int x0 = a[0] + cx * size, y0 = a[1] + cy * size;
      int left = std::max(r[0], x0) - x0, right = std::min(r[0] + r[2], x0 + size) - 1 - x0;
      int bottom = std::max(r[1], y0) - y0, top = std::min(r[1] + r[3], y0 + size) - 1 - y0;
      if (size == OCCLUSION_CELL && grid.mPixelsFar[i] < limit)
      {
        // Only the pixels no surface covers.
        const uint64_t columns = 0xFFull >> (7 - right) & 0xFFull << left;
        uint64_t open = 0;
        for (int y = bottom; y <= top; y++)
          open |= columns << (8 * y);
        open &= ~grid.mPixels[i];
        if (!open)
          continue;
        uint64_t across = 0;
        bottom = 8, top = -1;
        for (int y = 0; y < 8; y++)
          if (open >> (8 * y) & 0xFF)
          {
            across |= open >> (8 * y) & 0xFF;
            bottom = std::min(bottom, y);
            top = y;
          }
        left = __builtin_ctzll(across);
        right = 63 - __builtin_clzll(across);
      }
      lo[0] = std::min(lo[0], x0 + left), hi[0] = std::max(hi[0], x0 + right);
      lo[1] = std::min(lo[1], y0 + bottom), hi[1] = std::max(hi[1], y0 + top);
    }
  // Where another portal's surfaces may stand before what covers it, what covers it may draw
  // nothing.
  for (int o = 0; o < count; o++)
  {
    const int* b = others[o].mRect;
    const int left = std::max(r[0], b[0]), right = std::min(r[0] + r[2], b[0] + b[2]) - 1;
    const int bottom = std::max(r[1], b[1]), top = std::min(r[1] + r[3], b[1] + b[3]) - 1;
    if (!(others[o].mNearest < limit) || right < left || top < bottom)
      continue;
    lo[0] = std::min(lo[0], left), hi[0] = std::max(hi[0], right);
    lo[1] = std::min(lo[1], bottom), hi[1] = std::max(hi[1], top);
  }
  if (hi[0] < lo[0])
    return false;
  rect[0] = lo[0], rect[1] = lo[1];
  rect[2] = hi[0] - lo[0] + 1, rect[3] = hi[1] - lo[1] + 1;
  return true;
}
