// Mesh models: the ".ymm" loader with its checks, the weld, levels of detail, occlusion and the
// fill of the render batch.
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/models/ModelTestSupport.h"
#include "tests/support/BatchFixture.h"

namespace {

class CMeshModelTest : public CModelTest
{
protected:
  // Writes the sample mesh as `name`, letting `edit` change its lumps first.
  void WriteSample(const char* name, const std::function<void(std::vector<SWorldLumpOut>&)>& edit = nullptr)
  {
    CMeshWriter writer;
    BuildSampleMesh(writer);
    std::vector<SWorldLumpOut> lumps = writer.Lumps();
    if (edit)
      edit(lumps);
    WriteLumps(name, lumps);
  }
  static void SetHeader(std::vector<SWorldLumpOut>& lumps, size_t offset, int32_t value)
  {
    memcpy(LumpBytes(lumps, YMM_LUMP_HEADER).data() + offset, &value, 4);
  }
  static CCObject Entity(float x)
  {
    CCObject obj{};
    obj.mOrigin[0] = x;
    for (int k = 0; k < 3; k++)
      obj.mAxes[k][k] = 1;
    return obj;
  }
};

TEST_F(CMeshModelTest, TheSampleLoadsWithItsCountsBoundsSkinAndWeldedElement)
{
  WriteSample("box.ymm");
  CRModelMesh* m = LoadMesh("box.ymm");
  ASSERT_NE(m, nullptr) << Errors();
  EXPECT_EQ(m->mFrames.Num(), 4);
  EXPECT_EQ(m->mnVerts, 8);
  EXPECT_EQ(m->mTris.Num(), 12);
  EXPECT_EQ(m->mSt.Num(), 4);
  ASSERT_EQ(m->mSkins.Num(), 1);
  EXPECT_STREQ(m->mSkins[0]->mName, "Models/SampleMesh");
  EXPECT_EQ(m->mpDrawEffector, m->mSkins[0]);
  EXPECT_EQ(m->mpNextLevel, nullptr);
  // Bounds over all frames, floor and ceiling: the tallest frame is 1.5 x 16 high.
  EXPECT_EQ(m->mMins[0], -16);
  EXPECT_EQ(m->mMaxs[0], 16);
  EXPECT_EQ(m->mMins[2], -24);
  EXPECT_EQ(m->mMaxs[2], 24);
  ASSERT_NE(m->mpElement, nullptr);
  EXPECT_EQ(m->mpElement->mType, RE_MODELMESH);
  EXPECT_EQ(m->mpElement->mIndices.Num(), 36);
  // Eight corners, each met with up to three coordinates: 8 own entries and 12 more.
  EXPECT_EQ(m->mpElement->mWelded.Num(), 20);
  for (int i = 0; i < 36; i++)
    EXPECT_LT(m->mpElement->mIndices[i], 20);
  EXPECT_EQ(Errors(), "");
}

TEST_F(CMeshModelTest, WeldingKeepsOneVertexPerPositionAndCoordinate)
{
  CMeshWriter w;
  w.mnVerts = 4;
  w.mSt = {{0, 0}, {1, 0}, {1, 1}};
  // Two triangles sharing positions 1 and 2: the first share keeps coordinates, position 2 does not.
  w.mTris = {{{0, 1, 2}, {0, 1, 2}}, {{1, 3, 2}, {1, 0, 0}}};
  w.mSkins = {"m"};
  w.Frame({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  WriteLumps("quad.ymm", w.Lumps());
  CRModelMesh* m = LoadMesh("quad.ymm");
  ASSERT_NE(m, nullptr) << Errors();
  const CREModelMesh* re = m->mpElement;
  ASSERT_EQ(re->mWelded.Num(), 5);
  const int expect[6] = {0, 1, 2, 1, 3, 4};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(re->mIndices[i], expect[i]) << i;
  EXPECT_EQ(re->mWelded[4], 2u | 0u << 16);   // position 2 with coordinate 0
  EXPECT_EQ(re->mWelded[2], 2u | 2u << 16);
}

// The weld against a search of the entries in order, on random corners over few vertices and
// coordinates (so that most corners meet an entry again) and over many (so that the table fills).
TEST_F(CMeshModelTest, TheWeldGivesTheNumbersOfASearchInOrder)
{
  struct SCase { int verts, sts, corners; };
  // First an empty weld on the new welder, which has no table yet.
  const SCase kCases[] = {{0, 1, 0}, {1, 3, 50}, {7, 5, 2000}, {40, 60, 6000}, {1, 32767, 3000},
                          {1000, 32767, 3000}};
  uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 8) % (uint32_t)n);
  };
  CModelWelder welder;
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.corners);
    ASSERT_TRUE(welder.mfBegin(c.verts, c.corners));
    // The reference: the vertices' own entries, then a list searched from its start.
    std::vector<int> ownSt(c.verts, -1);
    std::vector<std::pair<int, int>> extra;
    for (int i = 0; i < c.corners; i++)
    {
      const int v = next(c.verts), st = next(c.sts);
      int expect;
      if (ownSt[v] < 0 || ownSt[v] == st)
      {
        ownSt[v] = st;
        expect = v;
      }
      else
      {
        expect = -1;
        for (size_t e = 0; e < extra.size() && expect < 0; e++)
          if (extra[e] == std::make_pair(v, st))
            expect = c.verts + (int)e;
        if (expect < 0 && c.verts + (int)extra.size() < CModelWelder::TABLE_SIZE)
        {
          extra.emplace_back(v, st);
          expect = c.verts + (int)extra.size() - 1;
        }
      }
      ASSERT_EQ(welder.mfWeld(v, st), expect) << "corner " << i;
    }
    TArray<uint32_t> welded;
    ASSERT_TRUE(welder.mfWelded(welded));
    ASSERT_EQ(welded.Num(), c.verts + (int)extra.size());
    for (int v = 0; v < c.verts; v++)
      EXPECT_EQ(welded[v], ownSt[v] < 0 ? 0u : (uint32_t)v | (uint32_t)ownSt[v] << 16);
    for (size_t e = 0; e < extra.size(); e++)
      EXPECT_EQ(welded[c.verts + (int)e], (uint32_t)extra[e].first | (uint32_t)extra[e].second << 16);
    welded.Free();
  }

  // Every pair new until the table is full: numbers in order, then -1, and a pair met before
  // keeps its number.
  ASSERT_TRUE(welder.mfBegin(4, 4 * 32767 + 2));
  int n = 4;
  for (int v = 0; v < 4; v++)
    for (int st = 0; st < 32767; st++)
    {
      const int expect = st == 0 ? v : n < CModelWelder::TABLE_SIZE ? n++ : -1;
      ASSERT_EQ(welder.mfWeld(v, st), expect) << v << " " << st;
    }
  EXPECT_EQ(welder.mfWeld(0, 5), 8);
  EXPECT_EQ(welder.mfWeld(3, 0), 3);
}

