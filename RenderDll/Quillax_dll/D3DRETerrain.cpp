#include "RenderDll/Quillax_dll/D3DRETerrain.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/RendElements/TerrainGeometry.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"

namespace
{
const char kModule[] = "D3DRETerrain.cpp";

// Made in static storage and never destroyed: their blocks belong to the host, which may be gone
// when the process ends. FreeTerrainPools empties them.
alignas(STerrainVBPool) unsigned char sPools[sizeof(STerrainVBPool) * TERRAIN_POOLS];
STerrainVBPool* MakePools()
{
  STerrainVBPool* pools = reinterpret_cast<STerrainVBPool*>(sPools);
  for (int p = 0; p < TERRAIN_POOLS; p++)
    ::new (&pools[p]) STerrainVBPool();
  return pools;
}

// The pools set up by InitTerrainPools: cells along x and y, and the pool's number.
struct SPoolSize
{
  int mnCellsX, mnCellsY, mnPool;
};
const SPoolSize kPoolSizes[] = {{32, 32, 0}, {30, 30, 1}, {14, 14, 2}, {6, 6, 3}, {2, 2, 4}};
bool gbPoolsDone;

// The immediate strips' vertices.
STerrainD3DVertex gStaging[TERRAIN_MAX_STRIP];

IDirect3DDevice8* Device()
{
  return gpRenderD3D && !gbNoGraphics ? gpRenderD3D->mpDevice : nullptr;
}

void Check(HRESULT hr)
{
  if (hr != D3D_OK)
    RendAssertFail("hr == D3D_OK", kModule, __LINE__);
}

int PoolOf(uint32_t location)
{
  return (int)(location >> TERRAIN_POOL_SHIFT);
}
int BufferOf(uint32_t location)
{
  return (int)((location >> TERRAIN_VB_SHIFT) & (TERRAIN_MAX_POOL_VBS - 1));
}

// The vertex of grid point (i, j): its cover coordinates go into the sector's piece, since
// Quillax binds the whole cover texture rather than pieces of it.
void MakeVertex(const STerrainSector* s, int i, int j, bool far, STerrainD3DVertex* out)
{
  STerrainVertex v;
  TerrainVertexAt(s, i, j, &v);
  memcpy(out->mPos, v.mPos, sizeof(out->mPos));
  const DWORD alpha = far ? (DWORD)(255.0f * TerrainFadeAlpha(s, i, j)) : 255;
  out->mColor = alpha << 24 | 0xFFFFFF;
  out->mSt[0] = s->mCoverRect[0] + v.mSt[0] * s->mCoverRect[2];
  out->mSt[1] = s->mCoverRect[1] + v.mSt[1] * s->mCoverRect[3];
  out->mDetail[0] = v.mDetail[0];
  out->mDetail[1] = v.mDetail[1];
}

// The whole cover texture on the current stage.
void BindCover(const STerrainSector* s)
{
  const STexPic* pic = s && s->mpTerrain ? s->mpTerrain->mpCoverTex : nullptr;
  gpRenderD3D->mfBindTexture(pic ? pic->mBind : 0, 0);
}

// Writes a slot's grid from (first, first) at `step`: rows of mnCellsX + 1 points, one row for
// each step along X, as the pool's indices read them.
void WriteSlot(const STerrainVBPool& pool, uint32_t location, const STerrainSector* s, int first,
               int step)
{
  IDirect3DVertexBuffer8* vb = pool.mVBs(BufferOf(location)).mpVB;
  const UINT bytes = (UINT)pool.mnSlotVerts * sizeof(STerrainD3DVertex);
  BYTE* data = nullptr;
  HRESULT hr = vb->Lock((location & TERRAIN_SLOT_MASK) * bytes, bytes, &data, D3DLOCK_NOSYSLOCK);
  Check(hr);
  if (hr != D3D_OK || !data)
    return;
  STerrainD3DVertex* out = reinterpret_cast<STerrainD3DVertex*>(data);
  for (int r = 0; r <= pool.mnCellsY; r++)
    for (int c = 0; c <= pool.mnCellsX; c++)
      MakeVertex(s, first + r * step, first + c * step, false, out++);
  Check(vb->Unlock());
}

// Queues a slot with the sector being drawn; a full queue is drawn first, so nothing is lost.
void Queue(uint32_t location)
{
  if (gTerrainQueue.mnCount >= TERRAIN_QUEUE_SIZE)
    TerrainSubmitQueue();
  gTerrainQueue.mItems[gTerrainQueue.mnCount++] = {location, gpTerrainSector};
}

// The slot of a handle; null when the handle names none.
STerrainVBSlot* SlotOf(int handle)
{
  const int pool = PoolOf((uint32_t)handle);
  return handle && pool < TERRAIN_POOLS ? gTerrainPools[pool].mfSlot(handle) : nullptr;
}

// Immediate strips from the staging array, slots for what a sector keeps.
class CD3DTerrainDrawer : public ITerrainDrawer
{
public:
  void mfBeginSector(STerrainSector* s) override
  {
    gpTerrainSector = s;
    BindCover(s);
  }
  void mfStrip(const STerrainSector* s, const int (*points)[2], int count, bool far) override
  {
    if (count < 3)
      return;
    for (int k = 0; k < count; k++)
      MakeVertex(s, points[k][0], points[k][1], far, &gStaging[k]);
    Check(gpRenderD3D->mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, (UINT)count - 2, gStaging,
                                                 sizeof(STerrainD3DVertex)));
  }
  void mfDrawInterior(STerrainSector* s, int l) override
  {
    // Kept for this level: drawn as it is.
    STerrainVBSlot* slot = SlotOf(s->mGeomInterior);
    if (slot && s->mnGeomLod == s->mnLod)
    {
      Queue(slot->mnLocation);
      return;
    }
    // Otherwise a slot of the level's pool, written once; without one, drawn at once.
    TerrainFreeSlot(&s->mGeomInterior);
    STerrainVBPool& pool = gTerrainPools[(s->mnLod < 3 ? s->mnLod : 3) + 1];
    s->mGeomInterior = pool.mfAllocSlot();
    slot = SlotOf(s->mGeomInterior);
    if (!slot)
    {
      TerrainDrawRows(s, this, l, l, TERRAIN_SECTOR - l, false);
      return;
    }
    s->mnGeomLod = s->mnLod;
    WriteSlot(pool, slot->mnLocation, s, l, l);
    Queue(slot->mnLocation);
  }
  void mfRelease(int* handle) override { TerrainFreeSlot(handle); }
  void mfSetCullMode(int mode) override { gpRenderD3D->mfSetCullMode(mode); }
};
CD3DTerrainDrawer gD3DTerrainDrawer;
}  // namespace

