// Quillax's render batch in device memory: a managed vertex buffer for each render vertex format
// and a managed 16-bit index buffer, locked while the elements fill the batch.
#pragma once

#include "Platform/D3D8/D3D8.h"
#include "RenderDll/Common/Batch/RenderBatch.h"

struct SEffector;

// A managed vertex buffer sized for a full batch of one render vertex format.
class StaticVB
{
public:
  StaticVB(IDirect3DDevice8* device, int capacity, DWORD fvf, int stride);
  ~StaticVB();
  // The whole buffer's data, for `count` vertices; null when the buffer could not be made.
  BYTE* Lock(int count);
  void Unlock();

  IDirect3DVertexBuffer8* mpVB;        // null when the device refused it
  int mVertexCount;                    // capacity in vertices
  int mbLocked;
  D3DFORMAT mFormat;                   // D3DFMT_VERTEXDATA
  D3DRESOURCETYPE mType;               // D3DRTYPE_VERTEXBUFFER
  DWORD mUsage;                        // 0
  D3DPOOL mPool;                       // D3DPOOL_MANAGED
  UINT mSize;                          // bytes: capacity x stride
  DWORD mFVF;
  BYTE* mpLockedData;                  // while locked
};

// A managed 16-bit index buffer.
class StaticIB
{
public:
  StaticIB(IDirect3DDevice8* device, int capacity);
  ~StaticIB();
  RBIndex* Lock(int count);
  void Unlock();

  IDirect3DIndexBuffer8* mpIB;         // null when the device refused it
  int mIndexCount;                     // capacity in indices
  int mbLocked;
  D3DFORMAT mFormat;                   // D3DFMT_INDEX16
  D3DRESOURCETYPE mType;               // D3DRTYPE_INDEXBUFFER
  DWORD mUsage;                        // 0
  D3DPOOL mPool;                       // D3DPOOL_MANAGED
  UINT mSize;                          // bytes: capacity x 2
  RBIndex* mpLockedData;               // while locked
};

// The device side of a render vertex format: its vertex format code and its buffer.
struct SD3DVertexFormat
{
  DWORD mFVF;
  StaticVB* mpVB;                      // made by the allocation, null before it and after a free
};
extern SD3DVertexFormat gD3DVertexFormats[RB_NUM_VERTEX_FORMATS];

// Locks the vertex buffer of render vertex format `format` (below 0: the last one locked) and the
// index buffer, and points the batch at them.
void mfRB_Lock(int format, SEffector* ef);
// Unlocks both buffers, as each draw of the batch end needs; nothing when they are not locked.
void mfRB_Unlock();
