// The rules by which both back-ends draw the chosen terrain sectors: near or far, full detail or
// edges and interior, kept or immediate. The back-ends differ only in how they keep and submit the
// pieces (ITerrainDrawer).
#include "RenderDll/Common/RendElements/TerrainGeometry.h"

namespace
{
// The step of a sector's level: 1, 2, 4 or 8 cells.
int StepOf(const STerrainSector* s)
{
  return 1 << (s->mnLod < 3 ? s->mnLod : 3);
}

void CountTriangles(int step)
{
  gTerrainStats.mnRenderedTris += (TERRAIN_SECTOR / step) * (TERRAIN_SECTOR / step) * 2;
}

void DrawEdge(const STerrainSector* s, ITerrainDrawer* d, int edge, int step, int flags, bool far)
{
  int points[TERRAIN_MAX_STRIP][2];
  const int n = TerrainEdgeStrip(edge, step, flags, points);
  d->mfStrip(s, points, n, far);
}
}  // namespace

int TerrainRowStrip(int i, int step, int first, int end, int (*points)[2])
{
  int n = 0;
  for (int j = first; j <= end && n + 2 <= TERRAIN_MAX_STRIP; j += step)
  {
    points[n][0] = i, points[n][1] = j, n++;
    points[n][0] = i + step, points[n][1] = j, n++;
  }
  return n;
}

void TerrainDrawRows(const STerrainSector* s, ITerrainDrawer* d, int step, int first, int end,
                     bool far)
{
  int points[TERRAIN_MAX_STRIP][2];
  for (int i = first; i + step <= end; i += step)
    d->mfStrip(s, points, TerrainRowStrip(i, step, first, end, points), far);
}

void TerrainDrawVisible(CRETerrain* t, ITerrainDrawer* d)
{
  gTerrainStats.mnVisibleSectors += t->mVisible.Num();
  for (int i = 0; i < t->mVisible.Num(); i++)
  {
    STerrainSector* s = t->mVisible(i);
    d->mfBeginSector(s);
    if (s->mDist < t->mFarDistance)
      s->mfDraw();
    else
      s->mfDrawFar();
  }
}

void TerrainDrawNear(STerrainSector* s, ITerrainDrawer* d)
{
  // 1. The step and the coarser neighbours.
  const int flags = s->mfCoarserNeighbours();
  const int l = StepOf(s);
  CountTriangles(l);

  // 2. Full detail from its kept geometry.
  if (s->mnLod == 0 && !flags)
  {
    d->mfRelease(&s->mGeomInterior);
    s->mfBuildGeometry();
    return;
  }

  // 3. The edges, which depend on the neighbours; the Y edges wind the other way.
  d->mfRelease(&s->mGeomFull);
  DrawEdge(s, d, TERRAIN_EDGE_PX, l, flags, false);
  DrawEdge(s, d, TERRAIN_EDGE_NX, l, flags, false);
  d->mfSetCullMode(0);
  DrawEdge(s, d, TERRAIN_EDGE_PY, l, flags, false);
  DrawEdge(s, d, TERRAIN_EDGE_NY, l, flags, false);
  d->mfSetCullMode(1);

  // 4. The interior, kept for its level.
  d->mfDrawInterior(s, l);
}

void TerrainDrawFar(STerrainSector* s, ITerrainDrawer* d)
{
  const int l = StepOf(s);
  CountTriangles(l);
  // Far sectors keep nothing: their colours change with the camera.
  if (s->mnLod >= 3)
  {
    d->mfRelease(&s->mGeomInterior);
    d->mfRelease(&s->mGeomFull);
    s->mfDrawFarRows(8);
    return;
  }
  // The Y edges wind the other way here too: with the cull mode left as it is they would be
  // culled, and the land would show cracks along every sector boundary.
  const int flags = s->mfCoarserNeighbours();
  DrawEdge(s, d, TERRAIN_EDGE_PX, l, flags, true);
  DrawEdge(s, d, TERRAIN_EDGE_NX, l, flags, true);
  d->mfSetCullMode(0);
  DrawEdge(s, d, TERRAIN_EDGE_PY, l, flags, true);
  DrawEdge(s, d, TERRAIN_EDGE_NY, l, flags, true);
  d->mfSetCullMode(1);
  TerrainDrawRows(s, d, l, l, TERRAIN_SECTOR - l, true);
}
