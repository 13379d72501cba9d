// The render batch: the block and its aligned arrays, the limits, the tables filled at allocation.
#include <gtest/gtest.h>

#include <cstdint>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Parvane_dll/GLRenderBatch.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "tests/support/TestHost.h"

// Entry point that builds the renderer from the host's services; SetUp only checks it is non-null
// and then works through gpRenderOGL.
extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

class RenderBatch : public CTestHost
{
protected:
  void SetUp() override
  {
    ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
    // Live host blocks are counted after construction, so TearDown's comparison only sees what the
    // batch allocation added; a block that mfAllocRenderBuffer leaves without a matching free
    // fails the test.
    mBaseline = mHost.mMemory.LiveBlocks();
  }
  void TearDown() override
  {
    // Runs even when the test already freed; a second free is a no-op, as a later test checks.
    gpRenderOGL->mfFreeRenderBuffer();
    EXPECT_EQ(mHost.mMemory.LiveBlocks(), mBaseline);
  }
  // The limits reach mfAllocRenderBuffer as strings through the host variables gl_RB_Verts and
  // gl_RB_Tris, and features replaces the whole mask, so in these tests bit 0x2 alone turns on the
  // bump arrays.
  void Alloc(const char* verts, const char* tris, int features = 0)
  {
    mHost.mVariables.Set("gl_RB_Verts", verts);
    mHost.mVariables.Set("gl_RB_Tris", tris);
    gpRenderOGL->mFeatures = features;
    gpRenderOGL->mfAllocRenderBuffer();
  }
  int mBaseline = 0;
};

// Every array lies on a 32-byte boundary, in carving order, and inside the host's block.
static void ExpectArraysInBlock(const SRenderBatch& rb, int verts, int tris, bool bump)
{
  // The layout gives only the block total; the sizes below are the least each array must hold. For
  // example, 1024 vertices need 40 × 1024 + 32 = 40992 bytes of vertex data.
  const SRBLayout l = RBLayoutFor(verts, tris, bump);
  struct Span { const void* p; size_t bytes; };
  std::vector<Span> spans = {
    {rb.mpVerts, 40u * verts + 32}, {rb.mpIndices, 12u * tris + 32},
    {rb.mpNormals, 16u * (verts + 2)}, {rb.mpColors, 4u * verts + 32},
    {rb.mpTexCoords, 8u * verts + 32}, {rb.mpLMTexCoords, 8u * verts + 32},
    {rb.mpFogFactors, 4u * verts + 32}};
  if (bump)
    for (SRBNormal* b : rb.mpBumpArrays)
      spans.push_back({b, 16u * (verts + 2)});
  // Spans are listed in carving order, so each must start at or after the previous one's end and
  // finish by start + mnBytes; any overlap or overrun fails.
  const uintptr_t start = (uintptr_t)rb.mpBlock, end = start + l.mnBytes;
  uintptr_t previousEnd = start;
  for (const Span& s : spans)
  {
    const uintptr_t at = (uintptr_t)s.p;
    EXPECT_EQ(at % 32, 0u);
    EXPECT_GE(at, previousEnd);
    EXPECT_LE(at + s.bytes, end);
    previousEnd = at + s.bytes;
  }
  // Without bump, every bump pointer must stay null.
  if (!bump)
  {
    for (SRBNormal* b : rb.mpBumpArrays)
      EXPECT_EQ(b, nullptr);
  }
}

TEST_F(RenderBatch, DefaultLimitsGiveTheSystemBlockWithEveryArrayAligned)
{
  Alloc("1024", "2048");
  const SRenderBatch& rb = gRenderBatch;
  EXPECT_EQ(MAX_RENDVERTS, 1024);
  EXPECT_EQ(MAX_RENDTRIS, 2048);
  ASSERT_NE(rb.mpBlock, nullptr);
  EXPECT_EQ(mHost.mMemory.LiveBlocks("malloc"), 1);
  EXPECT_EQ(rb.mSlots[0].mpVerts, rb.mpVerts);
  EXPECT_EQ(rb.mpFillVerts, rb.mpVerts);
  EXPECT_EQ(rb.mnFences, 0);
  // The block holds every array with its rounding: never less than the raw sizes.
  EXPECT_GE(RBLayoutFor(1024, 2048, false).mnBytes, 80u * 1024 + 12 * 2048 + 224);
  ExpectArraysInBlock(rb, 1024, 2048, false);
  EXPECT_NE(mHost.mConsole.AllTexts().find(
                "\nAllocate render buffer in system memory (1024 verts, 2048 tris)...\n"),
            std::string::npos);
}

