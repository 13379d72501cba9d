// Two benchmarks with counters of their own and a summary, run by a test in each output format:
// stdout must hold that format alone, whole.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/BenchMain.h"

namespace {

void BM_First(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(state.iterations());
  state.counters["first_only"] = 1;
}
BENCHMARK(BM_First)->Iterations(1);

void BM_Second(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(state.iterations());
  state.counters["second_only"] = 2;
}
BENCHMARK(BM_Second)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
  return RunBenchmarks(argc, argv, [](const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
    fprintf(stderr, "summary of %zu runs\n", runs.size());
  });
}
