#include "RenderDll/Parvane_dll/GLRETerrain.h"

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/RendElements/TerrainGeometry.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
const GLenum kFilterControl = 0x8500;   // GL_TEXTURE_FILTER_CONTROL_EXT
const GLenum kLodBias = 0x8501;         // GL_TEXTURE_LOD_BIAS_EXT

// One vertex: the cover coordinates on unit 0, the detail coordinates on unit 1, a far sector's
// fade as its colour (OpenGL clamps it). Without multitexture there is one unit, and the cover
// is what it shows.
void Vertex(const STerrainSector* s, int i, int j, bool far)
{
  STerrainVertex v;
  TerrainVertexAt(s, i, j, &v);
  if (far)
    glColor4f(1, 1, 1, TerrainFadeAlpha(s, i, j));
  if (glMultiTexCoord2fARB)
  {
    glMultiTexCoord2fARB(GL_TEXTURE0_ARB, v.mSt[0], v.mSt[1]);
    glMultiTexCoord2fARB(GL_TEXTURE1_ARB, v.mDetail[0], v.mDetail[1]);
  }
  else
    glTexCoord2f(v.mSt[0], v.mSt[1]);
  glVertex3f(v.mPos[0], v.mPos[1], v.mPos[2]);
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

// Immediate strips, and display lists for what a sector keeps.
class CGLTerrainDrawer : public ITerrainDrawer
{
public:
  void mfBeginSector(STerrainSector* s) override
  {
    glColor4f(1, 1, 1, 1);
    GL_BindTexture(s->mnTexture);
  }
  void mfStrip(const STerrainSector* s, const int (*points)[2], int count, bool far) override
  {
    glBegin(GL_TRIANGLE_STRIP);
    for (int k = 0; k < count; k++)
      Vertex(s, points[k][0], points[k][1], far);
    glEnd();
  }
  void mfDrawInterior(STerrainSector* s, int l) override
  {
    if (!s->mGeomInterior || s->mnGeomLod != s->mnLod)
    {
      s->mnGeomLod = s->mnLod;
      if (!s->mGeomInterior)
        s->mGeomInterior = (int)glGenLists(1);
      glNewList((GLuint)s->mGeomInterior, GL_COMPILE);
      TerrainDrawRows(s, this, l, l, TERRAIN_SECTOR - l, false);
      glEndList();
    }
    glCallList((GLuint)s->mGeomInterior);
  }
  void mfRelease(int* handle) override { DeleteList(*handle); }
  void mfSetCullMode(int mode) override { gpRenderOGL->mfSetCullMode(mode); }
};
CGLTerrainDrawer gGLTerrainDrawer;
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
  TerrainDrawVisible(this, &gGLTerrainDrawer);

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
    TerrainDrawRows(this, &gGLTerrainDrawer, 1, 0, TERRAIN_SECTOR, false);
    glEndList();
  }
  glCallList((GLuint)mGeomFull);
}

void STerrainSector::mfDraw()
{
  TerrainDrawNear(this, &gGLTerrainDrawer);
}

void STerrainSector::mfDrawFar()
{
  TerrainDrawFar(this, &gGLTerrainDrawer);
}

void STerrainSector::mfDrawFarRows(int step)
{
  TerrainDrawRows(this, &gGLTerrainDrawer, step, 0, TERRAIN_SECTOR, true);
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
      GL_ForgetDeleted(name);
    }
  gnTerrainTextures = 0;
}

// Parvane keeps its sector geometry in display lists of their own: no pools to set up.
void InitTerrainPools() {}
