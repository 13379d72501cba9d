// The polygon lists and the 2D flush, and the portal pass, on the null back-end: what the lists
// keep and refuse, the quads of the 2D layer, one batch per run of an effector, and the grouping,
// bounds and nesting of portal views.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Curve.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/PortalOcclusion.h"
#include "RenderDll/Common/View/Portals.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/RendElements/ClientPoly.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/BatchFixture.h"
#include "tests/support/TestHost.h"
#include "tools/NullBackEnd/NullRender.h"

namespace {

const int kEffectors = 4;

// A renderer that records the batches it draws and the portal views it is asked for; a portal
// view can look through the same items again, as a view of the same room would.
class CPolyRenderer : public CRender3DNull
{
public:
  CPolyRenderer() : CRender3DNull(0, 0) {}

  struct SBatch { std::string ef; int verts, indices; };
  struct SWarp { const void* plane; int entity, surfaces, depth, partitions, partition; std::array<int, 4> rect; };

  void mfRB_End() override
  {
    const SRenderBatch& rb = gRenderBatch;
    mBatches.push_back({rb.mpEffector ? rb.mpEffector->mName : "", rb.mnVerts, rb.mnIndices});
  }
  // The general routine is one of its own, so that effectors can name it.
  static void GeneralRoutine(SEfLayer*) {}
  PFN_RenderRoutine mfGetRenderRoutine(int kind) override { return kind == 0 ? GeneralRoutine : nullptr; }

  int mfRenderWarpZone(SPortalGroup* group, SRenderView* saved) override
  {
    mWarps.push_back({group->mpPlane, group->mnEntity, group->mnSurfaces, mnPortalDepth, mnDepthPartitions,
                      mnCurPartition, {}});
    SRenderView view;
    // The rectangle the view through the portal keeps to.
    if (mbRects && mfRenderPortalView(group, group->mnEntity, saved, &view))
      for (int k = 0; k < 4; k++)
        mWarps.back().rect[k] = view.mScissor[k];
    if (mWarps.size() <= mAnswers.size())
      return mAnswers[mWarps.size() - 1];
    if (!mbViews)
      return mnAnswer;
    if (!mfRenderPortalView(group, group->mnEntity, saved, &view))
      return 0;
    gCurView = view;
    mfRenderPortals(mpItems, mnItems);
    // Back in the view that holds the portal, as the back-ends' warp zones are.
    gCurView = *saved;
    return 1;
  }

  std::vector<SBatch> mBatches;
  std::vector<SWarp> mWarps;
  int mnAnswer = 1;
  std::vector<int> mAnswers;     // the answers of the first warp zones, in their order
  bool mbRects = false;          // record each view's rectangle
  bool mbViews = false;          // build each view and walk the items again in it
  SRendItem* mpItems = nullptr;
  int mnItems = 0;
};

uint32_t Key(int ef, int sort = 3, int entity = 0)
{
  return (uint32_t)sort << 28 | (uint32_t)entity << REND_KEY_ENTITY_SHIFT | (uint32_t)ef << 7;
}

class PolyLists : public CTestHost
{
protected:
  PolyLists() : mBatch(1024, 1024, 0)
  {
    gpRender = mpRender = new CPolyRenderer;
    mpRender->mfResetFrameStats();
    // The test's effectors stand in for the registry's table while it runs.
    std::swap(mSaved.mData, gEffectors.mData);
    std::swap(mSaved.mnUse, gEffectors.mnUse);
    std::swap(mSaved.mnMax, gEffectors.mnMax);
    EXPECT_TRUE(gEffectors.Grow(kEffectors + 1));
    for (int i = 0; i < kEffectors; i++)
    {
      SEffector& ef = mEf[i];
      snprintf(ef.mName, sizeof(ef.mName), "Test/%d", i);
      ef.mId = i;
      ef.mSort = i == 0 ? 1 : 3;
      ef.mSortKey = Key(i, ef.mSort);
      gEffectors[i] = &ef;
    }
    gEffectors[kEffectors] = nullptr;   // an empty entry
    gpDefaultEffector = &mEf[3];
    gnRendItems = 0;
  }
  ~PolyLists() override
  {
    gEffectors.Free();
    std::swap(mSaved.mData, gEffectors.mData);
    std::swap(mSaved.mnUse, gEffectors.mnUse);
    std::swap(mSaved.mnMax, gEffectors.mnMax);
    gpDefaultEffector = nullptr;
    gRenderBatch.mpEffector = nullptr;
    gRenderBatch.mpLayers = nullptr;
  }

  // A screen quad of effector `ef` through the partial-picture operation with scales.
  void Glyph(int ef, int x = 0)
  {
    SPicRect dst{x, 0, 8, 8}, src{0, 0, 8, 8};
    const float white[4] = {1, 1, 1, 1};
    mpRender->mfDrawPartialEf(&mEf[ef], &dst, &src, white, 1.0f / 64, 1.0f / 64);
  }

