// The terrain's sectors: their heights, bounds and errors, statics, collision planes and cover
// textures; and the tree of boxes that holds them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/RendElements/TerrainGeometry.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/HostServices.h"
#include "Shared/RendMemory.h"
#include "Shared/VecMath.h"

// Made in static storage and never destroyed: its blocks belong to the host, which may be gone
// when the process ends.
alignas(TUArray<STerrainCoverPiece>) static unsigned char sCoverPieces[sizeof(TUArray<STerrainCoverPiece>)];
TUArray<STerrainCoverPiece>& gTerrainCoverPieces = *::new (sCoverPieces) TUArray<STerrainCoverPiece>();
STexPic* gpTerrainCoverTex;

namespace
{
const int kGrid = TERRAIN_SECTOR + 1;   // heights along a sector's side

// Gives back the room past the elements; an array without any is left as it is (a reallocation
// would copy the whole tree for nothing).
template <class T>
void Trim(TUArray<T>& a)
{
  if (a.ArrayMax == a.ArrayNum)
    return;
  a.ArrayMax = a.ArrayNum;
  a.Realloc((int)sizeof(T));
}

void SetVec(float* v, float x, float y, float z)
{
  v[0] = x, v[1] = y, v[2] = z;
}

// The world position of sector-local grid point (i, j).
void GridPoint(const STerrainSector* s, int i, int j, float* out)
{
  const CRETerrain* t = s->mpTerrain;
  SetVec(out, (float)(s->mnX + i) * t->ScaleX, (float)(s->mnY + j) * t->ScaleY, s->mfHeight(i, j));
}

// DXT block bytes of a texture's flags, 0 for plain texels.
int DxtBlockBytes(uint32_t flags)
{
  if (flags & FT_DXT1)
    return 8;
  return flags & (FT_DXT3 | FT_DXT5) ? 16 : 0;
}

// Where the piece of sector `index` starts along a side of `size` texels, pieces of `piece`
// texels laid `wrap` texels apart: wrapped into the texture, or 0 when the piece would run past
// its end. In 64 bits: a large wrap times the sector index would overflow an int.
int PieceOrigin(int64_t wrap, int index, int piece, int size)
{
  if (size <= 0)
    return 0;
  const int64_t origin = wrap * (int64_t)index % (int64_t)size;
  return origin + piece > size ? 0 : (int)origin;
}

// The piece's blocks of every level of a compressed texture, in one buffer; its size in `bytes`.
// Block rows and columns are kept inside each level and the levels inside the payload, so that
// nothing past the source is read, and the levels end at the payload's end or at 1 x 1.
uint8_t* CutDxtPiece(const STexPic* tex, int pw, int ph, int u, int v, int* bytes)
{
  const int block = DxtBlockBytes(tex->mFlags);
  const uint8_t* src = tex->Data;
  const size_t total = tex->mDataSize > 0 ? (size_t)tex->mDataSize : 0;
  size_t used = 0, out = 0;
  uint8_t* buffer = nullptr;
  int w = tex->mWidth, h = tex->mHeight;
  for (int level = 0; level < 32 && w > 0 && h > 0; level++)
  {
    const int bw = (w + 3) / 4, bh = (h + 3) / 4;
    const size_t levelBytes = (size_t)bw * bh * block;
    if (used + levelBytes > total)
      break;
    const int cw = (pw + 3) / 4 < bw ? (pw + 3) / 4 : bw, ch = (ph + 3) / 4 < bh ? (ph + 3) / 4 : bh;
    const int c0 = (u + 3) / 4 + cw <= bw ? (u + 3) / 4 : bw - cw;
    const int r0 = (v + 3) / 4 + ch <= bh ? (v + 3) / 4 : bh - ch;
    uint8_t* grown = (uint8_t*)RendAlloc(out + (size_t)cw * ch * block, "realloc");
    if (!grown)
      break;
    if (buffer)
      memcpy(grown, buffer, out);
    RendDelete(buffer);
    buffer = grown;
    for (int r = 0; r < ch; r++)
    {
      memcpy(buffer + out, src + used + ((size_t)(r0 + r) * bw + c0) * block, (size_t)cw * block);
      out += (size_t)cw * block;
    }
    used += levelBytes;
    if (w == 1 && h == 1)
      break;
    w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    pw = pw > 1 ? pw / 2 : 1, ph = ph > 1 ? ph / 2 : 1;
    u /= 2, v /= 2;
  }
  *bytes = (int)out;
  return buffer;
}

// The piece's rows of 32-bit texels.
uint8_t* CutTexelPiece(const STexPic* tex, int pw, int ph, int u, int v)
{
  uint8_t* pixels = (uint8_t*)RendAlloc((size_t)pw * ph * 4, "STerrainSector::mfMakeCoverTexture");
  if (!pixels)
    return nullptr;
  for (int r = 0; r < ph; r++)
    memcpy(pixels + (size_t)r * pw * 4, tex->Data + ((size_t)(v + r) * tex->mWidth + u) * 4,
           (size_t)pw * 4);
  return pixels;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Sectors.

int CRETerrain::mfBuildSectors()
{
  RGUARD("CRETerrain::mfBuildSectors")
  {
    // 1. Bounds that every sector widens.
    SetVec(mMins, 99999, 99999, 99999);
    SetVec(mMaxs, -99999, -99999, -99999);

    // 2. The sectors, X outer, Y inner.
    for (int x0 = 0; x0 < TWidth; x0 += TERRAIN_SECTOR)
    {
      for (int y0 = 0; y0 < THeight; y0 += TERRAIN_SECTOR)
      {
        void* block = RendNew(sizeof(STerrainSector));
        if (!block)
          continue;
        STerrainSector* s = new (block) STerrainSector{};
        s->mDist = 50;
        s->mnLod = s->mnGeomLod = TERRAIN_LOD_NONE;
        s->mfInit(x0, y0, this);
        s->mfBuildCollision();
        mSectors.AddItem(s);
      }
      if (x0 == 0)
        mnSectorsY = mSectors.Num();
    }

    // 3. The sides where traces meet walls between the sectors.
    Trim(mSectors);
    for (int i = 0; i < mSectors.Num(); i++)
      mSectors(i)->mfFindWallSides();

    // 4. The cover textures.
    mfBuildGeometry();
  }
  RUNGUARD;
  return 1;
}

void STerrainSector::mfInit(int x0, int y0, CRETerrain* terrain)
{
  // 1. The heights, with the lowest and highest; the levels' errors below read a local copy,
  // which an instrumented build reads without the checks of a block's.
  mpTerrain = terrain;
  mnX = x0, mnY = y0;
  mpHeights = (float*)RendAlloc(sizeof(float) * kGrid * kGrid, "STerrainSector::mfInit");
  if (!mpHeights)
    return;
  float h[kGrid * kGrid];
  float lo = 1000, hi = -1000;
  for (int i = 0; i < kGrid; i++)
    for (int j = 0; j < kGrid; j++)
    {
      const float v = terrain->mfGrid(x0 + i, y0 + j);
      h[i * kGrid + j] = v;
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
  memcpy(mpHeights, h, sizeof(h));

  // 2. Bounds and centre, and the terrain's.
  SetVec(mMins, x0 * terrain->ScaleX, y0 * terrain->ScaleY, lo);
  SetVec(mMaxs, (x0 + TERRAIN_SECTOR) * terrain->ScaleX, (y0 + TERRAIN_SECTOR) * terrain->ScaleY, hi);
  for (int k = 0; k < 3; k++)
  {
    mCenter[k] = (mMins[k] + mMaxs[k]) * 0.5f;
    terrain->mMins[k] = mMins[k] < terrain->mMins[k] ? mMins[k] : terrain->mMins[k];
    terrain->mMaxs[k] = mMaxs[k] > terrain->mMaxs[k] ? mMaxs[k] : terrain->mMaxs[k];
  }

  // 3. Each level's error: how far a grid point lies from the blend of its block's corners. The
  // blend at a corner is the corner's height (the heights are finite), so the corners are left
  // out, and level 0, whose blocks are all corners, shows none.
  mErr[0] = 0;
  for (int p = 1; p < 4; p++)
  {
    const int s = 1 << p;
    float worst = 0;
    for (int r = 0; r < TERRAIN_SECTOR; r += s)
      for (int c = 0; c < TERRAIN_SECTOR; c += s)
      {
        const float h00 = h[r * kGrid + c], h01 = h[r * kGrid + c + s];
        const float h10 = h[(r + s) * kGrid + c], h11 = h[(r + s) * kGrid + c + s];
        for (int i = 0; i <= s; i++)
        {
          const int corners = i == 0 || i == s ? 1 : 0;   // the row's ends are corners
          for (int j = corners; j <= s - corners; j++)
          {
            const float a = (float)i / s, b = (float)j / s;
            const float blend = (h00 * (1 - b) + h01 * b) * (1 - a) + (h10 * (1 - b) + h11 * b) * a;
            const float d = fabsf(h[(r + i) * kGrid + c + j] - blend);
            worst = d > worst ? d : worst;
          }
        }
      }
    mErr[p] = worst;
  }

  // 4. The statics the map places in the sector.
  const CRETerrain* t = terrain;
  const STexPic* light = t->mpLightmapTex;
  // The lit flag reads the lightmap's bytes only as far as the lightmap has them.
  const size_t lightBytes = !light || !light->Data ? 0
                            : DxtBlockBytes(light->mFlags) ? (size_t)(light->mDataSize > 0 ? light->mDataSize : 0)
                                                           : (size_t)light->mWidth * light->mHeight;
  for (int i = 0; i < TERRAIN_SECTOR && t->mpStaticMap; i++)
    for (int j = 0; j < TERRAIN_SECTOR; j++)
    {
      const int row = x0 + i, column = y0 + j;
      const uint8_t b = t->mpStaticMap[(size_t)row * t->TWidth + column];
      if (!b || b > t->mnStaticNames)
        continue;
      const size_t at = (size_t)row * t->TWidth + column;
      STerrainStatic st{};
      st.mHeight = t->mfGrid(row, column);
      st.mnRow = row, st.mnColumn = column;
      st.mbLit = at < lightBytes && light->Data[at] > 64 ? 1 : 0;
      st.mnIndex = b;
      mStatics.AddItem(st);
    }

  // 5. The level at the build's distance.
  mDist = 50;
  mnLod = 0;
  for (int p = 3; p >= 1; p--)
    if (mErr[p] < mDist * t->mLodFactor)
    {
      mnLod = (uint8_t)p;
      break;
    }

  // 6. The cover texture.
  if (!mnTexture)
    mfMakeCoverTexture();
}

// ---------------------------------------------------------------------------------------------
// Collision.

STerrainPlaneIndex::STerrainPlaneIndex()
{
  for (int i = 0; i <= kCells; i++)
    mFirst[i] = mLast[i] = -1;
}

namespace
{
// The index's cell along one component of a normal.
int NormalCell(double v)
{
  const int cell = (int)floor((v + 1) * (STerrainPlaneIndex::kSide / 2));
  return cell < 0 ? 0 : cell >= STerrainPlaneIndex::kSide ? STerrainPlaneIndex::kSide - 1 : cell;
}

// A plane's cell by its normal; the odd planes' list for a normal not of unit length.
int PlaneCell(const float* n)
{
  const double length2 = (double)n[0] * n[0] + (double)n[1] * n[1] + (double)n[2] * n[2];
  if (!(length2 >= 0.98 && length2 <= 1.02))
    return STerrainPlaneIndex::kCells;
  return (NormalCell(n[0]) * STerrainPlaneIndex::kSide + NormalCell(n[1])) *
             STerrainPlaneIndex::kSide +
         NormalCell(n[2]);
}

// How far from `normal` the unit normal of a plane can lie that holds the three points within 0.1
// and faces the same way (within the lookup's rounding); negative when the points bound it too
// loosely to be of use (close together, in a line, or beyond the float range).
//
// Both point differences u and v lie within 0.2 (and rounding) of such a plane, so the part of
// its normal in their plane is at most 0.2 (|u| + |v|) / |u x v| long; the rest lies along their
// plane's normal, facing as `normal` does (against it, the lookup's facing test fails).
double NormalReach(const float* normal, const float* p0, const float* p1, const float* p2)
{
  double u[3], v[3], n2 = 0, far = 0;
  for (int k = 0; k < 3; k++)
  {
    u[k] = (double)p1[k] - p0[k], v[k] = (double)p2[k] - p0[k];
    n2 += (double)normal[k] * normal[k];
  }
  for (const float* p : {p0, p1, p2})
    far = fmax(far, fabs((double)p[0]) + fabs((double)p[1]) + fabs((double)p[2]));
  const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                           u[0] * v[1] - u[1] * v[0]};
  const double area = sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
  const double lu = sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double lv = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(area > 0) || !(n2 >= 0.98 && n2 <= 1.02))
    return -1;
  // 0.2 and the rounding of the dot products, generously.
  const double slack = 0.2001 + 1e-6 * far;
  const double in = slack * (lu + lv) / area * 1.01 + 1e-6;
  const double facing =
      fabs(cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2]) / area;
  if (!(in <= 0.5) || !(facing >= 0.995))
    return -1;
  const double off = sqrt(fmax(0.0, n2 - 2 * facing + 1));   // `normal` from their plane's
  return (in + (1 - sqrt(0.98 - in * in)) + off) * 1.01 + 1e-3;
}

// Notes plane `plane` in the index, whose planes it follows; out of room, the index is given up.
void NotePlane(STerrainPlaneIndex* index, int plane, const float* normal)
{
  if (plane != index->mnPlanes || plane >= STerrainPlaneIndex::kRoom)
  {
    index->mnPlanes = -1;
    return;
  }
  const int cell = PlaneCell(normal);
  if (index->mLast[cell] < 0)
    index->mFirst[cell] = plane;
  else
    index->mNext[index->mLast[cell]] = plane;
  index->mLast[cell] = plane;
  index->mNext[plane] = -1;
  index->mnPlanes++;
}
}  // namespace

