// World surfaces as elements: what each surface record becomes while the world loads, how faces
// and meshes add themselves to the frame, mark dynamic lights and fill the render batch.
#include <cstring>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/BatchFixture.h"
#include "tests/world/WorldTestSupport.h"

namespace {

class CWorldElementTest : public CWorldTest
{
protected:
  ~CWorldElementTest() override
  {
    gnDynLights = 0;
    gnRendItems = 0;
    gRenderBatch = SRenderBatch{};
  }

  CModelBsp* LoadSample()
  {
    CWorldWriter writer;
    BuildSampleWorld(writer);
    writer.WorldEffect(writer.TexInfo("Effects/Sparks"));
    Write(writer, "sample.ylv", [](std::vector<SWorldLumpOut>& lumps) {
      // One more surface of a type that does not exist.
      std::vector<uint8_t>& surfaces = LumpBytes(lumps, "SSurfaces");
      SSurfaceFile rec;
      memcpy(&rec, surfaces.data() + surfaces.size() - sizeof(rec), sizeof(rec));
      rec.type = 9;
      const uint8_t* p = (const uint8_t*)&rec;
      surfaces.insert(surfaces.end(), p, p + sizeof(rec));
    });
    return Load("sample.ylv");
  }
};

TEST_F(CWorldElementTest, EachSurfaceRecordBecomesTheElementOfItsType)
{
  CModelBsp* world = LoadSample();
  ASSERT_NE(world, nullptr);
  int faces = 0, meshes = 0, curves = 0, empty = 0;
  for (int i = 0; i < world->mnSurfaces; i++)
  {
    const SSurface& s = world->mSurfaces[i];
    ASSERT_NE(s.mpRE, nullptr) << i;  // every surface has an element
    if (s.mpRE->mType == RE_FACE)
    {
      faces++;
      const CREFace* face = static_cast<const CREFace*>(s.mpRE);
      EXPECT_EQ(face->mpSurface, &s);
      EXPECT_EQ(face->mnVerts, 4);
      EXPECT_EQ(face->mnIndices, 6);
      EXPECT_EQ(face->mbTakesLights, 1);
      // The plane goes through the vertices, with the record's normal.
      for (int v = 0; v < face->mnVerts; v++)
        EXPECT_FLOAT_EQ(VecDot(face->mPlane.mNormal, face->mpVerts[v].mPos), face->mPlane.mDist);
      EXPECT_EQ(face->mPlane.mType, PlaneAxialType(face->mPlane.mNormal));
    }
    else if (s.mpRE->mType == RE_TRIMESH)
    {
      meshes++;
      const CRETriMesh* mesh = static_cast<const CRETriMesh*>(s.mpRE);
      EXPECT_EQ(mesh->mnVerts, 5);
      EXPECT_EQ(mesh->mnIndices, 12);
      EXPECT_EQ(mesh->mbTakesLights, 0);
      EXPECT_GT(mesh->mRadius, 0);
      EXPECT_FLOAT_EQ(mesh->mpNormals[2], 1);
      EXPECT_EQ(mesh->mpVerts[4].mColor[1], 200);
    }
    else if (s.mpRE->mType == RE_CURVE)
      curves++;
    else
      empty++;
  }
  EXPECT_EQ(faces, 24);  // the rooms' and the yard's 18 sides, the water, the sparks, the glass,
                         // the sky's marker, the mirror and the camera portal
  EXPECT_EQ(meshes, 1);
  EXPECT_EQ(curves, 1);
  // The effects without their client effects (the lamp's flare, the sparks), the unknown type,
  // the grove's four trees and the yard's terrain, whose effectors this test's world has none of.
  EXPECT_EQ(empty, 8);
  EXPECT_NE(Levels().find("World effect 'Effects/Sparks' hasn't ClientEffect stage (ignoring)\n"),
            std::string::npos);
  EXPECT_NE(Errors().find("Unknown DrawElement type 9\n"), std::string::npos);
  EXPECT_NE(Levels().find("\n  24 Faces loaded\n"), std::string::npos);
  EXPECT_NE(Levels().find("  1 World models loaded\n"), std::string::npos);
}

// A face on the plane x = 0 facing +x, with a test effector.
struct SFaceFixture
{
  SFaceFixture()
  {
    ef.mSortKey = 4u << 28 | 6u << 7;
    surface.mpEffector = &ef;
    surface.mFogIndex = 2;
    face.mpSurface = &surface;
    face.mPlane = SPlane{{1, 0, 0}, 0, 0, 0, 0, 0};
    verts.resize(4);
    const float corners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int i = 0; i < 4; i++)
    {
      verts[i] = SWorldElementVertex{};
      verts[i].mPos[1] = corners[i][0];
      verts[i].mPos[2] = corners[i][1];
      verts[i].mSt[0] = (float)i;
      verts[i].mLmSt[1] = (float)i / 2;
      verts[i].mColor[0] = 7;
    }
    face.mpVerts = verts.data();
    face.mnVerts = 4;
    face.mpIndices = indices;
    face.mnIndices = 6;
    face.mbShared = 1;  // the arrays are the fixture's
  }
  SEffector ef{};
  SSurface surface{};
  CREFace face;
  std::vector<SWorldElementVertex> verts;
  int indices[6] = {0, 1, 2, 0, 2, 3};
};

