// The inverse colour map of the dithering quantiser for 256 random colours on the 5-6-5 grid,
// against the walk that compares every cell with every colour, and a copy of the 64 KiB map, in
// the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "Shared/Quantize.h"
#include "tests/support/InverseColorMapReference.h"

namespace
{
const int kCells = 65536;

std::vector<SQuantColor> Palette(int colors)
{
  std::vector<SQuantColor> pal(colors);
  srand(7);
  for (SQuantColor& c : pal)
    c = {(uint8_t)(rand() % 256), (uint8_t)(rand() % 256), (uint8_t)(rand() % 256), 255};
  return pal;
}

void CopyMap(benchmark::State& state)
{
  std::vector<uint8_t> src(kCells, 7), dst(kCells);
  for (auto _ : state)
  {
    memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

void WalkEveryColour(benchmark::State& state)
{
  const std::vector<SQuantColor> pal = Palette((int)state.range(0));
  std::vector<uint8_t> map(kCells);
  for (auto _ : state)
  {
    InverseColorMapByWalk((int)pal.size(), pal.data(), 5, 6, 5, map.data());
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

void InverseMap(benchmark::State& state)
{
  const std::vector<SQuantColor> pal = Palette((int)state.range(0));
  std::vector<uint8_t> map(kCells);
  for (auto _ : state)
  {
    InverseColorMap((int)pal.size(), pal.data(), 5, 6, 5, map.data(), nullptr);
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
}  // namespace

BENCHMARK(CopyMap);
BENCHMARK(WalkEveryColour)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(InverseMap)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
YELVAR_BENCHMARK_MAIN()