int TerrainFindPlane(STerrainCollision* c, const float* normal, float dist, const float* p0,
                     const float* p1, const float* p2, STerrainPlaneIndex* index)
{
  // The first plane facing the same way within 0.1 of the three points. A plane is given up at
  // the first test it fails, the first point first: most planes lie elsewhere.
  const int count = c->mPlanes.Num();
  const STerrainPlane* const planes = (const STerrainPlane*)c->mPlanes.Data;
  auto near = [](const STerrainPlane& p, const float* q) {
    const float d = VecDot(p.mNormal, q) - p.mDist;
    return d >= -0.1f && d <= 0.1f;
  };
  auto holds = [&](int i) {
    const STerrainPlane& p = planes[i];
    return near(p, p0) && !(VecDot(p.mNormal, normal) < 0) && near(p, p1) && near(p, p2);
  };
  if (index && index->mnPlanes != count)
    index = nullptr;   // not this record's, or given up
  const double reach = index ? NormalReach(normal, p0, p1, p2) : -1;
  int found = count;
  if (reach < 0)
  {
    for (int i = 0; i < count && found == count; i++)
      if (holds(i))
        found = i;
  }
  else
  {
    // Only the cells within reach of `normal`, and the odd planes; the lowest plane that holds.
    auto scan = [&](int cell) {
      for (int i = index->mFirst[cell]; i >= 0 && i < found; i = index->mNext[i])
        if (holds(i))
        {
          found = i;
          return;
        }
    };
    int lo[3], hi[3];
    for (int k = 0; k < 3; k++)
      lo[k] = NormalCell(normal[k] - reach), hi[k] = NormalCell(normal[k] + reach);
    for (int x = lo[0]; x <= hi[0]; x++)
      for (int y = lo[1]; y <= hi[1]; y++)
        for (int z = lo[2]; z <= hi[2]; z++)
          scan((x * STerrainPlaneIndex::kSide + y) * STerrainPlaneIndex::kSide + z);
    scan(STerrainPlaneIndex::kCells);
  }
  if (found < count)
    return found;

  STerrainPlane p{};
  for (int k = 0; k < 3; k++)
  {
    p.mNormal[k] = normal[k];
    if (normal[k] < 0)
      p.mSignBits |= 1 << k;
  }
  p.mDist = dist;
  p.mNearestNormal = VecNearestNormalIndex(normal);
  const int added = c->mPlanes.AddItem(p);
  if (index)
    NotePlane(index, added, normal);
  return added;
}

