// Quillax's render batch: the host block of per-vertex arrays, the device's vertex and index
// buffers, their locks, and the batch start on them.
#include "RenderDll/Quillax_dll/D3DRenderBuffer.h"

#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Batch/RenderBatchBlock.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"

//                                                        FVF: position, colour, coordinates
SD3DVertexFormat gD3DVertexFormats[RB_NUM_VERTEX_FORMATS] = {
  {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, nullptr},
  {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2, nullptr},
  {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX3, nullptr},
  {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, nullptr},
  {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, nullptr},
};

namespace
{
// The buffers' checks report their own module and line, as the buffer classes always have.
void Check(bool ok, const char* text, const char* module, int line)
{
  if (!ok)
    RendAssertFail(text, module, line);
}

template <class T>
void ReleaseObject(T*& object)
{
  if (object)
    object->Release();
  object = nullptr;
}
}  // namespace

// ---- the buffers ----

StaticVB::StaticVB(IDirect3DDevice8* device, int capacity, DWORD fvf, int stride)
    : mpVB(nullptr), mVertexCount(capacity), mbLocked(0), mFormat(D3DFMT_VERTEXDATA),
      mType(D3DRTYPE_VERTEXBUFFER), mUsage(0), mPool(D3DPOOL_MANAGED),
      mSize((UINT)capacity * (UINT)stride), mFVF(fvf), mpLockedData(nullptr)
{
  HRESULT hr = device ? device->CreateVertexBuffer(mSize, mUsage, fvf, mPool, &mpVB) : E_FAIL;
  Check(hr == D3D_OK && mpVB, "( hr == D3D_OK ) && ( mpVB )", "StaticVB", 46);
}

StaticVB::~StaticVB()
{
  Unlock();
  ReleaseObject(mpVB);
}

BYTE* StaticVB::Lock(int count)
{
  Check(count <= mVertexCount, "theLockCount <= mVertexCount", "StaticVB", 57);
  Check(!mbLocked, "!mbLocked", "StaticVB", 59);
  // A buffer still locked keeps its data: locking it twice would only fail again.
  if (mbLocked)
    return mpLockedData;
  BYTE* data = nullptr;
  if (mpVB)
  {
    HRESULT hr = mpVB->Lock(0, 0, &data, 0);
    Check(hr == D3D_OK, "hr == D3D_OK", "StaticVB", 69);
    Check(data != nullptr, "pLockedData != 0", "StaticVB", 70);
  }
  mbLocked = 1;
  mpLockedData = data;
  return data;
}

void StaticVB::Unlock()
{
  if (!mbLocked || !mpVB)
    return;
  HRESULT hr = mpVB->Unlock();
  Check(hr == D3D_OK, "hr == D3D_OK", "StaticVB", 82);
  mbLocked = 0;
}

StaticIB::StaticIB(IDirect3DDevice8* device, int capacity)
    : mpIB(nullptr), mIndexCount(capacity), mbLocked(0), mFormat(D3DFMT_INDEX16),
      mType(D3DRTYPE_INDEXBUFFER), mUsage(0), mPool(D3DPOOL_MANAGED),
      mSize((UINT)capacity * (UINT)sizeof(RBIndex)), mpLockedData(nullptr)
{
  HRESULT hr = device ? device->CreateIndexBuffer(mSize, mUsage, mFormat, mPool, &mpIB) : E_FAIL;
  Check(hr == D3D_OK && mpIB, "( hr == D3D_OK ) && ( mpIB )", "StaticIB", 54);
}

StaticIB::~StaticIB()
{
  Unlock();
  ReleaseObject(mpIB);
}

RBIndex* StaticIB::Lock(int count)
{
  Check(count <= mIndexCount, "theLockCount <= mIndexCount", "StaticIB", 64);
  Check(!mbLocked, "!mbLocked", "StaticIB", 65);
  if (mbLocked)
    return mpLockedData;
  BYTE* data = nullptr;
  if (mpIB)
  {
    HRESULT hr = mpIB->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK);
    Check(hr == D3D_OK, "hr == D3D_OK", "StaticIB", 74);
    Check(data != nullptr, "pLockedData != 0", "StaticIB", 75);
  }
  mbLocked = 1;
  mpLockedData = (RBIndex*)data;
  return mpLockedData;
}

void StaticIB::Unlock()
{
  if (!mbLocked || !mpIB)
    return;
  HRESULT hr = mpIB->Unlock();
  Check(hr == D3D_OK, "hr == D3D_OK", "StaticIB", 88);
  mbLocked = 0;
}

// ---- allocation and release ----

