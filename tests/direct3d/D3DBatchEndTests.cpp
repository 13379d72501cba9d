// Quillax's batch end drawing from the device's buffers: a coloured quad drawn through the
// routine of its render kind and read back from Mesa, the calls of one layer (buffers unlocked,
// handed over, drawn, locked again; unlocked and bound at the end), batches that draw nothing,
// the two-texture draw's own state word and stages, decals, cull kinds and failed draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/EGL/MesaEGL.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DRenderBuffer.h"
#include "tests/direct3d/D3DReadBack.h"
#include "tests/direct3d/D3DTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace {

const int kTolerance = 3;

class D3DBatchEnd : public CD3DRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(SetRes(), 1) << Printed();
    mHost.mVariables.Set("d3d8_RB_Verts", "1024");
    mHost.mVariables.Set("d3d8_RB_Tris", "2048");
    mpR->mfAllocRenderBuffer();
    mEf.mCull = 2;
    mEf.mLayers.Grow(1);
    SEfLayer& layer = mEf.mLayers[0];
    memset((void*)&layer, 0, sizeof(layer));
    layer.mState = 0x100;
    layer.mnRgbGen = 11;  // the layer's fixed colour
    memcpy(layer.mColor, kColour, 4);
    for (int k = 0; k < 2; k++)
    {
      mTex[k].mpTexture = &mPics[k];
      mTex[k].mnColorOp = 1;
    }
    layer.mTexLayers.AddElem(&mTex[0]);
    Kind(0);
  }
  void TearDown() override
  {
    mpR->mfRB_Free();
    mEf.mLayers[0].mTexLayers.Free();
    mEf.mLayers.Free();
    gCullMode = -1;
    gCurView.mFlags = 0;
  }
  void Kind(int kind) { mEf.mpfnRender = mpR->mfGetRenderRoutine(kind); }

  // A screen quad over pixels x0..x1 - 1, y0..y1 - 1 in a batch of the effector; `badIndex` puts
  // an index past the vertex buffer into it.
  void Quad(int x0, int y0, int x1, int y1, bool badIndex = false)
  {
    mpR->mfRB_Reset(&mEf);
    SRenderBatch& rb = gRenderBatch;
    const float xs[4] = {x0 - 0.5f, x1 - 0.5f, x0 - 0.5f, x1 - 0.5f};
    const float ys[4] = {y0 - 0.5f, y0 - 0.5f, y1 - 0.5f, y1 - 0.5f};
    for (int i = 0; i < 4; i++)
    {
      const float pos[4] = {xs[i], ys[i], 0.5f, 1.0f};
      memcpy(rb.mpVerts + i * rb.mnStride, pos, sizeof(pos));
    }
    const RBIndex idx[6] = {0, 1, 2, 2, 1, (RBIndex)(badIndex ? 60000 : 3)};
    memcpy(rb.mpIndices, idx, sizeof(idx));
    rb.mnVerts = 4;
    rb.mnIndices = 6;
  }
  // Ends the batch with the call log cleared first; its calls.
  std::vector<std::string> End()
  {
    D3D8StandIn().mCalls.clear();
    mpR->mfRB_End();
    return D3D8StandIn().mCalls;
  }
  static int Count(const std::vector<std::string>& calls, const std::string& prefix)
  {
    int n = 0;
    for (const std::string& c : calls)
      n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& call)
  {
    for (const std::string& c : calls)
      if (c == call)
        return true;
    return false;
  }
  bool BuffersUnlocked() const
  {
    return !gRenderBatch.mpVB->mbLocked && !gRenderBatch.mpIB->mbLocked;
  }

  // Red and blue alike: the byte order of vertex colours is the fills' business, not the draw's.
  static constexpr unsigned char kColour[4] = {200, 60, 200, 255};
  SEffector mEf{};
  STexPic mPics[2]{};
  STexLayer mTex[2]{};
};

