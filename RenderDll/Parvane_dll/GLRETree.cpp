// Parvane's half of the tree elements: the bark's strips and the leaves' quads as one display list
// under "gl_PreBuildGeometry", called when the view sees all of them; otherwise the strips or
// leaves the view sees, in one draw from the arrays, which gives the list's pixels. And their
// release.
#include "RenderDll/Parvane_dll/GLRETree.h"

#include <utility>
#include <vector>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
// An element's display list, in its first geometry handle (0 for none).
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

// The spans of primitives the view sees, gathered for one draw; they grow with the largest tree
// and are never freed, so that no draw allocates.
std::vector<std::pair<int, int>> gSeenSpans;

// Gathers the spans of the element's first `whole` primitives that the view sees into
// gSeenSpans; true when they are all of them.
bool GatherSeen(const TArray<STreeRun>& runs, const TArray<STreeRun>& pieces, int whole)
{
  return GatherSeenTreePieces(runs, pieces, whole, gSeenSpans);
}

// Makes the element's display list, laid down by build(0, whole).
template <class Build>
void BuildList(int whole, uintptr_t* geometry, Build build)
{
  DeleteList(geometry);
  const GLuint list = glGenLists(1);
  if (!list)
    return;
  geometry[0] = list;
  glNewList(list, GL_COMPILE);
  build(0, whole);
  glEndList();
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

// The strips of gSeenSpans in one draw of the triangles they make, each with its corners in the
// order the device takes them from a strip (an odd one's first two swapped), so that they draw the
// strips' pixels; joining the strips instead would add four triangles without area between each
// two, which the device would still set up. A triangle with a corner twice (the padding of a
// branch end's strip) has no area and is left out.
std::vector<int> gTriangles;

void DrawSeenStrips(CREBranches* b)
{
  const int stride = b->mfStripLength();
  gTriangles.clear();
  for (const std::pair<int, int>& span : gSeenSpans)
    for (int strip = span.first; strip < span.first + span.second; strip++)
    {
      const int* in = b->mIndices.mData + strip * stride;
      for (int t = 0; t + 2 < stride; t++)
      {
        if (in[t] == in[t + 1] || in[t + 1] == in[t + 2] || in[t] == in[t + 2])
          continue;
        const int odd = t & 1;
        gTriangles.push_back(in[t + odd]);
        gTriangles.push_back(in[t + 1 - odd]);
        gTriangles.push_back(in[t + 2]);
      }
    }
  if (!gTriangles.empty())
    glDrawElements(GL_TRIANGLES, (GLsizei)gTriangles.size(), GL_UNSIGNED_INT, gTriangles.data());
}

// The arrays back as the batches expect them.
void EndBranchArrays(bool locked)
{
  if (locked)
    glUnlockArraysEXT();
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// The leaves of gSeenSpans in one draw of quads from the arrays, each leaf's normal at its
// corners; the arrays back as the batches expect them after.
std::vector<GLuint> gQuadIndices;

void DrawSeenQuads(CRELeaves* l)
{
  const int corners = 4 * l->mfWholeLeaves();
  if (l->mCornerNormals.Num() != corners)
  {
    l->mCornerNormals.Free();
    l->mCornerNormals.Reserve(corners);
    for (int v = 0; v < corners; v++)
      l->mCornerNormals.AddElem(l->mNormals[v / 4]);
    if (l->mCornerNormals.Num() != corners)
      return;
  }
  gQuadIndices.clear();
  for (const std::pair<int, int>& span : gSeenSpans)
    for (int v = 4 * span.first; v < 4 * (span.first + span.second); v++)
      gQuadIndices.push_back((GLuint)v);
  if (gQuadIndices.empty())
    return;
  glTexCoordPointer(2, GL_FLOAT, 0, l->mTexCoords.mData);
  glNormalPointer(GL_FLOAT, 0, l->mCornerNormals.mData);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, l->mColors.mData);
  glVertexPointer(3, GL_FLOAT, 0, l->mPositions.mData);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDrawElements(GL_QUADS, (GLsizei)gQuadIndices.size(), GL_UNSIGNED_INT, gQuadIndices.data());
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Leaves [first, first + count), each a quad of white vertices with its normal: the display
// list's content.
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
  // The list holds every strip's triangles in one draw, as a view that sees some of them draws
  // those.
  BuildList(mfWholeStrips(), mGeometry, [&](int first, int count) {
    gSeenSpans.assign(1, std::make_pair(first, count));
    DrawSeenStrips(this);
  });
  EndBranchArrays(locked);
}

void CREBranches::mfDraw(SEffector*, SEfLayer* layer)
{
  glDisableClientState(GL_COLOR_ARRAY);
  if (WantsList(mGeometry))
    mfBuildGeometry();
  // The bark takes its colour from the texture alone: no batch colour is left over from before.
  glColor4ub(255, 255, 255, 255);
  // The display list when the view sees every strip; else the strips it sees from the arrays.
  const bool every = GatherSeen(mRuns, mPieces, mfWholeStrips());
  const GLuint list = ListOf(mGeometry);
  if (!list || !gl_PreBuildGeometry.mIntValue || !every)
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
    DrawSeenStrips(this);
    EndBranchArrays(locked);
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
  BuildList(mfWholeLeaves(), mGeometry, [&](int first, int count) { DrawQuads(this, first, count); });
}

void CRELeaves::mfDraw(SEffector*, SEfLayer* layer)
{
  if (WantsList(mGeometry))
    mfBuildGeometry();
  if (!BindLayerTexture(layer))
    return;
  gpRenderOGL->mfState(layer->mState);
  GL_SetTexEnv(1, 0);
  // The display list when the view sees every leaf; else the leaves it sees, from the arrays.
  const bool every = GatherSeen(mRuns, mPieces, mfWholeLeaves());
  const GLuint list = ListOf(mGeometry);
  if (list && gl_PreBuildGeometry.mIntValue && every)
    glCallList(list);
  else
    DrawSeenQuads(this);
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
