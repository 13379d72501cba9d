// Quillax's half of the terrain element: sector geometry kept in slots of shared vertex-buffer
// pools (one pool per grid size, one index buffer per pool), queued while the terrain is drawn
// and submitted sorted by pool and buffer; edge strips and far sectors drawn at once.
#pragma once

#include <cstdint>

#include "Platform/D3D8/D3D8.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "Shared/TCommon.h"

// A sector vertex in the device's format: position, white with the fade alpha, the cover
// coordinates (mapped into the sector's piece of the whole cover texture), the detail ones.
struct STerrainD3DVertex
{
  float mPos[3];
  DWORD mColor;         // D3DCOLOR: 0xFFFFFFFF near, the fade alpha byte far
  float mSt[2];
  float mDetail[2];
};
static_assert(sizeof(STerrainD3DVertex) == 32, "the vertex format's stride");
const DWORD TERRAIN_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;   // 0x242

const int TERRAIN_POOLS = 6;                 // pool 5 is never set up
const int TERRAIN_QUEUE_SIZE = 1024;
const int TERRAIN_MIN_VB_VERTS = 5000;       // a pool's buffers hold at least this many vertices
// The packed location of a slot: bits 0-19 its index in its buffer, 20-28 the buffer's index in
// the pool, 29-31 the pool. A slot handle is the slot record's index | the pool << 29.
const int TERRAIN_VB_SHIFT = 20;
const int TERRAIN_POOL_SHIFT = 29;
const int TERRAIN_MAX_POOL_VBS = 1 << (TERRAIN_POOL_SHIFT - TERRAIN_VB_SHIFT);   // 512
const uint32_t TERRAIN_SLOT_MASK = (1u << TERRAIN_VB_SHIFT) - 1;
const uint32_t TERRAIN_HANDLE_INDEX_MASK = (1u << TERRAIN_POOL_SHIFT) - 1;

struct STerrainVBSlot
{
  uint32_t mnLocation;          // packed location
  STerrainVBSlot* mpNext;       // the next free slot; null at the end of the list
  STerrainVBSlot** PrevLink;    // while free: what points at it (the pool's mFreeSlots or the
                                // previous free slot's mpNext); null while handed out
};

struct STerrainVB
{
  IDirect3DVertexBuffer8* mpVB; // owned
  int mnUsed;                   // slots handed out from it
};

struct STerrainVBPool
{
  STerrainVBPool();
  ~STerrainVBPool();
  // Sizes the pool for slots of x by y cells and makes its index buffer; non-zero when it is
  // valid.
  int mfInit(int cellsX, int cellsY, int number);
  // A slot handle, 0 when none can be had (pool not valid, buffer not made, or the location's
  // buffer bits used up): the caller then draws at once.
  int mfAllocSlot();
  // Puts a slot of this pool back at the front of the free list; others are ignored.
  void mfFreeSlot(int handle);
  // The slot record of a handle of this pool, null for any other.
  STerrainVBSlot* mfSlot(int handle);
  // Releases the buffers and the records; the pool is not valid afterwards.
  void mfFree();

  int mbValid;                  // 1 once set up
  int mnPool;                   // 0 to 5
  int mnVertsPerVB;             // least multiple of the slot size not below 5000
  int mnCellsX, mnCellsY;       // one slot's grid in cells
  int mnSlotsPerVB;
  TUArray<STerrainVBSlot> mSlots;   // record 0 reserved, so that no handle is 0
  STerrainVBSlot* mFreeSlots;       // into mSlots, which grows only while the list is empty
  TUArray<STerrainVB> mVBs;
  IDirect3DIndexBuffer8* mpIB;      // owned, shared by every slot
  int mnSlotVerts;              // (mnCellsX + 1) x (mnCellsY + 1)
  int mnTris;                   // mnCellsX x mnCellsY x 2
};
// The six pools: 0 full-detail sectors (32 x 32 cells), 1 to 4 interiors at levels 0 to 3.
extern STerrainVBPool* const gTerrainPools;

// The slotted sectors of one CRETerrain::mfDrawSectors, drawn when it ends or when full.
struct STerrainQueued
{
  uint32_t mnLocation;          // the slot's packed location
  STerrainSector* mpSector;
};
struct STerrainQueue
{
  STerrainQueued mItems[TERRAIN_QUEUE_SIZE];
  int mnCount;
};
extern STerrainQueue gTerrainQueue;
// The sector being drawn, whose pointer goes into what it queues.
extern STerrainSector* gpTerrainSector;

// Sorts the queue by packed location and draws each entry, one indexed draw a slot; empties it.
void TerrainSubmitQueue();
// Gives a slot handle back to its pool (by its bits 29-31) and zeroes it.
void TerrainFreeSlot(int* handle);
// Restarts the cover texture numbering.
void TerrainResetTextureCount();
