// The sample world's frames on Mesa at 640 x 480 along the demo's path, through each plug-in.
// The aim measures the renderer's own work, not the device's: the fragments its frames have Mesa
// write, a pixel (aim: at most 2.5 along the path), counted by the driver's occlusion query in a
// pass of the path of its own. The count depends on what the renderer draws (culling, passes,
// blends, the sky) and on nothing else: not on the machine, its load or llvmpipe's threads, and
// both plug-ins draw the same frames. Beside it, as figures: the main thread's CPU time a frame
// (the renderer's and the driver's work on the host's thread, which llvmpipe's rasterising threads
// leave out), the front end (walk, sort, fills: the same common code in both plug-ins), what a fill
// waits for the device (a corona's depth read), and the world frame against an empty frame (clear
// and present) measured beside it, a ratio that moves with llvmpipe's fixed cost and threads.
// Quillax's world frame against Parvane's (aim: at most 1.3 times), and its read of the frame
// (aim: at most 2 times), are measured in rounds that take the plug-ins in turn, each round's
// ratio from frames a few seconds apart: a machine shared with other work slows both sides of a
// round alike, where two separate runs drift apart, and neither plug-in always runs second in the
// process. The median round is reported, with the spread of the rounds.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>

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

// Milliseconds of CPU time this thread has used.
double ThreadCpuMs()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// The fragments a frame has the driver write: the samples that pass the depth and stencil tests,
// counted by an occlusion query of the context the renderer draws with (current on this thread
// between its frames, through both plug-ins). The entries come from the driver library the
// renderer loaded.
class CFragmentCount
{
public:
  CFragmentCount()
  {
    mpLib = dlopen("libOpenGL.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!mpLib)
      return;
    mpfnGen = (void (*)(int, unsigned*))dlsym(mpLib, "glGenQueries");
    mpfnDelete = (void (*)(int, const unsigned*))dlsym(mpLib, "glDeleteQueries");
    mpfnBegin = (void (*)(unsigned, unsigned))dlsym(mpLib, "glBeginQuery");
    mpfnEnd = (void (*)(unsigned))dlsym(mpLib, "glEndQuery");
    mpfnResult = (void (*)(unsigned, unsigned, unsigned*))dlsym(mpLib, "glGetQueryObjectuiv");
    mpfnError = (unsigned (*)())dlsym(mpLib, "glGetError");
    if (mpfnGen && mpfnDelete && mpfnBegin && mpfnEnd && mpfnResult && mpfnError)
      mpfnGen(1, &mnQuery);
  }
  ~CFragmentCount()
  {
    if (mnQuery)
      mpfnDelete(1, &mnQuery);
    if (mpLib)
      dlclose(mpLib);
  }
  CFragmentCount(const CFragmentCount&) = delete;
  CFragmentCount& operator=(const CFragmentCount&) = delete;

  // The fragments `draw` (a whole frame, whose end reads the errors the renderer made) has
  // written; -1 when they cannot be counted.
  template <class Draw>
  double Of(const Draw& draw)
  {
    if (!mnQuery)
    {
      draw();
      return -1;
    }
    mpfnBegin(kSamplesPassed, mnQuery);
    draw();
    mpfnEnd(kSamplesPassed);
    unsigned samples = 0;
    mpfnResult(mnQuery, kQueryResult, &samples);
    return mpfnError() == 0 ? (double)samples : -1;
  }

private:
  static const unsigned kSamplesPassed = 0x8914, kQueryResult = 0x8866;
  void* mpLib = nullptr;
  void (*mpfnGen)(int, unsigned*) = nullptr;
  void (*mpfnDelete)(int, const unsigned*) = nullptr;
  void (*mpfnBegin)(unsigned, unsigned) = nullptr;
  void (*mpfnEnd)(unsigned) = nullptr;
  void (*mpfnResult)(unsigned, unsigned, unsigned*) = nullptr;
  unsigned (*mpfnError)() = nullptr;
  unsigned mnQuery = 0;
};

// The fragments written a pixel by one plug-in's frames along the path, for the summary; -1 when
// not counted, -2 when its benchmark did not run.
double gFragmentsPerPixel[2] = {-2, -2};
const double kFragmentsAim = 2.5;

// The mean fragments written a pixel by one pass of the path's frames; -1 when not counted.
double FragmentsPerPixel(SBenchSession& s)
{
  CRender3D* r = s.mpSession->mpRenderer;
  CFragmentCount count;
  double sum = 0;
  for (int i = 0; i < kPathLength; i++)
  {
    SHostView view = s.mpSession->View(kPath[i]);
    const double n = count.Of([&] { s.mpSession->Frame(view, 1.0f); });
    if (n < 0)
      return -1;
    sum += n;
  }
  return sum / kPathLength / ((double)r->mWidth * r->mHeight);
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
  double empty = 0, world = 0, cpu = 0, front = 0, wait = 0;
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
    const double cpuFrom = ThreadCpuMs();
    s.mpSession->Frame(view, 1.0f);
    const double ms = Ms(t);
    cpu += ThreadCpuMs() - cpuFrom;
    world += ms;
    front += r->mFrontEndTime * 1000.0;
    wait += r->mDeviceWaitTime * 1000.0;
    state.SetIterationTime(ms / 1000.0);
  }
  const double n = (double)state.iterations();
  state.counters["items"] = r->mnRendElements;
  const double fragments = FragmentsPerPixel(s);
  gFragmentsPerPixel[state.range(0)] = fragments;
  state.counters["fragments_written_per_pixel"] = fragments;
  state.counters["empty_ms"] = empty / n;
  state.counters["world_ms"] = world / n;
  state.counters["world_per_empty"] = empty > 0 ? world / empty : 0;
  state.counters["main_thread_ms"] = cpu / n;
  state.counters["front_end_ms"] = front / n;
  state.counters["device_wait_ms"] = wait / n;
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
  const char* const names[2] = {"Parvane", "Quillax"};
  for (int p = 0; p < 2; p++)
    if (gFragmentsPerPixel[p] >= 0)
      fprintf(stderr, "%s's world frame: %.2f fragments written a pixel along the path (aim: at most "
              "%.1f)%s\n", names[p], gFragmentsPerPixel[p], kFragmentsAim,
              gFragmentsPerPixel[p] > kFragmentsAim ? ", short of the aim" : "");
    else if (gFragmentsPerPixel[p] == -1)
      fprintf(stderr, "%s's world frame: the fragments it writes were not counted (the driver "
              "gave no occlusion query)\n", names[p]);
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
