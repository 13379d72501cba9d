// The silhouette of a batch's triangles seen from a light, for the stencil shadow volumes: per
// vertex the edges that start there, each marked with whether its triangle faces the light. An
// edge of a lit triangle whose way back belongs to no lit triangle lies on the silhouette. The
// volume is closed, so that it can be counted where it lies behind what the view shows, wherever
// the eye and the near plane are: the lit triangles where they are (the near cap) and pulled away
// from the light (the far cap), joined by the silhouette pulled away (the sides). It ends where it
// leaves the box of what the view can see, and where it reaches past the view's far plane it is
// laid onto that plane, so that no part of it is clipped away.
#pragma once

#include <cstdint>

#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Passes/ShadowOverlay.h"

// The volume pass's limits: it reads at most this many vertices and indices of a batch.
const int SHADOW_MAX_VERTS = 1024;
const int SHADOW_MAX_INDICES = 6144;
// Edges a vertex keeps; later ones are dropped (and so not extruded).
const int SHADOW_MAX_EDGES = 32;
// How far the silhouette is pulled away from the light at most; a view ends each volume where it
// leaves the box of the leaves it can see (ShadowReach).
const float SHADOW_EXTRUDE = SHADOW_VOLUME_LENGTH;
// A triangle turned away from the light by less than this (the sine of the angle) counts as
// facing it. The volume then leaves out the wedge between the triangle's plane and the light
// past it, which is under a unit wide where the volume ends.
const float SHADOW_ALONG_LIGHT = 1.0f / SHADOW_EXTRUDE;

struct SShadowEdge
{
  int32_t mnOther;             // the edge's end vertex
  int32_t mbLit;               // 1 when its triangle faces the light
};
struct SShadowVertexEdges
{
  int32_t mnEdges;             // 0 to SHADOW_MAX_EDGES
  SShadowEdge mEdges[SHADOW_MAX_EDGES];
};

// The edge tables of one batch. The caller owns the arrays: mnMaxVerts vertex entries (the edges,
// the welded vertices), 4 * mnMaxVerts places and mnMaxTris triangle flags.
struct SShadowTables
{
  SShadowVertexEdges* mpEdges;
  int32_t* mpLit;              // per triangle, 1 when it faces the light
  int32_t* mpWeld;             // per vertex, the first vertex at the same place
  int32_t* mpPlaces;           // scratch: a table of the places met, by a hash of their bits
  int mnMaxVerts, mnMaxTris;
  int mnVerts;                 // vertices in use after ShadowBuildEdges
  int mnTris;                  // triangles with a lit flag after ShadowBuildEdges
};

// The volumes a view keeps until its items are drawn (GLRenderStencil.cpp): how many, their
// vertices in all, and the view they belong to (its gnFrameCount; -1 before any).
extern int gnShadowVolumes, gnShadowVolumeVerts, gnShadowVolumesView;

// Fills the tables from the first `nVerts` positions (three floats at the start of each
// `stride`-byte vertex) and the first `nIndices` indices, clamped to the tables' sizes, for a
// light in direction `light` (towards the light); a triangle faces the light when its front, the
// side it is seen clockwise from, does, or when it lies along the light (SHADOW_ALONG_LIGHT). A
// triangle with a corner outside the vertices in use takes no part. Edges join vertices by
// place, not by number: a mesh repeats a corner at each of its texture seams, and an edge along a
// seam has a neighbour all the same (otherwise both sides of the seam would add the same side to
// the volume, once each way).
void ShadowBuildEdges(SShadowTables& t, const unsigned char* verts, int stride, const RBIndex* indices,
                      int nVerts, int nIndices, const float* light);

// The first `nVerts` positions pulled `length` times the light away from it, into out[v].
void ShadowExtrude(const unsigned char* verts, int stride, int nVerts, const float* light, float length,
                   SRBNormal* out);

// How far a volume needs to reach to darken all that lies in a box (the view's visible leaves,
// `mins` to `maxs` in the world): the length, in times the light as ShadowExtrude takes it, after
// which every point of the volume has left the box, at most SHADOW_EXTRUDE; 0 when the volume
// never meets the box. The first `nVerts` positions are in the caster's space, which `toWorld`
// (column order) takes to the world's. A point pulled along the light leaves the box for good when
// it leaves one of its slabs: the volume ends where the last of its corners has left the slab they
// all leave soonest, and every point between its corners has left that slab by then too.
float ShadowReach(const unsigned char* verts, int stride, int nVerts, const float* light,
                  const float* toWorld, const float* mins, const float* maxs);

// Calls emit(v, w) for each silhouette edge v -> w, in vertex order; returns how many.
template <class F>
int ShadowSilhouette(const SShadowTables& t, F&& emit)
{
  int n = 0;
  for (int v = 0; v < t.mnVerts; v++)
  {
    const SShadowVertexEdges& from = t.mpEdges[v];
    for (int e = 0; e < from.mnEdges; e++)
    {
      if (!from.mEdges[e].mbLit)
        continue;
      // A lit triangle on the far side of the edge hides it.
      const int w = from.mEdges[e].mnOther;
      const SShadowVertexEdges& back = t.mpEdges[w];
      bool hidden = false;
      for (int b = 0; b < back.mnEdges && !hidden; b++)
        hidden = back.mEdges[b].mnOther == v && back.mEdges[b].mbLit;
      if (hidden)
        continue;
      emit(v, w);
      n++;
    }
  }
  return n;
}

