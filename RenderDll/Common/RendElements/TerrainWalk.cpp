// The terrain each frame: its occlusion as an entity, the walk of the sector tree against the
// view, the level of detail per sector and the evening-out between neighbours, the sector
// geometry rules that both back-ends draw, and the status block.
#include <cmath>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/RendElements/TerrainGeometry.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"

STerrainStats gTerrainStats;

namespace
{
// The box's place against the view's side planes: 0 inside, 1 crossing, 2 outside.
int CullTerrainBox(const float* mins, const float* maxs)
{
  if (r_NoCull.mIntValue)
    return 1;
  int result = 0;
  for (const SPlane& plane : gCurView.mFrustum)
  {
    const int side = BoxPlaneSide(mins, maxs, &plane);
    if (side == 2)
      return 2;
    if (side == 3)
      result = 1;
  }
  return result;
}

uint8_t FrameByte()
{
  return (uint8_t)(gnFrameID & 0xFF);
}

// Where the terrain being walked stands: its object's origin. The sectors are built around the
// terrain's own corner and drawn at the object's transform, so the view is taken to the terrain's
// space for the culling, the distances and the fades; zero outside a walk.
float sPlace[3];

// A box of terrain space in the view's space.
void Placed(const float* mins, const float* maxs, float* outMins, float* outMaxs)
{
  for (int k = 0; k < 3; k++)
    outMins[k] = mins[k] + sPlace[k], outMaxs[k] = maxs[k] + sPlace[k];
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Occlusion.

int CRETerrain::mfOcclude(CCObject* obj, SEffector* ef)
{
  // 1. Terrains may be switched off.
  if (!r_Terrains.mIntValue || !obj)
    return 1;

  // 2. The box where the object stands.
  float mins[3], maxs[3];
  for (int k = 0; k < 3; k++)
    mins[k] = mMins[k] + obj->mOrigin[k], maxs[k] = mMaxs[k] + obj->mOrigin[k];
  const int side = CullTerrainBox(mins, maxs);
  if (side == 2)
  {
    gTerrainStats.mnCulled++;
    return 1;
  }

  // 3. Seen: an item with the effector's key, or the answer for a caller that forms the key. The
  // view's bounds take the terrain in, which need not lie within the leaves of its surface: the
  // shadows cast over it reach it.
  ViewBoundsTakeIn(mins, maxs);
  if (side == 0)
    gTerrainStats.mnInside++;
  else
    gTerrainStats.mnCrossing++;
  if (!ef)
    return 0;
  const int entity = AppendFrameEntity(obj);
  if (entity >= 0)
    RendItemAdd(ef->mSortKey | (uint32_t)entity << REND_KEY_ENTITY_SHIFT, this);
  return 1;
}

int CRETerrain::mfOccludeObject(CCObject* obj)
{
  return mfOcclude(obj, nullptr);
}

void CRETerrain::mfAddSurface(void* surface)
{
  const SSurface* s = static_cast<const SSurface*>(surface);
  if (s)
    mfOcclude(s->mpObject, s->mpEffector);
}

void CRETerrain::mfAddSurfaceLit(void* surface, int)
{
  mfAddSurface(surface);
}

CRendElement* CRETerrain::mfCreateObject(SEffector* ef, void* surface, void* rec)
{
  return WorldEffectCreateObject(ef, surface, rec);
}

// ---------------------------------------------------------------------------------------------
// The walk.

void CRETerrain::mfFillRB()
{
  mfWalk();
}

int CRETerrain::mfWalk()
{
  // 1. A new frame's choice.
  if (gpRender)
    gpRender->mnRendEffectors++;
  mVisible.Empty();
  mbLowOrNear = 0;
  if (!mNodes.Num())
    return 1;

  // 2.-4. The tree, the levels, the drawing, where the current object stands.
  for (int k = 0; k < 3; k++)
    sPlace[k] = gpCurObject ? gpCurObject->mOrigin[k] : 0.0f;
  mfWalkNode(&mNodes(0), 15);
  TerrainEndCoverCuts();
  mfSmoothLods();
  mfDrawSectors();
  for (float& p : sPlace)
    p = 0;
  return mbLowOrNear | (mVisible.Num() ? 0 : 1);
}

void CRETerrain::mfWalkNode(STerrainNode* node, int mask)
{
  // A subtree without sectors adds nothing: of the tree's 8191 nodes, most lie below the sectors.
  if (!node->mnSectors)
    return;
  if (!r_NoCull.mIntValue)
    for (int k = 0; k < 4; k++)
    {
      if (!(mask & (1 << k)))
        continue;
      float mins[3], maxs[3];
      Placed(node->mMins, node->mMaxs, mins, maxs);
      const int side = BoxPlaneSide(mins, maxs, &gCurView.mFrustum[k]);
      if (side == 2)
        return;
      if (side == 1)
        mask &= ~(1 << k);
    }
  if (node->mnAxis >= 0)
  {
    mfWalkNode(node->mpChild[0], mask);
    mfWalkNode(node->mpChild[1], mask);
  }
  mfAddNodeSectors(node);
}

void CRETerrain::mfAddNodeSectors(STerrainNode* node)
{
  // Linked at the front, so the order of linking is from the back.
  for (STerrainLink* l = node->mSectorList.mpPrev; l != &node->mSectorList; l = l->mpPrev)
  {
    STerrainSector* s = l->mpSector;
    // 1.-2. In view and in range.
    float mins[3], maxs[3];
    Placed(s->mMins, s->mMaxs, mins, maxs);
    if (CullBox(mins, maxs))
      continue;
    float d[3];
    for (int k = 0; k < 3; k++)
      d[k] = s->mCenter[k] + sPlace[k] - gCurView.mOrigin[k];
    s->mDist = sqrtf(VecDot(d, d));
    if (s->mDist > MaxDistance)
      continue;
    s->mnFrame = FrameByte();

    // 4. The coarsest level whose error the distance hides; full detail up close.
    int level = 0;
    if (s->mDist >= 48)
      for (int p = 3; p >= 1; p--)
        if (s->mErr[p] < s->mDist * mLodFactor)
        {
          level = p;
          break;
        }

    // 5. A sector first seen gets its cover texture.
    if (!s->mnTexture)
      s->mfMakeCoverTexture();

    // 6.-7. Far or drowned sectors are coarse; low or near ones are reported.
    if (s->mDist > mFarDistance || s->mMins[2] < WaterLevel)
      level = 3;
    s->mnLod = (uint8_t)level;
    if (s->mMaxs[2] < WaterLevel || s->mDist < mNearDistance)
      mbLowOrNear |= 1;
    mVisible.AddItem(s);
  }
}

STerrainSector* CRETerrain::mfSector(int i, int j) const
{
  if (i < 0 || j < 0 || i >= mfSectorsX() || j >= mnSectorsY)
    return nullptr;
  const int at = i * mnSectorsY + j;
  return at < mSectors.Num() ? mSectors(at) : nullptr;
}

STerrainSector* STerrainSector::mfNeighbour(int di, int dj) const
{
  return mpTerrain->mfSector(mnX / TERRAIN_SECTOR + di, mnY / TERRAIN_SECTOR + dj);
}

void STerrainSector::mfLimitLod(int level)
{
  if (mnFrame != FrameByte() || mnLod >= TERRAIN_LOD_NONE || mnLod <= level + 1)
    return;
  mnLod = (uint8_t)(level + 1);
  static const int kSteps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (const auto& step : kSteps)
    if (STerrainSector* n = mfNeighbour(step[0], step[1]))
      n->mfLimitLod(mnLod);
}

void CRETerrain::mfSmoothLods()
{
  static const int kSteps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int v = 0; v < mVisible.Num(); v++)
  {
    STerrainSector* s = mVisible(v);
    for (const auto& step : kSteps)
      if (STerrainSector* n = s->mfNeighbour(step[0], step[1]))
        n->mfLimitLod(s->mnLod);
  }
}

int STerrainSector::mfCoarserNeighbours() const
{
  static const int kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  int flags = 0;
  for (int k = 0; k < 4; k++)
  {
    const STerrainSector* n = mfNeighbour(kSteps[k][0], kSteps[k][1]);
    if (n && n->mnLod > mnLod && n->mnLod < TERRAIN_LOD_NONE)
      flags |= 1 << k;
  }
  return flags;
}

// ---------------------------------------------------------------------------------------------
// Geometry the back-ends draw.

void TerrainVertexAt(const STerrainSector* s, int i, int j, STerrainVertex* v)
{
  const CRETerrain* t = s->mpTerrain;
  v->mPos[0] = (float)(s->mnX + i) * t->ScaleX;
  v->mPos[1] = (float)(s->mnY + j) * t->ScaleY;
  v->mPos[2] = s->mfHeight(i, j);
  v->mSt[0] = (float)j / TERRAIN_SECTOR;
  v->mSt[1] = (float)i / TERRAIN_SECTOR;
  v->mDetail[0] = (float)j * t->ScaleDetail;
  v->mDetail[1] = (float)i * t->ScaleDetail;
}

float TerrainFadeAlpha(const STerrainSector* s, int i, int j)
{
  const CRETerrain* t = s->mpTerrain;
  // The cell is tested as a float: a camera far off (or an offset that is not a number, from a
  // place gone wrong) is past the table, not an int that does not fit.
  const float row = (float)(s->mnX + i) - t->mCamOffsetX;
  const float column = (float)(s->mnY + j) - t->mCamOffsetY;
  float d;
  if (!(row > -1.0f && column > -1.0f && row < (float)t->THeight && column < (float)t->TWidth) ||
      !t->mpDistTable)
    d = (float)(t->mnHalfWidth + t->THeight / 2);
  else
    d = t->mpDistTable[(size_t)(int)row * t->TWidth + (int)column];
  const float alpha = 16.0f - d * t->mFadeScale;
  return alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
}

void TerrainSetCamera(CRETerrain* t, const float* origin)
{
  // In cells from the terrain's corner, as the distance table counts them.
  t->mCamOffsetX = (origin[0] - sPlace[0]) / t->ScaleX - (float)t->mnHalfWidth;
  t->mCamOffsetY = (origin[1] - sPlace[1]) / t->ScaleY - (float)t->mnHalfWidth;
}

int TerrainEdgeStrip(int edge, int step, int flags, int (*points)[2])
{
  const int l = step, last = TERRAIN_SECTOR;
  const bool moved = (flags & (1 << edge)) != 0;
  int n = 0;
  for (int k = 0; k <= last; k += l)
  {
    const bool odd = ((k / l) & 1) != 0 && moved;
    switch (edge)
    {
      case TERRAIN_EDGE_PX:
        points[n][0] = last - l, points[n][1] = k, n++;
        points[n][0] = last, points[n][1] = odd ? k + l : k, n++;
        break;
      case TERRAIN_EDGE_NX:
        points[n][0] = 0, points[n][1] = odd ? k - l : k, n++;
        points[n][0] = l, points[n][1] = k, n++;
        break;
      case TERRAIN_EDGE_PY:
        points[n][0] = k, points[n][1] = last - l, n++;
        points[n][0] = odd ? k + l : k, points[n][1] = last, n++;
        break;
      default:
        points[n][0] = odd ? k - l : k, points[n][1] = 0, n++;
        points[n][0] = k, points[n][1] = l, n++;
        break;
    }
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Status.

void TerrainPrintStatus()
{
  auto line = [](const char* format, int a, int b) {
    char text[128];
    snprintf(text, sizeof(text), format, a, b);
    if (gpTextX)
      *gpTextX = 4;
    if (gpRender)
      gpRender->mfPrintText(text, 3, -1, 1);
  };
  const STerrainStats& s = gTerrainStats;
  line("Use Pools: %i\n", s.mnPoolSwitches, 0);
  for (int p = 4; p >= 0; p--)
    line("Num VertPools for Lod (%d): %i\n", p, s.mnPoolBuffers[p]);
  line("Num Rendered Tris: %i\n", s.mnRenderedTris, 0);
  line("Num Visible Sectors: %i\n", s.mnVisibleSectors, 0);
  line("\nTerrains status info:\n", 0, 0);
}
