// Quillax's halves of the tree elements, the corona and the particles on the Direct3D 8 stand-in:
// the trees' buffers (strips as triangle lists, 16-bit index range, release on destruction) and
// their draw through the batch, the corona's depth test read from the locked depth surface, and
// particle lists drawn as points or lines through the scratch array.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/EGL/MesaEGL.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeElements.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "tests/direct3d/D3DReadBack.h"
#include "tests/direct3d/D3DTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace {

const int kTolerance = 3;
const int kWidth = 640, kHeight = 480;
const float kNear = 1, kFar = 1000;
const D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

class D3DElements : public CD3DRendererTest
{
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start()); }
  void TearDown() override
  {
    for (SEffector* ef : {&mBark, &mLeaves})
    {
      for (int i = 0; i < ef->mLayers.Num(); i++)
        ef->mLayers[i].mTexLayers.Free();
      ef->mLayers.Free();
    }
    mpR->mfRB_Free();
  }

  // The device on a window of 640 x 480 with the given depth formats on offer, identity
  // transforms, the batch buffers, and the default textures.
  void Start(std::vector<D3DFORMAT> depth = {})
  {
    UseTreeData();
    if (!depth.empty())
      D3D8StandIn().mAdapters[0].mHAL.mDepthFormats = depth;
    ASSERT_EQ(SetRes(), 1) << Printed();
    mHost.mVariables.Set("d3d8_RB_Verts", "1024");
    mHost.mVariables.Set("d3d8_RB_Tris", "2048");
    mpR->mfAllocRenderBuffer();
    mpR->mfLoadDefaultTextures();
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
      mpR->mpDevice->SetTransform(t, &kIdentity);
    mpR->mfState(0x100);
    mpR->mfSetCullMode(2);
  }

  // An effector of `layers` layers, each drawing a flat texture of `rgb` through `tl`.
  void Effector(SEffector& ef, STexLayer& tl, const char* name, const uint8_t* rgb, int layers = 1)
  {
    std::vector<uint8_t> bgra(8 * 8 * 4);
    for (size_t i = 0; i < bgra.size(); i += 4)
      bgra[i] = rgb[2], bgra[i + 1] = rgb[1], bgra[i + 2] = rgb[0], bgra[i + 3] = 255;
    STexPic* pic = D3D_CreateTextureFromData(name, 8, 8, FT_NOGAMMA, bgra.data(), 0);
    ASSERT_NE(pic, nullptr);
    ef.mCull = 2;
    ef.mLayers.Grow(layers);
    for (int i = 0; i < layers; i++)
    {
      SEfLayer& layer = ef.mLayers[i];
      memset((void*)&layer, 0, sizeof(layer));
      layer.mState = 0x100;
      tl.mpTexture = pic;
      tl.mnColorOp = 1;
      layer.mTexLayers.AddElem(&tl);
    }
    ef.mpfnRender = mpR->mfGetRenderRoutine(0);
  }

  // The element through the batch of its effector: it hands itself to the batch end.
  void Draw(SEffector& ef, CRendElement& re)
  {
    mpR->mfRB_Reset(&ef);
    re.mfFillRB();
    mpR->mfRB_End();
  }

  std::vector<uint8_t> Frame() { return D3DFrameRGBA(mpR->mpDevice); }

  std::string Texts(int level) const
  {
    std::string all;
    for (const SConsoleMessage& m : mHost.mConsole.mMessages)
      if (m.mKind == SConsoleMessage::Level && m.mLevel == level)
        all += m.mText;
    return all;
  }

  static void Calls() { D3D8StandIn().mCalls.clear(); }
  static int Count(const char* prefix) { return (int)D3D8Calls(prefix).size(); }

  SEffector mBark{}, mLeaves{};
  STexLayer mTexLayer{}, mLeafLayer{};
};

// A strip of `n` vertices along x in clip space, with a normal and coordinates.
void AddVertices(CREBranches& b, int n)
{
  const float normal[3] = {0, 0, -1}, st[2] = {0, 0};
  for (int i = 0; i < n; i++)
  {
    const float p[3] = {-0.9f + 0.1f * (i % 16), (i % 2) ? 0.5f : -0.5f, 0.5f};
    b.mfAddVertex(normal, st, p, 1.0f);
  }
}

