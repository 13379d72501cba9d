// Parvane's half of the tree elements: the bark's strips and the leaves' quads as a display list
// for each run under "gl_PreBuildGeometry", drawn in immediate mode otherwise, the runs the view
// cannot see left out; and their release.
#include "RenderDll/Parvane_dll/GLRETree.h"

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
// The first display list of an element, in its first geometry handle (0 for none); the element
// has one for each of its runs (one in all without runs), their number in the second.
GLuint ListOf(const uintptr_t* geometry)
{
  return (GLuint)geometry[0];
}

// Deletes the element's lists, if any.
void DeleteList(uintptr_t* geometry)
{
  if (geometry[0] && glDeleteLists)
    glDeleteLists(ListOf(geometry), geometry[1] ? (GLsizei)geometry[1] : 1);
  geometry[0] = 0;
  geometry[1] = 0;
}

// Calls draw(first, count) with the primitives of each span of runs the view sees; an element
// without runs is drawn whole.
template <class Draw>
void ForSeenPrimitives(const TArray<STreeRun>& runs, int whole, Draw draw)
{
  if (!runs.Num())
  {
    draw(0, whole);
    return;
  }
  auto span = [&](int first, int count) {
    const int from = runs[first].mnFirst;
    const int to = runs[first + count - 1].mnFirst + runs[first + count - 1].mnCount;
    if (from < whole)
      draw(from, (to < whole ? to : whole) - from);
  };
  ForSeenTreeRuns(runs, span);
}

// Each seen run's display list, in order.
void CallSeenLists(const TArray<STreeRun>& runs, const uintptr_t* geometry)
{
  const GLuint base = ListOf(geometry);
  if (!runs.Num() || (int)geometry[1] != runs.Num())
  {
    glCallList(base);
    return;
  }
  auto span = [&](int first, int count) {
    for (int r = first; r < first + count; r++)
      glCallList(base + (GLuint)r);
  };
  ForSeenTreeRuns(runs, span);
}

// Makes one display list for each run (one for the whole element without runs), each laid down by
// build(first, count) over the run's primitives.
template <class Build>
void BuildLists(const TArray<STreeRun>& runs, int whole, uintptr_t* geometry, Build build)
{
  DeleteList(geometry);
  const int lists = runs.Num() ? runs.Num() : 1;
  const GLuint base = glGenLists(lists);
  if (!base)
    return;
  geometry[0] = base;
  geometry[1] = (uintptr_t)lists;
  for (int r = 0; r < lists; r++)
  {
    glNewList(base + (GLuint)r, GL_COMPILE);
    if (runs.Num())
      build(runs[r].mnFirst, runs[r].mnCount);
    else
      build(0, whole);
    glEndList();
  }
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

// Strips [first, first + count).
void DrawStrips(CREBranches* b, int first, int count)
{
  const int stride = b->mfStripLength();
  for (int strip = first; strip < first + count; strip++)
    glDrawElements(GL_TRIANGLE_STRIP, stride, GL_UNSIGNED_INT, b->mIndices.mData + strip * stride);
}

// The arrays back as the batches expect them.
void EndBranchArrays(bool locked)
{
  if (locked)
    glUnlockArraysEXT();
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Leaves [first, first + count), each a quad of white vertices with its normal.
void DrawQuads(CRELeaves* l, int first, int count)
{
  glBegin(GL_QUADS);
  for (int leaf = first; leaf < first + count; leaf++)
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
  // A count that is not a whole number of strips is reported; the whole strips are drawn.
  RASSERT_AT((mIndices.Num()%mfStripLength())==0, "GLRERender", 51);
  const bool locked = SetBranchArrays(this);
  BuildLists(mRuns, mfWholeStrips(), mGeometry, [&](int first, int count) { DrawStrips(this, first, count); });
  EndBranchArrays(locked);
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
      EndBranchArrays(locked);
      return;
    }
    GL_SetTexEnv(1, 0);
    gpRenderOGL->mfState(layer->mState);
    RASSERT_AT((mIndices.Num()%mfStripLength())==0, "GLRERender", 106);
    ForSeenPrimitives(mRuns, mfWholeStrips(), [&](int first, int count) { DrawStrips(this, first, count); });
    EndBranchArrays(locked);
    return;
  }
  if (!BindLayerTexture(layer))
    return;
  GL_SetTexEnv(1, 0);
  gpRenderOGL->mfState(layer->mState);
  CallSeenLists(mRuns, mGeometry);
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
  BuildLists(mRuns, mfWholeLeaves(), mGeometry, [&](int first, int count) { DrawQuads(this, first, count); });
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
    CallSeenLists(mRuns, mGeometry);
  else
    ForSeenPrimitives(mRuns, mfWholeLeaves(), [&](int first, int count) { DrawQuads(this, first, count); });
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
