#include "RenderDll/Common/Models/ModelMesh.h"

#include <cmath>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelFiles.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "RenderDll/Common/Passes/ShadowOverlay.h"
#include "RenderDll/Common/Batch/BatchFill.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/ResFile.h"

SModelVert gModelVertBuf[MAX_MODEL_VERTS];
SModelStats gModelStats;

// Stencil shadows need more stencil bits than this.
static const int MIN_SHADOW_STENCIL_BITS = 4;
// A level-of-detail chain is never longer than this (the registry's levels 1 to 15).
static const int MAX_LOD_LINKS = 16;

// ---------------------------------------------------------------------------------------------
// The weld.

CModelWelder::CModelWelder()
  : mpTable(nullptr), mpHash(nullptr), mnCapacity(0), mnHashBits(0), mnWeld(0), mnVerts(0), mnNextFree(0),
    mnLimit(0)
{
}

CModelWelder::~CModelWelder()
{
  RendDelete(mpTable);
  RendDelete(mpHash);
}

bool CModelWelder::mfBegin(int numVerts, int corners)
{
  if (numVerts < 0 || numVerts >= TABLE_SIZE || corners < 0)
    return false;
  // The table holds the vertices and at most one entry a corner; the hash is at most half full.
  const int need = corners < TABLE_SIZE - numVerts ? numVerts + corners : TABLE_SIZE;
  if (need > mnCapacity)
  {
    int bits = 6;
    while ((1 << bits) < 2 * need)
      bits++;
    RendDelete(mpTable);
    RendDelete(mpHash);
    mpTable = (SEntry*)RendAlloc(sizeof(SEntry) * (size_t)need, "Weld");
    mpHash = (SSlot*)RendAlloc(sizeof(SSlot) << bits, "Weld");
    if (!mpTable || !mpHash)
    {
      RendDelete(mpTable);
      RendDelete(mpHash);
      mpTable = nullptr;
      mpHash = nullptr;
      mnCapacity = 0;
      return false;
    }
    memset(mpHash, 0, sizeof(SSlot) << bits);
    mnCapacity = need;
    mnHashBits = bits;
    mnWeld = 0;
    mnNextFree = 0;
  }
  // A new welder asked for nothing has no table yet.
  if (need)
    memset(mpTable, 0, sizeof(SEntry) * (size_t)need);
  // Weld number 0 marks a slot no weld has used.
  if (++mnWeld == 0)
  {
    memset(mpHash, 0, sizeof(SSlot) << mnHashBits);
    mnWeld = 1;
  }
  mnVerts = numVerts;
  mnNextFree = numVerts;
  mnLimit = need;
  return true;
}

int CModelWelder::mfWeld(int vertex, int st)
{
  SEntry& own = mpTable[vertex];
  if (!own.mbUsed)
  {
    own = SEntry{1, (int16_t)vertex, (int16_t)st};
    return vertex;
  }
  if (own.mnSt == (int16_t)st)
    return vertex;
  // The entries after the vertices: the one of this pair, else a new one.
  const uint32_t key = (uint32_t)(uint16_t)vertex | (uint32_t)(uint16_t)st << 16;
  const uint32_t mask = (1u << mnHashBits) - 1;
  uint32_t h = (key * 0x9E3779B1u) >> (32 - mnHashBits);
  for (;; h = (h + 1) & mask)
  {
    SSlot& slot = mpHash[h];
    if (slot.mnWeld != mnWeld)
      break;
    const SEntry& e = mpTable[slot.mnEntry];
    if (e.mnVertex == (int16_t)vertex && e.mnSt == (int16_t)st)
      return slot.mnEntry;
  }
  if (mnNextFree >= mnLimit)
    return -1;
  mpHash[h] = SSlot{mnWeld, mnNextFree};
  mpTable[mnNextFree] = SEntry{1, (int16_t)vertex, (int16_t)st};
  return mnNextFree++;
}

