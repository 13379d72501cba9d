// Mesh interpolation and motion skinning against a memcpy of the bytes they write. Aims: at least
// 100 million interpolated and 30 million skinned vertices a second ("items_per_second").
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tools/ModelWriter.h"
#include "tools/WorldLoadHost.h"

namespace {

const int MESH_VERTS = 1000;
const int FIGURE_BONES = 30, FIGURE_VERTS = 2000;

SWorldLoadHost& Host()
{
  static SWorldLoadHost host("yelvar-bench");
  return host;
}

// The reference: the buffer records the interpolation writes, copied.
void BM_CopyReference(benchmark::State& state)
{
  std::vector<SModelVert> from(MESH_VERTS);
  for (auto _ : state)
  {
    memcpy(gModelVertBuf, from.data(), sizeof(SModelVert) * MESH_VERTS);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * MESH_VERTS);
}
BENCHMARK(BM_CopyReference);

void BM_InterpolateMesh(benchmark::State& state)
{
  std::vector<uint8_t> a(4 * MESH_VERTS), b(4 * MESH_VERTS);
  for (size_t i = 0; i < a.size(); i++)
  {
    a[i] = (uint8_t)(i * 7);
    b[i] = (uint8_t)(i * 13);
  }
  const float move[3] = {1, 2, 3}, front[3] = {0.5f, 0.5f, 0.5f}, back[3] = {0.25f, 0.25f, 0.25f};
  for (auto _ : state)
  {
    CREModelMesh::mfLerpVerts(MESH_VERTS, b.data(), a.data(), gModelVertBuf, move, front, back);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * MESH_VERTS);
}
BENCHMARK(BM_InterpolateMesh);

// Every bone of a placed 30-bone chain skinned into the model vertex buffer, as the fills do.
void BM_SkinFigure(benchmark::State& state)
{
  SWorldLoadHost& host = Host();
  CMotionWriter writer;
  BuildChainFigure(writer, FIGURE_BONES, FIGURE_VERTS);
  writer.Write((host.mDir + "/chain.ymd").c_str());
  CModel* model = CModel::mfForName("chain.ymd", 1);
  if (!model || !model->mbLoaded)
  {
    state.SkipWithError("the figure does not load");
    return;
  }
  CRModelMotion* m = (CRModelMotion*)model;
  int verts = 0;
  for (int n = 0; n < m->mBones.Num(); n++)
  {
    m->mBones[n]->mAnimAngles[1] = 10;  // every link bent
    verts += m->mBones[n]->mnVertices;
  }
  // A placement in a view that sees everything.
  for (SPlane& p : gCurView.mFrustum)
    p = SPlane{{1, 0, 0}, -1e6f, 0, 0, 0, 0};
  CCObject obj{};
  CCObject* entities[2] = {nullptr, &obj};
  gHostView.mpEntities = entities;
  gHostView.mnEntities = 2;
  gpCurObject = &obj;
  gnCurEntity = 1;
  gnBoneObjects = 0;
  Mat4Identity(gModelMatrix.mMatrix);
  gModelMatrix.mbWorld = gModelMatrix.mbInverse = 1;
  m->mfBuildBoneMatrices(m->mpRootLink, gIdentityMatrix4);
  m->mfCullBones(&obj);
  m->mfAddToRenderList(m);

  for (auto _ : state)
    for (int n = 0; n < m->mBones.Num(); n++)
    {
      gpCurObject = &gBoneObjects[n].mObj;
      benchmark::DoNotOptimize(m->mfDeformBone(m, m->mBones[n]));
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed((int64_t)state.iterations() * verts);
  state.counters["vertices"] = verts;
  gHostView = SHostView{};
  gpCurObject = nullptr;
  gnRendItems = 0;
  CModel::mfClearAll();
}
BENCHMARK(BM_SkinFigure);

}  // namespace

BENCHMARK_MAIN();
