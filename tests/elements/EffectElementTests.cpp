// The client-effect elements on the null back-end: the particle spray's motion, collision, pools
// and quads; the poly blends' quads and texture runs; the flares' views and fades; the client-effect
// kinds by name and by type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/CRESkyZone.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Common/RendElements/PolyBlend.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/FastSqrt.h"
#include "Shared/RendMemory.h"
#include "tests/support/BatchFixture.h"
#include "tests/support/TestHost.h"
#include "tools/NullBackEnd/NullRender.h"

namespace
{
class EffectElements : public CTestHost
{
protected:
  EffectElements()
  {
    gpRender = new CRender3DNull(0, 0);
    gpRender->mFeatures = RFT_DEPTH_READ;
    FastSqrtTableInit();
    srand_msvc(1);
    strcpy(mEf.mName, "T");
    // The view looks along +x from the origin: forward x, left y, up z.
    ViewAt(0, 0, 0, 0, 0);
  }
  ~EffectElements() override
  {
    for (CRendElement* re : mElements)
      RendElementDelete(re);
    mEf.mfRelease();
  }

  // A spray compiled from a script text; the test's to keep.
  CREParticleSpray* Spray(const char* script)
  {
    CREParticleSpray* ps = static_cast<CREParticleSpray*>(Keep(ClientEffectCreate("ParticleSpray")));
    std::string text = script;
    ps->mfCompile(&mEf, text.data());
    return ps;
  }
  CRendElement* Keep(CRendElement* re)
  {
    mElements.push_back(re);
    return re;
  }
  // One frame of the spray's step for the object.
  void Step(CREParticleSpray* ps, CCObject* obj)
  {
    gnFrameID++;
    ps->mfOccludeObject(obj);
  }
  static int Live(const CREParticleSpray* ps)
  {
    int n = 0;
    for (const SParticle* p = ps->mLive; p; p = p->mpNext)
      n++;
    return n;
  }
  static const SParticle* Oldest(const CREParticleSpray* ps)
  {
    const SParticle* p = ps->mLive;
    while (p && p->mpNext)
      p = p->mpNext;
    return p;
  }
  // The view at an origin with pitch and yaw (degrees).
  static void ViewAt(float x, float y, float z, float pitch, float yaw)
  {
    SRenderView& v = gCurView;
    v.mOrigin[0] = x, v.mOrigin[1] = y, v.mOrigin[2] = z;
    v.mAngles[0] = pitch, v.mAngles[1] = yaw, v.mAngles[2] = 0;
    float right[3];
    AnglesToAxes(v.mAngles, v.mAxes[0], right, v.mAxes[2]);
    for (int k = 0; k < 3; k++)
      v.mAxes[1][k] = -right[k];
  }
  std::string Texts() const { return mHost.mConsole.AllTexts(); }

