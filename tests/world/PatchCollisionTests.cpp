// Patch collision: the facets a patch is cut into, traces of points and boxes against a
// parabolic cylinder whose hits are known in closed form, traces that graze its borders,
// position tests, the plane clip around its epsilon, and the builder's limits.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/CurvWorld.h"
#include "tests/world/WorldTestSupport.h"

namespace {

// Control points (3 floats each) of a width x height grid, row after row.
typedef std::vector<float> Points;

// A parabolic cylinder: the curve (0, 0), (256, 256), (512, 0) in x and z, drawn out along y from
// 0 to 256. Its surface is z = x (1 - x / 512); the collision grid keeps the points at x = 0,
// 128, 256, 384, 512 (the halves of each chord leave the curve by less than 16 units).
Points Cylinder()
{
  Points p;
  const float xz[3][2] = {{0, 0}, {256, 256}, {512, 0}};
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      p.insert(p.end(), {xz[i][0], 128.0f * j, xz[i][1]});
  return p;
}

float CylinderZ(float x)
{
  return x * (1 - x / 512);
}

// The chords the collision grid follows.
float ChordZ(float x, float* slope)
{
  const float knots[5] = {0, 96, 128, 96, 0};
  const int k = x >= 512 ? 3 : (int)(x / 128);
  *slope = (knots[k + 1] - knots[k]) / 128;
  return knots[k] + *slope * (x - 128.0f * k);
}

// A flat grid at z = 0, 128 units on a side, its middle column raised by `rise`.
Points Raised(float rise)
{
  Points p;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      p.insert(p.end(), {64.0f * i, 64.0f * j, i == 1 ? rise : 0.0f});
  return p;
}

// The trace work of a box (relative bounds) swept from start to end.
STraceWork Work(float half, const float* start, const float* end)
{
  STraceWork w{};
  for (int k = 0; k < 3; k++)
  {
    w.mMins[k] = fminf(start[k], end[k]) - half;
    w.mMaxs[k] = fmaxf(start[k], end[k]) + half;
  }
  for (int s = 0; s < 8; s++)
    for (int k = 0; k < 3; k++)
      w.mOffsets[s][k] = (s >> k & 1) ? half : -half;
  return w;
}

class CPatchCollisionTest : public CWorldTest
{
protected:
  ~CPatchCollisionTest() override
  {
    for (SPatchCollide* pc : mCollides)
      PatchCollideFree(pc);
  }

  SPatchCollide* Build(const Points& p, int width = 3, int height = 3)
  {
    SPatchCollide* pc = CCurvWorld::mfCreatePatchFacets(width, height, p.data());
    if (pc)
      mCollides.push_back(pc);
    return pc;
  }

  // The fraction of a trace of a box of half size `half`; 0 is a point, traced by the per-plane
  // variant (a point cannot get inside a facet's volume, which has no thickness then).
  float Trace(const SPatchCollide* pc, float half, const float* start, const float* end,
              STraceResult* result = nullptr)
  {
    const int pointTrace = half == 0;
    STraceResult local{};
    STraceResult* r = result ? result : &local;
    r->mFraction = 1;
    const STraceWork w = Work(half, start, end);
    CCurvWorld::mfTraceThroughPatch(&w, start, end, r, pc, pointTrace);
    return r->mFraction;
  }

  std::vector<SPatchCollide*> mCollides;
};

TEST_F(CPatchCollisionTest, AFlatPatchIsOneFacetClosedByItsEdgesAndItsBackSide)
{
  const SPatchCollide* pc = Build(Raised(0));
  ASSERT_NE(pc, nullptr);
  ASSERT_EQ(pc->mnFacets, 1);
  const SFacet& f = pc->mpFacets[0];
  // Four edges, no bevel (each would repeat an edge or the surface), the back side.
  ASSERT_EQ(f.mnBorders, 5);
  EXPECT_EQ(f.mBorderPlanes[4], f.mSurfacePlane);
  EXPECT_EQ(f.mBorderInward[4], 1);
  EXPECT_EQ(pc->mnPlanes, 5);
  EXPECT_FLOAT_EQ(pc->mpPlanes[f.mSurfacePlane].mNormal[2], 1);
  // Bounds widened by 1.
  EXPECT_FLOAT_EQ(pc->mMins[0], -1);
  EXPECT_FLOAT_EQ(pc->mMaxs[1], 129);
  EXPECT_FLOAT_EQ(pc->mMaxs[2], 1);
}

TEST_F(CPatchCollisionTest, ACurveFarFromItsChordIsSubdividedAndANearOneCollapses)
{
  struct Case { float rise; int facets; };
  const Case kCases[] = {{40, 2}, {20, 1}};   // the curve 20 and 10 units off its chord
  for (const Case& k : kCases)
  {
    const SPatchCollide* pc = Build(Raised(k.rise));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->mnFacets, k.facets) << k.rise;
  }
}