// A leaf facing -z, across x and up y from `origin`, of half-size `size`.
void AddLeaf(CRELeaves& l, float x, float y, float size = 0.3f)
{
  l.mLeafSize = size;
  const TTreeFrame frame = {{0, 0, -1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {x, y, 0.5f, 1}};
  l.mfAddLeaf(frame, 1.0f);
}

// ---- trees ----

// Six sides: each strip of 14 indices is 12 triangles, the first as it stands and every other one
// turned round; the leaves are two triangles each. The buffers are write-only in the default pool,
// a rebuild makes them again, and the elements release them when they go.
TEST_F(D3DElements, TreeBuffersHoldTheStripsAsTriangleListsAndGoWithTheElements)
{
  const int live = D3D8StandIn().mnLiveObjects;
  {
    CREBranches b(&mBark, 6);
    AddVertices(b, 16);
    for (int strip = 0; strip < 2; strip++)
      for (int i = 0; i < 14; i++)
        b.mfAddIndex(strip + i);
    CRELeaves l(&mLeaves, 7, 0.3f);
    for (int i = 0; i < 3; i++)
      AddLeaf(l, 0.1f * i, 0);

    Calls();
    b.mfBuildGeometry();
    l.mfBuildGeometry();
    EXPECT_EQ(D3D8Calls("Create"), (std::vector<std::string>{
                                       "CreateVertexBuffer(512, 0x8, 0x112, 0)", "CreateIndexBuffer(144, 0x8, 101, 0)",
                                       "CreateVertexBuffer(432, 0x8, 0x152, 0)", "CreateIndexBuffer(36, 0x8, 101, 0)"}));
    ASSERT_EQ(b.mBackEndIndices.Num(), 72);
    const std::vector<uint16_t> first(b.mBackEndIndices.mData, b.mBackEndIndices.mData + 12);
    EXPECT_EQ(first, (std::vector<uint16_t>{0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 4, 3}));
    EXPECT_EQ(b.mBackEndIndices[36], 1);
    EXPECT_EQ(b.mBackEndIndices[71], 12);
    const std::vector<uint16_t> leaves(l.mIndices.mData, l.mIndices.mData + l.mIndices.Num());
    EXPECT_EQ(leaves, (std::vector<uint16_t>{0, 1, 2, 0, 3, 2, 4, 5, 6, 4, 7, 6, 8, 9, 10, 8, 11, 10}));
    EXPECT_EQ(D3D8StandIn().mnLiveObjects, live + 4);
    // The bytes of the first vertices: position, normal, coordinates; the leaf's white.
    auto* vb = reinterpret_cast<IDirect3DVertexBuffer8*>(b.mGeometry[0]);
    ASSERT_NE(vb, nullptr);
    float v[8];
    memcpy(v, vb->mBytes.data(), sizeof(v));
    EXPECT_EQ(std::vector<float>(v, v + 8), (std::vector<float>{-0.9f, -0.5f, 0.5f, 0, 0, -1, 0, 0}));
    auto* leafVB = reinterpret_cast<IDirect3DVertexBuffer8*>(l.mGeometry[0]);
    uint32_t white = 0;
    memcpy(&white, leafVB->mBytes.data() + 36 + 24, 4);
    EXPECT_EQ(white, 0xFFFFFFFFu);

    // A rebuild (the open of a new device) releases what the last one made.
    b.mfBuildGeometry();
    l.mfBuildGeometry();
    EXPECT_EQ(D3D8StandIn().mnLiveObjects, live + 4);
    EXPECT_EQ(b.mBackEndIndices.Num(), 72);
    EXPECT_EQ(l.mIndices.Num(), 18);
  }
  EXPECT_EQ(D3D8StandIn().mnLiveObjects, live);
}

// More vertices than 16-bit indices reach: the buffers take 65536, the triangles that would reach
// past them are left out (not wrapped round to vertex 0) and both are reported.
TEST_F(D3DElements, TreesPastTheSixteenBitIndexRangeLeaveOutWhatTheIndicesCannotReach)
{
  CREBranches b(&mBark, 1);
  AddVertices(b, 65540);
  for (int start : {0, 65532, 65535})
    for (int i = 0; i < 4; i++)
      b.mfAddIndex(start + i);
  CRELeaves l(&mLeaves, 7, 0.3f);
  for (int i = 0; i < 16385; i++)
    AddLeaf(l, 0, 0);

  Calls();
  b.mfBuildGeometry();
  l.mfBuildGeometry();
  EXPECT_EQ(D3D8Calls("Create"), (std::vector<std::string>{
                                     "CreateVertexBuffer(2097152, 0x8, 0x112, 0)", "CreateIndexBuffer(24, 0x8, 101, 0)",
                                     "CreateVertexBuffer(2359296, 0x8, 0x152, 0)",
                                     "CreateIndexBuffer(196608, 0x8, 101, 0)"}));
  const std::vector<uint16_t> tris(b.mBackEndIndices.mData, b.mBackEndIndices.mData + b.mBackEndIndices.Num());
  EXPECT_EQ(tris, (std::vector<uint16_t>{0, 1, 2, 3, 2, 1, 65532, 65533, 65534, 65535, 65534, 65533}));
  const std::string said = Texts(3);
  EXPECT_NE(said.find("Tree: the bark has 65540 vertices, only the first 65536 are drawn\n"), std::string::npos) << said;
  EXPECT_NE(said.find("Tree: 2 bark triangles reach past vertex 65535 and are not drawn\n"), std::string::npos);
  EXPECT_NE(said.find("Tree: the leaves has 65540 vertices, only the first 65536 are drawn\n"), std::string::npos);
  EXPECT_NE(said.find("Tree: 1 leaves reach past vertex 65535 and are not drawn\n"), std::string::npos);

  mBark.mLayers.Grow(1);
  memset((void*)&mBark.mLayers[0], 0, sizeof(SEfLayer));
  STexPic pic{};
  mTexLayer.mpTexture = &pic;
  mBark.mLayers[0].mTexLayers.AddElem(&mTexLayer);
  Calls();
  l.mfDraw(&mBark, &mBark.mLayers[0]);
  EXPECT_EQ(D3D8Calls("DrawIndexed"), (std::vector<std::string>{"DrawIndexedPrimitive(4, 0, 65536, 0, 32768)"}));
}

// A view that sees part of a tree draws the triangles of the strips and leaves it sees, a span of
// them at a time, and the whole lists in one draw when it sees everything: 40 strips (one side,
// two triangles each) and 40 leaves, the first 20 of each at x 0 to 19 and the rest again at x 0
// to 19, in three runs; the view keeps x from 4.5 to 10.5, which cuts the first two runs and
// reaches the third only through primitives 25 to 30.
TEST_F(D3DElements, TreesDrawTheStripsAndLeavesTheViewSees)
{
  CREBranches b(&mBark, 1);
  CRELeaves l(&mLeaves, 7, 0.3f);
  const float normal[3] = {0, 0, -1}, st[2] = {0, 0};
  for (int p = 0; p < 40; p++)
  {
    const float x = (float)(p % 20);
    for (int corner = 0; corner < 4; corner++)
    {
      const float v[3] = {x + 0.1f * (corner & 1), 0.1f * (corner >> 1), 0.5f};
      b.mfAddIndex(b.mfAddVertex(normal, st, v, 1.0f));
    }
    AddLeaf(l, x, 0, 0.05f);
  }
  b.mfBuildRuns();
  l.mfBuildRuns();
  ASSERT_EQ(b.mRuns.Num(), 3);
  ASSERT_EQ(l.mPieces.Num(), 40);
  b.mfBuildGeometry();
  l.mfBuildGeometry();
  ASSERT_EQ(b.mBackEndIndices.Num(), 240);
  ASSERT_EQ(l.mIndices.Num(), 240);

  mBark.mLayers.Grow(1);
  memset((void*)&mBark.mLayers[0], 0, sizeof(SEfLayer));
  STexPic pic{};
  mTexLayer.mpTexture = &pic;
  mBark.mLayers[0].mTexLayers.AddElem(&mTexLayer);
  auto draws = [&](CRendElement& re) {
    Calls();
    re.mfDraw(&mBark, &mBark.mLayers[0]);
    return D3D8Calls("DrawIndexed");
  };
  gCurView = SRenderView{};
  gCurView.mFrustum[0] = SPlane{{1, 0, 0}, 4.5f, 0, 0, 0, 0};
  gCurView.mFrustum[1] = SPlane{{-1, 0, 0}, -10.5f, 0, 0, 0, 0};
  gCurView.mFrustum[2] = SPlane{{0, 1, 0}, -1000, 0, 0, 0, 0};
  gCurView.mFrustum[3] = SPlane{{0, -1, 0}, -1000, 0, 0, 0, 0};
  // Primitives 5 to 10 and 25 to 30: six indices each.
  const std::vector<std::string> seen = {"DrawIndexedPrimitive(4, 0, 160, 30, 12)",
                                         "DrawIndexedPrimitive(4, 0, 160, 150, 12)"};
  EXPECT_EQ(draws(b), seen);
  EXPECT_EQ(draws(l), seen);
  // Everything in view, or r_NoCull: the whole list.
  gCurView.mFrustum[0].mDist = -1000;
  gCurView.mFrustum[1].mDist = -1000;
  const std::vector<std::string> all = {"DrawIndexedPrimitive(4, 0, 160, 0, 80)"};
  EXPECT_EQ(draws(b), all);
  EXPECT_EQ(draws(l), all);
  gCurView.mFrustum[0].mDist = 4.5f;
  r_NoCull.mIntValue = 1;
  EXPECT_EQ(draws(b), all);
  r_NoCull.mIntValue = 0;
  gCurView = SRenderView{};
}

// The bark and a leaf through the batch of their effectors: each draws its layer's texture once
// per layer from its own buffers, as the batch hands it the layers.
TEST_F(D3DElements, TreeElementsDrawTheirLayerTexturesOncePerLayer)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  const uint8_t bark[3] = {200, 100, 0}, green[3] = {0, 200, 0};
  ASSERT_NO_FATAL_FAILURE(Effector(mBark, mTexLayer, "test/bark", bark, 2));
  ASSERT_NO_FATAL_FAILURE(Effector(mLeaves, mLeafLayer, "test/leaves", green));
  CREBranches b(&mBark, 1);
  const float normal[3] = {0, 0, -1}, st[2] = {0, 0};
  const float quad[4][3] = {{-0.9f, -0.5f, 0.5f}, {-0.9f, 0.5f, 0.5f}, {-0.1f, -0.5f, 0.5f}, {-0.1f, 0.5f, 0.5f}};
  for (const auto& p : quad)
    b.mfAddIndex(b.mfAddVertex(normal, st, p, 1.0f));
  CRELeaves l(&mLeaves, 7, 0.3f);
  AddLeaf(l, 0.5f, -0.4f);
  b.mfBuildGeometry();
  l.mfBuildGeometry();

  mpR->mfClearColor(3, 0, 0, 0, 1);
  Calls();
  Draw(mBark, b);
  EXPECT_EQ(D3D8Calls("DrawIndexed"), (std::vector<std::string>(2, "DrawIndexedPrimitive(4, 0, 4, 0, 2)")));
  EXPECT_EQ(Count("SetVertexShader(0x112)"), 2);
  Calls();
  Draw(mLeaves, l);
  EXPECT_EQ(D3D8Calls("DrawIndexed"), (std::vector<std::string>{"DrawIndexedPrimitive(4, 0, 4, 0, 2)"}));
  EXPECT_EQ(Count("SetStreamSource(0, buffer, 36)"), 1);

  // Bark over x -0.9..-0.1 and y -0.5..0.5 (columns 32..287, rows 120..359); the leaf over x
  // 0.2..0.8 and y -0.4..0.2 (columns 384..575, rows 192..335).
  const std::vector<uint8_t> image = Frame();
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight,
                         {{100, 240, {200, 100, 0, -1}}, {250, 150, {200, 100, 0, -1}},
                          {450, 250, {0, 200, 0, -1}}, {560, 320, {0, 200, 0, -1}},
                          {300, 240, {0, 0, 0, -1}}, {450, 150, {0, 0, 0, -1}}, {450, 400, {0, 0, 0, -1}}},
                         kTolerance, "tree"));
}