TEST_F(CWorldElementTest, AFaceIsAddedUnlessItsEffectorCullsTheSideTheViewerIsOn)
{
  SFaceFixture f;
  struct Case { int cull; float viewerX; bool added; };
  const Case kCases[] = {
    {0, 0, true}, {1, 0, true},        // edge-on
    {0, -8, true}, {0, -9, false},     // front faces: behind by more than 8
    {1, 8, true}, {1, 9, false},       // back faces
    {2, -500, true}, {2, 500, true},   // two-sided
  };
  for (const Case& c : kCases)
  {
    f.ef.mCull = c.cull;
    gObjViewPos[0] = c.viewerX;
    gnRendItems = 0;
    f.face.mfAddSurface(&f.surface);
    ASSERT_EQ(gnRendItems, c.added ? 1 : 0) << c.cull << " " << c.viewerX;
    if (c.added)
    {
      EXPECT_EQ(gRendItems[0].mSortKey, f.ef.mSortKey | 2u << 1);
      EXPECT_EQ(gRendItems[0].mpRE, &f.face);
    }
  }
  gObjViewPos[0] = 0;
}

TEST_F(CWorldElementTest, LightMarksStartEmptyEachFrameAndKeepToLightsThatReachThePlane)
{
  SFaceFixture f;
  f.ef.mCull = 2;
  // Light 0 at 5 units from the plane with radius 10, light 1 at 50 with radius 10.
  gnDynLights = 2;
  gDynLights[0] = SDynLight{};
  gDynLights[1] = SDynLight{};
  gDynLights[0].mOrigin[0] = 5;
  gDynLights[0].mRadius = 10;
  gDynLights[1].mOrigin[0] = 50;
  gDynLights[1].mRadius = 10;
  gnFrameID = 100;
  EXPECT_EQ(f.face.mfMarkDynLights(3), 1);
  gDynLights[1].mOrigin[0] = -3;
  EXPECT_EQ(f.face.mfMarkDynLights(2), 3);  // same frame: added to the mask
  gnFrameID++;
  EXPECT_EQ(f.face.mfMarkDynLights(2), 2);  // a new frame starts from none

  // The lit add: the lit bit follows the face's mask.
  gnFrameID++;
  gnRendItems = 0;
  f.face.mfAddSurfaceLit(&f.surface, 1);
  f.face.mfAddSurfaceLit(&f.surface, 0);
  ASSERT_EQ(gnRendItems, 2);
  EXPECT_EQ(gRendItems[0].mSortKey & REND_KEY_LIT, 1u);
  EXPECT_EQ(gRendItems[1].mSortKey & REND_KEY_LIT, 1u);  // the mask holds for the frame
  gnFrameID++;
  f.face.mfAddSurfaceLit(&f.surface, 0);
  EXPECT_EQ(gRendItems[2].mSortKey & REND_KEY_LIT, 0u);
}

