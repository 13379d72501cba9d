// Client polygons: free polygons handed in by effector, world polygons (drawn and fogged with the
// world) and screen polygons (pictures, glyphs and overlays of the 2D layer). Each list is a fixed
// pool of elements that the renderer's polygon operations fill and the frame empties again.
#pragma once

#include <cstdint>

#include "RenderDll/Common/RendElements/RendElement.h"

// Vertices a client polygon holds, and the fan indices of that many.
const int MAX_CLIENTPOLY_VERTS = 16;
const int MAX_CLIENTPOLY_INDICES = 3 * (MAX_CLIENTPOLY_VERTS - 2);
// Polygons of each pool a frame can hold; further ones are dropped.
const int MAX_CLIENTPOLYS = 2048;

// A world polygon's vertex as stored (texture coordinates before the colour, unlike the vertices
// handed in).
struct SClientPolyVertex
{
  float mPos[3];
  float mSt[2];
  uint8_t mColor[4];           // R, G, B, A
};
static_assert(sizeof(SClientPolyVertex) == 24, "6 words a vertex");

// A screen polygon's vertex as stored: pixels from the top-left corner.
struct SClientPoly2DVertex
{
  float mPos[2];
  float mSt[2];
  uint8_t mColor[4];           // R, G, B, A
};
static_assert(sizeof(SClientPoly2DVertex) == 20, "5 words a vertex");

// What both kinds keep besides their vertices.
struct SClientPolyHeader
{
  SEffector* mpEffector;       // the polygon's effector (also called mEffector); never null
  int16_t mnVerts;             // 3 to MAX_CLIENTPOLY_VERTS
  int16_t mnIndices;           // 3 x mnVerts - 6
  uint8_t mIndices[MAX_CLIENTPOLY_INDICES];  // the fan (0, i + 1, i + 2), i = 0 .. mnVerts - 3
};

// A world polygon of the pool gClientPolys (type 7); its vertices are in world space.
class CREClientPoly : public CRendElement, public SClientPolyHeader
{
public:
  CREClientPoly();
  // Adds the polygon to the batch: its fan's indices, then its vertices in the batch's kind.
  void mfFillRB() override;                                             // 1
  CRendElement* mfClone() override;                                     // 8

  SClientPolyVertex mVerts[MAX_CLIENTPOLY_VERTS];
};

// A screen polygon of the pool gClientPolys2D (type 8).
class CREClientPoly2D : public CRendElement, public SClientPolyHeader
{
public:
  CREClientPoly2D();
  // Adds the polygon to a screen batch, each vertex in the fixed screen layout.
  void mfFillRB() override;                                             // 1
  CRendElement* mfClone() override;                                     // 8

  SClientPoly2DVertex mVerts[MAX_CLIENTPOLY_VERTS];
};

// The pools and the number of polygons each holds this frame.
extern CREClientPoly gClientPolys[MAX_CLIENTPOLYS];
extern CREClientPoly2D gClientPolys2D[MAX_CLIENTPOLYS];
extern int gnClientPolys, gnClientPolys2D;

// Drops what the lists hold of an effector that is going: its polygons in both pools (the host's
// pictures queued and not yet flushed, over a close or a free) and the render items keyed by it.
void ForgetEffectorPolys(const SEffector* ef);

// The frame's counters of the status report, zeroed with the frame statistics.
extern int gnClientPolysRendered;   // world polygons filled into batches
extern int gnClientPolysOccluded;   // world polygons tested against the frustum
extern int gnClientPolyVerts;       // vertices and indices the world polygons filled
extern int gnClientPolyIndices;

// Counts one tested polygon; 1 when the frustum rejects its box, else 0.
int ClientPolyOcclude(const float* mins, const float* maxs);

// Fills `indices` with the fan of `count` vertices (3 to MAX_CLIENTPOLY_VERTS); returns the index
// count, 3 x count - 6.
int ClientPolyFan(int count, uint8_t* indices);

// Packs a colour of four floats (0 to 1) as the bytes R, G, B, A (times 255, truncated).
uint32_t ClientPolyPackColor(const float* rgba);