int TerrainPlaneFromPoints(STerrainCollision* c, const float* p0, const float* p1, const float* p2,
                           STerrainPlaneIndex* index)
{
  float a[3], b[3], n[3];
  for (int k = 0; k < 3; k++)
    a[k] = p2[k] - p0[k], b[k] = p1[k] - p0[k];
  VecCross(a, b, n);
  if (VecNormalize(n) == 0)
    return -1;
  return TerrainFindPlane(c, n, VecDot(n, p0), p0, p1, p2, index);
}

int TerrainEdgePlane(STerrainCollision* c, const STerrainFacet& facet, const float* a,
                     const float* b, STerrainPlaneIndex* index)
{
  const STerrainPlane& plane = c->mPlanes(facet.mnPlane);
  float edge[3], n[3], up[3];
  for (int k = 0; k < 3; k++)
    edge[k] = b[k] - a[k], up[k] = a[k] + 4 * plane.mNormal[k];
  VecCross(plane.mNormal, edge, n);
  VecNormalize(n);
  return TerrainFindPlane(c, n, VecDot(n, a), a, b, up, index);
}

void STerrainSector::mfBuildCollision()
{
  // 1. The record; rough sectors get finer quads.
  void* block = RendNew(sizeof(STerrainCollision));
  if (!block || !mpHeights)
  {
    RendDelete(block);
    return;
  }
  mpCollision = new (block) STerrainCollision{};
  STerrainCollision* c = mpCollision;
  const int f = mfQuadCells();
  // Room for the most a sector can have (two triangles a quad, each with its plane and three
  // edges), given back at the end: the arrays are not copied as they grow.
  const int quads = (TERRAIN_SECTOR / f) * (TERRAIN_SECTOR / f);
  c->mPlanes.Empty(8 * quads);
  c->mFacets.Empty(2 * quads);

  // Adds a facet of `n` corners on plane `plane`; a plane or edge the points do not make
  // (a degenerate quad) leaves the facet out rather than index with -1.
  // The planes by their normals' directions, for the lookups.
  STerrainPlaneIndex index;
  auto addFacet = [c, &index](int plane, const float* const* corners, int n) {
    if (plane < 0)
      return;
    STerrainFacet facet{};
    facet.mnPlane = plane;
    facet.mnEdges = n;
    for (int e = 0; e < n; e++)
      memcpy(facet.mCorners[e], corners[e], sizeof(facet.mCorners[e]));
    for (int k = 0; k < 2; k++)
    {
      facet.mMins[k] = 1e30f, facet.mMaxs[k] = -1e30f;
      for (int e = 0; e < n; e++)
      {
        facet.mMins[k] = fminf(facet.mMins[k], corners[e][k] - 1);
        facet.mMaxs[k] = fmaxf(facet.mMaxs[k], corners[e][k] + 1);
      }
    }
    for (int e = 0; e < n; e++)
    {
      facet.mEdges[e] = TerrainEdgePlane(c, facet, corners[e], corners[(e + 1) % n], &index);
      if (facet.mEdges[e] < 0)
        return;
    }
    c->mFacets.AddItem(facet);
  };

  // 2.-4. One facet for a flat quad, else two triangles.
  for (int t = 0; t < TERRAIN_SECTOR; t += f)
    for (int a = 0; a < TERRAIN_SECTOR; a += f)
    {
      float A[3], B[3], C[3], D[3];
      GridPoint(this, t, a, A);
      GridPoint(this, t, a + f, B);
      GridPoint(this, t + f, a + f, C);
      GridPoint(this, t + f, a, D);
      const int abc = TerrainPlaneFromPoints(c, A, B, C, &index);
      if (abc >= 0)
      {
        const STerrainPlane& p = c->mPlanes(abc);
        const float d = VecDot(p.mNormal, D) - p.mDist;
        if (d >= -0.1f && d <= 0.1f)
        {
          const float* quad[4] = {A, B, C, D};
          addFacet(abc, quad, 4);
          continue;
        }
      }
      const float* first[3] = {A, B, C};
      addFacet(abc, first, 3);
      const float* second[3] = {A, C, D};
      addFacet(TerrainPlaneFromPoints(c, A, C, D, &index), second, 3);
    }

  // 5. Bounds and trimmed arrays.
  for (int k = 0; k < 3; k++)
    c->mMins[k] = mMins[k] - 1, c->mMaxs[k] = mMaxs[k] + 1;
  Trim(c->mPlanes);
  Trim(c->mFacets);
}

