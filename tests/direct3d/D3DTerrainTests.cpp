// Quillax's terrain: the pools' sizes and handles, slots taken, reused and given back over a
// camera path with one indexed draw per slotted sector sorted by pool and buffer, a queue fuller
// than its 1024 entries, a pool at the limit of its location's buffer bits, the whole cover
// texture with coordinates mapped into each sector's piece, and the pools freed with the
// resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DRETerrain.h"
#include "tests/direct3d/D3DTestRenderer.h"
#include "tests/direct3d/TerrainScene.h"
#include "tests/support/ImageCheck.h"
#include "tests/support/TerrainTestSupport.h"
#include "tools/Png.h"
#include "tools/TerrainWriter.h"

namespace
{
class D3DTerrain : public CD3DRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(SetRes(), 1) << Printed();
    std::filesystem::create_directories(mDir);
    gTerrainsPath = mDir;
    gTexturesPath = mDir;
    r_NoCull.mIntValue = 1;
  }
  void TearDown() override
  {
    RendElementDelete(mTerrain);
    mTerrain = nullptr;
  }

  CRETerrain* Build(int size, const std::string& extra = "", bool flat = false)
  {
    return mTerrain = BuildTestTerrain(mDir, size, extra, flat);
  }
  // Looking straight down from (x, y, z).
  void Camera(float x, float y, float z) { TerrainTestCamera(x, y, z, 90, 0); }
  // One walk with the call log cleared first.
  void Frame()
  {
    gnFrameID++;
    D3D8StandIn().mCalls.clear();
    mTerrain->mfWalk();
  }

  char mDir[32] = "terrain";
  CRETerrain* mTerrain = nullptr;
};

const STerrainVBSlot* SlotOfHandle(int handle)
{
  const int pool = (int)((uint32_t)handle >> TERRAIN_POOL_SHIFT);
  return handle ? gTerrainPools[pool].mfSlot(handle) : nullptr;
}

int FreeCount(const STerrainVBPool& pool)
{
  int n = 0;
  for (const STerrainVBSlot* s = pool.mFreeSlots; s && n <= pool.mSlots.Num(); s = s->mpNext)
    n++;
  return n;
}

// Every slot a pool handed out is held by exactly one sector handle: nothing leaks, nothing is
// shared.
void ExpectEverySlotHeldOnce(const CRETerrain* t)
{
  for (int p = 0; p < 5; p++)
  {
    const STerrainVBPool& pool = gTerrainPools[p];
    std::set<int> held;
    int handles = 0;
    for (int i = 0; i < t->mSectors.Num(); i++)
      for (int h : {t->mSectors(i)->mGeomFull, t->mSectors(i)->mGeomInterior})
        if (h && (int)((uint32_t)h >> TERRAIN_POOL_SHIFT) == p)
        {
          handles++;
          held.insert(h);
          const STerrainVBSlot* slot = SlotOfHandle(h);
          ASSERT_NE(slot, nullptr);
          EXPECT_EQ(slot->PrevLink, nullptr) << "a held slot on the free list";
        }
    EXPECT_EQ((int)held.size(), handles) << "pool " << p;
    const int live = pool.mSlots.Num() ? pool.mSlots.Num() - 1 - FreeCount(pool) : 0;
    EXPECT_EQ(live, handles) << "pool " << p;
  }
}

// The queue's submission as recorded: each indexed draw's pool (by its triangle count) and base
// vertex, and the stream changes.
struct SSubmitted
{
  std::vector<std::pair<int, unsigned>> mDraws;   // pool, base vertex
  int mnStreams = 0;
};
SSubmitted Submitted()
{
  static const int kTris[5] = {2048, 1800, 392, 72, 8};
  SSubmitted out;
  unsigned base = 0;
  for (const std::string& c : D3D8StandIn().mCalls)
  {
    unsigned a, b, v, s, n;
    char name[8];
    if (sscanf(c.c_str(), "SetIndices(%7[a-z], %u)", name, &a) == 2)
      base = a;
    else if (c.rfind("SetStreamSource(0, buffer", 0) == 0)
      out.mnStreams++;
    else if (sscanf(c.c_str(), "DrawIndexedPrimitive(%u, %u, %u, %u, %u)", &a, &b, &v, &s, &n) == 5)
      out.mDraws.push_back({(int)(std::find(kTris, kTris + 5, (int)n) - kTris), base});
  }
  return out;
}

