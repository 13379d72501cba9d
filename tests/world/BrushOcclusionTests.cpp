// Brush sub-models as entities: culling, the viewer's side of each face, fog volumes, and the
// render items they add for the draw loop.
#include <cmath>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Curve.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tests/world/WorldTestSupport.h"

namespace {

// A face whose plane the test sets; it keeps the light masks it is asked to mark and answers
// with the lights that reach it.
class CFakeFace : public CRendElement
{
public:
  CFakeFace(float nx, float ny, float nz, float dist)
  {
    mType = RE_FACE;
    mPlane.mNormal[0] = nx;
    mPlane.mNormal[1] = ny;
    mPlane.mNormal[2] = nz;
    mPlane.mDist = dist;
  }
  void mfGetPlane(SPlane* plane) override { *plane = mPlane; }
  int mfMarkDynLights(int mask) override
  {
    mMarked.push_back(mask);
    return mask & mReach;
  }

  SPlane mPlane{};
  int mReach = 0;
  std::vector<int> mMarked;
};

// A face that every viewer near the origin sees from the front.
struct CSeenFace : CFakeFace
{
  CSeenFace() : CFakeFace(0, 0, 1, -1e6f) {}
};

// A curve whose own cull sees it (a small sphere ahead of the viewer) or hides it (far behind).
class CFakeCurve : public CRECurve
{
public:
  CFakeCurve()
  {
    mFlags = 0;
    mbTakesLights = 0;
    mbShared = 1;
    Hide(false);
  }
  void Hide(bool hidden)
  {
    mLocalOrigin[0] = hidden ? -1e6f : 100;
    mMeshRadius = 1;
  }
  int mfMarkDynLights(int mask) override
  {
    mMarked.push_back(mask);
    return mask & mReach;
  }

  int mReach = 0;
  std::vector<int> mMarked;
};

const float kHalf = 0.70710678f;

class CBrushOcclusionTest : public CWorldTest
{
protected:
  CBrushOcclusionTest()
  {
    mpRender = new CRender3DNull(0, 0);
    gpRender = mpRender;
    mpRender->mStencilBits = 8;

    mpBrush = new CModelBrush;
    mpWorld = new CModelBsp;
    gpWorld = mpWorld;
    SetFogVolumes({});

    mEf.mSort = 3;
    mEf.mId = 12;
    mEf.mSortKey = 3u << 28 | 12u << 7;
    mShadowEf.mSort = 14;
    mShadowEf.mId = 2;
    mShadowEf.mSortKey = 14u << 28 | 2u << 7;
    mpOldShadow = gpStencilShadowEffector;
    gpStencilShadowEffector = &mShadowEf;

    // The view looks along +x from the origin with a field of view of 90 degrees.
    gCurView = SRenderView{};
    const float normals[4][3] = {
      {kHalf, -kHalf, 0}, {kHalf, kHalf, 0}, {kHalf, 0, -kHalf}, {kHalf, 0, kHalf}};
    for (int i = 0; i < 4; i++)
    {
      SPlane& p = gCurView.mFrustum[i];
      for (int k = 0; k < 3; k++)
        p.mNormal[k] = normals[i][k];
      p.mDist = 0;
      p.mType = 5;
      PlaneSignMask(&p);
    }
    gHostView = SHostView{};

    // Entity 5: an identity entity in front of the viewer.
    mObj = CCObject{};
    for (int k = 0; k < 3; k++)
      mObj.mAxes[k][k] = 1;
    mObj.mOrigin[0] = 100;
    gpCurObject = &mObj;
    gnCurEntity = 5;
    SetModelBox(-10, 10, 20);
    gnRendItems = 0;
  }

  ~CBrushOcclusionTest() override
  {
    gpStencilShadowEffector = mpOldShadow;
    gpCurObject = nullptr;
    gnCurEntity = 0;
    gnRendItems = 0;
    // The elements are the tests' own: the world must not free them.
    for (int i = 0; i < mpWorld->mnSurfaces; i++)
      mpWorld->mSurfaces[i].mpRE = nullptr;
    gnDynLights = 0;
    delete mpWorld;
    delete mpBrush;
    delete mpRender;
    gpRender = nullptr;
  }

  // The model's box as a cube from lo to hi on every axis, with its radius.
  void SetModelBox(float lo, float hi, float radius)
  {
    for (int k = 0; k < 3; k++)
    {
      mpBrush->mMins[k] = lo;
      mpBrush->mMaxs[k] = hi;
    }
    mpBrush->mRadius = radius;
  }