TEST_F(CWorldElementTest, AFaceFillsWhatTheBatchKindAsksForAfterTheVerticesBefore)
{
  SFaceFixture f;
  // Colour in the vertex, lightmap apart, normals apart.
  SBatchFixture b(64, 64, 2 | 16 | 32);
  gRenderBatch.mnVerts = 3;  // three vertices of an earlier element
  gRenderBatch.mpFillVerts += 3 * 32;
  f.face.mDLightMask = 5;
  f.face.mfFillRB();
  EXPECT_EQ(gRenderBatch.mnVerts, 7);
  EXPECT_EQ(gRenderBatch.mnIndices, 6);
  EXPECT_EQ(gRenderBatch.mDynLightMask, 5u);
  EXPECT_EQ(b.indices[0], 3u);
  EXPECT_EQ(b.indices[5], 6u);
  const float* v = b.Vert(3 + 2);
  EXPECT_FLOAT_EQ(v[1], 10);   // position
  const uint8_t* colour = (const uint8_t*)&v[3];
  EXPECT_EQ(colour[0], 255);   // opaque white, not the vertex colour
  EXPECT_EQ(colour[3], 255);
  EXPECT_FLOAT_EQ(b.lm[2 * 5 + 1], 1);  // lightmap t apart
  EXPECT_FLOAT_EQ(b.tex[2 * 5], -1);    // texture apart not asked for
  EXPECT_FLOAT_EQ(b.normals[5].mX, 1);  // the plane's normal
  // Texture and lightmap coordinates in the vertex, one pair after the other.
  SBatchFixture inVertex(64, 64, 1 | 4);
  f.face.mfFillRB();
  EXPECT_FLOAT_EQ(inVertex.Vert(2)[4], 2);
  EXPECT_FLOAT_EQ(inVertex.Vert(2)[7], 1);
  // Every kind is written in full: lightmap coordinates alone, after the texture's place.
  SBatchFixture lightmapOnly(64, 64, 4);
  f.face.mfFillRB();
  const float* w = lightmapOnly.Vert(1);
  EXPECT_FLOAT_EQ(w[1], 10);
  EXPECT_FLOAT_EQ(w[6], 0);
  EXPECT_FLOAT_EQ(w[7], 0.5f);
}

TEST_F(CWorldElementTest, AFullBatchStartsAgainAndATooBigElementWritesNothing)
{
  SFaceFixture f;
  SBatchFixture b(8, 16, 0);
  // Room for exactly the face's four vertices: the batch is ended first.
  gRenderBatch.mnVerts = 4;
  gRenderBatch.mpFillVerts += 4 * 32;
  f.face.mfFillRB();
  EXPECT_EQ(gRenderBatch.mnVerts, 4);
  EXPECT_EQ(gRenderBatch.mnIndices, 6);
  EXPECT_EQ(b.indices[0], 0u);

  // Nine vertices can never fit a batch of eight: reported, and not a byte written.
  std::vector<SWorldElementVertex> many(9);
  f.face.mpVerts = many.data();
  f.face.mnVerts = 9;
  SBatchFixture fresh(8, 16, 0);
  f.face.mfFillRB();
  EXPECT_EQ(gRenderBatch.mnVerts, 0);
  EXPECT_EQ(gRenderBatch.mnIndices, 0);
  EXPECT_EQ(fresh.indices[0], 0xEEEEEEEEu);
  EXPECT_EQ(fresh.verts[0], 0xEE);
  EXPECT_NE(Errors().find("gfRB_CheckOverflow: numVerts > MAX (9 > 8)\n"), std::string::npos);

  // Too many indices for the triangle limit.
  CRETriMesh mesh;
  std::vector<int> idx(60, 0);
  std::vector<SWorldElementVertex> mv(3);
  mesh.mpVerts = mv.data();
  mesh.mnVerts = 3;
  mesh.mpIndices = idx.data();
  mesh.mnIndices = 60;
  mesh.mbShared = 1;
  f.face.mnVerts = 0;
  f.face.mpVerts = nullptr;
  SBatchFixture again(8, 16, 0);
  mesh.mfFillRB();
  EXPECT_EQ(gRenderBatch.mnIndices, 0);
  EXPECT_EQ(again.indices[0], 0xEEEEEEEEu);
  EXPECT_NE(Errors().find("gfRB_CheckOverflow: numIndices > MAX (60 > 48)\n"), std::string::npos);
}

