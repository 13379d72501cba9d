// Motion models: the ".ymd" loader with its size and cross-index checks, the bone build, the
// joints, skinning, bone culling and the per-view bone objects.
#include <cmath>
#include <cstring>
#include <functional>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/models/ModelTestSupport.h"
#include "tests/support/BatchFixture.h"

namespace {

typedef std::function<void(std::vector<SWorldLumpOut>&)> TEdit;

class CMotionModelTest : public CModelTest
{
protected:
  CRModelMotion* Load(const CMotionWriter& w, const char* name, const TEdit& edit = nullptr)
  {
    std::vector<SWorldLumpOut> lumps = w.Lumps();
    if (edit)
      edit(lumps);
    WriteLumps(name, lumps);
    return LoadMotion(name);
  }

  // A root box at the origin and an arm 10 units out whose first vertex follows the root a
  // quarter (file axes: the arm lies along z).
  static CMotionWriter TwoBones()
  {
    CMotionWriter w;
    const float none[3] = {0, 0, 0}, out[3] = {0, 0, 10};
    const float rootMins[3] = {-1, -1, -1}, rootMaxs[3] = {1, 1, 1};
    const float armMins[3] = {-1, -1, 0}, armMaxs[3] = {1, 1, 4};
    w.BoxBone("Root", -1, none, rootMins, rootMaxs);
    w.BoxBone("Arm+L", 0, out, armMins, armMaxs);
    // The arm's vertex 0 moves to (0, 0, 2) in the arm's space.
    w.mBones[1].mVerts[0].mPos[0] = 0;
    w.mBones[1].mVerts[0].mPos[1] = 0;
    w.mBones[1].mVerts[0].mPos[2] = 2;
    w.mJoints.push_back(SMotionJointDesc{0, 1, 0, 1, {{0, 0, 0}}, {{0, 0, 0.25f}}});
    return w;
  }

  // Places the model for `obj` at the identity: bone matrices, cull and bone objects.
  void PlaceModel(CRModelMotion* m, CCObject& obj)
  {
    Place(obj, 1);
    Mat4Identity(gModelMatrix.mMatrix);
    gModelMatrix.mbWorld = gModelMatrix.mbInverse = 1;
    m->mfBuildBoneMatrices(m->mpRootLink, gIdentityMatrix4);
    if (m->mfCullBones(&obj))
      m->mfAddToRenderList(m);
  }

  static void SetPlanes(float dist)
  {
    for (SPlane& p : gCurView.mFrustum)
      p.mDist = dist;
  }