  // The world's surfaces, one per element, all with the test's effector; the model takes them all.
  void SetSurfaces(const std::vector<CRendElement*>& elements, SEffector* ef = nullptr)
  {
    mpWorld->mSurfaces.Free();
    ASSERT_TRUE(mpWorld->mSurfaces.Grow((int)elements.size()));
    for (size_t i = 0; i < elements.size(); i++)
    {
      mpWorld->mSurfaces[(int)i] = SSurface{};
      mpWorld->mSurfaces[(int)i].mpRE = elements[i];
      mpWorld->mSurfaces[(int)i].mpEffector = ef ? ef : &mEf;
    }
    mpWorld->mnSurfaces = (int)elements.size();
    mpBrush->mnFirstSurface = 0;
    mpBrush->mnSurfaces = (int)elements.size();
  }

  struct SBox { float mins[3], maxs[3]; };
  // Fog volumes 1 to n; entry 0 stays empty as the loader keeps it.
  void SetFogVolumes(const std::vector<SBox>& boxes)
  {
    mpWorld->mFogVolumes.Free();
    ASSERT_TRUE(mpWorld->mFogVolumes.Grow((int)boxes.size() + 1));
    mpWorld->mFogVolumes[0] = SBspFogVolume{};
    for (size_t i = 0; i < boxes.size(); i++)
    {
      SBspFogVolume& fog = mpWorld->mFogVolumes[(int)i + 1];
      fog = SBspFogVolume{};
      for (int k = 0; k < 3; k++)
      {
        fog.mMins[k] = boxes[i].mins[k];
        fog.mMaxs[k] = boxes[i].maxs[k];
      }
    }
    mpWorld->mnFogVolumes = (int)boxes.size() + 1;
  }

  // The items the model adds for the current entity.
  std::vector<SRendItem> Occlude()
  {
    gnRendItems = 0;
    mpBrush->mfOcclude();
    return std::vector<SRendItem>(gRendItems, gRendItems + gnRendItems);
  }

  static int Entity(uint32_t key) { return (key >> 18) & 0x3FF; }
  static int Fog(uint32_t key) { return (key >> 1) & 0x3F; }

  CRender3DNull* mpRender;
  CModelBsp* mpWorld;
  CModelBrush* mpBrush;  // a member object would make the fixture's destructor throwing
  CCObject mObj;
  SEffector mEf{};
  SEffector mShadowEf{};
  SEffector* mpOldShadow;
};

// Axes of an entity turned about z by the angle, in degrees.
void TurnAboutZ(CCObject& obj, float degrees)
{
  float a = degrees * 3.14159265f / 180;
  float fwd[3] = {cosf(a), sinf(a), 0}, left[3] = {-sinf(a), cosf(a), 0}, up[3] = {0, 0, 1};
  for (int k = 0; k < 3; k++)
  {
    obj.mAxes[0][k] = fwd[k];
    obj.mAxes[1][k] = left[k];
    obj.mAxes[2][k] = up[k];
  }
}

struct CullCase
{
  const char* what;
  float lo, hi, radius;   // the model's box on x (y and z from -8 to 8) and its radius
  float originX;
  float turn;             // degrees about z; 0 keeps the axes exactly the identity
  float diagonal;         // when not 0, the first axis's x component instead
  int items;
};
const CullCase kCull[] = {
  // The box lies in view, the radius cube behind the viewer.
  {"identity: box in view", 150, 170, 10, -100, 0, 0, 1},
  {"turned: radius cube behind", 150, 170, 10, -100, 90, 0, 0},
  {"a hair off the identity counts as turned", 150, 170, 10, -100, 0, 0.9999999f, 0},
  // The box lies behind the viewer, the radius cube across the view.
  {"identity: box behind", -300, -280, 120, 100, 0, 0, 0},
  {"turned: radius cube in view", -300, -280, 120, 100, 180, 0, 1},
};

TEST_F(CBrushOcclusionTest, ATurnedEntityIsCulledByItsRadiusCubeNeverByItsBox)
{
  CSeenFace face;
  SetSurfaces({&face});
  for (const CullCase& c : kCull)
  {
    mpBrush->mMins[0] = c.lo;
    mpBrush->mMaxs[0] = c.hi;
    mpBrush->mMins[1] = mpBrush->mMins[2] = -8;
    mpBrush->mMaxs[1] = mpBrush->mMaxs[2] = 8;
    mpBrush->mRadius = c.radius;
    mObj = CCObject{};
    mObj.mOrigin[0] = c.originX;
    TurnAboutZ(mObj, c.turn);
    if (c.turn == 0)
      mObj.mAxes[0][0] = mObj.mAxes[1][1] = mObj.mAxes[2][2] = 1;
    if (c.diagonal != 0)
      mObj.mAxes[0][0] = c.diagonal;
    EXPECT_EQ((int)Occlude().size(), c.items) << c.what;
  }
}

TEST_F(CBrushOcclusionTest, NoCullDrawsABoxBehindTheViewer)
{
  CSeenFace face;
  SetSurfaces({&face});
  mObj.mOrigin[0] = -500;
  EXPECT_TRUE(Occlude().empty());
  SetVar("r_NoCull", "1");
  EXPECT_EQ(Occlude().size(), 1u);
}

TEST_F(CBrushOcclusionTest, WithCurvesOffAFaceCurveFaceModelAddsBothFacesAndNotTheCurve)
{
  CSeenFace first, last;
  CFakeCurve curve;
  SetSurfaces({&first, &curve, &last});

  SetVar("r_Curves", "0");
  std::vector<SRendItem> items = Occlude();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].mpRE, &first);
  EXPECT_EQ(items[1].mpRE, &last);
  EXPECT_TRUE(curve.mMarked.empty());

  SetVar("r_Curves", "1");
  items = Occlude();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].mpRE, &curve);
  EXPECT_EQ(items[1].mSortKey, mEf.mSortKey | 5u << 18);

  // The curve's own cull hides it.
  curve.Hide(true);
  items = Occlude();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].mpRE, &last);
}

