// Parvane's half of the tree elements: the bark's strips and the leaves' quads as one display list
// each under "gl_PreBuildGeometry", drawn in immediate mode otherwise, and their release.
#include "RenderDll/Parvane_dll/GLRETree.h"

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
// The display list of an element, in its first geometry handle; 0 for none.
GLuint ListOf(const uintptr_t* geometry)
{
  return (GLuint)geometry[0];
}

// Deletes the element's list, if any.
void DeleteList(uintptr_t* geometry)
{
  if (geometry[0] && glDeleteLists)
    glDeleteLists(ListOf(geometry), 1);
  geometry[0] = 0;
}

bool CanBuildLists()
{
  return !gbNoGraphics && glGenLists && glNewList && glEndList;
}

// Binds the layer's first texture on unit 0; false when there is none to bind, and the element is
// then not drawn.
bool BindLayerTexture(SEfLayer* layer)
{
  if (!layer || !layer->mTexLayers.Num() || !layer->mTexLayers[0])
    return false;
  GL_SelectTMU(0);
  return layer->mTexLayers[0]->mfSetTexture(0, -1) != 0;
}

// The bark's arrays, pointed and enabled; locked when the driver compiles arrays.
bool SetBranchArrays(CREBranches* b)
{
  glTexCoordPointer(2, GL_FLOAT, 0, b->mTexCoords.mData);
  glNormalPointer(GL_FLOAT, 0, b->mNormals.mData);
  glDisableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, b->mPositions.mData);
  if (!glLockArraysEXT || !glUnlockArraysEXT)
    return false;
  glLockArraysEXT(0, b->mPositions.Num());
  return true;
}

// The strips, then the arrays back as the batches expect them. A count that is not a whole
// number of strips is reported; the whole strips are drawn.
void DrawStrips(CREBranches* b, bool locked, int line)
{
  const int size = b->mIndices.Num(), stride = b->mfStripLength();
  RASSERT_AT((size%stride)==0, "GLRERender", line);
  for (int strip = 0; strip < b->mfWholeStrips(); strip++)
    glDrawElements(GL_TRIANGLE_STRIP, stride, GL_UNSIGNED_INT, b->mIndices.mData + strip * stride);
  if (locked)
    glUnlockArraysEXT();
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Every leaf as a quad of white vertices with its normal.
void DrawQuads(CRELeaves* l)
{
  glBegin(GL_QUADS);
  for (int leaf = 0; leaf < l->mfWholeLeaves(); leaf++)
  {
    glNormal3fv(l->mNormals[leaf].mV);
    for (int v = 4 * leaf; v < 4 * leaf + 4; v++)
    {
      glTexCoord2fv(l->mTexCoords[v].mV);
      glColor4ubv(reinterpret_cast<const GLubyte*>(&l->mColors[v]));
      glVertex3fv(l->mPositions[v].mV);
    }
  }
  glEnd();
}

// A list made lost by a restart (its context is gone) is made again at the next draw.
bool WantsList(uintptr_t* geometry)
{
  return gl_PreBuildGeometry.mIntValue && ListOf(geometry) == 0 && CanBuildLists();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Bark.

void CREBranches::mfBuildGeometry()
{
  if (!CanBuildLists() || !mPositions.Num())
    return;
  DeleteList(mGeometry);
  const GLuint list = glGenLists(1);
  mGeometry[0] = list;
  glNewList(list, GL_COMPILE);
  DrawStrips(this, SetBranchArrays(this), 51);
  glEndList();
}

void CREBranches::mfDraw(SEffector*, SEfLayer* layer)
{
  glDisableClientState(GL_COLOR_ARRAY);
  if (WantsList(mGeometry))
    mfBuildGeometry();
  // The bark takes its colour from the texture alone: no batch colour is left over from before.
  glColor4ub(255, 255, 255, 255);
  const GLuint list = ListOf(mGeometry);
  if (!list || !gl_PreBuildGeometry.mIntValue)
  {
    const bool locked = SetBranchArrays(this);
    if (!BindLayerTexture(layer))
    {
      if (locked)
        glUnlockArraysEXT();
      glDisableClientState(GL_NORMAL_ARRAY);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      return;
    }
    GL_SetTexEnv(1, 0);
    gpRenderOGL->mfState(layer->mState);
    DrawStrips(this, locked, 106);
    return;
  }
  if (!BindLayerTexture(layer))
    return;
  GL_SetTexEnv(1, 0);
  gpRenderOGL->mfState(layer->mState);
  glCallList(list);
}

CREBranches::~CREBranches()
{
  DeleteList(mGeometry);
  mfFreeArrays();
}

// ---------------------------------------------------------------------------------------------
// Leaves.

void CRELeaves::mfBuildGeometry()
{
  if (!CanBuildLists() || !mnLeaves)
    return;
  DeleteList(mGeometry);
  const GLuint list = glGenLists(1);
  mGeometry[0] = list;
  glNewList(list, GL_COMPILE);
  DrawQuads(this);
  glEndList();
}

void CRELeaves::mfDraw(SEffector*, SEfLayer* layer)
{
  if (WantsList(mGeometry))
    mfBuildGeometry();
  if (!BindLayerTexture(layer))
    return;
  gpRenderOGL->mfState(layer->mState);
  GL_SetTexEnv(1, 0);
  const GLuint list = ListOf(mGeometry);
  if (list && gl_PreBuildGeometry.mIntValue)
    glCallList(list);
  else
    DrawQuads(this);
}

CRELeaves::~CRELeaves()
{
  DeleteList(mGeometry);
  mfFreeArrays();
}

// ---------------------------------------------------------------------------------------------
// Restart.

void GL_ForgetTreeGeometry()
{
  ForEachTreeGeometry(DeleteList);
}