  SEffector mEf{};
  CCObject mObj{};
  std::vector<CRendElement*> mElements;
};

// ---------------------------------------------------------------------------------------------
// The spray.

TEST_F(EffectElements, SprayParticlesFollowTheClosedFormMotionUnderGravity)
{
  CREParticleSpray* ps = Spray(
      "Particle { Polygons Yaw = 0 VarYaw = 0 Pitch = 30 VarPitch = 0 Speed = 2 VarSpeed = 0 "
      "Life = 100 VarLife = 0 Force (0 0 -0.25) Size = 2 } TotalParticles = 10 Emits = 1 VarEmits = 0 "
      "StartPos (1 2 3)");
  CCObject& obj = mObj;
  obj.mOrigin[2] = 500;
  Step(ps, &obj);  // emitted at the start position
  const float c = cosf(30 * 3.14159265f / 180), s = sinf(30 * 3.14159265f / 180);
  for (int n = 1; n <= 20; n++)
  {
    Step(ps, &obj);
    const SParticle* p = Oldest(ps);
    ASSERT_NE(p, nullptr);
    // n moves: position = start + n v0 + force n (n - 1) / 2; pitch 30 points up.
    EXPECT_NEAR(p->mPos[0], 1 + n * 2 * c, 1e-3f) << n;
    EXPECT_NEAR(p->mPos[1], 2, 1e-3f) << n;
    EXPECT_NEAR(p->mPos[2], 3 + n * 2 * s - 0.25f * n * (n - 1) / 2, 1e-3f) << n;
    EXPECT_EQ(p->mLife, 100 - n);
  }
  EXPECT_EQ(Live(ps), 10);  // the pool's size caps the count
}

TEST_F(EffectElements, SprayStepsOnceAFrameForAllItsEntities)
{
  CREParticleSpray* ps = Spray("Particle { Polygons Life = 10 } Emits = 5 VarEmits = 0");
  CCObject a{}, b{};
  gnFrameID++;
  ps->mfOccludeObject(&a);
  ps->mfOccludeObject(&b);
  EXPECT_EQ(Live(ps), 5);
}

TEST_F(EffectElements, AParticleThatHitsThePlaneStopsInFrontOfItAndThrowsSparksFromThere)
{
  CREParticleSpray* ps = Spray(
      "Particle { Polygons Speed = 0 VarSpeed = 0 Life = 50 VarLife = 0 Force (0 0 -3) Size = 1 } "
      "TotalParticles = 1 Emits = 1 VarEmits = 0 Life = -1 "
      "Collide 'Plane' ( PlaneAxis (0 0 1) PlaneOffs (0 0 -10) NumSparks = 3 "
      "Sparks { Polygons Speed = 0 VarSpeed = 0 Life = 5 VarLife = 0 Force (0 0 0) Size = 1 } )");
  ASSERT_EQ(ps->mCollide, 2);
  ASSERT_EQ(ps->mnSparks, 3);
  CCObject& obj = mObj;
  obj.mOrigin[0] = 100, obj.mOrigin[2] = 50;
  // Heights relative to the object: 0, 0, -3, -9, then -18 crosses the plane at -10.
  for (int i = 0; i < 4; i++)
    Step(ps, &obj);
  ASSERT_EQ(Live(ps), 1);
  EXPECT_EQ(ps->mnLiveSparks, 0);
  Step(ps, &obj);
  // h0 = 1, h1 = -8: t = (1 - 0.1) / 9, so the hit point is -9 - 0.9 = -9.9, 0.1 above the plane.
  EXPECT_EQ(ps->mnLiveMain, 0);
  ASSERT_EQ(ps->mnLiveSparks, 3);
  for (const SParticle* p = ps->mLive; p; p = p->mpNext)
  {
    EXPECT_TRUE(p->mbSpark);
    EXPECT_NEAR(p->mPos[2], -9.9f, 1e-4f);
    EXPECT_NEAR(p->mPos[0], 0, 1e-6f);
  }
  EXPECT_NEAR(gSparkOrigin[2], -9.9f, 1e-4f);
}

TEST_F(EffectElements, ACappedSprayEmitsItsTotalThenEndsTheObjectsSequence)
{
  CREParticleSpray* ps = Spray(
      "Particle { Polygons Life = 3 VarLife = 0 Size = 1 } TotalParticles = 100 Emits = 30 VarEmits = 0 "
      "Life = -1");
  SBatchFixture batch(4096, 4096, 3);
  CCObject& obj = mObj;
  gpCurObject = &obj;
  // Emissions 30, 30, 30, 10, then none; each particle lives three frames.
  const int live[] = {30, 60, 90, 70, 40, 10, 0, 0};
  const int emitted[] = {30, 60, 90, 100, 100, 100, 100, 100};
  for (int f = 0; f < 8; f++)
  {
    Step(ps, &obj);
    EXPECT_EQ(Live(ps), live[f]) << f;
    EXPECT_EQ(obj.mEmitted, emitted[f]) << f;
    EXPECT_EQ(ps->mfIsPlaying(&mEf, &obj, 0), live[f] ? 1 : 0) << f;
    gRenderBatch.mnVerts = gRenderBatch.mnIndices = 0;
    gRenderBatch.mpFillVerts = gRenderBatch.mpVerts;
    ps->mfFillRB();
    EXPECT_EQ(obj.mSequenceDone, live[f] ? 0 : 1) << f;
  }
}

TEST_F(EffectElements, SprayLimitsAreKeptWithAMessage)
{
  // Sparks per hit times the pool that cannot be counted: no pools, no particles.
  CREParticleSpray* big = Spray(
      "Particle { Polygons } TotalParticles = 100000 Collide 'Plane' ( NumSparks = 100000 )");
  EXPECT_NE(Texts().find("Particle pool too large (100000 x 100000 sparks)"), std::string::npos);
  CCObject bigObj{};
  Step(big, &bigObj);
  EXPECT_EQ(big->mLive, nullptr);

  // A trail longer than the history is cut; a life of 0 lives one frame without dividing.
  CREParticleSpray* ps = Spray(
      "Particle { PolySegs StackSize = 20 Life = 0 VarLife = 0 Size = 4 SegmsMax = 8 } Emits = 1 VarEmits = 0");
  EXPECT_EQ(ps->mParticle.mStackSize, MAX_PARTICLE_HISTORY);
  EXPECT_NE(Texts().find("StackSize 20 out of range in Effector 'T' (use 8)"), std::string::npos);
  CCObject& obj = mObj;
  Step(ps, &obj);
  ASSERT_EQ(Live(ps), 1);
  EXPECT_TRUE(std::isfinite(ps->mLive->mColorStep[0]));
  EXPECT_TRUE(std::isfinite(ps->mLive->mSizeStep));
  const SParticle* first = ps->mLive;
  EXPECT_EQ(first, ps->mMain.mpBlock);
  Step(ps, &obj);
  EXPECT_EQ(ps->mnLiveMain, 1);  // the first died, the second was emitted
  EXPECT_EQ(ps->mLive, first);   // in the place the first gave back

  // A segment spacing of 0 (the default) draws one quad of finite corners.
  SBatchFixture batch(64, 64, 3);
  gpCurObject = &obj;
  ps->mfFillRB();
  EXPECT_EQ(gRenderBatch.mnVerts, 4);
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++)
      EXPECT_TRUE(std::isfinite(batch.Vert(i)[k]));
}

