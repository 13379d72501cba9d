// The demo's first frames through each plug-in, as the demo prints them: each run a process of its
// own (Mesa starts afresh in each, as for a player), the plug-ins in turn within a round, the
// first of a round alternating. Mesa keeps the shaders it compiles in a cache on disk, so a player
// meets the first frames in two ways, both measured:
// - cold: a fresh machine's, the cache empty. Each run is given a cache folder of its own, made
//   empty for it and removed after it.
// - warm: a player's who has played before. Each plug-in's runs share a cache folder of their own,
//   filled by one run before the rounds.
// The program sets the cache folder in the environment of the demo it starts, as a host would; the
// plug-ins never touch it. It reports frame 0 and the slowest of the frames after it along the path,
// and Quillax's frame 0 against Parvane's, the median of the rounds' ratios (aim: at most 1.5). Ten
// frames are drawn: frame 0 reads nothing back.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchMain.h"

namespace
{
const char* const kPlugins[] = {YELVAR_PLUGIN_PATH, YELVAR_QUILLAX_PATH};
const int kFrames = 10;

// The frames' totals in ms from the demo's table.
struct SRun
{
  double mFrameZero = 0;  // 0 when the run failed
  double mSlowestLater = 0;
};

// One demo run with Mesa's shader cache in `cache`.
SRun DemoRun(const char* plugin, const std::string& cache)
{
  const std::string command = "MESA_SHADER_CACHE_DIR='" + cache + "' '" + YELVAR_DEMO_PATH +
                              "' --quiet --frames " + std::to_string(kFrames) + " --no-overlay --plugin '" +
                              plugin + "' --out /dev/null 2>/dev/null";
  SRun run;
  FILE* out = popen(command.c_str(), "r");
  if (!out)
    return run;
  double frames[kFrames] = {};
  int seen = 0;
  char line[256];
  while (fgets(line, sizeof(line), out))
  {
    int frame = -1;
    double ms = 0;
    // The table before the restart: frames 0 to kFrames - 1, once each.
    if (sscanf(line, "%d %lf", &frame, &ms) == 2 && frame == seen && seen < kFrames)
      frames[seen++] = ms;
  }
  const int status = pclose(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || seen < kFrames)
    return run;
  run.mFrameZero = frames[0];
  run.mSlowestLater = *std::max_element(frames + 1, frames + kFrames);
  return run;
}

// A cache folder of the benchmark's own under the temporary folder, made empty; "" on failure.
std::string NewCacheFolder()
{
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "yelvar-shader-cache-XXXXXX").string();
  if (error || !mkdtemp(pattern.data()))
    return "";
  return pattern;
}

void RemoveFolder(const std::string& folder)
{
  std::error_code error;
  if (!folder.empty())
    std::filesystem::remove_all(folder, error);
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Arguments: warm (0 or 1), rounds.
void BM_DemoFirstFrame(benchmark::State& state)
{
  const bool warm = state.range(0) != 0;
  std::vector<double> zero[2], later[2], ratios;
  std::string shared[2];
  bool failed = false;
  if (warm)
    for (int p = 0; p < 2 && !failed; p++)
    {
      shared[p] = NewCacheFolder();
      failed = shared[p].empty() || DemoRun(kPlugins[p], shared[p]).mFrameZero <= 0;
    }
  for (auto _ : state)
    for (int r = 0; r < (int)state.range(1) && !failed; r++)
    {
      SRun runs[2];
      const int first = r & 1;
      for (int p : {first, 1 - first})
      {
        const std::string cache = warm ? shared[p] : NewCacheFolder();
        runs[p] = cache.empty() ? SRun{} : DemoRun(kPlugins[p], cache);
        if (!warm)
          RemoveFolder(cache);
        failed = failed || runs[p].mFrameZero <= 0;
      }
      if (failed)
        break;
      for (int p = 0; p < 2; p++)
        zero[p].push_back(runs[p].mFrameZero), later[p].push_back(runs[p].mSlowestLater);
      ratios.push_back(runs[1].mFrameZero / runs[0].mFrameZero);
    }
  for (const std::string& folder : shared)
    RemoveFolder(folder);
  if (failed)
  {
    state.SkipWithError("the demo did not run, or no cache folder could be made");
    return;
  }
  state.counters["parvane_ms"] = Median(zero[0]);
  state.counters["quillax_ms"] = Median(zero[1]);
  state.counters["parvane_later_ms"] = Median(later[0]);
  state.counters["quillax_later_ms"] = Median(later[1]);
  state.counters["quillax_per_parvane"] = Median(ratios);
  state.counters["lowest_round"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["highest_round"] = *std::max_element(ratios.begin(), ratios.end());
}
}  // namespace

int main(int argc, char** argv)
{
  // Five rounds each; a quick run takes one.
  const int rounds = BenchQuick(argc, argv) ? 1 : 5;
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("BM_DemoFirstFrame", BM_DemoFirstFrame);
  b->ArgNames({"warm", "rounds"});
  for (int warm : {0, 1})
    b->Args({warm, rounds});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
  return RunBenchmarks(argc, argv);
}