  // The entity number of the item that draws `re`, -1 when none.
  static int ItemEntity(const CRendElement* re)
  {
    for (int i = 0; i < gnRendItems; i++)
      if (gRendItems[i].mpRE == re)
        return (int)(gRendItems[i].mSortKey >> REND_KEY_ENTITY_SHIFT & MAX_REND_ENTITY);
    return -1;
  }
};

TEST_F(CMotionModelTest, TheSampleFigureLoadsWithItsBonesJointsAndAxes)
{
  CMotionWriter w;
  BuildSampleMotion(w);
  w.mSt[0].t = 0.25f;
  w.mBones[0].mVerts[0].mPos[0] = 1;
  w.mBones[0].mVerts[0].mPos[1] = 2;
  w.mBones[0].mVerts[0].mPos[2] = 3;
  CRModelMotion* m = Load(w, "figure.ymd");
  ASSERT_NE(m, nullptr) << Levels();
  EXPECT_EQ(m->mBones.Num(), 3);
  EXPECT_EQ(m->mVerts.Num(), 24);
  EXPECT_EQ(m->mBones[1]->mFaces.Num(), 12);
  EXPECT_EQ(m->mpRootLink->mpBone, m->mBones[0]);
  ASSERT_EQ(m->mBones[0]->mChildren.Num(), 1);
  EXPECT_EQ(m->mBones[0]->mChildren[0]->mpBone, m->mBones[1]);
  EXPECT_EQ(m->mBones[0]->mChildren[0]->mnIndex, -1);
  EXPECT_EQ(m->mScale, 1.0f);  // 0 in the file
  EXPECT_EQ(m->mbRigid, 0);
  EXPECT_EQ(m->mbNoGeometry, 0);
  // Joints and shared vertices become per-bone entries, then go.
  EXPECT_EQ(m->mJoints.Num(), 0);
  EXPECT_EQ(m->mDepends.Num(), 0);
  ASSERT_EQ(m->mBones[1]->mJointWeights.Num(), 1);
  EXPECT_EQ(m->mBones[1]->mJointWeights[0].mbChild, 1);
  EXPECT_EQ(m->mBones[1]->mJointWeights[0].mnCount, 4);
  ASSERT_EQ(m->mBones[2]->mDepends.Num(), 1);
  EXPECT_EQ(m->mBones[2]->mDepends[0].mnOthers, 1);
  EXPECT_EQ(m->mBones[2]->mDepends[0].mnBones[0], 1);
  EXPECT_EQ(m->mBones[2]->mDepends[0].mnVertices[0], 4);
  for (int n = 0; n < 3; n++)
  {
    EXPECT_EQ(m->mBones[n]->mFlags & BONE_RIGID, 0) << n;
    ASSERT_NE(m->mBones[n]->mpRE, nullptr);
    EXPECT_EQ(m->mBones[n]->mpRE->mType, RE_MOTIONBONE);
    EXPECT_EQ(m->mBones[n]->mIndices.Num(), 36);
  }
  // File axes become the renderer's; texture rows turn over.
  EXPECT_FLOAT_EQ(m->mSt[0].mT, 0.75f);
  EXPECT_FLOAT_EQ(m->mVerts[0].mPos[0], -3);
  EXPECT_FLOAT_EQ(m->mVerts[0].mPos[1], -1);
  EXPECT_FLOAT_EQ(m->mVerts[0].mPos[2], 2);
  // Names are found without the part after '+' or '-', without regard to case.
  EXPECT_EQ(m->mfFindBone("head"), m->mBones[2]);
  EXPECT_EQ(m->mfFindBone("Head+Neck"), nullptr);
  EXPECT_EQ(m->mfFindBone("spin"), nullptr);
  EXPECT_EQ(m->mBones[2]->mpEffector, m->mpDefaultEffector);
}

TEST_F(CMotionModelTest, LevelsOfDetailChainAfterTheBaseModel)
{
  CRModelMotion* m = LoadFigureChain("man");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mpNextLevel, nullptr);
  EXPECT_STREQ(m->mpNextLevel->mName, "man_1.ymd");
  ASSERT_NE(m->mpNextLevel->mpNextLevel, nullptr);
  EXPECT_EQ(m->mpNextLevel->mpNextLevel->mpNextLevel, nullptr);
  // Each level's bone elements draw that level's geometry.
  EXPECT_EQ(static_cast<CREMotionBone*>(m->mpNextLevel->mBones[1]->mpRE)->mpModel, m->mpNextLevel);
}

TEST_F(CMotionModelTest, InfoLayoutsChooseTheBoneRecords)
{
  struct SCase { int layout; int cut; bool loads; const char* message; };
  const SCase cases[] = {
    {0, 0, true, ""},
    {1, 0, true, ""},                    // 168-byte info, 5 x 292 = 1460
    {2, 0, true, ""},                    // 168-byte info, 5 x 324 = 1620
    {1, 40, false, "Incorrect size of Bones in file <layout1-40.ymd>\n"},   // 1420 bytes
    {0, -100, true, ""},                 // the short info counts whole records; the rest is left
  };
  for (const SCase& c : cases)
  {
    Clear();
    CMotionWriter w;
    BuildChainFigure(w, 5, 40);
    w.mnBoneLayout = c.layout;
    w.mBones[2].mEffectors = {"Skin/Plate", "Skin/Cloth"};
    w.mBones[3].mEffectors = {"Skin/Cloth"};
    const std::string name = "layout" + std::to_string(c.layout) + "-" + std::to_string(c.cut) + ".ymd";
    CRModelMotion* m = Load(w, name.c_str(), [&](std::vector<SWorldLumpOut>& l) {
      LumpBytes(l, YMD_LUMP_BONES).resize(LumpBytes(l, YMD_LUMP_BONES).size() - (size_t)c.cut);
    });
    EXPECT_EQ(m != nullptr, c.loads) << name;
    EXPECT_EQ(Levels().find(c.message) != std::string::npos, true) << name << Levels();
    if (!m)
      continue;
    EXPECT_EQ(m->mBones.Num(), 5) << name;
    const int own = c.layout ? 2 : 0;
    ASSERT_EQ(m->mBones[2]->mEffectors.Num(), own) << name;
    if (own)
    {
      EXPECT_STREQ(m->mBones[2]->mEffectors[1]->mName, "Skin/Cloth");
      EXPECT_EQ(m->mBones[3]->mEffectors[0], m->mBones[2]->mEffectors[1]);
      EXPECT_EQ(m->mBones[3]->mfFindEffector("skin/cloth"), 0);
    }
  }
}

