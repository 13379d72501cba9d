// Curved patches: the tessellator's grid against the closed-form biquadratic surface, its error
// table and refusals; the curve element's level of detail, strips, culling, lights and clone; the
// world loader's patch surfaces, hostile sizes included.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/CurvWorld.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Curve.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/world/WorldTestSupport.h"
#include "tools/NullBackEnd/NullRender.h"

namespace {

// A 3 x 3 control grid: x = 64 column, y = 64 row, z = rise[column] + lift[row]; texture s grows
// as the square of the column, so that its interpolation is seen too.
std::vector<SCurveVertex> Controls(const float rise[3], const float lift[3], float spacing = 64)
{
  std::vector<SCurveVertex> c(9);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
    {
      SCurveVertex& v = c[j * 3 + i];
      v = SCurveVertex{};
      v.mPos[0] = spacing * i;
      v.mPos[1] = spacing * j;
      v.mPos[2] = rise[i] + lift[j];
      v.mSt[0] = 0.5f * i * i;
      v.mSt[1] = (float)j;
      v.mLmSt[0] = i / 2.0f;
      v.mLmSt[1] = j / 2.0f;
    }
  return c;
}

// The biquadratic surface of a 3 x 3 grid at (u, v): the first seven floats of a vertex, and the
// unit normal from its partial derivatives.
void Bezier(const std::vector<SCurveVertex>& c, float u, float v, float* out, float* normal)
{
  const float bu[3] = {(1 - u) * (1 - u), 2 * u * (1 - u), u * u};
  const float bv[3] = {(1 - v) * (1 - v), 2 * v * (1 - v), v * v};
  const float du[3] = {-2 * (1 - u), 2 - 4 * u, 2 * u};
  const float dv[3] = {-2 * (1 - v), 2 - 4 * v, 2 * v};
  float tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0};
  for (int f = 0; f < 7; f++)
    out[f] = 0;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
    {
      const float* p = &c[j * 3 + i].mPos[0];
      for (int f = 0; f < 7; f++)
        out[f] += bu[i] * bv[j] * p[f];
      for (int k = 0; k < 3; k++)
      {
        tu[k] += du[i] * bv[j] * p[k];
        tv[k] += bu[i] * dv[j] * p[k];
      }
    }
  VecCross(tu, tv, normal);
  VecNormalize(normal);
}

// How far the curve (0, 0), (64, 2 h), (128, 0) (h high at its middle) leaves its chord from parameter u0 to u1, at
// the middle: the error the tessellator gives the line it examined there is 1 / this.
float Deviation(float h, float u0, float u1)
{
  auto at = [h](float u, float* p) {
    p[0] = 128 * u;
    p[1] = 4 * h * u * (1 - u);
  };
  float a[2], c[2], m[2];
  at(u0, a);
  at(u1, c);
  at((u0 + u1) / 2, m);
  const float dx = c[0] - a[0], dz = c[1] - a[1];
  return fabsf((m[0] - a[0]) * dz - (m[1] - a[1]) * dx) / sqrtf(dx * dx + dz * dz);
}

class CRecordingRender : public CRender3DNull
{
public:
  CRecordingRender() : CRender3DNull(0, 0) {}
  void mfRB_End() override { mnEnds++; }
  int mnEnds = 0;
};

class CCurveTest : public CWorldTest
{
protected:
  CCurveTest()
  {
    SetVar("r_CurveSubdivisions", "4");
    SetVar("r_CurveLodBias", "150");
    SetVar("r_Curves", "1");
    for (int k = 0; k < 3; k++)
      for (int c = 0; c < 3; c++)
        gObjAxes[k][c] = k == c ? 1.0f : 0.0f;
    gCurView.mAxes[0][0] = 1;   // looking along +x
    gWorldElementStats = SWorldElementStats{};
  }
  ~CCurveTest() override
  {
    for (CRECurve* c : mCurves)
      RendElementDelete(c);
    gnDynLights = 0;
    gnRendItems = 0;
    gpRender = nullptr;
  }