STerrainVBPool* const gTerrainPools = MakePools();
STerrainQueue gTerrainQueue;
STerrainSector* gpTerrainSector;

// ---------------------------------------------------------------------------------------------
// The pools.

STerrainVBPool::STerrainVBPool()
    : mbValid(0), mnPool(0), mnVertsPerVB(0), mnCellsX(0), mnCellsY(0), mnSlotsPerVB(0),
      mFreeSlots(nullptr), mpIB(nullptr), mnSlotVerts(0), mnTris(0)
{
}

STerrainVBPool::~STerrainVBPool()
{
  mfFree();
}

int STerrainVBPool::mfInit(int cellsX, int cellsY, int number)
{
  RGUARD("STerrainVBPool::mfInit")
  {
    // 1. The sizes.
    mnCellsX = cellsX, mnCellsY = cellsY, mnPool = number;
    mnSlotVerts = (cellsX + 1) * (cellsY + 1);
    mnVertsPerVB = (TERRAIN_MIN_VB_VERTS + mnSlotVerts - 1) / mnSlotVerts * mnSlotVerts;
    mnSlotsPerVB = mnVertsPerVB / mnSlotVerts;
    mnTris = cellsX * cellsY * 2;
    IDirect3DDevice8* device = Device();
    if (!device)
      return 0;

    // 2.-3. One index buffer: two triangles a cell, the same for every slot, split along the
    // diagonal that the immediate row strips (and the other back-end) use, from (r + 1, c) to
    // (r, c + 1), so that a kept slot's silhouette is the strips' silhouette.
    HRESULT hr = device->CreateIndexBuffer((UINT)(cellsX * cellsY * 12), D3DUSAGE_WRITEONLY,
                                           D3DFMT_INDEX16, D3DPOOL_MANAGED, &mpIB);
    if (hr != D3D_OK || !mpIB)
    {
      mpIB = nullptr;
      return 0;
    }
    BYTE* data = nullptr;
    hr = mpIB->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK);
    if (hr == D3D_OK && data)
    {
      uint16_t* index = reinterpret_cast<uint16_t*>(data);
      for (int r = 0; r < cellsY; r++)
        for (int c = 0; c < cellsX; c++)
        {
          const int v = r * (cellsX + 1) + c;
          const int cell[6] = {v, v + cellsX + 1, v + 1, v + 1, v + cellsX + 1, v + cellsX + 2};
          for (int k : cell)
            *index++ = (uint16_t)k;
        }
      hr = mpIB->Unlock();
    }
    else if (hr == D3D_OK)
      hr = E_FAIL;

    // 4. Valid with its reserved record 0.
    if (hr != D3D_OK || mSlots.AddItem(STerrainVBSlot{}) < 0)
    {
      mpIB->Release();
      mpIB = nullptr;
      return 0;
    }
    mbValid = 1;
  }
  RUNGUARD;
  return mbValid;
}