// A trail draws at least its particle and at most kMaxTrailQuads quads, whatever "SegmsMax"
// says; emissions stop with the pool full. Neither ends the effect while particles live.
TEST_F(EffectElements, TrailsAndEmissionsStayBounded)
{
  struct TrailCase { const char* segms; int quadsEach; };
  const TrailCase kCases[] = {{"-1", 1}, {"0", 1}, {"4", 4}, {"100000000", kMaxTrailQuads}};
  for (const TrailCase& c : kCases)
  {
    SCOPED_TRACE(c.segms);
    const std::string text = std::string("Particle { PolySegs StackSize = 2 Life = 100 VarLife = 0 Size = 1 "
                                         "SegmOffs = 0.001 SegmsMax = ") + c.segms +
                             " } TotalParticles = 5 Emits = 5 VarEmits = 0";
    CREParticleSpray* ps = Spray(text.c_str());
    CCObject obj{};
    Step(ps, &obj);
    ASSERT_EQ(Live(ps), 5);
    // Every trail 100 units long: far more quads than any maximum at this spacing.
    for (SParticle* p = ps->mLive; p; p = p->mpNext)
      for (int k = 0; k < 3; k++)
        p->mHistory[1][k] = p->mDrawPos[k] + (k == 0 ? 100.0f : 0.0f);
    SBatchFixture batch(5 * 4 * kMaxTrailQuads + 8, 5 * 6 * kMaxTrailQuads + 8, 3);
    gpCurObject = &obj;
    ps->mfFillRB();
    EXPECT_EQ(gRenderBatch.mnVerts, 5 * 4 * c.quadsEach);
    EXPECT_EQ(obj.mSequenceDone, 0);
  }

  // Two thousand million emissions a frame fill the pool at once and no further.
  CREParticleSpray* ps = Spray("Particle { Polygons Life = 100 VarLife = 0 } TotalParticles = 50 "
                               "Emits = 2000000000 VarEmits = 2000000000");
  CCObject obj{};
  Step(ps, &obj);
  EXPECT_EQ(Live(ps), 50);
}

TEST_F(EffectElements, ScriptErrorsOfTheSprayAreReported)
{
  std::string moves = "Particle { Polygons";
  for (int i = 0; i < 5; i++)
    moves += " Move ( Type 'Wave' ( WaveForm = (Sin 0 1 0 1) ) )";
  moves += " Move ( Type 'Wobble' ) }";
  CREParticleSpray* ps = Spray(moves.c_str());
  EXPECT_EQ(ps->mParticle.mnMoves, MAX_PART_MOVE_STAGES);
  const std::string t = Texts();
  EXPECT_NE(t.find("MAX_PART_MOVE_STAGES hit in Effector 'T'\n"), std::string::npos);
  CREParticleSpray* other = Spray("Particle { Polygons Move ( Type 'Wobble' ) } Collide 'Sideways'");
  EXPECT_EQ(other->mParticle.mnMoves, 0);
  EXPECT_EQ(other->mCollide, 0);
  EXPECT_NE(Texts().find("Unknown move type 'Wobble' in Effector 'T' (skipping)\n"), std::string::npos);
  EXPECT_NE(Texts().find("Can't determine collision type 'Sideways' in Effector 'T' (skipping)\n"),
            std::string::npos);
}

