// The view's walk over a written world: which surfaces become render items from fixed cameras,
// the area mask, the sky-zone view's own marks, dynamic lights, entities and sprites; the
// culling and projection helpers; entity lighting from the light grid.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/View/Portals.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/RenderStatus.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tests/world/WorldTestSupport.h"

namespace {

// The shared element of a world effect: it stands at an object of its own, and records the
// surfaces it is asked to add without culling itself.
class CFakeWorldEffect : public CRendElement
{
public:
  CFakeWorldEffect() { mFlags = RE_FLAG_SHARED; }
  CRendElement* mfCreateObject(SEffector* ef, void* surface, void* rec) override
  {
    return WorldEffectCreateObject(ef, surface, rec);
  }
  void mfAddSurface(void* surface) override { mAsked.push_back(static_cast<SSurface*>(surface)); }
  std::vector<SSurface*> mAsked;
};

// Keeps the quads that the sprite pass hands to the world polygon list; gives the world effect
// "Test/Effect" its fake element, which outlives the worlds.
class CPolyRecorder : public CRender3DNull
{
public:
  CPolyRecorder() : CRender3DNull(0, 0) { mWorldEffector.mpClientEffect = &mWorldEffect; }
  void mfAddPoly(int id, int count, const float* verts) override
  {
    mIds.push_back(id);
    mVerts.emplace_back(verts, verts + 6 * count);
  }
  SEffector* mfEfForName(const char* name, int lightmap, int type, int flags) override
  {
    if (type == 2 && !strcmp(name, "Test/Effect"))
      return &mWorldEffector;
    return CRender3DNull::mfEfForName(name, lightmap, type, flags);
  }
  std::vector<int> mIds;
  std::vector<std::vector<float>> mVerts;
  SEffector mWorldEffector{};
  CFakeWorldEffect mWorldEffect;
};

const float kRoomLength = 256;

class CWorldWalkTest : public CWorldTest
{
protected:
  CWorldWalkTest()
  {
    mpRender = new CPolyRecorder;
    gpRender = mpRender;
    mpRender->mfInvOverbright = 1;
    mpRender->mnOverbright255 = 255;
    mEf.mSort = 3;
    mEf.mId = 9;
    mEf.mCull = 2;
    mEf.mSortKey = 3u << 28 | 9u << 7;
    gHostView = SHostView{};
    gCurView = SRenderView{};
    gnDynLights = 0;
  }
  ~CWorldWalkTest() override
  {
    gHostView = SHostView{};
    gnDynLights = 0;
    gnRendItems = 0;
    gpCurObject = nullptr;
    CModel::mfClearAll();
    delete mpRender;
    gpRender = nullptr;
  }

  // Four rooms of 256 units along x from x = 0, y from -128 to 128, z from 0 to 128; each sees
  // its neighbours. `edit` may change the rooms before they are written.
  CModelBsp* LoadRooms(const std::function<void(CWorldWriter&)>& edit = nullptr,
                       const std::vector<int>& areas = {0, 0, 0, 0})
  {
    CWorldWriter writer;
    for (int i = 0; i < 4; i++)
    {
      CWorldWriter::SRoom room;
      room.mMins[0] = kRoomLength * i, room.mMins[1] = -128, room.mMins[2] = 0;
      room.mMaxs[0] = kRoomLength * (i + 1), room.mMaxs[1] = 128, room.mMaxs[2] = 128;
      room.mbOpenEnd = i < 3;
      room.mArea = areas[i];
      writer.Room(room);
    }
    if (edit)
      edit(writer);
    Write(writer, "rooms.ylv");
    CModelBsp* world = Load("rooms.ylv");
    EXPECT_NE(world, nullptr);
    if (!world)
      return nullptr;
    // Every surface draws with the test's two-sided effector: only the PVS and the frustum
    // decide.
    for (int i = 0; i < world->mnSurfaces; i++)
      world->mSurfaces[i].mpEffector = &mEf;
    mpRender->mOldViews[0].mnCluster = mpRender->mOldViews[1].mnCluster = -1;
    return world;
  }

  // The view from `origin` turned by `yaw` degrees, with a field of view of 90 degrees.
  void SetView(float x, float y, float z, float yaw, int flags = 0)
  {
    const float origin[3] = {x, y, z};
    const float angles[3] = {0, yaw, 0};
    gHostView.mFovX = gHostView.mFovY = 90;
    for (int k = 0; k < 3; k++)
      gHostView.mOrigin[k] = origin[k];
    gCurView = SRenderView{};
    float right[3];
    AnglesToAxes(angles, gCurView.mAxes[0], right, gCurView.mAxes[2]);
    for (int k = 0; k < 3; k++)
    {
      gCurView.mAxes[1][k] = -right[k];
      gCurView.mOrigin[k] = gCurView.mOrigin2[k] = origin[k];
    }
    gCurView.mFlags = flags;
    gCurView.mViewport[2] = gCurView.mViewport[3] = 640;
  }

