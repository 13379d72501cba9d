// The bark and leaves elements as the common code sees them: made empty, filled by the generator,
// and drawing themselves when the draw loop reaches them, with the frame's statistics counted here.
#include "RenderDll/Common/RendElements/ProcTree/TreeElements.h"

#include <cmath>
#include <initializer_list>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "Shared/RendMemory.h"

namespace
{
// The tree elements draw in their entity's space.
const int kObjectSpaceFlags = 1;

// The element takes the batch over: the back-end's batch end calls its slot 13 once per layer.
// The statistics count what it draws as if it had filled the batch.
void SelfDraw(CRendElement* re, int verts, int indices)
{
  SRenderBatch& rb = gRenderBatch;
  rb.mpSelfDraw = re;
  rb.mnVerts = 0;
  rb.mnIndices = 0;
  if (!gpRender)
    return;
  gpRender->mnRendElements++;
  gpRender->mnRendVerts += verts;
  gpRender->mnRendIndices += indices;
  gpRender->mnRendPassIndices += indices * rb.mnLayers;
}

// A run of `count` primitives from `first`, its box empty until vertices are added.
STreeRun EmptyRun(int first, int count)
{
  STreeRun run{first, count, 0, 0, {0, 0, 0}, {0, 0, 0}};
  for (int k = 0; k < 3; k++)
  {
    run.mMins[k] = 1e30f;
    run.mMaxs[k] = -1e30f;
  }
  return run;
}

void AddToRun(STreeRun& run, const STreeVec3& v)
{
  for (int k = 0; k < 3; k++)
  {
    if (v.mV[k] < run.mMins[k])
      run.mMins[k] = v.mV[k];
    if (v.mV[k] > run.mMaxs[k])
      run.mMaxs[k] = v.mV[k];
  }
}

// Whether the box lies wholly behind one of the view's side planes, the planes taken into the
// object's space. A margin of a hundredth of a unit keeps a box that touches a plane.
bool RunHidden(const STreeRun& run, const float (*normals)[3], const float* dists)
{
  if (run.mMins[0] > run.mMaxs[0])
    return true;  // no vertices
  for (int p = 0; p < 4; p++)
  {
    float far = 0;
    for (int k = 0; k < 3; k++)
      far += normals[p][k] * (normals[p][k] > 0 ? run.mMaxs[k] : run.mMins[k]);
    if (far < dists[p] - 0.01f)
      return true;
  }
  return false;
}
}  // namespace

void ForSeenTreeRuns(const TArray<STreeRun>& runs, void (*draw)(void* context, int first, int count),
                     void* context)
{
  // The side planes in the object's space: n . (O + x X + y Y + z Z) > d becomes
  // (n . X, n . Y, n . Z) . (x, y, z) > d - n . O.
  float normals[4][3], dists[4];
  const CCObject* o = gpCurObject;
  for (int p = 0; p < 4; p++)
  {
    const SPlane& plane = gCurView.mFrustum[p];
    for (int k = 0; k < 3; k++)
      normals[p][k] = o ? VecDot(plane.mNormal, o->mAxes[k]) : plane.mNormal[k];
    dists[p] = plane.mDist - (o ? VecDot(plane.mNormal, o->mOrigin) : 0.0f);
  }
  const bool all = r_NoCull.mIntValue != 0;
  int start = -1;
  for (int i = 0; i <= runs.Num(); i++)
  {
    const bool seen = i < runs.Num() && (all || !RunHidden(runs[i], normals, dists));
    if (seen && start < 0)
      start = i;
    else if (!seen && start >= 0)
    {
      draw(context, start, i - start);
      start = -1;
    }
  }
}

void CREBranches::mfBuildRuns()
{
  mRuns.Free();
  const int stride = mfStripLength(), strips = mfWholeStrips();
  for (int first = 0; first < strips; first += TREE_RUN_LENGTH)
  {
    const int count = strips - first < TREE_RUN_LENGTH ? strips - first : TREE_RUN_LENGTH;
    STreeRun run = EmptyRun(first, count);
    for (int i = first * stride; i < (first + count) * stride; i++)
      if (mIndices[i] >= 0 && mIndices[i] < mPositions.Num())
        AddToRun(run, mPositions[mIndices[i]]);
    mRuns.AddElem(run);
  }
}

void CRELeaves::mfBuildRuns()
{
  mRuns.Free();
  const int leaves = mfWholeLeaves();
  for (int first = 0; first < leaves; first += TREE_RUN_LENGTH)
  {
    const int count = leaves - first < TREE_RUN_LENGTH ? leaves - first : TREE_RUN_LENGTH;
    STreeRun run = EmptyRun(first, count);
    for (int v = 4 * first; v < 4 * (first + count); v++)
      AddToRun(run, mPositions[v]);
    mRuns.AddElem(run);
  }
}

CREBranches::CREBranches(SEffector* ef, int sides)
    : mpEffector(ef), mGeometry{0, 0}, mnSides(sides < 1 ? 1 : sides), mRingTable(nullptr)
{
  mType = 15;
  mFlags = kObjectSpaceFlags;
  mRingTable = (double(*)[2])RendAlloc(sizeof(double[2]) * (size_t)(mnSides + 1), "CREBranches");
  for (int i = 0; mRingTable && i <= mnSides; i++)
  {
    const double a = 2 * M_PI * i / mnSides;
    mRingTable[i][0] = std::cos(a);
    mRingTable[i][1] = std::sin(a);
  }
}

void CREBranches::mfFreeArrays()
{
  mRuns.Free();
  mPositions.Free();
  mNormals.Free();
  mTexCoords.Free();
  mIndices.Free();
  mBackEndIndices.Free();
  RendDelete(mRingTable);
  mRingTable = nullptr;
}

void CREBranches::mfFillRB()
{
  SelfDraw(this, mPositions.Num(), mIndices.Num());
}

CRELeaves::CRELeaves(SEffector* ef, int value, float leafSize)
    : mpEffector(ef), mReserved(0), mLeafSize(leafSize), mValue(value), mnLeaves(0),
      mGeometry{0, 0}, mUnused(1.0)
{
  mType = 14;
  mFlags = kObjectSpaceFlags;
}

void CRELeaves::mfFreeArrays()
{
  mRuns.Free();
  mPositions.Free();
  mNormals.Free();
  mColors.Free();
  mTexCoords.Free();
  mIndices.Free();
}

int CRELeaves::mfWholeLeaves() const
{
  int n = mnLeaves < mNormals.Num() ? mnLeaves : mNormals.Num();
  for (int vertices : {mPositions.Num(), mColors.Num(), mTexCoords.Num()})
    if (vertices / 4 < n)
      n = vertices / 4;
  return n;
}

void CRELeaves::mfFillRB()
{
  // The leaves count four indices for each of their vertices.
  SelfDraw(this, mPositions.Num(), 4 * mPositions.Num());
}
