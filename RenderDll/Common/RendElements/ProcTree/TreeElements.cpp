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

// The planes a run is tested against, in the object's space: a point p is kept where
// mNormal . p >= mDist - mSlack.
struct SRunPlane
{
  float mNormal[3];
  float mDist;
  float mSlack;
};

// A plane of the world (n . w >= d keeps w) in the space of `o` (none: the world's):
// n . (O + x X + y Y + z Z) >= d becomes (n . X, n . Y, n . Z) . (x, y, z) >= d - n . O.
SRunPlane ObjectPlane(const float* normal, float dist, float slack, const CCObject* o)
{
  SRunPlane p;
  for (int k = 0; k < 3; k++)
    p.mNormal[k] = o ? VecDot(normal, o->mAxes[k]) : normal[k];
  p.mDist = dist - (o ? VecDot(normal, o->mOrigin) : 0.0f);
  p.mSlack = slack;
  return p;
}

// The planes behind which the current view draws nothing, in the space of the object being
// drawn: its side planes, with a margin of a hundredth of a unit that keeps a box touching one,
// and a portal view's clip plane, with the margin for the rounding of its distance
// (ClipPlaneSlack). Under r_NoCull nothing is hidden.
struct SRunPlanes
{
  SRunPlane mPlanes[5];
  int mnPlanes = 0;
  bool mbAll = false;

  SRunPlanes()
  {
    const CCObject* o = gpCurObject;
    for (const SPlane& plane : gCurView.mFrustum)
      mPlanes[mnPlanes++] = ObjectPlane(plane.mNormal, plane.mDist, 0.01f, o);
    if (gCurView.mFlags & VIEW_CLIP)
    {
      const float* clip = gCurView.mClipPlane;
      mPlanes[mnPlanes++] = ObjectPlane(clip, clip[3], ClipPlaneSlack(), o);
    }
    mbAll = r_NoCull.mIntValue != 0;
  }

  // Whether the box lies wholly behind one of the planes.
  bool Hidden(const STreeRun& run) const
  {
    if (mbAll)
      return false;
    if (run.mMins[0] > run.mMaxs[0])
      return true;  // no vertices
    for (int p = 0; p < mnPlanes; p++)
    {
      const SRunPlane& plane = mPlanes[p];
      float far = 0;
      for (int k = 0; k < 3; k++)
        far += plane.mNormal[k] * (plane.mNormal[k] > 0 ? run.mMaxs[k] : run.mMins[k]);
      if (far < plane.mDist - plane.mSlack)
        return true;
    }
    return false;
  }

  // Whether the box lies wholly on the kept side of every plane: nothing within it is hidden.
  bool Inside(const STreeRun& run) const
  {
    for (int p = 0; p < mnPlanes; p++)
    {
      const SRunPlane& plane = mPlanes[p];
      float nearest = 0;
      for (int k = 0; k < 3; k++)
        nearest += plane.mNormal[k] * (plane.mNormal[k] > 0 ? run.mMins[k] : run.mMaxs[k]);
      if (nearest < plane.mDist - plane.mSlack)
        return false;
    }
    return true;
  }
};

// Calls draw(first, count) for the spans of consecutive numbers given to it in rising order.
class CSpans
{
public:
  CSpans(void (*draw)(void* context, int first, int count), void* context) : mpDraw(draw), mpContext(context) {}
  ~CSpans() { Flush(); }
  void Add(int i)
  {
    if (mnCount && i == mnFirst + mnCount)
    {
      mnCount++;
      return;
    }
    Flush();
    mnFirst = i, mnCount = 1;
  }

private:
  void Flush()
  {
    if (mnCount)
      mpDraw(mpContext, mnFirst, mnCount);
    mnCount = 0;
  }
  void (*mpDraw)(void*, int, int);
  void* mpContext;
  int mnFirst = 0, mnCount = 0;
};

// Runs of `length` of the first `count` primitives, each box from the vertices that
// `add(run, primitive)` adds.
template <class Add>
void MakeRuns(TArray<STreeRun>& runs, int count, int length, Add add)
{
  runs.Free();
  for (int first = 0; first < count; first += length)
  {
    STreeRun run = EmptyRun(first, count - first < length ? count - first : length);
    for (int p = first; p < first + run.mnCount; p++)
      add(run, p);
    runs.AddElem(run);
  }
}
}  // namespace

void ForSeenTreeRuns(const TArray<STreeRun>& runs, void (*draw)(void* context, int first, int count),
                     void* context)
{
  const SRunPlanes planes;
  CSpans spans(draw, context);
  for (int i = 0; i < runs.Num(); i++)
    if (!planes.Hidden(runs[i]))
      spans.Add(i);
}

void ForSeenTreePieces(const TArray<STreeRun>& runs, const TArray<STreeRun>& pieces,
                       void (*draw)(void* context, int first, int count), void* context)
{
  const SRunPlanes planes;
  CSpans spans(draw, context);
  for (int i = 0; i < runs.Num(); i++)
  {
    const STreeRun& run = runs[i];
    if (planes.Hidden(run))
      continue;
    // A run wholly in view holds every piece of it that has vertices.
    const bool inside = !planes.mbAll && planes.Inside(run);
    for (int p = run.mnFirst; p < run.mnFirst + run.mnCount; p++)
      if (p < 0 || p >= pieces.Num() ||
          (inside ? pieces[p].mMins[0] <= pieces[p].mMaxs[0] : !planes.Hidden(pieces[p])))
        spans.Add(p);
  }
}

bool GatherSeenTreePieces(const TArray<STreeRun>& runs, const TArray<STreeRun>& pieces, int whole,
                          std::vector<std::pair<int, int>>& spans)
{
  spans.clear();
  if (!runs.Num())
  {
    if (whole > 0)
      spans.emplace_back(0, whole);
    return true;
  }
  auto span = [whole, &spans](int first, int count) {
    const int to = first + count < whole ? first + count : whole;
    if (first < to)
      spans.emplace_back(first, to - first);
  };
  ForSeenTreePieces(runs, pieces, span);
  return spans.size() == 1 && spans[0].first == 0 && spans[0].second == whole;
}

void CREBranches::mfBuildRuns()
{
  const int stride = mfStripLength();
  auto add = [this, stride](STreeRun& run, int strip) {
    for (int i = strip * stride; i < (strip + 1) * stride; i++)
      if (mIndices[i] >= 0 && mIndices[i] < mPositions.Num())
        AddToRun(run, mPositions[mIndices[i]]);
  };
  MakeRuns(mRuns, mfWholeStrips(), TREE_RUN_LENGTH, add);
  MakeRuns(mPieces, mfWholeStrips(), 1, add);
}

void CRELeaves::mfBuildRuns()
{
  auto add = [this](STreeRun& run, int leaf) {
    for (int v = 4 * leaf; v < 4 * leaf + 4; v++)
      AddToRun(run, mPositions[v]);
  };
  MakeRuns(mRuns, mfWholeLeaves(), TREE_RUN_LENGTH, add);
  MakeRuns(mPieces, mfWholeLeaves(), 1, add);
  // A back-end's copy of the normals is of the leaves before.
  mCornerNormals.Free();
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
  mPieces.Free();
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
  mPieces.Free();
  mPositions.Free();
  mNormals.Free();
  mColors.Free();
  mTexCoords.Free();
  mIndices.Free();
  mCornerNormals.Free();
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
