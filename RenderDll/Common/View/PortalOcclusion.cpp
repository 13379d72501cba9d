#include "RenderDll/Common/View/PortalOcclusion.h"

#include <algorithm>
#include <cmath>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
// The general render routine's kind, which draws a world face's layers as they are.
const int kGeneralRoutine = 0;
// The blend of a layer that writes its colour as it is: source one, destination zero.
const uint32_t kBlendReplace = BF_ONE | BD_ZERO << 4;
// A face counts only this much nearer than the portal, relative to the distance: a depth buffer
// of 24 bits tells such distances apart across the depth range.
const float kDepthMargin = 1.0f / 512.0f;
// A polygon of more vertices is taken triangle by triangle.
const int kMaxPolyVerts = 32;
// Vertices after clipping a polygon at two planes.
const int kMaxClipVerts = kMaxPolyVerts + 2;
const float kNoCover = INFINITY;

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

// What the rasteriser needs of the view.
struct SGridView
{
  const SRenderView* mpView;
  float mNear;
  bool mbClip;
  float mUseful;     // a face wholly this far or farther hides nothing the test asks about
};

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
      // cells covers far more.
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

// Adds a world-space polygon whose triangles the device draws wound about `wound` (their
// un-normalised normal) to the grid.
void AddPolygon(SOcclusionGrid& grid, const SGridView& gv, const float (*world)[3], int n,
                const float* wound, int cull)
{
  const SRenderView& view = *gv.mpView;

  // Culled when it turns its back: the device draws a cull-kind-0 face only where its triangles
  // turn clockwise on the screen, a kind-1 one only counter-clockwise.
  float toEye[3];
  Sub(view.mOrigin, world[0], toEye);
  const float facing = VecDot(wound, toEye);
  if ((cull == 0 && !(facing < 0)) || (cull == 1 && !(facing > 0)) || facing == 0)
    return;

  // Into the eye's space, then clipped at the near plane and the view's clip plane.
  const float* m = view.mModelView;
  SClipVert a[kMaxClipVerts], b[kMaxClipVerts];
  for (int i = 0; i < n; i++)
  {
    const float* p = world[i];
    for (int k = 0; k < 3; k++)
      a[i].mEye[k] = m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
    a[i].mPlane = gv.mbClip ? VecDot(view.mClipPlane, p) - view.mClipPlane[3] : 1.0f;
  }
  const float nearZ = gv.mNear;
  n = ClipPolygon(a, n, b, [nearZ](const SClipVert& v) { return -v.mEye[2] - nearZ; });
  if (gv.mbClip)
    n = ClipPolygon(b, n, a, [](const SClipVert& v) { return v.mPlane; });
  const SClipVert* c = gv.mbClip ? a : b;
  if (n < 3)
    return;

  // On the window, with the farthest eye distance of its vertices.
  const float* proj = view.mProjection;
  const short* vp = view.mViewport;
  float win[kMaxClipVerts][2], eye[kMaxClipVerts][3];
  float farthest = 0, nearest = INFINITY;
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (int i = 0; i < n; i++)
  {
    const float w = -c[i].mEye[2];
    farthest = w > farthest ? w : farthest;
    nearest = w < nearest ? w : nearest;
    for (int k = 0; k < 3; k++)
      eye[i][k] = c[i].mEye[k];
    for (int ax = 0; ax < 2; ax++)
    {
      const float ndc = proj[5 * ax] * c[i].mEye[ax] / w;
      win[i][ax] = (float)vp[ax] + (ndc + 1.0f) * 0.5f * (float)vp[2 + ax];
      // A position beyond what a float holds (or none) is not drawn as a known shape.
      if (!std::isfinite(win[i][ax]))
        return;
      lo[ax] = win[i][ax] < lo[ax] ? win[i][ax] : lo[ax];
      hi[ax] = win[i][ax] > hi[ax] ? win[i][ax] : hi[ax];
    }
  }

  if (!(nearest < gv.mUseful))
    return;

  // The eye distance's inverse on the window, a x + b y + c: on a plane it is linear in the
  // normalised coordinates, and so in the window's.
  float plane[3];
  PolygonNormal(eye, n, plane);
  const double dist = VecDot(plane, eye[0]);
  if (!(fabs(dist) > 0))
    return;
  const double sx = plane[0] / proj[0] / dist, sy = plane[1] / proj[5] / dist;
  const double ia = sx * 2.0 / vp[2], ib = sy * 2.0 / vp[3];
  const double ic = -sx * (2.0 * vp[0] / vp[2] + 1.0) - sy * (2.0 * vp[1] / vp[3] + 1.0) - plane[2] / dist;

  // The edges as a x + b y + c, not negative inside: the polygon's turn on the window decides
  // which side that is.
  double area = 0;
  for (int i = 0; i < n; i++)
  {
    const float* p = win[i];
    const float* q = win[(i + 1) % n];
    area += (double)p[0] * q[1] - (double)q[0] * p[1];
  }
  if (area == 0)
    return;
  const double turn = area > 0 ? 1.0 : -1.0;
  double edges[kMaxClipVerts][3];
  for (int i = 0; i < n; i++)
  {
    const float* p = win[i];
    const float* q = win[(i + 1) % n];
    edges[i][0] = -turn * ((double)q[1] - p[1]);
    edges[i][1] = turn * ((double)q[0] - p[0]);
    edges[i][2] = -edges[i][0] * p[0] - edges[i][1] * p[1];
  }

  // The cells it may touch.
  const int size = grid.mnCell;
  int first[2], last[2];
  for (int ax = 0; ax < 2; ax++)
  {
    const float from = (lo[ax] - (float)grid.mArea[ax]) / (float)size;
    const float to = (hi[ax] - (float)grid.mArea[ax]) / (float)size;
    // Within the grid before they become cell numbers.
    if (!(to >= 0) || !(from < (float)grid.mnCells[ax]))
      return;
    first[ax] = from < 0 ? 0 : (int)from;
    last[ax] = to >= (float)grid.mnCells[ax] ? grid.mnCells[ax] - 1 : (int)to;
    if (last[ax] < first[ax])
      return;
  }

  // A cell lies inside when each edge's least over its corners is not negative; pixel centres
  // lie half a pixel within the corners, more than the device's placing of the vertices can move
  // an edge. A linear function is least over a cell at the corner its slopes point away from.
  bool counted = false;
  for (int cy = first[1]; cy <= last[1]; cy++)
  {
    // The row's cells between the edges, found edge by edge, then each checked whole.
    const double rowY0 = grid.mArea[1] + cy * size, rowY1 = rowY0 + size;
    double from = first[0], to = last[0];
    for (int i = 0; i < n; i++)
    {
      const double* e = edges[i];
      const double k = e[1] * (e[1] >= 0 ? rowY0 : rowY1) + e[2];
      if (e[0] > 0)
        from = std::max(from, ceil((-k / e[0] - grid.mArea[0]) / size));
      else if (e[0] < 0)
        to = std::min(to, floor((k / -e[0] - size - grid.mArea[0]) / size));
      else if (k < 0)
        to = from - 1;
    }
    // An edge nearly level on the window meets the row far beyond the grid: the cells are held
    // to the polygon's before they become cell numbers.
    from = std::min(from, last[0] + 1.0);
    to = std::max(to, first[0] - 1.0);
    for (int cx = (int)from; cx <= (int)to; cx++)
    {
      grid.mnVisits++;
      const double x0 = grid.mArea[0] + cx * size, y0 = rowY0;
      const double x1 = x0 + size, y1 = y0 + size;
      bool inside = true;
      for (int i = 0; i < n && inside; i++)
      {
        const double* e = edges[i];
        inside = e[0] * (e[0] >= 0 ? x0 : x1) + e[1] * (e[1] >= 0 ? y0 : y1) + e[2] >= 0;
      }
      if (!inside)
        continue;
      // Its farthest point in the cell, no farther than its farthest vertex.
      const double least = ia * (ia >= 0 ? x0 : x1) + ib * (ib >= 0 ? y0 : y1) + ic;
      float far = farthest;
      if (least > 0 && 1.0 / least < far)
        far = (float)(1.0 / least);
      float& cell = grid.mFar[cy * grid.mnCells[0] + cx];
      cell = far < cell ? far : cell;
      counted = true;
    }
  }
  grid.mnFaces += counted;
}