// A lump of the wrong size, a bad info, or a cross-index that lies: the load stops with a message
// naming the file and the model stays unloaded; nothing is read out of bounds.
TEST_F(CMotionModelTest, HostilePacksFailCleanlyWithAMessage)
{
  auto cut = [](const char* lump, size_t by) -> TEdit {
    return [=](std::vector<SWorldLumpOut>& l) { LumpBytes(l, lump).resize(LumpBytes(l, lump).size() - by); };
  };
  auto i16 = [](const char* lump, size_t at, int16_t v) -> TEdit {
    return [=](std::vector<SWorldLumpOut>& l) { memcpy(LumpBytes(l, lump).data() + at, &v, 2); };
  };
  auto i32 = [](const char* lump, size_t at, int32_t v) -> TEdit {
    return [=](std::vector<SWorldLumpOut>& l) { memcpy(LumpBytes(l, lump).data() + at, &v, 4); };
  };
  auto f32 = [](const char* lump, size_t at, float v) -> TEdit {
    return [=](std::vector<SWorldLumpOut>& l) { memcpy(LumpBytes(l, lump).data() + at, &v, 4); };
  };
  auto u8 = [](const char* lump, size_t at, uint8_t v) -> TEdit {
    return [=](std::vector<SWorldLumpOut>& l) { LumpBytes(l, lump)[at] = v; };
  };
  const size_t bone1 = 284;  // the second bone's record
  struct SCase { const char* name; TEdit edit; const char* message; };
  const SCase cases[] = {
    {"info", cut(YMD_LUMP_INFO, 1), "Incorrect YMD file <info.ymd>"},
    {"format", i32(YMD_LUMP_INFO, 64, 2), "Incorrect YMD file <format.ymd>"},
    {"verts", cut(YMD_LUMP_VERTEXES, 40), "Incorrect size of Vertexes in file <verts.ymd>\n"},
    {"st", cut(YMD_LUMP_TEXCOORDS, 8), "Incorrect size of TexCoords in file <st.ymd>\n"},
    {"bones", cut(YMD_LUMP_BONES, 1), "Incorrect size of Bones in file <bones.ymd>\n"},
    {"faces", cut(YMD_LUMP_FACES, 16), "Incorrect size of Faces in file <faces.ymd>\n"},
    {"childs", cut(YMD_LUMP_CHILDS, 2), "Incorrect size of Childs in file <childs.ymd>\n"},
    {"parents", cut(YMD_LUMP_PARENTS, 2), "Incorrect size of Parents in file <parents.ymd>\n"},
    {"weights", cut(YMD_LUMP_WEIGHTS, 8), "Incorrect size of Weights in file <weights.ymd>\n"},
    {"joints", cut(YMD_LUMP_JOINTS, 32), "Incorrect size of Joints in file <joints.ymd>\n"},
    {"depends", cut(YMD_LUMP_DEPENDS, 14), "Incorrect size of Depends in file <depends.ymd>\n"},
    {"negcount", i16(YMD_LUMP_INFO, 68, -1), "Incorrect size of Vertexes in file <negcount.ymd>\n"},
    {"facevert", i16(YMD_LUMP_FACES, 16 * 13, 3), "Bad face vertex (-5, 1 of 8) at record 1"},
    {"facest", i16(YMD_LUMP_FACES, 6, -2), "Bad face texture coordinate (-2, 1 of 4) at record 0"},
    {"firstface", i16(YMD_LUMP_BONES, bone1 + 194, 30), "Bad faces (30, 12 of 36) at record 1"},
    {"bonevert", i16(YMD_LUMP_BONES, bone1 + 206, 30), "Bad vertices (8, 30 of 24) at record 1"},
    {"child", i16(YMD_LUMP_CHILDS, 0, 7), "Bad children (7, 1 of 3) at record 0"},
    {"parent", i16(YMD_LUMP_PARENTS, 0, -1), "Bad parents (-1, 1 of 3) at record 1"},
    {"root", i16(YMD_LUMP_INFO, 156, 9), "Bad root (9, 1 of 3) at record -1"},
    {"jointbone", u8(YMD_LUMP_JOINTS, 13, 200), "Bad joint bone (200, 1 of 3) at record 0"},
    {"jointrange", i16(YMD_LUMP_JOINTS, 16, 7), "Bad joint weights (7, 4 of 8) at record 0"},
    {"weightvert", i16(YMD_LUMP_WEIGHTS, 0, 8), "Bad joint weight vertex (8, 1 of 8) at record 0"},
    {"dependcount", i16(YMD_LUMP_DEPENDS, 0, 5), "Bad shared vertex count (4, 1 of 4) at record 0"},
    {"dependbone", u8(YMD_LUMP_DEPENDS, 11, 3), "Bad shared vertex bone (3, 1 of 3) at record 0"},
    {"dependvert", i16(YMD_LUMP_DEPENDS, 4, 8), "Bad shared vertex (8, 1 of 8) at record 0"},
    {"loop", i16(YMD_LUMP_CHILDS, 1, 0), "Bone links of file <loop.ymd> are not a tree\n"},
    {"posenan", f32(YMD_LUMP_BONES, bone1 + YMD_BONE_OFFSET + 4, std::nanf("")),
     "Bad base pose (not a number or beyond 1e+06) at record 1 in file <posenan.ymd>\n"},
    {"posefar", f32(YMD_LUMP_BONES, bone1 + YMD_BONE_OFFSET, -3e9f),
     "Bad base pose (not a number or beyond 1e+06) at record 1 in file <posefar.ymd>\n"},
  };
  for (const SCase& c : cases)
  {
    Clear();
    CMotionWriter w;
    BuildSampleMotion(w);
    const std::string name = std::string(c.name) + ".ymd";
    EXPECT_EQ(Load(w, name.c_str(), c.edit), nullptr) << name;
    EXPECT_NE(Levels().find(c.message), std::string::npos) << name << ": " << Levels();
    EXPECT_NE(Levels().find("<" + name + ">"), std::string::npos) << name << ": " << Levels();
  }
}

