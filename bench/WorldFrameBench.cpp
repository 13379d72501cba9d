// The sample world's frames on Mesa at 640 x 480 along the demo's path, through each plug-in, each
// against an empty frame (clear and present) measured beside it in the same run: the figure is the
// ratio of the two (aim: within 5). The front end (walk, sort, fills) of the two plug-ins runs the
// same common code: Quillax's within 10% of Parvane's. What a fill waits for the device to draw (a
// corona's depth read) is no front end: it is reported apart.
// Quillax's world frame against Parvane's (aim: at most 1.3 times), and its read of the frame
// (aim: at most 2 times), are measured in rounds that take the plug-ins in turn, each round's
// ratio from frames a few seconds apart: a machine shared with other work slows both sides of a
// round alike, where two separate runs drift apart, and neither plug-in always runs second in the
// process. The median round is reported, with the spread of the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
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
  double empty = 0, world = 0, front = 0, wait = 0;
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
    wait += r->mDeviceWaitTime * 1000.0;
    state.SetIterationTime(ms / 1000.0);
  }
  const double n = (double)state.iterations();
  state.counters["empty_ms"] = empty / n;
  state.counters["world_ms"] = world / n;
  state.counters["world_per_empty"] = empty > 0 ? world / empty : 0;
  state.counters["front_end_ms"] = front / n;
  state.counters["device_wait_ms"] = wait / n;
  state.counters["items"] = r->mnRendElements;
}

// The frame read back as the host takes a screenshot (mfReadPixels, 640 x 480, top row first),
// after a world frame; argument 0: Parvane, 1: Quillax. Quillax's read against Parvane's (aim: at
// most 2 times) is measured in rounds below, as the frames are.

void BM_ReadPixels(benchmark::State& state)
{
  const int plugin = (int)state.range(0);
  SBenchSession& s = Session(kPlugins[plugin]);
  if (!s.mbReady)
  {
    state.SkipWithError("the sample world did not open");
    return;
  }
  CRender3D* r = s.mpSession->mpRenderer;
  SHostView view = s.mpSession->View(kPath[kPathLength - 1]);
  s.mpSession->Frame(view, 1.0f);
  std::vector<unsigned char> pixels((size_t)r->mWidth * r->mHeight * 4);
  double ms = 0;
  for (auto _ : state)
  {
    const Clock::time_point t = Clock::now();
    r->mfReadPixels(pixels.data());
    const double one = Ms(t);
    ms += one;
    state.SetIterationTime(one / 1000.0);
  }
  state.counters["read_ms"] = ms / (double)state.iterations();
}
BENCHMARK(BM_ReadPixels)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The median of `v` (not empty).
double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One plug-in's mean read of the frame over `reads` reads, after the path's last frame; 0 when
// its session does not open.
double MeanReadMs(int plugin, int reads)
{
  SBenchSession& s = Session(kPlugins[plugin]);
  if (!s.mbReady)
    return 0;
  CRender3D* r = s.mpSession->mpRenderer;
  SHostView view = s.mpSession->View(kPath[kPathLength - 1]);
  s.mpSession->Frame(view, 1.0f);
  std::vector<unsigned char> pixels((size_t)r->mWidth * r->mHeight * 4);
  r->mfReadPixels(pixels.data());
  const Clock::time_point t = Clock::now();
  for (int i = 0; i < reads; i++)
    r->mfReadPixels(pixels.data());
  return Ms(t) / reads;
}

// One plug-in's mean world frame over `frames` frames along the path (a whole number of passes,
// so that each camera counts alike), after a pass that warms its textures and shaders; 0 when
// its session does not open.
double MeanWorldMs(int plugin, int frames)
{
  SBenchSession& s = Session(kPlugins[plugin]);
  if (!s.mbReady)
    return 0;
  for (int i = 0; i < kPathLength; i++)
  {
    SHostView view = s.mpSession->View(kPath[i]);
    s.mpSession->Frame(view, 1.0f);
  }
  double ms = 0;
  for (int i = 0; i < frames; i++)
  {
    SHostView view = s.mpSession->View(kPath[i % kPathLength]);
    const Clock::time_point t = Clock::now();
    s.mpSession->Frame(view, 1.0f);
    ms += Ms(t);
  }
  return ms / frames;
}