// A mesh may have no coordinates ("has no st vertices" and the load goes on): every welded vertex
// of its triangles is filled with (0, 0), at each level of detail, and a model of more corners than one weld takes
// is refused by name.
TEST_F(CMeshModelTest, AMeshWithoutCoordinatesFillsZerosAtEveryLevel)
{
  CMeshWriter w;
  w.mnVerts = 3;
  w.mSkins = {"m"};
  w.Frame({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  // Its triangle names coordinates the mesh lacks: every corner takes (0, 0).
  w.mTris = {{{0, 1, 2}, {0, 3, 9}}};
  WriteLumps("bare.ymm", w.Lumps());
  WriteLumps("bare_1.ymm", w.Lumps());
  CRModelMesh* m = LoadMesh("bare.ymm");
  ASSERT_NE(m, nullptr) << Errors();
  EXPECT_NE(Errors().find("Mesh model 'bare.ymm' has no st vertices"), std::string::npos);
  ASSERT_NE(m->mpNextLevel, nullptr);
  for (CRModelMesh* level : {m, m->mpNextLevel})
  {
    ASSERT_NE(level->mpElement, nullptr);
    ASSERT_EQ(level->mSt.Num(), 0);
    for (int kind : {1, 8})
    {
      SBatchFixture b(64, 64, kind);
      level->mpElement->mfFillRB();
      ASSERT_EQ(gRenderBatch.mnVerts, 3);
      ASSERT_EQ(gRenderBatch.mnIndices, 3);
      for (int v = 0; v < 3; v++)
      {
        const float* st = kind == 1 ? b.Vert(v) + 4 : &b.tex[2 * v];
        EXPECT_EQ(st[0], 0.0f) << kind << " " << v;
        EXPECT_EQ(st[1], 0.0f) << kind << " " << v;
      }
    }
  }

  Clear();
  CMeshWriter big;
  big.mnVerts = 3;
  big.mSt = {{0, 0}};
  big.mSkins = {"m"};
  big.Frame({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  big.mTris.assign(CModelWelder::MAX_CORNERS / 3 + 1, {{0, 1, 2}, {0, 0, 0}});
  WriteLumps("big.ymm", big.Lumps());
  EXPECT_EQ(LoadMesh("big.ymm"), nullptr);
  EXPECT_NE(Errors().find("Mesh model 'big.ymm' has 65538 triangle corners, more than the 65536 a weld takes"),
            std::string::npos) << Errors();
}

TEST_F(CMeshModelTest, VersionAndMissingCountsAreReportedAndTheLoadGoesOn)
{
  WriteSample("seven.ymm", [](std::vector<SWorldLumpOut>& l) { SetHeader(l, 4, 7); });
  EXPECT_NE(LoadMesh("seven.ymm"), nullptr);
  EXPECT_EQ(Errors(), "Mesh model 'seven.ymm' has wrong version 7 (must be 8)");

  // No vertices: every count is reported, the model loads without an element and adds no item.
  Clear();
  CMeshWriter empty;
  empty.mSkins = {"m"};
  WriteLumps("empty.ymm", empty.Lumps());
  CRModelMesh* m = LoadMesh("empty.ymm");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Errors(), "Mesh model 'empty.ymm' has no vertices"
                      "Mesh model 'empty.ymm' has no st vertices"
                      "Mesh model 'empty.ymm' has no triangles"
                      "Mesh model 'empty.ymm' has no frames");
  EXPECT_EQ(m->mpElement, nullptr);
  // Without a frame there is nothing to cull against: reported, and culled.
  CCObject obj = Entity(100);
  Place(obj, 1);
  m->mfOcclude();
  EXPECT_EQ(gnRendItems, 0);
  EXPECT_EQ(Levels(), "CRModelMesh::mfCullModel: no such frame 0CRModelMesh::mfCullModel: no such oldframe 0");
}

TEST_F(CMeshModelTest, SkinsAreReadUpToWhatTheModelHolds)
{
  struct SCase { int bytes; int skins; };
  const SCase cases[] = {{100, 1}, {0, 0}, {70 * 64, 64}};
  for (const SCase& c : cases)
  {
    const std::string name = "skins" + std::to_string(c.bytes) + ".ymm";
    WriteSample(name.c_str(), [&](std::vector<SWorldLumpOut>& l) {
      std::vector<uint8_t>& skins = LumpBytes(l, YMM_LUMP_SKINS);
      skins.assign((size_t)c.bytes, 0);
      for (int i = 0; i * 64 < c.bytes; i++)
        skins[(size_t)i * 64] = (uint8_t)('a' + i % 26);
    });
    CRModelMesh* m = LoadMesh(name.c_str());
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->mSkins.Num(), c.skins) << name;
    // The draw effector is never null: the first skin, else the default effector.
    EXPECT_EQ(m->mpDrawEffector, c.skins ? m->mSkins[0] : gpDefaultEffector) << name;
    EXPECT_NE(m->mpDrawEffector, nullptr) << name;
  }
}

// A lump cut or a header count or index that lies: the load is refused with a message naming the
// file, and nothing is read out of bounds (the sanitizer run checks that).
TEST_F(CMeshModelTest, HostilePacksFailCleanlyWithAMessage)
{
  struct SCase
  {
    const char* name;
    std::function<void(std::vector<SWorldLumpOut>&)> edit;
    const char* message;
  };
  auto cut = [](const char* lump, size_t by) {
    return [=](std::vector<SWorldLumpOut>& l) { LumpBytes(l, lump).resize(LumpBytes(l, lump).size() - by); };
  };
  auto header = [](size_t offset, int32_t v) {
    return [=](std::vector<SWorldLumpOut>& l) { SetHeader(l, offset, v); };
  };
  auto tri = [](size_t field, int16_t v) {
    return [=](std::vector<SWorldLumpOut>& l) { memcpy(LumpBytes(l, YMM_LUMP_TRIS).data() + 12 * 5 + 2 * field, &v, 2); };
  };
  const SCase cases[] = {
    {"header.ymm", cut(YMM_LUMP_HEADER, 1), "lump YMMHeader holds 67 bytes, 68 needed"},
    {"st.ymm", cut(YMM_LUMP_ST, 1), "lump YMMSt holds 15 bytes, 16 needed"},
    {"tris.ymm", cut(YMM_LUMP_TRIS, 12), "lump YMMTris holds 132 bytes, 144 needed"},
    {"frames.ymm", cut(YMM_LUMP_FRAMES, 1), "lump YMMFrames holds 287 bytes, 288 needed"},
    {"manyframes.ymm", header(40, 1000000), "lump YMMFrames holds 288 bytes, 72000000 needed"},
    {"manytris.ymm", header(32, 0x7FFFFFFF), "lump YMMTris holds 144 bytes, 25769803764 needed"},
    {"bigverts.ymm", header(24, 1025), "has 1025 vertices, more than the 1024 a frame can hold"},
    {"framesize.ymm", header(16, 40), "has frame size 40, less than the 72 its vertices need"},
    {"vertex.ymm", tri(1, 8), "triangle 5 uses vertex 8 of 8"},
    {"negative.ymm", tri(2, -1), "triangle 5 uses vertex -1 of 8"},
    {"stindex.ymm", tri(4, 4), "triangle 5 uses st vertex 4 of 4"},
    {"stnegative.ymm", tri(5, -32768), "triangle 5 uses st vertex -32768 of 4"},
  };
  for (const SCase& c : cases)
  {
    Clear();
    WriteSample(c.name, c.edit);
    EXPECT_EQ(LoadMesh(c.name), nullptr) << c.name;
    EXPECT_NE(Errors().find(std::string("Mesh model '") + c.name + "'"), std::string::npos) << c.name << Errors();
    EXPECT_NE(Errors().find(c.message), std::string::npos) << c.name << ": " << Errors();
  }
}

TEST_F(CMeshModelTest, InterpolationWeighsTwoFramesPerAxis)
{
  // Frame A: scale 1, translate 0; frame B: scale 2, translate 10. At t, the front frame is B
  // with its scale times t, the back frame A with its scale times 1 - t.
  const uint8_t a[8] = {0, 10, 20, 0, 255, 0, 100, 0};
  const uint8_t b[8] = {10, 10, 10, 0, 0, 0, 0, 0};
  struct SCase { float t; float first[3]; float second[3]; };
  const SCase cases[] = {
    {0, {0, 10, 20}, {255, 0, 100}},
    {0.5f, {5 + 10, 5 + 10 + 5, 5 + 10 + 10}, {5 + 127.5f, 5, 5 + 50}},
    {1, {30, 30, 30}, {10, 10, 10}},
  };
  for (const SCase& c : cases)
  {
    const float move[3] = {10 * c.t, 10 * c.t, 10 * c.t};
    const float front[3] = {2 * c.t, 2 * c.t, 2 * c.t};
    const float back[3] = {1 - c.t, 1 - c.t, 1 - c.t};
    SModelVert out[2] = {};
    CREModelMesh::mfLerpVerts(2, b, a, out, move, front, back);
    for (int k = 0; k < 3; k++)
    {
      EXPECT_FLOAT_EQ(out[0].mPos[k], c.first[k]) << c.t << " " << k;
      EXPECT_FLOAT_EQ(out[1].mPos[k], c.second[k]) << c.t << " " << k;
    }
  }
}

TEST_F(CMeshModelTest, LevelsOfDetailChainAndAreChosenByDistanceAndBias)
{
  for (const char* name : {"tree.ymm", "tree_1.ymm", "tree_2.ymm"})
    WriteSample(name);
  WriteSample("tree_3.ymm", [](std::vector<SWorldLumpOut>& l) { LumpBytes(l, YMM_LUMP_TRIS).clear(); });
  CRModelMesh* m = LoadMesh("tree.ymm");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mpNextLevel, nullptr);
  ASSERT_NE(m->mpNextLevel->mpNextLevel, nullptr);
  EXPECT_STREQ(m->mpNextLevel->mName, "tree_1.ymm");
  EXPECT_EQ(m->mpNextLevel->mpNextLevel->mpNextLevel, nullptr);
  EXPECT_NE(Levels().find("Can't load LOD level 3 for Mesh model 'tree.ymm' (skipping)\n"), std::string::npos);

  CRModelMesh* levels[3] = {m, m->mpNextLevel, m->mpNextLevel->mpNextLevel};
  // Each level's element draws that level's frames, whichever entity's model named it.
  for (CRModelMesh* level : levels)
    EXPECT_EQ(level->mpElement->mpModel, level);
  struct SCase { const char* bias; float distance; int level; };
  const SCase cases[] = {{"250", 0, 0}, {"250", 249, 0}, {"250", 600, 2}, {"250", 1e30f, 2},
                         {"100", 150, 1}, {"0", 600, 0}, {"-5", 600, 0}};
  for (const SCase& c : cases)
  {
    SetVar("r_MeshModelLodBias", c.bias);
    EXPECT_EQ(m->mfLevelForDistance(c.distance), levels[c.level]) << c.bias << " " << c.distance;
  }
  // A model without coarser levels always uses itself.
  SetVar("r_MeshModelLodBias", "250");
  EXPECT_EQ(levels[2]->mfLevelForDistance(5000), levels[2]);
}

TEST_F(CMeshModelTest, OcclusionAddsOneItemUnlessCulledOrHidden)
{
  WriteSample("box.ymm");
  CRModelMesh* m = LoadMesh("box.ymm");
  ASSERT_NE(m, nullptr);
  CCObject obj = Entity(100);
  Place(obj, 5);
  m->mfOcclude();
  ASSERT_EQ(gnRendItems, 1);
  EXPECT_EQ(gRendItems[0].mpRE, m->mpElement);
  EXPECT_EQ(gRendItems[0].mSortKey, m->mpDrawEffector->mSortKey | 5u << 18);

  // Wholly behind a side plane; a view model with r_Hand 0 or in a portal view; r_NoMeshModel.
  struct SCase { float x; int flags; const char* hand; int viewFlags; const char* noMesh; int items; };
  const SCase cases[] = {
    {-100, 0, "1", 0, "0", 0},           // culled
    {-10, 0, "1", 0, "0", 1},            // partly in
    {100, FOB_VIEW_MODEL, "0", 0, "0", 0},
    {100, FOB_VIEW_MODEL, "1", VIEW_CLIP, "0", 0},
    {100, FOB_VIEW_MODEL, "1", 0, "0", 1},
    {100, 0, "1", 0, "1", 0},
  };
  for (const SCase& c : cases)
  {
    gnRendItems = 0;
    obj = Entity(c.x);
    obj.mFlags = c.flags;
    SetVar("r_Hand", c.hand);
    SetVar("r_NoMeshModel", c.noMesh);
    gCurView.mFlags = c.viewFlags;
    m->mfOcclude();
    EXPECT_EQ(gnRendItems, c.items) << c.x << " " << c.flags << " " << c.hand << " " << c.viewFlags;
  }
}

TEST_F(CMeshModelTest, ShadowsAddAStencilShadowItemForTheSameTriangles)
{
  WriteSample("box.ymm");
  CRModelMesh* m = LoadMesh("box.ymm");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(gpStencilShadowEffector, nullptr);
  gpRender->mStencilBits = 8;
  SetVar("r_Shadows", "1");
  CCObject obj = Entity(100);
  Place(obj, 3);
  m->mfOcclude();
  ASSERT_EQ(gnRendItems, 2);
  EXPECT_EQ(gRendItems[1].mpRE, m->mpElement);
  EXPECT_EQ(gRendItems[1].mSortKey, gpStencilShadowEffector->mSortKey | 3u << 18);
  // A view model casts none.
  gnRendItems = 0;
  obj.mFlags = FOB_VIEW_MODEL;
  m->mfOcclude();
  EXPECT_EQ(gnRendItems, 1);
}

TEST_F(CMeshModelTest, TheFillWritesWhatTheBatchKindAsksForAfterWhatTheBatchHolds)
{
  CMeshWriter w;
  w.mnVerts = 3;
  w.mSt = {{0, 0}, {1, 0}, {0, 1}};
  w.mTris = {{{0, 1, 2}, {0, 1, 2}}};
  w.mSkins = {"m"};
  const float scale[3] = {1, 2, 3}, translate[3] = {10, 20, 30};
  w.PackedFrame(scale, translate, {0, 0, 0, 1, 1, 1, 2, 2, 2});
  WriteLumps("tri.ymm", w.Lumps());
  CRModelMesh* m = LoadMesh("tri.ymm");
  ASSERT_NE(m, nullptr);
  SEffector ef{};
  ef.mFlags = EF_NODEFORMEDGES;

  struct SCase { int kind; bool inVertex; bool apart; bool colour; bool normal; };
  const SCase cases[] = {{1, true, false, false, false}, {3, true, false, true, false},
                         {8, false, true, false, false}, {10, false, true, true, false},
                         {33, true, false, false, true}, {42, false, true, true, true}};
  for (const SCase& c : cases)
  {
    SBatchFixture b(64, 64, c.kind);
    gRenderBatch.mpEffector = &ef;
    gRenderBatch.mnVerts = 2;  // two vertices of an earlier element
    gRenderBatch.mpFillVerts += 2 * 32;
    gRenderBatch.mnIndices = 3;
    for (int v = 0; v < 3; v++)
      gModelVertBuf[v].mNormal[1] = 0.5f + v;
    m->mpElement->mfFillRB();
    EXPECT_EQ(gRenderBatch.mnVerts, 5) << c.kind;
    EXPECT_EQ(gRenderBatch.mnIndices, 6) << c.kind;
    EXPECT_EQ(b.indices[3], 2u) << c.kind;
    EXPECT_EQ(b.indices[5], 4u) << c.kind;
    const float* v = b.Vert(2 + 2);  // the third vertex: position 2 with coordinate 2
    EXPECT_FLOAT_EQ(v[0], 12) << c.kind;
    EXPECT_FLOAT_EQ(v[1], 24) << c.kind;
    EXPECT_FLOAT_EQ(v[2], 36) << c.kind;
    if (c.inVertex)
    {
      EXPECT_FLOAT_EQ(v[5], 1) << c.kind;
    }
    if (c.apart)
    {
      EXPECT_FLOAT_EQ(b.tex[2 * 4 + 1], 1) << c.kind;
    }
    uint32_t colour;
    memcpy(&colour, &v[3], 4);
    EXPECT_EQ(colour, c.colour ? 0xFFFFFFFFu : 0xEEEEEEEEu) << c.kind;
    // The triangle's corners lie on one line: it gives its positions no direction, whatever the
    // buffer held.
    if (c.normal)
    {
      EXPECT_EQ(b.normals[4].mX, 0.0f) << c.kind;
      EXPECT_EQ(b.normals[4].mY, 0.0f) << c.kind;
      EXPECT_EQ(b.normals[4].mZ, 0.0f) << c.kind;
    }
    // A mesh has no vertex flags: the flag word is 0, whatever the buffer held.
    EXPECT_EQ(b.normals[4].mSpare, 0) << c.kind;
  }
  // A kind the fill does not write still counts its vertices and indices.
  SBatchFixture odd(64, 64, 4);
  m->mpElement->mfFillRB();
  EXPECT_EQ(gRenderBatch.mnVerts, 3);
  EXPECT_EQ(gRenderBatch.mnIndices, 3);
  EXPECT_EQ(odd.verts[0], 0xEE);
  // Too big for any batch: reported, nothing written.
  SBatchFixture tiny(2, 16, 1);
  m->mpElement->mfFillRB();
  EXPECT_EQ(gRenderBatch.mnVerts, 0);
  EXPECT_EQ(tiny.indices[0], 0xEEEEEEEEu);
  EXPECT_NE(Errors().find("gfRB_CheckOverflow: numVerts > MAX (3 > 2)\n"), std::string::npos);
}

// A mesh's normals come from its own triangles (its file has none), whatever the model vertex
// buffer held from the model filled before it: each corner of the sample box (frame 0, the frame
// the fill draws) gets the unit normal out of the box along its diagonal, in every batch kind that
// carries normals, after the buffer held normals of its own (a motion model's bone) and after it
// held none. Each face's two triangles meet some corners twice and others once; the corner's
// normal is the same diagonal for all of them.
TEST_F(CMeshModelTest, TheFillGivesEachCornerTheOutwardNormalOfItsTriangles)
{
  WriteSample("box.ymm");
  CRModelMesh* m = LoadMesh("box.ymm");
  ASSERT_NE(m, nullptr) << Errors();
  SEffector ef{};
  const float held[][3] = {{0, 0, 0}, {-1, 0, 0}, {0.3f, -7, 2}};
  for (int kind : {33, 35, 40, 42})
    for (const float* before : held)
    {
      SBatchFixture b(64, 128, kind);
      gRenderBatch.mpEffector = &ef;
      for (SModelVert& v : gModelVertBuf)
        memcpy(v.mNormal, before, sizeof(v.mNormal));
      m->mpElement->mfFillRB();
      ASSERT_EQ(gRenderBatch.mnVerts, 20) << kind;
      for (int i = 0; i < 20; i++)
      {
        const float* p = b.Vert(i);
        const SRBNormal& n = b.normals[i];
        const float out[3] = {p[0] / 16 / sqrtf(3.0f), p[1] / 16 / sqrtf(3.0f), p[2] / 16 / sqrtf(3.0f)};
        EXPECT_NEAR(n.mX, out[0], 1e-5f) << kind << " vertex " << i;
        EXPECT_NEAR(n.mY, out[1], 1e-5f) << kind << " vertex " << i;
        EXPECT_NEAR(n.mZ, out[2], 1e-5f) << kind << " vertex " << i;
      }
    }
}

}  // namespace