// What the queued sectors should give: their slots' locations in the order of the list, drawn
// in sorted runs of at most a queue's length, a stream change for each buffer of a run.
SSubmitted Expected(const CRETerrain* t)
{
  std::vector<uint32_t> locations;
  for (int v = 0; v < t->mVisible.Num(); v++)
  {
    const STerrainSector* s = t->mVisible(v);
    if (s->mDist >= t->mFarDistance)
      continue;
    const bool full = s->mnLod == 0 && !s->mfCoarserNeighbours();
    const STerrainVBSlot* slot = SlotOfHandle(full ? s->mGeomFull : s->mGeomInterior);
    EXPECT_NE(slot, nullptr);
    if (slot)
      locations.push_back(slot->mnLocation);
  }
  SSubmitted out;
  for (size_t first = 0; first < locations.size(); first += TERRAIN_QUEUE_SIZE)
  {
    const size_t end = std::min(locations.size(), first + TERRAIN_QUEUE_SIZE);
    std::sort(locations.begin() + (long)first, locations.begin() + (long)end);
    std::set<uint32_t> buffers;
    for (size_t i = first; i < end; i++)
    {
      const uint32_t l = locations[i];
      const STerrainVBPool& pool = gTerrainPools[l >> TERRAIN_POOL_SHIFT];
      out.mDraws.push_back({(int)(l >> TERRAIN_POOL_SHIFT), (l & TERRAIN_SLOT_MASK) * (unsigned)pool.mnSlotVerts});
      buffers.insert(l >> TERRAIN_VB_SHIFT);
    }
    out.mnStreams += (int)buffers.size();
  }
  return out;
}

TEST_F(D3DTerrain, PoolsAreSizedByGridAndHandOutHandlesFromOne)
{
  Build(64);
  struct SPoolCase { int slotVerts, vertsPerVB, slotsPerVB, tris; };
  const SPoolCase kPools[5] = {{1089, 5445, 5, 2048}, {961, 5766, 6, 1800}, {225, 5175, 23, 392},
                               {49, 5047, 103, 72},   {9, 5004, 556, 8}};
  for (int p = 0; p < 5; p++)
  {
    const STerrainVBPool& pool = gTerrainPools[p];
    EXPECT_EQ(pool.mbValid, 1) << p;
    EXPECT_EQ(pool.mnSlotVerts, kPools[p].slotVerts) << p;
    EXPECT_EQ(pool.mnVertsPerVB, kPools[p].vertsPerVB) << p;
    EXPECT_EQ(pool.mnSlotsPerVB, kPools[p].slotsPerVB) << p;
    EXPECT_EQ(pool.mnTris, kPools[p].tris) << p;
  }
  EXPECT_EQ(gTerrainPools[5].mbValid, 0);
  EXPECT_EQ(gTerrainPools[5].mfAllocSlot(), 0);

  // Handles start at record 1; a freed one comes back first, the latest freed before the others.
  STerrainVBPool& pool = gTerrainPools[3];
  const int a = pool.mfAllocSlot(), b = pool.mfAllocSlot();
  EXPECT_EQ((uint32_t)a, 1u | 3u << 29);
  EXPECT_EQ((uint32_t)b, 2u | 3u << 29);
  pool.mfFreeSlot(a);   // into an empty free list
  pool.mfFreeSlot(b);
  pool.mfFreeSlot(b);   // twice: still once on the list
  EXPECT_EQ(FreeCount(pool), 2);
  EXPECT_EQ(pool.mfAllocSlot(), b);
  EXPECT_EQ(pool.mfAllocSlot(), a);
  EXPECT_EQ(pool.mfAllocSlot(), (int)(3u | 3u << 29));
  // Handles of another pool, of no record, or 0 change nothing.
  for (int bad : {0, (int)(1u | 2u << 29), (int)(999u | 3u << 29)})
    pool.mfFreeSlot(bad);
  EXPECT_EQ(FreeCount(pool), 0);
  EXPECT_EQ(mHost.mConsole.AllTexts().find("D3DRETerrain.cpp"), std::string::npos) << mHost.mConsole.AllTexts();
}