  // The element of a 3 x 3 grid, deleted with the test.
  CRECurve* Tess(const std::vector<SCurveVertex>& controls, int width = 3, int height = 3)
  {
    CRECurve* c = gTess.mfTessCurve(width, height, controls.data());
    if (c)
      mCurves.push_back(c);
    return c;
  }

  // Arch along x (the curve leaves its chord by 20 units) on a gentle rise along y (by 6 units):
  // a 9 x 5 grid at the default subdivision of 4 units.
  CRECurve* Arch()
  {
    static const float rise[3] = {0, 40, 0}, lift[3] = {0, 12, 0};
    mArch = Controls(rise, lift);
    return Tess(mArch);
  }

  std::vector<CRECurve*> mCurves;
  std::vector<SCurveVertex> mArch;
};

TEST_F(CCurveTest, TheGridLiesOnTheBiquadraticSurfaceWithItsErrorsAndNormals)
{
  CRECurve* c = Arch();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mType, RE_CURVE);
  EXPECT_EQ(c->mFlags, 3);
  ASSERT_EQ(c->mnWidth, 9);
  ASSERT_EQ(c->mnHeight, 5);

  // Each line's error: 1 / the deviation it was last examined with (where the curve leaves the
  // chord of the part that ends or is split there); 0 where never set.
  const float columns[9] = {0, 1 / Deviation(20, 0, 0.25f), 1 / Deviation(20, 0, 0.5f),
                            1 / Deviation(20, 0.25f, 0.5f), 0, 1 / Deviation(20, 0.5f, 0.75f),
                            1 / Deviation(20, 0.5f, 1), 1 / Deviation(20, 0.75f, 1), 0};
  const float rows[5] = {0, 1 / Deviation(6, 0, 0.5f), 1 / Deviation(6, 0, 1),
                         1 / Deviation(6, 0.5f, 1), 0};
  for (int i = 0; i < 9; i++)
    EXPECT_NEAR(c->mpWidthLodErrors[i], columns[i], 1e-5) << i;
  for (int j = 0; j < 5; j++)
    EXPECT_NEAR(c->mpHeightLodErrors[j], rows[j], 1e-5) << j;

  // Positions, texture and lightmap coordinates at u = i / 8, v = j / 4; normals close to the
  // surface's (they are averaged over the neighbouring triangles).
  float worst = 1;
  for (int j = 0; j < 5; j++)
    for (int i = 0; i < 9; i++)
    {
      float expect[7], normal[3];
      Bezier(mArch, i / 8.0f, j / 4.0f, expect, normal);
      const SCurveVertex& v = c->mpVerts[j * 9 + i];
      const float* got = &v.mPos[0];
      for (int f = 0; f < 7; f++)
        EXPECT_NEAR(got[f], expect[f], 1e-3) << i << "," << j << " float " << f;
      worst = fminf(worst, VecDot(normal, v.mNormal));
    }
  EXPECT_GT(worst, 0.99f);
  // The top of the arch looks straight up.
  EXPECT_NEAR(c->mpVerts[2 * 9 + 4].mNormal[0], 0, 1e-5);

  // Bounds, centre and radius.
  EXPECT_FLOAT_EQ(c->mMins[0], 0);
  EXPECT_FLOAT_EQ(c->mMaxs[0], 128);
  EXPECT_FLOAT_EQ(c->mMaxs[2], 26);   // 20 from the arch, 6 from the rise
  EXPECT_FLOAT_EQ(c->mLocalOrigin[1], 64);
  EXPECT_FLOAT_EQ(c->mLodRadius, c->mMeshRadius);
}