TEST_F(EffectElements, SprayQuadsFaceTheViewerAndStopWhenTheBatchCannotTakeThem)
{
  CREParticleSpray* ps = Spray(
      "Particle { Polygons Speed = 0 VarSpeed = 0 Life = 10 VarLife = 0 Size = 4 "
      "StartColor (1 0.5 0 1) VarStartColor (0 0 0 0) Force (0 0 0) } Emits = 1 VarEmits = 0 StartPos (5 6 7)");
  ps->mFlags &= ~RE_FLAG_OBJECT_SPACE;
  CCObject& obj = mObj;
  Step(ps, &obj);
  {
    SBatchFixture batch(64, 64, 3);
    gpCurObject = &obj;
    ps->mfFillRB();
    ASSERT_EQ(gRenderBatch.mnVerts, 4);
    ASSERT_EQ(gRenderBatch.mnIndices, 6);
    // Right is -y, up is z for the view along +x; half size 2.
    const float want[4][3] = {{5, 4, 9}, {5, 8, 9}, {5, 8, 5}, {5, 4, 5}};
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(batch.Vert(i)[k], want[i][k], 1e-5f) << i << "," << k;
    const RBIndex quad[6] = {3, 0, 2, 2, 0, 1};
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(batch.indices[i], quad[i]);
    const uint8_t* c = batch.verts.data() + 12;
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 128);
    EXPECT_EQ(c[2], 0);
  }
  {
    // A batch of three vertices can never hold a quad: reported, and nothing is written.
    SBatchFixture batch(3, 64, 3);
    gpCurObject = &obj;
    ps->mfFillRB();
    EXPECT_EQ(gRenderBatch.mnVerts, 0);
    EXPECT_EQ(batch.indices[0], (RBIndex)0xEEEEEEEE);
    EXPECT_NE(Texts().find("gfRB_CheckOverflow: numVerts > MAX (4 > 3)\n"), std::string::npos);
  }
  // A full batch starts again the way it was started: the draw loop's start (no lights of the
  // old batch) or the screen flush's reset (the screen layout kept).
  for (bool screen : {false, true})
  {
    SCOPED_TRACE(screen);
    SBatchFixture batch(6, 64, 3);
    gpCurObject = &obj;
    if (screen)
      gpRender->mfRB_Reset(&mEf);
    else
      gpRender->mfRB_Begin(&mEf, 0);
    const int stride = gRenderBatch.mnStride;
    gRenderBatch.mnVerts = 4;
    gRenderBatch.mpFillVerts += 4 * stride;
    gRenderBatch.mDynLightMask = 0x5;
    ps->mfFillRB();
    EXPECT_EQ(gRenderBatch.mnVerts, 4);
    EXPECT_EQ(gRenderBatch.mDynLightMask, 0u);
    EXPECT_EQ(gRenderBatch.mbScreen, screen ? 1 : 0);
    EXPECT_EQ(gRenderBatch.mnStride, stride);
    EXPECT_EQ(gRenderBatch.mpEffector, &mEf);
  }
}

TEST_F(EffectElements, ACloneHasItsOwnEmptyPools)
{
  CREParticleSpray* ps = Spray("Particle { Polygons } TotalParticles = 7 Emits = 3 VarEmits = 0");
  CCObject& obj = mObj;
  Step(ps, &obj);
  CREParticleSpray* copy = static_cast<CREParticleSpray*>(Keep(ps->mfClone()));
  EXPECT_EQ(copy->mLive, nullptr);
  EXPECT_EQ(copy->mnTotal, 7);
  EXPECT_EQ(copy->mMain.mnSize, 7);
  Step(copy, &obj);
  EXPECT_EQ(Live(copy), 3);
  EXPECT_EQ(Live(ps), 3);
}

// ---------------------------------------------------------------------------------------------
// Poly blends.

struct SFaceCase
{
  float mPitch, mYaw;
};
const SFaceCase kFaceCases[] = {{0, 0}, {0, 90}, {30, 45}, {-60, 200}};

TEST_F(EffectElements, PolyBlendQuadsFaceTheCameraFromEveryAngle)
{
  gEf.gOrients[0] = SOrient{};
  gEf.gOrients[0].mFlags = 1;
  gEf.gnOrients = 1;
  CREPolyBlend* pb = static_cast<CREPolyBlend*>(Keep(ClientEffectCreateForHost(RE_POLYBLEND)));
  ASSERT_EQ(pb->mScaleX, 8.0f);
  CCObject& obj = mObj;
  obj.mOrigin[0] = 100, obj.mOrigin[1] = 20, obj.mOrigin[2] = -10;
  obj.mColor[0] = 10;
  gpCurObject = &obj;
  for (const SFaceCase& fc : kFaceCases)
  {
    ViewAt(0, 0, 0, fc.mPitch, fc.mYaw);
    float fwd[3], right[3], up[3];
    AnglesToAxes(gCurView.mAngles, fwd, right, up);
    SBatchFixture batch(64, 64, 3);
    pb->mfFillRB();
    ASSERT_EQ(gRenderBatch.mnVerts, 4);
    const float sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(batch.Vert(i)[k], obj.mOrigin[k] + 8 * sx[i] * right[k] + 8 * sy[i] * up[k], 1e-4f)
            << fc.mPitch << "/" << fc.mYaw << " corner " << i;
  }
}

// A light style's colour from the host is clamped before it becomes bytes: huge to 255, NaN and
// below 0 to 0.
TEST_F(EffectElements, PolyBlendColoursFromTheHostAreClampedToBytes)
{
  gEf.gOrients[0] = SOrient{};
  gEf.gOrients[0].mFlags = 1;
  gEf.gnOrients = 1;
  CREPolyBlend* pb = static_cast<CREPolyBlend*>(Keep(ClientEffectCreateForHost(RE_POLYBLEND)));
  float styles[8] = {0, 0, 0, 0, 1e10f, std::nanf(""), -3.0f, 1};
  gHostView.mpLightStyles = styles;
  mObj.mLightStyle = 1;
  gpCurObject = &mObj;
  ViewAt(0, 0, 0, 0, 0);
  SBatchFixture batch(64, 64, 3);
  pb->mfFillRB();
  gHostView.mpLightStyles = nullptr;
  ASSERT_EQ(gRenderBatch.mnVerts, 4);
  const uint8_t* c = (const uint8_t*)&batch.Vert(2)[3];
  EXPECT_EQ(c[0], 255);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(c[3], 255);
}