  // One view's items, as the back-end's view operation collects them.
  // The view's items; `through` is the portal group of a portal view (none in the main view).
  std::vector<SRendItem> Walk(void* through = nullptr)
  {
    mpRender->mfResetFrameStats();
    mpRender->mpCurPortal = through;
    gnFrameID++;
    gnFrameCount++;
    gnSkyFrameCount++;
    mpRender->mfSetWorldTransform();
    mpRender->mfSetFrustum();
    mpRender->mfAddPolys();
    return std::vector<SRendItem>(gRendItems, gRendItems + gnRendItems);
  }

  // The elements of the rooms' own surfaces.
  std::multiset<CRendElement*> RoomElements(const CModelBsp* world, std::vector<int> rooms)
  {
    std::set<CRendElement*> out;
    for (int r : rooms)
    {
      const SBspLeaf& leaf = world->mLeafs[r + 1];  // leaf 0 is the solid outside
      for (int i = 0; i < leaf.mnLeafFaces; i++)
        out.insert(leaf.mpFirstLeafFace[i]->mpRE);
    }
    return std::multiset<CRendElement*>(out.begin(), out.end());
  }

  static std::multiset<CRendElement*> Elements(const std::vector<SRendItem>& items)
  {
    std::multiset<CRendElement*> out;
    for (const SRendItem& item : items)
      out.insert(item.mpRE);
    return out;
  }