// ---------------------------------------------------------------------------------------------
// Cover textures.

void STerrainSector::mfMakeCoverTexture()
{
  CRETerrain* t = mpTerrain;
  static const float kWhole[4] = {0, 0, 1, 1};
  memcpy(mCoverRect, kWhole, sizeof(mCoverRect));
  if (!gpRender || !t)
    return;
  // 1. The cover texture, its pixels kept in the record while pieces are cut.
  if (!gpTerrainCoverTex)
  {
    gpTerrainCoverTex = TerrainLoadTexture(t->CoverTex.Text(), TERRAIN_COVER_FLAGS | FT_NOUPLOAD);
    if (gpTerrainCoverTex)
      gpTerrainCoverTex->mFlags &= ~(uint32_t)(FT_NOUPLOAD | FT_HEIGHTBYTES);
  }
  STexPic* tex = gpTerrainCoverTex;
  if (!tex)
    return;
  // A piece larger than the cover texture cannot be cut from it: the whole texture it is.
  if (t->CoverWrap > tex->mWidth || t->CoverWrap > tex->mHeight)
  {
    if (gpConsole)
      gpConsole->LevelPrintf(3,
                             "CoverWrap (%d) larger than cover texture '%s' (%dx%d) for Terrain "
                             "(using 0)\n",
                             t->CoverWrap, t->CoverTex.Text() ? t->CoverTex.Text() : "",
                             tex->mWidth, tex->mHeight);
    t->CoverWrap = 0;
  }

  // 2. The piece's size.
  int pw = t->CoverWrap ? t->CoverWrap : tex->mWidth;
  int ph = t->CoverWrap ? t->CoverWrap : tex->mHeight;
  pw = pw < tex->mWidth ? pw : tex->mWidth;
  ph = ph < tex->mHeight ? ph : tex->mHeight;

  // 3. Its origin, repeating over the texture.
  const int u = PieceOrigin(t->CoverWrap, mnY / TERRAIN_SECTOR, pw, tex->mWidth);
  const int v = PieceOrigin(t->CoverWrap, mnX / TERRAIN_SECTOR, ph, tex->mHeight);
  if (tex->mWidth > 0 && tex->mHeight > 0)
  {
    mCoverRect[0] = (float)u / (float)tex->mWidth, mCoverRect[1] = (float)v / (float)tex->mHeight;
    mCoverRect[2] = (float)pw / (float)tex->mWidth, mCoverRect[3] = (float)ph / (float)tex->mHeight;
  }

  // 4. A piece already cut.
  for (int i = 0; i < gTerrainCoverPieces.Num(); i++)
    if (gTerrainCoverPieces(i).mnU == u && gTerrainCoverPieces(i).mnV == v)
    {
      mnTexture = gTerrainCoverPieces(i).mnTexture;
      return;
    }

  // 5. A new piece under the next name.
  mnTexture = (int)TERRAIN_TEX_BASE + gnTerrainTextures++;
  gTerrainCoverPieces.AddItem({u, v, mnTexture});
  uint8_t* pixels = nullptr;
  int bytes = 0;
  if (tex->Data && pw > 0 && ph > 0)
  {
    if (DxtBlockBytes(tex->mFlags))
      pixels = CutDxtPiece(tex, pw, ph, u, v, &bytes);
    else
      pixels = CutTexelPiece(tex, pw, ph, u, v);
  }

  // 6. The renderer makes the texture.
  if (pixels)
    gpRender->mfCreateSubTexture(mnTexture, pw, ph, tex, pixels, bytes);
  RendDelete(pixels);
}

