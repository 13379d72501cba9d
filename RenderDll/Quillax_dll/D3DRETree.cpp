// Quillax's half of the tree elements: the bark's strips as one triangle list and the leaves'
// quads as indexed pairs of triangles, each in a vertex buffer and a 16-bit index buffer of the
// device that was current at the build, drawn once per effector layer (the strips or leaves the
// view sees, in spans of their triangles), and their release.
// A close releases them while their device is still there, and each build releases what an
// earlier one made, so that the open of a new device makes them again on that device; the vertex
// arrays stay for that.
#include "RenderDll/Quillax_dll/D3DRETree.h"

#include <cstring>
#include <utility>
#include <vector>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "Shared/RendMemory.h"

namespace
{
// Vertices that a 16-bit index reaches.
const int kMaxTreeVerts = 65536;

// Assertions of the builds report this module and their lines.
const char* const kModule = "D3DRenderRE";
struct SBuildLines
{
  int mCreateVB, mCreateIB, mLockVB, mUnlockVB, mLockIB, mUnlockIB;
};
const SBuildLines kBranchLines = {85, 89, 93, 102, 110, 113};
const SBuildLines kLeafLines = {204, 208, 211, 220, 228, 231};

// Bark vertex, FVF 274 (0x112).
struct SBranchVertex
{
  float mPos[3];
  float mNormal[3];
  float mST[2];
};
static_assert(sizeof(SBranchVertex) == 32, "bark vertex stride");
const DWORD kBranchFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
static_assert(kBranchFVF == 274, "bark vertex format");

// Leaf vertex, FVF 338 (0x152).
struct SLeafVertex
{
  float mPos[3];
  float mNormal[3];
  uint32_t mColor;  // the per-vertex int: opaque white
  float mST[2];
};
static_assert(sizeof(SLeafVertex) == 36, "leaf vertex stride");
const DWORD kLeafFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(kLeafFVF == 338, "leaf vertex format");

// The element's buffers: the vertex buffer in [0], the index buffer in [1]; null for none.
IDirect3DVertexBuffer8* VertexBufferOf(const uintptr_t* geometry)
{
  return reinterpret_cast<IDirect3DVertexBuffer8*>(geometry[0]);
}
IDirect3DIndexBuffer8* IndexBufferOf(const uintptr_t* geometry)
{
  return reinterpret_cast<IDirect3DIndexBuffer8*>(geometry[1]);
}

void ReleaseBuffers(uintptr_t* geometry)
{
  if (IDirect3DVertexBuffer8* vb = VertexBufferOf(geometry))
    vb->Release();
  if (IDirect3DIndexBuffer8* ib = IndexBufferOf(geometry))
    ib->Release();
  geometry[0] = geometry[1] = 0;
}

IDirect3DDevice8* Device()
{
  return gpRenderD3D ? gpRenderD3D->mpDevice : nullptr;
}

// Vertices the buffer takes: those the 16-bit indices reach.
int Capped(int have)
{
  return have < kMaxTreeVerts ? have : kMaxTreeVerts;
}

// The same for a build, which reports the vertices left out.
int CapVertices(int have, const char* what)
{
  if (have > kMaxTreeVerts)
    gpConsole->LevelPrintf(3, "Tree: %s has %d vertices, only the first %d are drawn\n", what, have,
                           kMaxTreeVerts);
  return Capped(have);
}

// The bark's whole vertices: those with a normal and coordinates.
int BranchVertices(const CREBranches* b)
{
  int n = b->mPositions.Num();
  if (b->mNormals.Num() < n)
    n = b->mNormals.Num();
  if (b->mTexCoords.Num() < n)
    n = b->mTexCoords.Num();
  return n;
}

// Appends a triangle whose corners all lie below `verts`; one that reaches past them (a vertex
// beyond the 16-bit range, or a failed one) is left out and counted. One with a corner twice (the
// padding of a branch end's strip) has no area and is left out.
void AddTriangle(TArray<uint16_t>& list, int a, int b, int c, int verts, int* dropped)
{
  if (a == b || b == c || a == c)
    return;
  if (a < 0 || b < 0 || c < 0 || a >= verts || b >= verts || c >= verts)
  {
    (*dropped)++;
    return;
  }
  if (!list.Grow(3))
    return;
  uint16_t* t = list.mData + list.Num() - 3;
  t[0] = (uint16_t)a;
  t[1] = (uint16_t)b;
  t[2] = (uint16_t)c;
}

// Places runs in the index list made: `starts` holds where each primitive's triangles begin, and
// one more entry where the last one's end.
void PlaceRuns(TArray<STreeRun>& runs, const std::vector<int>& starts)
{
  const int last = (int)starts.size() - 1;
  for (int i = 0; i < runs.Num(); i++)
  {
    STreeRun& run = runs[i];
    const int from = run.mnFirst < last ? run.mnFirst : last;
    const int to = run.mnFirst + run.mnCount < last ? run.mnFirst + run.mnCount : last;
    run.mnFirstIndex = starts[(size_t)from];
    run.mnIndices = starts[(size_t)to] - run.mnFirstIndex;
  }
}

// Where each primitive's triangles begin in the list being made; kept for the next build.
std::vector<int> gStarts;

// The strips as a triangle list: each strip's first triangle, then one for each further index,
// every other one turned round so that all keep the strip's winding.
void StripsToTriangles(CREBranches* b, int verts)
{
  const int stride = b->mfStripLength();
  b->mBackEndIndices.Free();
  gStarts.clear();
  int dropped = 0;
  for (int strip = 0; strip <= b->mfWholeStrips(); strip++)
  {
    gStarts.push_back(b->mBackEndIndices.Num());
    if (strip == b->mfWholeStrips())
      break;
    const int* s = b->mIndices.mData + strip * stride;
    AddTriangle(b->mBackEndIndices, s[0], s[1], s[2], verts, &dropped);
    for (int k = 0; k <= stride - 4; k++)
    {
      if (k % 2 == 0)
        AddTriangle(b->mBackEndIndices, s[k + 3], s[k + 2], s[k + 1], verts, &dropped);
      else
        AddTriangle(b->mBackEndIndices, s[k + 1], s[k + 2], s[k + 3], verts, &dropped);
    }
  }
  PlaceRuns(b->mRuns, gStarts);
  PlaceRuns(b->mPieces, gStarts);
  if (dropped)
    gpConsole->LevelPrintf(3, "Tree: %d bark triangles reach past vertex %d and are not drawn\n",
                           dropped, verts - 1);
}

// The leaves' index list: two triangles for each leaf whose vertices the 16-bit indices reach.
void LeafTriangles(CRELeaves* l, int verts)
{
  l->mIndices.Free();
  gStarts.clear();
  int dropped = 0;
  for (int leaf = 0; leaf <= l->mfWholeLeaves(); leaf++)
  {
    gStarts.push_back(l->mIndices.Num());
    if (leaf == l->mfWholeLeaves())
      break;
    const int a = 4 * leaf;
    AddTriangle(l->mIndices, a, a + 1, a + 2, verts, &dropped);
    AddTriangle(l->mIndices, a, a + 3, a + 2, verts, &dropped);
  }
  PlaceRuns(l->mRuns, gStarts);
  PlaceRuns(l->mPieces, gStarts);
  if (dropped)
    gpConsole->LevelPrintf(3, "Tree: %d leaves reach past vertex %d and are not drawn\n", dropped / 2,
                           verts - 1);
}

// Makes the element's two buffers in the default pool and fills them: `fill` writes the `verts`
// vertices of `stride` bytes, the index list is copied. Failures are reported by the assertion
// texts and the build goes on with what it has.
template <class Fill>
void MakeBuffers(uintptr_t* geometry, int verts, UINT stride, DWORD fvf,
                 const TArray<uint16_t>& indices, const SBuildLines& lines, Fill fill)
{
  IDirect3DDevice8* dev = Device();
  ReleaseBuffers(geometry);
  if (!dev || verts <= 0 || !indices.Num())
    return;

  // 1. The buffers.
  IDirect3DVertexBuffer8* pVB = nullptr;
  HRESULT hr = dev->CreateVertexBuffer((UINT)verts * stride, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &pVB);
  RASSERT_AT((hr == D3D_OK) && (pVB), kModule, lines.mCreateVB);
  IDirect3DIndexBuffer8* pIB = nullptr;
  hr = dev->CreateIndexBuffer((UINT)indices.Num() * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                              D3DPOOL_DEFAULT, &pIB);
  RASSERT_AT((hr == D3D_OK) && (pIB), kModule, lines.mCreateIB);

  // 2. The vertices.
  BYTE* data = nullptr;
  if (pVB)
  {
    hr = pVB->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK);
    RASSERT_AT(hr == D3D_OK, kModule, lines.mLockVB);
    if (SUCCEEDED(hr) && data)
    {
      fill(data);
      hr = pVB->Unlock();
      RASSERT_AT(hr == D3D_OK, kModule, lines.mUnlockVB);
    }
  }

