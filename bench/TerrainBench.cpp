// The terrain: the walk of a 1024 x 1024 terrain from the cameras of a path (the aim is 2 ms a
// frame at most) against a copy of its height grid, and 100,000 boxes traced against it (the aim
// is a million traces a second) against a read of one sector's facets per trace. Built once for
// each back-end: the null one (the walk alone), and Parvane on the recording GL driver and
// Quillax on the Direct3D 8 stand-in (the walk with the back-end's submission of the sectors: the
// front end of a terrain frame), both drivers answering calls without keeping or drawing them,
// so that the figure is the renderer's own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tools/TerrainWriter.h"
#include "frontends/WorldLoadHost.h"
#if defined(YELVAR_BENCH_QUILLAX)
#include "Platform/D3D8/D3D8.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#elif defined(YELVAR_BENCH_PARVANE)
#include "Platform/WGL/RecordingGL.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#endif

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace
{
const int kSize = 1024;
const int kTraces = 100000;
const int kPath = 64;

struct STraceCase
{
  STraceWork mWork;
  float mStart[3], mEnd[3];
  int mVariant;
};

// The renderer of the build, with a driver that draws nothing.
void MakeRenderer(CHostStandIn* host)
{
#if defined(YELVAR_BENCH_QUILLAX)
  for (const char* v : {"vid_width=640", "vid_height=480", "vid_fullscreen=0", "vid_colordepth=32"})
  {
    const std::string s(v);
    host->mVariables.Define(s.substr(0, s.find('=')).c_str(), s.substr(s.find('=') + 1).c_str());
  }
  PackageRenderConstructor(0, 0, &host->mServices);
  snprintf(gDriverName, 80, "%s", "Quillax.Auto");
  gpRenderD3D->mfSetWindow(640, 480, 0);
  gpRenderD3D->mfSetRes();
  D3D8StandIn().mbRecording = false;
  D3D8StandIn().mbNoDraw = true;
#elif defined(YELVAR_BENCH_PARVANE)
  PackageRenderConstructor(0, 0, &host->mServices);
  RegisterRecordingGL("RecGL.dll");
  RecordingGL().mExtensions = "GL_ARB_multitexture GL_EXT_texture_lod_bias";
  RecordingGL().mbRecording = false;
  snprintf(gDriverName, 80, "%s", "OpenGL.RecGL");
  gpRenderOGL->mfLoadLibrary();
  gbHas_GL = 1;
  gpRenderOGL->mfFindProcs(0);
#else
  PackageRenderConstructor(0, 0, &host->mServices);
#endif
}

struct STerrainBench
{
  SWorldLoadHost mHost{"yelvar-terrain"};
  CRETerrain* mpTerrain = nullptr;
  std::vector<STraceCase> mTraces;

  STerrainBench()
  {
    // A big hill, a valley and rolling land, at 2 units a cell.
    STerrainDesc d;
    d.mnSize = kSize;
    d.mHillRow = d.mHillColumn = 300, d.mHillRadius = 120, d.mHillHeight = 400;
    d.mValleyRow = d.mValleyColumn = 700, d.mValleyRadius = 100, d.mValleyDepth = 60;
    WriteSampleTerrain(mHost.mDir, "bench", d, false);
    MakeRenderer(mHost.mpHost);
    gTerrainsPath = &mHost.mDir[0];
    mpTerrain = static_cast<CRETerrain*>(TerrainCreate());
    std::string text = "HeightMap = bench.hmp StaticMap = bench.smp TWidth = 1024 THeight = 1024 "
                       "ScaleX = 2 ScaleY = 2 MaxDistance = 1024 WaterLevel = 0";
    SEffector ef{};
    mpTerrain->mfCompile(&ef, &text[0]);

    // Boxes of 1 to 16 units from above to below the land, anywhere over it, and one trace in
    // eight a point.
    std::mt19937 rng(27);
    std::uniform_real_distribution<float> across(0, 2048), up(300, 700), down(-50, 40),
      size(1, 16), drift(-64, 64);
    mTraces.resize(kTraces);
    for (STraceCase& t : mTraces)
    {
      const float half = (&t - mTraces.data()) % 8 ? size(rng) : 0.0f;
      t.mStart[0] = across(rng), t.mStart[1] = across(rng), t.mStart[2] = up(rng);
      t.mEnd[0] = t.mStart[0] + drift(rng), t.mEnd[1] = t.mStart[1] + drift(rng);
      t.mEnd[2] = down(rng);
      t.mVariant = half == 0;
      t.mWork = STraceWork{};
      for (int k = 0; k < 3; k++)
      {
        t.mWork.mMins[k] = fminf(t.mStart[k], t.mEnd[k]) - half;
        t.mWork.mMaxs[k] = fmaxf(t.mStart[k], t.mEnd[k]) + half;
      }
      for (int s = 0; s < 8; s++)
        for (int k = 0; k < 3; k++)
          t.mWork.mOffsets[s][k] = (s >> k & 1) ? half : -half;
    }
  }
};

STerrainBench& Bench()
{
  static STerrainBench bench;
  return bench;
}

// Camera i of the path: a circle over the land at 150 units, looking ahead along it.
void CameraAt(int i)
{
  const float a = 6.2831853f * (float)i / kPath;
  gHostView.mFovX = gHostView.mFovY = 90;
  gCurView.mOrigin[0] = 1024 + 600 * cosf(a);
  gCurView.mOrigin[1] = 1024 + 600 * sinf(a);
  gCurView.mOrigin[2] = 450;
  const float angles[3] = {20, a * 57.29578f + 90, 0};
  float right[3];
  AnglesToAxes(angles, gCurView.mAxes[0], right, gCurView.mAxes[2]);
  for (int k = 0; k < 3; k++)
    gCurView.mAxes[1][k] = -right[k];
  gpRender->mfSetFrustum();
}

void BM_WalkTerrainFrame(benchmark::State& state)
{
  STerrainBench& b = Bench();
  int frame = 0, visible = 0;
  for (auto _ : state)
  {
    CameraAt(frame % kPath);
    gnFrameID = ++frame;
    b.mpTerrain->mfWalk();
    visible = b.mpTerrain->mVisible.Num();
    benchmark::DoNotOptimize(visible);
  }
  state.counters["sectors"] = b.mpTerrain->mSectors.Num();
  state.counters["visible"] = visible;
}
BENCHMARK(BM_WalkTerrainFrame)->Unit(benchmark::kMillisecond);

// The reference: a copy of the height grid, once a frame.
void BM_CopyHeightGrid(benchmark::State& state)
{
  STerrainBench& b = Bench();
  const size_t bytes = sizeof(float) * (size_t)b.mpTerrain->mGridW * b.mpTerrain->mGridH;
  std::vector<unsigned char> copy(bytes);
  for (auto _ : state)
  {
    memcpy(copy.data(), b.mpTerrain->mpHeights, bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyHeightGrid)->Unit(benchmark::kMillisecond);

void BM_TraceBoxesThroughTerrain(benchmark::State& state)
{
  STerrainBench& b = Bench();
  int hits = 0;
  for (auto _ : state)
  {
    hits = 0;
    for (const STraceCase& t : b.mTraces)
    {
      STraceResult result{};
      result.mFraction = 1;
      b.mpTerrain->mfTrace(&t.mWork, t.mStart, t.mEnd, &result, t.mVariant);
      hits += result.mFraction < 1;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kTraces);
  state.counters["hits"] = hits;
}
BENCHMARK(BM_TraceBoxesThroughTerrain)->Unit(benchmark::kMillisecond);

// The reference: each trace reads one sector's facets once, as a copy.
void BM_ReadSectorFacetsPerTrace(benchmark::State& state)
{
  STerrainBench& b = Bench();
  const STerrainCollision* c = b.mpTerrain->mSectors(0)->mpCollision;
  const size_t bytes = sizeof(STerrainFacet) * (size_t)c->mFacets.Num();
  std::vector<unsigned char> copy(bytes);
  for (auto _ : state)
    for (int i = 0; i < kTraces; i++)
    {
      memcpy(copy.data(), c->mFacets.Data, bytes);
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(state.iterations() * kTraces);
}
BENCHMARK(BM_ReadSectorFacetsPerTrace)->Unit(benchmark::kMillisecond);
}  // namespace

YELVAR_BENCHMARK_MAIN()
