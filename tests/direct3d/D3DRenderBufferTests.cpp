// The render batch in the device's buffers: the allocation's block and buffers, the vertex limit
// that 16-bit indices can reach, the locks of each vertex format, a lock of a locked buffer, and
// the common fill code writing 16-bit indices and vertices into the locked buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/Batch/RenderBatchBlock.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DRenderBuffer.h"
#include "tests/direct3d/D3DTestRenderer.h"

namespace {

// Fixture that brings up a device, then builds one effector with a single layer holding a base and
// a lightmap texture layer for the batch calls to lock and fill against.
class D3DRenderBuffer : public CD3DRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(SetRes(), 1) << Printed();
    // Calls and console are emptied after SetRes, so each test's expectations see only what its
    // own steps produce.
    D3D8StandIn().mCalls.clear();
    mHost.mConsole.Clear();
    mpEf = &mEf;
    mpEf->mVertexFormat = 5;  // base and lightmap coordinates in the vertex
    mpEf->mLayers.Grow(1);
    SEfLayer& layer = mpEf->mLayers[0];
    // The layer is zeroed byte by byte before its state and texture layers are set, so every field
    // not set below starts at 0.
    memset((void*)&layer, 0, sizeof(layer));
    layer.mState = 0x100;
    for (int k = 0; k < 2; k++)
    {
      mTex[k].mpTexture = &mPics[k];
      // Stage 0 generates base coordinates and stage 1 lightmap ones, matching the vertex format
      // set above.
      mTex[k].mnTexGen = (uint8_t)(k ? eGenTC_Lightmap : eGenTC_Base);
      layer.mTexLayers.AddElem(&mTex[k]);
    }
  }
  void TearDown() override
  {
    // This also runs after the first test has already freed the buffers itself; texture layers are
    // freed before the layer array that holds them.
    mpR->mfRB_Free();
    mpEf->mLayers[0].mTexLayers.Free();
    mpEf->mLayers.Free();
  }
  void Alloc(const char* verts, const char* tris)
  {
    // The live host block count is taken before allocating, so a test can check that the free
    // hands every block back.
    mBaseline = mHost.mMemory.LiveBlocks();
    // The sizes go in as text variables, and mfAllocRenderBuffer reads them when it runs, so they
    // must be set first.
    mHost.mVariables.Set("d3d8_RB_Verts", verts);
    mHost.mVariables.Set("d3d8_RB_Tris", tris);
    mpR->mfAllocRenderBuffer();
  }
  std::string Errors() const { return mHost.mConsole.Texts(SConsoleMessage::Error); }

  int mBaseline = 0;           // live host blocks before the allocation
  SEffector mEf{};
  SEffector* mpEf = nullptr;
  STexPic mPics[2]{};
  STexLayer mTex[2]{};
};

TEST_F(D3DRenderBuffer, AllocationMakesTheBlockAndABufferPerVertexFormat)
{
  Alloc("1024", "2048");
  EXPECT_TRUE(Says("\nAllocate render buffer (1024 verts, 2048 tris)...\n"));
  // There are two index buffers of 12288 bytes each, from 2048 triangles times 3 indices times 2
  // bytes. Each format then gets a vertex buffer of 1024 vertices times its stride of 24, 32, 40,
  // 36 or 32 bytes.
  EXPECT_EQ(D3D8Calls("Create"),
            (std::vector<std::string>{"CreateIndexBuffer(12288, 0x0, 101, 1)", "CreateIndexBuffer(12288, 0x0, 101, 1)",
                                      "CreateVertexBuffer(24576, 0x0, 0x142, 1)",
                                      "CreateVertexBuffer(32768, 0x0, 0x242, 1)",
                                      "CreateVertexBuffer(40960, 0x0, 0x342, 1)",
                                      "CreateVertexBuffer(36864, 0x0, 0x152, 1)",
                                      "CreateVertexBuffer(32768, 0x0, 0x1c4, 1)"}));
  const StaticVB* vb = gD3DVertexFormats[3].mpVB;
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(vb->mVertexCount, 1024);
  EXPECT_EQ(vb->mSize, 1024u * 36);
  // 6144 is 2048 triangles times 3 indices.
  EXPECT_EQ(gRenderBatch.mpIB->mIndexCount, 6144);
  // No vertex array in the host block: the arrays it holds, each on its boundary, inside it.
  const SRBLayout l = RBLayoutFor(1024, 2048, false, false);
  // With 1024 vertices and 2048 triangles, the block must be at least 40960 + 12288 + 192 = 53440
  // bytes and below 53504.
  EXPECT_GE(l.mnBytes, 40u * 1024 + 6 * 2048 + 192);
  EXPECT_LT(l.mnBytes, 40u * 1024 + 6 * 2048 + 192 + 64);
  const uintptr_t start = (uintptr_t)gRenderBatch.mpBlock;
  for (const void* p : {(const void*)gRenderBatch.mpNormals, (const void*)gRenderBatch.mpColors,
                        (const void*)gRenderBatch.mpTexCoords, (const void*)gRenderBatch.mpFogFactors,
                        (const void*)gRenderBatch.mpIndices})
  {
    EXPECT_EQ((uintptr_t)p % 32, 0u);
    EXPECT_GE((uintptr_t)p, start);
    EXPECT_LT((uintptr_t)p, start + l.mnBytes);
  }
  EXPECT_EQ(gRenderBatch.mpVerts, nullptr);

  // Freed: the block and the buffers go back.
  const int liveObjects = D3D8StandIn().mnLiveObjects;
  mpR->mfRB_Free();
  // Seven device objects go back: the two index buffers and the five vertex buffers created above.
  EXPECT_EQ(D3D8StandIn().mnLiveObjects, liveObjects - 7);
  EXPECT_EQ(gD3DVertexFormats[0].mpVB, nullptr);
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), mBaseline);
}

