// A spray of 100,000 live particles: one frame's move (motion, gravity, the plane test) and the
// fill of every particle as a quad into the render batch, against a copy of the bytes the fill
// writes in the same run. Items are particles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "Shared/FastSqrt.h"
#include "tools/NullBackEnd/NullRender.h"

namespace
{
const int kParticles = 100000;

// A spray whose particles live forever above a plane far below, all emitted.
CREParticleSpray* Spray(CCObject* obj)
{
  static CREParticleSpray* spray = [obj] {
    CHostStandIn* host = new CHostStandIn();
    HostServicesCopy(&host->mServices);
    gpRender = new CRender3DNull(0, 0);
    FastSqrtTableInit();
    CREParticleSpray* ps = static_cast<CREParticleSpray*>(ClientEffectCreate("ParticleSpray"));
    std::string text = "Particle { Polygons Speed = 0.5 Life = 1000000 VarLife = 0 Force (0 0 0) Size = 2 } "
                       "TotalParticles = 100000 Emits = 100000 VarEmits = 0 "
                       "Collide 'Plane' ( PlaneAxis (0 0 1) PlaneOffs (0 0 -1000000) NumSparks = 0 )";
    ps->mfCompile(nullptr, text.data());
    gnFrameID++;
    ParticleSprayUpdate(ps, obj);
    ps->mnEmits = 0;
    return ps;
  }();
  return spray;
}

// A batch big enough for every quad, vertices of 24 bytes with the colour inside.
struct SBenchBatch
{
  SBenchBatch()
  {
    MAX_RENDVERTS = 4 * kParticles + 8;
    MAX_RENDTRIS = 2 * kParticles + 8;
    verts.resize((size_t)MAX_RENDVERTS * 24);
    indices.resize((size_t)MAX_RENDTRIS * 3);
    colors.resize((size_t)MAX_RENDVERTS);
    tex.resize((size_t)MAX_RENDVERTS * 2);
  }
  void Reset()
  {
    SRenderBatch& rb = gRenderBatch;
    rb.mnStride = 24;
    rb.mnColorOffset = 12;
    rb.mnTexCoordOffset = 16;
    rb.mpVerts = rb.mpFillVerts = verts.data();
    rb.mpIndices = indices.data();
    rb.mpColors = colors.data();
    rb.mpTexCoords = tex.data();
    rb.mnVertexKind = 3;
    rb.mnVerts = rb.mnIndices = 0;
  }
  std::vector<unsigned char> verts;
  std::vector<RBIndex> indices;
  std::vector<uint32_t> colors;
  std::vector<float> tex;
};

void CopyReference(benchmark::State& state)
{
  const size_t bytes = (size_t)kParticles * (4 * 24 + 6 * sizeof(RBIndex));
  std::vector<unsigned char> src(bytes, 1), dst(bytes);
  for (auto _ : state)
  {
    memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void MoveParticles(benchmark::State& state)
{
  static CCObject obj{};
  CREParticleSpray* ps = Spray(&obj);
  for (auto _ : state)
  {
    gnFrameID++;
    ParticleSprayUpdate(ps, &obj);
    benchmark::DoNotOptimize(ps->mLive);
  }
  state.SetItemsProcessed(state.iterations() * ps->mnLiveMain);
}

void FillParticles(benchmark::State& state)
{
  static CCObject obj{};
  CREParticleSpray* ps = Spray(&obj);
  static SBenchBatch batch;
  gpCurObject = &obj;
  for (auto _ : state)
  {
    batch.Reset();
    ps->mfFillRB();
    benchmark::DoNotOptimize(gRenderBatch.mnVerts);
  }
  state.SetItemsProcessed(state.iterations() * ps->mnLiveMain);
}
}  // namespace

BENCHMARK(CopyReference);
BENCHMARK(MoveParticles);
BENCHMARK(FillParticles);
YELVAR_BENCHMARK_MAIN()