TEST_F(CPatchCollisionTest, BadSizesAreReportedAndBuildNothing)
{
  struct Case { int width, height; const char* error; };
  const Case kCases[] = {
    {1, 3, "CCurvWorld::mfCreatePatchFacets: bad parameters (1 3)\n"},
    {4, 3, "CCurvWorld::mfCreatePatchFacets: even sizes are invalid for beziers meshes (4 3)\n"},
    {131, 3, "CCurvWorld::mfCreatePatchFacets: source is > MAX_PGRID_SIZE\n"},
  };
  const Points many(131 * 3 * 3, 0.0f);
  for (const Case& k : kCases)
  {
    mHost.mConsole.Clear();
    EXPECT_EQ(CCurvWorld::mfCreatePatchFacets(k.width, k.height, many.data()), nullptr);
    EXPECT_EQ(Errors(), k.error);
  }
}

TEST_F(CPatchCollisionTest, PointTracesHitTheChordsOfTheCylinderStoppingShortOfThem)
{
  const SPatchCollide* pc = Build(Cylinder());
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->mnFacets, 4);
  // Straight down from 300 to -100 at x.
  for (float x : {20.0f, 64.0f, 127.0f, 200.0f, 300.0f, 450.0f, 500.0f})
  {
    const float start[3] = {x, 100, 300}, end[3] = {x, 100, -100};
    STraceResult r{};
    const float f = Trace(pc, 0, start, end, &r);
    float slope;
    const float chord = ChordZ(x, &slope);
    const float nz = 1 / sqrtf(1 + slope * slope);
    // The stop lies SURFACE_CLIP_EPSILON in front of the chord along its normal.
    EXPECT_NEAR(f, (300 - chord - SURFACE_CLIP_EPSILON / nz) / 400, 1e-4) << x;
    EXPECT_NEAR(r.mNormal[2], nz, 1e-4) << x;
    EXPECT_NEAR(r.mNormal[0], -slope * nz, 1e-4) << x;
    // Against the cylinder itself: the chords lie within 8 units below it.
    const float z = 300 - 400 * f;
    EXPECT_LE(z, CylinderZ(x) + 0.25f) << x;
    EXPECT_GE(z, CylinderZ(x) - 8) << x;
  }
  // Upwards from underneath: the back side lets points and boxes through.
  const float below[3] = {200, 100, -100}, above[3] = {200, 100, 300};
  EXPECT_EQ(Trace(pc, 0, below, above), 1);
  EXPECT_EQ(Trace(pc, 8, below, above), 1);
}

TEST_F(CPatchCollisionTest, BoxTracesStopWhereTheBoxFirstTouchesTheChords)
{
  const SPatchCollide* pc = Build(Cylinder());
  ASSERT_NE(pc, nullptr);
  // x of a box of half size 8 going down -> the height of its centre at the stop
  struct Case { float x, centre, cylinder; };
  const Case kCases[] = {
    // At the ridge the box rests on its top edge: 128 + 8, stopped by the top bevel.
    {256, 136 + SURFACE_CLIP_EPSILON, 136},
    // In the first chord (slope 0.75) the box's corner at x = 72 touches it: 54 + 8, and the
    // surface plane stops it 0.125 along its normal (0.8 of it upwards).
    {64, 62 + SURFACE_CLIP_EPSILON / 0.8f, CylinderZ(72) + 8},
  };
  for (const Case& k : kCases)
  {
    const float start[3] = {k.x, 100, 300}, end[3] = {k.x, 100, -100};
    const float z = 300 - 400 * Trace(pc, 8, start, end);
    EXPECT_NEAR(z, k.centre, 1e-2) << k.x;
    EXPECT_NEAR(z, k.cylinder, 8.5f) << k.x;
  }
}