// Adds a world face: as one polygon where its triangles fan out over a convex one (so that the
// seams between them leave no cell uncovered), else triangle by triangle.
void AddFace(SOcclusionGrid& grid, const SGridView& gv, const CREFace* face, int cull)
{
  const SWorldElementVertex* v = face->mpVerts;
  if (!v || !face->mpIndices)
    return;
  const int order = FanOrder(face);
  if (order)
  {
    float p[kMaxPolyVerts][3], normal[3];
    for (int i = 0; i < face->mnVerts; i++)
      for (int k = 0; k < 3; k++)
        p[i][k] = v[i].mPos[k];
    PolygonNormal(p, face->mnVerts, normal);
    if (Convex(p, face->mnVerts, normal))
    {
      // The device's triangles turn the polygon's way for (0, i, i + 1), the other for
      // (0, i + 1, i).
      for (float& c : normal)
        c *= (float)order;
      AddPolygon(grid, gv, p, face->mnVerts, normal, cull);
      return;
    }
  }
  for (int t = 0; t + 2 < face->mnIndices; t += 3)
  {
    const int* idx = face->mpIndices + t;
    float p[3][3], e1[3], e2[3], wound[3];
    bool valid = true;
    for (int i = 0; i < 3; i++)
    {
      if (idx[i] < 0 || idx[i] >= face->mnVerts)
      {
        valid = false;
        break;
      }
      for (int k = 0; k < 3; k++)
        p[i][k] = v[idx[i]].mPos[k];
    }
    if (!valid)
      continue;
    Sub(p[1], p[0], e1);
    Sub(p[2], p[0], e2);
    VecCross(e1, e2, wound);
    AddPolygon(grid, gv, p, 3, wound, cull);
  }
}