// ---- coronas ----

class D3DCorona : public D3DElements
{
protected:
  void SetUp() override
  {
    if (!MesaEGL())
      GTEST_SKIP() << MesaEGLError();
    ASSERT_NO_FATAL_FAILURE(Start({D3DFMT_D16_LOCKABLE}));
    ASSERT_EQ(mpR->mDepthStencilDesc.Format, D3DFMT_D16_LOCKABLE);
    Projection();
    r_CoronaFade.mFloatValue = 8;
    mFlare.mViews[0].mScreenX = kWidth / 2;
    mFlare.mViews[0].mScreenY = kHeight / 2;
    mFlare.mViews[0].mDepth = -500;
    mFlare.mViews[0].mColor[0] = 1, mFlare.mViews[0].mColor[1] = 0.5f, mFlare.mViews[0].mColor[2] = 0.25f;
  }

  // Direct3D's projection: depth 0 at the near plane, 1 at the far one.
  void Projection()
  {
    float* p = gCurView.mProjection;
    memset(p, 0, sizeof(gCurView.mProjection));
    p[0] = p[5] = 1;
    p[10] = kFar / (kNear - kFar);
    p[11] = -1;
    p[14] = kNear * kFar / (kNear - kFar);
    mpR->mDepthMin = 0, mpR->mDepthMax = 1;
    mpR->mnPortalDepth = 0;
  }
  // The depth a surface at eye z (negative in front) leaves.
  static float DepthAt(float eyeZ)
  {
    const float* P = gCurView.mProjection;
    return (P[10] * eyeZ + P[14]) / -eyeZ;
  }
  void WallAt(float eyeZ) { mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, DepthAt(eyeZ), 0); }
  // A wall at eye z over the columns x0..x1 - 1 of the whole height.
  void WallOver(int x0, int x1, float eyeZ)
  {
    struct SVertex
    {
      float x, y, z, rhw;
    };
    const float z = DepthAt(eyeZ), l = x0 - 0.5f, r = x1 - 0.5f, b = kHeight - 0.5f;
    const SVertex v[4] = {{l, -0.5f, z, 1}, {r, -0.5f, z, 1}, {l, b, z, 1}, {r, b, z, 1}};
    mpR->mfState(0x100);
    mpR->mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    mpR->mpDevice->SetVertexShader(D3DFVF_XYZRHW);
    mpR->mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SVertex));
    mpR->mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  }
  float Alpha()
  {
    float c[4] = {0, 0, 0, 0};
    mFlare.mfCoronaVisibility(c);
    return c[3];
  }

  CREFlare mFlare;
};