// Gives the piece list's storage back: emptying keeps a block of no elements, which would
// outlive the host.
static void ReleaseCoverPieces()
{
  if (!gTerrainCoverPieces.Data)
    return;
  gTerrainCoverPieces.~TUArray<STerrainCoverPiece>();
  ::new (&gTerrainCoverPieces) TUArray<STerrainCoverPiece>();
}

void TerrainEndCoverCuts()
{
  ReleaseCoverPieces();
  if (gpTerrainCoverTex)
  {
    // Marked not loaded, the record owns nothing any more: the next texture to take it (the
    // video surface's, after a restart) would clear the pointers and lose the blocks.
    // A record that shows another's picture keeps saying so: it owns nothing to give back.
    const int borrowed = gpTerrainCoverTex->mbBorrowed;
    TexReleaseOwnedBuffers(gpTerrainCoverTex);
    gpTerrainCoverTex->mbBorrowed = borrowed;
    gpTerrainCoverTex->mLoaded = 0;
    gpTerrainCoverTex = nullptr;
  }
}

void CRETerrain::mfBuildGeometry()
{
  CRendElement::mfBuildGeometry();
  // 1. Everything is cut again.
  gpTerrainCoverTex = nullptr;
  ReleaseCoverPieces();

  // 2. In build order.
  for (int i = 0; i < mSectors.Num(); i++)
    if (mSectors(i))
      mSectors(i)->mfMakeCoverTexture();

  // 3. The cover texture's pixels are not needed any more; the next cut loads it again.
  TerrainEndCoverCuts();

  // 4. Geometry kept by the back-end belongs to the old pieces: given back, not just forgotten,
  // so that nothing it holds is lost. The whole cover texture is loaded again when needed.
  for (int i = 0; i < mSectors.Num(); i++)
    if (mSectors(i))
      mSectors(i)->mfReleaseGeometry();
  mpCoverTex = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The sector tree.

namespace
{
// A node's box: X, Y and Z of its lowest corner, then of its highest.
struct STreeBox
{
  float mMins[3], mMaxs[3];
};

// The address of node `self`'s list head, reckoned from the node's: a member access through the
// pointer would carry an instrumented build's alignment check for each node.
__attribute__((always_inline)) inline STerrainLink* TreeListHead(STerrainNode* self)
{
  return reinterpret_cast<STerrainLink*>(reinterpret_cast<uintptr_t>(self) +
                                         offsetof(STerrainNode, mSectorList));
}

// Node `self` of the tree made in `node` from `box`: a leaf with an empty list. Inlined, with
// every field and coordinate named rather than indexed or copied whole, so that the nodes of a
// subtree made together are plain locals, without the checks and copies that an instrumented
// build gives every indexed store and every copy of a record.
__attribute__((always_inline)) inline void MakeTreeLeaf(const STreeBox& box, STerrainNode* self,
                                                        STerrainNode& node)
{
  node.mMins[0] = box.mMins[0], node.mMins[1] = box.mMins[1], node.mMins[2] = box.mMins[2];
  node.mMaxs[0] = box.mMaxs[0], node.mMaxs[1] = box.mMaxs[1], node.mMaxs[2] = box.mMaxs[2];
  node.mnAxis = -1;
  node.mSplit = 0;
  node.mpChild[0] = node.mpChild[1] = nullptr;
  node.mSectorList.mpNext = node.mSectorList.mpPrev = TreeListHead(self);
  node.mSectorList.mpSector = nullptr;
  node.mnSectors = 0;
}

// Node `self` made from `box` and split along the longer side (Y when equal) in the middle: the
// halves above and below the split, for its children at `upper` and `lower`.
__attribute__((always_inline)) inline void MakeTreeSplit(const STreeBox& box, STerrainNode* self,
                                                         STerrainNode* upper, STerrainNode* lower,
                                                         STerrainNode& node, STreeBox& upperBox,
                                                         STreeBox& lowerBox)
{
  MakeTreeLeaf(box, self, node);
  const bool alongX = box.mMaxs[0] - box.mMins[0] > box.mMaxs[1] - box.mMins[1];
  const float split = alongX ? (box.mMins[0] + box.mMaxs[0]) * 0.5f : (box.mMins[1] + box.mMaxs[1]) * 0.5f;
  upperBox.mMins[0] = alongX ? split : box.mMins[0];
  upperBox.mMins[1] = alongX ? box.mMins[1] : split;
  upperBox.mMins[2] = box.mMins[2];
  upperBox.mMaxs[0] = box.mMaxs[0], upperBox.mMaxs[1] = box.mMaxs[1], upperBox.mMaxs[2] = box.mMaxs[2];
  lowerBox.mMins[0] = box.mMins[0], lowerBox.mMins[1] = box.mMins[1], lowerBox.mMins[2] = box.mMins[2];
  lowerBox.mMaxs[0] = alongX ? split : box.mMaxs[0];
  lowerBox.mMaxs[1] = alongX ? box.mMaxs[1] : split;
  lowerBox.mMaxs[2] = box.mMaxs[2];
  node.mnAxis = alongX ? 0 : 1;
  node.mSplit = split;
  node.mpChild[0] = upper;
  node.mpChild[1] = lower;
}

// The last three levels of the tree from node `at`, whose box is `box`: seven nodes in preorder
// (the upper half first), made in `sub`.
__attribute__((always_inline)) inline void MakeTreeBottom(const STreeBox& box, STerrainNode* at,
                                                          STerrainNode* sub)
{
  STreeBox upper, lower, halves[4];
  MakeTreeSplit(box, at, at + 1, at + 4, sub[0], upper, lower);
  MakeTreeSplit(upper, at + 1, at + 2, at + 3, sub[1], halves[0], halves[1]);
  MakeTreeSplit(lower, at + 4, at + 5, at + 6, sub[4], halves[2], halves[3]);
  MakeTreeLeaf(halves[0], at + 2, sub[2]);
  MakeTreeLeaf(halves[1], at + 3, sub[3]);
  MakeTreeLeaf(halves[2], at + 5, sub[5]);
  MakeTreeLeaf(halves[3], at + 6, sub[6]);
}
}  // namespace

int CRETerrain::mfAddNode(int depth, const float* mins, const float* maxs)
{
  // Made in the room the tree was given, which does not move. The node is put together in a local
  // and stored in one copy once its children are made: of the tree's 8191 nodes, each store
  // through a pointer would carry the checks of an instrumented build.
  if (mNodes.ArrayNum >= mNodes.ArrayMax)
    return -1;
  const int index = mNodes.ArrayNum++;
  STerrainNode* const node = (STerrainNode*)mNodes.Data + index;
  const STreeBox box = {{mins[0], mins[1], mins[2]}, {maxs[0], maxs[1], maxs[2]}};
  // The last four levels, fifteen nodes of every sixteen of the tree, in straight code and one
  // store; the last three alone when a subtree is begun there.
  const int last = depth == TERRAIN_TREE_DEPTH - 3 ? 15 : depth == TERRAIN_TREE_DEPTH - 2 ? 7 : 0;
  if (last && mNodes.ArrayMax - index >= last)
  {
    mNodes.ArrayNum += last - 1;
    STerrainNode sub[15];
    if (last == 7)
      MakeTreeBottom(box, node, sub);
    else
    {
      STreeBox upper, lower;
      MakeTreeSplit(box, node, node + 1, node + 8, sub[0], upper, lower);
      MakeTreeBottom(upper, node + 1, sub + 1);
      MakeTreeBottom(lower, node + 8, sub + 8);
    }
    memcpy(node, sub, sizeof(STerrainNode) * (size_t)last);
    return index;
  }
  // Above them, split where the levels below split, the children made in turn; a node whose
  // children found no room stays a leaf.
  STerrainNode made;
  if (depth >= TERRAIN_TREE_DEPTH)
    MakeTreeLeaf(box, node, made);
  else
  {
    STreeBox upper, lower;
    MakeTreeSplit(box, node, nullptr, nullptr, made, upper, lower);
    const int upperIndex = mfAddNode(depth + 1, upper.mMins, upper.mMaxs);
    const int lowerIndex = mfAddNode(depth + 1, lower.mMins, lower.mMaxs);
    if (upperIndex >= 0 && lowerIndex >= 0)
    {
      made.mpChild[0] = (STerrainNode*)mNodes.Data + upperIndex;
      made.mpChild[1] = (STerrainNode*)mNodes.Data + lowerIndex;
    }
    else
      MakeTreeLeaf(box, node, made);
  }
  memcpy(node, &made, sizeof(made));
  return index;
}

void CRETerrain::mfCreateTree()
{
  RGUARD("CRETerrain::mfCreateTree")
  {
    // 1. The root's box; room for the whole tree at once, so that no node moves while it is
    // made. Without that room there is no tree (the allocator has said why).
    mNodes.Empty();
    if (!mSectors.Num())
      return;
    const int nodes = (1 << (TERRAIN_TREE_DEPTH + 1)) - 1;
    mNodes.Empty(nodes);
    if (mNodes.ArrayMax < nodes)
    {
      mNodes.Empty();
      return;
    }
    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++)
      mins[k] = mMins[k] - 1, maxs[k] = mMaxs[k] + 1;

    // 2. The nodes.
    mfAddNode(0, mins, maxs);

    // 3. Every sector into the deepest node that holds it.
    for (int i = 0; i < mSectors.Num(); i++)
      if (mSectors(i))
        mSectors(i)->mfLinkToTree();
  }
  RUNGUARD;
}