TEST_F(CMotionModelTest, RenderCommandsAndBoneVertexLimitsAreCheckedAtLoad)
{
  struct SCase { std::vector<int16_t> cmds; int verts; const char* message; };
  const SCase cases[] = {
    {{3, 0, 0, 1, 1, 2, 2, 0}, 8, nullptr},
    {{3, 0, 0, 1, 1}, 8, "Bad render command (1, 6 of 5) at record 0"},
    {{-2, 0, 0, 9, 1}, 8, "Bad render command coordinate (9, 1 of 4) at record 0"},
    {{1, 0, 8}, 8, "Bad render command vertex (8, 1 of 8) at record 0"},
    {{}, 1025, "Bone 0 has 1025 vertices, more than 1024, in file <cmds4.ymd>\n"},
    {{3, 0, 0, 1, 1, 2}, 8, "Bad render command (1, 6 of 6) at record 0"},  // a pair cut short
  };
  SetVar("r_MotModelRenderType", "0");
  int i = 0;
  for (const SCase& c : cases)
  {
    Clear();
    CMotionWriter w;
    const float none[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    w.BoxBone("Strip", -1, none, none, one);
    w.mBones[0].mRendCmds = c.cmds;
    w.mBones[0].mVerts.resize((size_t)c.verts, w.mBones[0].mVerts[0]);
    const std::string name = "cmds" + std::to_string(i++) + ".ymd";
    CRModelMotion* m = Load(w, name.c_str());
    EXPECT_EQ(m != nullptr, c.message == nullptr) << name << Levels();
    if (c.message)
    {
      EXPECT_NE(Levels().find(c.message), std::string::npos) << name << ": " << Levels();
      continue;
    }
    // Render type 0: strips and fans of welded numbers, and an element that draws nothing.
    SMotionBone* b = m->mBones[0];
    ASSERT_NE(b->mpREType0, nullptr);
    EXPECT_EQ(b->mpRE, nullptr);
    EXPECT_EQ(b->mnRefs, 3);
    ASSERT_EQ(b->mIndices.Num(), 5);
    EXPECT_EQ(b->mIndices[0], 3);
    EXPECT_EQ(b->mIndices[4], 0);
    SBatchFixture batch(64, 64, 1);
    b->mpREType0->mfFillRB();
    EXPECT_EQ(gRenderBatch.mnVerts, 0);
    EXPECT_EQ(gRenderBatch.mnIndices, 0);
    EXPECT_EQ(gModelStats.mnRendBones, 1);
  }
}

TEST_F(CMotionModelTest, BoneCapBoundsEffectorAndJointReports)
{
  // 70 bones: cut to 64 before anything refers to them.
  CMotionWriter chain;
  BuildChainFigure(chain, 70, 70 * 8);
  CRModelMotion* m = Load(chain, "chain.ymd");
  ASSERT_NE(m, nullptr) << Levels();
  EXPECT_EQ(m->mBones.Num(), 64);
  EXPECT_EQ(m->mBones[63]->mChildren.Num(), 0);
  EXPECT_NE(Levels().find("Model 'chain.ymd' has to many bones\n"), std::string::npos);

  // Far bounds, no effector name, and a joint with two childs reported once.
  Clear();
  CMotionWriter w = TwoBones();
  w.mBones[1].mbBounds = false;
  w.mBones[1].mMaxs[2] = 9000;
  w.mJoints.push_back(SMotionJointDesc{0, 1, 1, 1, {{0, 0, 1}}, {{0, 0, 1}}});
  m = Load(w, "two.ymd");
  ASSERT_NE(m, nullptr) << Levels();
  EXPECT_EQ(m->mBones[1]->mRadius, 0);
  EXPECT_EQ(m->mBones[1]->mMaxs[0], 0);
  EXPECT_GT(m->mBones[0]->mRadius, 0);
  EXPECT_EQ(m->mpDefaultEffector, gpDefaultModelEffector);
  EXPECT_NE(gpDefaultModelEffector, nullptr);
  const std::string report = "Joint 1 ('Root'<->'Arm+L') has two childs (model: two.ymd)\n";
  const std::string all = Printed(8);
  EXPECT_NE(all.find(report), std::string::npos) << all;
  EXPECT_EQ(all.find(report), all.rfind(report));
}

TEST_F(CMotionModelTest, ABentJointMovesItsVertexToTheWeightedPosition)
{
  CRModelMotion* m = Load(TwoBones(), "bend.ymd");
  ASSERT_NE(m, nullptr) << Levels();
  SMotionBone* arm = m->mBones[1];
  // Renderer axes: the arm lies 10 units along -x, its vertex 0 at (-2, 0, 0) in its space.
  EXPECT_FLOAT_EQ(arm->mTranslation[0], -10);
  EXPECT_FLOAT_EQ(m->mVerts[arm->mnFirstVertex].mPos[0], -2);
  // Bend the arm 90 degrees about z.
  arm->mAnimAngles[1] = 90;
  SetPlanes(-1000);
  CCObject obj{};
  PlaceModel(m, obj);
  const int entity = ItemEntity(arm->mpRE);
  ASSERT_GT(entity, 0);
  gpCurObject = gHostView.mpEntities[entity];
  const SModelVert* out = m->mfDeformBone(m, arm);

  // Bent: the vertex would be at (-10, -2, 0); rigid with the root at (-12, 0, 0); a quarter of
  // the way from the first to the second is (-10.5, -1.5, 0).
  float model[3];
  Mat4TransformPoint(arm->mMatrix, out[0].mPos, model);
  EXPECT_NEAR(model[0], -10.5f, 1e-4);
  EXPECT_NEAR(model[1], -1.5f, 1e-4);
  EXPECT_NEAR(model[2], 0, 1e-4);
  // A vertex with no weight stays where the bone carries it.
  const SModelVert& still = m->mVerts[arm->mnFirstVertex + 7];
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(out[7].mPos[k], still.mPos[k], 1e-4);

  // The fill writes the deformed vertex with its own flag word.
  SEffector ef{};
  ef.mFlags = EF_NODEFORMEDGES;
  m->mVerts[arm->mnFirstVertex].mFlag = 0x20;
  SBatchFixture batch(64, 64, 1);
  gRenderBatch.mpEffector = &ef;
  arm->mpRE->mfFillRB();
  ASSERT_EQ(gRenderBatch.mnVerts, arm->mWelded.Num());
  ASSERT_EQ(gRenderBatch.mnIndices, 36);
  EXPECT_EQ(arm->mWelded[0] & 0xFFFF, 0u);
  EXPECT_FLOAT_EQ(batch.Vert(0)[0], out[0].mPos[0]);
  EXPECT_EQ(batch.normals[0].mSpare, 0x20);
  EXPECT_EQ(batch.normals[1].mSpare, 0);
}

TEST_F(CMotionModelTest, CulledAndHiddenBonesAddNoItem)
{
  CRModelMotion* m = Load(TwoBones(), "cull.ymd");
  ASSERT_NE(m, nullptr);
  // The side planes keep x >= -5: the root is in, the arm (x -14 to -8) is out.
  SetPlanes(-5);
  CCObject obj{};
  obj.mFirstWord = 0x5EED;
  obj.mTime = 2.5f;
  obj.mFlags = FOB_FLASH_GROUP;
  PlaceModel(m, obj);
  EXPECT_EQ(m->mBones[0]->mnVisible, 1);
  EXPECT_EQ(m->mBones[1]->mnVisible, 0);
  const int root = ItemEntity(m->mBones[0]->mpRE);
  ASSERT_GT(root, 0);
  EXPECT_EQ(ItemEntity(m->mBones[1]->mpRE), -1);
  ASSERT_EQ(gnRendItems, 1);
  EXPECT_EQ(gRendItems[0].mSortKey, m->mBones[0]->mpEffector->mSortKey | (uint32_t)root << 18);
  EXPECT_EQ(gnBoneObjects, 2);
  // The bone object carries the bone's world transform and the placement's first object.
  const SBoneObject& bo = gBoneObjects[1];
  EXPECT_FLOAT_EQ(bo.mObj.mOrigin[0], -10);
  EXPECT_EQ(bo.mnFirstObject, 0);
  EXPECT_EQ(bo.mnBone, 1);
  // ... and the entity's first word, time and flags.
  EXPECT_EQ(bo.mObj.mFirstWord, 0x5EED);
  EXPECT_EQ(bo.mObj.mTime, 2.5f);
  EXPECT_EQ(bo.mObj.mFlags, FOB_FLASH_GROUP);
  // Appended entities go to the renderer's own list, not past the host's.
  EXPECT_NE(gHostView.mpEntities, mEntities.data());
  EXPECT_EQ(gHostView.mpEntities[1], &obj);

  // Without a world every bone but a hidden one is drawn, unfogged.
  gnRendItems = 0;
  gnBoneObjects = 0;
  gHostView.mFlags = HOSTVIEW_NOWORLD;
  m->mBones[0]->mFlags |= BONE_HIDDEN;
  m->mBones[1]->mnFogVolume = 7;
  EXPECT_EQ(m->mfCullBones(&obj), 1);
  EXPECT_EQ(m->mBones[0]->mnVisible, 0);
  EXPECT_EQ(m->mBones[1]->mnVisible, 1);
  EXPECT_EQ(m->mBones[1]->mnFogVolume, 0);
}

TEST_F(CMotionModelTest, BoneFillsStopAtTheBatchLimitsAndRenderType2WeldsNothing)
{
  CRModelMotion* m = Load(TwoBones(), "limits.ymd");
  ASSERT_NE(m, nullptr);
  SBatchFixture batch(8, 64, 1);  // fewer vertices than the root's 20 welded ones
  m->mBones[0]->mpRE->mfFillRB();
  EXPECT_EQ(gRenderBatch.mnVerts, 0);
  EXPECT_EQ(batch.indices[0], 0xEEEEEEEEu);
  EXPECT_NE(Errors().find("gfRB_CheckOverflow: numVerts > MAX (20 > 8)\n"), std::string::npos);

  SetVar("r_MotModelRenderType", "2");
  m = Load(TwoBones(), "type2.ymd");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mBones[0]->mpRE, nullptr);
  EXPECT_EQ(m->mBones[0]->mWelded.Num(), 0);
  SBatchFixture again(64, 64, 1);
  m->mBones[0]->mpRE->mfFillRB();
  EXPECT_EQ(gRenderBatch.mnIndices, 0);
}