TEST_F(D3DBatchEnd, QuadDrawnThroughItsRoutineShowsItsColour)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  for (int kind : {0, 4})
  {
    SCOPED_TRACE(kind);
    Kind(kind);
    // The renderer's clear leaves the depth alone.
    mpR->mfClearColor(3, 0.0f, 0.0f, 0.0f, 1.0f);
    mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    Quad(100, 100, 300, 200);
    End();
    const std::vector<uint8_t> rgba = D3DFrameRGBA(mpR->mpDevice);
    const int w = 640, h = 480;
    const std::vector<SPixelProbe> probes = {{100, 100, {200, 60, 200, -1}}, {299, 199, {200, 60, 200, -1}},
                                             {200, 150, {200, 60, 200, -1}}, {99, 150, {0, 0, 0, -1}},
                                             {300, 150, {0, 0, 0, -1}},      {200, 200, {0, 0, 0, -1}}};
    EXPECT_TRUE(PixelsNear(rgba.data(), w, h, probes, kTolerance, "quad" + std::to_string(kind)));
  }
}

TEST_F(D3DBatchEnd, EachLayerIsHandedOverDrawnAndLockedAgainAndTheBatchEndsUnlocked)
{
  Quad(0, 0, 8, 8);
  const std::vector<std::string> calls = End();
  std::vector<std::string> buffers;
  for (const std::string& c : calls)
    for (const char* prefix : {"VertexBuffer::", "IndexBuffer::", "SetVertexShader", "SetStreamSource",
                               "SetIndices", "DrawIndexedPrimitive"})
      if (c.rfind(prefix, 0) == 0)
        buffers.push_back(c);
  // Handed over, drawn, locked for the next layer, handed over again at the end.
  EXPECT_EQ(buffers, (std::vector<std::string>{
                         "SetVertexShader(0x1c4)", "SetStreamSource(0, buffer, 32)", "SetIndices(buffer, 0)",
                         "DrawIndexedPrimitive(4, 0, 4, 0, 2)", "VertexBuffer::Lock(0, 0, 0x0)",
                         "IndexBuffer::Lock(0, 0, 0x800)", "SetVertexShader(0x1c4)",
                         "SetStreamSource(0, buffer, 32)", "SetIndices(buffer, 0)"}));
  EXPECT_TRUE(BuffersUnlocked());
}

// Batches that draw nothing: empty ones, kinds without a routine here, r_NoDraw, the models'
// stencil-shadow items (this back-end has no shadow-volume pass: drawn as geometry they would be
// white copies of every caster) and a client effect whose sequence has ended.
TEST_F(D3DBatchEnd, BatchesThatDrawNothingStillLeaveTheBuffersUnlocked)
{
  struct Case
  {
    const char* name;
    int kind;
    int indices;
    const char* noDraw;
    bool shadow;
    bool ended;
  };
  const Case cases[] = {{"no indices", 0, 0, "0", false, false}, {"kind 2", 2, 6, "0", false, false},
                        {"kind 3", 3, 6, "0", false, false},     {"r_NoDraw", 0, 6, "1", false, false},
                        {"stencil shadow", 0, 6, "0", true, false},
                        {"ended sequence", 0, 6, "0", false, true}};
  SEffector* const shadowEf = gpStencilShadowEffector;
  CCObject* const object = gpCurObject;
  CCObject ended{};
  ended.mSequenceDone = 1;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Kind(c.kind);
    mHost.mVariables.Set("r_NoDraw", c.noDraw);
    gpStencilShadowEffector = c.shadow ? &mEf : shadowEf;
    mEf.mpClientEffect = c.ended ? (CRendElement*)&ended : nullptr;  // only tested for null here
    gpCurObject = c.ended ? &ended : object;
    Quad(0, 0, 8, 8);
    gRenderBatch.mnIndices = c.indices;
    const std::vector<std::string> calls = End();
    EXPECT_EQ(Count(calls, "DrawIndexedPrimitive"), 0);
    EXPECT_TRUE(BuffersUnlocked());
    EXPECT_TRUE(Has(calls, "SetIndices(buffer, 0)"));
  }
  gpStencilShadowEffector = shadowEf;
  mEf.mpClientEffect = nullptr;
  gpCurObject = object;
  mHost.mVariables.Set("r_NoDraw", "0");
  // The same effect while its sequence runs draws.
  ended.mSequenceDone = 0;
  mEf.mpClientEffect = (CRendElement*)&ended;
  gpCurObject = &ended;
  Kind(0);
  Quad(0, 0, 8, 8);
  EXPECT_EQ(Count(End(), "DrawIndexedPrimitive"), 1);
  mEf.mpClientEffect = nullptr;
  gpCurObject = object;
}