TEST_F(CCurveTest, EachDirectionIsRefinedUntilItFollowsItsCurveOrTheGridIsFull)
{
  struct Case { float rise, subdivisions, spacing; int width, height; };
  const Case kCases[] = {
    {0, 4, 64, 2, 2},             // flat and even: only the corners are left
    {20, 4, 64, 5, 2},            // 10 units off: halves of about 2.5
    {20, 0.5f, 64, 17, 2},        // 10, 2.5, 0.6, then about 0.15
    {2000, 0.3f, 4096, 65, 2},    // would go on to 129: the grid stops growing at 65
  };
  for (const Case& k : kCases)
  {
    const float rise[3] = {0, k.rise, 0}, flat[3] = {0, 0, 0};
    SetVar("r_CurveSubdivisions", std::to_string(k.subdivisions).c_str());
    CRECurve* c = Tess(Controls(rise, flat, k.spacing));
    ASSERT_NE(c, nullptr) << k.rise;
    EXPECT_EQ(c->mnWidth, k.width) << k.rise << " " << k.subdivisions;
    EXPECT_EQ(c->mnHeight, k.height) << k.rise;
    // The corners stay, the far one last.
    EXPECT_FLOAT_EQ(c->mpVerts[c->mnWidth * c->mnHeight - 1].mPos[0], 2 * k.spacing);
    EXPECT_FLOAT_EQ(c->mpVerts[c->mnWidth * c->mnHeight - 1].mPos[1], 2 * k.spacing);
  }
}

TEST_F(CCurveTest, SizesThatAreNotOddFrom3To65AreRefusedBeforeAnythingIsRead)
{
  struct Case { int width, height; };
  const Case kCases[] = {{4, 3}, {3, 1}, {2, 3}, {3, 4}, {67, 3}, {3, 129}, {-3, -3}, {0, 0}};
  for (const Case& k : kCases)
  {
    mHost.mConsole.Clear();
    // No points at all: a refused size never reads them.
    EXPECT_EQ(gTess.mfTessCurve(k.width, k.height, nullptr), nullptr);
    EXPECT_EQ(Levels(), "Invalid patch matrix (" + std::to_string(k.width) + " x " +
                          std::to_string(k.height) + ")\n");
  }
  // The largest size is taken; of a flat grid the lines between the examined triples stay.
  std::vector<SCurveVertex> big(65 * 65, SCurveVertex{});
  for (int j = 0; j < 65; j++)
    for (int i = 0; i < 65; i++)
    {
      big[j * 65 + i].mPos[0] = 8.0f * i;
      big[j * 65 + i].mPos[1] = 8.0f * j;
    }
  CRECurve* c = Tess(big, 65, 65);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mnWidth, 33);
  EXPECT_EQ(c->mnHeight, 33);
}

TEST_F(CCurveTest, ATallPatchTurnsAcrossWithItsRowsReversedAndStillFacesUp)
{
  const float flat[3] = {0, 0, 0}, lift[3] = {0, 20, 0};
  CRECurve* c = Tess(Controls(flat, lift));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->mnWidth, 5);
  ASSERT_EQ(c->mnHeight, 2);
  // Vertex (row 0, column 0) was the last row's first point; (row 1, column 4) the first row's
  // last point.
  EXPECT_FLOAT_EQ(c->mpVerts[0].mPos[1], 128);
  EXPECT_FLOAT_EQ(c->mpVerts[0].mPos[0], 0);
  EXPECT_FLOAT_EQ(c->mpVerts[9].mPos[0], 128);
  EXPECT_FLOAT_EQ(c->mpVerts[9].mPos[1], 0);
  const float widthErrors[5] = {0, 1 / Deviation(10, 0.5f, 1), 1 / Deviation(10, 0, 1),
                                1 / Deviation(10, 0, 0.5f), 0};
  for (int i = 0; i < 5; i++)
    EXPECT_NEAR(c->mpWidthLodErrors[i], widthErrors[i], 1e-5);
  for (int i = 0; i < 10; i++)
    EXPECT_GT(c->mpVerts[i].mNormal[2], 0.9f) << i;
}