TEST_F(CWorldElementTest, AMeshFillsItsColoursInTheBackEndsOrderItsNormalsAndEveryStreamOfItsKind)
{
  CRETriMesh mesh;
  std::vector<SWorldElementVertex> v(3);
  std::vector<float> normals = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  int idx[3] = {0, 1, 2};
  for (int i = 0; i < 3; i++)
  {
    v[i] = SWorldElementVertex{};
    v[i].mColor[0] = 10, v[i].mColor[1] = 20, v[i].mColor[2] = 30, v[i].mColor[3] = 40;
  }
  mesh.mpVerts = v.data();
  mesh.mpNormals = normals.data();
  mesh.mpIndices = idx;
  mesh.mnVerts = 3;
  mesh.mnIndices = 3;
  mesh.mbShared = 1;
  for (int swap : {0, 1})
  {
    gbSwapRB = swap;
    SBatchFixture b(16, 16, 2 | 32);
    mesh.mfFillRB();
    const uint8_t* c = (const uint8_t*)&b.Vert(1)[3];
    EXPECT_EQ(c[0], swap ? 30 : 10);
    EXPECT_EQ(c[2], swap ? 10 : 30);
    EXPECT_FLOAT_EQ(b.normals[1].mY, 1);
    // Without colour in the vertex the colours go to the batch's array.
    SBatchFixture apart(16, 16, 8);
    mesh.mfFillRB();
    EXPECT_EQ(apart.colours[2] & 0xFF, 10u);
  }
  gbSwapRB = 0;

  // Texture, colour and lightmap in the vertex (the kind of a mesh whose effector has a
  // lightmap layer): every stream is the mesh's, none is left from an earlier batch.
  v[2].mSt[0] = 0.25f, v[2].mSt[1] = 0.75f;
  v[2].mLmSt[0] = 0.5f, v[2].mLmSt[1] = 0.125f;
  SBatchFixture all(16, 16, 1 | 2 | 4);
  mesh.mfFillRB();
  const float* w = all.Vert(2);
  const uint8_t* c = (const uint8_t*)&w[3];
  EXPECT_EQ(c[0], 10);
  EXPECT_EQ(c[3], 40);
  const float st[4] = {0.25f, 0.75f, 0.5f, 0.125f};
  for (int k = 0; k < 4; k++)
    EXPECT_FLOAT_EQ(w[4 + k], st[k]) << k;
}

TEST_F(CWorldElementTest, ClonesShareTheArraysAndFreeThemOnce)
{
  CModelBsp* world = LoadSample();
  ASSERT_NE(world, nullptr);
  for (int i = 0; i < world->mnSurfaces; i++)
  {
    CRendElement* re = world->mSurfaces[i].mpRE;
    CRendElement* copy = re->mfClone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mType, re->mType);
    if (re->mType == RE_FACE)
    {
      EXPECT_EQ(static_cast<CREFace*>(copy)->mpVerts, static_cast<CREFace*>(re)->mpVerts);
      SPlane a, b;
      re->mfGetPlane(&a);
      copy->mfGetPlane(&b);
      EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);
    }
    // The copy goes first; the world frees the arrays with the original.
    RendElementDelete(copy);
  }
}

TEST_F(CWorldElementTest, AMeshCullsBySphereThenByItsTransformedBox)
{
  SEffector ef{};
  ef.mSortKey = 2u << 28;
  SSurface surface{};
  surface.mpEffector = &ef;
  CRETriMesh mesh;
  // The view looks along +x from the origin through four planes at 45 degrees.
  gCurView = SRenderView{};
  const float h = 0.70710678f;
  const float normals[4][3] = {{h, -h, 0}, {h, h, 0}, {h, 0, -h}, {h, 0, h}};
  for (int p = 0; p < 4; p++)
  {
    memcpy(gCurView.mFrustum[p].mNormal, normals[p], sizeof(normals[p]));
    PlaneSignMask(&gCurView.mFrustum[p]);
  }
  for (int k = 0; k < 3; k++)
  {
    gObjOrigin[k] = 0;
    for (int j = 0; j < 3; j++)
      gObjAxes[k][j] = k == j ? 1.0f : 0.0f;
  }
  struct Case { float centre[3]; float radius; float mins[3], maxs[3]; bool added; };
  const Case kCases[] = {
    {{100, 0, 0}, 10, {90, -10, -10}, {110, 10, 10}, true},       // inside
    {{-100, 0, 0}, 10, {-110, -10, -10}, {-90, 10, 10}, false},   // sphere behind
    // The sphere crosses a plane; the box is wholly behind it.
    {{10, 30, 0}, 30, {10, 29, -1}, {11, 30, 1}, false},
    {{10, 30, 0}, 30, {10, 0, -1}, {40, 30, 1}, true},
  };
  for (const Case& c : kCases)
  {
    memcpy(mesh.mCentre, c.centre, sizeof(c.centre));
    mesh.mRadius = c.radius;
    memcpy(mesh.mMins, c.mins, sizeof(c.mins));
    memcpy(mesh.mMaxs, c.maxs, sizeof(c.maxs));
    gnRendItems = 0;
    mesh.mfAddSurfaceLit(&surface, 1);
    EXPECT_EQ(gnRendItems, c.added ? 1 : 0) << c.centre[0] << " " << c.mins[1];
  }
  gCurView = SRenderView{};
}

}  // namespace