TEST_F(D3DBatchEnd, TwoTextureLayerDrawsOpaqueOnTwoStagesAndLeavesStageOneOff)
{
  SEfLayer& layer = mEf.mLayers[0];
  layer.mState = 0x100 | 0x65;  // a blend of its own, which the two-texture draw ignores
  layer.mTexLayers.AddElem(&mTex[1]);
  Quad(0, 0, 8, 8);
  mpR->mfState(0x100);
  const std::vector<std::string> calls = End();
  EXPECT_EQ(Count(calls, "SetRenderState(19,"), 0) << ::testing::PrintToString(calls);  // no source blend
  EXPECT_TRUE(Has(calls, "SetTextureStageState(1, 1, 4)"));     // stage 1 modulates
  EXPECT_TRUE(Has(calls, "SetTextureStageState(1, 4, 3)"));     // alpha of stage 0 passed on
  EXPECT_TRUE(Has(calls, "DrawIndexedPrimitive(4, 0, 4, 0, 2)"));
  EXPECT_TRUE(Has(calls, "SetTextureStageState(1, 1, 1)"));     // then off
  EXPECT_TRUE(Has(calls, "SetTextureStageState(1, 4, 1)"));
  EXPECT_EQ(mpR->mStageColorOp[0], 1);
  EXPECT_EQ(mpR->mStageColorOp[1], 0);
}

TEST_F(D3DBatchEnd, DecalsAreBiasedWhileTheirLayersDraw)
{
  mEf.mFlags |= EF_POLYGONOFFSET;
  Quad(0, 0, 8, 8);
  const std::vector<std::string> calls = End();
  std::vector<std::string> bias;
  for (const std::string& c : calls)
    if (c.rfind("SetRenderState(47,", 0) == 0 || c.rfind("DrawIndexed", 0) == 0)
      bias.push_back(c);
  EXPECT_EQ(bias, (std::vector<std::string>{"SetRenderState(47, 15)", "DrawIndexedPrimitive(4, 0, 4, 0, 2)",
                                            "SetRenderState(47, 0)"}));
}

TEST_F(D3DBatchEnd, CullKindsTurnRoundInAMirroredView)
{
  struct Case
  {
    int cull, mirror;
    unsigned expect;
  };
  const Case cases[] = {{2, 0, D3DCULL_NONE}, {2, 1, D3DCULL_NONE}, {1, 0, D3DCULL_CW},
                        {1, 1, D3DCULL_CCW},  {0, 0, D3DCULL_CCW},  {0, 1, D3DCULL_CW}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.cull * 10 + c.mirror);
    gCullMode = -1;
    gCurView.mFlags = c.mirror ? VIEW_MIRROR : 0;
    mEf.mCull = c.cull;
    Quad(0, 0, 8, 8);
    EXPECT_TRUE(Has(End(), "SetRenderState(22, " + std::to_string(c.expect) + ")"));
  }
}

TEST_F(D3DBatchEnd, FailedDrawIsReportedWithTheRoutinesMessage)
{
  Quad(0, 0, 8, 8, true);
  End();
  EXPECT_TRUE(Says("CRender3DD3D::mfRenderEffector: DrawIndexedPrimitive error")) << Printed();
  EXPECT_TRUE(FAILED(mpR->mLastResult));
}

TEST_F(D3DBatchEnd, LimitsAreReportedAndTheBatchIsStillDrawn)
{
  Quad(0, 0, 8, 8);
  gRenderBatch.mnVerts = MAX_RENDVERTS;
  const std::vector<std::string> calls = End();
  EXPECT_NE(mHost.mConsole.Texts(SConsoleMessage::Error).find("CRender3DD3D::mRB_End: Effector MAX_RENDVERTS hit\n"),
            std::string::npos);
  EXPECT_EQ(Count(calls, "DrawIndexedPrimitive"), 1);
}

