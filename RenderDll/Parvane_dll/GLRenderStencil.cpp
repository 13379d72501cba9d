// Stencil shadows: the shadow effector's batch becomes a closed volume (the silhouette of its
// triangles pulled away from the object's light as far as the view needs, capped at both ends),
// kept until the view has drawn its items. Then the view's volumes are counted into the stencil
// buffer where they lie behind what the view shows (their faces away from the eye up, those
// towards it down): a count is left wherever a visible point lies inside a volume, whether or not
// the eye is inside one too, and every pixel with a count left is darkened by one screen-filling
// quad.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/FrameLock.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Passes/ShadowOverlay.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLShadowVolume.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "Shared/RendMemory.h"

namespace
{
// More strips than this in one volume make a fair sample for the stencil speed test.
const int kSpeedTestStrips = 4;
const unsigned kStateVolumes = 0x12;     // one, zero; depth test, no depth writes
const float kVolumeGrey = 0.2f;
// The counting moves every face of every volume away from the eye, in both passes alike: the count
// of a pixel is then how often the volumes wind about a point just before its surface, on the side
// the eye sees, and a surface that a face lies on (a caster's lit triangles under its near cap, a
// neighbour's face in the plane of a side along the light) counts as it looks from the eye, not as
// its depth happens to round. By a few depth units, and by half of what each face's depth changes
// across a pixel: the depth of a face seen almost edge on rounds by far more than the units near
// its edges. Faces that meet at an edge move apart there by no more than half a pixel's change of
// depth, so that a surface where they meet counts at most half a pixel off the edge; moved further
// apart (the near cap only, or the two passes opposite ways), they open the volume and leave lines
// counted one off along its edges.
const float kCountOffsetFactor = 0.5f, kCountOffsetUnits = 2.0f;
// A volume ends this far outside the view's bounds (its visible leaves, and the terrains and trees
// it draws beyond them), so that its far cap never fights a surface of the box's sides for depth.
const float kReachMargin = 16.0f;

SShadowVertexEdges sEdges[SHADOW_MAX_VERTS];
int32_t sLit[SHADOW_MAX_INDICES / 3];
int32_t sWeld[SHADOW_MAX_VERTS], sPlaces[4 * SHADOW_MAX_VERTS];
SShadowTables sTables = {sEdges, sLit, sWeld, sPlaces, SHADOW_MAX_VERTS, SHADOW_MAX_INDICES / 3, 0, 0};

bool ShadowsOn(const CRender3DOpenGL* gl)
{
  return ShadowsUsable(gl->mStencilBits);
}

// The view's volumes, kept from their batches until the view's items are all drawn: the counting
// reads the depths of everything the view shows, whatever was drawn after the caster. Counted all
// together, they change the driver's state a few times a view rather than twice a volume: Mesa's
// software driver keeps a copy of its fragment state (tens of kilobytes) at every change until the
// frame is drawn, and a thousand casters counted one by one held over a hundred megabytes.
struct SQueuedVolume
{
  float mModelView[16];        // the caster's
  float mDepthRange[2];        // the scene pass's depth slice at the caster
  int mnFirst;                 // first vertex in sVolumeVerts: the sides, then the caps
  int mnVerts;
  int mnStrips;                // silhouette edges, for the stencil speed test
};
// Room for a view's volumes; a view with more counts what it holds when it is full, against the
// depths drawn by then, and goes on.
const int kMaxVolumes = 8192;
const int kMaxVolumeVerts = 3 * 131072;
SQueuedVolume sVolumes[kMaxVolumes];
float sVolumeVerts[kMaxVolumeVerts][3];

const float* Position(int v)
{
  const SRenderBatch& rb = gRenderBatch;
  return (const float*)(rb.mpVerts + (size_t)v * rb.mnStride);
}

// The queued volumes that a count draws: from sDrawFirst up to sDrawEnd.
int sDrawFirst, sDrawEnd;
// The view whose counts the stencil buffer holds (its gnFrameCount), from its first count until
// the overlay takes them; -1 while it holds none.
int sCountedView = -1;

// Those volumes, each in its caster's space and depth slice; the scene pass's own slice
// afterwards.
void DrawQueuedVolumes(const float* passRange)
{
  const float* range = nullptr;
  for (int i = sDrawFirst; i < sDrawEnd; i++)
  {
    const SQueuedVolume& v = sVolumes[i];
    if (!range || v.mDepthRange[0] != range[0] || v.mDepthRange[1] != range[1])
    {
      range = v.mDepthRange;
      glDepthRange(range[0], range[1]);
    }
    glLoadMatrixf(v.mModelView);
    glBegin(GL_TRIANGLES);
    for (int k = v.mnFirst; k < v.mnFirst + v.mnVerts; k++)
      glVertex3fv(sVolumeVerts[k]);
    glEnd();
  }
  glDepthRange(passRange[0], passRange[1]);
}

// Each vertex's first vertex at the same place (the same bits), through a table of places kept
// at most half full.
void Weld(SShadowTables& t, const unsigned char* verts, int stride, int nv)
{
  int size = 1;
  while (size < 2 * nv)
    size <<= 1;
  int32_t* table = t.mpPlaces;
  std::fill(table, table + size, -1);
  for (int v = 0; v < nv; v++)
  {
    const unsigned char* p = verts + (size_t)v * stride;
    uint32_t k[3];
    memcpy(k, p, sizeof(k));
    uint32_t h = k[0] * 0x9E3779B1u ^ k[1] * 0x85EBCA77u ^ k[2] * 0xC2B2AE3Du;
    h ^= h >> 15;
    for (int i = (int)(h & (uint32_t)(size - 1));; i = (i + 1) & (size - 1))
    {
      if (table[i] < 0)
      {
        table[i] = t.mpWeld[v] = v;
        break;
      }
      if (!memcmp(verts + (size_t)table[i] * stride, p, sizeof(k)))
      {
        t.mpWeld[v] = table[i];
        break;
      }
    }
  }
}
// The queued volumes' fragments, for a host that measures them (mbMeasureShadowFragments): every
// fragment the volumes cover within the view, whatever the depth test would say, counted up in the
// stencil buffer a group of volumes at a time and read back, all of them at first. A count stops
// at 255: a group that reaches it there is halved and drawn again, and the next groups are no
// larger. The view's stencil must be clear of counts; after a count of its own (a full queue), the
// figure is -1.
void MeasureFragments(CRender3DOpenGL* gl)
{
  if (sCountedView == gnFrameCount || gl->mShadowFragments < 0)
  {
    gl->mShadowFragments = -1;
    return;
  }
  const int x = gCurView.mViewport[0], y = gCurView.mViewport[1];
  const int w = std::max<int>(gCurView.mViewport[2], 0), h = std::max<int>(gCurView.mViewport[3], 0);
  const size_t bytes = RendArrayBytes((size_t)w, (size_t)h);
  unsigned char* counts = bytes ? (unsigned char*)RendAlloc(bytes, "ShadowFragments") : nullptr;
  if (!counts)
  {
    gl->mShadowFragments = -1;
    return;
  }
  glDisable(GL_DEPTH_TEST);
  gl->mfSetCullMode(2);
  glStencilOp(GL_INCR, GL_INCR, GL_INCR);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glClear(GL_STENCIL_BUFFER_BIT);
  const float range[2] = {gl->mDepthMin, gl->mDepthMax};
  double sum = 0;
  int group = gnShadowVolumes;
  for (int first = 0; first < gnShadowVolumes;)
  {
    sDrawFirst = first;
    sDrawEnd = std::min(first + group, gnShadowVolumes);
    DrawQueuedVolumes(range);
    glReadPixels(x, y, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, counts);
    glClear(GL_STENCIL_BUFFER_BIT);
    double drawn = 0;
    bool full = false;
    for (size_t i = 0; i < bytes; i++)
    {
      drawn += counts[i];
      full = full || counts[i] == 255;
    }
    if (full && sDrawEnd - first > 1)
    {
      group = (sDrawEnd - first) / 2;
      continue;
    }
    sum += drawn;
    first = sDrawEnd;
  }
  RendDelete(counts);
  glEnable(GL_DEPTH_TEST);
  gl->mShadowFragments += sum;
}

// How far the current caster's volume needs to reach in the current view: to where it leaves the
// view's bounds, widened by kReachMargin; the whole length where the view walked no world (the
// box is empty) or the view's matrix has no inverse.
float CasterReach(const unsigned char* verts, int stride, int nv, const float* light)
{
  const SRenderView& view = gCurView;
  float toWorld[16], eyeToWorld[16], mins[3], maxs[3];
  for (int k = 0; k < 3; k++)
  {
    if (!(view.mMins[k] <= view.mMaxs[k]))
      return SHADOW_EXTRUDE;
    mins[k] = view.mMins[k] - kReachMargin;
    maxs[k] = view.mMaxs[k] + kReachMargin;
  }
  if (!Mat4Invert(view.mModelView, eyeToWorld))
    return SHADOW_EXTRUDE;
  Mat4Multiply(eyeToWorld, gModelView, toWorld);
  return ShadowReach(verts, stride, nv, light, toWorld, mins, maxs);
}
}  // namespace