  CPolyRecorder* mpRender;
  SEffector mEf{};
};

// ---------------------------------------------------------------------------------------------
// The world walk.

TEST_F(CWorldWalkTest, FromFixedCamerasTheItemsAreTheSurfacesThePVSAndTheFrustumLeaveOnce)
{
  CModelBsp* world = LoadRooms();
  ASSERT_NE(world, nullptr);
  struct Case { float x, yaw; int noVis; std::vector<int> rooms; };
  const Case kCases[] = {
    {100, 0, 0, {0, 1}},          // room 2 lies in the frustum but behind a closed wall
    {400, 0, 0, {1, 2}},          // room 0 is in the PVS, behind the viewer
    {400, 180, 0, {0, 1}},        // turned round: room 2 drops
    {400, 0, 1, {1, 2, 3}},       // without visibility everything in the frustum
    {900, 180, 0, {2, 3}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " yaw " << c.yaw << " novis " << c.noVis);
    SetVar("r_NoVis", c.noVis ? "1" : "0");
    gHostView.mFlags = HOSTVIEW_REMARK;
    SetView(c.x, 0, 64, c.yaw);
    std::vector<SRendItem> items = Walk();
    EXPECT_EQ(Elements(items), RoomElements(world, c.rooms));
    for (const SRendItem& item : items)
      EXPECT_EQ(item.mSortKey, mEf.mSortKey);
    // The visible bounds are those of the rooms walked.
    EXPECT_FLOAT_EQ(gCurView.mMins[0], kRoomLength * c.rooms.front());
    EXPECT_FLOAT_EQ(gCurView.mMaxs[0], kRoomLength * (c.rooms.back() + 1));
  }
}

TEST_F(CWorldWalkTest, ASurfaceInTwoVisibleLeavesIsAddedOnceAFrame)
{
  int shared = -1;
  CModelBsp* world = LoadRooms([&](CWorldWriter& w) {
    shared = 7;  // a surface of room 1, listed in room 0's leaf too
    w.LeafFace(0, shared);
  });
  ASSERT_NE(world, nullptr);
  SetView(100, 0, 64, 0);
  for (int frame = 0; frame < 2; frame++)
  {
    std::vector<SRendItem> items = Walk();
    EXPECT_EQ(Elements(items).count(world->mSurfaces[shared].mpRE), 1u) << frame;
    EXPECT_EQ(Elements(items), RoomElements(world, {0, 1})) << frame;
  }
}

// A world effect stands at an object of its own and may reach past the box of its leaf (a tree's
// crown over its room's ceiling): the walk asks it, once a frame, whenever the PVS marks a leaf
// that lists it, wherever that leaf's box lies, and leaves the culling to it.
TEST_F(CWorldWalkTest, AWorldEffectIsAskedWheneverThePVSMarksALeafOfIt)
{
  std::vector<int> effects;
  CModelBsp* world = LoadRooms([&](CWorldWriter& w) {
    for (int r = 0; r < 4; r++)
    {
      const float origin[3] = {kRoomLength * r + 128, 0, 64};
      effects.push_back(w.WorldEffect(w.TexInfo("Test/Effect"), origin));
      w.LeafFace(r, effects.back());
    }
    w.LeafFace(0, effects[1]);  // room 1's effect is listed in room 0's leaf too
  });
  ASSERT_NE(world, nullptr);
  std::vector<SSurface*>& asked = mpRender->mWorldEffect.mAsked;
  struct Case { float x, yaw; std::vector<int> rooms; };
  const Case kCases[] = {
    {100, 0, {0, 1}},         // room 2's lies in the frustum, behind a closed wall
    {400, 0, {0, 1, 2}},      // room 0's leaf lies behind the viewer
    {400, 180, {0, 1, 2}},    // and turned round, room 2's
    {900, 180, {2, 3}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " yaw " << c.yaw);
    gHostView.mFlags = HOSTVIEW_REMARK;
    SetView(c.x, 0, 64, c.yaw);
    for (int frame = 0; frame < 2; frame++)
    {
      asked.clear();
      Walk();
      std::multiset<int> got, want;
      for (const SSurface* s : asked)
        got.insert((int)(s - &world->mSurfaces[0]));
      for (int r : c.rooms)
        want.insert(effects[r]);
      EXPECT_EQ(got, want) << frame;
    }
  }
}

TEST_F(CWorldWalkTest, TheAreaMaskHidesTheLeavesOfAnArea)
{
  CModelBsp* world = LoadRooms(nullptr, {0, 0, 1, 1});
  ASSERT_NE(world, nullptr);
  const unsigned char onlyArea0 = 0x1, both = 0x3;
  struct Case { const unsigned char* mask; std::vector<int> rooms; };
  const Case kCases[] = {{&both, {1, 2}}, {nullptr, {1, 2}}, {&onlyArea0, {1}}};
  for (const Case& c : kCases)
  {
    gHostView.mpAreaMask = c.mask;
    gHostView.mFlags = HOSTVIEW_REMARK;
    SetView(400, 0, 64, 0);
    EXPECT_EQ(Elements(Walk()), RoomElements(world, c.rooms));
  }
  // Without the flag a view that stays in its cluster keeps its marks.
  gHostView.mpAreaMask = &both;
  gHostView.mFlags = 0;
  EXPECT_EQ(Elements(Walk()), RoomElements(world, {1}));
}

TEST_F(CWorldWalkTest, TheSkyZoneViewMarksItsOwnLeavesAndSurfaces)
{
  CModelBsp* world = LoadRooms();
  ASSERT_NE(world, nullptr);
  SetView(100, 0, 64, 0);
  EXPECT_EQ(Elements(Walk()), RoomElements(world, {0, 1}));
  const int visFrame = gnVisFrame, surfaceFrame = gnFrameCount;

  SetView(900, 0, 64, 180, VIEW_SKYZONE);
  EXPECT_EQ(Elements(Walk()), RoomElements(world, {2, 3}));
  EXPECT_EQ(gnVisFrame, visFrame);
  for (int room = 0; room < 4; room++)
  {
    const SBspLeaf& leaf = world->mLeafs[room + 1];
    EXPECT_EQ(leaf.mVisFrame == visFrame, room <= 1) << room;
    EXPECT_EQ(leaf.mSkyVisFrame == gnSkyVisFrame, room >= 2) << room;
    for (int i = 0; i < leaf.mnLeafFaces; i++)
    {
      EXPECT_EQ(leaf.mpFirstLeafFace[i]->mFrame == surfaceFrame, room <= 1) << room;
      EXPECT_EQ(leaf.mpFirstLeafFace[i]->mSkyFrame == gnSkyFrameCount, room >= 2) << room;
    }
  }
}

TEST_F(CWorldWalkTest, DynamicLightsStopAt32WithTheDetailLightLastAndMarkTheFacesTheyReach)
{
  CModelBsp* world = LoadRooms();
  ASSERT_NE(world, nullptr);
  // 40 small lights just above room 0's floor.
  std::vector<SDynLight> lights(40);
  for (SDynLight& l : lights)
  {
    l = SDynLight{};
    l.mOrigin[0] = 128, l.mOrigin[2] = 4;
    l.mRadius = 16;
    l.mColor[0] = 1;
  }
  gHostView.mnDynLights = 40;
  gHostView.mpDynLights = lights.data();
  const CRendElement* floor = nullptr;
  const CRendElement* farWall = nullptr;
  for (int i = 0; i < world->mnSurfaces; i++)
  {
    const CREFace* face = static_cast<const CREFace*>(world->mSurfaces[i].mpRE);
    if (face->mPlane.mNormal[2] == 1 && face->mpVerts[0].mPos[0] < kRoomLength)
      floor = face;
    if (face->mPlane.mNormal[0] == -1)
      farWall = face;
  }
  ASSERT_TRUE(floor && farWall);

  struct Case { int detail; int lights; uint32_t floorMask; };
  const Case kCases[] = {{0, 32, 0xFFFFFFFFu}, {1, 32, 0xFFFFFFFFu}};
  for (const Case& c : kCases)
  {
    SetVar("r_DetailTextures", c.detail ? "1" : "0");
    mpRender->mFeatures = c.detail ? RFT_TEXENV_COMBINE4 : 0;
    SetView(100, 0, 64, 0);
    std::vector<SRendItem> items = Walk();
    EXPECT_EQ(gnDynLights, c.lights);
    EXPECT_EQ(gDynLights[31].mFlags, c.detail);
    for (const SRendItem& item : items)
    {
      if (item.mpRE == floor)
      {
        EXPECT_EQ((uint32_t)floor->mDLightMask, c.floorMask);
        EXPECT_EQ(item.mSortKey & REND_KEY_LIT, 1u);
      }
      if (item.mpRE == farWall)
      {
        EXPECT_EQ(item.mSortKey & REND_KEY_LIT, 0u);
      }
    }
  }
  // No lights: no lit bits.
  gHostView.mnDynLights = 0;
  SetVar("r_DetailTextures", "0");
  for (const SRendItem& item : Walk())
    EXPECT_EQ(item.mSortKey & REND_KEY_LIT, 0u);
}

TEST_F(CWorldWalkTest, WithoutAWorldOrWithTheNoWorldFlagTheWalkAddsNothing)
{
  CModelBsp* world = LoadRooms();
  ASSERT_NE(world, nullptr);
  SetView(100, 0, 64, 0);
  gHostView.mFlags = HOSTVIEW_NOWORLD;
  EXPECT_TRUE(Walk().empty());
  gHostView.mFlags = 0;
  gpWorld = nullptr;
  EXPECT_TRUE(Walk().empty());
  mpRender->mfMarkLeaves();
  EXPECT_EQ(ViewLeafIndex(), -1);
  gpWorld = world;
  gHostView.mOrigin[0] = 300;
  EXPECT_EQ(ViewLeafIndex(), 2);
}

// ---------------------------------------------------------------------------------------------
// Entities and sprites.

// A client effect that records what it is asked and answers with its occlusion.
class CFakeEffect : public CRendElement
{
public:
  int mfOccludeObject(CCObject* obj) override
  {
    mAsked.push_back(obj);
    return mOccluded;
  }
  int mOccluded = 0;
  std::vector<CCObject*> mAsked;
};

TEST_F(CWorldWalkTest, EntitiesAddTheirClientEffectsAndSkipWhatTheViewDoesNotDraw)
{
  CFakeEffect effect;
  SEffector ef{};
  ef.mSortKey = 5u << 28 | 3u << 7;
  ef.mpClientEffect = &effect;
  // An entity's effector is one the renderer gave the host: a table of the test's own holds it.
  struct SListed
  {
    TArray<SEffector*> mSaved;
    explicit SListed(SEffector* e)
    {
      std::swap(mSaved.mData, gEffectors.mData);
      std::swap(mSaved.mnUse, gEffectors.mnUse);
      std::swap(mSaved.mnMax, gEffectors.mnMax);
      gEffectors.AddElem(e);
    }
    ~SListed()
    {
      gEffectors.Free();
      std::swap(mSaved.mData, gEffectors.mData);
      std::swap(mSaved.mnUse, gEffectors.mnUse);
      std::swap(mSaved.mnMax, gEffectors.mnMax);
    }
  } listed(&ef);
  CCObject objs[5] = {};
  objs[1].mFlags = FOB_CLIENT_EFFECT;  // added whatever its occlusion says
  objs[2].mnModel = 200;               // no such model: reported, its effect still handled
  objs[3].mFlags = FOB_VIEW_MODEL;
  objs[4].mFlags = FOB_SUN;
  objs[4].mOrigin[0] = 2000;
  for (CCObject& o : objs)
    o.mEffector = &ef;
  CCObject* list[5] = {&objs[0], &objs[1], &objs[2], &objs[3], &objs[4]};
  gHostView.mnEntities = 5;
  gHostView.mpEntities = list;
  effect.mOccluded = 1;

  SetView(0, 0, 0, 0);
  std::vector<SRendItem> items = Walk();
  // Entity 0 is never drawn; the occluded ones add nothing but the client-effect-only one.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].mSortKey, ef.mSortKey | 1u << 18);
  EXPECT_EQ(effect.mAsked.size(), 4u);
  EXPECT_NE(Levels().find("Model number: 200 (> "), std::string::npos);
  // The sun stands 2000 units up and 2000 ahead: 45 degrees.
  EXPECT_NEAR(gSunDir[0], 0.70710678f, 1e-5f);
  EXPECT_NEAR(gSunDir[2], 0.70710678f, 1e-5f);

  effect.mOccluded = 0;
  effect.mAsked.clear();
  items = Walk();
  std::vector<int> entities;
  for (const SRendItem& item : items)
    entities.push_back((item.mSortKey >> 18) & 0x3FF);
  EXPECT_EQ(entities, (std::vector<int>{1, 2, 3, 4}));

  // The sky-zone view leaves out view models and client-effect-only entities.
  SetView(0, 0, 0, 0, VIEW_SKYZONE);
  entities.clear();
  for (const SRendItem& item : Walk())
    entities.push_back((item.mSortKey >> 18) & 0x3FF);
  EXPECT_EQ(entities, (std::vector<int>{2, 4}));
  EXPECT_EQ(gpCurObject, nullptr);

  // A portal view takes client-effect entities the way of the others: added when their effect
  // is not occluded, so that a mirror shows the fountain in front of it.
  SPortalGroup through{};
  SetView(0, 0, 0, 0);
  for (int occluded : {0, 1})
  {
    effect.mOccluded = occluded;
    effect.mAsked.clear();
    entities.clear();
    for (const SRendItem& item : Walk(&through))
      entities.push_back((item.mSortKey >> 18) & 0x3FF);
    EXPECT_EQ(entities, occluded ? std::vector<int>{} : (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(effect.mAsked.size(), 4u);
  }
  mpRender->mpCurPortal = nullptr;
}

class CSpriteTest : public CWorldWalkTest
{
protected:
  CSpriteTest()
  {
    // The test's table stands in for the registry's while it runs.
    std::swap(mSaved.mData, gEffectors.mData);
    std::swap(mSaved.mnUse, gEffectors.mnUse);
    std::swap(mSaved.mnMax, gEffectors.mnMax);
    EXPECT_TRUE(gEffectors.Grow(4));
    for (int i = 0; i < 4; i++)
      gEffectors[i] = i == 2 ? nullptr : &mEf;
  }
  ~CSpriteTest() override
  {
    gEffectors.Free();
    std::swap(mSaved.mData, gEffectors.mData);
    std::swap(mSaved.mnUse, gEffectors.mnUse);
    std::swap(mSaved.mnMax, gEffectors.mnMax);
  }
  TArray<SEffector*> mSaved;
};

TEST_F(CSpriteTest, SpritesAndBeamsBecomeQuadsOnlyForEffectorsInTheTable)
{
  SHostSprite sprite{};
  sprite.mSize = 10;
  sprite.mOrigin[0] = 100;
  sprite.mStartColor = 0xFF0000FFu;
  sprite.mnEffector = 1;
  SHostSprite beam = sprite;
  beam.mbBeam = 1;
  beam.mEnd[0] = 200;
  beam.mEndColor = 0xFF00FF00u;
  beam.mnCapEffector = 3;
  SHostSprite badSprite = sprite, badCap = beam, holeSprite = sprite;
  badSprite.mnEffector = 4000;
  badCap.mnCapEffector = 60000;
  holeSprite.mnEffector = 2;  // an id without an effector
  SHostSprite* list[] = {&sprite, &beam, &badSprite, &badCap, &holeSprite};
  gHostView.mnSprites = 5;
  gHostView.mpSprites = list;
  SetView(0, 0, 0, 0);
  Walk();
  EXPECT_EQ(mpRender->mIds, (std::vector<int>{1, 1, 1, 3, 1, 1}));
  ASSERT_EQ(mpRender->mVerts.size(), 6u);
  // The sprite's first corner: position + left + up, texture (0, 0), the start colour.
  const std::vector<float>& q = mpRender->mVerts[0];
  EXPECT_FLOAT_EQ(q[0], 100);
  EXPECT_FLOAT_EQ(q[1], 10);
  EXPECT_FLOAT_EQ(q[2], 10);
  uint32_t colour;
  memcpy(&colour, &q[3], 4);
  EXPECT_EQ(colour, sprite.mStartColor);
  EXPECT_FLOAT_EQ(q[6 * 2 + 4], 1);  // third corner: s 1, t 1
  EXPECT_FLOAT_EQ(q[6 * 2 + 5], 1);
  // The beam's first quad runs from its start to its end, with the end colour there.
  const std::vector<float>& b = mpRender->mVerts[1];
  EXPECT_FLOAT_EQ(b[6 * 2 + 0], 200);
  memcpy(&colour, &b[6 * 2 + 3], 4);
  EXPECT_EQ(colour, beam.mEndColor);
}

// ---------------------------------------------------------------------------------------------
// Culling and projection.

TEST_F(CWorldWalkTest, FrustumPlanesTurnByWholeHalfAngles)
{
  SetView(0, 0, 0, 0);
  gHostView.mFovX = gHostView.mFovY = 91;  // half-angles of 44 degrees: truncated twice
  mpRender->mfSetFrustum();
  const float c = cosf(44 * 3.14159265f / 180), s = sinf(44 * 3.14159265f / 180);
  const float expect[4][3] = {{c, s, 0}, {c, -s, 0}, {c, 0, -s}, {c, 0, s}};
  for (int p = 0; p < 4; p++)
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(gCurView.mFrustum[p].mNormal[k], expect[p][k], 1e-5f) << p << " " << k;
}

TEST_F(CWorldWalkTest, BoxesAndSpheresAroundATurnedCamera)
{
  // The camera at (10, 20, 0) looks along +y with a field of view of 90 degrees.
  SetView(10, 20, 0, 90);
  mpRender->mfSetWorldTransform();
  mpRender->mfSetFrustum();
  struct Case { float centre[3]; float radius; int sphere; int box; };
  const Case kCases[] = {
    {{10, 120, 0}, 5, 0, 0},       // ahead
    {{10, -80, 0}, 5, 2, 1},       // behind
    {{110, 120, 0}, 5, 1, 0},      // on the right-hand edge: crossing
    {{-200, 120, 0}, 5, 2, 1},     // far to the left
    {{10, 20, 0}, 5, 1, 0},        // around the eye
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.centre[0] << ", " << c.centre[1]);
    EXPECT_EQ(CullSphere(c.centre, c.radius), c.sphere);
    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++)
    {
      mins[k] = c.centre[k] - c.radius;
      maxs[k] = c.centre[k] + c.radius;
    }
    EXPECT_EQ(CullBox(mins, maxs), c.box);
    // The same box in the space of an object at the origin with identity axes.
    EXPECT_EQ(CullBoxTransformed(mins, maxs) == 2, c.sphere == 2);
  }
  // A sphere whose centre lies exactly its radius in front of a plane crosses it.
  gCurView.mFrustum[0] = SPlane{{0, 1, 0}, 20, 1, 0, 0, 0};
  const float onEdge[3] = {10, 25, 0};
  EXPECT_EQ(CullSphere(onEdge, 5), 1);
  SetVar("r_NoCull", "1");
  const float behind[3] = {10, -800, 0};
  EXPECT_EQ(CullSphere(behind, 1), 1);
  SetVar("r_NoCull", "0");
}

TEST_F(CWorldWalkTest, ACameraTurnedLeftOrRightSeesThePointOnItsRightOnTheRight)
{
  // A symmetric projection of 90 degrees with near 4 and far 4096.
  const float n = 4, f = 4096;
  float projection[16] = {};
  projection[0] = projection[5] = 1;
  projection[10] = -(f + n) / (f - n);
  projection[11] = -1;
  projection[14] = -2 * f * n / (f - n);
  struct Case { float yaw; float point[3]; bool right; };
  const Case kCases[] = {
    {90, {500, 100, 64}, true},     // looking along +y, +x is on the right
    {90, {300, 100, 64}, false},
    {-90, {500, -100, 64}, false},  // looking along -y, +x is on the left
    {-90, {300, -100, 64}, true},
    {0, {500, -30, 64}, true},      // looking along +x, -y is on the right
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw);
    SetView(400, 0, 64, c.yaw);
    mpRender->mfSetWorldTransform();
    float eye[4], clip[4], ndc[3], window[2];
    TransformToClip(c.point, gCurView.mModelView, projection, eye, clip);
    EXPECT_LT(eye[2], 0);  // in front of the eye
    ASSERT_EQ(ClipToScreen(clip, ndc, window), 1);
    EXPECT_EQ(window[0] > 320, c.right);
    EXPECT_EQ(window[1], 320);  // at eye height
  }
}