TEST_F(CCurveTest, ARingGetsTheSameRadialNormalOnBothSidesOfItsSeam)
{
  // Nine columns around a square of half side 64 (first and last the same), three rows up z.
  const float ring[9][2] = {{64, 0}, {64, 64}, {0, 64}, {-64, 64}, {-64, 0},
                            {-64, -64}, {0, -64}, {64, -64}, {64, 0}};
  std::vector<SCurveVertex> c(27, SCurveVertex{});
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 9; i++)
    {
      c[j * 9 + i].mPos[0] = ring[i][0];
      c[j * 9 + i].mPos[1] = ring[i][1];
      c[j * 9 + i].mPos[2] = 64.0f * j;
    }
  CRECurve* curve = Tess(c, 9, 3);
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(curve->mnHeight, 2);
  const int last = curve->mnWidth - 1;
  for (int j = 0; j < 2; j++)
  {
    const float* first = curve->mpVerts[j * curve->mnWidth].mNormal;
    const float* end = curve->mpVerts[j * curve->mnWidth + last].mNormal;
    EXPECT_NEAR(first[0], 1, 1e-5);   // outward, along +x
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(first[k], end[k], 1e-5) << k;
  }
}

TEST_F(CCurveTest, TheLevelOfDetailKeepsTheLinesWhoseErrorItAllows)
{
  CRECurve* c = Arch();
  ASSERT_NE(c, nullptr);
  // distance from the lod centre along the view axis minus the lod radius -> kept lines
  struct Case { float distance; int columns, rows; };
  const Case kCases[] = {
    {0.5f, 9, 5},     // below 1 counts as 1: error 150 keeps everything
    {200, 5, 5},      // 0.75
    {250, 5, 3},      // 0.6
    {1000, 3, 2},     // 0.15: only the lines never given an error, and the ends
  };
  for (const Case& k : kCases)
  {
    SBatchFixture b(1024, 1024, 0);
    gWorldElementStats = SWorldElementStats{};
    for (int a = 0; a < 3; a++)
      gCurView.mOrigin[a] = c->mLodOrigin[a];
    gCurView.mOrigin[0] -= k.distance + c->mLodRadius;
    c->mfFillRB();
    EXPECT_EQ(gRenderBatch.mnVerts, k.columns * k.rows) << k.distance;
    EXPECT_EQ(gRenderBatch.mnIndices, (k.columns - 1) * (k.rows - 1) * 6) << k.distance;
    EXPECT_EQ(gWorldElementStats.mnCurveVerts, k.columns * k.rows);
    EXPECT_EQ(gWorldElementStats.mnCurvesFilled, 1);
    // The last vertex is the grid's far corner; the first triangle is (a, c, b).
    EXPECT_FLOAT_EQ(b.Vert(k.columns * k.rows - 1)[0], 128);
    EXPECT_EQ(b.indices[0], 0u);
    EXPECT_EQ(b.indices[1], (RBIndex)k.columns);
    EXPECT_EQ(b.indices[2], 1u);
  }
}

