// The silhouette of a batch's triangles seen from a light, for the stencil shadow volumes: per
// vertex the edges that start there, each marked with whether its triangle faces the light. An
// edge of a lit triangle whose way back belongs to no lit triangle lies on the silhouette.
#pragma once

#include <cstdint>

#include "RenderDll/Common/Batch/RenderBatch.h"

// The volume pass's limits: it reads at most this many vertices and indices of a batch.
const int SHADOW_MAX_VERTS = 1024;
const int SHADOW_MAX_INDICES = 6144;
// Edges a vertex keeps; later ones are dropped (and so not extruded).
const int SHADOW_MAX_EDGES = 32;
// How far the silhouette is pulled away from the light.
const float SHADOW_EXTRUDE = 512.0f;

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

// The edge tables of one batch. The caller owns the arrays: mnMaxVerts vertex entries and
// mnMaxTris triangle flags.
struct SShadowTables
{
  SShadowVertexEdges* mpEdges;
  int32_t* mpLit;              // per triangle, 1 when it faces the light
  int mnMaxVerts, mnMaxTris;
  int mnVerts;                 // vertices in use after ShadowBuildEdges
};

// Fills the tables from the first `nVerts` positions (three floats at the start of each
// `stride`-byte vertex) and the first `nIndices` indices, clamped to the tables' sizes, for a
// light in direction `light` (towards the light). A triangle with a corner outside the vertices
// in use takes no part.
void ShadowBuildEdges(SShadowTables& t, const unsigned char* verts, int stride, const RBIndex* indices,
                      int nVerts, int nIndices, const float* light);

// The first `nVerts` positions pulled SHADOW_EXTRUDE units away from the light, into out[v].
void ShadowExtrude(const unsigned char* verts, int stride, int nVerts, const float* light,
                   SRBNormal* out);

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