  CPolyRenderer* mpRender;
  SEffector mEf[kEffectors]{};
  TArray<SEffector*> mSaved;
  SBatchFixture mBatch;
};

// ---------------------------------------------------------------------------------------------
// The lists.

// Polygons the lists refuse: an effector id outside the table or of an empty entry, fewer than
// three vertices (no triangle) or more than an entry holds; each refusal names the operation.
TEST_F(PolyLists, RefusedPolygonsAreReportedAndNotAdded)
{
  struct SAddCase { int id, count; bool added; const char* message; bool noVerts = false; };
  const SAddCase kCases[] = {
    {1, 3, true, ""},
    {1, 16, true, ""},
    {-1, 4, false, "CRender3D::mfAddPoly: bad effector id -1\n"},
    {kEffectors, 4, false, "CRender3D::mfAddPoly: bad effector id 4\n"},
    {2000, 4, false, "CRender3D::mfAddPoly: bad effector id 2000\n"},
    {1, 2, false, "CRender3D::mfAddPoly: polygon of 2 vertices refused (3 to 16)\n"},
    {1, 17, false, "CRender3D::mfAddPoly: polygon of 17 vertices refused (3 to 16)\n"},
    {1, 4, false, "CRender3D::mfAddPoly: no vertices given\n", true},
  };
  static float verts[17 * 6];
  for (const SAddCase& c : kCases)
    for (bool screen : {false, true})
    {
      mHost.mConsole.Clear();
      mpRender->mfClearPolys();
      const float* given = c.noVerts ? nullptr : verts;
      if (screen)
        mpRender->mfAddPoly2D(c.id, c.count, given);
      else
        mpRender->mfAddPoly(c.id, c.count, given);
      EXPECT_EQ(screen ? gnClientPolys2D : gnClientPolys, c.added ? 1 : 0) << c.id << " " << c.count;
      std::string want = c.message;
      if (screen && !want.empty())
        want.insert(want.find(": "), "2D");
      EXPECT_EQ(mHost.mConsole.AllTexts(), want);
    }
}

// The vertices handed in are stored with the texture coordinates before the colour, each
// polygon with its fan; the 2049th polygon of a list is dropped without a word.
TEST_F(PolyLists, VerticesAreReorderedAndFullListsDrop)
{
  const uint32_t colour = 0x44332211;
  float world[3 * 6], screen[3 * 5];
  for (int i = 0; i < 3; i++)
  {
    float* w = world + 6 * i;
    w[0] = (float)i, w[1] = 2, w[2] = 3, w[4] = 0.5f * i, w[5] = 0.25f;
    memcpy(&w[3], &colour, 4);
    float* s = screen + 5 * i;
    s[0] = (float)i, s[1] = 7, s[3] = 0.5f * i, s[4] = 0.75f;
    memcpy(&s[2], &colour, 4);
  }
  mpRender->mfAddPoly(2, 3, world);
  mpRender->mfAddPoly2D(2, 3, screen);
  const CREClientPoly& w = gClientPolys[0];
  const CREClientPoly2D& s = gClientPolys2D[0];
  EXPECT_EQ(w.mpEffector, &mEf[2]);
  EXPECT_EQ(w.mnIndices, 3);
  EXPECT_TRUE(w.mIndices[0] == 0 && w.mIndices[1] == 1 && w.mIndices[2] == 2);
  EXPECT_EQ(w.mVerts[2].mPos[0], 2.0f);
  EXPECT_EQ(w.mVerts[2].mSt[0], 1.0f);
  EXPECT_EQ(w.mVerts[2].mSt[1], 0.25f);
  EXPECT_EQ(w.mVerts[2].mColor[0], 0x11);
  EXPECT_EQ(w.mVerts[2].mColor[3], 0x44);
  EXPECT_EQ(s.mVerts[1].mPos[1], 7.0f);
  EXPECT_EQ(s.mVerts[1].mSt[0], 0.5f);
  EXPECT_EQ(s.mVerts[1].mSt[1], 0.75f);
  EXPECT_EQ(s.mVerts[1].mColor[2], 0x33);

  for (int i = 1; i <= MAX_CLIENTPOLYS; i++)
  {
    mpRender->mfAddPoly(2, 3, world);
    mpRender->mfAddPoly2D(2, 3, screen);
  }
  EXPECT_EQ(gnClientPolys, MAX_CLIENTPOLYS);
  EXPECT_EQ(gnClientPolys2D, MAX_CLIENTPOLYS);
  EXPECT_EQ(mHost.mConsole.AllTexts(), "");
  mpRender->mfClearRendItems();
  EXPECT_EQ(gnClientPolys + gnClientPolys2D, 0);
}

// The screen quads: the whole texture, or a part of it in texels (scaled, or measured against
// the effector's texture, 64 x 64 without one), a negative source size becoming the whole size.
TEST_F(PolyLists, EffectorQuadsCoverTheirTextureRectangles)
{
  const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  EXPECT_EQ(mpRender->mfDrawEf(&mEf[1], 10, 20, 30, 40, colour), 1);
  SPicRect dst{0, 0, 16, 16}, src{16, 0, -1, -1};
  EXPECT_EQ(mpRender->mfDrawPartialEf(&mEf[1], &dst, &src, colour, 1.0f / 256, 1.0f / 128), 1);
  EXPECT_TRUE(src.width == 256 && src.height == 128);
  SPicRect src2{16, 0, -1, -1};
  EXPECT_EQ(mpRender->mfDrawPartialEf(&mEf[1], &dst, &src2, colour, 0, 0), 1);
  EXPECT_TRUE(src2.width == 64 && src2.height == 64);
  ASSERT_EQ(gnClientPolys2D, 3);

  struct SCorner { float x, y, s, t; };
  const SCorner kWhole[4] = {{10, 20, 0, 0}, {40, 20, 1, 0}, {40, 60, 1, 1}, {10, 60, 0, 1}};
  const SCorner kScaled[4] = {{0, 0, 0.0625f, 0}, {16, 0, 1.0625f, 0}, {16, 16, 1.0625f, 1},
                              {0, 16, 0.0625f, 1}};
  const SCorner kTexels[4] = {{0, 0, 0.25f, 0}, {16, 0, 1.25f, 0}, {16, 16, 1.25f, 1},
                              {0, 16, 0.25f, 1}};
  const SCorner* kQuads[3] = {kWhole, kScaled, kTexels};
  for (int q = 0; q < 3; q++)
    for (int i = 0; i < 4; i++)
    {
      const SClientPoly2DVertex& v = gClientPolys2D[q].mVerts[i];
      EXPECT_FLOAT_EQ(v.mPos[0], kQuads[q][i].x) << q << " " << i;
      EXPECT_FLOAT_EQ(v.mPos[1], kQuads[q][i].y) << q << " " << i;
      EXPECT_FLOAT_EQ(v.mSt[0], kQuads[q][i].s) << q << " " << i;
      EXPECT_FLOAT_EQ(v.mSt[1], kQuads[q][i].t) << q << " " << i;
      const uint8_t packed[4] = {255, 127, 63, 255};
      EXPECT_EQ(memcmp(v.mColor, packed, 4), 0);
    }
}

// The host's numbers at their extremes: a written-back size stops at the ends of an int, edges
// sum past an int without wrapping, and scales that are not numbers draw nothing.
TEST_F(PolyLists, EffectorQuadsHoldHostNumbersInRange)
{
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct Case { SPicRect dst, src; float scaleS, scaleT; int drawn; SPicRect srcAfter; float x1, s1; };
  const Case kCases[] = {
    {{0, 0, 8, 8}, {0, 0, -1, -1}, 1e-30f, 1e-30f, 1, {0, 0, INT_MAX, INT_MAX}, 8, 1e-30f * 2147483647.0f},
    {{0, 0, 8, 8}, {0, 0, -1, 4}, -1e-30f, 1, 1, {0, 0, INT_MIN, 4}, 8, -1e-30f * -2147483648.0f},
    {{INT_MAX, 0, INT_MAX, 8}, {INT_MAX, 0, INT_MAX, 8}, 1.0f / 64, 1.0f / 64, 1,
     {INT_MAX, 0, INT_MAX, 8}, 2.0f * 2147483647.0f, 2.0f * 2147483647.0f / 64},
    {{0, 0, 8, 8}, {0, 0, -1, -1}, nan, 1, 0, {0, 0, -1, -1}, 0, 0},
    {{0, 0, 8, 8}, {0, 0, -1, -1}, 1, -inf, 0, {0, 0, -1, -1}, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.scaleS << " " << c.scaleT << " " << c.src.x);
    mpRender->mfClearPolys();
    SPicRect dst = c.dst, src = c.src;
    EXPECT_EQ(mpRender->mfDrawPartialEf(&mEf[1], &dst, &src, nullptr, c.scaleS, c.scaleT), c.drawn);
    EXPECT_EQ(gnClientPolys2D, c.drawn);
    EXPECT_TRUE(src.x == c.srcAfter.x && src.y == c.srcAfter.y && src.width == c.srcAfter.width &&
                src.height == c.srcAfter.height)
        << src.width << " " << src.height;
    if (c.drawn)
    {
      EXPECT_FLOAT_EQ(gClientPolys2D[0].mVerts[1].mPos[0], c.x1);
      EXPECT_FLOAT_EQ(gClientPolys2D[0].mVerts[1].mSt[0], c.s1);
    }
  }
}

// By id: an empty entry or an id outside the table draws with the default effector for the whole
// picture; the partial picture has no default and reports the missing effector.
TEST_F(PolyLists, QuadsByIdCheckTheTable)
{
  for (int id : {kEffectors, -3, 5000})
    EXPECT_EQ(mpRender->mfDrawEfForNum(id, 0, 0, 8, 8, nullptr), 1) << id;
  ASSERT_EQ(gnClientPolys2D, 3);
  EXPECT_EQ(gClientPolys2D[2].mpEffector, &mEf[3]);
  SPicRect dst{0, 0, 8, 8}, src{0, 0, 8, 8};
  for (int id : {kEffectors, 5000})
    EXPECT_EQ(mpRender->mfDrawPartialEfForNum(id, &dst, &src, nullptr), 0);
  EXPECT_EQ(mpRender->mfDrawPartialEfForNum(2, &dst, &src, nullptr), 1);
  EXPECT_EQ(gnClientPolys2D, 4);
  EXPECT_EQ(mHost.mConsole.AllTexts(), "CRender3D::mfDrawPartialEf: NULL effector\n"
                                       "CRender3D::mfDrawPartialEf: NULL effector\n");
}

// ---------------------------------------------------------------------------------------------
// The 2D flush.

// Without the sort flag the polygons are drawn in the order they came, one batch per run of one
// effector; with it, grouped by effector. Either way the lists and items are empty afterwards.
TEST_F(PolyLists, FlushDrawsOneBatchPerRunOfAnEffector)
{
  struct SFlushCase { int sort; std::vector<std::string> batches; std::vector<int> verts; };
  const SFlushCase kCases[] = {
    {0, {"Test/1", "Test/2", "Test/1"}, {8, 4, 4}},
    {1, {"Test/1", "Test/2"}, {12, 4}},
  };
  for (const SFlushCase& c : kCases)
  {
    mpRender->mBatches.clear();
    for (int ef : {1, 1, 2, 1})
      Glyph(ef);
    mpRender->mfFlush2D(c.sort);
    ASSERT_EQ(mpRender->mBatches.size(), c.batches.size()) << c.sort;
    for (size_t i = 0; i < c.batches.size(); i++)
    {
      EXPECT_EQ(mpRender->mBatches[i].ef, c.batches[i]) << c.sort;
      EXPECT_EQ(mpRender->mBatches[i].verts, c.verts[i]) << c.sort;
      EXPECT_EQ(mpRender->mBatches[i].indices, c.verts[i] / 4 * 6) << c.sort;
    }
    EXPECT_EQ(gnClientPolys2D, 0);
    EXPECT_EQ(gnRendItems, 0);
  }

  // Nothing to draw: no batch, and the world list stays.
  mpRender->mBatches.clear();
  const float world[3 * 6] = {};
  mpRender->mfAddPoly(1, 3, world);
  mpRender->mfFlush2D(1);
  EXPECT_TRUE(mpRender->mBatches.empty());
  EXPECT_EQ(gnClientPolys, 1);
}

// An effector that goes takes its queued polygons and the items keyed by it along: the others
// keep their order, and an item of a kept polygon follows it to its place (the frees and the full
// close delete effectors while a host's pictures wait for the next flush).
TEST_F(PolyLists, AnEffectorThatGoesTakesItsPolygonsAndItems)
{
  for (int i = 0; i < 4; i++)
    Glyph(i % 2 ? 2 : 1, 10 * i);   // effectors 1, 2, 1, 2 at x 0, 10, 20, 30
  const float world[3 * 6] = {};
  mpRender->mfAddPoly(2, 3, world);
  mpRender->mfAddPoly(1, 3, world);
  RendItemAdd(Key(1), &gClientPolys2D[2]);
  RendItemAdd(Key(2), &gClientPolys2D[1]);
  RendItemAdd(Key(1), &gClientPolys[1]);

  ForgetEffectorPolys(&mEf[2]);
  ASSERT_EQ(gnClientPolys2D, 2);
  EXPECT_EQ(gClientPolys2D[0].mpEffector, &mEf[1]);
  EXPECT_EQ(gClientPolys2D[1].mpEffector, &mEf[1]);
  EXPECT_EQ(gClientPolys2D[1].mVerts[0].mPos[0], 20.0f);
  ASSERT_EQ(gnClientPolys, 1);
  EXPECT_EQ(gClientPolys[0].mpEffector, &mEf[1]);
  ASSERT_EQ(gnRendItems, 2);
  EXPECT_EQ(gRendItems[0].mpRE, static_cast<CRendElement*>(&gClientPolys2D[1]));
  EXPECT_EQ(gRendItems[1].mpRE, static_cast<CRendElement*>(&gClientPolys[0]));
  gnRendItems = 0;

  // The flush draws what is left, through the effector that stayed.
  mpRender->mBatches.clear();
  mpRender->mfFlush2D(0);
  ASSERT_EQ(mpRender->mBatches.size(), 1u);
  EXPECT_EQ(mpRender->mBatches[0].ef, "Test/1");
  EXPECT_EQ(mpRender->mBatches[0].verts, 8);
}

// ---------------------------------------------------------------------------------------------
// Portals.

// A face of the portal effector (0) on a plane, for the portal pass.
struct SPortalFace
{
  SPortalFace(const SPlane* plane, float x)
  {
    surface.mpPlane = const_cast<SPlane*>(plane);
    face.mpSurface = &surface;
    face.mPlane = *plane;
    face.mbShared = 1;     // the vertices are the test's
    const float corners[4][2] = {{-8, -8}, {8, -8}, {8, 8}, {-8, 8}};
    for (int i = 0; i < 4; i++)
    {
      verts[i] = SWorldElementVertex{};
      verts[i].mPos[0] = x;
      verts[i].mPos[1] = corners[i][0];
      verts[i].mPos[2] = corners[i][1];
    }
    face.mpVerts = verts;
    face.mnVerts = 4;
  }
  SSurface surface{};
  CREFace face;
  SWorldElementVertex verts[4];
};

// The test view's window, and its fields of view: 90 degrees across, tan(fovY / 2) = 0.75.
const int kViewWidth = 640, kViewHeight = 480;
const float kViewFovY = 73.739795f;

class Portals : public PolyLists
{
protected:
  Portals()
  {
    // From the origin down +x, over the whole window.
    gHostView.mFovX = 90;
    gHostView.mFovY = kViewFovY;
    SetViewProjection(CLIP_DEPTH_MINUS_ONE);
    gHostView = SHostView{};
    for (int i = 0; i < 16; i++)
      gCurView.mModelView[i] = i % 5 == 0 ? 1.0f : 0.0f;
    gCurView.mAxes[0][0] = gCurView.mAxes[1][1] = gCurView.mAxes[2][2] = 1;
    gCurView.mViewport[2] = kViewWidth;
    gCurView.mViewport[3] = kViewHeight;
    for (int p = 0; p < 16; p++)
    {
      mPlanes[p] = SPlane{};
      mPlanes[p].mNormal[0] = -1;
      mPlanes[p].mDist = -100.0f - p;
    }
  }