// The projection the view test reads: the renderer's symmetric perspective one, eye distance in w.
bool PerspectiveProjection(const float* p)
{
  return p[0] > 0 && p[5] > 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0 && p[6] == 0 &&
         p[7] == 0 && p[8] == 0 && p[9] == 0 && p[11] == -1.0f && p[12] == 0 && p[13] == 0 &&
         p[15] == 0;
}
}  // namespace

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
  grid.mnCells[0] = (area[2] + grid.mnCell - 1) / grid.mnCell;
  grid.mnCells[1] = (area[3] + grid.mnCell - 1) / grid.mnCell;
  grid.mnFaces = 0;
  grid.mnVisits = 0;
  for (int i = 0; i < grid.mnCells[0] * grid.mnCells[1]; i++)
    grid.mFar[i] = kNoCover;

  // Debugging draws that show what lies behind (the overdraw count, nothing drawn at all) keep
  // every portal; so does a view the test cannot read.
  if (area[2] <= 0 || area[3] <= 0 || r_NoDraw.mIntValue || r_MeasureOverdraw.mIntValue ||
      !PerspectiveProjection(view.mProjection) || view.mViewport[2] <= 0 || view.mViewport[3] <= 0)
    return false;

  // The world faces the draw loop will draw over what lies behind them.
  const SGridView gv = {&view, ViewZNear(), (view.mFlags & VIEW_CLIP) != 0, useful};
  for (int i = 0; i < count; i++)
  {
    const SRendItem& item = items[i];
    if (!item.mpRE || item.mpRE->mType != RE_FACE || RendItemEntity(item.mSortKey))
      continue;
    const SEffector* ef = RendItemEffector(item.mSortKey);
    if (!OccluderEffector(ef))
      continue;
    AddFace(grid, gv, static_cast<const CREFace*>(item.mpRE), ef->mCull);
  }
  return true;
}

bool OcclusionGridHides(const SOcclusionGrid& grid, const SPortalExtent& extent)
{
  const int* r = extent.mRect;
  const int size = grid.mnCell;
  if (r[2] <= 0 || r[3] <= 0 || !(extent.mNearest > 0) || r[0] < grid.mArea[0] ||
      r[1] < grid.mArea[1] || r[0] + r[2] > grid.mArea[0] + grid.mArea[2] ||
      r[1] + r[3] > grid.mArea[1] + grid.mArea[3])
    return false;
  const float limit = extent.mNearest / (1.0f + kDepthMargin);
  for (int cy = (r[1] - grid.mArea[1]) / size; cy <= (r[1] + r[3] - 1 - grid.mArea[1]) / size; cy++)
    for (int cx = (r[0] - grid.mArea[0]) / size; cx <= (r[0] + r[2] - 1 - grid.mArea[0]) / size; cx++)
      if (!(grid.mFar[cy * grid.mnCells[0] + cx] < limit))
        return false;
  return true;
}