// Nothing in front: it fades in; a wall 20 units in front leaves it seen, one 100 units in front
// fades it out; the colour is the view record's.
TEST_F(D3DCorona, FadesOutBehindAWallAndInAgain)
{
  SFlareView& v = mFlare.mViews[0];
  gObjTime = 10;
  WallAt(-kFar * 0.99f);
  EXPECT_NEAR(Alpha(), 0.008f, 1e-3f);
  EXPECT_EQ(v.mVisibleState, 1);
  EXPECT_FLOAT_EQ(v.mVisibility, 1.0f);
  gObjTime += 0.0625f;
  EXPECT_NEAR(Alpha(), 0.508f, 2e-3f);
  gObjTime += 1;
  WallAt(-480);
  EXPECT_FLOAT_EQ(Alpha(), 1.0f);

  WallAt(-400);
  EXPECT_NEAR(Alpha(), 0.0f, 1e-6f);
  EXPECT_EQ(v.mVisibleState, 0);
  EXPECT_FLOAT_EQ(v.mVisibility, 0.0f);

  WallAt(-kFar * 0.99f);
  EXPECT_NEAR(Alpha(), 0.008f, 1e-3f);
  gObjTime += 0.0625f;
  float c[4];
  mFlare.mfCoronaVisibility(c);
  EXPECT_NEAR(c[3], 0.508f, 2e-3f);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.5f);
  EXPECT_FLOAT_EQ(c[2], 0.25f);
}