  // 3. The indices.
  if (pIB)
  {
    data = nullptr;
    hr = pIB->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK);
    RASSERT_AT(hr == D3D_OK, kModule, lines.mLockIB);
    if (SUCCEEDED(hr) && data)
    {
      memcpy(data, indices.mData, (size_t)indices.Num() * 2);
      hr = pIB->Unlock();
      RASSERT_AT(hr == D3D_OK, kModule, lines.mUnlockIB);
    }
  }

  // 4. Kept by the element.
  geometry[0] = reinterpret_cast<uintptr_t>(pVB);
  geometry[1] = reinterpret_cast<uintptr_t>(pIB);
}

// The pieces the view sees, gathered for one element's draw; they grow with the largest tree and
// are never freed, so that no draw allocates.
std::vector<std::pair<int, int>> gSeenSpans;

// One layer of an element from its buffers: the layer's first texture modulated by the vertex
// colour, the layer's state, and the triangles of the `whole` strips or leaves the view sees (all
// of them without runs), one draw for each span of them. Nothing without both buffers or without
// a texture.
void DrawBuffers(const uintptr_t* geometry, SEfLayer* layer, DWORD fvf, UINT stride, int verts,
                 int indices, const TArray<STreeRun>& runs, const TArray<STreeRun>& pieces, int whole)
{
  CRender3DD3D* r = gpRenderD3D;
  IDirect3DVertexBuffer8* vb = VertexBufferOf(geometry);
  IDirect3DIndexBuffer8* ib = IndexBufferOf(geometry);
  if (!r || !r->mpDevice || !vb || !ib || !layer || indices < 3)
    return;
  STexLayer* tl = layer->mTexLayers.Num() ? layer->mTexLayers[0] : nullptr;
  if (!tl || !tl->mfSetTexture((int)layer->mState, -1))
    return;
  r->mfSetStageColorOp(1, 0);
  r->mfState(layer->mState);
  IDirect3DDevice8* dev = r->mpDevice;
  dev->SetVertexShader(fvf);
  dev->SetStreamSource(0, vb, stride);
  dev->SetIndices(ib, 0);
  // Pieces placed by the last build, one for each primitive; else the whole list.
  if (!runs.Num() || pieces.Num() != whole || GatherSeenTreePieces(runs, pieces, whole, gSeenSpans))
  {
    r->mLastResult = dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)verts, 0, (UINT)(indices / 3));
    return;
  }
  for (const std::pair<int, int>& span : gSeenSpans)
  {
    const int from = pieces[span.first].mnFirstIndex;
    const STreeRun& last = pieces[span.first + span.second - 1];
    const int to = last.mnFirstIndex + last.mnIndices;
    if (from >= 0 && to <= indices && to - from >= 3)
      r->mLastResult =
          dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)verts, (UINT)from, (UINT)((to - from) / 3));
  }
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Bark.

