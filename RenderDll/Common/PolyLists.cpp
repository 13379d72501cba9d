// The polygon lists: world and screen polygons added by effector, the effector quads of the 2D
// layer (pictures drawn with an effector, the fonts' glyphs), the 2D flush that draws the screen
// polygons batch by batch, and the world polygons' render items.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/ClientPoly.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
const uint32_t kKeyEffectorShift = 7;
const uint32_t kKeyEffectorMask = 0x7FF;

// The effector of an id of the table; null for an id outside it or an empty entry.
SEffector* EffectorOfId(int id)
{
  return id >= 0 && id < gEffectors.Num() ? gEffectors[id] : nullptr;
}

// A polygon the lists can take: a known effector and a vertex count that its entry holds. A count
// below 3 has no triangle; one above the entry's room would be cut short, so both are refused.
bool PolyAccepted(const char* op, int id, int count, const float* verts)
{
  if (!EffectorOfId(id))
  {
    gpConsole->LevelPrintf(3, "%s: bad effector id %d\n", op, id);
    return false;
  }
  if (!verts)
  {
    gpConsole->LevelPrintf(3, "%s: no vertices given\n", op);
    return false;
  }
  if (count < 3 || count > MAX_CLIENTPOLY_VERTS)
  {
    gpConsole->LevelPrintf(3, "%s: polygon of %d vertices refused (3 to %d)\n", op, count,
                           MAX_CLIENTPOLY_VERTS);
    return false;
  }
  return true;
}

// The entry's header: its effector and fan.
void FillHeader(SClientPolyHeader& poly, int id, int count)
{
  poly.mpEffector = gEffectors[id];
  poly.mnVerts = (int16_t)count;
  poly.mnIndices = (int16_t)ClientPolyFan(count, poly.mIndices);
}

// The texture size a partial quad measures its source rectangle against: the effector's first
// texture, 64 x 64 without one.
void PartialTextureSize(const SEffector* ef, int* width, int* height)
{
  *width = *height = 64;
  EffectorFontTextureSize(ef, width, height);
  if (*width <= 0 || *height <= 0)
    *width = *height = 64;
}

// One screen vertex handed in: x, y, colour, s, t.
struct SScreenVertexIn
{
  float mX, mY;
  uint32_t mColor;
  float mS, mT;
};
static_assert(sizeof(SScreenVertexIn) == 20, "5 words a vertex");

// The corners of a screen rectangle in the effector quads' order, with the texture rectangle
// [s0, s1] x [t0, t1].
void ScreenQuad(SScreenVertexIn (&q)[4], const SPicRect& r, float s0, float t0, float s1, float t1,
                uint32_t colour)
{
  // The far edges are summed in 64 bits: the host's ints may add up past an int.
  const float x0 = (float)r.x, y0 = (float)r.y;
  const float x1 = (float)((int64_t)r.x + r.width), y1 = (float)((int64_t)r.y + r.height);
  q[0] = {x0, y0, colour, s0, t0};
  q[1] = {x1, y0, colour, s1, t0};
  q[2] = {x1, y1, colour, s1, t1};
  q[3] = {x0, y1, colour, s0, t1};
}

// An effector the host may draw with: given, and held by the table (a handle kept past a free of
// its effector is refused, never read).
bool DrawableEffector(const char* op, const SEffector* ef)
{
  if (!ef)
  {
    gpConsole->LevelPrintf(3, "%s: NULL effector\n", op);
    return false;
  }
  if (!EffectorIsLive(ef))
  {
    gpConsole->LevelPrintf(3, "%s: effector not loaded (freed with the resources)\n", op);
    return false;
  }
  return true;
}