TEST_F(CCurveTest, AGridTooBigForTheBatchGoesOutInStripsThatShareTheirBorderRow)
{
  CRECurve* c = Arch();
  ASSERT_NE(c, nullptr);
  CRecordingRender render;
  gpRender = &render;
  gCurView.mOrigin[0] = c->mLodOrigin[0] - c->mLodRadius;   // close: all 9 x 5
  gCurView.mOrigin[1] = c->mLodOrigin[1];
  gCurView.mOrigin[2] = c->mLodOrigin[2];

  // Room for three rows: two strips of two row pairs, a new batch between them.
  {
    SBatchFixture b(27, 1024, 1);
    c->mfFillRB();
    EXPECT_EQ(render.mnEnds, 1);
    EXPECT_EQ(gWorldElementStats.mnCurveVerts, 54);
    EXPECT_EQ(gWorldElementStats.mnCurveIndices, 4 * 8 * 6);
    // The second batch starts with row 2.
    EXPECT_FLOAT_EQ(b.Vert(0)[1], c->mpVerts[2 * 9].mPos[1]);
    EXPECT_FLOAT_EQ(b.Vert(0)[4], c->mpVerts[2 * 9].mSt[0]);   // texture s in the vertex
    EXPECT_EQ(gRenderBatch.mnVerts, 27);
  }

  // Two rows never fit: the fill says so and ends.
  {
    gWorldElementStats = SWorldElementStats{};
    SBatchFixture b(17, 1024, 0);
    c->mfFillRB();
    EXPECT_EQ(gRenderBatch.mnVerts, 0);
    EXPECT_EQ(gWorldElementStats.mnCurveVerts, 0);
    EXPECT_EQ(Errors(), "gfRB_CheckOverflow: numVerts > MAX (18 > 17)\n");
  }
  {
    mHost.mConsole.Clear();
    SBatchFixture b(1024, 17, 0);   // 51 indices: a row of 8 quads needs 48, but 54 are asked
    c->mfFillRB();
    EXPECT_EQ(gRenderBatch.mnIndices, 0);
    EXPECT_EQ(Errors(), "gfRB_CheckOverflow: numIndices > MAX (54 > 51)\n");
  }
}

TEST_F(CCurveTest, TheAddCullsMarksLightsAndKeysItsItem)
{
  CRECurve* c = Arch();
  ASSERT_NE(c, nullptr);
  SEffector ef{};
  ef.mSortKey = 3u << 28 | 9u << 7;
  SSurface s{};
  s.mpEffector = &ef;
  s.mFogIndex = 3;
  // Frustum planes facing +x at x = d: the arch spans x 0 to 128.
  auto frustum = [](float d) {
    for (SPlane& p : gCurView.mFrustum)
      p = SPlane{{1, 0, 0}, d, 0, 0, 0, 0};
  };

  struct Case { float plane; int result; int items; };
  const Case kCases[] = {
    {-500, 0, 1},   // sphere inside
    {500, 1, 0},    // sphere outside: the first "Sphere Out"
    {60, 0, 1},     // the sphere crosses, the box crosses
    {500, 2, 0},    // the second "Sphere Out"
  };
  for (const Case& k : kCases)
  {
    frustum(k.plane);
    gnRendItems = 0;
    EXPECT_EQ(c->mfAdd(&s, 0, false), k.result) << k.plane;
    ASSERT_EQ(gnRendItems, k.items) << k.plane;
    if (k.items)
    {
      EXPECT_EQ(gRendItems[0].mSortKey, ef.mSortKey | 3u << 1);
    }
  }
  EXPECT_EQ(gWorldElementStats.mnCurveBoxClip, 1);
  EXPECT_EQ(c->mfCull(), 1);
  frustum(-500);

  // A light whose sphere touches the bounds; one that stops short of them.
  gnDynLights = 2;
  gDynLights[0] = SDynLight{};
  gDynLights[1] = SDynLight{};
  gDynLights[0].mOrigin[0] = 138;   // 10 past the arch's end
  gDynLights[0].mRadius = 10;
  gDynLights[1].mOrigin[2] = -20.5f;
  gDynLights[1].mRadius = 20;
  gnFrameID = 40;
  gnRendItems = 0;
  c->mfAddSurfaceLit(&s, 3);
  c->mfAddSurface(&s);
  ASSERT_EQ(gnRendItems, 2);
  EXPECT_EQ(gRendItems[0].mSortKey & REND_KEY_LIT, 1u);   // lit through slot 6 only
  EXPECT_EQ(gRendItems[1].mSortKey & REND_KEY_LIT, 0u);
  EXPECT_EQ(c->mfMarkDynLights(3), 1);   // slot 5 cleared the mask; light 1 does not reach
  gnFrameID++;
  gDynLights[0].mOrigin[0] = 139;
  EXPECT_EQ(c->mfMarkDynLights(3), 0);   // a new frame starts from none

  // Curves switched off add nothing.
  SetVar("r_Curves", "0");
  gnRendItems = 0;
  EXPECT_EQ(c->mfAdd(&s, 3, true), 0);
  EXPECT_EQ(gnRendItems, 0);
}

