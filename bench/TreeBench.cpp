// Growing 100 trees of the sample grove's oak (bark strips, leaf quads, bounds) on the null
// back-end, against a copy of the same vertex bytes in the same run. The aim: a millisecond a tree
// at most.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "tools/NullBackEnd/NullRender.h"

namespace
{
const int kTrees = 100;

void Host()
{
  static bool ready = [] {
    CHostStandIn* host = new CHostStandIn();
    HostServicesCopy(&host->mServices);
    return true;
  }();
  (void)ready;
}

// The oak of data/Effectors/Trees.yes.
void SetOak(CRETree* t)
{
  const float depth = 0.4f, balance = 0.45f, fullness = 0.3f, spread = 0.8f, twist = 70;
  const float branch = 0.1f, leaf = 0.5f, scale = 44;
  const int treeDepth = 12, character = 0;
  t->mfSetTreeDepth(&treeDepth);
  t->mfSetDepth(&depth);
  t->mfSetBalance(&balance);
  t->mfSetFullness(&fullness);
  t->mfSetSpread(&spread);
  t->mfSetTwist(&twist);
  t->mfSetBranchSize(&branch);
  t->mfSetLeafSize(&leaf);
  t->mfSetScale(&scale);
  t->mfSetCharacter(&character);
}

// The bytes of one oak's bark and leaves arrays.
size_t OakBytes()
{
  Host();
  CRETree* t = static_cast<CRETree*>(TreeCreate());
  SetOak(t);
  t->mfRebuild();
  const size_t bytes = (size_t)t->mpBranches->mPositions.Num() * (12 + 12 + 8) +
                       (size_t)t->mpBranches->mIndices.Num() * 4 +
                       (size_t)t->mpLeaves->mPositions.Num() * (12 + 8 + 4);
  RendDestroy(t);
  return bytes;
}

void CopyOfTheSameBytes(benchmark::State& state)
{
  const size_t bytes = OakBytes() * kTrees;
  std::vector<char> src(bytes, 7), dst(bytes);
  for (auto _ : state)
  {
    memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kTrees);
}

void Grow100Trees(benchmark::State& state)
{
  Host();
  std::vector<CRETree*> trees(kTrees);
  for (CRETree*& t : trees)
    t = static_cast<CRETree*>(TreeCreate());
  int segments = 0;
  for (auto _ : state)
  {
    segments = 0;
    for (CRETree* t : trees)
    {
      SetOak(t);
      t->mfRebuild();
      segments += t->mnSegments;
    }
    benchmark::DoNotOptimize(segments);
  }
  state.SetItemsProcessed(state.iterations() * kTrees);
  state.counters["segments_per_tree"] = (double)segments / kTrees;
  state.counters["seconds_per_tree"] = benchmark::Counter(
      (double)state.iterations() * kTrees, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::OneK::kIs1000);
  for (CRETree* t : trees)
    RendDestroy(t);
}
}  // namespace

BENCHMARK(CopyOfTheSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(Grow100Trees)->Unit(benchmark::kMillisecond);
YELVAR_BENCHMARK_MAIN()