TEST_F(CPatchCollisionTest, ABoxGrazingTheSideBorderHitsOnlyWhenItOverlapsTheEdge)
{
  const SPatchCollide* pc = Build(Cylinder());
  ASSERT_NE(pc, nullptr);
  // How far the box (half size 8) reaches past the patch's side at y = 0, going down at x = 200.
  struct Case { float overlap; bool hit; };
  const Case kCases[] = {{0.2f, true}, {0, true}, {-0.05f, false}, {-0.2f, false}, {-3, false}};
  for (const Case& k : kCases)
  {
    const float y = -8 + k.overlap;
    const float start[3] = {200, y, 300}, end[3] = {200, y, -100};
    EXPECT_EQ(Trace(pc, 8, start, end) < 1, k.hit) << k.overlap;
  }
  // Sliding along the flat patch, just above it, is no hit either.
  const SPatchCollide* flat = Build(Raised(0));
  const float start[3] = {-50, 64, 0.05f}, end[3] = {200, 64, 0.05f};
  EXPECT_EQ(Trace(flat, 0, start, end), 1);
}

TEST_F(CPatchCollisionTest, PositionTestsReportContactAndAShallowContactsPlane)
{
  const SPatchCollide* pc = Build(Cylinder());
  ASSERT_NE(pc, nullptr);
  // half size, centre height at x = 256 -> contact, plane given
  struct Case { float half, z; int contact; bool plane; };
  const Case kCases[] = {
    {8, 140, 0, false},    // 4 above the ridge
    {8, 134, 1, true},     // 2 into it
    {32, 140, 1, false},   // 20 into it: stuck, no plane to push out along
    {8, -50, 0, false},    // below the patch
  };
  for (const Case& k : kCases)
  {
    const float at[3] = {256, 100, k.z};
    const STraceWork w = Work(k.half, at, at);
    SPlane* plane = nullptr;
    float depth = 0;
    EXPECT_EQ(CCurvWorld::mfPositionTest(&w, at, pc, &plane, &depth), k.contact) << k.z;
    EXPECT_EQ(CCurvWorld::mfPositionTest(&w, at, pc, nullptr, nullptr), k.contact) << k.z;
    ASSERT_EQ(plane != nullptr, k.plane) << k.half << " " << k.z;
    if (!plane)
      continue;
    EXPECT_NEAR(plane->mNormal[2], 0.9701f, 1e-3);
    EXPECT_NEAR(depth, 0.9701f * 6 - (0.2425f * 8 + 0.9701f * 8), 1e-2);
    // A caller already holding a shallower contact keeps it.
    float held = -1;
    SPlane mine{};
    SPlane* heldPlane = &mine;
    EXPECT_EQ(CCurvWorld::mfPositionTest(&w, at, pc, &heldPlane, &held), 1);
    EXPECT_EQ(heldPlane, &mine);
    EXPECT_EQ(held, -1);
  }
}

// Wherever a box's trace stops on the patch, the box one unit further in touches it and is given
// a plane to push out along: the contact plane comes from the facets the box touches, borders
// read on the side each facet lies. (Reading only "no border in front" would give no plane for
// most shallow contacts, since many facets lie in front of their borders.)
TEST_F(CPatchCollisionTest, EveryShallowContactGetsAPlane)
{
  const SPatchCollide* pc = Build(Cylinder());
  ASSERT_NE(pc, nullptr);
  int contacts = 0;
  for (float x = 12; x <= 500; x += 7)
    for (float y = 10; y <= 246; y += 59)
    {
      const float start[3] = {x, y, 300}, end[3] = {x, y, -100};
      const float f = Trace(pc, 8, start, end);
      if (f >= 1)
        continue;
      const float at[3] = {x, y, 300 - 400 * f - 1};
      const STraceWork w = Work(8, at, at);
      SPlane* plane = nullptr;
      float depth = 0;
      ASSERT_EQ(CCurvWorld::mfPositionTest(&w, at, pc, &plane, &depth), 1) << x << " " << y;
      EXPECT_NE(plane, nullptr) << x << " " << y;
      contacts++;
    }
  EXPECT_GT(contacts, 200);
}