struct FaceCase
{
  float originX;
  float turn;           // degrees about z
  float normalX, dist;  // the face's plane in the model's space
  bool seen;
};
const FaceCase kFaces[] = {
  // An entity at the viewer: the viewer is at the model's origin.
  {0, 0, 1, -0.032f, true},
  {0, 0, 1, -0.031f, false},   // exactly 0.031 in front is not enough
  {0, 0, 1, 0, false},         // edge-on
  {0, 0, 1, 5, false},         // behind
  // At x = 100 the viewer is at x = -100 in the model's space, or at +100 once the entity is
  // turned half round.
  {100, 0, -1, 50, true},
  {100, 0, 1, 50, false},
  {100, 180, 1, 50, true},
  {100, 180, -1, 50, false},
};

TEST_F(CBrushOcclusionTest, AFaceIsSeenOnlyFromMoreThanAHairInFrontOfItsPlane)
{
  for (const FaceCase& c : kFaces)
  {
    CFakeFace face(c.normalX, 0, 0, c.dist);
    SetSurfaces({&face});
    mObj = CCObject{};
    mObj.mOrigin[0] = c.originX;
    TurnAboutZ(mObj, c.turn);
    if (c.turn == 0)
      mObj.mAxes[0][0] = mObj.mAxes[1][1] = mObj.mAxes[2][2] = 1;
    EXPECT_EQ(Occlude().size(), c.seen ? 1u : 0u)
      << c.originX << " " << c.turn << " " << c.normalX << " " << c.dist;
  }
}

struct FogCase
{
  float x, z;   // the entity's origin; its box reaches 10 units each way
  int fog;
};
const FogCase kFog[] = {
  {100, 0, 2},    // inside volumes 2 and 3: the first one counts
  {300, 0, 3},
  {490, 0, 1},    // touching volume 1 on its face counts as overlapping
  {300, 100, 0},  // overlaps on x and y, not on z
  {700, 0, 0},
};

TEST_F(CBrushOcclusionTest, TheFogNumberIsTheFirstOverlappingFogVolume)
{
  SetFogVolumes({{{500, -50, -50}, {600, 50, 50}},
                 {{0, -50, -50}, {200, 50, 50}},
                 {{0, -50, -50}, {400, 50, 50}}});
  CSeenFace face;
  SetSurfaces({&face});
  for (const FogCase& c : kFog)
  {
    mObj.mOrigin[0] = c.x;
    mObj.mOrigin[2] = c.z;
    std::vector<SRendItem> items = Occlude();
    ASSERT_EQ(items.size(), 1u) << c.x;
    EXPECT_EQ(Fog(items[0].mSortKey), c.fog) << c.x << " " << c.z;
    EXPECT_EQ(items[0].mSortKey & ~(0x3Fu << 1), mEf.mSortKey | 5u << 18);
  }
}

TEST_F(CBrushOcclusionTest, FogVolumesBeyondTheKeysFogFieldAreNotUsed)
{
  // 64 volumes; only the 64th overlaps the entity, and 64 does not fit the key's six bits.
  std::vector<SBox> boxes(64, SBox{{5000, 5000, 5000}, {5100, 5100, 5100}});
  boxes[63] = SBox{{0, -50, -50}, {200, 50, 50}};
  SetFogVolumes(boxes);
  CSeenFace face;
  SetSurfaces({&face});
  std::vector<SRendItem> items = Occlude();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].mSortKey, mEf.mSortKey | 5u << 18);
}

