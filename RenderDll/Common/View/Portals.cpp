#include "RenderDll/Common/View/Portals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/PortalOcclusion.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"

int ChainPortalSurfaces(SPortalGroup* group, SEffector** chainEf, int* chainHead)
{
  // A group holds at most MAX_PORTAL_SURFACES surfaces, so it has at most as many effectors.
  const int count = group->mnSurfaces < 0                     ? 0
                    : group->mnSurfaces > MAX_PORTAL_SURFACES ? MAX_PORTAL_SURFACES
                                                              : group->mnSurfaces;
  int chains = 0;
  for (int i = 0; i < count; i++)
  {
    SPortalSurface& surf = group->mSurfaces[i];
    int c = 0;
    while (c < chains && chainEf[c] != surf.mpEffector)
      c++;
    if (c == chains)
    {
      chainEf[chains] = surf.mpEffector;
      chainHead[chains++] = -1;
    }
    surf.mnNext = chainHead[c];
    chainHead[c] = i;
  }
  return chains;
}

// ---------------------------------------------------------------------------------------------
// The portal pass over a view's sorted items.

namespace
{
// Sort values up to this one are portals; the sort puts them first.
const int kPortalSort = 1;

// The frame's render object of an entity number, null when the frame has none.
CCObject* RenderObject(int entity)
{
  if (entity <= 0 || entity >= gHostView.mnEntities || !gHostView.mpEntities)
    return nullptr;
  return gHostView.mpEntities[entity];
}

const SPlane* FacePlane(CRendElement* re)
{
  const SSurface* s = static_cast<CREFace*>(re)->mpSurface;
  return s ? s->mpPlane : nullptr;
}

// The number of portal items at the head of the sorted items.
int PortalItems(const SRendItem* items, int count)
{
  int n = 0;
  while (n < count)
  {
    const SEffector* ef = RendItemEffector(items[n].mSortKey);
    if (!ef || ef->mSort > kPortalSort)
      break;
    n++;
  }
  return n;
}

bool OnPlane(const SRendItem& item, const SPlane* plane)
{
  return item.mpRE && item.mpRE->mType == RE_FACE && FacePlane(item.mpRE) == plane;
}

// Moves the portal faces on `plane` to the head of the first `count` items, keeping the order of
// the rest; returns how many there are.
int PutPlaneFirst(SRendItem* items, int count, const SPlane* plane)
{
  int k = 0;
  for (int i = 0; i < count; i++)
    if (OnPlane(items[i], plane))
    {
      const SRendItem item = items[i];
      memmove(&items[k + 1], &items[k], sizeof(SRendItem) * (size_t)(i - k));
      items[k++] = item;
    }
  return k;
}

// The portal faces among the items, up to MAX_PORTAL_LIST of them.
int CollectPortals(const SRendItem* items, int count, SPortalCandidate* list)
{
  int found = 0;
  for (int i = 0; i < count && found < MAX_PORTAL_LIST; i++)
  {
    const SRendItem& item = items[i];
    CRendElement* re = item.mpRE;
    if (!re || re->mType != RE_FACE)
      continue;
    const int entity = RendItemEntity(item.mSortKey);
    list[found++] = {RendItemEffector(item.mSortKey), re, FacePlane(re), entity ? entity : -1};
  }
  return found;
}

// A direction, and a point, of the current object's space in the world's.
void ObjectDirToWorld(const float* d, float* out)
{
  for (int k = 0; k < 3; k++)
    out[k] = d[0] * gObjAxes[0][k] + d[1] * gObjAxes[1][k] + d[2] * gObjAxes[2][k];
}

void ObjectToWorld(const float* p, float* out)
{
  ObjectDirToWorld(p, out);
  for (int k = 0; k < 3; k++)
    out[k] += gObjOrigin[k];
}

// The current view's model-view for surfaces that `obj` places (its axes as rows, then its
// origin), or the world's for none.
void PlacedModelView(const CCObject* obj, float* out)
{
  if (!obj)
  {
    memcpy(out, gCurView.mModelView, sizeof(gCurView.mModelView));
    return;
  }
  float object[16] = {};
  for (int k = 0; k < 3; k++)
  {
    for (int j = 0; j < 3; j++)
      object[k * 4 + j] = obj->mAxes[k][j];
    object[12 + k] = obj->mOrigin[k];
  }
  object[15] = 1;
  Mat4Multiply(gCurView.mModelView, object, out);
}

// Where points land in the current view's normalised x and y, gathered, and the least eye
// distance (clip w) among them.
struct SScreenBounds
{
  float mMin[2] = {1e30f, 1e30f}, mMax[2] = {-1e30f, -1e30f};
  float mNearest = 1e30f;
  bool mbAny = false;
};

// An eye-space point (OpenGL's axes: the view looks down -z) at or beyond the near plane into
// the bounds.
void AddEyePoint(const float* eye, SScreenBounds& b)
{
  const float* p = gCurView.mProjection;
  const float w = p[3] * eye[0] + p[7] * eye[1] + p[11] * eye[2] + p[15];
  if (!(w > 0.0f))
    return;
  for (int a = 0; a < 2; a++)
  {
    const float c = (p[a] * eye[0] + p[4 + a] * eye[1] + p[8 + a] * eye[2] + p[12 + a]) / w;
    b.mMin[a] = c < b.mMin[a] ? c : b.mMin[a];
    b.mMax[a] = c > b.mMax[a] ? c : b.mMax[a];
  }
  b.mNearest = w < b.mNearest ? w : b.mNearest;
  b.mbAny = true;
}

// A convex polygon of `n` eye-space points (4 floats apart, in any order) clipped at the near
// plane into the bounds: the points before the plane, and where the plane cuts the segment from
// each of them to each point behind it, which together span what of the polygon is left.
void AddEyePolygon(const float* eye, int n, SScreenBounds& b)
{
  const float nearZ = -ViewZNear();
  for (int i = 0; i < n; i++)
  {
    const float* a = eye + 4 * i;
    if (!(a[2] <= nearZ))
      continue;
    AddEyePoint(a, b);
    for (int j = 0; j < n; j++)
    {
      const float* c = eye + 4 * j;
      if (!(c[2] > nearZ))
        continue;
      const float t = (nearZ - a[2]) / (c[2] - a[2]);
      float cut[3];
      for (int k = 0; k < 3; k++)
        cut[k] = a[k] + t * (c[k] - a[k]);
      cut[2] = nearZ;
      AddEyePoint(cut, b);
    }
  }
}

// The window rectangle of the pixels whose centres the bounds reach, within `within` (left,
// bottom, width, height; pixels of `view`'s viewport): a pixel whose centre lies beyond a bound
// by less than the device's rounding margin is taken too, so that rounding never cuts the
// portal's picture. False when no pixel is left.
bool BoundsRect(const SScreenBounds& b, const SRenderView& view, const int* within, int* rect)
{
  if (!b.mbAny)
    return false;
  const short* v = view.mViewport;
  int lo[2], hi[2];
  for (int a = 0; a < 2; a++)
  {
    const double from = v[a], size = v[2 + a];
    const int first = within[a], last = within[a] + within[2 + a];
    // Held a little beyond the rectangle first, so that the pixels stay within an int.
    const double below = first - 2, above = last + 2;
    auto hold = [below, above](double x) { return !(x > below) ? below : !(x < above) ? above : x; };
    const double low = hold(from + (b.mMin[a] + 1.0) * 0.5 * size);
    const double high = hold(from + (b.mMax[a] + 1.0) * 0.5 * size);
    const double margin = DeviceEdgeMargin(std::max(fabs(low), fabs(high)));
    // Pixel p's centre lies at p + 0.5.
    const int l = (int)ceil(low - 0.5 - margin), h = (int)floor(high - 0.5 + margin) + 1;
    lo[a] = l > first ? l : first;
    hi[a] = h < last ? h : last;
    if (hi[a] <= lo[a])
      return false;
  }
  rect[0] = lo[0], rect[1] = lo[1];
  rect[2] = hi[0] - lo[0], rect[3] = hi[1] - lo[1];
  return true;
}

// The rectangle narrowed to what the view holding the group leaves uncovered, where the portal
// pass found that; false when nothing is left.
bool KeepToVisible(const SPortalGroup* group, int* rect)
{
  const int* v = group->mVisible;
  if (v[2] <= 0 || v[3] <= 0)
    return true;
  const int left = std::max(rect[0], v[0]), right = std::min(rect[0] + rect[2], v[0] + v[2]);
  const int bottom = std::max(rect[1], v[1]), top = std::min(rect[1] + rect[3], v[1] + v[3]);
  if (right <= left || top <= bottom)
    return false;
  rect[0] = left, rect[1] = bottom, rect[2] = right - left, rect[3] = top - bottom;
  return true;
}

// Calls `visit(eye, n)` for each surface of the group that gives vertices, with its vertices
// placed as `entity` places them in the current view's eye space (4 floats apart): every vertex of
// a surface of up to MAX_PORTAL_VERTS, the first MAX_PORTAL_VERTS of a larger one, which then
// reports itself through `visit`'s third argument. The first surface that gives vertices, null
// when none does.
template <class Visit>
CRendElement* ForGroupEyeVerts(const SPortalGroup* group, int entity, Visit&& visit)
{
  static float eye[MAX_PORTAL_VERTS * 4], clip[MAX_PORTAL_VERTS * 4];
  float modelView[16];
  PlacedModelView(entity > 0 ? RenderObject(entity) : nullptr, modelView);
  CRendElement* reference = nullptr;
  for (int i = 0; i < group->mnSurfaces; i++)
  {
    CRendElement* re = group->mSurfaces[i].mpRE;
    if (!re)
      continue;
    const int n = re->mfTransformVerts(modelView, gCurView.mProjection, eye, clip, MAX_PORTAL_VERTS);
    if (n <= 0)
      continue;
    if (!reference)
      reference = re;
    visit(eye, n < MAX_PORTAL_VERTS ? n : MAX_PORTAL_VERTS, n > MAX_PORTAL_VERTS);
  }
  return reference;
}

// A surface's vertices into the bounds; one past the vertices the test transforms (`cut`) gives
// the bounds the whole view.
void AddSurfaceBounds(const float* eye, int n, bool cut, SScreenBounds& bounds)
{
  AddEyePolygon(eye, n, bounds);
  if (!cut)
    return;
  for (int a = 0; a < 2; a++)
    bounds.mMin[a] = -1e30f, bounds.mMax[a] = 1e30f;
  bounds.mbAny = true;
}

// The group's surfaces, placed as its entity places them, into the current view's bounds; the
// first surface that gives vertices, null when none does.
CRendElement* GroupScreenBounds(const SPortalGroup* group, int entity, SScreenBounds& bounds)
{
  return ForGroupEyeVerts(group, entity, [&bounds](const float* eye, int n, bool cut) {
    AddSurfaceBounds(eye, n, cut, bounds);
  });
}

// What of the current view's window the group may draw in, and its nearest point; false when
// that is not known or nothing of it is on the screen. Where its surfaces are not known (a
// surface whose vertices its effector moves, one past the vertices the test transforms) the
// extent is all the view draws in, from the eye; where nothing of it is on the screen (or the view
// has no size of its own) it is empty.
bool GroupExtent(const SPortalGroup* group, SPortalExtent& extent)
{
  const SRenderView& view = gCurView;
  extent = SPortalExtent{};
  if (view.mViewport[2] <= 0 || view.mViewport[3] <= 0)
    return false;
  int within[4];
  ViewRect(view, within);
  auto anywhere = [&extent, &within]() {
    memcpy(extent.mRect, within, sizeof(extent.mRect));
    return false;
  };
  for (int i = 0; i < group->mnSurfaces; i++)
  {
    const SPortalSurface& surf = group->mSurfaces[i];
    if (!surf.mpEffector || surf.mpEffector->mDeforms.Num())
      return anywhere();
  }
  SScreenBounds bounds;
  bool cut = false;
  const CRendElement* any = ForGroupEyeVerts(group, group->mnEntity, [&](const float* eye, int n, bool c) {
    AddSurfaceBounds(eye, n, c, bounds);
    cut = cut || c;
  });
  if (cut)
    return anywhere();
  if (!any)
    return false;
  extent.mNearest = bounds.mNearest;
  return BoundsRect(bounds, view, within, extent.mRect);
}

// Marks the groups that the current view's opaque world surfaces (of its sorted items) hide
// wholly, and keeps each other group's view to what they leave uncovered: a grid for each group,
// over its rectangle, of the surfaces nearer than it. The other groups' surfaces may stand before
// those surfaces, which then draw nothing there.
void FindHiddenGroups(SPortalGroup* groups, int count, const SRendItem* items, int nItems,
                      bool* hidden)
{
  SPortalExtent extents[MAX_PORTAL_GROUPS];
  bool known[MAX_PORTAL_GROUPS];
  for (int g = 0; g < count; g++)
    known[g] = GroupExtent(&groups[g], extents[g]);
  // A grid is done with before any portal view is drawn, so one serves every group and level.
  static SOcclusionGrid grid;
  for (int g = 0; g < count; g++)
  {
    SPortalExtent others[MAX_PORTAL_GROUPS];
    int n = 0;
    for (int h = 0; h < count; h++)
      if (h != g)
        others[n++] = extents[h];
    hidden[g] = known[g] &&
                OcclusionGridBuild(grid, extents[g].mRect, extents[g].mNearest, gCurView, items, nItems) &&
                !OcclusionGridUncovered(grid, extents[g], others, n, groups[g].mVisible);
  }
}

// Eye-space distance within which a point counts as on a plane: the rounding of the vertices'
// transform, far below a unit of the world.
const float kOnPlane = 0.05f;

// The plane of `n` eye-space points of one plane (4 floats apart, in any order), as normal and
// distance, turned so that the eye (the origin) lies on its positive side: through the first
// point, the point farthest from it and the point farthest from the line through both. False
// when they span no area or the plane passes through the eye (it is seen edge on).
bool EyePlane(const float* eye, int n, float* plane)
{
  auto farthest = [eye, n](auto&& measure) {
    int best = 0;
    float most = 0.0f;
    for (int i = 1; i < n; i++)
    {
      const float m = measure(eye + 4 * i);
      best = m > most ? i : best;
      most = m > most ? m : most;
    }
    return eye + 4 * best;
  };
  float along[3], across[3], normal[3];
  const float* a = eye;
  const float* b = farthest([a](const float* p) {
    const float d[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    return VecDot(d, d);
  });
  for (int k = 0; k < 3; k++)
    along[k] = b[k] - a[k];
  const float* c = farthest([a, &along, &across](const float* p) {
    const float d[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    VecCross(along, d, across);
    return VecDot(across, across);
  });
  for (int k = 0; k < 3; k++)
    across[k] = c[k] - a[k];
  VecCross(along, across, normal);
  const float length = sqrtf(VecDot(normal, normal));
  if (!(length > 0.0f))
    return false;
  const float sign = VecDot(normal, a) > 0.0f ? -1.0f : 1.0f;
  for (int k = 0; k < 3; k++)
    plane[k] = sign * normal[k] / length;
  plane[3] = VecDot(plane, a);
  return plane[3] < -kOnPlane;
}

// How a group lies in the current view, for the order of drawing.
struct SGroupPlace
{
  SScreenBounds mBounds;
  float mPlane[4];     // its first surface's plane in eye space, the eye on its positive side
  bool mbPlane;        // false when that surface is seen edge on or has no area
  bool mbCut;          // a surface past the vertices the test transforms: its heights are not known
  // The least and greatest height of its vertices over each other group's plane.
  float mLow[MAX_PORTAL_GROUPS], mHigh[MAX_PORTAL_GROUPS];
};

bool BoundsOverlap(const SScreenBounds& a, const SScreenBounds& b)
{
  if (!a.mbAny || !b.mbAny)
    return false;
  for (int k = 0; k < 2; k++)
    if (a.mMin[k] > b.mMax[k] || b.mMin[k] > a.mMax[k])
      return false;
  return true;
}

// Whether group a stands before group b wherever they overlap on the screen: every point of a on
// the eye's side of b's plane, or every point of b beyond a's plane.
bool StandsBefore(const SGroupPlace* place, int a, int b)
{
  return (place[b].mbPlane && !place[a].mbCut && place[a].mLow[b] >= -kOnPlane) ||
         (place[a].mbPlane && !place[b].mbCut && place[b].mHigh[a] <= kOnPlane);
}

// The order in which the groups' views are drawn: where two groups overlap on the screen, the one
// that stands before the other first, so that the later view is held back by the earlier
// group's surface depths and its own surface keeps off the earlier picture; where neither plane
// parts them (or they hide each other in a ring), the one whose nearest point is nearer first.
// Groups that overlap nothing keep the items' order.
void DrawingOrder(const SPortalGroup* groups, int count, int* order)
{
  order[0] = 0;
  if (count < 2)
    return;
  SGroupPlace place[MAX_PORTAL_GROUPS];
  for (int g = 0; g < count; g++)
  {
    SGroupPlace& p = place[g];
    p = SGroupPlace{};
    ForGroupEyeVerts(&groups[g], groups[g].mnEntity, [&p](const float* eye, int n, bool cut) {
      AddSurfaceBounds(eye, n, cut, p.mBounds);
      if (!p.mbPlane && n >= 3)
        p.mbPlane = EyePlane(eye, n, p.mPlane);
      p.mbCut = p.mbCut || cut;
    });
  }

  // Each group's heights over the planes of the groups it overlaps.
  bool overlap[MAX_PORTAL_GROUPS][MAX_PORTAL_GROUPS] = {};
  for (int g = 0; g < count; g++)
  {
    bool any = false;
    for (int h = 0; h < count; h++)
    {
      overlap[g][h] = h != g && BoundsOverlap(place[g].mBounds, place[h].mBounds);
      any = any || overlap[g][h];
      place[g].mLow[h] = 1e30f, place[g].mHigh[h] = -1e30f;
    }
    if (!any)
      continue;
    SGroupPlace& p = place[g];
    ForGroupEyeVerts(&groups[g], groups[g].mnEntity, [&](const float* eye, int n, bool) {
      for (int h = 0; h < count; h++)
      {
        if (!overlap[g][h] || !place[h].mbPlane)
          continue;
        const float* plane = place[h].mPlane;
        for (int i = 0; i < n; i++)
        {
          const float height = VecDot(plane, eye + 4 * i) - plane[3];
          p.mLow[h] = height < p.mLow[h] ? height : p.mLow[h];
          p.mHigh[h] = height > p.mHigh[h] ? height : p.mHigh[h];
        }
      }
    });
  }

  // first[a][b]: a is drawn before b.
  bool first[MAX_PORTAL_GROUPS][MAX_PORTAL_GROUPS] = {};
  for (int a = 0; a < count; a++)
    for (int b = 0; b < count; b++)
    {
      if (!overlap[a][b])
        continue;
      const bool ab = StandsBefore(place, a, b), ba = StandsBefore(place, b, a);
      first[a][b] = ab != ba ? ab : place[a].mBounds.mNearest < place[b].mBounds.mNearest;
    }

  // Each time the first group in the items' order that no group left is to precede; in a ring,
  // the nearest left.
  bool done[MAX_PORTAL_GROUPS] = {};
  for (int k = 0; k < count; k++)
  {
    int pick = -1;
    for (int g = 0; g < count && pick < 0; g++)
    {
      bool free = !done[g];
      for (int h = 0; h < count && free; h++)
        free = done[h] || !first[h][g];
      pick = free ? g : -1;
    }
    if (pick < 0)
      for (int g = 0; g < count; g++)
        if (!done[g] && (pick < 0 || place[g].mBounds.mNearest < place[pick].mBounds.mNearest))
          pick = g;
    done[pick] = true;
    order[k] = pick;
  }
}
}  // namespace

int CRender3D::mfAddPortalSurface(const SPortalCandidate& surface, int count, SPortalGroup* groups)
{
  int g = 0;
  while (g < count && (groups[g].mpPlane != surface.mpPlane || groups[g].mnEntity != surface.mnEntity))
    g++;
  if (g == count)
  {
    if (count >= MAX_PORTAL_GROUPS)
      return count;
    groups[g].mpPlane = surface.mpPlane;
    groups[g].mnEntity = surface.mnEntity;
    groups[g].mnSurfaces = 0;
    groups[g].mpDrawnBefore = nullptr;
    memset(groups[g].mVisible, 0, sizeof(groups[g].mVisible));
    count++;
  }
  SPortalGroup& group = groups[g];
  if (group.mnSurfaces < MAX_PORTAL_SURFACES)
    group.mSurfaces[group.mnSurfaces++] = {surface.mpEffector, surface.mpRE, -1};
  return count;
}

int CRender3D::mfRenderPortals(SRendItem* first, int count)
{
  int looked = 0;
  RGUARD("CRender3D::mfRenderPortals")
  {
    if (r_NoPortals.mIntValue || !first)
      return 0;

    // Inside a portal view, the portal looked through lies on the view's clip plane and would
    // cover the whole view: its faces are put first and never drawn. The portals at the head of
    // the items follow.
    SPortalGroup* const through = (SPortalGroup*)mpCurPortal;
    const int portals = PortalItems(first, count);
    const int skipped = through ? PutPlaneFirst(first, portals, through->mpPlane) : 0;

    // At most MAX_PORTAL_DEPTH levels nest; inside a portal view its own portals are drawn only
    // when asked for, else the draw loop draws them as surfaces.
    if (mnPortalDepth >= MAX_PORTAL_DEPTH || (through && !r_PortalsRecursive.mIntValue))
      return skipped;
    SPortalCandidate list[MAX_PORTAL_LIST];
    const int found = CollectPortals(first + skipped, portals - skipped, list);
    looked = portals;
    if (!found)
      return looked;

    // Grouped by plane and entity, one view each, one level further in.
    const SRenderView saved = gCurView;
    SPortalGroup groups[MAX_PORTAL_GROUPS];
    int nGroups = 0;
    for (int i = 0; i < found; i++)
      nGroups = mfAddPortalSurface(list[i], nGroups, groups);
    mnPortalGroups += nGroups;
    mnPortalViews += nGroups;
    mnPortalDepth++;
    // Once a group is drawn, the depth buffer is in two halves for the rest of the frame: the
    // portal views draw in the far half, the main view and the portal surfaces in the near one,
    // so that a portal surface hides what lies behind it and nothing nearer. Every view through a
    // portal shares the far half: its depths are cleared before the surfaces of its portal are
    // drawn. A pass that draws no group leaves the depth range whole.
    const int outerPartitions = mnDepthPartitions, outerPartition = mnCurPartition;
    // A group that the view's own opaque faces hide wholly is neither walked nor drawn: they
    // would draw over every pixel of it.
    bool hidden[MAX_PORTAL_GROUPS];
    FindHiddenGroups(groups, nGroups, first + portals, count - portals, hidden);
    // Each view's depth clear takes the depths of the surfaces drawn before it too: the
    // back-end lays them again from this chain, and they hold back the views drawn after them.
    int order[MAX_PORTAL_GROUPS];
    DrawingOrder(groups, nGroups, order);
    // The portal views' part of the depth range; a nested pass gives it back as it found it.
    mnDepthPartitions = 1;
    mnCurPartition = 1;
    SPortalGroup* drawn = nullptr;
    for (int i = 0; i < nGroups; i++)
    {
      SPortalGroup& group = groups[order[i]];
      SRenderView view = saved;
      group.mpDrawnBefore = drawn;
      if (hidden[order[i]] || !mfRenderWarpZone(&group, &view))
        mnPortalViews--;
      else
        drawn = &group;
    }

    // Back in the view that holds the portals; the groups die with this call, so the portal
    // being looked through is the enclosing one again.
    if (!drawn)
      mnDepthPartitions = outerPartitions;
    mnCurPartition = outerPartition;
    mnPortalDepth--;
    mpCurPortal = through;
    gCurView = saved;
  }
  RUNGUARD;
  return looked;
}

int CRender3D::mfRenderPortalView(SPortalGroup* group, int entity, SRenderView* cur,
                                  SRenderView* out)
{
  // The view it starts from; an entity's portal makes the entity current.
  *out = *cur;
  if (entity > 0)
    gpCurObject = RenderObject(entity);
  mfSetWorldTransform();

  // The first surface that gives vertices is the reference. The vertices are placed as the
  // group's entity places them, and their rectangle on the screen, within what the current view
  // draws in, is all the view through the portal may draw in. A portal of which nothing lies on
  // the screen shows nothing.
  SScreenBounds bounds;
  CRendElement* reference = GroupScreenBounds(group, entity, bounds);
  if (!reference)
    return 0;
  // A view without a size of its own (the whole window) has no rectangle to keep to.
  if (cur->mViewport[2] > 0 && cur->mViewport[3] > 0)
  {
    int within[4], rect[4];
    ViewRect(*cur, within);
    if (!BoundsRect(bounds, *cur, within, rect) || !KeepToVisible(group, rect))
      return 0;
    for (int k = 0; k < 4; k++)
      out->mScissor[k] = (short)rect[k];
  }

  // The frames of the surface and of its camera.
  SOrientation surface, camera;
  float visOrigin[3];
  int mirror = 0;
  if (!mfGetPortalOrientations(reference, entity, &surface, &camera, visOrigin, &mirror))
    return 0;
  out->mFlags |= VIEW_CLIP;
  // A reflection turns the view's handedness: a mirror seen in a mirror is the right way round.
  if (mirror)
    out->mFlags ^= VIEW_MIRROR;

  // The eye and axes carried through the portal, clipped at the camera's plane.
  mfMirrorPoint(cur->mOrigin, surface, camera, out->mOrigin);
  memcpy(out->mOrigin2, visOrigin, sizeof(out->mOrigin2));
  for (int k = 0; k < 3; k++)
    out->mClipPlane[k] = -camera.mAxes[0][k];
  out->mClipPlane[3] = VecDot(camera.mOrigin, out->mClipPlane);
  for (int a = 0; a < 3; a++)
  {
    float v[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++)
    {
      const float d = VecDot(cur->mAxes[a], surface.mAxes[i]);
      for (int k = 0; k < 3; k++)
        v[k] += d * camera.mAxes[i][k];
    }
    memcpy(out->mAxes[a], v, sizeof(v));
  }

  // The portal view adds its surfaces afresh.
  mpCurPortal = group;
  gnFrameCount++;
  return 1;
}

int CRender3D::mfGetPortalOrientations(CRendElement* re, int entity, SOrientation* surface,
                                       SOrientation* camera, float* visOrigin, int* mirror)
{
  // The plane, in the world's space for an entity's portal.
  SPlane plane;
  re->mfGetPlane(&plane);
  float normal[3] = {plane.mNormal[0], plane.mNormal[1], plane.mNormal[2]};
  float dist = plane.mDist;
  CCObject* obj = nullptr;
  if (entity >= 0)
  {
    obj = RenderObject(entity);
    if (!obj)
      return 0;
    mfSetObjectTransform(obj->mOrigin, obj->mAxes);
    float centre[3], worldCentre[3];
    re->mfGetCenter(centre);
    ObjectToWorld(centre, worldCentre);
    ObjectDirToWorld(plane.mNormal, normal);
    dist = VecDot(normal, worldCentre);
  }

  // The surface's frame: its normal and two axes across it.
  memcpy(surface->mAxes[0], normal, sizeof(normal));
  VecPerpendicular(surface->mAxes[1], surface->mAxes[0]);
  VecCross(surface->mAxes[0], surface->mAxes[1], surface->mAxes[2]);

  if (!obj)
  {
    // A mirror: the camera is the surface turned round; the leaves are looked up just before the
    // mirror on the reflected side.
    for (int k = 0; k < 3; k++)
      surface->mOrigin[k] = normal[k] * dist;
    *camera = *surface;
    for (int k = 0; k < 3; k++)
      camera->mAxes[0][k] = -surface->mAxes[0][k];
    *mirror = 1;
    const float* eye = gCurView.mOrigin;
    const float d = 2.0f * (VecDot(eye, normal) - dist);
    for (int k = 0; k < 3; k++)
      visOrigin[k] = eye[k] + 0.499f * ((eye[k] - d * normal[k]) - eye[k]);
    return 1;
  }

  // A camera portal: the surface at the entity, the camera where the entity says, turning at its
  // roll rate.
  memcpy(visOrigin, obj->mCameraPos, sizeof(obj->mCameraPos));
  const float off = VecDot(obj->mOrigin, normal) - dist;
  for (int k = 0; k < 3; k++)
    surface->mOrigin[k] = obj->mOrigin[k] - off * normal[k];
  memcpy(camera->mOrigin, obj->mCameraPos, sizeof(camera->mOrigin));
  float forward[3], right[3], up[3];
  AnglesToAxes(obj->mCameraAngles, forward, right, up);
  for (int k = 0; k < 3; k++)
  {
    camera->mAxes[0][k] = -forward[k];
    camera->mAxes[1][k] = right[k];
  }
  if (obj->mRollRate)
  {
    float turned[3];
    VecRotateAroundAxis(turned, camera->mAxes[0], camera->mAxes[1],
                        (float)obj->mRollRate * gObjTime);
    memcpy(camera->mAxes[1], turned, sizeof(turned));
  }
  VecCross(camera->mAxes[0], camera->mAxes[1], camera->mAxes[2]);
  *mirror = 0;
  return 1;
}

void CRender3D::mfMirrorPoint(const float* point, const SOrientation& surface,
                              const SOrientation& camera, float* out)
{
  float local[3];
  for (int k = 0; k < 3; k++)
    local[k] = point[k] - surface.mOrigin[k];
  memcpy(out, camera.mOrigin, sizeof(camera.mOrigin));
  for (int i = 0; i < 3; i++)
  {
    const float d = VecDot(local, surface.mAxes[i]);
    for (int k = 0; k < 3; k++)
      out[k] += d * camera.mAxes[i][k];
  }
}