// A box not centred on its origin stops where the same box centred on its middle stops: the
// borders that the facet lies in front of are pushed out by the box's corner on their negated
// side. (Their own sign bits would pick the wrong corner and let such boxes through.)
TEST_F(CPatchCollisionTest, ABoxOffItsOriginStopsWhereTheCentredBoxStops)
{
  const SPatchCollide* pc = Build(Cylinder());
  ASSERT_NE(pc, nullptr);
  const float lo[3] = {-2, -14, -6}, hi[3] = {14, 2, 10};  // 16 a side, centre (6, -6, 2)
  for (float x = 0; x <= 512; x += 16)
    for (float y : {-9.0f, 40.0f, 250.0f, 262.0f})
    {
      const float start[3] = {x, y, 300}, end[3] = {x - 40, y + 10, -100};
      STraceWork w{};
      for (int k = 0; k < 3; k++)
      {
        w.mMins[k] = fminf(start[k], end[k]) + lo[k];
        w.mMaxs[k] = fmaxf(start[k], end[k]) + hi[k];
      }
      for (int s = 0; s < 8; s++)
        for (int k = 0; k < 3; k++)
          w.mOffsets[s][k] = (s >> k & 1) ? hi[k] : lo[k];
      STraceResult off{};
      off.mFraction = 1;
      CCurvWorld::mfTraceThroughPatch(&w, start, end, &off, pc, 0);
      const float cs[3] = {x + 6, y - 6, 302}, ce[3] = {x - 34, y + 4, -98};
      EXPECT_NEAR(off.mFraction, Trace(pc, 8, cs, ce), 1e-4) << x << " " << y;
    }
}

TEST_F(CPatchCollisionTest, ARingIsHitAcrossItsSeamAsAnywhereElse)
{
  // Nine columns around a square of half side 64, first and last the same; three rows up z.
  const float ring[9][2] = {{64, 0}, {64, 64}, {0, 64}, {-64, 64}, {-64, 0},
                            {-64, -64}, {0, -64}, {64, -64}, {64, 0}};
  Points p;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 9; i++)
      p.insert(p.end(), {ring[i][0], ring[i][1], 64.0f * j});
  const SPatchCollide* pc = Build(p, 9, 3);
  ASSERT_NE(pc, nullptr);
  // Inwards, half a unit to either side of the seam at (64, 0), and beside the point (-64, 0) of
  // the curve on the far side: the same distance to the surface.
  const float starts[3][3] = {{200, 0.5f, 64}, {200, -0.5f, 64}, {-200, 0.5f, 64}};
  for (const float* start : starts)
  {
    const float end[3] = {0, start[1], 64};
    EXPECT_NEAR(200 * Trace(pc, 0, start, end), 136, 0.5f) << start[0] << " " << start[1];
  }
}

TEST_F(CPatchCollisionTest, ThePlaneClipMovesEachFractionOnlyUnderItsOwnCondition)
{
  const float plane[4] = {0, 0, 1, 0};
  // start and end heights, the fractions before -> result, fractions after, hit
  struct Case { float d1, d2, enter, leave; int result; float enterAfter, leaveAfter; int hit; };
  const float e = SURFACE_CLIP_EPSILON;
  const Case kCases[] = {
    {1, 0.2f, -1, 1, 0, -1, 1, 0},                     // ends 0.125 or more in front
    {1, e, -1, 1, 0, -1, 1, 0},
    {1, 0.124f, -1, 1, 1, (1 - e) / 0.876f, 1, 1},     // just crosses into the epsilon
    {1, -1, -1, 1, 1, (1 - e) / 2, 1, 1},
    {1, -1, 0.9f, 1, 1, 0.9f, 1, 0},                   // a later entry stands
    {0.1f, -1, -1, 1, 1, 0, 1, 1},                     // starts within the epsilon: at 0
    {0.05f, 0.1f, -1, 1, 0, -1, 1, 0},                 // moving away in front
    {0.1f, 0.1f, -1, 1, 0, -1, 1, 0},                  // parallel in front
    {-1, -0.5f, 0.3f, 0.7f, 1, 0.3f, 0.7f, 0},         // wholly behind: nothing changes
    {0, 0, 0.3f, 0.7f, 1, 0.3f, 0.7f, 0},
    {-1, 1, 0.3f, 0.7f, 1, 0.3f, (-1 + e) / -2, 0},    // leaves: only the leave fraction
    {-1, 1, 0.3f, 0.2f, 1, 0.3f, 0.2f, 0},             // an earlier leave stands
    {-0.1f, 2, -1, 1, 1, -1, (-0.1f + e) / -2.1f, 0},  // leaving fraction below 0 is kept
  };
  for (const Case& k : kCases)
  {
    const float start[3] = {5, 5, k.d1}, end[3] = {7, 5, k.d2};
    float enter = k.enter, leave = k.leave;
    int hit = -1;
    EXPECT_EQ(CCurvWorld::mfClipTraceToPlane(plane, start, end, &enter, &leave, &hit), k.result)
      << k.d1 << " " << k.d2;
    EXPECT_NEAR(enter, k.enterAfter, 1e-6) << k.d1 << " " << k.d2;
    EXPECT_NEAR(leave, k.leaveAfter, 1e-6) << k.d1 << " " << k.d2;
    EXPECT_EQ(hit, k.hit) << k.d1 << " " << k.d2;
  }
}