struct ShadowCase
{
  const char* shadows;
  int stencilBits;
  int flags;
  int sort;          // the surface effector's sort value
  bool withEntity;   // the surface item carries the entity number
};
// A brush surface is an open sheet: it never adds a stencil-shadow item, whose volume would not
// close and would leave the portal or wall drawn before it darkened.
const ShadowCase kShadows[] = {
  {"0", 8, 0, 3, true},
  {"1", 4, 0, 3, true},
  {"1", 8, 0, 3, true},
  // Drawn as world geometry: no entity in the key ...
  {"1", 8, 0x200, 3, false},
  // ... unless the surface's effector sorts first.
  {"1", 8, 0x200, 1, true},
};

TEST_F(CBrushOcclusionTest, NoShadowItemsAndBrushesDrawnAsWorldGeometry)
{
  CSeenFace face;
  CFakeCurve curve;
  SetSurfaces({&face, &curve});
  SetVar("r_Curves", "1");
  for (const ShadowCase& c : kShadows)
  {
    SetVar("r_Shadows", c.shadows);
    mpRender->mStencilBits = c.stencilBits;
    mObj.mFlags = c.flags;
    mEf.mSort = c.sort;
    mEf.mSortKey = (uint32_t)c.sort << 28 | 12u << 7;
    std::vector<SRendItem> items = Occlude();
    ASSERT_EQ(items.size(), 2u) << c.shadows << " " << c.stencilBits << " " << c.flags;
    for (size_t i = 0; i < 2; i++)
    {
      EXPECT_EQ(items[i].mpRE, i ? (CRendElement*)&curve : (CRendElement*)&face);
      EXPECT_EQ(items[i].mSortKey & ~1u, mEf.mSortKey | (c.withEntity ? 5u << 18 : 0u));
    }
  }
}

TEST_F(CBrushOcclusionTest, ElementsMarkAllCurrentLightsAndTheLitBitFollowsTheirMask)
{
  CSeenFace face;
  CFakeCurve curve;
  SetSurfaces({&face, &curve});
  struct { int lights, faceReach, curveReach, faceMask; bool faceLit, curveLit; } cases[] = {
    {0, -1, -1, 0, false, false},
    {3, 4, 0, 7, true, false},
    {3, 0, 2, 7, false, true},
    {32, 1 << 31, 0, -1, true, false},   // the walk keeps at most 32 lights
  };
  for (const auto& c : cases)
  {
    gnDynLights = c.lights;
    face.mReach = c.faceReach;
    curve.mReach = c.curveReach;
    face.mMarked.clear();
    curve.mMarked.clear();
    std::vector<SRendItem> items = Occlude();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(face.mMarked, std::vector<int>{c.faceMask}) << c.lights;
    EXPECT_EQ(curve.mMarked, std::vector<int>{c.faceMask}) << c.lights;
    EXPECT_EQ(items[0].mSortKey & 1, c.faceLit ? 1u : 0u) << c.lights;
    EXPECT_EQ(items[1].mSortKey & 1, c.curveLit ? 1u : 0u) << c.lights;
  }
}

TEST_F(CBrushOcclusionTest, WhatCannotBeDrawnAddsNothing)
{
  CSeenFace face, other;
  CRendElement empty;                      // type 0: a surface without geometry
  CRendElement mesh;
  mesh.mType = RE_TRIMESH;
  SetSurfaces({&face, &empty, &mesh, &other});
  mpWorld->mSurfaces[3].mpEffector = nullptr;  // the sky's surfaces have no effector
  std::vector<SRendItem> items = Occlude();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].mpRE, &face);

  // A surface range that the host filled past the world's surfaces draws the part inside.
  mpWorld->mSurfaces[3].mpEffector = &mEf;
  mpBrush->mnFirstSurface = 3;
  mpBrush->mnSurfaces = 1000;
  items = Occlude();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].mpRE, &other);
  mpBrush->mnFirstSurface = -1000;
  mpBrush->mnSurfaces = 1001;
  items = Occlude();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].mpRE, &face);

  // An entity number that does not fit the key, no entity, no world.
  mpBrush->mnFirstSurface = 0;
  mpBrush->mnSurfaces = 4;
  gnCurEntity = 1024;
  EXPECT_TRUE(Occlude().empty());
  gnCurEntity = 5;
  gpCurObject = nullptr;
  EXPECT_TRUE(Occlude().empty());
  gpCurObject = &mObj;
  gpWorld = nullptr;
  EXPECT_TRUE(Occlude().empty());
  gpWorld = mpWorld;
}

}  // namespace