// The samples weigh 3 in the middle, 2 at the edge middles, 1 at the corners, 9 being all: seen
// through its middle column alone (2 + 3 + 2), the corona shows 7/9 of its faded alpha; through
// its middle and edge middles (11) it is whole.
TEST_F(D3DCorona, SamplesAreWeighedAndTheirShareScalesTheAlpha)
{
  gObjTime = 10;
  mFlare.mViews[0].mVisibleState = 1;
  mFlare.mViews[0].mFadeStart = 0;
  const int cx = kWidth / 2;
  WallAt(-kFar * 0.99f);
  WallOver(0, cx - 2, -100);
  WallOver(cx + 3, kWidth, -100);
  EXPECT_NEAR(Alpha(), 7.0f / 9, 1e-4f);
  EXPECT_EQ(mFlare.mViews[0].mVisibleState, 1);

  // Corners hidden only: the middle cross sees it whole.
  const int row = kHeight - kHeight / 2;
  WallAt(-kFar * 0.99f);
  struct SVertex
  {
    float x, y, z, rhw;
  };
  mpR->mpDevice->SetVertexShader(D3DFVF_XYZRHW);
  mpR->mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  for (int dx : {-5, 5})
    for (int dy : {-5, 5})
    {
      const float x = (float)(cx + dx), y = (float)(row + dy), z = DepthAt(-100);
      const SVertex v[4] = {{x - 1, y - 1, z, 1}, {x + 1, y - 1, z, 1}, {x - 1, y + 1, z, 1}, {x + 1, y + 1, z, 1}};
      mpR->mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SVertex));
    }
  mpR->mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  EXPECT_FLOAT_EQ(Alpha(), 1.0f);
}