TEST_F(CPatchCollisionTest, TheBuilderStopsAtItsLimitsAndSaysSoOnce)
{
  // A 9 x 9 grid of alternate heights: subdivided to the grid's limit of 129 points.
  Points p;
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 9; i++)
      p.insert(p.end(), {256.0f * i, 256.0f * j, (i + j) % 2 ? 3000.0f : 0.0f});
  const SPatchCollide* pc = Build(p, 9, 9);
  ASSERT_NE(pc, nullptr);
  EXPECT_LE(pc->mnPlanes, MAX_PATCH_PLANES);
  EXPECT_LE(pc->mnFacets, MAX_PATCH_FACETS);
  EXPECT_GT(pc->mnFacets, 0);
  for (int f = 0; f < pc->mnFacets; f++)
  {
    const SFacet& facet = pc->mpFacets[f];
    ASSERT_LE(facet.mnBorders, MAX_FACET_BORDERS);
    for (int k = 0; k < facet.mnBorders; k++)
      ASSERT_LT(facet.mBorderPlanes[k], pc->mnPlanes);
  }
  const std::string errors = Errors();
  EXPECT_TRUE(errors == "MAX_PATCH_PLANES" || errors == "MAX_PATCH_FACETS" ||
              errors == "MAX_PATCH_PLANESMAX_PATCH_FACETS")
    << errors;
  // Traces still run over what was kept.
  const float start[3] = {1000, 1000, 5000}, end[3] = {1000, 1000, -5000};
  EXPECT_LE(Trace(pc, 4, start, end), 1);
}

TEST_F(CPatchCollisionTest, AWindingFreedTwiceIsReportedWithoutTouchingTheFreedBlock)
{
  const float up[3] = {0, 0, 1};
  SWinding* w = CCurvWorld::mfBaseWindingForPlane(up, 10);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->mnPoints, 4);
  EXPECT_FLOAT_EQ(w->mPoints[0][2], 10);
  CCurvWorld::mfFreeWinding(&w);
  EXPECT_EQ(w, nullptr);
  CCurvWorld::mfFreeWinding(&w);
  EXPECT_EQ(Levels(), "mfFreeWinding: freed a freed winding\n");
  const float none[3] = {0, 0, 0};
  EXPECT_EQ(CCurvWorld::mfBaseWindingForPlane(none, 0), nullptr);
  EXPECT_EQ(Errors(), "CCurvWorld::mfBaseWindingForPlane: no axis found");
}

TEST_F(CPatchCollisionTest, AClipThatWouldPassSixtyFourPointsLeavesNoWinding)
{
  // A convex polygon of 64 points around the z axis; cutting one corner off adds a point.
  SWinding* w = CCurvWorld::mfAllocWinding(MAX_POINTS_ON_WINDING);
  ASSERT_NE(w, nullptr);
  w->mnPoints = MAX_POINTS_ON_WINDING;
  for (int i = 0; i < MAX_POINTS_ON_WINDING; i++)
  {
    const float a = 6.2831853f * i / MAX_POINTS_ON_WINDING;
    w->mPoints[i][0] = 100 * cosf(a);
    w->mPoints[i][1] = 100 * sinf(a);
    w->mPoints[i][2] = 0;
  }
  const float towardsCentre[3] = {-1, 0, 0};
  CCurvWorld::mfClipWinding(&w, towardsCentre, -99.9f, 0.01f);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(Errors(), "CCurvWorld::mfClipWinding: MAX_POINTS_ON_WINDING");
}