TEST_F(EffectElements, PolyBlendSizesAndOrientationLists)
{
  gEf.gOrients[0] = SOrient{};
  gEf.gOrients[0].mFlags = 1;
  gEf.gnOrients = 3;
  CREPolyBlend* pb = static_cast<CREPolyBlend*>(Keep(ClientEffectCreate("PolyBlend")));
  std::string text = "ScalX = -2 ScalY = -2 Orients (3)";
  pb->mfCompile(&mEf, text.data());
  EXPECT_NE(Texts().find("Can't declare 3 orient (Use Ortho mode)\n"), std::string::npos);
  ASSERT_EQ(pb->mnOrients, 1);
  EXPECT_EQ(pb->mOrients[0], &gEf.gOrients[0]);
  EXPECT_TRUE(pb->mFlags & RE_FLAG_ORTHO);
  // At a distance of 500, a scale of -2 gives a half size of 100.
  CCObject& obj = mObj;
  obj.mOrigin[0] = 500;
  gpCurObject = &obj;
  SBatchFixture batch(64, 64, 3);
  pb->mfFillRB();
  ASSERT_EQ(gRenderBatch.mnVerts, 4);
  EXPECT_NEAR(batch.Vert(0)[2], 100, 0.05f);
  EXPECT_NEAR(batch.Vert(0)[1], -100, 0.05f);

  // A script without Orients draws nothing.
  CREPolyBlend* none = static_cast<CREPolyBlend*>(Keep(ClientEffectCreate("PolyBlend")));
  SBatchFixture empty(64, 64, 3);
  none->mfFillRB();
  EXPECT_EQ(gRenderBatch.mnVerts, 0);
}

TEST_F(EffectElements, AnimatedPolyBlendsGroupTheirQuadsByTexture)
{
  gEf.gOrients[0] = SOrient{};
  gEf.gOrients[0].mFlags = 1;
  gEf.gnOrients = 1;
  // Two layers of one texture entry each.
  STexPic a{}, b{}, c{};
  SEffector* ef = &mEf;
  for (STexPic* t : {&a, &b})
  {
    STexLayer* tl = (STexLayer*)RendAlloc(sizeof(STexLayer), "new STexLayer");
    memset((void*)tl, 0, sizeof(STexLayer));
    tl->mpTexture = t;
    ASSERT_TRUE(ef->mLayers.Grow(1));
    SEfLayer& layer = ef->mLayers[ef->mLayers.Num() - 1];
    memset((void*)&layer, 0, sizeof(SEfLayer));
    layer.mTexLayers.AddElem(tl);
  }
  CREAnimPolyBlend* pb = static_cast<CREAnimPolyBlend*>(Keep(ClientEffectCreate("AnimPolyBlend")));
  pb->mnOrients = 3;
  for (int i = 0; i < 3; i++)
    pb->mOrients[i] = &gEf.gOrients[0];
  CCObject& obj = mObj;
  obj.mOrigin[0] = 50;
  gpCurObject = &obj;
  SBatchFixture batch(64, 64, 3);
  gRenderBatch.mpEffector = ef;
  pb->mfFillRB();
  ASSERT_EQ(gRenderBatch.mnVerts, 12);
  EXPECT_EQ(gAnimPolyTextures[0][0], &a);
  EXPECT_EQ(gAnimPolyTextures[1][0], &b);
  EXPECT_EQ(gAnimPolyTextures[0][1], nullptr);
  // The chain of a: quads at vertices 0, 4, 8; each run record is 4 vertices from index 6 q, 6 indices.
  EXPECT_EQ(a.mRunList, &batch.normals[0].mSpare);
  for (int q = 0; q < 3; q++)
  {
    EXPECT_EQ(batch.normals[4 * q].mSpare, 4);
    EXPECT_EQ(batch.normals[4 * q + 1].mSpare, 6 * q);
    EXPECT_EQ(batch.normals[4 * q + 2].mSpare, 6);
    EXPECT_EQ(batch.normals[4 * q + 3].mSpare, q < 2 ? 4 * (q + 1) : 0);
  }
  EXPECT_EQ(a.mRunTail, &batch.normals[11].mSpare);

  // A second object drawn with another texture in the first layer opens a second run.
  ef->mLayers[0].mTexLayers[0]->mpTexture = &c;
  pb->mnOrients = 1;
  pb->mfFillRB();
  EXPECT_EQ(gAnimPolyTextures[0][1], &c);
  EXPECT_EQ(gAnimPolyTextures[1][0], &b);
  EXPECT_EQ(batch.normals[12 - 4 + 3].mSpare, 12);  // b's chain goes on to the new quad
  EXPECT_EQ(c.mRunList, &batch.normals[12].mSpare);
}