TEST_F(D3DTerrain, SlotsFollowTheCameraPathAndDrawSortedByPool)
{
  CRETerrain* t = Build(256, "MaxDistance = 200");
  ASSERT_EQ(t->mSectors.Num(), 64);
  for (int loop = 0; loop < 2; loop++)
    for (int i = 0; i < 12; i++)
    {
      // Along the diagonal and up and down, so that levels, kept slots and far sectors change.
      const float f = (float)i / 11;
      Camera(20 + 216 * f, 30 + 190 * f, 70 + 160 * fabsf(sinf(f * 6.0f)));
      Frame();
      ASSERT_GT(t->mVisible.Num(), 0);
      const SSubmitted got = Submitted(), want = Expected(t);
      EXPECT_EQ(got.mDraws, want.mDraws) << "frame " << i;
      EXPECT_EQ(got.mnStreams, want.mnStreams) << "frame " << i;
      EXPECT_EQ(gTerrainStats.mnPoolSwitches, want.mnStreams);
      gTerrainStats = STerrainStats{};
      ExpectEverySlotHeldOnce(t);
      // Far sectors at level 3 keep nothing.
      for (int v = 0; v < t->mVisible.Num(); v++)
      {
        const STerrainSector* s = t->mVisible(v);
        if (s->mDist >= t->mFarDistance && s->mnLod == 3)
        {
          EXPECT_EQ(s->mGeomFull | s->mGeomInterior, 0);
        }
      }
    }
  // A sector holds one slot of a pool at a time, and freed slots serve again: no pool ever made
  // more slots than there are sectors.
  for (int p = 0; p < 5; p++)
    EXPECT_LE(gTerrainPools[p].mSlots.Num() - 1, t->mSectors.Num()) << p;
  EXPECT_EQ(mHost.mConsole.AllTexts().find("D3DRETerrain.cpp"), std::string::npos) << mHost.mConsole.AllTexts();

  // Cutting the cover textures again gives every slot back rather than forgetting it, and so does
  // the terrain's end.
  mTerrain->mfBuildGeometry();
  for (int p = 0; p < 5; p++)
  {
    if (gTerrainPools[p].mSlots.Num())
    {
      EXPECT_EQ(FreeCount(gTerrainPools[p]), gTerrainPools[p].mSlots.Num() - 1) << p;
    }
  }
  Frame();
  RendElementDelete(mTerrain);
  mTerrain = nullptr;
  for (int p = 0; p < 5; p++)
  {
    if (gTerrainPools[p].mSlots.Num())
    {
      EXPECT_EQ(FreeCount(gTerrainPools[p]), gTerrainPools[p].mSlots.Num() - 1) << p;
    }
  }
}

TEST_F(D3DTerrain, AFullQueueIsDrawnAtOnce)
{
  // 33 x 33 sectors, all near: 1089 slots queued in one walk, more than the queue holds. The land
  // is flat but for the grid's last row and column, which stay at 0.
  CRETerrain* t = Build(1056, "MaxDistance = 5000", true);
  Camera(528, 528, 700);
  Frame();
  ASSERT_EQ(t->mVisible.Num(), 1089);
  const SSubmitted got = Submitted(), want = Expected(t);
  EXPECT_EQ(got.mDraws.size(), 1089u);
  EXPECT_EQ(got.mDraws, want.mDraws);
  EXPECT_EQ(got.mnStreams, want.mnStreams);
  EXPECT_EQ(mHost.mConsole.AllTexts().find("D3DRETerrain.cpp"), std::string::npos) << mHost.mConsole.AllTexts();
}

TEST_F(D3DTerrain, APoolStopsAtTheBuffersItsLocationCanName)
{
  CRETerrain* t = Build(64);
  STerrainVBPool& pool = gTerrainPools[0];
  D3D8StandIn().mCalls.clear();
  std::vector<int> handles;
  for (int h; (h = pool.mfAllocSlot()) != 0 && handles.size() < 5000;)
    handles.push_back(h);
  // 512 buffers of 5 slots: the location's 9 bits are all used.
  EXPECT_EQ(handles.size(), 512u * 5u);
  EXPECT_EQ(pool.mVBs.Num(), 512);
  EXPECT_EQ(D3D8Calls("CreateVertexBuffer").size(), 512u);
  const STerrainVBSlot* last = SlotOfHandle(handles.back());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->mnLocation, 4u | 511u << 20 | 0u << 29);
  EXPECT_EQ(pool.mfAllocSlot(), 0);
  EXPECT_NE(mHost.mConsole.AllTexts().find("Terrain pool 0 is full (512 vertex buffers)"), std::string::npos);

  // A sector at full detail that finds no slot is drawn at once, row by row.
  Camera(16, 16, 40);
  Frame();
  int full = 0;
  for (int v = 0; v < t->mVisible.Num(); v++)
    full += t->mVisible(v)->mnLod == 0 && !t->mVisible(v)->mfCoarserNeighbours();
  ASSERT_GT(full, 0);
  for (const auto& d : Submitted().mDraws)
    EXPECT_NE(d.first, 0);
  EXPECT_GE(D3D8Calls("DrawPrimitiveUP(5, 64, 32)").size(), 32u * full);
  // A free slot serves again.
  pool.mfFreeSlot(handles.back());
  EXPECT_EQ(pool.mfAllocSlot(), handles.back());
}