TEST(ViewProjection, ClipToScreenCornersAndItsGuards)
{
  gCurView = SRenderView{};
  gCurView.mViewport[2] = 640;
  gCurView.mViewport[3] = 480;
  struct Case { float clip[4]; int ok; float ndc[3]; float window[2]; };
  const Case kCases[] = {
    {{0, 0, 0, 1}, 1, {0, 0, 0.5f}, {320, 240}},
    {{1, 1, 1, 1}, 1, {1, 1, 2.0f / 3}, {640, 480}},
    {{-2, -2, -2, 2}, 1, {-1, -1, 0}, {0, 0}},
    {{0.5f, -0.5f, 0, 1}, 1, {0.5f, -0.5f, 0.5f}, {480, 120}},
    {{1, 1, 1, 0}, 0, {0, 0, 0}, {0, 0}},       // w = 0
    {{1, 1, -2, 1}, 0, {0, 0, 0}, {0, 0}},      // z + 2w = 0
  };
  for (const Case& c : kCases)
  {
    float ndc[3] = {9, 9, 9}, window[2] = {9, 9};
    EXPECT_EQ(ClipToScreen(c.clip, ndc, window), c.ok);
    for (int k = 0; k < 3; k++)
      EXPECT_FLOAT_EQ(ndc[k], c.ndc[k]) << k;
    EXPECT_FLOAT_EQ(window[0], c.window[0]);
    EXPECT_FLOAT_EQ(window[1], c.window[1]);
  }
  gCurView = SRenderView{};
}

