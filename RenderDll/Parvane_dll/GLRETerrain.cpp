#include "RenderDll/Parvane_dll/GLRETerrain.h"

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/RendElements/TerrainGeometry.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
const GLenum kFilterControl = 0x8500;   // GL_TEXTURE_FILTER_CONTROL_EXT
const GLenum kLodBias = 0x8501;         // GL_TEXTURE_LOD_BIAS_EXT

// One vertex: the cover coordinates on unit 0, the detail coordinates on unit 1, a far sector's
// fade as its colour (OpenGL clamps it).
void Vertex(const STerrainSector* s, int i, int j, bool far)
{
  STerrainVertex v;
  TerrainVertexAt(s, i, j, &v);
  if (far)
    glColor4f(1, 1, 1, TerrainFadeAlpha(s, i, j));
  glMultiTexCoord2fARB(GL_TEXTURE0_ARB, v.mSt[0], v.mSt[1]);
  glMultiTexCoord2fARB(GL_TEXTURE1_ARB, v.mDetail[0], v.mDetail[1]);
  glVertex3f(v.mPos[0], v.mPos[1], v.mPos[2]);
}

// Strips of row bands at `step`: for i from `first` while i + step <= `end`, points (i, j) and
// (i + step, j) for j from `first` to `end`.
void RowStrips(const STerrainSector* s, int step, int first, int end, bool far)
{
  for (int i = first; i + step <= end; i += step)
  {
    glBegin(GL_TRIANGLE_STRIP);
    for (int j = first; j <= end; j += step)
    {
      Vertex(s, i, j, far);
      Vertex(s, i + step, j, far);
    }
    glEnd();
  }
}

void EdgeStrip(const STerrainSector* s, int edge, int step, int flags, bool far)
{
  int points[TERRAIN_MAX_STRIP][2];
  const int n = TerrainEdgeStrip(edge, step, flags, points);
  glBegin(GL_TRIANGLE_STRIP);
  for (int k = 0; k < n; k++)
    Vertex(s, points[k][0], points[k][1], far);
  glEnd();
}

void DeleteList(int& list)
{
  if (list)
    glDeleteLists((GLuint)list, 1);
  list = 0;
}

// The unit of the lod bias, through the renderer's unit cache.
void SelectUnit(int unit)
{
  if (gpRenderOGL && gpRenderOGL->mnCurTMU != unit && glActiveTextureARB)
  {
    glActiveTextureARB(unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB);
    glClientActiveTextureARB(unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB);
    gpRenderOGL->mnCurTMU = unit;
  }
}
}  // namespace

void CRETerrain::mfDrawSectors()
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r || gbNoGraphics || !glBegin)
    return;
  // 1. The camera offsets.
  TerrainSetCamera(this, gCurView.mOrigin);

  // 2. The cover texture is the colour; depth writes and test, or lines.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  r->mfSetCullMode(1);
  r->mfState(r_ShowLines.mIntValue ? 0x11000 : 0x165);

  // 3.-4. Each sector with its cover texture, near or far.
  gTerrainStats.mnVisibleSectors += mVisible.Num();
  for (int i = 0; i < mVisible.Num(); i++)
  {
    STerrainSector* s = mVisible(i);
    glColor4f(1, 1, 1, 1);
    GL_BindTexture(s->mnTexture);
    if (s->mDist < mFarDistance)
      s->mfDraw();
    else
      s->mfDrawFar();
  }

  // 5. No bias left on the detail unit.
  if (gbHas_GL_EXT_texture_lod_bias)
  {
    SelectUnit(1);
    glTexEnvf(kFilterControl, kLodBias, 0);
    SelectUnit(0);
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void STerrainSector::mfBuildGeometry()
{
  if (!mGeomFull)
  {
    mGeomFull = (int)glGenLists(1);
    glNewList((GLuint)mGeomFull, GL_COMPILE);
    RowStrips(this, 1, 0, TERRAIN_SECTOR, false);
    glEndList();
  }
  glCallList((GLuint)mGeomFull);
}

void STerrainSector::mfDraw()
{
  // 1. The step and the coarser neighbours.
  const int flags = mfCoarserNeighbours();
  const int l = 1 << mnLod;
  gTerrainStats.mnRenderedTris += (TERRAIN_SECTOR / l) * (TERRAIN_SECTOR / l) * 2;

  // 2. Full detail from its list.
  if (mnLod == 0 && !flags)
  {
    DeleteList(mGeomInterior);
    mfBuildGeometry();
    return;
  }

  // 3. The edges, which depend on the neighbours; the Y edges wind the other way.
  DeleteList(mGeomFull);
  CRender3DOpenGL* r = gpRenderOGL;
  EdgeStrip(this, TERRAIN_EDGE_PX, l, flags, false);
  EdgeStrip(this, TERRAIN_EDGE_NX, l, flags, false);
  r->mfSetCullMode(0);
  EdgeStrip(this, TERRAIN_EDGE_PY, l, flags, false);
  EdgeStrip(this, TERRAIN_EDGE_NY, l, flags, false);
  r->mfSetCullMode(1);

  // 4. The interior, kept for its level.
  if (!mGeomInterior || mnGeomLod != mnLod)
  {
    mnGeomLod = mnLod;
    if (!mGeomInterior)
      mGeomInterior = (int)glGenLists(1);
    glNewList((GLuint)mGeomInterior, GL_COMPILE);
    RowStrips(this, l, l, TERRAIN_SECTOR - l, false);
    glEndList();
  }
  glCallList((GLuint)mGeomInterior);
}

void STerrainSector::mfDrawFar()
{
  const int l = 1 << mnLod;
  gTerrainStats.mnRenderedTris += (TERRAIN_SECTOR / l) * (TERRAIN_SECTOR / l) * 2;
  // Far sectors keep nothing: their colours change with the camera.
  if (mnLod == 3)
  {
    DeleteList(mGeomInterior);
    DeleteList(mGeomFull);
    mfDrawFarRows(8);
    return;
  }
  const int flags = mfCoarserNeighbours();
  for (int edge = TERRAIN_EDGE_PX; edge <= TERRAIN_EDGE_NY; edge++)
    EdgeStrip(this, edge, l, flags, true);
  RowStrips(this, l, l, TERRAIN_SECTOR - l, true);
}

void STerrainSector::mfDrawFarRows(int step)
{
  RowStrips(this, step, 0, TERRAIN_SECTOR, true);
}

void STerrainSector::mfReleaseGeometry()
{
  if (glDeleteLists && !gbNoGraphics)
  {
    DeleteList(mGeomInterior);
    DeleteList(mGeomFull);
  }
  mGeomInterior = mGeomFull = 0;
}

void GL_FreeTerrainTextures()
{
  // Without a driver (effectors only, or the library already gone) there are no GL names to give
  // back, only the count to restart.
  if (!gbNoGraphics && glDeleteTextures)
    for (int n = 0; n < gnTerrainTextures; n++)
    {
      GLuint name = TERRAIN_TEX_BASE + (GLuint)n;
      glDeleteTextures(1, &name);
    }
  gnTerrainTextures = 0;
}