// Textures a, c, a, c in four fills of a batch that holds three quads: the fourth quad overflows,
// the first three go to the device, and the new batch's rows list c alone, its run at the quad
// now at vertex 0, not a's run from the batch that was drawn.
TEST_F(EffectElements, AnimatedPolyBlendRowsStartAgainAfterABatchOverflow)
{
  gEf.gOrients[0] = SOrient{};
  gEf.gOrients[0].mFlags = 1;
  gEf.gnOrients = 1;
  STexPic a{}, c{};
  SEffector* ef = &mEf;
  STexLayer* tl = (STexLayer*)RendAlloc(sizeof(STexLayer), "new STexLayer");
  memset((void*)tl, 0, sizeof(STexLayer));
  ASSERT_TRUE(ef->mLayers.Grow(1));
  memset((void*)&ef->mLayers[0], 0, sizeof(SEfLayer));
  ef->mLayers[0].mTexLayers.AddElem(tl);
  CREAnimPolyBlend* pb = static_cast<CREAnimPolyBlend*>(Keep(ClientEffectCreate("AnimPolyBlend")));
  pb->mnOrients = 1;
  pb->mOrients[0] = &gEf.gOrients[0];
  gpCurObject = &mObj;
  SBatchFixture batch(16, 64, 3);
  gRenderBatch.mpEffector = ef;
  STexPic* const order[4] = {&a, &c, &a, &c};
  // Without a device the overflow only empties the batch, which stays over the fixture's arrays.
  CRender3D* const device = gpRender;
  gpRender = nullptr;
  for (STexPic* t : order)
  {
    tl->mpTexture = t;
    pb->mfFillRB();
  }
  gpRender = device;
  ASSERT_EQ(gRenderBatch.mnVerts, 4);
  EXPECT_EQ(gAnimPolyTextures[0][0], &c);
  EXPECT_EQ(gAnimPolyTextures[0][1], nullptr);
  EXPECT_EQ(c.mRunList, &batch.normals[0].mSpare);
  EXPECT_EQ(c.mRunTail, &batch.normals[3].mSpare);
  EXPECT_EQ(batch.normals[3].mSpare, 0) << "c's run ends at its one quad";
}

// An animated blend plays while no sequence of its layers has run out: a sequence of three frames
// of 0.5 s ends 1.5 s after the object started; a looping one never does, and one without a frame
// time is not counted.
TEST_F(EffectElements, AnimatedPolyBlendsPlayUntilASequenceThatDoesNotLoopRunsOut)
{
  struct SPlayCase
  {
    bool mbLoop;
    float mFrameTime;
    float mAfter;     // seconds since the object started
    int mPlaying;
  };
  const SPlayCase kCases[] = {
    {false, 0.5f, 0.0f, 1}, {false, 0.5f, 1.4f, 1}, {false, 0.5f, 1.5f, 0}, {false, 0.5f, 9.0f, 0},
    {true, 0.5f, 1.5f, 1},  {true, 0.5f, 1000.0f, 1}, {false, 0.0f, 9.0f, 1},
  };
  STexPic frames[3] = {};
  STexLayer* tl = (STexLayer*)RendAlloc(sizeof(STexLayer), "new STexLayer");
  memset((void*)tl, 0, sizeof(STexLayer));
  tl->mpSequence = RendNewTagged<STexSequence>("new STexSequence");
  for (STexPic& f : frames)
    tl->mpSequence->mFrames.AddElem(&f);
  tl->mpSequence->mnFrames = 3;
  ASSERT_TRUE(mEf.mLayers.Grow(1));
  SEfLayer& layer = mEf.mLayers[mEf.mLayers.Num() - 1];
  memset((void*)&layer, 0, sizeof(SEfLayer));
  layer.mTexLayers.AddElem(tl);
  CREAnimPolyBlend* pb = static_cast<CREAnimPolyBlend*>(Keep(ClientEffectCreate("AnimPolyBlend")));
  CCObject obj{};
  obj.mStartTime = 20;
  for (const SPlayCase& c : kCases)
  {
    tl->mpSequence->mbLoop = c.mbLoop;
    tl->mpSequence->mTime = c.mFrameTime;
    EXPECT_EQ(pb->mfIsPlaying(&mEf, &obj, 20 + c.mAfter), c.mPlaying)
        << "loop " << c.mbLoop << " frame time " << c.mFrameTime << " after " << c.mAfter;
  }
}