void CRender3DD3D::mfAllocRenderBuffer()
{
  RGUARD("CRender3DD3D::mfAllocRenderBuffer")
  {
    SRenderBatch& rb = gRenderBatch;
    // A second allocation gives the first one's block and buffers back.
    mfRB_Free();

    // 1. The limits: 16-bit indices reach at most 65,536 vertices.
    MAX_RENDVERTS = RBClampLimit("d3d8_RB_Verts", d3d8_RB_Verts.mIntValue, RB_MIN_VERTS, RB_MAX_VERTS);
    MAX_RENDTRIS = RBClampLimit("d3d8_RB_Tris", d3d8_RB_Tris.mIntValue, RB_MIN_TRIS, RB_MAX_TRIS);
    gpConsole->LevelPrintf(4, "\nAllocate render buffer (%d verts, %d tris)...\n", MAX_RENDVERTS,
                           MAX_RENDTRIS);

    // 2, 3. The host block of per-vertex arrays, each on its boundary; the vertices themselves
    // live in the device's buffers.
    const bool bump = (mFeatures & RFT_BUMP_DOT3) != 0;
    const SRBLayout layout = RBLayoutFor(MAX_RENDVERTS, MAX_RENDTRIS, bump, false);
    unsigned char* block = (unsigned char*)gpMemory->Alloc(layout.mnBytes, "malloc");
    if (!block)
      gpConsole->ErrorPrintf("Can't allocate buffers for RB");
    else
      memset(block, 0, layout.mnBytes);
    RBCarveBlock(rb, block, layout, bump);
    rb.mpVerts = rb.mpFillVerts = nullptr;

    // 4. The device's buffers: indices for the batch and the light pass, vertices per format.
    rb.mpIB = RendNewTagged<StaticIB>("new", mpDevice, 3 * MAX_RENDTRIS);
    rb.mpClipIB = RendNewTagged<StaticIB>("new", mpDevice, 3 * MAX_RENDTRIS);
    for (int f = 0; f < RB_NUM_VERTEX_FORMATS; f++)
      gD3DVertexFormats[f].mpVB = RendNewTagged<StaticVB>("new", mpDevice, MAX_RENDVERTS,
                                                          gD3DVertexFormats[f].mFVF,
                                                          gRBVertexFormats[f].mnStride);
    rb.mpVB = nullptr;
    rb.mnFormat = 0;

    // 5. The tables and the frame counters.
    RBFinishAllocation();
    mnRendEffectors = mnRendVerts = mnRendPassIndices = mnRendIndices = 0;
    mnRendElements = 0;
    gnRendItems = 0;
  }
  RUNGUARD;
}

void CRender3DD3D::mfRB_Free()
{
  RGUARD("CRender3DD3D::mfRB_Free")
  {
    SRenderBatch& rb = gRenderBatch;
    // The device's buffers go with the block: the next allocation, or the next device, makes
    // them again.
    RendDestroy(rb.mpIB);
    RendDestroy(rb.mpClipIB);
    rb.mpIB = rb.mpClipIB = nullptr;
    for (SD3DVertexFormat& f : gD3DVertexFormats)
    {
      RendDestroy(f.mpVB);
      f.mpVB = nullptr;
    }
    rb.mpVB = nullptr;
    if (rb.mpBlock)
      gpMemory->Free(rb.mpBlock);
    RBCarveBlock(rb, nullptr, SRBLayout{}, false);
  }
  RUNGUARD;
}

// ---- locks and batch start ----

void mfRB_Lock(int format, SEffector* ef)
{
  SRenderBatch& rb = gRenderBatch;
  // 1. The format: below 0 the last one locked.
  if (format < 0 || format >= RB_NUM_VERTEX_FORMATS)
    format = rb.mnFormat;
  else
    rb.mnFormat = format;

  // 2. Its buffer (its layout follows with the vertex kind in step 4).
  rb.mFVF = gD3DVertexFormats[format].mFVF;
  rb.mpVB = gD3DVertexFormats[format].mpVB;

  // 3. The batch fills the locked buffers directly.
  rb.mpVerts = rb.mpVB ? rb.mpVB->Lock(MAX_RENDVERTS) : nullptr;
  if (rb.mpIB)
    rb.mpIndices = rb.mpIB->Lock(3 * MAX_RENDTRIS);

  // 4. What the fills write; without an effector the format's layout alone.
  if (ef)
    RBSetVertexLayout(ef, format);
  else
  {
    rb.mnStride = gRBVertexFormats[format].mnStride;
    rb.mnColorOffset = gRBVertexFormats[format].mnColorOffset;
    rb.mnTexCoordOffset = gRBVertexFormats[format].mnTexCoordOffset;
    rb.mpFillVerts = rb.mpVerts;
  }
}

void mfRB_Unlock()
{
  SRenderBatch& rb = gRenderBatch;
  if (rb.mpVB)
    rb.mpVB->Unlock();
  if (rb.mpIB)
    rb.mpIB->Unlock();
}

void CRender3D::mfRB_Reset(SEffector* ef)
{
  RBReleaseTemporaries();
  RBTakeEffector(ef, 0);
  gRenderBatch.mbScreen = 1;
  mfRB_Lock(4, ef);  // the screen layout, whatever the effector's format
}

void CRender3D::mfRB_Begin(SEffector* ef, int fog)
{
  RBReleaseTemporaries();
  RBTakeEffector(ef, fog);
  gRenderBatch.mbScreen = 0;
  RBUpdateLightStyles();
  mfRB_Lock(RBRenderFormatOf(ef), ef);
}