// Flares at the window's edges and corners: the grid's samples that would fall off the surface
// read its edge instead (the sanitizer run would see a read past it).
TEST_F(D3DCorona, SamplesAtTheEdgesStayInsideTheSurface)
{
  gObjTime = 10;
  WallAt(-kFar * 0.99f);
  struct SPlace
  {
    int x, y;
  };
  for (SPlace p : {SPlace{0, 0}, SPlace{kWidth - 1, 0}, SPlace{0, kHeight - 1}, SPlace{kWidth - 1, kHeight - 1},
                   SPlace{kWidth + 40, -40}, SPlace{-40, kHeight + 40}})
  {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    mFlare.mViews[0].mScreenX = p.x, mFlare.mViews[0].mScreenY = p.y;
    mFlare.mViews[0].mVisibleState = 1;
    mFlare.mViews[0].mFadeStart = 0;
    EXPECT_FLOAT_EQ(Alpha(), 1.0f);
  }
  WallAt(-100);
  mFlare.mViews[0].mScreenX = kWidth - 1, mFlare.mViews[0].mScreenY = 0;
  Alpha();
  EXPECT_EQ(mFlare.mViews[0].mVisibleState, 0);
}

// Every depth format the device set-up takes gives the same decision, where the driver lets it
// lock.
TEST_F(D3DCorona, EveryLockableDepthFormatGivesTheSameDecision)
{
  D3D8StandIn().mbAnyDepthLockable = true;
  for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D32, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4})
  {
    SCOPED_TRACE((int)f);
    mpR->mfRB_Free();
    mpR->mfUnSetRes();
    ASSERT_NO_FATAL_FAILURE(Start({f}));
    D3D8StandIn().mbAnyDepthLockable = true;
    ASSERT_EQ(mpR->mDepthStencilDesc.Format, f);
    Projection();
    gObjTime = 10;
    mFlare.mViews[0].mVisibleState = 1;
    mFlare.mViews[0].mFadeStart = 0;
    WallAt(-480);
    EXPECT_FLOAT_EQ(Alpha(), 1.0f);
    WallAt(-400);
    Alpha();
    EXPECT_EQ(mFlare.mViews[0].mVisibleState, 0);
  }
}