  // A group of the one face on `plane`, of `entity` (-1 for the world's); it lives in the
  // fixture, as large as a group is.
  SPortalGroup* OneFaceGroup(const SPlane* plane, SPortalFace* face, int entity)
  {
    static SPortalGroup group;
    group = SPortalGroup{};
    group.mpPlane = plane;
    group.mnEntity = entity;
    group.mnSurfaces = 1;
    group.mSurfaces[0] = {&mEf[0], &face->face, -1};
    return &group;
  }

  // Items of the faces in order, their keys with the given entities.
  int Items(std::vector<SPortalFace*> faces, std::vector<int> entities = {})
  {
    for (size_t i = 0; i < faces.size(); i++)
      gRendItems[i] = {Key(0, 1, i < entities.size() ? entities[i] : 0), &faces[i]->face};
    return (int)faces.size();
  }

  SPlane mPlanes[16];
};

// Faces of one plane form one group and one view; the same plane on two entities two groups;
// the pass answers how many items it looked at, and stops at the first item that is not a portal.
// The faces lie in one place, none before another, so the views keep the items' order.
TEST_F(Portals, FacesAreGroupedByPlaneAndEntity)
{
  SPortalFace a(&mPlanes[0], 100), b(&mPlanes[0], 100), c(&mPlanes[1], 100), d(&mPlanes[0], 100);
  int n = Items({&a, &b, &c, &d}, {0, 0, 0, 2});
  gRendItems[n++] = {Key(1), &a.face};
  EXPECT_EQ(mpRender->mfRenderPortals(gRendItems, n), 4);
  ASSERT_EQ(mpRender->mWarps.size(), 3u);
  EXPECT_EQ(mpRender->mWarps[0].plane, &mPlanes[0]);
  EXPECT_EQ(mpRender->mWarps[0].surfaces, 2);
  EXPECT_EQ(mpRender->mWarps[0].entity, -1);
  EXPECT_EQ(mpRender->mWarps[1].plane, &mPlanes[1]);
  EXPECT_EQ(mpRender->mWarps[2].entity, 2);
  EXPECT_EQ(mpRender->mWarps[2].depth, 1);
  EXPECT_EQ(mpRender->mnPortalDepth, 0);
  EXPECT_EQ(mpRender->mnPortalGroups, 3);
  EXPECT_EQ(mpRender->mnPortalViews, 3);

  // Views that are not seen are not counted as drawn.
  mpRender->mnAnswer = 0;
  mpRender->mfRenderPortals(gRendItems, n);
  EXPECT_EQ(mpRender->mnPortalGroups, 6);
  EXPECT_EQ(mpRender->mnPortalViews, 3);
}

// Nothing to do: items of other sort values only, portals switched off, or the deepest level
// already open.
TEST_F(Portals, NoPassWithoutPortalsOrBeyondTheDeepestLevel)
{
  SPortalFace a(&mPlanes[0], 100);
  gRendItems[0] = {Key(1), &a.face};
  EXPECT_EQ(mpRender->mfRenderPortals(gRendItems, 1), 0);
  Items({&a});
  r_NoPortals.mIntValue = 1;
  EXPECT_EQ(mpRender->mfRenderPortals(gRendItems, 1), 0);
  r_NoPortals.mIntValue = 0;
  mpRender->mnPortalDepth = MAX_PORTAL_DEPTH;
  EXPECT_EQ(mpRender->mfRenderPortals(gRendItems, 1), 0);
  EXPECT_TRUE(mpRender->mWarps.empty());
}

// Inside a portal view the faces of the portal looked through are put first and skipped, at the
// deepest level too; the other portals are left to the draw loop without recursion.
TEST_F(Portals, ThePortalLookedThroughIsNeverDrawnInItsOwnView)
{
  SPortalFace a(&mPlanes[0], 100), b(&mPlanes[1], 101), c(&mPlanes[0], 100);
  static SPortalGroup through;
  through = SPortalGroup{};
  through.mpPlane = &mPlanes[0];
  for (int depth : {1, MAX_PORTAL_DEPTH})
  {
    const int n = Items({&b, &a, &b, &c});
    mpRender->mpCurPortal = &through;
    mpRender->mnPortalDepth = depth;
    EXPECT_EQ(mpRender->mfRenderPortals(gRendItems, n), 2) << depth;
    EXPECT_TRUE(gRendItems[0].mpRE == &a.face && gRendItems[1].mpRE == &c.face) << depth;
    EXPECT_TRUE(gRendItems[2].mpRE == &b.face && gRendItems[3].mpRE == &b.face) << depth;
  }
  EXPECT_TRUE(mpRender->mWarps.empty());
}

// The lists stop when full: at most MAX_PORTAL_LIST faces collected, MAX_PORTAL_GROUPS groups
// and MAX_PORTAL_SURFACES faces a group; every portal item still counts as looked at.
TEST_F(Portals, ListsAndGroupsStopWhenFull)
{
  static std::vector<SPortalFace> faces;
  faces.clear();
  faces.reserve(1200);
  for (int i = 0; i < 1200; i++)
    faces.emplace_back(&mPlanes[i < 1000 ? i % 10 : 0], 100);
  for (int i = 0; i < 1200; i++)
    gRendItems[i] = {Key(0, 1), &faces[i].face};
  EXPECT_EQ(mpRender->mfRenderPortals(gRendItems, 1200), 1200);
  ASSERT_EQ(mpRender->mWarps.size(), (size_t)MAX_PORTAL_GROUPS);
  int total = 0;
  for (const CPolyRenderer::SWarp& w : mpRender->mWarps)
  {
    EXPECT_LE(w.surfaces, MAX_PORTAL_SURFACES);
    total += w.surfaces;
  }
  // Plane 0 takes its 100 of the first thousand and 24 of the rest; planes 1 to 7 their 100.
  EXPECT_EQ(mpRender->mWarps[0].surfaces, 124);
  EXPECT_EQ(total, 824);
  faces.clear();
}

// A mirror: the eye reflected in its plane looking back, clipped at the plane, the leaves looked
// up just before the mirror, and the view mirrored.
TEST_F(Portals, AMirrorReflectsTheView)
{
  SPortalFace a(&mPlanes[0], 100);
  SPortalGroup& group = *OneFaceGroup(&mPlanes[0], &a, -1);
  SRenderView cur = gCurView, out;
  ASSERT_EQ(mpRender->mfRenderPortalView(&group, -1, &cur, &out), 1);
  EXPECT_EQ(out.mFlags, VIEW_CLIP | VIEW_MIRROR);
  const float want[][3] = {{200, 0, 0}, {99.8f, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                           {-1, 0, 0}};
  const float* got[] = {out.mOrigin, out.mOrigin2, out.mAxes[0], out.mAxes[1], out.mAxes[2],
                        out.mClipPlane};
  for (int v = 0; v < 6; v++)
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(got[v][k], want[v][k], 1e-4f) << v << " " << k;
  EXPECT_FLOAT_EQ(out.mClipPlane[3], -100.0f);
  EXPECT_EQ(mpRender->mpCurPortal, &group);

  // A face that gives no vertices shows nothing.
  a.face.mnVerts = 0;
  EXPECT_EQ(mpRender->mfRenderPortalView(&group, -1, &cur, &out), 0);
}

// A camera portal on an entity: the view leaves from the entity's camera, looking where it looks
// when the viewer looks straight into the portal.
TEST_F(Portals, ACameraPortalLooksFromItsEntitysCamera)
{
  SPlane plane{};
  plane.mNormal[0] = -1;
  SPortalFace a(&plane, 0);
  CCObject world{}, portal{};
  portal.mOrigin[0] = 100;
  portal.mOrigin[2] = 50;
  for (int k = 0; k < 3; k++)
    portal.mAxes[k][k] = 1;
  portal.mCameraPos[0] = 500, portal.mCameraPos[1] = 500, portal.mCameraPos[2] = 50;
  portal.mCameraAngles[1] = 90;
  CCObject* list[2] = {&world, &portal};
  gHostView.mnEntities = 2;
  gHostView.mpEntities = list;
  gCurView.mOrigin[2] = 50;

  SPortalGroup& group = *OneFaceGroup(&plane, &a, 1);
  SRenderView cur = gCurView, out;
  ASSERT_EQ(mpRender->mfRenderPortalView(&group, 1, &cur, &out), 1);
  EXPECT_EQ(out.mFlags, VIEW_CLIP);
  const float want[][3] = {{500, 400, 50}, {500, 500, 50}, {0, 1, 0}};
  const float* got[] = {out.mOrigin, out.mOrigin2, out.mAxes[0]};
  for (int v = 0; v < 3; v++)
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(got[v][k], want[v][k], 1e-3f) << v << " " << k;
  // The clip plane is the camera's: what lies behind the camera is cut.
  EXPECT_NEAR(out.mClipPlane[1], 1.0f, 1e-5f);
  EXPECT_NEAR(out.mClipPlane[3], 500.0f, 1e-3f);
  gHostView = SHostView{};

  // An entity the frame has no object for shows nothing.
  EXPECT_EQ(mpRender->mfRenderPortalView(&group, 5, &cur, &out), 0);
}

// The view through a portal keeps to the portal's rectangle on the screen, the pixels whose
// centres the face covers: the face as its entity places it (here a face 16 units wide and 32 high
// in its entity's space), cut at the near plane (4 units ahead) and at the edges of what the
// holding view draws in (the window, or the rectangle of the portal it is seen through). A face
// of which nothing lies there shows nothing. At 100 units ahead a unit is 3.2 pixels either way.
TEST_F(Portals, APortalsViewKeepsToItsRectangleOnTheScreen)
{
  static const float kUnturned[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Turned about x: its width upright and its height across, to the left of the eye's line.
  static const float kRolled[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  // Turned about z: lying along the view, from 6 behind the eye to 10 before it.
  static const float kAlong[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  struct SRectCase
  {
    const char* mName;
    float mAt[3];                // where the entity stands
    const float (*mpAxes)[3];    // and its axes, rows
    short mWithin[4];            // the holding view's rectangle; width 0 for the whole window
    int mWant[4];                // left, bottom, width, height; all 0 for no view
  };
  const SRectCase kCases[] = {
    {"ahead", {100, 0, 0}, kUnturned, {}, {294, 189, 52, 102}},
    {"placed and turned", {100, 40, 20}, kRolled, {}, {141, 278, 102, 52}},
    {"partly off the right", {100, -102, 0}, kUnturned, {}, {621, 189, 19, 102}},
    {"across the eye's plane", {2, -5.3f, 0}, kAlong, {}, {490, 0, 150, 480}},
    {"behind the eye", {-50, 0, 0}, kUnturned, {}, {}},
    {"within a portal's rectangle", {100, 0, 0}, kUnturned, {300, 0, 200, 480}, {300, 189, 46, 102}},
    {"beside a portal's rectangle", {100, 0, 0}, kUnturned, {0, 0, 100, 480}, {}},
  };

  SPlane plane{};
  plane.mNormal[0] = -1;
  SPortalFace a(&plane, 0);
  for (int i = 0; i < 4; i++)
    a.verts[i].mPos[2] *= 2;
  SPortalGroup& group = *OneFaceGroup(&plane, &a, 1);
  for (const SRectCase& t : kCases)
  {
    CCObject world{}, portal{};
    memcpy(portal.mOrigin, t.mAt, sizeof(portal.mOrigin));
    memcpy(portal.mAxes, t.mpAxes, sizeof(portal.mAxes));
    CCObject* list[2] = {&world, &portal};
    gHostView.mnEntities = 2;
    gHostView.mpEntities = list;
    SRenderView cur = gCurView, out{};
    memcpy(cur.mScissor, t.mWithin, sizeof(cur.mScissor));
    const bool seen = t.mWant[2] > 0;
    EXPECT_EQ(mpRender->mfRenderPortalView(&group, 1, &cur, &out), seen ? 1 : 0) << t.mName;
    if (seen)
    {
      EXPECT_EQ(std::vector<int>(out.mScissor, out.mScissor + 4), std::vector<int>(t.mWant, t.mWant + 4))
          << t.mName;
    }
    gHostView = SHostView{};
  }
}

// A view kept to a rectangle of its window culls what lies outside the planes through the eye and
// the rectangle's edges and keeps what lies inside, a mirrored view too: there the rectangle's
// side of the screen shows the other side of the world.
TEST_F(Portals, AViewKeptToARectangleCullsWhatLiesOutsideIt)
{
  // The right quarter of the window; 100 units ahead it spans 50 to 100 units to the side.
  const short kRightQuarter[4] = {480, 0, 160, 480};
  for (float side : {1.0f, -1.0f})
  {
    gCurView.mAxes[1][1] = side;
    gCurView.mFlags = side < 0 ? VIEW_MIRROR | VIEW_CLIP : 0;
    memcpy(gCurView.mScissor, kRightQuarter, sizeof(gCurView.mScissor));
    mpRender->mfSetWorldTransform();
    mpRender->mfSetFrustum();
    // Boxes 2 units wide, 100 ahead: inside the quarter, on the screen's middle, just short of
    // the quarter's edge, and on the screen's other side.
    const float right = -side;
    const float at[4] = {75 * right, 0, 45 * right, -75 * right};
    const int culled[4] = {0, 1, 1, 1};
    for (int b = 0; b < 4; b++)
    {
      const float mins[3] = {99, at[b] - 1, -1}, maxs[3] = {101, at[b] + 1, 1};
      EXPECT_EQ(CullBox(mins, maxs), culled[b]) << "side " << side << ", box " << b;
    }
  }
  gCurView.mAxes[1][1] = 1;
  gCurView.mFlags = 0;
  memset(gCurView.mScissor, 0, sizeof(gCurView.mScissor));
}

// Two mirrors facing each other, each seen in the other: with recursion on, the views nest
// three levels deep and no further, and never look back through the mirror they are seen in. The
// mirror behind the eye is looked at too, and shows nothing: none of it is on the screen.
TEST_F(Portals, NestedViewsStopAtTheDeepestLevel)
{
  SPlane facing = mPlanes[1];
  facing.mNormal[0] = 1;
  facing.mDist = -100;
  SPortalFace a(&mPlanes[0], 100), b(&facing, -100);
  const int n = Items({&a, &b});
  mpRender->mbViews = true;
  mpRender->mpItems = gRendItems;
  mpRender->mnItems = n;

  // Without recursion one level only.
  mpRender->mfRenderPortals(gRendItems, n);
  EXPECT_EQ(mpRender->mWarps.size(), 2u);
  EXPECT_EQ(mpRender->mnPortalViews, 1);

  mpRender->mWarps.clear();
  mpRender->mnPortalViews = 0;
  mpRender->mpCurPortal = nullptr;
  r_PortalsRecursive.mIntValue = 1;
  mpRender->mfRenderPortals(gRendItems, n);
  ASSERT_EQ(mpRender->mWarps.size(), 4u);
  const int depths[4] = {1, 2, 3, 1};
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(mpRender->mWarps[i].depth, depths[i]) << i;
    if (i > 0 && depths[i] > 1)
    {
      EXPECT_NE(mpRender->mWarps[i].plane, mpRender->mWarps[i - 1].plane) << i;
    }
  }
  EXPECT_EQ(mpRender->mWarps[3].plane, &facing);
  EXPECT_EQ(mpRender->mnPortalViews, 3);
  EXPECT_EQ(mpRender->mnPortalDepth, 0);
  EXPECT_EQ(mpRender->mpCurPortal, nullptr);
}

// A portal face of any number of corners on `plane`, for the portal pass.
struct SPortalPolygon
{
  SPortalPolygon(const SPlane* plane, const std::vector<std::array<float, 3>>& corners) : verts(corners.size())
  {
    surface.mpPlane = const_cast<SPlane*>(plane);
    face.mpSurface = &surface;
    face.mPlane = *plane;
    face.mbShared = 1;
    for (size_t i = 0; i < corners.size(); i++)
    {
      verts[i] = SWorldElementVertex{};
      memcpy(verts[i].mPos, corners[i].data(), sizeof(verts[i].mPos));
    }
    face.mpVerts = verts.data();
    face.mnVerts = (int)verts.size();
  }
  SSurface surface{};
  CREFace face;
  std::vector<SWorldElementVertex> verts;
};

// The corners of an upright square at `x`, `half` units each way from (y, z), and of a regular
// polygon of `n` corners in the same plane, `radius` from there.
std::vector<std::array<float, 3>> Square(float x, float y, float z, float half)
{
  return {{x, y + half, z - half}, {x, y - half, z - half}, {x, y - half, z + half}, {x, y + half, z + half}};
}
std::vector<std::array<float, 3>> Round(float x, float y, float z, float radius, int n)
{
  std::vector<std::array<float, 3>> c(n);
  for (int i = 0; i < n; i++)
  {
    const float a = 6.2831853f * (float)i / (float)n;
    c[i] = {x, y + radius * cosf(a), z + radius * sinf(a)};
  }
  return c;
}

// Groups whose faces overlap on the screen are drawn so that the one standing before the other
// goes first: its surface's depths then hold the later view back, and the later surface keeps
// off its picture. A group stands before another when it lies wholly on the eye's side of the
// other's plane, or the other wholly beyond its own (a square standing on a floor mirror goes
// first although the floor reaches nearer); where neither plane parts them, the one reaching
// nearer goes first; groups that overlap nothing keep the items' order.
TEST_F(Portals, GroupsThatOverlapAreDrawnTheOneStandingBeforeFirst)
{
  using SCorners = std::vector<std::array<float, 3>>;
  struct SOrderCase
  {
    const char* mName;
    std::vector<SCorners> mFaces;    // in the items' order, each on a plane of its own
    std::vector<int> mWant;          // the faces in the order their views are asked for
  };
  const SCorners floor = {{30, 50, -20}, {400, 50, -20}, {400, -50, -20}, {30, -50, -20}};
  // Turned about z, across the plane x = 100: from 90 units ahead at the left to 110 at the right.
  const SCorners crossing = {{90, 10, -8}, {90, 10, 8}, {110, -10, 8}, {110, -10, -8}};
  const SOrderCase kCases[] = {
      {"a farther one first in the items", {Square(200, 0, 0, 20), Square(100, 0, 0, 8)}, {1, 0}},
      {"the nearer one first in the items", {Square(100, 0, 0, 8), Square(200, 0, 0, 20)}, {0, 1}},
      {"overlapping a corner", {Square(200, 20, 10, 20), Square(100, -2, -2, 8)}, {1, 0}},
      {"side by side", {Square(200, 50, 0, 10), Square(100, -50, 0, 10)}, {0, 1}},
      {"standing on a floor mirror", {floor, Square(150, 0, -10, 10)}, {1, 0}},
      {"three in a row", {Square(300, 0, 0, 40), Square(200, 0, 0, 20), Square(100, 0, 0, 8)}, {2, 1, 0}},
      {"one beside two in a row", {Square(200, 0, 0, 20), Square(100, 60, 0, 8), Square(100, 0, 0, 8)},
       {1, 2, 0}},
      {"crossing", {Square(100, 0, 0, 8), crossing}, {1, 0}},
  };
  mpRender->mfSetWorldTransform();
  for (const SOrderCase& t : kCases)
  {
    std::vector<std::unique_ptr<SPortalPolygon>> faces;
    for (size_t i = 0; i < t.mFaces.size(); i++)
    {
      faces.emplace_back(new SPortalPolygon(&mPlanes[i], t.mFaces[i]));
      gRendItems[i] = {Key(0, 1), &faces.back()->face};
    }
    mpRender->mWarps.clear();
    mpRender->mfRenderPortals(gRendItems, (int)faces.size());
    std::vector<int> got;
    for (const CPolyRenderer::SWarp& w : mpRender->mWarps)
      got.push_back((int)((const SPlane*)w.plane - mPlanes));
    EXPECT_EQ(got, t.mWant) << t.mName;
  }
}

// A group's rectangle on the screen takes every face of it in, past the first MAX_PORTAL_VERTS
// vertices too: a mirror of 100 faces of 12 corners each whose last face alone lies ahead, or
// whose last face lies apart from the others, has the rectangle of the faces the screen shows;
// a face of more corners than the test transforms gives its group the whole window.
TEST_F(Portals, AGroupsRectangleTakesInEveryFace)
{
  struct SManyCase
  {
    const char* mName;
    float mFirstX, mFirstY;    // where the first 99 faces stand (x ahead, y to the left)
    bool mbFirstSeen;          // they lie on the screen
  };
  const SManyCase kCases[] = {
      {"the first behind the eye", -100, 0, false},
      {"the first apart", 100, 60, true},
  };
  mpRender->mfSetWorldTransform();
  // The rectangle of a mirror group of these faces, or none.
  auto rect = [this](const std::vector<std::unique_ptr<SPortalPolygon>>& faces) {
    static SPortalGroup group;
    group = SPortalGroup{};
    group.mpPlane = &mPlanes[0];
    group.mnEntity = -1;
    for (const auto& f : faces)
      group.mSurfaces[group.mnSurfaces++] = {&mEf[0], &f->face, -1};
    SRenderView cur = gCurView, out{};
    if (!mpRender->mfRenderPortalView(&group, -1, &cur, &out))
      return std::vector<int>();
    return std::vector<int>(out.mScissor, out.mScissor + 4);
  };
  auto faces = [this](float firstX, float firstY, int first, bool last) {
    std::vector<std::unique_ptr<SPortalPolygon>> list;
    for (int i = 0; i < first; i++)
      list.emplace_back(new SPortalPolygon(&mPlanes[0], Round(firstX, firstY, 0, 8, 12)));
    if (last)
      list.emplace_back(new SPortalPolygon(&mPlanes[0], Round(100, -60, 0, 8, 12)));
    return list;
  };
  static_assert(99 * 12 > MAX_PORTAL_VERTS, "the first faces alone pass the vertices the test transforms");
  for (const SManyCase& t : kCases)
  {
    const std::vector<int> many = rect(faces(t.mFirstX, t.mFirstY, 99, true));
    const std::vector<int> lastAlone = rect(faces(0, 0, 0, true));
    const std::vector<int> firstAlone = rect(faces(t.mFirstX, t.mFirstY, 1, false));
    ASSERT_EQ(lastAlone.size(), 4u);
    ASSERT_EQ(firstAlone.size(), t.mbFirstSeen ? 4u : 0u);
    std::vector<int> want = lastAlone;
    if (t.mbFirstSeen)
    {
      const int right = std::max(lastAlone[0] + lastAlone[2], firstAlone[0] + firstAlone[2]);
      const int top = std::max(lastAlone[1] + lastAlone[3], firstAlone[1] + firstAlone[3]);
      want[0] = std::min(lastAlone[0], firstAlone[0]);
      want[1] = std::min(lastAlone[1], firstAlone[1]);
      want[2] = right - want[0];
      want[3] = top - want[1];
    }
    EXPECT_EQ(many, want) << t.mName;
  }

  std::vector<std::unique_ptr<SPortalPolygon>> one;
  one.emplace_back(new SPortalPolygon(&mPlanes[0], Round(100, -60, 0, 8, MAX_PORTAL_VERTS + 100)));
  EXPECT_EQ(rect(one), std::vector<int>({0, 0, kViewWidth, kViewHeight}));
}

// The depth range is split for the rest of the frame only by a pass that draws a group: each
// group's view is asked for with the split, and a pass whose groups all show nothing leaves the
// range whole, whichever of them comes first; a pass inside a split frame keeps it split.
TEST_F(Portals, TheDepthRangeIsSplitOnlyByAPassThatDrawsAGroup)
{
  struct SSplitCase
  {
    const char* mName;
    std::vector<int> mAnswers;    // of the warp zones, in their order
    int mnBefore;                 // the partitions before the pass
    int mnAfter;
  };
  const SSplitCase kCases[] = {
      {"one drawn", {1}, 0, 1},
      {"one not drawn", {0}, 0, 0},
      {"two, none drawn", {0, 0}, 0, 0},
      {"two, the first drawn", {1, 0}, 0, 1},
      {"two, the second drawn", {0, 1}, 0, 1},
      {"none drawn in a split frame", {0}, 1, 1},
  };
  SPortalFace a(&mPlanes[0], 100), b(&mPlanes[1], 100);
  for (const SSplitCase& t : kCases)
  {
    std::vector<SPortalFace*> faces = {&a, &b};
    faces.resize(t.mAnswers.size());
    const int n = Items(faces);
    mpRender->mWarps.clear();
    mpRender->mAnswers = t.mAnswers;
    mpRender->mnDepthPartitions = t.mnBefore;
    mpRender->mnCurPartition = 0;
    mpRender->mfRenderPortals(gRendItems, n);
    ASSERT_EQ(mpRender->mWarps.size(), t.mAnswers.size()) << t.mName;
    for (const CPolyRenderer::SWarp& w : mpRender->mWarps)
      EXPECT_TRUE(w.partitions == 1 && w.partition == 1) << t.mName;
    EXPECT_EQ(mpRender->mnDepthPartitions, t.mnAfter) << t.mName;
    EXPECT_EQ(mpRender->mnCurPartition, 0) << t.mName;
  }
}

// ---------------------------------------------------------------------------------------------
// Portals that the view's own opaque world faces hide.

// A world face of four corners (a quad drawn as triangles 0 2 1 and 0 3 2, as the world writer
// draws them), its vertices the test's.
struct SWall
{
  explicit SWall(const float (*corners)[3])
  {
    face.mpSurface = &surface;
    face.mbShared = 1;
    for (int i = 0; i < 4; i++)
    {
      verts[i] = SWorldElementVertex{};
      memcpy(verts[i].mPos, corners[i], sizeof(verts[i].mPos));
    }
    face.mpVerts = verts;
    face.mnVerts = 4;
    face.mpIndices = indices;
    face.mnIndices = 6;
  }
  SSurface surface{};
  CREFace face;
  SWorldElementVertex verts[4];
  int indices[6] = {0, 2, 1, 0, 3, 2};
};

// The upright rectangle at `x` from `left` to `right` units (the view's left is +y) and from
// `bottom` to `top`, its corners turning so that a face of cull kind 0 shows toward the eye at
// the origin; `away` turns it the other way.
std::vector<std::array<float, 3>> Upright(float x, float left, float right, float bottom, float top,
                                         bool away = false)
{
  std::vector<std::array<float, 3>> c = {
      {x, right, bottom}, {x, right, top}, {x, left, top}, {x, left, bottom}};
  if (away)
    std::swap(c[1], c[3]);
  return c;
}

class HiddenPortals : public Portals
{
protected:
  HiddenPortals()
  {
    mPic.mLoaded = 1;
    // Effector 1: an opaque layer that writes depth, of no cull; 2 the same, of cull kind 0.
    for (int e = 1; e <= 2; e++)
    {
      SEffector& ef = mEf[e];
      ef.mpfnRender = CPolyRenderer::GeneralRoutine;
      ef.mCull = e == 1 ? 2 : 0;
      EXPECT_TRUE(ef.mLayers.Grow(1));
      memset((void*)&ef.mLayers[0], 0, sizeof(SEfLayer));
      EXPECT_TRUE(ef.mLayers[0].mfAddTexLayers(1));
      ef.mLayers[0].mTexLayers[0]->mpTexture = &mPic;
      ef.mLayers[0].mState = LS_DEPTHWRITE;
    }
    // From the origin down +x, the view's own matrix.
    mpRender->mfSetWorldTransform();
  }
  ~HiddenPortals() override
  {
    for (int e = 1; e <= 2; e++)
    {
      LayerRelease(&mEf[e].mLayers[0]);
      mEf[e].mLayers.Free();
    }
  }

  // The rectangle the view through the portal face keeps to, with the surfaces of effector `ef`
  // after it in the items; all 0 when the view is not drawn.
  std::array<int, 4> Kept(SPortalFace& portal, const std::vector<CRendElement*>& surfaces, int ef = 1)
  {
    int n = Items({&portal});
    for (CRendElement* re : surfaces)
      gRendItems[n++] = {Key(ef), re};
    mpRender->mWarps.clear();
    mpRender->mbRects = true;
    mpRender->mfRenderPortals(gRendItems, n);
    mpRender->mbRects = false;
    return mpRender->mWarps.size() == 1 ? mpRender->mWarps[0].rect : std::array<int, 4>{};
  }

  // Whether the view through the portal face is drawn, with walls of effector `ef` and `entity`
  // after it in the items.
  bool Drawn(SPortalFace& portal, const std::vector<SWall*>& walls, int ef = 1, int entity = 0)
  {
    int n = Items({&portal});
    for (SWall* w : walls)
      gRendItems[n++] = {Key(ef, 3, entity), &w->face};
    mpRender->mWarps.clear();
    mpRender->mnPortalViews = 0;
    mpRender->mfRenderPortals(gRendItems, n);
    return mpRender->mWarps.size() == 1;
  }

  STexPic mPic{};
};

struct SWallSpec
{
  float mX, mLeft, mRight, mBottom, mTop;
  bool mbAway;
};

// The patch of a 3 x 3 grid of control points, each placed by `at(i, j, position)` (i across, j
// up); the caller deletes it.
template <class At>
CRECurve* Patch3x3(At at)
{
  std::vector<SCurveVertex> controls(9);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
    {
      controls[j * 3 + i] = SCurveVertex{};
      at(i, j, controls[j * 3 + i].mPos);
    }
  return gTess.mfTessCurve(3, 3, controls.data());
}

std::unique_ptr<SWall> MakeWall(const SWallSpec& w)
{
  const auto c = Upright(w.mX, w.mLeft, w.mRight, w.mBottom, w.mTop, w.mbAway);
  const float corners[4][3] = {{c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]},
                               {c[2][0], c[2][1], c[2][2]}, {c[3][0], c[3][1], c[3][2]}};
  return std::unique_ptr<SWall>(new SWall(corners));
}

// The portal face 100 units ahead spans 16 units (51 pixels) each way; walls 50 units ahead in
// front of it hide it only where every pixel centre of the portal's rectangle lies within them,
// nearer than the portal: a gap of a pixel or of a cell between two walls, a wall a pixel short
// of the portal's edge, or one that lies behind the portal leaves it drawn. A face of cull kind 0
// hides only when it faces the eye; the device does not draw it turned away.
TEST_F(HiddenPortals, APortalIsSkippedOnlyWhereWallsCoverEveryPixelNearer)
{
  // At 50 units, a unit is 6.4 pixels; the portal's rectangle spans 4 units each way there.
  const float kPixel = 1.0f / 6.4f;
  const float kEdge = 4.0f;
  struct SCase
  {
    const char* mName;
    std::vector<SWallSpec> mWalls;
    int mnEffector;
    bool mbDrawn;
  };
  const SCase kCases[] = {
      {"one wall before it", {{50, 20, -20, -20, 20, false}}, 1, false},
      // Two faces meeting between two columns of pixels cover both; meeting on the centres of a
      // column, neither covers that column for sure.
      {"two walls meeting", {{50, 20, 0, -20, 20, false}, {50, 0, -20, -20, 20, false}}, 1, false},
      {"two walls meeting on pixel centres",
       {{50, 20, -kPixel / 2, -20, 20, false}, {50, -kPixel / 2, -20, -20, 20, false}}, 1, true},
      {"two walls overlapping", {{50, 20, -1, -20, 20, false}, {50, 1, -20, -20, 20, false}}, 1, false},
      {"a gap of a pixel", {{50, 20, kPixel / 2, -20, 20, false}, {50, -kPixel / 2, -20, -20, 20, false}}, 1, true},
      {"a gap of a cell", {{50, 20, 0.7f, -20, 20, false}, {50, -0.7f, -20, -20, 20, false}}, 1, true},
      {"a pixel short of the edge", {{50, 20, -kEdge + kPixel, -20, 20, false}}, 1, true},
      {"reaching the edge", {{50, 20, -kEdge, -20, 20, false}}, 1, false},
      {"reaching a cell past the edge", {{50, 20, -kEdge - 10 * kPixel, -20, 20, false}}, 1, false},
      {"behind the portal", {{150, 60, -60, -60, 60, false}}, 1, true},
      {"before the portal by a little", {{99.5f, 60, -60, -60, 60, false}}, 1, false},
      {"within the depth margin of the portal", {{99.9f, 60, -60, -60, 60, false}}, 1, true},
      {"of cull kind 0, facing the eye", {{50, 20, -20, -20, 20, false}}, 2, false},
      {"turned away, culled", {{50, 20, -20, -20, 20, true}}, 2, true},
  };
  SPlane plane{};
  plane.mNormal[0] = -1;
  plane.mDist = -100;
  SPortalFace portal(&plane, 100);
  for (const SCase& t : kCases)
  {
    std::vector<std::unique_ptr<SWall>> walls;
    std::vector<SWall*> list;
    for (const SWallSpec& w : t.mWalls)
    {
      walls.push_back(MakeWall(w));
      list.push_back(walls.back().get());
    }
    EXPECT_EQ(Drawn(portal, list, t.mnEffector), t.mbDrawn) << t.mName;
    EXPECT_EQ(mpRender->mnPortalViews, t.mbDrawn ? 1 : 0) << t.mName;
  }
}

// Only a face that draws over what lies behind it hides a portal: not one that blends, tests its
// alpha, leaves the depth unwritten or unchecked, draws lines, moves its vertices, draws through
// another routine or has no texture to bind; nor an entity's face, nor one past the opaque sort.
TEST_F(HiddenPortals, OnlyFacesThatDrawOverWhatLiesBehindHide)
{
  struct SCase
  {
    const char* mName;
    void (*mpChange)(SEffector& ef);
    int mnEntity;
    bool mbDrawn;
  };
  const SCase kCases[] = {
      {"opaque", [](SEffector&) {}, 0, false},
      {"replacing blend", [](SEffector& ef) { ef.mLayers[0].mState |= BF_ONE | BD_ZERO << 4; }, 0, false},
      {"blended", [](SEffector& ef) { ef.mLayers[0].mState |= BF_SRC_ALPHA | BD_ONE_MINUS_SRC_ALPHA << 4; }, 0, true},
      {"alpha tested", [](SEffector& ef) { ef.mLayers[0].mState |= LS_ALPHATEST_GE128; }, 0, true},
      {"no depth write", [](SEffector& ef) { ef.mLayers[0].mState &= ~LS_DEPTHWRITE; }, 0, true},
      {"depth equal", [](SEffector& ef) { ef.mLayers[0].mState |= LS_DEPTHEQUAL; }, 0, true},
      {"no depth test", [](SEffector& ef) { ef.mLayers[0].mState |= LS_NODEPTHTEST; }, 0, true},
      {"wire frame", [](SEffector& ef) { ef.mLayers[0].mState |= LS_WIREFRAME; }, 0, true},
      {"no texture", [](SEffector& ef) { ef.mLayers[0].mTexLayers[0]->mpTexture = nullptr; }, 0, true},
      {"another routine", [](SEffector& ef) { ef.mpfnRender = [](SEfLayer*) {}; }, 0, true},
      {"polygon offset", [](SEffector& ef) { ef.mFlags |= EF_POLYGONOFFSET; }, 0, true},
      {"deformed", [](SEffector& ef) { ef.mDeforms.AddElem(SDeform{}); }, 0, true},
      {"a decal's sort", [](SEffector& ef) { ef.mSort = 4; }, 0, true},
      {"an entity's face", [](SEffector&) {}, 1, true},
  };
  SPlane plane{};
  plane.mNormal[0] = -1;
  plane.mDist = -100;
  SPortalFace portal(&plane, 100);
  const auto c = Upright(50, 20, -20, -20, 20);
  const float corners[4][3] = {{c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]},
                               {c[2][0], c[2][1], c[2][2]}, {c[3][0], c[3][1], c[3][2]}};
  SWall wall(corners);
  CCObject world{}, entity{};
  CCObject* list[2] = {&world, &entity};
  gHostView.mnEntities = 2;
  gHostView.mpEntities = list;
  for (const SCase& t : kCases)
  {
    SEffector& ef = mEf[1];
    const uint32_t state = ef.mLayers[0].mState, flags = ef.mFlags;
    const PFN_RenderRoutine routine = ef.mpfnRender;
    const int sort = ef.mSort;
    t.mpChange(ef);
    EXPECT_EQ(Drawn(portal, {&wall}, 1, t.mnEntity), t.mbDrawn) << t.mName;
    ef.mDeforms.Free();
    ef.mLayers[0].mTexLayers[0]->mpTexture = &mPic;
    ef.mLayers[0].mState = state;
    ef.mpfnRender = routine;
    ef.mFlags = flags;
    ef.mSort = sort;
  }
  gHostView = SHostView{};
}

// The near plane and the view's clip plane cut what a face covers as the device does; the part of
// a portal off the screen needs no cover. A wall slanting from behind the eye to well before the
// portal hides it; a portal that reaches the near plane is never hidden; a wall that the view's
// clip plane takes away hides nothing.
TEST_F(HiddenPortals, CutsAtTheNearAndClipPlanesAndTheScreensEdge)
{
  SPlane plane{};
  plane.mNormal[0] = -1;
  plane.mDist = -100;

  // Slanting: z = 0.6 (x - 25), from 10 units behind the eye to 60 ahead.
  const float slant[4][3] = {{-10, -100, -21}, {60, -100, 21}, {60, 100, 21}, {-10, 100, -21}};
  SWall slanting(slant);
  SPortalFace ahead(&plane, 100);
  EXPECT_FALSE(Drawn(ahead, {&slanting})) << "slanting from behind the eye";

  // A portal face lying along the view from 2 units behind the eye to 10 ahead, beside the line
  // of sight, and a wall 3 units ahead of the eye that covers the screen.
  const auto big = Upright(5, 200, -200, -200, 200);
  const float bigCorners[4][3] = {{big[0][0], big[0][1], big[0][2]}, {big[1][0], big[1][1], big[1][2]},
                                  {big[2][0], big[2][1], big[2][2]}, {big[3][0], big[3][1], big[3][2]}};
  SWall screen(bigCorners);
  SPortalFace along(&plane, 0);
  for (int i = 0; i < 4; i++)
  {
    along.verts[i].mPos[0] = i == 1 || i == 2 ? 10.0f : -2.0f;
    along.verts[i].mPos[1] = -3;
  }
  EXPECT_TRUE(Drawn(along, {&screen})) << "across the near plane";

  // Partly off the right of the screen: a wall over its part on the screen hides it.
  SPortalFace right(&plane, 100);
  for (SWorldElementVertex& v : right.verts)
    v.mPos[1] -= 102;
  const auto part = Upright(50, -46, -60, -20, 20);
  const float partCorners[4][3] = {{part[0][0], part[0][1], part[0][2]}, {part[1][0], part[1][1], part[1][2]},
                                   {part[2][0], part[2][1], part[2][2]}, {part[3][0], part[3][1], part[3][2]}};
  SWall onScreen(partCorners);
  EXPECT_FALSE(Drawn(right, {&onScreen})) << "partly off the screen";

  // A view that clips what lies before x = 70 (a portal's view): the wall is clipped away.
  const auto near = Upright(50, 20, -20, -20, 20);
  const float nearCorners[4][3] = {{near[0][0], near[0][1], near[0][2]}, {near[1][0], near[1][1], near[1][2]},
                                   {near[2][0], near[2][1], near[2][2]}, {near[3][0], near[3][1], near[3][2]}};
  SWall wall(nearCorners);
  EXPECT_FALSE(Drawn(ahead, {&wall})) << "no clip plane";
  gCurView.mFlags |= VIEW_CLIP;
  const float clip[4] = {1, 0, 0, 70};
  memcpy(gCurView.mClipPlane, clip, sizeof(clip));
  EXPECT_TRUE(Drawn(ahead, {&wall})) << "behind the clip plane";
  gCurView.mClipPlane[3] = 30;
  EXPECT_FALSE(Drawn(ahead, {&wall})) << "before the clip plane";
  gCurView.mFlags &= ~VIEW_CLIP;
}

// The view through a portal keeps to the part of its rectangle that the surfaces before it leave
// uncovered, to the pixel. The portal 100 units ahead keeps to {294, 214, 52, 52}; at 50 units a
// unit is 6.4 pixels (window x = 320 - 6.4 y, window y = 240 + 6.4 z). Only what covers a whole
// side of the rectangle narrows it; surfaces behind the portal or turned away leave it whole. A
// patch covers as its triangles do: the seams between them leave no pixel out, its border only
// the centres a margin outside it.
TEST_F(HiddenPortals, APortalsViewKeepsToWhatTheSurfacesBeforeItLeaveUncovered)
{
  const std::array<int, 4> kWhole = {294, 214, 52, 52}, kLeftHalf = {294, 214, 26, 52};
  const float kPixel = 1.0f / 6.4f;
  struct SNarrowCase
  {
    const char* mName;
    std::vector<SWallSpec> mWalls;
    int mnEffector;
    std::array<int, 4> mWant;
  };
  const SNarrowCase kCases[] = {
      {"no wall", {}, 1, kWhole},
      {"the right half", {{50, 0, -20, -20, 20, false}}, 1, kLeftHalf},
      {"the left part, to x = 313.6", {{50, 20, 1, -20, 20, false}}, 1, {314, 214, 32, 52}},
      {"the top part, from y = 252.8", {{50, 20, -20, 2, 20, false}}, 1, {294, 214, 52, 39}},
      {"the right half in two quarters", {{50, 0, -20, -20, 0, false}, {50, 0, -20, 0, 20, false}}, 1,
       kLeftHalf},
      {"a strip down the middle", {{50, 2, -2, -20, 20, false}}, 1, kWhole},
      {"the right half behind the portal", {{150, 0, -60, -60, 60, false}}, 1, kWhole},
      {"the right half, of cull kind 0, facing the eye", {{50, 0, -20, -20, 20, false}}, 2, kLeftHalf},
      {"the right half, of cull kind 0, turned away", {{50, 0, -20, -20, 20, true}}, 2, kWhole},
  };
  SPlane plane{};
  plane.mNormal[0] = -1;
  plane.mDist = -100;
  SPortalFace portal(&plane, 100);
  for (const SNarrowCase& t : kCases)
  {
    std::vector<std::unique_ptr<SWall>> walls;
    std::vector<CRendElement*> list;
    for (const SWallSpec& w : t.mWalls)
    {
      walls.push_back(MakeWall(w));
      list.push_back(&walls.back()->face);
    }
    EXPECT_EQ(Kept(portal, list, t.mnEffector), t.mWant) << t.mName;
  }

  // A patch standing over the right half, from y = 0 (x = 320 at any distance) to y = -6 (x = 358
  // at 50 units, more nearer), and from z = -20 to 20, its corners 50 units away and bowed toward
  // the eye both ways (its control points' middle lines 20 units nearer each), so that the seams
  // of its triangles cross the right half; or its corners 150 units away, behind the portal; or
  // bowed across only, its left side 50 units away on the centres of column 320, which it does
  // not cover for sure.
  struct SPatchCase
  {
    const char* mName;
    float mCorners, mLeft;
    bool mbRowsBowed, mbAway;
    int mnEffector;
    std::array<int, 4> mWant;
  };
  const SPatchCase kPatches[] = {
      {"before the portal", 50, 0, true, false, 1, kLeftHalf},
      {"before the portal, of cull kind 0", 50, 0, true, false, 2, kLeftHalf},
      {"before the portal, of cull kind 0, turned away", 50, 0, true, true, 2, kWhole},
      {"behind the portal", 150, 0, true, false, 1, kWhole},
      {"its side on the centres of a column", 50, -kPixel / 2, false, false, 1, {294, 214, 27, 52}},
  };
  r_Curves.mIntValue = 1;
  for (const SPatchCase& t : kPatches)
  {
    CRECurve* patch = Patch3x3([&t](int i, int j, float* p) {
      p[0] = t.mCorners - (i == 1 ? 20.0f : 0.0f) - (j == 1 && t.mbRowsBowed ? 20.0f : 0.0f);
      p[1] = t.mLeft - 3.0f * (t.mbAway ? 2 - i : i);
      p[2] = -20.0f + 20.0f * j;
    });
    ASSERT_NE(patch, nullptr) << t.mName;
    EXPECT_GT(patch->mnWidth * patch->mnHeight, 9) << t.mName;
    EXPECT_EQ(Kept(portal, {patch}, t.mnEffector), t.mWant) << t.mName;
    RendElementDelete(patch);
  }
}

// Another portal's surface standing before a wall keeps the wall from drawing there: the far
// portal's view keeps those pixels. The far portal 100 units ahead ({294, 214, 52, 52}), a wall
// 70 units ahead over its right half, and a small portal 50 units ahead (y from -1 to -3, z from
// -2 to 2: columns 326 to 338) before the wall; or 150 units ahead, behind the far portal, where
// it stands before nothing that covers it; or one whose effector moves its vertices, which may
// stand anywhere.
TEST_F(HiddenPortals, APortalsViewKeepsWhatAnotherPortalBeforeTheWallsMayShow)
{
  // Effector 3 a portal's that moves its vertices.
  mEf[3].mSort = 1;
  mEf[3].mDeforms.AddElem(SDeform{});
  SPlane farPlane{}, nearPlane{};
  farPlane.mNormal[0] = nearPlane.mNormal[0] = -1;
  farPlane.mDist = -100;
  SPortalFace farPortal(&farPlane, 100);
  const auto wallCorners = Upright(70, 0, -30, -30, 30);
  const float corners[4][3] = {{wallCorners[0][0], wallCorners[0][1], wallCorners[0][2]},
                               {wallCorners[1][0], wallCorners[1][1], wallCorners[1][2]},
                               {wallCorners[2][0], wallCorners[2][1], wallCorners[2][2]},
                               {wallCorners[3][0], wallCorners[3][1], wallCorners[3][2]}};
  SWall wall(corners);
  for (float at : {50.0f, 150.0f, -150.0f})
  {
    const bool moved = at < 0;
    at = fabsf(at);
    nearPlane.mDist = -at;
    SPortalFace nearPortal(&nearPlane, at);
    for (int i = 0; i < 4; i++)
    {
      nearPortal.verts[i].mPos[1] = i == 1 || i == 2 ? -3.0f * at / 50 : -1.0f * at / 50;
      nearPortal.verts[i].mPos[2] = i < 2 ? -2.0f * at / 50 : 2.0f * at / 50;
    }
    int n = Items({&farPortal, &nearPortal});
    if (moved)
      gRendItems[1].mSortKey = Key(3, 1);
    gRendItems[n++] = {Key(1), &wall.face};
    mpRender->mWarps.clear();
    mpRender->mbRects = true;
    mpRender->mfRenderPortals(gRendItems, n);
    mpRender->mbRects = false;
    ASSERT_EQ(mpRender->mWarps.size(), 2u) << at;
    // Overlapping portals are drawn the nearer first, so the far one's view is either.
    const int far = mpRender->mWarps[0].plane == &farPlane ? 0 : 1;
    EXPECT_EQ(mpRender->mWarps[far].plane, &farPlane);
    const std::array<int, 4> want = moved    ? std::array<int, 4>{294, 214, 52, 52}
                                    : at < 100 ? std::array<int, 4>{294, 214, 45, 52}
                                               : std::array<int, 4>{294, 214, 26, 52};
    EXPECT_EQ(mpRender->mWarps[far].rect, want) << at << (moved ? ", moved" : "");
  }
  mEf[3].mDeforms.Free();
  mEf[3].mSort = 3;
}

// A wall 10 units ahead whose foot or top is level on the window but for float rounding: the edge
// meets each row of cells billions of cells away. As a face it reaches 2,000 units to either side
// (64,000 pixels off the window); as a flat patch 25 units (800 pixels), within the device's reach,
// so that its two triangles share an edge and the pixels near its borders are left out. The grid
// over the whole window covers the rows of cells wholly above the foot (or below the top) and no
// pixel of the others, and the build tests no more cells than the grid has.
TEST_F(HiddenPortals, NearlyLevelEdgesAtTheWindowsTopAndFootCoverWholeRowsOnly)
{
  // Window y = 240 + 32 z at 10 units ahead; the left end (+y) first.
  struct SLevelCase
  {
    const char* mName;
    float mLeft, mRight;           // the edge's window y at either end
    bool mbFoot;                   // the foot of a wall reaching high above the window, or the
                                   // top of one reaching far below it
    int mnFirstRow, mnLastRow;     // the rows of cells covered
  };
  const SLevelCase kCases[] = {
      {"foot, level", 7.5f, 7.5f, true, 1, 59},
      {"foot, rising to the right", 7.49997f, 7.5f, true, 1, 59},
      {"foot, falling to the right", 7.5f, 7.49997f, true, 1, 59},
      {"top, level", 472.5f, 472.5f, false, 0, 58},
      {"top, rising to the right", 472.49997f, 472.5f, false, 0, 58},
      {"top, falling to the right", 472.5f, 472.49997f, false, 0, 58},
  };
  r_Curves.mIntValue = 1;
  for (const SLevelCase& t : kCases)
    for (bool patch : {false, true})
    {
      const std::string name = std::string(t.mName) + (patch ? ", a patch" : ", a face");
      const float side = patch ? 25.0f : 2000.0f, far = (t.mbFoot ? 1.0f : -1.0f) * (patch ? 20.0f : 100.0f);
      const float left = (t.mLeft - 240.0f) / 32.0f, right = (t.mRight - 240.0f) / 32.0f;
      const float corners[4][3] = {{10, side, left}, {10, -side, right}, {10, -side, far}, {10, side, far}};
      SWall wall(corners);
      CRECurve* curve = !patch ? nullptr : Patch3x3([&corners](int i, int j, float* p) {
        for (int k = 0; k < 3; k++)
          p[k] = (1 - j / 2.0f) * ((1 - i / 2.0f) * corners[0][k] + i / 2.0f * corners[1][k]) +
                 j / 2.0f * ((1 - i / 2.0f) * corners[3][k] + i / 2.0f * corners[2][k]);
      });
      ASSERT_TRUE(!patch || curve) << name;
      gRendItems[0] = {Key(1), patch ? static_cast<CRendElement*>(curve) : &wall.face};
      static SOcclusionGrid grid;
      const int area[4] = {0, 0, kViewWidth, kViewHeight};
      ASSERT_TRUE(OcclusionGridBuild(grid, area, 1000.0f, gCurView, gRendItems, 1)) << name;
      ASSERT_EQ(grid.mnCells[0], 80);
      ASSERT_EQ(grid.mnCells[1], 60);
      EXPECT_LE(grid.mnVisits, 80 * 60 * (patch ? 2 : 1)) << name;
      EXPECT_EQ(grid.mnSurfaces, 1) << name;
      int wrong = 0;
      for (int cy = 0; cy < 60; cy++)
        for (int cx = 0; cx < 80; cx++)
        {
          // Filled by one triangle, or its pixels by both.
          const int i = cy * 80 + cx;
          const bool filled = fabsf(grid.mFar[i] - 10.0f) < 1e-3f ||
                              (grid.mPixels[i] == ~0ull && fabsf(grid.mPixelsFar[i] - 10.0f) < 1e-3f);
          const bool covered = cy >= t.mnFirstRow && cy <= t.mnLastRow;
          wrong += covered ? !filled : grid.mFar[i] != INFINITY || grid.mPixels[i] != 0;
        }
      EXPECT_EQ(wrong, 0) << name;
      if (curve)
        RendElementDelete(curve);
    }
}

}  // namespace