void STerrainSector::mfLinkToTree()
{
  CRETerrain* t = mpTerrain;
  if (!t || !t->mNodes.Num())
    return;
  float mins[3], maxs[3];
  for (int k = 0; k < 3; k++)
    mins[k] = mMins[k] + 1, maxs[k] = mMaxs[k] - 1;
  STerrainNode* node = &t->mNodes(0);
  node->mnSectors++;
  while (node->mnAxis >= 0)
  {
    const int a = node->mnAxis;
    if (mins[a] > node->mSplit)
      node = node->mpChild[0];
    else if (maxs[a] >= node->mSplit)
      break;
    else
      node = node->mpChild[1];
    node->mnSectors++;
  }
  // At the front of the node's list.
  STerrainLink* head = &node->mSectorList;
  mLink.mpSector = this;
  mLink.mpNext = head->mpNext;
  mLink.mpPrev = head;
  head->mpNext->mpPrev = &mLink;
  head->mpNext = &mLink;
}

void STerrainSector::mfFree()
{
  mnLod = TERRAIN_LOD_NONE;
  mStatics.Empty();
  RendDelete(mpHeights);
  mpHeights = nullptr;
  mfReleaseGeometry();
  if (mpCollision)
  {
    mpCollision->~STerrainCollision();
    RendDelete(mpCollision);
    mpCollision = nullptr;
  }
}