TEST_F(EffectElements, ABlackObjectDrawsWhiteAndOpaque)
{
  CREPolyBlend pb;
  pb.mRgbStyle = 1;  // no light style lookup
  CCObject& obj = mObj;
  obj.mColor[3] = 77;
  float pos[3], color[4];
  ASSERT_EQ(PolyBlendColor(&pb, &obj, pos, color), 1);
  EXPECT_FLOAT_EQ(color[3], 1.0f);
  EXPECT_NEAR(color[0], 0.988235f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------
// Flares.

class Flares : public EffectElements
{
protected:
  Flares()
  {
    // A 100 x 100 viewport with a 90-degree frustum looking down -z in eye space.
    SRenderView& v = gCurView;
    memset(v.mModelView, 0, sizeof(v.mModelView));
    v.mModelView[0] = v.mModelView[5] = v.mModelView[10] = v.mModelView[15] = 1;
    const float n = 1, f = 1000;
    memset(v.mProjection, 0, sizeof(v.mProjection));
    v.mProjection[0] = v.mProjection[5] = 1;
    v.mProjection[10] = -(f + n) / (f - n);
    v.mProjection[11] = -1;
    v.mProjection[14] = -2 * f * n / (f - n);
    v.mViewport[0] = v.mViewport[1] = 0;
    v.mViewport[2] = v.mViewport[3] = 100;
    gHostView.mViewport[2] = gHostView.mViewport[3] = 100;
    mCorona.mFlags = 0;
    mFlareEf.mpClientEffect = &mCorona;
    mFlareEf.mSortKey = 5 << 7;
    mProp.mFlareEffector.Set(&mFlareEf);
    mEf.mpClientEffect = &mProp;
  }
  ~Flares() override
  {
    mFlareEf.mpClientEffect = nullptr;
    mEf.mpClientEffect = nullptr;
    RendDelete(mSurface.mpObject);
  }
  // The flare of a world-effect record at the point.
  CREFlare* Make(float x, float y, float z, int style = 0)
  {
    SSurfaceFile rec{};
    rec.vecA[0] = x, rec.vecA[1] = y, rec.vecA[2] = z;
    rec.vecB[0] = rec.vecB[1] = rec.vecB[2] = 1;
    rec.normal[2] = 1;
    rec.patchWidth = style;
    rec.patchHeight = style;
    return static_cast<CREFlare*>(Keep(mProp.mfCreateObject(&mEf, &mSurface, &rec)));
  }
  float Alpha(CREFlare* fl)
  {
    float c[4] = {0, 0, 0, 0};
    fl->mfCoronaVisibility(c);
    return c[3];
  }

  CREPolyBlend mCorona;
  SEffector mFlareEf{};
  CREFlareProp mProp;
  SSurface mSurface{};
};

TEST_F(Flares, AFlareOnScreenAddsItsCoronaAndFadesIn)
{
  CREFlare* fl = Make(0, 0, -100);
  ASSERT_NE(fl, nullptr);
  ASSERT_NE(mSurface.mpObject, nullptr);
  EXPECT_EQ(mSurface.mpObject->mREFlags, FOB_RE_FLARE);
  gnFrameID = 10;
  gObjTime = 50;
  r_CoronaFade.mFloatValue = 8;
  mSurface.mpEffector = &mEf;
  const int items = gnRendItems;
  fl->mfAddSurface(&mSurface);
  ASSERT_EQ(gnRendItems, items + 1);
  EXPECT_EQ(gRendItems[items].mpRE, &mCorona);
  const int entity = (int)(gRendItems[items].mSortKey >> REND_KEY_ENTITY_SHIFT) & MAX_REND_ENTITY;
  EXPECT_EQ(FrameEntity(entity), mSurface.mpObject);
  const SFlareView& v = fl->mViews[0];
  EXPECT_EQ(v.mScreenX, 50);
  EXPECT_EQ(v.mScreenY, 50);
  EXPECT_FLOAT_EQ(v.mDepth, -100);
  // Not drawn in the previous frame: it starts hidden since two seconds, then fades in.
  EXPECT_EQ(v.mVisibleState, 0);
  EXPECT_NEAR(Alpha(fl), 0.008f, 1e-4f);
  gObjTime += 0.0625f;
  EXPECT_NEAR(Alpha(fl), 0.508f, 1e-3f);
  gObjTime += 1;
  EXPECT_FLOAT_EQ(Alpha(fl), 1.0f);
  // Hidden: it fades out at the same rate.
  EXPECT_NEAR(FlareFade(&fl->mViews[0], false, gObjTime), 0.992f, 1e-3f);
  EXPECT_NEAR(FlareFade(&fl->mViews[0], false, gObjTime + 0.0625f), 0.492f, 1e-3f);
  EXPECT_FLOAT_EQ(FlareFade(&fl->mViews[0], false, gObjTime + 1), 0.0f);

  // Under dynamic lights the walk asks slot 6: the flare adds its corona all the same, and its
  // record carries on from the frame before.
  gnFrameID++;
  const int lit = gnRendItems;
  fl->mfAddSurfaceLit(&mSurface, 3);
  ASSERT_EQ(gnRendItems, lit + 1);
  EXPECT_EQ(gRendItems[lit].mpRE, &mCorona);
  EXPECT_EQ(v.mLastFrame, gnFrameID);
  fl->mfAddSurfaceLit(nullptr, 3);
  EXPECT_EQ(gnRendItems, lit + 1);
}

TEST_F(Flares, EachViewKeepsItsOwnRecordAndOnlyEight)
{
  CREFlare* fl = Make(0, 0, -100);
  mSurface.mpEffector = &mEf;
  gnFrameID = 3;
  fl->mViews[0].mLastFrame = 2;
  fl->mViews[0].mVisibleState = 1;
  gpRender->mnPortalDepth = 1;
  fl->mfAddSurface(&mSurface);
  EXPECT_EQ(fl->mViews[1].mLastFrame, 3);
  EXPECT_EQ(fl->mViews[1].mVisibleState, 0);
  EXPECT_EQ(fl->mViews[0].mVisibleState, 1);  // the main view's record is left alone
  gpRender->mnPortalDepth = MAX_FLARE_VIEWS;
  const int items = gnRendItems;
  EXPECT_EQ(fl->mfAddFlare(mSurface.mpObject, &mProp), 1);
  EXPECT_EQ(gnRendItems, items);
  EXPECT_FLOAT_EQ(Alpha(fl), 0.0f);
  gpRender->mnPortalDepth = 0;
}

TEST_F(Flares, FlaresOffTheClipVolumeOrWithoutDepthReadAreSkipped)
{
  // x = w: on the boundary, not inside.
  CREFlare* edge = Make(100, 0, -100);
  EXPECT_EQ(edge->mfAddFlare(mSurface.mpObject, &mProp), 1);
  CREFlare* fl = Make(0, 0, -100);
  gpRender->mFeatures = 0;
  EXPECT_EQ(fl->mfAddFlare(mSurface.mpObject, &mProp), 1);
  gpRender->mFeatures = RFT_DEPTH_READ;
  EXPECT_EQ(fl->mfAddFlare(mSurface.mpObject, &mProp), 0);
}

TEST_F(Flares, LightStylesBeyondTheTableAreRefused)
{
  CREFlare* fl = Make(0, 0, -100, 300);
  EXPECT_EQ(fl->mLightStyle, 0);
  EXPECT_EQ(fl->mSwitchStyle, -1);
  EXPECT_NE(Texts().find("Flare light style 300 out of range (use 0)\n"), std::string::npos);
  CREFlare* sw = Make(0, 0, -100, 130);
  EXPECT_EQ(sw->mSwitchStyle, 130);
}

TEST_F(Flares, TheFlareKeywords)
{
  CREFlareProp* fp = static_cast<CREFlareProp*>(Keep(ClientEffectCreate("Flare")));
  std::string text = "RgbStyle 'LightStyle' ColorScale = 0 EmitType = Poly NoBreakable";
  EXPECT_EQ(fp->mfCompile(&mEf, text.data()), 0);  // no Flare effector
  EXPECT_EQ(fp->mRgbStyle, 3);
  EXPECT_EQ(fp->mEmitType, 0);
  EXPECT_FLOAT_EQ(fp->mColorScale, 1.0f);
  EXPECT_TRUE(mEf.mFlags & EF_NOBREAKABLE);
  EXPECT_NE(Texts().find("missing RgbStyle LightStyle value in Effector 'T' (use 0)\n"), std::string::npos)
      << Texts();
}

// ---------------------------------------------------------------------------------------------
// The kinds.

TEST_F(EffectElements, ClientEffectKindsByNameAndByType)
{
  struct SKind
  {
    const char* mName;
    int mnType;
  };
  const SKind kinds[] = {{"polyblend", RE_POLYBLEND}, {"AnimPolyBlend", RE_ANIMPOLYBLEND},
                         {"ParticleSpray", RE_PARTICLESPRAY}, {"Flare", RE_FLAREPROP},
                         {"SkyZone", RE_SKYZONE}, {"Tree", RE_TREE}, {"Terrain", RE_TERRAIN}};
  for (const SKind& k : kinds)
  {
    EXPECT_EQ(ClientEffectType(k.mName), k.mnType) << k.mName;
    CRendElement* byName = Keep(ClientEffectCreate(k.mName));
    ASSERT_NE(byName, nullptr) << k.mName;
    EXPECT_EQ(byName->mType, k.mnType);
    CRendElement* byType = Keep(gpRender->mfCreateRE(k.mnType));
    ASSERT_NE(byType, nullptr) << k.mName;
    EXPECT_EQ(byType->mType, k.mnType);
  }
  EXPECT_EQ(gpRender->mfCreateRE(RE_FACE), nullptr);
  EXPECT_EQ(ClientEffectCreate("Sparkle"), nullptr);
}

TEST_F(EffectElements, ASecondSkyZoneReplacesTheFirst)
{
  CRESkyZone* a = static_cast<CRESkyZone*>(Keep(ClientEffectCreate("SkyZone")));
  CRESkyZone* b = static_cast<CRESkyZone*>(Keep(ClientEffectCreate("SkyZone")));
  SSurfaceFile rec{};
  rec.vecA[0] = 7;
  EXPECT_EQ(a->mfCreateObject(nullptr, nullptr, &rec), nullptr);
  EXPECT_EQ(gEf.gpCurSkyZone, a);
  EXPECT_FLOAT_EQ(a->mOrigin[0], 7);
  b->mfCreateObject(nullptr, nullptr, &rec);
  EXPECT_EQ(gEf.gpCurSkyZone, b);
  EXPECT_TRUE(b->mFlags & RE_FLAG_SHARED);
  gEf.gpCurSkyZone = nullptr;
}
}  // namespace