// A figure whose bones have vertices and faces but the file no coordinates: the faces' coordinate
// numbers become 0, and every welded vertex is filled with (0, 0), at the coarser level too.
TEST_F(CMotionModelTest, BonesWithoutCoordinatesFillZerosAtEveryLevel)
{
  CMotionWriter w = TwoBones();
  w.mSt.clear();
  w.mJoints.clear();
  WriteLumps("bare_1.ymd", w.Lumps());
  CRModelMotion* m = Load(w, "bare.ymd");
  ASSERT_NE(m, nullptr) << Levels() << Errors();
  ASSERT_NE(m->mpNextLevel, nullptr);
  for (CRModelMotion* level : {m, m->mpNextLevel})
  {
    ASSERT_EQ(level->mSt.Num(), 0);
    SMotionBone* b = level->mBones[1];
    ASSERT_NE(b->mpRE, nullptr);
    ASSERT_EQ(b->mWelded.Num(), 8);
    SBatchFixture batch(64, 64, 1);
    b->mpRE->mfFillRB();
    ASSERT_EQ(gRenderBatch.mnVerts, 8);
    EXPECT_EQ(gRenderBatch.mnIndices, 3 * b->mFaces.Num());
    EXPECT_GT(b->mFaces.Num(), 0);
    for (int v = 0; v < 8; v++)
    {
      EXPECT_EQ(batch.Vert(v)[4], 0.0f) << v;
      EXPECT_EQ(batch.Vert(v)[5], 0.0f) << v;
    }
  }
}

TEST_F(CMotionModelTest, AFullBoneObjectTableAddsNothingAndSaysSoOnce)
{
  CMotionWriter w;
  BuildSampleMotion(w);
  CRModelMotion* m = Load(w, "full.ymd");
  ASSERT_NE(m, nullptr);
  SetPlanes(-1000);
  CCObject obj{};
  gnBoneObjects = MAX_BONE_OBJECTS - 2;
  PlaceModel(m, obj);
  PlaceModel(m, obj);
  EXPECT_EQ(gnRendItems, 0);
  EXPECT_EQ(gnBoneObjects, MAX_BONE_OBJECTS - 2);
  const std::string said = "Bone objects: no room for model 'full.ymd' (510 of 512 used)\n";
  EXPECT_EQ(Levels(), said);
  // With room the three bones are placed.
  gnBoneObjects = MAX_BONE_OBJECTS - 3;
  PlaceModel(m, obj);
  EXPECT_EQ(gnBoneObjects, MAX_BONE_OBJECTS);
  EXPECT_EQ(gnRendItems, 3);
}

}  // namespace