// ---------------------------------------------------------------------------------------------
// Object transforms and entity lighting.

TEST_F(CWorldWalkTest, LightsGoIntoAnObjectsSpaceAndBack)
{
  SetView(0, 0, 0, 0);
  mpRender->mfSetWorldTransform();
  gnDynLights = 2;
  gDynLights[0] = SDynLight{};
  gDynLights[1] = SDynLight{};
  const float at[2][3] = {{10, 21, 30}, {9, 20, 32}};
  for (int i = 0; i < 2; i++)
    memcpy(gDynLights[i].mOrigin, at[i], sizeof(at[i]));
  // An object at (10, 20, 30) turned 90 degrees left: forward +y, left -x, up +z.
  const float origin[3] = {10, 20, 30};
  const float axes[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  mpRender->mfSetObjectTransform(origin, axes);
  mpRender->mfLightsToObjectSpace();
  const float expect[2][3] = {{1, 0, 0}, {0, 1, 2}};
  for (int i = 0; i < 2; i++)
    for (int k = 0; k < 3; k++)
      EXPECT_FLOAT_EQ(gDynLights[i].mObjOrigin[k], expect[i][k]) << i << " " << k;
  // The viewer at the world's origin stands behind and to the right of the object.
  EXPECT_FLOAT_EQ(gObjViewPos[0], -20);
  EXPECT_FLOAT_EQ(gObjViewPos[1], 10);
  // The object matrix moves the object's own origin to where the world matrix puts (10, 20, 30).
  float eyeObject[4], eyeWorld[4], clip[4];
  const float zero[3] = {0, 0, 0};
  TransformToClip(zero, gModelView, gIdentityMatrix4, eyeObject, clip);
  TransformToClip(origin, gCurView.mModelView, gIdentityMatrix4, eyeWorld, clip);
  for (int k = 0; k < 4; k++)
    EXPECT_NEAR(eyeObject[k], eyeWorld[k], 1e-4f);
  mpRender->mfLightsToWorldSpace();
  for (int i = 0; i < 2; i++)
    for (int k = 0; k < 3; k++)
      EXPECT_FLOAT_EQ(gDynLights[i].mObjOrigin[k], at[i][k]);
}

TEST_F(CWorldWalkTest, EntityLightComesFromTheLightGridAndTheDynamicLights)
{
  CModelBsp* world = LoadRooms();
  ASSERT_NE(world, nullptr);
  ASSERT_GT(world->mnGridPoints, 1);
  RBFillTables();
  CCObject obj{};
  gpCurObject = &obj;
  SetVar("r_AmbientLightScale", "0.5");
  SetVar("r_DirectLightScale", "0.5");

  // On a grid point: that point's colours, scaled, and its direction (latitude 90, longitude 0).
  const int x = 2;
  const SGridPointFile& p = world->mGridPoints[x];
  const SGridPointFile& q = world->mGridPoints[x + 1];
  float at[3] = {world->mGridOrigin[0] + x * world->mGridSize[0], world->mGridOrigin[1],
                 world->mGridOrigin[2]};
  mpRender->mfCalcEntityLight(at);
  EXPECT_NEAR(gEntityAmbient[0], p.ambient[0] * 0.5f + 32, 1e-3f);
  EXPECT_NEAR(gEntityDirected[1], p.directed[1] * 0.5f, 1e-3f);
  EXPECT_NEAR(obj.mLightDir[0], 1, 1e-4f);
  EXPECT_NEAR(obj.mLightDir[2], 0, 1e-2f);  // the sine table's cosine of 90 degrees
  uint8_t packed[4];
  memcpy(packed, &gEntityAmbientPacked, 4);
  EXPECT_EQ(packed[0], (uint8_t)(p.ambient[0] * 0.5f + 32));
  EXPECT_EQ(packed[3], 255);

  // Halfway to the next point: the mean.
  at[0] += world->mGridSize[0] / 2;
  mpRender->mfCalcEntityLight(at);
  EXPECT_NEAR(gEntityAmbient[0], (p.ambient[0] + q.ambient[0]) * 0.25f + 32, 1e-3f);

  // A red light 100 units away with radius 50 adds 50 * 50 * 16 / 100^2 = 4 to the red.
  SDynLight light{};
  light.mOrigin[0] = at[0] + 100, light.mOrigin[1] = at[1], light.mOrigin[2] = at[2];
  light.mColor[0] = 1;
  light.mRadius = 50;
  gDynLights[0] = light;
  gnDynLights = 1;
  mpRender->mfCalcEntityLight(at);
  EXPECT_NEAR(gEntityDirected[0], (p.directed[0] + q.directed[0]) / 4.0f + 4, 1e-3f);
  // The detail light lights nothing.
  gDynLights[0].mFlags = 1;
  mpRender->mfCalcEntityLight(at);
  EXPECT_NEAR(gEntityDirected[0], (p.directed[0] + q.directed[0]) / 4.0f, 1e-3f);

  // Without a grid: the identity light from the sun's direction.
  gnDynLights = 0;
  gpWorld = nullptr;
  gSunDir[0] = 0, gSunDir[1] = 0, gSunDir[2] = 1;
  mpRender->mfCalcEntityLight(at);
  EXPECT_FLOAT_EQ(gEntityAmbient[1], 182);
  EXPECT_FLOAT_EQ(gEntityDirected[1], 150);
  EXPECT_FLOAT_EQ(obj.mLightDir[2], 1);
  gpWorld = world;
}

// Places far outside the grid, or not numbers at all (a bone or an entity gone wrong), light as the
// grid's edge does: the cell is chosen without a float the int cannot hold.
TEST_F(CWorldWalkTest, EntityLightOfAPlaceFarOutsideTheGridIsTheEdgesLight)
{
  CModelBsp* world = LoadRooms();
  ASSERT_NE(world, nullptr);
  ASSERT_GT(world->mnGridPoints, 1);
  RBFillTables();
  CCObject obj{};
  gpCurObject = &obj;
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct SFarCase
  {
    float mX;         // the place's x; y and z lie on the grid's first row
    float mEdgeX;     // the place on the grid whose light it takes; nan when only finite is asked
  };
  const float first = world->mGridOrigin[0];
  const float last = first + (float)(world->mGridBounds[0] - 1) * world->mGridSize[0];
  const SFarCase kFar[] = {{1e30f, last}, {-1e30f, first}, {inf, last}, {-inf, first}, {3e9f, last},
                           {nan, nan}};
  for (const SFarCase& c : kFar)
  {
    SCOPED_TRACE(c.mX);
    float at[3] = {c.mX, world->mGridOrigin[1], world->mGridOrigin[2]};
    mpRender->mfCalcEntityLight(at);
    const float ambient[3] = {gEntityAmbient[0], gEntityAmbient[1], gEntityAmbient[2]};
    for (float a : ambient)
      EXPECT_TRUE(std::isfinite(a));
    if (std::isnan(c.mEdgeX))
      continue;
    at[0] = c.mEdgeX;
    mpRender->mfCalcEntityLight(at);
    for (int k = 0; k < 3; k++)
      EXPECT_FLOAT_EQ(ambient[k], gEntityAmbient[k]) << k;
  }
}

}  // namespace