TEST_F(D3DRenderBuffer, VertexLimitStaysWhereSixteenBitIndicesReach)
{
  Alloc("100000", "40000");
  // 100000 is past the 65536 vertices a 16-bit index can address (0 to 65535), so the count is
  // clamped. The triangle count has no such ceiling and stays at 40000.
  EXPECT_TRUE(Says("d3d8_RB_Verts 100000 is out of range, using 65536\n"));
  EXPECT_EQ(MAX_RENDVERTS, 65536);
  EXPECT_EQ(MAX_RENDTRIS, 40000);
  EXPECT_EQ(gD3DVertexFormats[0].mpVB->mVertexCount, 65536);
}

TEST_F(D3DRenderBuffer, LocksTakeTheFormatsRowAndALockedBufferIsNotLockedAgain)
{
  Alloc("1024", "2048");
  D3D8StandIn().mCalls.clear();
  // Format 3 gives FVF 0x152 and a 36-byte stride, the same stride its vertex buffer was sized
  // with above. The batch pointers then point straight at the buffers' own bytes.
  mfRB_Lock(3, mpEf);
  EXPECT_EQ(gRenderBatch.mFVF, 0x152u);
  EXPECT_EQ(gRenderBatch.mnStride, 36);
  EXPECT_EQ(gRenderBatch.mnColorOffset, 24);
  EXPECT_EQ(gRenderBatch.mpVerts, gD3DVertexFormats[3].mpVB->mpVB->mBytes.data());
  EXPECT_EQ((void*)gRenderBatch.mpIndices, (void*)gRenderBatch.mpIB->mpIB->mBytes.data());
  mfRB_Unlock();
  // Below 0: the format last locked.
  mfRB_Lock(-1, mpEf);
  EXPECT_EQ(gRenderBatch.mpVB, gD3DVertexFormats[3].mpVB);
  // Each lock locks the vertex buffer first, then the index buffer, with the same flags both
  // times.
  EXPECT_EQ(D3D8Calls(""), (std::vector<std::string>{"VertexBuffer::Lock(0, 0, 0x0)", "IndexBuffer::Lock(0, 0, 0x800)",
                                                     "VertexBuffer::Lock(0, 0, 0x0)", "IndexBuffer::Lock(0, 0, 0x800)"}));
  EXPECT_EQ(Errors(), "");
  // The -1 lock was never unlocked, so locking again trips the !mbLocked assert of the vertex
  // buffer and then of the index buffer. The unlock after it releases the buffers for TearDown.
  mfRB_Lock(3, mpEf);
  EXPECT_EQ(Errors(), "Assert: Yelvar fatal error <!mbLocked>. Module: <StaticVB>. Line: 59"
                      "Assert: Yelvar fatal error <!mbLocked>. Module: <StaticIB>. Line: 65");
  mfRB_Unlock();
}

TEST_F(D3DRenderBuffer, FillsWriteSixteenBitIndicesAndVerticesIntoTheLockedBuffers)
{
  Alloc("1024", "2048");
  SWorldElementVertex quad[4]{};
  for (int v = 0; v < 4; v++)
  {
    quad[v].mPos[0] = (float)(v & 1) * 64;
    quad[v].mPos[1] = (float)(v >> 1) * 64;
    quad[v].mSt[0] = (float)(v & 1);
  }
  int indices[6] = {0, 1, 2, 2, 1, 3};
  CREFace faces[2];
  // Both faces share the same four vertices and six indices, so any difference in the output comes
  // from where each one is appended.
  for (CREFace& f : faces)
  {
    f.mbShared = 1;
    f.mpVerts = quad;
    f.mnVerts = 4;
    f.mpIndices = indices;
    f.mnIndices = 6;
  }
  mpR->mfRB_Begin(mpEf, 0);
  for (CREFace& f : faces)
    f.mfFillRB();
  // Each fill appends its 6 indices.
  ASSERT_EQ(gRenderBatch.mnIndices, 12);
  mfRB_Unlock();
  uint16_t written[12];
  memcpy(written, gRenderBatch.mpIB->mpIB->mBytes.data(), sizeof(written));
  // The second face's indices come out 4 higher, shifted by the first face's 4 vertices.
  const uint16_t want[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  EXPECT_EQ(0, memcmp(written, want, sizeof(want)));
  const StaticVB* vb = gRenderBatch.mpVB;
  ASSERT_NE(vb, nullptr);
  float x = 0;
  // Vertex 5 is the second face's vertex 1, whose x is (1 & 1) * 64 = 64. It is read from the
  // first 4 bytes of that vertex.
  memcpy(&x, vb->mpVB->mBytes.data() + 5 * gRenderBatch.mnStride, 4);
  EXPECT_EQ(x, 64.0f);  // the second face's second vertex
}

}  // namespace