struct SComparison
{
  double mParvaneMs = 0, mQuillaxMs = 0, mRatio = 0, mLowest = 0, mHighest = 0;
  int mnRounds = 0;
};
SComparison gComparison, gReadComparison;

// Rounds of Parvane's and Quillax's frames, or reads of the frame (argument 2: 1), in turn (the
// first of a round alternating, so that neither always runs on a machine the other warmed, or in
// a process the other has run in); each round's ratio of means.
void BM_QuillaxAgainstParvane(benchmark::State& state)
{
  const int rounds = (int)state.range(0), count = (int)state.range(1);
  const bool reads = state.range(2) != 0;
  double (*const mean)(int, int) = reads ? MeanReadMs : MeanWorldMs;
  std::vector<double> parvane, quillax, ratios;
  for (auto _ : state)
  {
    parvane.clear(), quillax.clear(), ratios.clear();
    for (int r = 0; r < rounds; r++)
    {
      double ms[2];
      const int first = r & 1;
      ms[first] = mean(first, count);
      ms[1 - first] = mean(1 - first, count);
      if (ms[0] <= 0 || ms[1] <= 0)
      {
        state.SkipWithError("the sample world did not open");
        return;
      }
      parvane.push_back(ms[0]), quillax.push_back(ms[1]), ratios.push_back(ms[1] / ms[0]);
    }
  }
  SComparison& c = reads ? gReadComparison : gComparison;
  c.mParvaneMs = Median(parvane), c.mQuillaxMs = Median(quillax), c.mRatio = Median(ratios);
  c.mLowest = *std::min_element(ratios.begin(), ratios.end());
  c.mHighest = *std::max_element(ratios.begin(), ratios.end());
  c.mnRounds = rounds;
  state.counters["parvane_ms"] = c.mParvaneMs;
  state.counters["quillax_ms"] = c.mQuillaxMs;
  state.counters["quillax_per_parvane"] = c.mRatio;
  state.counters["lowest_round"] = c.mLowest;
  state.counters["highest_round"] = c.mHighest;
}

}  // namespace

int main(int argc, char** argv)
{
  // Frames for at least 2 seconds each plug-in, and 7 rounds of 6 passes of the path (30 frames)
  // each side; a quick run takes the least of both.
  const bool quick = BenchQuick(argc, argv);
  benchmark::internal::Benchmark* frames =
      benchmark::RegisterBenchmark("BM_SampleWorldFrameAgainstEmpty", BM_SampleWorldFrameAgainstEmpty);
  frames->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  if (!quick)
    frames->MinTime(2.0);
  benchmark::RegisterBenchmark("BM_QuillaxAgainstParvane", BM_QuillaxAgainstParvane)
      ->Args({quick ? 1 : 7, quick ? kPathLength : 30, 0})
      ->Args({quick ? 1 : 7, quick ? 2 : 300, 1})
      ->ArgNames({"rounds", "count", "reads"})
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);

  const int status = RunBenchmarks(argc, argv);
  gpSession.reset();
  const SComparison& c = gComparison;
  if (c.mnRounds)
  {
    const char* threads = getenv("LP_NUM_THREADS");
    fprintf(stderr, "Quillax's world frame: %.2f times Parvane's (median of %d rounds, %.2f to %.2f); "
            "%.2f ms against %.2f ms (640 x 480, %u cores, LP_NUM_THREADS %s)\n",
            c.mRatio, c.mnRounds, c.mLowest, c.mHighest, c.mQuillaxMs, c.mParvaneMs,
            std::thread::hardware_concurrency(), threads ? threads : "unset");
  }
  const SComparison& read = gReadComparison;
  if (read.mnRounds)
    fprintf(stderr, "Quillax's frame read: %.2f times Parvane's (median of %d rounds, %.2f to %.2f); "
            "%.2f ms against %.2f ms (640 x 480)\n",
            read.mRatio, read.mnRounds, read.mLowest, read.mHighest, read.mQuillaxMs, read.mParvaneMs);
  return status;
}