// Limits whose raw sizes are not multiples of 32 push later arrays past the raw sum; with bump
// arrays there are fifteen of them.
struct LimitCase { const char* verts; const char* tris; int features; int expectVerts, expectTris; };
// The 0x2 cases add eight bump arrays (mpBumpArrays[0..7]) to the seven base arrays.
const LimitCase kLimits[] = {
  {"1023", "2047", 0, 1023, 2047},
  {"1", "3", 0x2, RB_MIN_VERTS, RB_MIN_TRIS},           // bump arrays, clamped up
  {"-5", "0", 0, RB_MIN_VERTS, RB_MIN_TRIS},            // lying values
  {"2000000000", "2000000000", 0, RB_MAX_VERTS, RB_MAX_TRIS},  // would overflow the block size
  {"333", "77", 0x2, 333, 77},
};

TEST_F(RenderBatch, LimitsAreClampedAndEveryArrayStaysInsideTheBlock)
{
  for (const LimitCase& c : kLimits)
  {
    SCOPED_TRACE(std::string(c.verts) + " / " + c.tris);
    Alloc(c.verts, c.tris, c.features);
    EXPECT_EQ(MAX_RENDVERTS, c.expectVerts);
    EXPECT_EQ(MAX_RENDTRIS, c.expectTris);
    ASSERT_NE(gRenderBatch.mpBlock, nullptr);
    // Checks against the clamped limits read back from MAX_RENDVERTS and MAX_RENDTRIS, not the
    // strings, so the sizes actually carved are the ones tested.
    ExpectArraysInBlock(gRenderBatch, MAX_RENDVERTS, MAX_RENDTRIS, c.features & 0x2);
    // Writing the last byte of the last array must stay inside the host block (the sanitizer
    // build checks this).
    unsigned char* last = c.features & 0x2 ? (unsigned char*)gRenderBatch.mpBumpArrays[7]
                                           : (unsigned char*)gRenderBatch.mpFogFactors;
    // For 333 vertices with bump this is 16 × 335 = 5360 bytes, so the write lands at offset 5359.
    size_t lastBytes = c.features & 0x2 ? 16u * (MAX_RENDVERTS + 2) : 4u * MAX_RENDVERTS + 32;
    last[lastBytes - 1] = 0xAB;
    // Each case frees before the next allocation, so the blocks do not pile up.
    gpRenderOGL->mfFreeRenderBuffer();
  }
}

TEST_F(RenderBatch, NoHostBlockIsReportedAndLeavesTheBatchWithoutArrays)
{
  // Host allocations tagged "malloc" now fail; the batch must report it and leave its array
  // pointers null.
  mHost.mMemory.mFailTag = "malloc";
  Alloc("1024", "2048");
  EXPECT_EQ(gRenderBatch.mpBlock, nullptr);
  EXPECT_EQ(gRenderBatch.mpVerts, nullptr);
  EXPECT_EQ(gRenderBatch.mpIndices, nullptr);
  EXPECT_NE(mHost.mConsole.Texts(SConsoleMessage::Error).find("Can't allocate buffers for RB"),
            std::string::npos);
}

TEST_F(RenderBatch, FreeForgetsTheBlockAndASecondFreeDoesNothing)
{
  Alloc("1024", "2048");
  gpRenderOGL->mfFreeRenderBuffer();
  EXPECT_EQ(mHost.mMemory.LiveBlocks("malloc"), 0);
  EXPECT_EQ(gRenderBatch.mpBlock, nullptr);
  // The pointer was cleared by the first free, so this call must not touch host memory.
  gpRenderOGL->mfFreeRenderBuffer();
}