int STerrainVBPool::mfAllocSlot()
{
  int handle = 0;
  RGUARD("STerrainVBPool::mfAllocSlot")
  {
    // A pool without its index buffer could not draw what it holds.
    if (!mbValid)
      return 0;
    // 1. A freed slot first.
    if (STerrainVBSlot* slot = mFreeSlots)
    {
      *slot->PrevLink = slot->mpNext;
      if (slot->mpNext)
        slot->mpNext->PrevLink = slot->PrevLink;
      slot->mpNext = nullptr;
      slot->PrevLink = nullptr;
      return (int)((uint32_t)(slot - &mSlots(0)) | (uint32_t)mnPool << TERRAIN_POOL_SHIFT);
    }

    // 2. A new buffer when the last one is used up, while the location has bits for it.
    if (!mVBs.Num() || mVBs(mVBs.Num() - 1).mnUsed >= mnSlotsPerVB)
    {
      if (mVBs.Num() >= TERRAIN_MAX_POOL_VBS)
      {
        if (mVBs.Num() == TERRAIN_MAX_POOL_VBS && gpConsole)
          gpConsole->LevelPrintf(3, "Terrain pool %d is full (%d vertex buffers): further sectors are drawn directly\n",
                            mnPool, TERRAIN_MAX_POOL_VBS);
        return 0;
      }
      STerrainVB pl{nullptr, 0};
      IDirect3DDevice8* device = Device();
      const HRESULT hr = device ? device->CreateVertexBuffer((UINT)mnVertsPerVB * sizeof(STerrainD3DVertex),
                                                             D3DUSAGE_WRITEONLY, TERRAIN_FVF,
                                                             D3DPOOL_MANAGED, &pl.mpVB)
                                : D3DERR_INVALIDCALL;
      if (hr != D3D_OK || !pl.mpVB)
      {
        RendAssertFail("hr == D3D_OK && pl->mpVB", kModule, __LINE__);
        if (pl.mpVB)
          pl.mpVB->Release();
        return 0;
      }
      if (mVBs.AddItem(pl) < 0)
      {
        pl.mpVB->Release();
        return 0;
      }
    }

    // 3. The next slot of the last buffer.
    STerrainVB& vb = mVBs(mVBs.Num() - 1);
    const uint32_t location = (uint32_t)vb.mnUsed | (uint32_t)(mVBs.Num() - 1) << TERRAIN_VB_SHIFT |
                              (uint32_t)mnPool << TERRAIN_POOL_SHIFT;
    const int index = mSlots.AddItem(STerrainVBSlot{location, nullptr, nullptr});
    if (index < 0)
      return 0;
    vb.mnUsed++;
    handle = (int)((uint32_t)index | (uint32_t)mnPool << TERRAIN_POOL_SHIFT);
  }
  RUNGUARD;
  return handle;
}

STerrainVBSlot* STerrainVBPool::mfSlot(int handle)
{
  const uint32_t h = (uint32_t)handle;
  const int index = (int)(h & TERRAIN_HANDLE_INDEX_MASK);
  if (PoolOf(h) != mnPool || index <= 0 || index >= mSlots.Num())
    return nullptr;
  return &mSlots(index);
}

void STerrainVBPool::mfFreeSlot(int handle)
{
  // A handle of another pool, of records since freed, or of a slot already free, changes nothing.
  STerrainVBSlot* slot = mfSlot(handle);
  if (!slot || slot->PrevLink)
    return;
  slot->PrevLink = &mFreeSlots;
  slot->mpNext = mFreeSlots;
  // An empty list has no first slot to relink.
  if (mFreeSlots)
  {
    RASSERT_AT(mFreeSlots->PrevLink==&mFreeSlots, kModule, __LINE__);
    mFreeSlots->PrevLink = &slot->mpNext;
  }
  mFreeSlots = slot;
}

void STerrainVBPool::mfFree()
{
  if (mpIB)
    mpIB->Release();
  mpIB = nullptr;
  for (int i = 0; i < mVBs.Num(); i++)
    if (mVBs(i).mpVB)
      mVBs(i).mpVB->Release();
  if (mVBs.Data)
    mVBs.Empty();
  if (mSlots.Data)
    mSlots.Empty();
  mFreeSlots = nullptr;
  mbValid = 0;
}

void InitTerrainPools()
{
  // Without a device nothing can be made yet: the next compile tries again.
  if (gbPoolsDone || !Device())
    return;
  for (const SPoolSize& p : kPoolSizes)
    gTerrainPools[p.mnPool].mfInit(p.mnCellsX, p.mnCellsY, p.mnPool);
  gbPoolsDone = true;
}