TEST_F(D3DTerrain, SectorsBindTheWholeCoverTextureAndMapIntoTheirPiece)
{
  // A 128-texel cover cut in pieces of 64: sector (1, 0) takes rows 64 to 127, columns 0 to 63.
  CRETerrain* t = Build(128, "CoverWrap = 64");
  Camera(48, 16, 100);
  Frame();
  ASSERT_NE(t->mpCoverTex, nullptr);
  EXPECT_EQ(mpR->mStages[0].mpTexPic, t->mpCoverTex);
  STerrainSector* s = t->mfSector(1, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_GE(s->mnTexture, (int)TERRAIN_TEX_BASE);
  const float want[4] = {0, 0.5f, 0.5f, 0.5f};
  for (int k = 0; k < 4; k++)
    EXPECT_FLOAT_EQ(s->mCoverRect[k], want[k]);
  // Its kept vertices: the corners of the piece.
  const bool full = s->mnLod == 0 && !s->mfCoarserNeighbours();
  ASSERT_TRUE(full) << "level " << (int)s->mnLod;
  const STerrainVBSlot* slot = SlotOfHandle(s->mGeomFull);
  ASSERT_NE(slot, nullptr);
  const STerrainVBPool& pool = gTerrainPools[0];
  const STerrainD3DVertex* v = reinterpret_cast<const STerrainD3DVertex*>(
    pool.mVBs((int)(slot->mnLocation >> TERRAIN_VB_SHIFT & 511)).mpVB->mBytes.data()) +
    (slot->mnLocation & TERRAIN_SLOT_MASK) * pool.mnSlotVerts;
  EXPECT_FLOAT_EQ(v[0].mSt[0], 0.0f);
  EXPECT_FLOAT_EQ(v[0].mSt[1], 0.5f);
  EXPECT_FLOAT_EQ(v[1088].mSt[0], 0.5f);
  EXPECT_FLOAT_EQ(v[1088].mSt[1], 1.0f);
  EXPECT_FLOAT_EQ(v[1088].mPos[0], 64.0f);
  EXPECT_EQ(v[0].mColor, 0xFFFFFFFFu);
}

TEST_F(D3DTerrain, TheResourcesTakeThePoolsAndTheCoverCount)
{
  Build(128, "CoverWrap = 64");
  Camera(64, 64, 60);
  Frame();
  EXPECT_GT(gnTerrainTextures, 0);
  RendElementDelete(mTerrain);
  mTerrain = nullptr;
  const int live = D3D8StandIn().mnLiveObjects;
  int buffers = 5;   // the index buffers
  for (int p = 0; p < 5; p++)
    buffers += gTerrainPools[p].mVBs.Num();
  mpR->mfFreeResources(1);
  for (int p = 0; p < TERRAIN_POOLS; p++)
  {
    EXPECT_EQ(gTerrainPools[p].mbValid, 0);
    EXPECT_EQ(gTerrainPools[p].mVBs.Num(), 0);
    EXPECT_EQ(gTerrainPools[p].mpIB, nullptr);
  }
  EXPECT_EQ(gnTerrainTextures, 0);
  EXPECT_LE(D3D8StandIn().mnLiveObjects, live - buffers);
  // The next terrain sets them up again.
  Build(64);
  EXPECT_EQ(gTerrainPools[0].mbValid, 1);
}

// ---------------------------------------------------------------------------------------------
// On Mesa: the same terrain and camera through Parvane (drawn by a program of its own, since one
// program holds one back-end) and through Quillax.

class D3DTerrainMesa : public CD3DRendererTest
{
protected:
  void SetUp() override
  {
    Display(kSceneWidth, kSceneHeight, 0, 32);
    ASSERT_EQ(SetRes(), 1) << Printed();
  }
  void TearDown() override
  {
    RendElementDelete(mTerrain);
    mTerrain = nullptr;
  }

  // The scene with its cover cut in pieces of `coverWrap` texels: Parvane's frame into `parvane`,
  // Quillax's into `quillax`, rows from the top.
  void Shoot(int coverWrap, std::vector<unsigned char>* parvane, std::vector<unsigned char>* quillax)
  {
    const std::string name = "parvane" + std::to_string(coverWrap);
    const std::string gl = std::filesystem::absolute(name + ".png").string();
    const std::string command =
      std::string(YELVAR_TERRAIN_SHOT_GL) + " " + gl + " " + name + " " + std::to_string(coverWrap);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPNG(gl, w, h, *parvane));
    ASSERT_EQ(w, kSceneWidth);
    ASSERT_EQ(h, kSceneHeight);

    // The same view on the device.
    const std::string dir = "terrain" + std::to_string(coverWrap);
    std::filesystem::create_directories(dir);
    RendElementDelete(mTerrain);
    mTerrain = BuildSceneTerrain(const_cast<char*>(dir.c_str()), coverWrap);
    ASSERT_NE(mTerrain, nullptr);
    SetSceneCamera();
    IDirect3DDevice8* device = mpR->mpDevice;
    float m[16];
    D3DMATRIX matrix;
    const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    device->SetTransform(D3DTS_WORLD, &identity);
    SceneViewMatrix(m);
    memcpy(matrix.m, m, sizeof(m));
    device->SetTransform(D3DTS_VIEW, &matrix);
    SceneProjection(m, true);
    memcpy(matrix.m, m, sizeof(m));
    device->SetTransform(D3DTS_PROJECTION, &matrix);
    const D3DVIEWPORT8 viewport{0, 0, (DWORD)kSceneWidth, (DWORD)kSceneHeight, 0, 1};
    device->SetViewport(&viewport);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    mpR->mfState(0x10000);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    gnFrameID++;
    mTerrain->mfWalk();
    std::vector<BYTE> bgra;
    ASSERT_TRUE(device->ReadBackBuffer(&bgra, &w, &h));
    ASSERT_EQ(w, kSceneWidth);
    quillax->resize(bgra.size());
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
    {
      unsigned char* p = &(*quillax)[i];
      p[0] = bgra[i + 2], p[1] = bgra[i + 1], p[2] = bgra[i], p[3] = 255;
    }
  }
  CRETerrain* mTerrain = nullptr;
};