TEST_F(RenderBatch, TablesAndEvaluatorsAreFilledAndCountersCleared)
{
  // Set nonzero beforehand to show that allocation resets them.
  gpRenderOGL->mnRendVerts = 7;
  gpRenderOGL->mnFenceUses = 3;
  // Seed 1 fixes the random tables so the draws can be replayed below.
  srand_msvc(1);
  Alloc("1024", "2048");
  EXPECT_EQ(gpRenderOGL->mnRendVerts, 0);
  EXPECT_EQ(gpRenderOGL->mnFenceUses, 0);
  for (int i = 0; i < RB_NUM_EVAL_FUNCS; i++)
    EXPECT_EQ(gRBEvalFuncs[i], RBEvalFuncsDefault[i]);

  struct Entry { int table, index; float value; };
  const Entry kEntries[] = {
    {WT_SQUARE, 511, 1.0f}, {WT_SQUARE, 512, -1.0f},
    {WT_TRIANGLE, 255, 255.0f / 256}, {WT_TRIANGLE, 256, 1.0f}, {WT_TRIANGLE, 511, 1.0f / 256},
    {WT_TRIANGLE, 512, 1.0f}, {WT_TRIANGLE, 768, 0.0f},
    {WT_SAWTOOTH, 512, 0.5f}, {WT_INVSAWTOOTH, 256, 0.75f},
    {WT_SIN, 0, 0.0f}, {WT_COS, 0, 1.0f}, {WT_HILL, 1023, 0.0f},
  };
  for (const Entry& e : kEntries)
    EXPECT_NEAR(gWaveTables[e.table][e.index], e.value, 1e-6) << e.table << " " << e.index;
  // The step is 2 pi / 1023: the sine comes back to 0 at the last entry.
  EXPECT_NEAR(gWaveTables[WT_SIN][1023], 0.0f, 1e-6);
  // The fog curve runs from 0 at entry 0 to 1 at entry 255.
  EXPECT_EQ(gWaveTables.mFogCurve[0], 0.0f);
  EXPECT_EQ(gWaveTables.mFogCurve[255], 1.0f);

  // Two draws per entry: the float from the first, the byte from the second.
  srand_msvc(1);
  int r0 = rand_msvc(), r1 = rand_msvc();
  // 2r/32767 − 1 maps 0..32767 onto −1..1, and the integer division r × 255 / 32767 maps onto
  // 0..255.
  EXPECT_FLOAT_EQ(gWaveTables.mRandFloats[0], 2.0f * r0 / 32767 - 1.0f);
  EXPECT_EQ(gWaveTables.mRandBytes[0], r1 * 255 / 32767);
}

// The fast-memory ring on stand-in NV entry points: the driver refuses rings above a size.
namespace {
// Shared by the fake NV entry points. Ring SetUp resets all of them except sLargestRing, which
// each test sets itself.
size_t sLargestRing;
std::vector<size_t> sRequests;
std::vector<unsigned char> sFastMemory;
int sFencesMade, sFencesDeleted, sFreed;

void* APIENTRY FakeAllocateMemory(GLsizei size, GLfloat, GLfloat, GLfloat priority)
{
  EXPECT_FLOAT_EQ(priority, 0.5f);
  sRequests.push_back((size_t)size);
  // Requests above the limit get null, the same way the driver refuses large rings.
  if ((size_t)size > sLargestRing)
    return nullptr;
  // The 0xCD fill lets a test prove that the batch zeroes the ring itself.
  sFastMemory.assign((size_t)size, 0xCD);
  return sFastMemory.data();
}
void APIENTRY FakeFreeMemory(void* p)
{
  // The free must receive exactly the pointer that was handed out.
  EXPECT_EQ(p, sFastMemory.data());
  sFreed++;
}
void APIENTRY FakeGenFences(GLsizei n, GLuint* fences)
{
  // Fence names count up from 1 across calls, so in an accepted ring slot i gets fence i.
  for (int i = 0; i < n; i++)
    fences[i] = (GLuint)++sFencesMade;
}
void APIENTRY FakeDeleteFences(GLsizei n, const GLuint*) { sFencesDeleted += n; }
void APIENTRY FakeArrayRange(GLsizei, const GLvoid*) {}
void APIENTRY FakeClientState(GLenum) {}
}  // namespace

