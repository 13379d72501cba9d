// Curved patches: 100,000 random boxes traced through the collision facets of a 9 x 9 patch
// (the aim is a million traces a second), against a read of the facets' bytes per trace; the
// collision build of the same patch; and its tessellation at each subdivision level.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "engine/CurvWorld.h"
#include "RenderDll/Common/Models/Curve.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "frontends/WorldLoadHost.h"

namespace {

const int kSide = 9;
const int kTraces = 100000;

struct STraceCase
{
  STraceWork mWork;
  float mStart[3], mEnd[3];
  int mbPoint;
};

struct SPatchBench
{
  SWorldLoadHost mHost{"yelvar-patch"};
  std::vector<SCurveVertex> mControls;
  SPatchCollide* mpCollide = nullptr;
  std::vector<STraceCase> mTraces;

  SPatchBench()
  {
    // A rolling 2048 x 2048 surface: hills and hollows of 192 units between the control points.
    mControls.resize(kSide * kSide);
    for (int j = 0; j < kSide; j++)
      for (int i = 0; i < kSide; i++)
      {
        SCurveVertex& v = mControls[j * kSide + i];
        v = SCurveVertex{};
        v.mPos[0] = 256.0f * i;
        v.mPos[1] = 256.0f * j;
        v.mPos[2] = (i % 4 == 1 ? 192.0f : i % 4 == 3 ? -192.0f : 0.0f) + (j % 2 ? 96.0f : 0.0f);
        v.mSt[0] = i / 8.0f;
        v.mSt[1] = j / 8.0f;
      }
    mpCollide = CCurvWorld::mfCreatePatchFacets(kSide, kSide, mControls[0].mPos,
                                                sizeof(SCurveVertex) / sizeof(float));

    // Boxes of 2 to 32 units from above to below the surface, anywhere over it and around it,
    // and one trace in eight a point.
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> across(-256, 2304), up(64, 512), down(-512, -64),
      size(1, 16), drift(-128, 128);
    mTraces.resize(kTraces);
    for (STraceCase& t : mTraces)
    {
      const float half = (&t - mTraces.data()) % 8 ? size(rng) : 0.0f;
      t.mStart[0] = across(rng), t.mStart[1] = across(rng), t.mStart[2] = up(rng);
      t.mEnd[0] = t.mStart[0] + drift(rng), t.mEnd[1] = t.mStart[1] + drift(rng);
      t.mEnd[2] = down(rng);
      t.mbPoint = half == 0;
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

SPatchBench& Bench()
{
  static SPatchBench bench;
  return bench;
}

void BM_TraceBoxesThroughPatch(benchmark::State& state)
{
  SPatchBench& b = Bench();
  int hits = 0;
  for (auto _ : state)
  {
    hits = 0;
    for (const STraceCase& t : b.mTraces)
    {
      STraceResult result{};
      result.mFraction = 1;
      CCurvWorld::mfTraceThroughPatch(&t.mWork, t.mStart, t.mEnd, &result, b.mpCollide, t.mbPoint);
      hits += result.mFraction < 1;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kTraces);
  state.counters["facets"] = b.mpCollide->mnFacets;
  state.counters["planes"] = b.mpCollide->mnPlanes;
  state.counters["hits"] = hits;
}
BENCHMARK(BM_TraceBoxesThroughPatch)->Unit(benchmark::kMillisecond);

// The reference: each trace reads the patch's facets once, as a copy.
void BM_ReadFacetsPerTrace(benchmark::State& state)
{
  SPatchBench& b = Bench();
  const size_t bytes = sizeof(SFacet) * (size_t)b.mpCollide->mnFacets;
  std::vector<unsigned char> copy(bytes);
  for (auto _ : state)
    for (int i = 0; i < kTraces; i++)
    {
      memcpy(copy.data(), b.mpCollide->mpFacets, bytes);
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(state.iterations() * kTraces);
}
BENCHMARK(BM_ReadFacetsPerTrace)->Unit(benchmark::kMillisecond);

// The collision build of the same patch (a world's load makes one for each patch), and of the
// patch moved 30,000 units from the origin.
void BM_BuildPatchCollision(benchmark::State& state)
{
  SPatchBench& b = Bench();
  std::vector<SCurveVertex> controls = b.mControls;
  for (SCurveVertex& v : controls)
    for (int k = 0; k < 3; k++)
      v.mPos[k] += state.range(0) * (k == 2 ? 0.1f : 1.0f);
  int facets = 0;
  for (auto _ : state)
  {
    SPatchCollide* pc = CCurvWorld::mfCreatePatchFacets(kSide, kSide, controls[0].mPos,
                                                        sizeof(SCurveVertex) / sizeof(float));
    facets = pc ? pc->mnFacets : 0;
    PatchCollideFree(pc);
  }
  state.counters["facets"] = facets;
}
BENCHMARK(BM_BuildPatchCollision)->Arg(0)->Arg(30000)->Unit(benchmark::kMillisecond);

// The tessellation at r_CurveSubdivisions of 1 to 64 units.
void BM_TessellatePatch(benchmark::State& state)
{
  SPatchBench& b = Bench();
  const std::string value = std::to_string(state.range(0));
  b.mHost.mpHost->mVariables.Set("r_CurveSubdivisions", value.c_str());
  int vertices = 0;
  for (auto _ : state)
  {
    CRECurve* c = gTess.mfTessCurve(kSide, kSide, b.mControls.data());
    vertices = c ? c->mnWidth * c->mnHeight : 0;
    RendElementDelete(c);
  }
  state.counters["vertices"] = vertices;
}
BENCHMARK(BM_TessellatePatch)->RangeMultiplier(2)->Range(1, 64)->Unit(benchmark::kMicrosecond);

}  // namespace

YELVAR_BENCHMARK_MAIN()