uint32_t PackedOrWhite(const float* colour)
{
  static const float kWhite[4] = {1, 1, 1, 1};
  return ClientPolyPackColor(colour ? colour : kWhite);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// The lists.

void CRender3D::mfClearPolys()
{
  gnClientPolys = 0;
  gnClientPolys2D = 0;
}

void CRender3D::mfAddPoly(int id, int count, const float* verts)
{
  if (gnClientPolys >= MAX_CLIENTPOLYS || !PolyAccepted("CRender3D::mfAddPoly", id, count, verts))
    return;
  CREClientPoly& poly = gClientPolys[gnClientPolys];
  FillHeader(poly, id, count);
  // Handed in as x, y, z, colour, s, t.
  for (int i = 0; i < count; i++)
  {
    const float* in = verts + 6 * i;
    SClientPolyVertex& v = poly.mVerts[i];
    memcpy(v.mPos, in, sizeof(v.mPos));
    memcpy(v.mColor, in + 3, sizeof(v.mColor));
    v.mSt[0] = in[4];
    v.mSt[1] = in[5];
  }
  gnClientPolys++;
}

void CRender3D::mfAddPoly2D(int id, int count, const float* verts)
{
  if (gnClientPolys2D >= MAX_CLIENTPOLYS ||
      !PolyAccepted("CRender3D::mfAddPoly2D", id, count, verts))
    return;
  CREClientPoly2D& poly = gClientPolys2D[gnClientPolys2D];
  FillHeader(poly, id, count);
  // Handed in as x, y, colour, s, t.
  for (int i = 0; i < count; i++)
  {
    SScreenVertexIn in;
    memcpy(&in, verts + 5 * i, sizeof(in));
    SClientPoly2DVertex& v = poly.mVerts[i];
    v.mPos[0] = in.mX;
    v.mPos[1] = in.mY;
    memcpy(v.mColor, &in.mColor, sizeof(v.mColor));
    v.mSt[0] = in.mS;
    v.mSt[1] = in.mT;
  }
  gnClientPolys2D++;
}

namespace
{
// Moves the polygons of `ef` out of a pool, keeping the others in their order, and writes where
// each kept one went (-1 for a dropped one) into `moved`.
template <class TPoly>
void DropPoolPolys(const SEffector* ef, TPoly* pool, int* count, int* moved)
{
  int kept = 0;
  for (int i = 0; i < *count; i++)
  {
    moved[i] = pool[i].mpEffector == ef ? -1 : kept;
    if (moved[i] < 0)
      continue;
    if (kept != i)
    {
      static_cast<SClientPolyHeader&>(pool[kept]) = pool[i];
      memcpy(pool[kept].mVerts, pool[i].mVerts, sizeof(pool[i].mVerts));
    }
    kept++;
  }
  *count = kept;
}

// Where an element of `pool` went when the pool moved (null when it was dropped); any other
// element stays where it is.
template <class TPoly>
CRendElement* MovedPoly(CRendElement* re, TPoly* pool, int count, const int* moved)
{
  const uintptr_t at = (uintptr_t)re, first = (uintptr_t)static_cast<CRendElement*>(pool);
  if (at < first || at >= first + (uintptr_t)count * sizeof(TPoly))
    return re;
  const int i = (int)((at - first) / sizeof(TPoly));
  return moved[i] < 0 ? nullptr : static_cast<CRendElement*>(&pool[moved[i]]);
}
}  // namespace

void ForgetEffectorPolys(const SEffector* ef)
{
  if (!ef)
    return;
  // Its polygons leave the pools; the others keep their order.
  static int movedWorld[MAX_CLIENTPOLYS], movedScreen[MAX_CLIENTPOLYS];
  const int world = gnClientPolys, screen = gnClientPolys2D;
  DropPoolPolys(ef, gClientPolys, &gnClientPolys, movedWorld);
  DropPoolPolys(ef, gClientPolys2D, &gnClientPolys2D, movedScreen);

  // The items keyed by it go too; an item of a kept polygon follows it to its new place.
  const uint32_t id = (uint32_t)ef->mId & kKeyEffectorMask;
  const int items = gnRendItems < MAX_REND_ITEMS ? gnRendItems : MAX_REND_ITEMS;
  int kept = 0;
  for (int i = 0; i < items; i++)
  {
    SRendItem item = gRendItems[i];
    if (ef->mId >= 0 && ((item.mSortKey >> kKeyEffectorShift) & kKeyEffectorMask) == id)
      continue;
    item.mpRE = MovedPoly(item.mpRE, gClientPolys, world, movedWorld);
    item.mpRE = MovedPoly(item.mpRE, gClientPolys2D, screen, movedScreen);
    if (item.mpRE)
      gRendItems[kept++] = item;
  }
  if (gnRendItems > 0)
    gnRendItems = kept;
}

void AddWorldPolys()
{
  // Each polygon not outside the frustum, with the first fog volume its box reaches.
  for (int i = 0; i < gnClientPolys; i++)
  {
    CREClientPoly& poly = gClientPolys[i];
    float mins[3], maxs[3];
    memcpy(mins, poly.mVerts[0].mPos, sizeof(mins));
    memcpy(maxs, mins, sizeof(maxs));
    for (int v = 1; v < poly.mnVerts; v++)
      for (int k = 0; k < 3; k++)
      {
        mins[k] = poly.mVerts[v].mPos[k] < mins[k] ? poly.mVerts[v].mPos[k] : mins[k];
        maxs[k] = poly.mVerts[v].mPos[k] > maxs[k] ? poly.mVerts[v].mPos[k] : maxs[k];
      }
    if (ClientPolyOcclude(mins, maxs))
      continue;
    const int fog = gpWorld ? OverlappingFogVolume(gpWorld, mins, maxs) : 0;
    RenderListAdd(&poly, 0, poly.mpEffector, fog);
  }
}

// ---------------------------------------------------------------------------------------------
// Effector quads.

int CRender3D::mfDrawEfForName(const char* name, int x, int y, int w, int h, const float* colour)
{
  return mfDrawEf(mfEfForName(name, -1, 6, 0), x, y, w, h, colour);
}

int CRender3D::mfDrawEfForNum(int id, int x, int y, int w, int h, const float* colour)
{
  SEffector* ef = EffectorOfId(id);
  return mfDrawEf(ef ? ef : gpDefaultEffector, x, y, w, h, colour);
}

int CRender3D::mfDrawEf(SEffector* ef, int x, int y, int w, int h, const float* colour)
{
  int drawn = 0;
  RGUARD("CRender3D::mfDrawEf")
  {
    // A closed renderer has no batch to fill: nothing is queued, and 0 says so.
    if (!mbOpened)
      return 0;
    if (!DrawableEffector("CRender3D::mfDrawEf", ef))
      return 0;
    SScreenVertexIn q[4];
    ScreenQuad(q, SPicRect{x, y, w, h}, 0, 0, 1, 1, PackedOrWhite(colour));
    mfAddPoly2D(ef->mId, 4, (const float*)q);
    drawn = 1;
  }
  RUNGUARD;
  return drawn;
}

int CRender3D::mfDrawPartialEfForName(const char* name, SPicRect* dst, SPicRect* src,
                                      const float* colour)
{
  return mfDrawPartialEf(mfEfForName(name, -1, 6, 0), dst, src, colour, 0, 0);
}

int CRender3D::mfDrawPartialEfForNum(int id, SPicRect* dst, SPicRect* src, const float* colour)
{
  return mfDrawPartialEf(EffectorOfId(id), dst, src, colour, 0, 0);
}

int CRender3D::mfDrawPartialEf(SEffector* ef, SPicRect* dst, SPicRect* src, const float* colour,
                               float scaleS, float scaleT)
{
  int drawn = 0;
  RGUARD("CRender3D::mfDrawPartialEf")
  {
    // A closed renderer has no batch to fill: nothing is queued, and 0 says so.
    if (!mbOpened)
      return 0;
    if (!DrawableEffector("CRender3D::mfDrawPartialEf", ef))
      return 0;
    // Scales that are not numbers give no texture rectangle: nothing is drawn.
    if (!dst || !src || !std::isfinite(scaleS) || !std::isfinite(scaleT))
      return 0;

    // The texture rectangle: scaled texels, or texels of the effector's texture; a negative
    // source size becomes the whole size and is written back. Far edges are summed in 64 bits.
    float s0, t0, s1, t1;
    if (scaleS != 0.0f)
    {
      if (src->width < 0)
        src->width = PicSizeOf(1.0f / scaleS);
      if (src->height < 0)
        src->height = scaleT != 0.0f ? PicSizeOf(1.0f / scaleT) : 0;
      s0 = scaleS * (float)src->x;
      s1 = scaleS * (float)((int64_t)src->x + src->width);
      t0 = scaleT * (float)src->y;
      t1 = scaleT * (float)((int64_t)src->y + src->height);
    }
    else
    {
      int width, height;
      PartialTextureSize(ef, &width, &height);
      if (src->width < 0)
        src->width = width;
      if (src->height < 0)
        src->height = height;
      s0 = (float)src->x / (float)width;
      s1 = (float)((int64_t)src->x + src->width) / (float)width;
      t0 = (float)src->y / (float)height;
      t1 = (float)((int64_t)src->y + src->height) / (float)height;
    }

    SScreenVertexIn q[4];
    ScreenQuad(q, *dst, s0, t0, s1, t1, PackedOrWhite(colour));
    mfAddPoly2D(ef->mId, 4, (const float*)q);
    drawn = 1;
  }
  RUNGUARD;
  return drawn;
}

// ---------------------------------------------------------------------------------------------
// The 2D flush.

void CRender3D::mfClearRendItems()
{
  gnRendItems = 0;
  mfClearPolys();
}

void CRender3D::mfFlush2D(int sort)
{
  // A closed renderer has no batch to fill.
  if (!mbOpened)
    return;
  // The screen polygons join the items already listed.
  for (int i = 0; i < gnClientPolys2D; i++)
    RendItemAdd(gClientPolys2D[i].mpEffector->mSortKey, &gClientPolys2D[i]);
  if (gnRendItems <= 0)
    return;
  if (sort)
    SortRendItems(gRendItems, gnRendItems);

  // A screen batch for each run of one effector.
  SEffector* current = nullptr;
  uint32_t lastKey = 0;
  for (int i = 0; i < gnRendItems; i++)
  {
    const SRendItem& item = gRendItems[i];
    if (i == 0 || item.mSortKey != lastKey)
    {
      lastKey = item.mSortKey;
      SEffector* ef = EffectorOfId((int)((item.mSortKey >> kKeyEffectorShift) & kKeyEffectorMask));
      if (ef != current)
      {
        if (current)
          mfRB_End();
        current = ef;
        if (ef)
          mfRB_Reset(ef);
      }
    }
    if (current && item.mpRE)
      item.mpRE->mfFillRB();
  }

  // The last batch, then the lists and items are empty again.
  if (current)
    mfRB_End();
  mfClearRendItems();
}