// Pixels alike within 6 steps but for a few: along triangle edges, and where the cover is cut in
// pieces narrower than the texture, along the pieces' edges, which Parvane clamps within each piece
// (a texture of its own) and Quillax filters across into the next piece of the whole cover. A
// sector that shows the whole cover repeats it on the next sector, and both filter across that
// edge as inside the cover. No crack shows the clear colour through the land: going up a column,
// the land ends once, at the horizon.
TEST_F(D3DTerrainMesa, TheSceneMatchesParvanes)
{
  struct SCase
  {
    int mnCoverWrap;
    int mnAllowed;  // pixels of the 160 x 120 frame past the tolerance
  };
  const SCase kCases[] = {{64, 800}, {0, 40}};   // measured: 534 and 0
  const int kTolerance = 6;
  auto blue = [](const unsigned char* p) { return p[0] < 30 && p[1] < 30 && p[2] > 200; };
  auto cracks = [&](const std::vector<unsigned char>& image) {
    int n = 0;
    for (int x = 0; x < kSceneWidth; x++)
      for (int y = kSceneHeight - 2; y > 0; y--)
        n += blue(&image[((size_t)y * kSceneWidth + x) * 4]) &&
             !blue(&image[((size_t)(y - 1) * kSceneWidth + x) * 4]);
    return n;
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE("CoverWrap " + std::to_string(c.mnCoverWrap));
    std::vector<unsigned char> want, got;
    Shoot(c.mnCoverWrap, &want, &got);
    if (HasFatalFailure())
      return;
    int differ = 0;
    for (size_t i = 0; i < got.size(); i += 4)
    {
      int most = 0;
      for (int k = 0; k < 3; k++)
        most = std::max(most, abs((int)got[i + k] - (int)want[i + k]));
      differ += most > kTolerance;
    }
    printf("CoverWrap %d: %d pixels differ by more than %d\n", c.mnCoverWrap, differ, kTolerance);
    EXPECT_LE(differ, c.mnAllowed);
    EXPECT_EQ(cracks(got), 0);
    EXPECT_EQ(cracks(want), 0);
    if (differ > c.mnAllowed || cracks(got) || cracks(want))
    {
      const std::string name = std::to_string(c.mnCoverWrap);
      ADD_FAILURE() << SaveTestImage(got.data(), kSceneWidth, kSceneHeight, "quillax" + name) << " "
                    << SaveTestImage(want.data(), kSceneWidth, kSceneHeight, "parvane" + name);
    }
  }
  EXPECT_EQ(mHost.mConsole.AllTexts().find("D3DRETerrain.cpp"), std::string::npos) << mHost.mConsole.AllTexts();
}
}  // namespace