// A corner of a volume triangle: a vertex of the batch where it is, or its copy pulled away.
struct SShadowCorner
{
  int mnVertex;
  bool mbFar;
};

// The volume's triangles: emit(a, b, c) with three SShadowCorner each, wound as the batch's lit
// triangles are: clockwise seen from outside the volume.
// The sides, two triangles per silhouette edge v -> w; returns the silhouette edges, as
// ShadowSilhouette does.
template <class F>
int ShadowSides(const SShadowTables& t, F&& emit)
{
  return ShadowSilhouette(t, [&emit](int v, int w) {
    emit(SShadowCorner{v, false}, SShadowCorner{v, true}, SShadowCorner{w, false});
    emit(SShadowCorner{w, false}, SShadowCorner{v, true}, SShadowCorner{w, true});
  });
}
// The caps: each lit triangle where it is, and pulled away wound the other way.
template <class F>
void ShadowCaps(const SShadowTables& t, const RBIndex* indices, F&& emit)
{
  for (int tri = 0; tri < t.mnTris; tri++)
  {
    if (!t.mpLit[tri])
      continue;
    const RBIndex* c = indices + tri * 3;
    const int a = (int)c[0], b = (int)c[1], d = (int)c[2];
    emit(SShadowCorner{a, false}, SShadowCorner{b, false}, SShadowCorner{d, false});
    emit(SShadowCorner{d, true}, SShadowCorner{b, true}, SShadowCorner{a, true});
  }
}

// The far plane as a caster's volume meets it. The counting needs every face that lies behind what
// the view shows, and GL would clip the faces past the far plane: a volume reaching past it would
// leave holes in its shadow the shape of its far cap, growing as the plane comes nearer.
struct SShadowFarPlane
{
  float mDepth[4];   // eye depth of a point of the caster's space: mDepth . (x, y, z, 1)
  float mEye[3];     // the eye in the caster's space
  float mFar;        // the depth faces are laid at: a little before the far plane
};
// The plane for a caster drawn with `modelView` (its space to the eye's, column order) under a
// projection from `zNear` to `zFar`; false (and nothing to lay down) when the matrix has no inverse
// or the planes leave no room.
bool ShadowFarPlane(const float* modelView, float zNear, float zFar, SShadowFarPlane* out);

// Calls emit(p, q, r) with the triangle a, b, c as it is where it lies before the plane, and with
// its part beyond laid onto the plane along the lines from the eye, in the triangle's winding: a
// point moved so keeps its pixel and stays behind all the view shows, and the winding number of
// the volume at every point before the plane is what it was.
template <class F>
void ShadowLayOntoFar(const SShadowFarPlane& plane, const float* a, const float* b, const float* c,
                      F&& emit)
{
  const float* const in[3] = {a, b, c};
  float depth[3];
  bool beyond = false;
  for (int k = 0; k < 3; k++)
  {
    const float* p = in[k];
    depth[k] = plane.mDepth[0] * p[0] + plane.mDepth[1] * p[1] + plane.mDepth[2] * p[2] + plane.mDepth[3];
    beyond = beyond || depth[k] > plane.mFar;
  }
  if (!beyond)
  {
    emit(a, b, c);
    return;
  }
  // The part before the plane and the part beyond, each in the triangle's order; the points where
  // an edge crosses the plane belong to both as they are, so that the two meet without a crack.
  float before[4][3], past[4][3];
  int nBefore = 0, nPast = 0;
  for (int k = 0; k < 3; k++)
  {
    const float* p = in[k];
    const float* q = in[(k + 1) % 3];
    const float dp = depth[k], dq = depth[(k + 1) % 3];
    if (dp <= plane.mFar)
    {
      for (int i = 0; i < 3; i++)
        before[nBefore][i] = p[i];
      nBefore++;
    }
    else
    {
      const float s = plane.mFar / dp;
      for (int i = 0; i < 3; i++)
        past[nPast][i] = plane.mEye[i] + (p[i] - plane.mEye[i]) * s;
      nPast++;
    }
    if ((dp <= plane.mFar) != (dq <= plane.mFar))
    {
      // Always from the end before the plane, so that the triangles on either side of an edge
      // cut it at the very same point.
      const bool fromP = dp <= plane.mFar;
      const float* from = fromP ? p : q;
      const float* to = fromP ? q : p;
      const float dFrom = fromP ? dp : dq, dTo = fromP ? dq : dp;
      const float t = (plane.mFar - dFrom) / (dTo - dFrom);
      for (int i = 0; i < 3; i++)
        before[nBefore][i] = past[nPast][i] = from[i] + (to[i] - from[i]) * t;
      nBefore++;
      nPast++;
    }
  }
  for (int i = 1; i + 1 < nBefore; i++)
    emit(before[0], before[i], before[i + 1]);
  for (int i = 1; i + 1 < nPast; i++)
    emit(past[0], past[i], past[i + 1]);
}
