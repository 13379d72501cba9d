// The demo's first frame through each plug-in, as the demo prints it: each run a process of its
// own (Mesa starts afresh in each, as for a player), the plug-ins in turn within a round, the
// first of a round alternating. The figure is Quillax's frame 0 against Parvane's, the median of
// the rounds' ratios (aim: at most 1.5). Two frames are drawn, so that frame 0 reads nothing back.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchMain.h"

namespace
{
const char* const kPlugins[] = {YELVAR_PLUGIN_PATH, YELVAR_QUILLAX_PATH};

// Frame 0's total in ms from the demo's table, or 0 when the run fails.
double DemoFrameZero(const char* plugin)
{
  const std::string command = std::string("'") + YELVAR_DEMO_PATH + "' --quiet --frames 2 --no-overlay --plugin '" +
                              plugin + "' --out /dev/null 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out)
    return 0;
  double total = 0;
  char line[256];
  while (fgets(line, sizeof(line), out))
  {
    int frame = -1;
    double ms = 0;
    if (sscanf(line, "%d %lf", &frame, &ms) == 2 && frame == 0 && total == 0)
      total = ms;
  }
  const int status = pclose(out);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? total : 0;
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Argument: rounds.
void BM_DemoFirstFrame(benchmark::State& state)
{
  std::vector<double> parvane, quillax, ratios;
  for (auto _ : state)
    for (int r = 0; r < (int)state.range(0); r++)
    {
      double ms[2];
      const int first = r & 1;
      ms[first] = DemoFrameZero(kPlugins[first]);
      ms[1 - first] = DemoFrameZero(kPlugins[1 - first]);
      if (ms[0] <= 0 || ms[1] <= 0)
      {
        state.SkipWithError("the demo did not run");
        return;
      }
      parvane.push_back(ms[0]), quillax.push_back(ms[1]), ratios.push_back(ms[1] / ms[0]);
    }
  state.counters["parvane_ms"] = Median(parvane);
  state.counters["quillax_ms"] = Median(quillax);
  state.counters["quillax_per_parvane"] = Median(ratios);
  state.counters["lowest_round"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["highest_round"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_DemoFirstFrame)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

YELVAR_BENCHMARK_MAIN();