class RenderBatchRing : public RenderBatch
{
protected:
  void SetUp() override
  {
    // The NV pointers are replaced after the renderer is built but before any Alloc, so ring
    // allocation goes through the fakes.
    RenderBatch::SetUp();
    sRequests.clear();
    sFencesMade = sFencesDeleted = sFreed = 0;
    wglAllocateMemoryNV = FakeAllocateMemory;
    wglFreeMemoryNV = FakeFreeMemory;
    glGenFencesNV = FakeGenFences;
    glDeleteFencesNV = FakeDeleteFences;
    glVertexArrayRangeNV = FakeArrayRange;
    glEnableClientState = glDisableClientState = FakeClientState;
  }
};

TEST_F(RenderBatchRing, EveryRingSizeRefusedFallsBackToSystemMemory)
{
  // A limit of 0 refuses every request.
  sLargestRing = 0;
  gRenderBatch.mnFences = 16;
  Alloc("1024", "2048");
  // 40 × 1024 + 32 = 40992 is already a multiple of 32; 16 slots plus 32 give 655904 bytes,
  // printed below as 655.904 kbytes.
  const size_t slot = 40 * 1024 + 32;
  ASSERT_EQ(sRequests.size(), 7u);  // 16, 14, ..., 4 fences
  for (size_t i = 0; i < sRequests.size(); i++)
    EXPECT_EQ(sRequests[i], slot * (16 - 2 * i) + 32);
  // Once every size is refused, the fence count drops to 0 and the batch falls back to one system
  // block.
  EXPECT_EQ(gRenderBatch.mnFences, 0);
  EXPECT_EQ(gRenderBatch.mpFastMemory, nullptr);
  ASSERT_NE(gRenderBatch.mpBlock, nullptr);
  const std::string printed = mHost.mConsole.Texts(SConsoleMessage::Level);
  EXPECT_NE(printed.find("\nAllocate render buffer for NVidia cards (1024 verts, 2048 tris)...\n"
                         "  Allocating 655.904000 kbytes of fast AGP memory for NVidia cards (16 fences)...Failed\n"),
            std::string::npos);
  EXPECT_NE(printed.find("(4 fences)...Failed\nFailed\n\nAllocate render buffer in system memory"),
            std::string::npos);
}

TEST_F(RenderBatchRing, AcceptedRingHoldsOneAlignedSlotPerFence)
{
  // 1023 vertices: 40 V + 32 is not a multiple of 32, so each slot is rounded up.
  const size_t slot = (40 * 1023 + 32 + 31) / 32 * 32;
  sLargestRing = slot * 12 + 32;
  gRenderBatch.mnFences = 16;
  Alloc("1023", "2048");
  EXPECT_EQ(gRenderBatch.mnFences, 12);
  EXPECT_EQ(sFencesMade, 12);
  const uintptr_t begin = (uintptr_t)sFastMemory.data(), end = begin + sFastMemory.size();
  // Zero despite the 0xCD fill.
  EXPECT_EQ(sFastMemory[0], 0);  // zeroed
  // Slots 1 to 12 are ring slots; slot 0 keeps the system-memory vertices.
  for (int i = 1; i <= 12; i++)
  {
    const uintptr_t at = (uintptr_t)gRenderBatch.mSlots[i].mpVerts;
    EXPECT_EQ(at % 32, 0u);
    EXPECT_GE(at, begin);
    EXPECT_LE(at + 40 * 1023 + 32, end);
    EXPECT_EQ(gRenderBatch.mSlots[i].mFence, (GLuint)i);
  }
  EXPECT_EQ(gRenderBatch.mSlots[0].mpVerts, gRenderBatch.mpVerts);
  // The system block is still allocated alongside the ring.
  EXPECT_EQ(mHost.mMemory.LiveBlocks("malloc"), 1);

  // Freeing releases the fast memory once and deletes all 12 fences.
  gpRenderOGL->mfFreeRenderBuffer();
  EXPECT_EQ(sFreed, 1);
  EXPECT_EQ(sFencesDeleted, 12);
  EXPECT_EQ(gRenderBatch.mnFences, 0);
}