bool CModelWelder::mfWelded(TArray<uint32_t>& out) const
{
  out.Free();
  if (!mnNextFree)
    return true;
  if (!out.Grow(mnNextFree))
    return false;
  for (int i = 0; i < mnNextFree; i++)
  {
    const SEntry& e = mpTable[i];
    out[i] = e.mbUsed ? (uint32_t)(uint16_t)e.mnVertex | (uint32_t)(uint16_t)e.mnSt << 16 : 0;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The fill.

// Vertex-kind bits of the render batch.
enum
{
  VK_TEX = 1, VK_COLOR = 2, VK_TEX_APART = 8, VK_NORMAL = 32,
};

// The kinds model fills write; any other kind gets no vertex data, only its counts.
static bool ModelFillsKind(int kind)
{
  static const int kKinds[] = {1, 3, 8, 10, 33, 35, 40, 42};
  for (int k : kKinds)
    if (k == kind)
      return true;
  return false;
}

static void ModelFillVerts(const SModelFill& f, int base)
{
  SRenderBatch& rb = gRenderBatch;
  const int kind = rb.mnVertexKind;
  const bool flags = rb.mpEffector && (rb.mpEffector->mFlags & EF_NODEFORMEDGES);
  unsigned char* out = rb.mpFillVerts;
  for (int i = 0; i < f.mnWelded; i++, out += rb.mnStride)
  {
    const SModelVert& v = f.mpVerts[f.mpWelded[i] & 0xFFFF];
    const uint32_t pair = f.mpWelded[i] >> 16;
    const SModelSt st = pair < (uint32_t)f.mnSt ? f.mpSt[pair] : SModelSt{0, 0};
    const int at = base + i;
    memcpy(out, v.mPos, sizeof(v.mPos));
    if (kind & VK_TEX)
      memcpy(out + rb.mnTexCoordOffset, &st, sizeof(st));
    if (kind & VK_TEX_APART)
      memcpy(rb.mpTexCoords + 2 * at, &st, sizeof(st));
    if (kind & VK_COLOR)
      memset(out + rb.mnColorOffset, 0xFF, 4);  // opaque white
    if (kind & VK_NORMAL)
    {
      rb.mpNormals[at].mX = v.mNormal[0];
      rb.mpNormals[at].mY = v.mNormal[1];
      rb.mpNormals[at].mZ = v.mNormal[2];
    }
    if (flags)
      rb.mpNormals[at].mSpare = f.mbVertexFlags ? v.mFlag : 0;
  }
}

int ModelFillBatch(const SModelFill& f)
{
  gModelStats.mnIndices += f.mnIndices;
  gModelStats.mnVerts += f.mnWelded;
  if (!RBMakeRoom(f.mnWelded, f.mnIndices))
    return 0;
  SRenderBatch& rb = gRenderBatch;
  const int base = rb.mnVerts;
  if (ModelFillsKind(rb.mnVertexKind))
    ModelFillVerts(f, base);
  RBIndex* out = rb.mpIndices + rb.mnIndices;
  for (int i = 0; i < f.mnIndices; i++)
    out[i] = (RBIndex)(f.mpIndices[i] + base);
  rb.mnIndices += f.mnIndices;
  rb.mnVerts += f.mnWelded;
  rb.mpFillVerts += (size_t)rb.mnStride * (size_t)f.mnWelded;
  return f.mnIndices;
}

// ---------------------------------------------------------------------------------------------
// The element.

CREModelMesh::CREModelMesh() : mpModel(nullptr)
{
  mType = RE_MODELMESH;
  mFlags = 1;
}

CREModelMesh::~CREModelMesh()
{
  mIndices.Free();
  mWelded.Free();
}

void CREModelMesh::mfLerpVerts(int count, const uint8_t* verts, const uint8_t* oldVerts,
                               SModelVert* out, const float* move, const float* frontScale,
                               const float* backScale)
{
  for (int i = 0; i < count; i++, verts += 4, oldVerts += 4)
    for (int k = 0; k < 3; k++)
      out[i].mPos[k] = move[k] + backScale[k] * oldVerts[k] + frontScale[k] * verts[k];
}

void CREModelMesh::mfFillRB()
{
  RGUARD("CREModelMesh::mfFillRB")
  {
    const CRModelMesh* m = mpModel;
    // A model without frames has no positions to draw.
    if (!m || !m->mFrames.Num())
      return;
    const SMeshFrame& frame = m->mFrames[0];
    static const float kNoBack[3] = {0, 0, 0};
    mfLerpVerts(m->mnVerts, frame.mpVerts, frame.mpVerts, gModelVertBuf, frame.mTranslate,
                frame.mScale, kNoBack);
    // The normals too, which the buffer would otherwise hold from whatever model filled it last.
    for (int i = 0; i < m->mnVerts && i < m->mNormals.Num(); i++)
      memcpy(gModelVertBuf[i].mNormal, m->mNormals[i].mDir, sizeof(gModelVertBuf[i].mNormal));
    const SModelFill fill{gModelVertBuf, m->mSt.mData, m->mSt.Num(), mWelded.mData, mWelded.Num(),
                          mIndices.mData, mIndices.Num(), false};
    ModelFillBatch(fill);
  }
  RUNGUARD;
}

// ---------------------------------------------------------------------------------------------
// The model.

CRModelMesh::CRModelMesh()
  : mnVerts(0), mpDrawEffector(nullptr), mnFogVolume(0), mpElement(nullptr), mpNextLevel(nullptr)
{
  mType = MODEL_MESH;
}

CRModelMesh::~CRModelMesh() noexcept(false)
{
  RGUARD("CRModelMesh::~CRModelMesh")
  {
    RendDestroy(mpElement);
    for (int i = 0; i < mFrames.Num(); i++)
      RendDelete(mFrames[i].mpVerts);
    mFrames.Free();
    mTris.Free();
    mNormals.Free();
    mSt.Free();
    mSkins.Free();
  }
  RUNGUARD;
}

// The pack being loaded, for messages.
static const char* PackName()
{
  const char* name = gCurResFile ? gCurResFile->mfGetName() : nullptr;
  return name ? name : "";
}

// A lump that must hold `count` records of `size` bytes; a shorter one is reported and refused.
static bool MeshLump(const char* name, long long count, long long size, SWorldLump& out)
{
  out = PackLumpRead(name, "CRModelMesh::mfLoadModel", "model", PackName());
  const long long need = count * size;
  if (out.mSize < need)
  {
    gpConsole->ErrorPrintf("Mesh model '%s': lump %s holds %d bytes, %lld needed\n", PackName(), name,
                           out.mSize, need);
    return false;
  }
  return true;
}

bool CRModelMesh::mfReadHeader(SYmmHeaderFile& h)
{
  SWorldLump lump;
  if (!MeshLump(YMM_LUMP_HEADER, 1, sizeof(h), lump))
    return false;
  const uint8_t* p = lump.mpData;
  h.version = LE32(p + offsetof(SYmmHeaderFile, version));
  h.frameSize = LE32(p + offsetof(SYmmHeaderFile, frameSize));
  h.numVerts = LE32(p + offsetof(SYmmHeaderFile, numVerts));
  h.numSt = LE32(p + offsetof(SYmmHeaderFile, numSt));
  h.numTris = LE32(p + offsetof(SYmmHeaderFile, numTris));
  h.numFrames = LE32(p + offsetof(SYmmHeaderFile, numFrames));

  // A wrong version and missing counts are reported; loading goes on with what was read.
  if (h.version != YMM_VERSION)
    gpConsole->ErrorPrintf("Mesh model '%s' has wrong version %i (must be %i)", PackName(), h.version,
                           YMM_VERSION);
  struct SCount
  {
    int32_t* mpValue;
    const char* mpMessage;
  };
  const SCount counts[] = {
    {&h.numVerts, "Mesh model '%s' has no vertices"},
    {&h.numSt, "Mesh model '%s' has no st vertices"},
    {&h.numTris, "Mesh model '%s' has no triangles"},
    {&h.numFrames, "Mesh model '%s' has no frames"},
  };
  for (const SCount& c : counts)
    if (*c.mpValue < 1)
    {
      gpConsole->ErrorPrintf(c.mpMessage, PackName());
      *c.mpValue = 0;
    }

  // Every frame's positions are interpolated into the model vertex buffer.
  if (h.numVerts > MAX_MODEL_VERTS)
  {
    gpConsole->ErrorPrintf("Mesh model '%s' has %d vertices, more than the %d a frame can hold\n",
                           PackName(), h.numVerts, MAX_MODEL_VERTS);
    return false;
  }
  const long long frameBytes = (long long)sizeof(SYmmFrameFile) + 4LL * h.numVerts;
  if (h.numFrames && h.frameSize < frameBytes)
  {
    gpConsole->ErrorPrintf("Mesh model '%s' has frame size %d, less than the %lld its vertices need\n",
                           PackName(), h.frameSize, frameBytes);
    return false;
  }
  mnVerts = h.numVerts;
  return true;
}

bool CRModelMesh::mfReadSt(int n)
{
  SWorldLump lump;
  if (!MeshLump(YMM_LUMP_ST, n, sizeof(SYmmStFile), lump) || !AllocZeroed(mSt, n))
    return false;
  for (int i = 0; i < n; i++)
  {
    const uint8_t* p = lump.mpData + i * sizeof(SYmmStFile);
    mSt[i].mS = LE16(p);
    mSt[i].mT = LE16(p + 2);
  }
  return true;
}

bool CRModelMesh::mfReadTris(int n)
{
  SWorldLump lump;
  if (!MeshLump(YMM_LUMP_TRIS, n, sizeof(SYmmTriFile), lump) || !AllocZeroed(mTris, n))
    return false;
  for (int i = 0; i < n; i++)
  {
    const uint8_t* p = lump.mpData + i * sizeof(SYmmTriFile);
    SMeshTri& tri = mTris[i];
    for (int k = 0; k < 3; k++)
    {
      tri.mVerts[k] = LE16(p + 2 * k);
      tri.mSt[k] = LE16(p + 6 + 2 * k);
      // Indices are checked here once, so that the weld and the fill can trust them.
      if (tri.mVerts[k] < 0 || tri.mVerts[k] >= mnVerts)
      {
        gpConsole->ErrorPrintf("Mesh model '%s': triangle %d uses vertex %d of %d\n", PackName(), i,
                               tri.mVerts[k], mnVerts);
        return false;
      }
      // A mesh without coordinates draws every corner at (0, 0).
      if (!mSt.Num())
        tri.mSt[k] = 0;
      else if (tri.mSt[k] < 0 || tri.mSt[k] >= mSt.Num())
      {
        gpConsole->ErrorPrintf("Mesh model '%s': triangle %d uses st vertex %d of %d\n", PackName(), i,
                               tri.mSt[k], mSt.Num());
        return false;
      }
    }
  }
  return true;
}

bool CRModelMesh::mfReadFrames(int n, int frameSize)
{
  SWorldLump lump;
  if (!MeshLump(YMM_LUMP_FRAMES, n, frameSize, lump) || !AllocZeroed(mFrames, n))
    return false;
  for (int i = 0; i < n; i++)
  {
    const uint8_t* p = lump.mpData + (size_t)i * (size_t)frameSize;
    SMeshFrame& frame = mFrames[i];
    for (int k = 0; k < 3; k++)
    {
      frame.mScale[k] = LEFloat(p + 4 * k);
      frame.mTranslate[k] = LEFloat(p + 12 + 4 * k);
    }
    frame.mpVerts = (uint8_t*)RendAlloc(4 * (size_t)(mnVerts ? mnVerts : 1), "Mesh frame");
    if (!frame.mpVerts)
      return false;
    memcpy(frame.mpVerts, p + sizeof(SYmmFrameFile), 4 * (size_t)mnVerts);
  }
  return true;
}

void CRModelMesh::mfComputeBounds()
{
  for (int k = 0; k < 3; k++)
  {
    mMins[k] = 99999;
    mMaxs[k] = -99999;
  }
  for (int f = 0; f < mFrames.Num(); f++)
  {
    const SMeshFrame& frame = mFrames[f];
    for (int i = 0; i < mnVerts; i++)
      for (int k = 0; k < 3; k++)
      {
        const float v = frame.mpVerts[4 * i + k] * frame.mScale[k] + frame.mTranslate[k];
        mMins[k] = v < mMins[k] ? v : mMins[k];
        mMaxs[k] = v > mMaxs[k] ? v : mMaxs[k];
      }
  }
  for (int k = 0; k < 3; k++)
  {
    mMins[k] = floorf(mMins[k]);
    mMaxs[k] = ceilf(mMaxs[k]);
  }
}

bool CRModelMesh::mfComputeNormals()
{
  if (!mFrames.Num() || !mnVerts)
    return true;
  if (!AllocZeroed(mNormals, mnVerts))
    return false;
  const SMeshFrame& frame = mFrames[0];
  for (int t = 0; t < mTris.Num(); t++)
  {
    const SMeshTri& tri = mTris[t];
    float p[3][3];
    for (int v = 0; v < 3; v++)
      for (int k = 0; k < 3; k++)
        p[v][k] = frame.mpVerts[4 * tri.mVerts[v] + k] * frame.mScale[k] + frame.mTranslate[k];
    // Triangles are wound clockwise seen from their front: the right-hand normal points out of
    // their back, so the outward one is its opposite. A triangle without area has no direction.
    float n[3];
    const float ab[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float ac[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    VecCross(ac, ab, n);
    if (!(VecNormalize(n) > 0.0f))
      continue;
    // Each corner adds the normal weighed by its angle, so that a surface gives a corner the same
    // share however its polygons are cut into triangles.
    for (int v = 0; v < 3; v++)
    {
      const float* o = p[v];
      const float* q = p[(v + 1) % 3];
      const float* r = p[(v + 2) % 3];
      const float e1[3] = {q[0] - o[0], q[1] - o[1], q[2] - o[2]};
      const float e2[3] = {r[0] - o[0], r[1] - o[1], r[2] - o[2]};
      float c[3];
      VecCross(e1, e2, c);
      const float angle = atan2f(sqrtf(VecDot(c, c)), VecDot(e1, e2));
      for (int k = 0; k < 3; k++)
        mNormals[tri.mVerts[v]].mDir[k] += angle * n[k];
    }
  }
  // Positions too far out for their sums to be numbers have no direction either.
  for (int i = 0; i < mnVerts; i++)
  {
    float* n = mNormals[i].mDir;
    VecNormalize(n);
    if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]) || !VecDot(n, n))
      n[0] = n[1] = n[2] = 0.0f;
  }
  return true;
}

void CRModelMesh::mfReadSkins()
{
  SWorldLump lump = PackLumpRead(YMM_LUMP_SKINS, "CRModelMesh::mfLoadModel", "model", PackName());
  int n = lump.mSize / YMM_SKIN_NAME;
  // The names past the 64 the model keeps are not read.
  if (n > YMM_MAX_SKINS)
    n = YMM_MAX_SKINS;
  for (int i = 0; i < n; i++)
  {
    char name[YMM_SKIN_NAME + 1];
    memcpy(name, lump.mpData + i * YMM_SKIN_NAME, YMM_SKIN_NAME);
    name[YMM_SKIN_NAME] = 0;
    mSkins.AddElem(gEf.mfForName(name, -1, 4, 0));
  }
  // The render item takes the draw effector's key: the first skin, else the default effector.
  for (int i = 0; i < mSkins.Num() && !mpDrawEffector; i++)
    mpDrawEffector = mSkins[i];
  if (!mpDrawEffector)
    mpDrawEffector = gpDefaultEffector;
  for (int i = 0; i < mSkins.Num(); i++)
    mEffectorHolds.Take(mSkins[i]);
  mEffectorHolds.Take(mpDrawEffector);
}

bool CRModelMesh::mfWeld()
{
  CREModelMesh* re = mpElement;
  if (3LL * mTris.Num() > CModelWelder::MAX_CORNERS)
  {
    gpConsole->ErrorPrintf("Mesh model '%s' has %d triangle corners, more than the %d a weld takes\n",
                           PackName(), 3 * mTris.Num(), CModelWelder::MAX_CORNERS);
    return false;
  }
  CModelWelder welder;
  if (!welder.mfBegin(mnVerts, 3 * mTris.Num()) || !re->mIndices.Grow(3 * mTris.Num()))
    return false;
  for (int i = 0; i < mTris.Num(); i++)
    for (int k = 0; k < 3; k++)
    {
      const int n = welder.mfWeld(mTris[i].mVerts[k], mTris[i].mSt[k]);
      if (n < 0)
      {
        gpConsole->ErrorPrintf("Mesh model '%s' welds to more than %d vertices\n", PackName(),
                               CModelWelder::TABLE_SIZE);
        return false;
      }
      re->mIndices[3 * i + k] = n;
    }
  return welder.mfWelded(re->mWelded);
}

void CRModelMesh::mfLoadModel()
{
  RGUARD("CRModelMesh::mfLoadModel")
  {
    if (!gCurResFile)
      return;
    WorldLumpBegin();

    // Header: version and counts.
    SYmmHeaderFile h;
    if (!mfReadHeader(h))
      return;

    // Texture coordinates, triangles and frames, each lump checked against its count.
    if (!mfReadSt(h.numSt) || !mfReadTris(h.numTris) || !mfReadFrames(h.numFrames, h.frameSize))
      return;

    // Bounds of every frame; the radius is not needed by the mesh. The normals of the frame drawn.
    mfComputeBounds();
    if (!mfComputeNormals())
      return;

    // Skins, and the effector the render item is drawn with.
    mfReadSkins();

    // The element, with the corners welded into vertices of one position and one coordinate.
    if (mnVerts)
    {
      mpElement = RendNewTagged<CREModelMesh>("new CREModelMesh");
      if (!mpElement)
        return;
      mpElement->mpModel = this;
      if (!mfWeld())
        return;
    }

    mbLoaded = 1;
  }
  RUNGUARD;
}

CRModelMesh* CRModelMesh::mfLevelForDistance(float distance)
{
  const float bias = r_MeshModelLodBias.mFloatValue;
  // A bias of 0 or less keeps the model at its finest level.
  if (!(bias > 0))
    return this;
  const float steps = distance / bias;
  int n = steps < MAX_LOD_LINKS ? (int)steps : MAX_LOD_LINKS;
  CRModelMesh* level = this;
  while (n-- > 0 && level->mpNextLevel)
    level = level->mpNextLevel;
  return level;
}

int CRModelMesh::mfCullModel(float (*corners)[3], const CCObject* obj)
{
  int culled = 0;
  RGUARD("CRModelMesh::mfCullModel")
  {
    // The current and the previous frame are both frame 0.
    if (!mFrames.Num())
    {
      gpConsole->LevelPrintf(3, "CRModelMesh::mfCullModel: no such frame %i", 0);
      gpConsole->LevelPrintf(3, "CRModelMesh::mfCullModel: no such oldframe %i", 0);
      return 1;
    }
    const SMeshFrame& frame = mFrames[0];
    float box[2][3];
    for (int k = 0; k < 3; k++)
    {
      box[0][k] = frame.mTranslate[k];
      box[1][k] = frame.mTranslate[k] + 255 * frame.mScale[k];
    }
    int mask = ~0;
    for (int c = 0; c < 8; c++)
    {
      const float corner[3] = {box[c & 1][0], box[(c >> 1) & 1][1], box[(c >> 2) & 1][2]};
      for (int k = 0; k < 3; k++)
        corners[c][k] = VecDot(corner, obj->mAxes[k]) + obj->mOrigin[k];
      int outside = 0;
      for (int p = 0; p < 4; p++)
        if (VecDot(gCurView.mFrustum[p].mNormal, corners[c]) - gCurView.mFrustum[p].mDist < 0)
          outside |= 1 << p;
      mask &= outside;
    }
    culled = mask ? 1 : 0;
  }
  RUNGUARD;
  return culled;
}

void CRModelMesh::mfOcclude()
{
  RGUARD("CRModelMesh::mfOcclude")
  {
    const CCObject* obj = gpCurObject;
    if (!mbLoaded || !obj || r_NoMeshModel.mIntValue)
      return;
    // A view model is drawn only in a view that is not a portal's.
    const bool viewModel = (obj->mFlags & FOB_VIEW_MODEL) != 0;
    if (viewModel && (!r_Hand.mIntValue || (gCurView.mFlags & VIEW_CLIP)))
      return;
    // The entity's number goes into the key; one that does not fit would take another's transform.
    if (gnCurEntity < 0 || gnCurEntity > MAX_REND_ENTITY)
      return;

    // Level of detail by distance, then the level's own box against the view.
    float d[3];
    for (int k = 0; k < 3; k++)
      d[k] = gCurView.mOrigin[k] - obj->mOrigin[k];
    CRModelMesh* level = mfLevelForDistance(sqrtf(VecDot(d, d)));
    const bool shadows = r_Shadows.mIntValue && gpRender &&
                         gpRender->mStencilBits > MIN_SHADOW_STENCIL_BITS && gpStencilShadowEffector &&
                         !viewModel && !(gHostView.mFlags & HOSTVIEW_NOWORLD);
    float corners[8][3];
    const bool seen = !level->mfCullModel(corners, obj);
    // A model outside the view may still throw its shadow into it (the culling filled the corners
    // when the model has a frame).
    if (!seen && !(shadows && level->mFrames.Num() && ShadowMayShow(corners, 8)))
      return;

    SEffector* ef = level->mpDrawEffector;
    if (!level->mpElement || !ef)
      return;
    const uint32_t entityBits = (uint32_t)gnCurEntity << REND_KEY_ENTITY_SHIFT;
    const int fog = level->mnFogVolume >= 0 && level->mnFogVolume <= MAX_REND_FOG ? level->mnFogVolume : 0;
    if (seen)
      RendItemAdd(ef->mSortKey | entityBits | (uint32_t)fog << REND_KEY_FOG_SHIFT, level->mpElement);

    // The shadow volume's item: the same triangles in the stencil-shadow effector's batch.
    if (shadows)
      RendItemAdd(gpStencilShadowEffector->mSortKey | entityBits, level->mpElement);
  }
  RUNGUARD;
}
