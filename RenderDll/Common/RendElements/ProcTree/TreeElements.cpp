// The bark and leaves elements as the common code sees them: made empty, filled by the generator,
// and drawing themselves when the draw loop reaches them, with the frame's statistics counted here.
#include "RenderDll/Common/RendElements/ProcTree/TreeElements.h"

#include <cmath>
#include <initializer_list>

#include "RenderDll/Common/Render3D.h"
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
}  // namespace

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