TEST_F(CPatchCollisionTest, BevelsStopOneBorderShortOfTheLimitAndTheBackSideStillCloses)
{
  // A diamond on the plane z = 0: its four slanted edges leave four axial bevels to add.
  ASSERT_NE(Build(Raised(0)), nullptr);
  const float c[4][3] = {{0, -50, 0}, {50, 0, 0}, {0, 50, 0}, {-50, 0, 0}};
  const float up[3] = {0, 0, 1};
  SFacet f{};
  f.mSurfacePlane = CCurvWorld::mfFindPlane(c[0], c[2], c[1]);
  ASSERT_GE(f.mSurfacePlane, 0);
  ASSERT_FLOAT_EQ(CCurvWorld::mfPlanes()[f.mSurfacePlane].mNormal[2], 1);
  int edges[4];
  for (int e = 0; e < 4; e++)
  {
    const float* a = c[e];
    const float* b = c[(e + 1) % 4];
    const float raised[3] = {a[0] + up[0], a[1] + up[1], a[2] + 4};
    edges[e] = CCurvWorld::mfFindPlane(a, b, raised);
    ASSERT_GE(edges[e], 0);
  }
  // The edges over and over, up to 24 borders.
  for (int k = 0; k < 24; k++)
  {
    f.mBorderPlanes[k] = edges[k % 4];
    f.mnBorders++;
  }
  const SPatchPlane& e0 = CCurvWorld::mfPlanes()[edges[0]];
  const float centre[3] = {0, 0, 0};
  const int inward = VecDot(centre, e0.mNormal) - e0.mDist > 0 ? 1 : 0;
  for (int k = 0; k < 24; k++)
    f.mBorderInward[k] = inward;
  ASSERT_EQ(CCurvWorld::mfValidateFacet(&f), 1);
  CCurvWorld::mfAddFacetBevels(&f);
  ASSERT_EQ(f.mnBorders, MAX_FACET_BORDERS);
  EXPECT_EQ(f.mBorderPlanes[MAX_FACET_BORDERS - 1], f.mSurfacePlane);
  EXPECT_EQ(f.mBorderInward[MAX_FACET_BORDERS - 1], 1);
  EXPECT_EQ(Errors(), "CCurvWorld::mfAddFacetBevels: too many bevels\n");
}

