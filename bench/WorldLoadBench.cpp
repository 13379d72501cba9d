// Loading a world of about 16 MiB, mostly triangle-mesh geometry, against a plain read of the same
// file. "beyond_read_ms" is the loader's own work: lump parsing and checking, per load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/ResFile.h"
#include "frontends/WorldLoadHost.h"
#include "tools/WorldWriter.h"

namespace {

struct SBenchWorld
{
  SWorldLoadHost mHost{"yelvar-bench"};
  std::string mPath;
  size_t mBytes = 0;
  double mReadSeconds = 0;  // per plain read, measured first

  SBenchWorld()
  {
    mPath = mHost.mDir + "/large.ylv";
    CWorldWriter writer;
    BuildLargeWorld(writer, 16);
    std::vector<SWorldLumpOut> lumps = writer.Lumps();
    // mBytes counts only the lumps' payload bytes; both benchmarks report their throughput against
    // this figure.
    for (const SWorldLumpOut& l : lumps)
      mBytes += l.mBytes.size();
    WriteWorldPack(mPath.c_str(), lumps);
  }
};

SBenchWorld& World()
{
  // A function-local static, so the pack is generated and written once, on the first call, and
  // both benchmarks share it and its mReadSeconds.
  static SBenchWorld world;
  return world;
}

void BM_PlainRead(benchmark::State& state)
{
  SBenchWorld& w = World();
  // One MiB of room over the lumps' size, so a single fread of buffer.size() takes in a file up to
  // that size whole.
  std::vector<char> buffer(w.mBytes + (1 << 20));
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    FILE* f = fopen(w.mPath.c_str(), "rb");
    size_t n = fread(buffer.data(), 1, buffer.size(), f);
    fclose(f);
    benchmark::DoNotOptimize(n);
  }
  // The average over the whole timed loop, e.g. 0.5 s over 100 iterations gives 0.005 s per read.
  w.mReadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   (double)state.iterations();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)w.mBytes);
}

void BM_LoadWorld(benchmark::State& state)
{
  SBenchWorld& w = World();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    CModel* world = CModel::mfForName("large.ylv", 1);
    benchmark::DoNotOptimize(world);
    CModel::mfClearAll();
    ResFileCloseAll();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   (double)state.iterations();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)w.mBytes);
  state.counters["MiB"] = (double)w.mBytes / (1 << 20);
  // If BM_PlainRead has not run first, mReadSeconds is 0: x_read reports 0 and beyond_read_ms is
  // the whole load time.
  state.counters["x_read"] = w.mReadSeconds > 0 ? seconds / w.mReadSeconds : 0;
  state.counters["beyond_read_ms"] = (seconds - w.mReadSeconds) * 1000;
  // Scales to a 16 MiB file, e.g. for an 8 MiB pack, 3 ms beyond the read is reported as 6 ms.
  state.counters["beyond_read_ms_per_16MiB"] =
      (seconds - w.mReadSeconds) * 1000 * 16.0 * (1 << 20) / (double)w.mBytes;
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorld)->Unit(benchmark::kMillisecond);

}  // namespace

YELVAR_BENCHMARK_MAIN()