// A depth surface that does not lock is reported, and the colour stays as the caller had it.
TEST_F(D3DCorona, ADepthSurfaceThatDoesNotLockLeavesTheColour)
{
  mpR->mfRB_Free();
  mpR->mfUnSetRes();
  ASSERT_NO_FATAL_FAILURE(Start({D3DFMT_D24S8}));
  ASSERT_EQ(mpR->mDepthStencilDesc.Format, D3DFMT_D24S8);
  float c[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  mFlare.mfCoronaVisibility(c);
  EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_NE(Texts(3).find("D3D Driver: Lock on Zbuffer failed (D3DERR_INVALIDCALL)\n"), std::string::npos)
      << Texts(3);
}

// ---- particles ----

class D3DParticles : public D3DElements
{
protected:
  // `n` live particles of `kind` in one colour, at `at` (lines from `from`).
  void Spray(int kind, int n, const float* colour, const float* at, const float* from = nullptr)
  {
    mParticles.assign((size_t)n, SParticle{});
    for (int i = 0; i < n; i++)
    {
      SParticle& p = mParticles[(size_t)i];
      memcpy(p.mDrawPos, at, sizeof(p.mDrawPos));
      if (from)
        memcpy(p.mHistory[0], from, sizeof(p.mHistory[0]));
      memcpy(p.mColor, colour, sizeof(p.mColor));
      memcpy(p.mPrevColor, colour, sizeof(p.mPrevColor));
      p.mpNext = i + 1 < n ? &mParticles[(size_t)i + 1] : nullptr;
    }
    mSpray.mLive = n ? mParticles.data() : nullptr;
    mSpray.mParticle.mKind = kind;
  }
  void TearDown() override
  {
    mSpray.mLive = nullptr;
    D3DElements::TearDown();
  }

  CREParticleSpray mSpray;
  std::vector<SParticle> mParticles;
};

// A red point in the middle and a red line along the bottom, one pixel wide, tinted by the flare
// dot's red middle; no spray draws nothing and gives 0.
TEST_F(D3DParticles, PointsAndLinesShowTheirColours)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  ASSERT_NE(mpR->mpFlareDotTexture, nullptr);
  gRenderBatch.mpLayers = nullptr;
  mpR->mfState(0x10000);
  mpR->mfClearColor(3, 0, 0, 0, 1);
  const float red[4] = {1, 0, 0, 1};
  // Pixel centres: column 320 and row 239 from the top; the line on row 431 from the top.
  const float middle[3] = {0.5f / 320, 0.5f / 240, 0.5f};
  const float left[3] = {-0.9f, -1 + 48.5f / 240, 0.5f}, right[3] = {0.9f, -1 + 48.5f / 240, 0.5f};
  Calls();
  Spray(PART_POINTS, 1, red, middle);
  EXPECT_EQ(mpR->mfDrawParticles(&mSpray, 0), 1);
  Spray(PART_LINES, 1, red, right, left);
  EXPECT_EQ(mpR->mfDrawParticles(&mSpray, 0), 1);
  EXPECT_EQ(mpR->mfDrawParticles(nullptr, 0), 0);
  EXPECT_EQ(D3D8Calls("DrawPrimitiveUP"),
            (std::vector<std::string>{"DrawPrimitiveUP(1, 1, 24)", "DrawPrimitiveUP(2, 1, 24)"}));
  EXPECT_EQ(Count("SetVertexShader(0x142)"), 2);

  const std::vector<uint8_t> image = Frame();
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight,
                         {{320, 239, {255, 0, 0, -1}}, {100, 431, {255, 0, 0, -1}}, {500, 431, {255, 0, 0, -1}},
                          {321, 239, {0, 0, 0, -1}}, {100, 430, {0, 0, 0, -1}}, {100, 432, {0, 0, 0, -1}}},
                         kTolerance, "particles"));
}

// The scratch array takes 4096 vertices: a larger list is drawn in several calls, lines whole.
TEST_F(D3DParticles, ListsLongerThanTheScratchArrayAreDrawnInSeveralCalls)
{
  const float white[4] = {1, 1, 1, 1}, at[3] = {0, 0, 0.5f};
  struct SCase
  {
    int kind, particles;
    std::vector<std::string> draws;
  };
  const SCase cases[] = {
    {PART_POINTS, 4096, {"DrawPrimitiveUP(1, 4096, 24)"}},
    {PART_POINTS, 5000, {"DrawPrimitiveUP(1, 4096, 24)", "DrawPrimitiveUP(1, 904, 24)"}},
    {PART_LINES, 100, {"DrawPrimitiveUP(2, 100, 24)"}},
    {PART_LINES, 5000, {"DrawPrimitiveUP(2, 2048, 24)", "DrawPrimitiveUP(2, 2048, 24)", "DrawPrimitiveUP(2, 904, 24)"}},
    {PART_POINTS, 0, {}},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.kind) + " x " + std::to_string(c.particles));
    Spray(c.kind, c.particles, white, at, at);
    Calls();
    EXPECT_EQ(mpR->mfDrawParticles(&mSpray, 0), 1);
    EXPECT_EQ(D3D8Calls("DrawPrimitiveUP"), c.draws);
  }
}

}  // namespace