void CREBranches::mfBuildGeometry()
{
  RGUARD("CREBranches::mfBuildGeometry")
  {
    if (!Device())
      return;
    const int verts = CapVertices(BranchVertices(this), "the bark");
    StripsToTriangles(this, verts);
    MakeBuffers(mGeometry, verts, sizeof(SBranchVertex), kBranchFVF, mBackEndIndices, kBranchLines,
                [&](BYTE* data) {
                  SBranchVertex* v = reinterpret_cast<SBranchVertex*>(data);
                  for (int i = 0; i < verts; i++)
                  {
                    memcpy(v[i].mPos, mPositions[i].mV, sizeof(v[i].mPos));
                    memcpy(v[i].mNormal, mNormals[i].mV, sizeof(v[i].mNormal));
                    memcpy(v[i].mST, mTexCoords[i].mV, sizeof(v[i].mST));
                  }
                });
  }
  RUNGUARD;
}

void CREBranches::mfDraw(SEffector*, SEfLayer* layer)
{
  RGUARD("CREBranches::mfDraw")
  {
    DrawBuffers(mGeometry, layer, kBranchFVF, sizeof(SBranchVertex), Capped(BranchVertices(this)),
                mBackEndIndices.Num(), mRuns, mPieces, mfWholeStrips());
  }
  RUNGUARD;
}

CREBranches::~CREBranches()
{
  ReleaseBuffers(mGeometry);
  mfFreeArrays();
}

// ---------------------------------------------------------------------------------------------
// Leaves.

void CRELeaves::mfBuildGeometry()
{
  RGUARD("CRELeaves::mfBuildGeometry")
  {
    if (!Device())
      return;
    const int verts = CapVertices(4 * mfWholeLeaves(), "the leaves");
    LeafTriangles(this, verts);
    MakeBuffers(mGeometry, verts, sizeof(SLeafVertex), kLeafFVF, mIndices, kLeafLines, [&](BYTE* data) {
      SLeafVertex* v = reinterpret_cast<SLeafVertex*>(data);
      for (int i = 0; i < verts; i++)
      {
        memcpy(v[i].mPos, mPositions[i].mV, sizeof(v[i].mPos));
        memcpy(v[i].mNormal, mNormals[i / 4].mV, sizeof(v[i].mNormal));
        v[i].mColor = mColors[i];
        memcpy(v[i].mST, mTexCoords[i].mV, sizeof(v[i].mST));
      }
    });
  }
  RUNGUARD;
}

void CRELeaves::mfDraw(SEffector*, SEfLayer* layer)
{
  RGUARD("CRELeaves::mfDraw")
  {
    DrawBuffers(mGeometry, layer, kLeafFVF, sizeof(SLeafVertex), Capped(4 * mfWholeLeaves()),
                mIndices.Num(), mRuns, mPieces, mfWholeLeaves());
  }
  RUNGUARD;
}

CRELeaves::~CRELeaves()
{
  ReleaseBuffers(mGeometry);
  mfFreeArrays();
}

// ---------------------------------------------------------------------------------------------
// Close.

void D3D_ForgetTreeGeometry()
{
  ForEachTreeGeometry(ReleaseBuffers);
}
