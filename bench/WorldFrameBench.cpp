// The sample world's frames on Mesa at 640 x 480 along the demo's path, through each plug-in, each
// against an empty frame (clear and present) measured beside it in the same run: the figure is the
// ratio of the two (aim: within 5). The front end (walk, sort, fills) of the two plug-ins runs the
// same common code: Quillax's within 10% of Parvane's. The last line gives Quillax's world frame
// against Parvane's of the same run (aim: at most 1.3 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/RenderView.h"

namespace {

using Clock = std::chrono::steady_clock;

// Cameras down the rooms of the sample world, as the demo's path goes.
const float kPath[][6] = {
  {464, 0, 96, 0, 0, 0},  {300, 0, 96, 0, 20, 0},  {128, 0, 96, 0, -20, 0},
  {-50, 0, 96, 0, 10, 0}, {-208, 0, 96, 0, 0, 0},
};
const int kPathLength = (int)(sizeof(kPath) / sizeof(kPath[0]));

struct SBenchSession
{
  SDemoOptions mOptions;
  std::unique_ptr<CDemoSession> mpSession;
  bool mbReady = false;

  explicit SBenchSession(const char* plugin)
  {
    mOptions.mPlugin = plugin;
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = YELVAR_SCRIPTS_DIR "/";
    mOptions.mbEcho = false;
    mpSession.reset(new CDemoSession(mOptions));
    mbReady = mpSession->Open() && mpSession->LoadWorld();
    if (!mbReady)
      fprintf(stderr, "bench_world_frame: %s\n", mpSession->mError.c_str());
  }
};

// One plug-in's session at a time: the one before is closed when the next is asked for, and
// the last one by main before the program ends, while its plug-in is loaded and whole.
std::unique_ptr<SBenchSession> gpSession;

SBenchSession& Session(const char* plugin)
{
  if (!gpSession || gpSession->mOptions.mPlugin != plugin)
  {
    gpSession.reset();
    gpSession.reset(new SBenchSession(plugin));
  }
  return *gpSession;
}

// Each plug-in's mean world frame of the latest run, in milliseconds (0: not run).
double gWorldMs[2];

const char* const kPlugins[] = {YELVAR_PLUGIN_PATH, YELVAR_QUILLAX_PATH};

double Ms(Clock::time_point from)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Argument 0: Parvane, 1: Quillax.
void BM_SampleWorldFrameAgainstEmpty(benchmark::State& state)
{
  SBenchSession& s = Session(kPlugins[state.range(0)]);
  if (!s.mbReady)
  {
    state.SkipWithError("the sample world did not open");
    return;
  }
  CRender3D* r = s.mpSession->mpRenderer;
  double empty = 0, world = 0, front = 0;
  int frame = 0;
  for (auto _ : state)
  {
    // The empty frame: clear and present.
    Clock::time_point t = Clock::now();
    r->mfLock(0, 0.0f, 1.0f, 1.0f);
    r->mfClearColor(3, 0.2f, 0.4f, 0.6f, 1.0f);
    r->mfUnLock();
    empty += Ms(t);

    // The world's frame from the next camera of the path.
    SHostView view = s.mpSession->View(kPath[frame++ % kPathLength]);
    t = Clock::now();
    s.mpSession->Frame(view, 1.0f);
    const double ms = Ms(t);
    world += ms;
    front += r->mFrontEndTime * 1000.0;
    state.SetIterationTime(ms / 1000.0);
  }
  const double n = (double)state.iterations();
  state.counters["empty_ms"] = empty / n;
  state.counters["world_ms"] = world / n;
  gWorldMs[state.range(0)] = world / n;
  state.counters["world_per_empty"] = empty > 0 ? world / empty : 0;
  state.counters["front_end_ms"] = front / n;
  state.counters["items"] = r->mnRendElements;
}
BENCHMARK(BM_SampleWorldFrameAgainstEmpty)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gpSession.reset();
  if (gWorldMs[0] > 0 && gWorldMs[1] > 0)
    printf("Quillax's world frame: %.2f ms, %.2f times Parvane's %.2f ms\n", gWorldMs[1],
           gWorldMs[1] / gWorldMs[0], gWorldMs[0]);
  return 0;
}