// The passes over the whole batch after its layers, each drawn from the unlocked buffers: a batch
// of more vertices than the normal overlay's 2048 lines shows every normal, a dynamic light reaches
// a triangle past the first 1024 vertices, and the wire frame draws in wire-frame fill.
TEST_F(D3DBatchEnd, PassesOverTheBatchReachEveryVertex)
{
  mHost.mVariables.Set("d3d8_RB_Verts", "4096");
  mpR->mfAllocRenderBuffer();
  SRenderBatch& rb = gRenderBatch;
  struct SPassCase
  {
    const char* mWhat;
    const char* mVariable;
    int mnVerts;
    std::vector<std::string> mCalls;  // in this order among the batch's calls
  };
  const SPassCase kCases[] = {
    {"normals", "r_ShowNormals", 3000,
     {"SetVertexShader(0x142)", "DrawPrimitiveUP(2, 2048, 24)", "DrawPrimitiveUP(2, 952, 24)"}},
    {"wire frame", "r_ShowLines", 4, {"SetRenderState(8, 2)", "DrawIndexedPrimitive(4, 0, 4, 0, 2)"}},
    {"dynamic light", nullptr, 2000,
     {"SetIndices(buffer, 0)", "DrawIndexedPrimitive(4, 0, 2000, 0, 1)", "SetIndices(buffer, 0)"}},
  };
  for (const SPassCase& c : kCases)
  {
    SCOPED_TRACE(c.mWhat);
    if (c.mVariable)
      mHost.mVariables.Set(c.mVariable, "1");
    Quad(0, 0, 8, 8);
    rb.mnVerts = c.mnVerts;
    if (!c.mVariable)
    {
      // The light's spot over vertices 1500 to 1502 alone; the quad lies far outside it.
      for (int k = 0; k < c.mnVerts; k++)
      {
        const float far[3] = {k >= 1500 && k <= 1502 ? (float)(k - 1500) : 5000.0f, 0, 0};
        memcpy(rb.mpVerts + (size_t)k * rb.mnStride, far, sizeof(far));
      }
      const RBIndex tri[3] = {1500, 1501, 1502};
      memcpy(rb.mpIndices + 6, tri, sizeof(tri));
      rb.mnIndices = 9;
      gDynLights[0] = SDynLight{};
      gDynLights[0].mRadius = 50.0f;
      gDynLights[0].mColor[0] = 1.0f;
      gnDynLights = 1;
      rb.mDynLightMask = 1;
    }
    const std::vector<std::string> calls = End();
    auto at = calls.begin();
    for (const std::string& want : c.mCalls)
    {
      at = std::find(at, calls.end(), want);
      ASSERT_NE(at, calls.end()) << want << "\n" << ::testing::PrintToString(calls);
      ++at;
    }
    EXPECT_TRUE(BuffersUnlocked());
    if (!c.mVariable)
    {
      // The survivors in the clip index buffer; the spot's colour in bytes B, G, R, A.
      const RBIndex* clip = rb.mpClipIB->Lock(3);
      EXPECT_EQ(clip[0], 1500);
      EXPECT_EQ(clip[2], 1502);
      rb.mpClipIB->Unlock();
      mfRB_Lock(-1, &mEf);
      uint32_t colour = 0;
      memcpy(&colour, rb.mpVerts + 1500 * rb.mnStride + rb.mnColorOffset, 4);
      EXPECT_EQ(colour, 0xFFFF0000u);
      mfRB_Unlock();
      gnDynLights = 0;
    }
    else
      mHost.mVariables.Set(c.mVariable, "0");
  }
}

TEST_F(D3DBatchEnd, FogOverlayTakesTheVolumesColour)
{
  SBspFogVolume fog{};
  fog.mColor = 0xFF3080C0u;  // already in the device's order: the effector's colour is exchanged
  mHost.mVariables.Set("r_FogNoTess", "1");
  mEf.mFlags2 = EF2_FOGONLYBLENDED;
  Quad(0, 0, 8, 8);
  gRenderBatch.mnFog = 1;
  gRenderBatch.mpFogVolume = &fog;
  const std::vector<std::string> calls = End();
  mHost.mVariables.Set("r_FogNoTess", "0");
  EXPECT_EQ(Count(calls, "DrawIndexedPrimitive(4, 0, 4, 0, 2)"), 2) << ::testing::PrintToString(calls);
  EXPECT_TRUE(BuffersUnlocked());
  mfRB_Lock(-1, &mEf);
  uint32_t colour = 0;
  memcpy(&colour, gRenderBatch.mpVerts + gRenderBatch.mnColorOffset, 4);
  mfRB_Unlock();
  gRenderBatch.mnFog = 0;
  gRenderBatch.mpFogVolume = nullptr;
  EXPECT_EQ(colour, 0xFF3080C0u);
}

}  // namespace
