// Mesh interpolation and motion skinning against a memcpy of the bytes they write. Aims: at least
// 100 million interpolated and 30 million skinned vertices a second ("items_per_second").
// And the loads of crafted models that give the weld the most corners the loaders take, over one
// vertex and coordinate (every corner meets the first entry) or over pairs that are all distinct
// (the table fills): the aim is milliseconds per megabyte of file ("ms_per_MB").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/ResFile.h"
#include "tools/ModelWriter.h"
#include "frontends/WorldLoadHost.h"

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

// ---- crafted loads ----

enum { FEW_PAIRS, DISTINCT_PAIRS };

long long FileBytes(const std::string& path)
{
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return 0;
  fseek(f, 0, SEEK_END);
  const long long n = ftell(f);
  fclose(f);
  return n;
}

// Loads `name` (written in the host's folder) once an iteration, from a model list and pack
// cache emptied each time, and reports the time per megabyte of the file.
void LoadEachIteration(benchmark::State& state, const char* name)
{
  SWorldLoadHost& host = Host();
  const long long bytes = FileBytes(host.mDir + "/" + name);
  double seconds = 0;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    CModel* model = CModel::mfForName(name, 1);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!model || !model->mbLoaded)
    {
      state.SkipWithError("the crafted model does not load");
      break;
    }
    state.PauseTiming();
    CModel::mfClearAll();
    ResFileCloseAll();  // the next load reads the file again
    host.mpHost->mConsole.Clear();
    state.ResumeTiming();
  }
  const double megabytes = (double)bytes / (1 << 20);
  state.counters["MB"] = megabytes;
  if (state.iterations() > 0 && megabytes > 0)
    state.counters["ms_per_MB"] = 1000 * seconds / ((double)state.iterations() * megabytes);
  state.SetBytesProcessed((int64_t)state.iterations() * bytes);
}

// A mesh of the most vertices a frame holds and the most corners a weld takes, with `frames`
// frames (which make the file large without adding to the weld).
void BM_LoadCraftedMesh(benchmark::State& state)
{
  const int pairs = (int)state.range(0), frames = (int)state.range(1);
  CMeshWriter w;
  w.mnVerts = MAX_MODEL_VERTS;
  const int tris = CModelWelder::MAX_CORNERS / 3;
  const int sts = pairs == FEW_PAIRS ? 1 : (3 * tris + MAX_MODEL_VERTS - 1) / MAX_MODEL_VERTS;
  for (int i = 0; i < sts; i++)
    w.mSt.push_back(SYmmStFile{(int16_t)i, (int16_t)-i});
  for (int i = 0; i < tris; i++)
  {
    SYmmTriFile t{};
    for (int k = 0; k < 3; k++)
    {
      const int c = 3 * i + k;
      t.verts[k] = (int16_t)(pairs == FEW_PAIRS ? 0 : c % MAX_MODEL_VERTS);
      t.st[k] = (int16_t)(pairs == FEW_PAIRS ? 0 : c / MAX_MODEL_VERTS);
    }
    w.mTris.push_back(t);
  }
  std::vector<CMeshWriter::SPos> positions;
  for (int v = 0; v < MAX_MODEL_VERTS; v++)
    positions.push_back({(float)(v % 32), (float)(v / 32), 0});
  for (int f = 0; f < frames; f++)
    w.Frame(positions);
  w.Write((Host().mDir + "/crafted.ymm").c_str());
  LoadEachIteration(state, "crafted.ymm");
}
BENCHMARK(BM_LoadCraftedMesh)
    ->ArgsProduct({{FEW_PAIRS, DISTINCT_PAIRS}, {1, 2000}})
    ->Unit(benchmark::kMillisecond);

// A motion model of the most bones, each with the most render commands (strips) or faces a bone
// record counts, in the render kind that welds them.
void BM_LoadCraftedMotion(benchmark::State& state)
{
  const int pairs = (int)state.range(0), kind = (int)state.range(1);
  const int bones = MAX_MOTION_BONES, vertsPerBone = 32767 / MAX_MOTION_BONES;
  const int sts = pairs == FEW_PAIRS ? 1 : 512;
  CMotionWriter w;
  for (int i = 0; i < sts; i++)
    w.mSt.push_back(SYmdTexCoordFile{});
  // Faces are counted over the whole model, commands per bone.
  const int facesPerBone = 32767 / bones, stripCorners = 32766 / 2;
  for (int n = 0; n < bones; n++)
  {
    SMotionBoneDesc b;
    b.mName = "Crafted" + std::to_string(n);
    b.mnParent = n - 1;
    for (int i = 0; i < vertsPerBone; i++)
      b.mVerts.push_back(SMotionVertexDesc{{(float)(i % 16), (float)(i / 16), 0}, {0, 0, 1}, 0});
    // Corner c's pair: one pair throughout, or distinct pairs while they last.
    auto vertex = [&](int c) { return pairs == FEW_PAIRS ? 0 : c % vertsPerBone; };
    auto st = [&](int c) { return pairs == FEW_PAIRS ? 0 : (c / vertsPerBone) % sts; };
    if (kind == 0)
    {
      b.mRendCmds.push_back((int16_t)stripCorners);
      for (int c = 0; c < stripCorners; c++)
      {
        b.mRendCmds.push_back((int16_t)st(c));
        b.mRendCmds.push_back((int16_t)vertex(c));
      }
    }
    else
      for (int f = 0; f < facesPerBone; f++)
      {
        SYmdFaceFile face{};
        for (int k = 0; k < 3; k++)
        {
          face.verts[k] = (int16_t)vertex(3 * f + k);
          face.st[k] = (int16_t)st(3 * f + k);
        }
        b.mFaces.push_back(face);
      }
    w.mBones.push_back(b);
  }
  w.Write((Host().mDir + "/crafted.ymd").c_str());
  const int saved = r_MotModelRenderType.mIntValue;
  r_MotModelRenderType.mIntValue = kind;
  LoadEachIteration(state, "crafted.ymd");
  r_MotModelRenderType.mIntValue = saved;
}
BENCHMARK(BM_LoadCraftedMotion)
    ->ArgsProduct({{FEW_PAIRS, DISTINCT_PAIRS}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

YELVAR_BENCHMARK_MAIN()