// The builder's plane lookups against searches of every plane in order, on random triangles and
// planes: triangles near a few planes (most find one), slivers and points far from the origin
// (whose rounding the lookup must allow for), and planes within and just past the tolerances of
// equal planes, either way round; the last round about a patch far from the origin, from whose
// first point the lookups measure distances.
TEST_F(CPatchCollisionTest, PlaneLookupsFindTheFirstPlaneASearchInOrderFinds)
{
  uint32_t seed = 777;
  auto unit = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (float)((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  auto around = [&](float span) { return (unit() * 2 - 1) * span; };
  // The first plane the triangle's search takes, else what an append gives.
  auto firstForTriangle = [](const float* p1, const float* p2, const float* p3) {
    float a[3], b[3], n[3];
    for (int k = 0; k < 3; k++)
    {
      a[k] = p3[k] - p1[k];
      b[k] = p2[k] - p1[k];
    }
    VecCross(a, b, n);
    if (!(VecNormalize(n) > 0))
      return -1;
    for (int i = 0; i < CCurvWorld::mfNumPlanes(); i++)
    {
      const SPatchPlane& p = CCurvWorld::mfPlanes()[i];
      if (VecDot(n, p.mNormal) < 0)
        continue;
      if (fabsf(VecDot(p1, p.mNormal) - p.mDist) > 0.1f || fabsf(VecDot(p2, p.mNormal) - p.mDist) > 0.1f ||
          fabsf(VecDot(p3, p.mNormal) - p.mDist) > 0.1f)
        continue;
      return i;
    }
    return CCurvWorld::mfNumPlanes();
  };
  auto firstEqual = [](const float* plane, int* flipped) {
    for (int i = 0; i < CCurvWorld::mfNumPlanes(); i++)
      if (CCurvWorld::mfPlaneEqual(&CCurvWorld::mfPlanes()[i], plane, flipped))
        return i;
    *flipped = 0;
    return CCurvWorld::mfNumPlanes();
  };

  for (int round = 0; round < 5; round++)
  {
    float shift[3] = {0, 0, 0};
    if (round == 4)
      shift[0] = 45000, shift[1] = -38000, shift[2] = 700;
    Points patch = Raised(0);
    for (size_t v = 0; v < patch.size(); v++)
      patch[v] += shift[v % 3];
    ASSERT_NE(Build(patch), nullptr);  // starts the plane array afresh
    // A few base planes the triangles lie near.
    float bases[6][4];
    for (auto& b : bases)
    {
      float n[3] = {around(1), around(1), around(1)};
      if (round == 0)
        n[0] = n[1] = 0, n[2] = 1;
      VecNormalize(n);
      memcpy(b, n, sizeof(n));
      b[3] = around(round == 3 ? 50000 : 500) + VecDot(n, shift);
    }
    for (int i = 0; i < 500; i++)
    {
      SCOPED_TRACE(std::to_string(round) + " triangle " + std::to_string(i));
      const float* b = bases[i % 6];
      const float size = i % 7 == 0 ? 0.3f : i % 5 == 0 ? 2000.0f : 40.0f;
      const float far = round == 3 ? 60000.0f : 300.0f;
      float centre[3] = {shift[0] + around(far), shift[1] + around(far), shift[2] + around(far)};
      // Onto the base plane, then each point moved off it by up to 0.12.
      const float off = VecDot(centre, b) - b[3];
      for (int k = 0; k < 3; k++)
        centre[k] -= off * b[k];
      float pts[3][3];
      for (auto& p : pts)
      {
        float d[3] = {around(size), around(size), around(size)};
        const float along = VecDot(d, b);
        for (int k = 0; k < 3; k++)
          p[k] = centre[k] + d[k] - along * b[k] + around(0.12f) * b[k];
      }
      const int expect = firstForTriangle(pts[0], pts[1], pts[2]);
      ASSERT_EQ(CCurvWorld::mfFindPlane(pts[0], pts[1], pts[2]), expect);
    }
    for (int i = 0; i < 500; i++)
    {
      SCOPED_TRACE(std::to_string(round) + " plane " + std::to_string(i));
      const float* b = bases[i % 6];
      const float sign = i & 1 ? -1.0f : 1.0f;
      const float tilt = i % 3 == 0 ? 0.00015f : 0.00008f;
      float plane[4];
      for (int k = 0; k < 3; k++)
        plane[k] = sign * (b[k] + around(tilt));
      plane[3] = sign * (b[3] + around(0.03f));
      int expectFlipped = -1, flipped = -1;
      const int expect = firstEqual(plane, &expectFlipped);
      ASSERT_EQ(CCurvWorld::mfFindOrAppendPlane(plane, &flipped), expect);
      EXPECT_EQ(flipped, expectFlipped);
    }
    // Slivers, whose planes may turn about their long edge, in groups along a few lines as a thin
    // patch's cells come; at the end a plane of numbers that are not finite, which every later
    // search meets.
    for (int i = 0; i < 900; i++)
    {
      SCOPED_TRACE(std::to_string(round) + " sliver " + std::to_string(i));
      if (i == 850)
      {
        const float odd[4] = {NAN, 0, 1, 0};
        int flipped = -1;
        CCurvWorld::mfFindOrAppendPlane(odd, &flipped);
      }
      uint32_t lineSeed = (uint32_t)(i / 8 % 12) * 7919u + (uint32_t)round;
      auto lineUnit = [&lineSeed] {
        lineSeed = lineSeed * 1103515245u + 12345u;
        return (float)((lineSeed >> 8) & 0xFFFF) / 65535.0f * 2 - 1;
      };
      float dir[3] = {lineUnit(), lineUnit(), lineUnit()}, side[3] = {lineUnit(), lineUnit(), lineUnit()};
      VecNormalize(dir);
      const float across = VecDot(side, dir);
      for (int k = 0; k < 3; k++)
        side[k] -= across * dir[k];
      VecNormalize(side);
      const float far = round == 3 ? 60000.0f : 300.0f;
      const float length = i % 3 == 0 ? 20.0f : i % 3 == 1 ? 800.0f : 30000.0f;
      const float along = unit() * length, off = around(i % 4 == 0 ? 0.02f : 0.3f);
      float pts[3][3];
      for (int k = 0; k < 3; k++)
      {
        pts[0][k] = shift[k] + lineUnit() * far + around(0.05f);
        pts[1][k] = pts[0][k] + length * dir[k];
        pts[2][k] = pts[0][k] + along * dir[k] + off * side[k];
      }
      const int expect = firstForTriangle(pts[0], pts[1], pts[2]);
      ASSERT_EQ(CCurvWorld::mfFindPlane(pts[0], pts[1], pts[2]), expect);
    }
    EXPECT_EQ(Errors(), "");
  }
}

}  // namespace