void FreeTerrainPools()
{
  for (int p = 0; p < TERRAIN_POOLS; p++)
    gTerrainPools[p].mfFree();
  gTerrainQueue.mnCount = 0;
  gbPoolsDone = false;
}

void TerrainFreeSlot(int* handle)
{
  const int pool = PoolOf((uint32_t)*handle);
  if (*handle && pool < TERRAIN_POOLS)
    gTerrainPools[pool].mfFreeSlot(*handle);
  *handle = 0;
}

void TerrainResetTextureCount()
{
  gnTerrainTextures = 0;
}

// ---------------------------------------------------------------------------------------------
// Drawing.

void TerrainSubmitQueue()
{
  STerrainQueue& q = gTerrainQueue;
  IDirect3DDevice8* device = Device();
  if (!q.mnCount || !device)
  {
    q.mnCount = 0;
    return;
  }
  // By pool, then buffer, then slot: one stream change for each buffer.
  std::sort(q.mItems, q.mItems + q.mnCount,
            [](const STerrainQueued& a, const STerrainQueued& b) { return a.mnLocation < b.mnLocation; });
  uint32_t current = ~0u;
  for (int i = 0; i < q.mnCount; i++)
  {
    const uint32_t location = q.mItems[i].mnLocation;
    const STerrainVBPool& pool = gTerrainPools[PoolOf(location)];
    if (location >> TERRAIN_VB_SHIFT != current)
    {
      current = location >> TERRAIN_VB_SHIFT;
      gTerrainStats.mnPoolSwitches++;
      Check(device->SetStreamSource(0, pool.mVBs(BufferOf(location)).mpVB, sizeof(STerrainD3DVertex)));
    }
    BindCover(q.mItems[i].mpSector);
    Check(device->SetIndices(pool.mpIB, (location & TERRAIN_SLOT_MASK) * (UINT)pool.mnSlotVerts));
    Check(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)pool.mnSlotVerts, 0,
                                       (UINT)pool.mnTris));
  }
  q.mnCount = 0;
}

void CRETerrain::mfDrawSectors()
{
  CRender3DD3D* r = gpRenderD3D;
  IDirect3DDevice8* device = Device();
  if (!device)
    return;
  RGUARD("CRETerrain::mfDrawSectors")
  {
    // 1. The camera offsets; an empty queue.
    TerrainSetCamera(this, gCurView.mOrigin);
    gTerrainQueue.mnCount = 0;

    // 2.-3. The vertex format, depth writes and test, or lines.
    r->mfSetCullMode(1);
    if (device->SetVertexShader(TERRAIN_FVF) != D3D_OK)
      return;
    r->mfState(r_ShowLines.mIntValue ? 0x11000 : 0x165);
    // The whole cover texture, which the sectors' coordinates map into.
    if (!mpCoverTex)
      mpCoverTex = TerrainLoadTexture(CoverTex.Text() ? CoverTex.Text() : "", TERRAIN_COVER_FLAGS);

    // 4.-5. Each sector near or far; then what they queued.
    TerrainDrawVisible(this, &gD3DTerrainDrawer);
    TerrainSubmitQueue();
    gpTerrainSector = nullptr;

    // 6. No bias left on the detail stage.
    if (r->mCaps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS)
      device->SetTextureStageState(1, D3DTSS_MIPMAPLODBIAS, 0);

    // 7. The pools' sizes for the status block.
    for (int p = 0; p < 5; p++)
      gTerrainStats.mnPoolBuffers[p] += gTerrainPools[p].mVBs.Num();
  }
  RUNGUARD;
}

void STerrainSector::mfBuildGeometry()
{
  // Full detail from a slot of pool 0, written once; without one, drawn at once.
  STerrainVBSlot* slot = SlotOf(mGeomFull);
  if (!slot)
  {
    mGeomFull = gTerrainPools[0].mfAllocSlot();
    slot = SlotOf(mGeomFull);
    if (!slot)
    {
      TerrainDrawRows(this, &gD3DTerrainDrawer, 1, 0, TERRAIN_SECTOR, false);
      return;
    }
    WriteSlot(gTerrainPools[0], slot->mnLocation, this, 0, 1);
  }
  Queue(slot->mnLocation);
}

void STerrainSector::mfDraw()
{
  TerrainDrawNear(this, &gD3DTerrainDrawer);
}

void STerrainSector::mfDrawFar()
{
  TerrainDrawFar(this, &gD3DTerrainDrawer);
}

void STerrainSector::mfDrawFarRows(int step)
{
  TerrainDrawRows(this, &gD3DTerrainDrawer, step, 0, TERRAIN_SECTOR, true);
}

void STerrainSector::mfReleaseGeometry()
{
  TerrainFreeSlot(&mGeomInterior);
  TerrainFreeSlot(&mGeomFull);
}
