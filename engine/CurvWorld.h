// Collision of moving boxes with curved patches, shared with the engine: each patch becomes, once,
// a set of convex facets (a surface plane closed by border and bevel planes), which the host's
// traces and position tests are clipped against.
#pragma once

#include "Shared/HostServices.h"
#include "Shared/VecMath.h"

// Limits of one patch's collision data; the builder stops at each of them and reports it.
const int MAX_PATCH_PLANES = 2048;
const int MAX_PATCH_FACETS = 1024;
const int MAX_FACET_BORDERS = 26;      // edges, bevels and the back side together
const int MAX_POINTS_ON_WINDING = 64;
const int MAX_PGRID_SIZE = 129;        // points of the working grid in each direction

// How far in front of a surface a trace stops.
const float SURFACE_CLIP_EPSILON = 0.125f;

struct SPatchPlane
{
  float mNormal[3];       // unit
  float mDist;            // normal . point for points on the plane
  int mSignBits;          // bit i: normal component i is negative
  int mNearestNormal;     // index into gVertexNormals
};

struct SFacet
{
  int mSurfacePlane;                       // plane index
  int mnBorders;                           // at most MAX_FACET_BORDERS; the last is the back side
  int mBorderPlanes[MAX_FACET_BORDERS];    // plane indexes
  int mBorderInward[MAX_FACET_BORDERS];    // 1 the facet lies in front, 0 behind, -1 on it (as 1)
  int mBorderNoAdjust[MAX_FACET_BORDERS];  // 1 where the border is the neighbouring triangle's plane
};

// One patch's collision data, made by CCurvWorld::mfCreatePatchFacets and owned by the curve
// element; freed with PatchCollideFree.
struct SPatchCollide
{
  float mMins[3], mMaxs[3];   // all points of the final grid, widened by 1
  int mnPlanes;
  SPatchPlane* mpPlanes;      // owned
  int mnFacets;
  SFacet* mpFacets;           // owned
  float (*mpFacetBounds)[6];  // owned; per facet: mins, maxs of its polygon widened by 1
};


// A polygon of the facet builder, allocated with room for its expected points only: never copy
// one by value.
struct SWinding
{
  int mnPoints;                               // 0xDEADDEAD once freed
  float mPoints[MAX_POINTS_ON_WINDING][3];    // as many as allocated
};

// The working grid of the builder: points by column and row.
struct SPatchGrid
{
  int mnWidth, mnHeight;
  int mbWrapWidth, mbWrapHeight;
  float mPoints[MAX_PGRID_SIZE][MAX_PGRID_SIZE][3];   // [column][row]
};

class CCurvWorld
{
public:
  // The collision data of a width x height control grid (odd sizes, 3 to 129), points row after
  // row with `stride` floats from one position to the next. Null after a report for bad sizes.
  static SPatchCollide* mfCreatePatchFacets(int width, int height, const float* points,
                                            int stride = 3);

  // Lowers the result's fraction when the swept box hits the patch sooner; `pointTrace` non-zero
  // takes the per-plane variant.
  static void mfTraceThroughPatch(const STraceWork* work, const float* start, const float* end,
                                  STraceResult* result, const SPatchCollide* pc, int pointTrace);
  static void mfTraceThroughFacets(const STraceWork* work, const float* start, const float* end,
                                   STraceResult* result, const SPatchCollide* pc);
  // 1 when the box at `position` touches the patch. With `bestPlane` and `bestDepth` given, a
  // shallow contact replaces them with the contact plane (a process-wide record) and its depth.
  static int mfPositionTest(const STraceWork* work, const float* position, const SPatchCollide* pc,
                            SPlane** bestPlane, float* bestDepth);
  // Clips the segment start-end to the back of the plane: 0 when it stays wholly in front; the
  // enter fraction grows only for a segment that crosses into the back (then *hit = 1), the leave
  // fraction shrinks only for one that crosses out of it.
  static int mfClipTraceToPlane(const float* plane, const float* start, const float* end,
                                float* enter, float* leave, int* hit);

  // Steps of the builder, on the process-wide plane and facet arrays.
  static void mfSubdivideGrid(SPatchGrid* grid);
  static void mfRemoveDegenerate(SPatchGrid* grid);
  static void mfTransposeGrid(SPatchGrid* grid);
  static void mfPatchCollideFromGrid(SPatchGrid* grid, SPatchCollide* pc);
  // The first plane (in plane order) pointing the triangle's way with all three points within 0.1
  // of it, else the triangle's plane appended; -1 for a degenerate triangle or a full array.
  static int mfFindPlane(const float* p1, const float* p2, const float* p3);
  // The first plane equal to the four floats (mfPlaneEqual) either way round, with *flipped set
  // as it says; else the plane appended with *flipped 0.
  static int mfFindOrAppendPlane(const float* plane, int* flipped);
  static int mfEdgePlaneNum(const SPatchGrid* grid, const int (*gridPlanes)[MAX_PGRID_SIZE][2],
                            int i, int j, int type);
  static void mfSetBorderInward(SFacet* facet, const SPatchGrid* grid, int i, int j, int which);
  static int mfValidateFacet(SFacet* facet);
  static void mfAddFacetBevels(SFacet* facet);
  static int mfPlaneEqual(const SPatchPlane* p, const float* plane, int* flipped);

  // Windings: allocated through the host with the tag "malloc".
  static SWinding* mfAllocWinding(int points);
  // Frees the winding and clears the caller's pointer; a cleared pointer is reported, not freed.
  static void mfFreeWinding(SWinding** w);
  static SWinding* mfBaseWindingForPlane(const float* normal, float dist);
  // Keeps the part in front of the plane: *w becomes the clipped winding, or null when nothing
  // is left (the old one is freed).
  static void mfClipWinding(SWinding** w, const float* normal, float dist, float epsilon);
  // The same two on a winding of full size the caller owns (the builder's own, on its stack):
  // false, and no points, when nothing is left.
  static bool mfBaseWindingInto(SWinding* w, const float* normal, float dist);
  static bool mfClipWindingInPlace(SWinding* w, const float* normal, float dist, float epsilon);
  static void mfWindingBounds(const SWinding* w, float* mins, float* maxs);

  // What the builder has made so far (the process-wide arrays): for tests.
  static int mfNumPlanes();
  static const SPatchPlane* mfPlanes();
};

// Frees the record and its arrays; null is ignored.
void PatchCollideFree(SPatchCollide* pc);