TEST_F(CCurveTest, ASurfaceWhoseStylesChangedIsQueuedForItsPage)
{
  CRECurve* c = Arch();
  ASSERT_NE(c, nullptr);
  for (SPlane& p : gCurView.mFrustum)
    p = SPlane{{1, 0, 0}, -500, 0, 0, 0, 0};
  SEffector ef{};
  SLightStyle style{};
  style.mStyle = 5;
  SSurface s{};
  s.mpEffector = &ef;
  s.mnLightmap = 7;
  s.mnLightStyles = 1;
  s.mpLightStyles = &style;
  gpLight = &mLight;
  float colours[256 * 4] = {};
  colours[5 * 4 + 1] = 0.5f;
  gpLightStyleColors = colours;
  EXPECT_EQ(c->mfAdd(&s, 0, false), 7);
  EXPECT_EQ(gDirtyLightmapLists[7], &s);
  EXPECT_FLOAT_EQ(style.mColor[1], 0.5f);
  EXPECT_EQ(c->mfAdd(&s, 0, false), 0);   // unchanged
  gDirtyLightmapLists[7] = nullptr;
  gpLightStyleColors = nullptr;
  gpLight = nullptr;
}

TEST_F(CCurveTest, AClonesArraysBelongToTheOriginal)
{
  CRECurve* c = Arch();
  ASSERT_NE(c, nullptr);
  CRECurve* copy = static_cast<CRECurve*>(c->mfClone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mpVerts, c->mpVerts);
  EXPECT_EQ(copy->mType, RE_CURVE);
  RendElementDelete(copy);
  // The original's arrays are still whole (a second free would show under the sanitizers).
  EXPECT_FLOAT_EQ(c->mpVerts[44].mPos[0], 128);
}

// ---------------------------------------------------------------------------------------------
// Patch surfaces of a world.

class CCurveWorldTest : public CCurveTest
{
protected:
  // The sample world with its patch record changed by `edit`.
  CModelBsp* LoadPatched(const std::function<void(SSurfaceFile&)>& edit)
  {
    CWorldWriter writer;
    BuildSampleWorld(writer);
    Write(writer, "patched.ylv", [&](std::vector<SWorldLumpOut>& lumps) {
      std::vector<uint8_t>& surfaces = LumpBytes(lumps, "SSurfaces");
      for (size_t at = 0; at + sizeof(SSurfaceFile) <= surfaces.size(); at += sizeof(SSurfaceFile))
      {
        SSurfaceFile rec;
        memcpy(&rec, surfaces.data() + at, sizeof(rec));
        if (rec.type != SURF_PATCH)
          continue;
        edit(rec);
        memcpy(surfaces.data() + at, &rec, sizeof(rec));
      }
    });
    return Load("patched.ylv");
  }

  static const SSurface* PatchSurface(const CModelBsp* world)
  {
    for (int i = 0; i < world->mnSurfaces; i++)
      if (world->mSurfaces[i].mpRE && world->mSurfaces[i].mpRE->mType == RE_CURVE)
        return &world->mSurfaces[i];
    return nullptr;
  }
};

TEST_F(CCurveWorldTest, ThePatchOfTheSampleWorldBecomesACurveWithCollision)
{
  SSurfaceFile record{};
  CModelBsp* world = LoadPatched([&](SSurfaceFile& rec) { record = rec; });
  ASSERT_NE(world, nullptr);
  const SSurface* s = PatchSurface(world);
  ASSERT_NE(s, nullptr);
  const CRECurve* c = static_cast<const CRECurve*>(s->mpRE);
  ASSERT_NE(c->mpPatchCollide, nullptr);
  EXPECT_GT(c->mpPatchCollide->mnFacets, 0);
  EXPECT_GT(c->mnWidth * c->mnHeight, 4);
  for (int k = 0; k < 3; k++)
    EXPECT_FLOAT_EQ(c->mLodOrigin[k], (record.vecB[k] + record.vecC[k]) / 2);
  EXPECT_NE(Levels().find("  1 Curve patches loaded\n"), std::string::npos);
  EXPECT_EQ(Errors(), "");
}