int gnShadowVolumes, gnShadowVolumeVerts;
int gnShadowVolumesView = -1;

void ShadowBuildEdges(SShadowTables& t, const unsigned char* verts, int stride, const RBIndex* indices,
                      int nVerts, int nIndices, const float* light)
{
  const int nv = nVerts < t.mnMaxVerts ? (nVerts > 0 ? nVerts : 0) : t.mnMaxVerts;
  int tris = nIndices > 0 ? nIndices / 3 : 0;
  tris = tris < t.mnMaxTris ? tris : t.mnMaxTris;
  t.mnVerts = nv;
  t.mnTris = tris;
  Weld(t, verts, stride, nv);
  for (int v = 0; v < nv; v++)
    t.mpEdges[v].mnEdges = 0;
  for (int tri = 0; tri < tris; tri++)
  {
    const RBIndex* c = indices + tri * 3;
    t.mpLit[tri] = 0;
    if ((int)c[0] >= nv || (int)c[1] >= nv || (int)c[2] >= nv)
      continue;
    const float* a = (const float*)(verts + (size_t)c[0] * stride);
    const float* b = (const float*)(verts + (size_t)c[1] * stride);
    const float* d = (const float*)(verts + (size_t)c[2] * stride);
    const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float ad[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    float n[3];
    VecCross(ab, ad, n);
    // Triangles are wound clockwise seen from their front, so their right-hand normal points out
    // of their back: a triangle faces the light when that normal points away from it. (Taking the
    // other side finds the same silhouette, but caps the volume on the caster's dark side, which
    // leaves that side out of its own shadow and open to the shadows of its neighbours.)
    // A triangle along the light, or turned from it by less than SHADOW_ALONG_LIGHT, counts as
    // lit too: unlit, it would have the silhouette on its edge towards the light, and the side
    // pulled from there would lie in its plane (or a hair over it) and fight it for depth in
    // stripes. Lit, it is a cap, which the counting moves off it, so it comes out lit whole.
    const float size = sqrtf(VecDot(n, n) * VecDot(light, light));
    const int32_t lit = VecDot(n, light) < SHADOW_ALONG_LIGHT * size ? 1 : 0;
    t.mpLit[tri] = lit;
    // The triangle's edges in its winding order, between welded vertices.
    for (int k = 0; k < 3; k++)
    {
      SShadowVertexEdges& from = t.mpEdges[t.mpWeld[c[k]]];
      if (from.mnEdges >= SHADOW_MAX_EDGES)
        continue;
      from.mEdges[from.mnEdges++] = {t.mpWeld[c[(k + 1) % 3]], lit};
    }
  }
}

bool ShadowFarPlane(const float* modelView, float zNear, float zFar, SShadowFarPlane* out)
{
  // Eye depth is minus the eye's z. The faces go a little before the far plane, by more than
  // the rounding of their clip coordinates there (which grows as far squared over near), and the
  // eye is where the caster's space maps to the eye's origin.
  if (!(zNear > 0.0f) || !(zFar > zNear) || !std::isfinite(zFar))
    return false;
  out->mFar = zFar - std::max(zFar / 1024.0f, zFar * zFar / (zNear * 2097152.0f));
  float inverse[16];
  if (!(out->mFar > zNear) || !Mat4Invert(modelView, inverse))
    return false;
  for (int k = 0; k < 4; k++)
    out->mDepth[k] = -modelView[4 * k + 2];
  memcpy(out->mEye, inverse + 12, sizeof(out->mEye));
  return true;
}

void ShadowExtrude(const unsigned char* verts, int stride, int nVerts, const float* light, float length,
                   SRBNormal* out)
{
  for (int v = 0; v < nVerts; v++)
  {
    const float* p = (const float*)(verts + (size_t)v * stride);
    out[v].mX = p[0] - light[0] * length;
    out[v].mY = p[1] - light[1] * length;
    out[v].mZ = p[2] - light[2] * length;
  }
}

float ShadowReach(const unsigned char* verts, int stride, int nVerts, const float* light,
                  const float* toWorld, const float* mins, const float* maxs)
{
  // A point pulled t times the light away moves by t * `away` in the world.
  float away[3];
  for (int k = 0; k < 3; k++)
    away[k] = -(toWorld[k] * light[0] + toWorld[4 + k] * light[1] + toWorld[8 + k] * light[2]);
  // Per slab, where its last corner leaves it (-inf before any corner); a slab the volume runs
  // along is never left.
  float leave[3];
  for (int k = 0; k < 3; k++)
    leave[k] = -INFINITY;
  for (int v = 0; v < nVerts; v++)
  {
    const float* p = (const float*)(verts + (size_t)v * stride);
    for (int k = 0; k < 3; k++)
    {
      if (away[k] == 0.0f)
        continue;
      const float at = toWorld[k] * p[0] + toWorld[4 + k] * p[1] + toWorld[8 + k] * p[2] + toWorld[12 + k];
      const float side = away[k] > 0 ? maxs[k] : mins[k];
      leave[k] = std::max(leave[k], (side - at) / away[k]);
    }
  }
  // A light that is not a number reaches nothing.
  float reach = SHADOW_EXTRUDE;
  for (int k = 0; k < 3; k++)
    if (away[k] != 0.0f)
      reach = std::min(reach, leave[k]);
  return reach > 0.0f ? reach : 0.0f;
}

void CRender3DOpenGL::mfDrawStencilShadows()
{
  RGUARD("CRender3DOpenGL::mfDrawStencilShadows")
  {
    // Volumes are kept while the speed test's sample waits for the next frame's lock too, so that
    // the frame it times is the frame the user sees.
    if (!ShadowsOn(this))
      return;
    SRenderBatch& rb = gRenderBatch;
    gShadowFrame = gnFrameID;

    // Each vertex's copy pulled away from the light as far as the view needs it, into the batch's
    // normal entries; then the edge tables. A volume that never meets what the view can see is
    // left out.
    const float* light = gObjLightDir;
    const int nv = rb.mnVerts < SHADOW_MAX_VERTS ? rb.mnVerts : SHADOW_MAX_VERTS;
    const float reach = CasterReach(rb.mpVerts, rb.mnStride, nv, light);
    if (reach <= 0.0f)
      return;
    ShadowExtrude(rb.mpVerts, rb.mnStride, nv, light, reach, rb.mpNormals);
    const int ni = rb.mnIndices < SHADOW_MAX_INDICES ? rb.mnIndices : SHADOW_MAX_INDICES;
    ShadowBuildEdges(sTables, rb.mpVerts, rb.mnStride, rb.mpIndices, nv, ni, light);

    // The volume's triangles, in the caster's space, join the view's volumes: the sides, then the
    // caps, what lies past the far plane laid onto it (clipped away, it would open holes in the
    // shadow that grow as the plane comes nearer). Each lit triangle gives at most three sides
    // of two triangles and two caps, and each of those at most three where the plane cuts it; a
    // volume that may not fit counts those kept so far first. What an unfinished view kept is
    // let go.
    if (gnShadowVolumesView != gnFrameCount)
      gnShadowVolumes = gnShadowVolumeVerts = 0;
    gnShadowVolumesView = gnFrameCount;
    int lit = 0;
    for (int t = 0; t < sTables.mnTris; t++)
      lit += sTables.mpLit[t];
    if (gnShadowVolumes == kMaxVolumes || gnShadowVolumeVerts + 3 * 24 * lit > kMaxVolumeVerts)
      mfCountShadowVolumes();
    SQueuedVolume& v = sVolumes[gnShadowVolumes++];
    memcpy(v.mModelView, gModelView, sizeof(v.mModelView));
    v.mDepthRange[0] = mDepthMin;
    v.mDepthRange[1] = mDepthMax;
    v.mnFirst = gnShadowVolumeVerts;
    const SRBNormal* far = rb.mpNormals;
    SShadowFarPlane plane;
    const bool lay = ShadowFarPlane(gModelView, ViewZNear(), r_ZFar.mFloatValue, &plane);
    auto keep = [](const float* p, const float* q, const float* r) {
      for (const float* k : {p, q, r})
        memcpy(sVolumeVerts[gnShadowVolumeVerts++], k, 3 * sizeof(float));
    };
    auto triangle = [far, lay, &plane, &keep](SShadowCorner a, SShadowCorner b, SShadowCorner c) {
      const float* p[3];
      int i = 0;
      for (const SShadowCorner& k : {a, b, c})
        p[i++] = k.mbFar ? &far[k.mnVertex].mX : Position(k.mnVertex);
      if (lay)
        ShadowLayOntoFar(plane, p[0], p[1], p[2], keep);
      else
        keep(p[0], p[1], p[2]);
    };
    v.mnStrips = ShadowSides(sTables, triangle);
    ShadowCaps(sTables, rb.mpIndices, triangle);
    v.mnVerts = gnShadowVolumeVerts - v.mnFirst;
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfCountShadowVolumes()
{
  RGUARD("CRender3DOpenGL::mfCountShadowVolumes")
  {
    if (!gnShadowVolumes)
      return;

    // Counting only: no colour, no depth writes; the whole volume, on either side of a mirror's
    // plane. Nor a texture: no colour is written, and a software rasterizer would still sample it
    // for every fragment the volumes cover.
    if (mpWhiteTexture)
      GL_BindTexture(mpWhiteTexture->mBind);
    mfState(kStateVolumes);
    glColor3f(kVolumeGrey, kVolumeGrey, kVolumeGrey);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GL_SelectTMU(0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CLIP_PLANE0);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    if (mbMeasureShadowFragments)
      MeasureFragments(this);

    // Only the faces behind the view's surfaces count, those facing away from the eye up, then
    // those facing it down: a surface inside a volume keeps one, whatever the near plane cuts off
    // and wherever the eye stands. (Counting the faces in front instead loses the shadows when the
    // eye is inside a volume, and needs whatever is drawn later to take its own count back.) The
    // faces are wound as the renderer's faces are, clockwise seen from outside: cull mode 1 keeps
    // those turned away from the eye, 0 those towards it, in a mirrored view as well (the cull
    // mode turns with the view).
    const auto count = [this](int first, int end, GLenum up, GLenum down) {
      sDrawFirst = first;
      sDrawEnd = end;
      mfSetCullMode(1);
      glStencilOp(GL_KEEP, up, GL_KEEP);
      mfDrawShadowVolume();
      mfSetCullMode(0);
      glStencilOp(GL_KEEP, down, GL_KEEP);
      mfDrawShadowVolume();
    };
    glPolygonOffset(kCountOffsetFactor, kCountOffsetUnits);
    // Wrapping, the counts are exact however many faces lie behind a surface, and the view's
    // volumes are counted all together. Without it a count stops at 255 and at 0, a crowd's
    // faces behind the floor pass 255 on the way up, and each volume is counted up and down
    // before the next: a count then never passes what the volumes before leave plus the faces of
    // one.
    if (mbStencilWrap)
      count(0, gnShadowVolumes, GL_INCR_WRAP, GL_DECR_WRAP);
    else
      for (int i = 0; i < gnShadowVolumes; i++)
        count(i, i + 1, GL_INCR, GL_DECR);
    gnShadowVolumes = gnShadowVolumeVerts = 0;
    sCountedView = gnFrameCount;

    // The counts are complete: what is drawn later leaves them alone.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    glLoadMatrixf(gModelView);
    if (gCurView.mFlags & VIEW_CLIP)
      glEnable(GL_CLIP_PLANE0);
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfDrawShadowVolume()
{
  RGUARD("CRender3DOpenGL::mfDrawShadowVolume")
  {
    // Every face moved the same way, so that the volumes stay closed.
    const float range[2] = {mDepthMin, mDepthMax};
    glEnable(GL_POLYGON_OFFSET_FILL);
    DrawQueuedVolumes(range);
    glDisable(GL_POLYGON_OFFSET_FILL);

    // The stencil speed test times from the first volume of some size while it is armed.
    for (int i = sDrawFirst; i < sDrawEnd && (gStencilTestState & 0x3) == 0x1; i++)
      if (sVolumes[i].mnStrips > kSpeedTestStrips)
      {
        StencilShadowSample();
      }
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfShadowOverlay()
{
  RGUARD("CRender3DOpenGL::mfShadowOverlay")
  {
    // Only after volumes of this frame, which are counted first.
    if (!ShadowOverlayWanted(mStencilBits))
    {
      gnShadowVolumes = gnShadowVolumeVerts = 0;
      return;
    }
    const unsigned savedState = mCurState;
    mfCountShadowVolumes();

    // Where a count is left, the frame buffer times the overlay's grey; the counts go back to 0
    // as they are used, so that a later view of the frame (whose volumes the speed test may have
    // skipped) darkens only with counts of its own.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_ZERO, GL_ZERO);
    glDisable(GL_CLIP_PLANE0);
    mfSetCullMode(2);
    if (mpWhiteTexture)
      GL_BindTexture(mpWhiteTexture->mBind);
    glLoadIdentity();
    glColor3f(SHADOW_OVERLAY_GREY, SHADOW_OVERLAY_GREY, SHADOW_OVERLAY_GREY);
    mfState(SHADOW_OVERLAY_STATE);
    float quad[4][3];
    ViewQuad(quad);
    glBegin(GL_QUADS);
    for (const float* corner : quad)
      glVertex3f(corner[0], corner[1], corner[2]);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_STENCIL_TEST);
    sCountedView = -1;

    // What the view draws afterwards (the sun flares among it) finds its matrix, depth writes and
    // clip plane as they were.
    glLoadMatrixf(gModelView);
    mfState(savedState);
    if (gCurView.mFlags & VIEW_CLIP)
      glEnable(GL_CLIP_PLANE0);
  }
  RUNGUARD;
}