TEST_F(CCurveWorldTest, HostilePatchSizesAndCountsFailCleanly)
{
  // width, height, vertex count (0: as written, 9) -> a curve, and what the console says
  struct Case { int width, height, verts; bool curve; const char* error; const char* level; };
  const Case kCases[] = {
    {67, 3, 0, false, "Bad Curve patch definition", "Empty curve patch!\n"},
    {3, 3, 0, true, "", "  1 Curve patches loaded\n"},
    {3, 2, 6, false, "", "Invalid patch matrix (3 x 2)\n"},
    {1, 9, 0, false, "", "Invalid patch matrix (1 x 9)\n"},
    {-3, -3, 0, false, "", "Invalid patch matrix (-3 x -3)\n"},
    {0x10001, 0x10001, 0, false, "Bad Curve patch definition", "Empty curve patch!\n"},
    {3, 3, 8, false, "Bad Curve patch definition", "Empty curve patch!\n"},   // one short
    {3, 1, 0, false, "Bad Curve patch definition", "Invalid patch matrix (3 x 1)\n"},
  };
  for (const Case& k : kCases)
  {
    mHost.mConsole.Clear();
    CModelBsp* world = LoadPatched([&](SSurfaceFile& rec) {
      rec.patchWidth = k.width;
      rec.patchHeight = k.height;
      if (k.verts)
        rec.numVerts = k.verts;
    });
    ASSERT_NE(world, nullptr) << k.width << " x " << k.height;
    EXPECT_EQ(PatchSurface(world) != nullptr, k.curve) << k.width << " x " << k.height;
    EXPECT_NE(Errors().find(k.error), std::string::npos) << Errors();
    EXPECT_NE(Levels().find(k.level), std::string::npos) << k.width << " x " << k.height;
    CModel::mfClearAll();
  }
}

TEST_F(CCurveWorldTest, APatchWithMoreVerticesThanPointsIsReportedAndStillTessellated)
{
  // A 3 x 5 patch whose record names only its first 3 x 3 points.
  CWorldWriter writer;
  BuildSampleWorld(writer);
  std::vector<SWorldVertex> points(15);
  for (int i = 0; i < 15; i++)
  {
    points[i] = SWorldVertex{};
    points[i].mPos[0] = 32.0f * (i % 3);
    points[i].mPos[1] = 32.0f * (i / 3);
    points[i].mPos[2] = i % 3 == 1 ? 16.0f : 0.0f;
  }
  writer.LeafFace(0, writer.Patch(writer.TexInfo("Walls/Curved"), 3, 5, points));
  Write(writer, "more.ylv", [](std::vector<SWorldLumpOut>& lumps) {
    std::vector<uint8_t>& surfaces = LumpBytes(lumps, "SSurfaces");
    SSurfaceFile rec;
    memcpy(&rec, surfaces.data() + surfaces.size() - sizeof(rec), sizeof(rec));
    rec.patchHeight = 3;
    memcpy(surfaces.data() + surfaces.size() - sizeof(rec), &rec, sizeof(rec));
  });
  CModelBsp* world = Load("more.ylv");
  ASSERT_NE(world, nullptr);
  const SSurface& last = world->mSurfaces[world->mnSurfaces - 1];
  ASSERT_NE(last.mpRE, nullptr);
  EXPECT_EQ(last.mpRE->mType, RE_CURVE);
  EXPECT_NE(Errors().find("Bad Curve patch definition"), std::string::npos);
}

}  // namespace
