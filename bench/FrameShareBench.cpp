// What a part of the demo's frame costs, through each plug-in: the frame as the demo draws it
// against the same frame without that part, the two taken in turn (the first of a pair
// alternating) at one moment of the demo's timeline, so that a machine shared with other work
// slows both alike. The figure is the median of the pairs' ratios, and the part's share of the
// frame is 1 - 1 / ratio.
// - The camera portal at the demo path's last camera, against r_NoPortals 1 (the portal's picture
//   covers about 6% of the frame). The ratio is a figure, not an aim: a cheaper frame without
//   portals raises it while both frames fall.
// - The sky at the path's first camera, which sees the yard's sky over its far wall, looking up
//   in the yard, and over the gallery's grove, against r_SkyFlat 1 (the colour cleared instead).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
using Clock = std::chrono::steady_clock;

const char* const kPlugins[] = {YELVAR_PLUGIN_PATH, YELVAR_QUILLAX_PATH};
const char* const kPluginNames[] = {"Parvane", "Quillax"};

// A part of the frame: the camera that shows it and the console variable that leaves it out.
struct SPart
{
  const char* mName;
  float mCamera[6];
  const char* mVariable;
};
const SPart kParts[] = {
  {"camera portal", {-209, 0, 96, 0, 0, 0}, "r_NoPortals"},
  {"sky at the first camera", {848, 0, 96, 0, 0, 0}, "r_SkyFlat"},
  {"sky in the yard", {700, -100, 60, -20, 30, 0}, "r_SkyFlat"},
  {"sky over the grove", {300, -150, 80, -20, 60, 0}, "r_SkyFlat"},
};
const int kPartCount = (int)(sizeof(kParts) / sizeof(kParts[0]));

// One plug-in's session on the sample world with the demo's scene, at one size.
struct SBenchSession
{
  SDemoOptions mOptions;
  std::unique_ptr<CDemoSession> mpSession;
  std::unique_ptr<CDemoScene> mpScene;
  bool mbReady = false;

  SBenchSession(int plugin, int width, int height)
  {
    mOptions.mPlugin = kPlugins[plugin];
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = YELVAR_SCRIPTS_DIR "/";
    mOptions.mWidth = width;
    mOptions.mHeight = height;
    mOptions.mFrameStep = 0.1f;
    mOptions.mbEcho = false;
    mpSession.reset(new CDemoSession(mOptions));
    DefineDemoSettings(*mpSession);
    CModel* world = mpSession->Open() ? mpSession->LoadWorld() : nullptr;
    if (!world)
    {
      fprintf(stderr, "bench_frame_shares: %s\n", mpSession->mError.c_str());
      return;
    }
    mpScene.reset(new CDemoScene(*mpSession, world));
    mbReady = true;
  }
  ~SBenchSession()
  {
    // The scene's video surface goes back to the renderer before the renderer goes.
    mpScene.reset();
    mpSession.reset();
  }

  // One frame from `camera` at `time` with the variable at `value`; its wall time in ms.
  double Frame(const float* camera, float time, const char* variable, const char* value)
  {
    mpSession->mpHost->mVariables.Set(variable, value);
    SHostView view = mpSession->View(camera);
    mpSession->ClockAt(time);
    mpScene->At(view, time);
    const Clock::time_point t = Clock::now();
    mpSession->Frame(view, time);
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  }
};

// One session at a time: the one before is closed when the next is asked for, and the last one
// by main, while its plug-in is loaded and whole.
std::unique_ptr<SBenchSession> gpSession;
int gnSessionPlugin = -1, gnSessionWidth = 0;

SBenchSession& Session(int plugin, int width)
{
  if (!gpSession || gnSessionPlugin != plugin || gnSessionWidth != width)
  {
    gpSession.reset();
    gpSession.reset(new SBenchSession(plugin, width, width * 3 / 4));
    gnSessionPlugin = plugin, gnSessionWidth = width;
  }
  return *gpSession;
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The figures of each benchmark's last run, for the summary, in the order they ran.
struct SShare
{
  int mnPart = 0, mnPlugin = 0, mnWidth = 0;
  double mWithMs = 0, mWithoutMs = 0, mRatio = 0;
  int mnPairs = 0;
};
std::vector<SShare> gShares;

void NoteShare(const SShare& r)
{
  for (SShare& s : gShares)
    if (s.mnPart == r.mnPart && s.mnPlugin == r.mnPlugin && s.mnWidth == r.mnWidth)
    {
      s = r;
      return;
    }
  gShares.push_back(r);
}

// Arguments: part (kParts), plug-in (0 Parvane, 1 Quillax), window width (height three quarters).
void BM_FrameShare(benchmark::State& state)
{
  const int part = (int)state.range(0), plugin = (int)state.range(1), width = (int)state.range(2);
  const SPart& p = kParts[part];
  SBenchSession& s = Session(plugin, width);
  if (!s.mbReady)
  {
    state.SkipWithError("the sample world did not open");
    return;
  }
  // A pair that warms the textures and effectors of both frames.
  s.Frame(p.mCamera, 0.0f, p.mVariable, "0");
  s.Frame(p.mCamera, 0.0f, p.mVariable, "1");
  std::vector<double> with, without, ratios;
  int pair = 0;
  for (auto _ : state)
  {
    const float time = 0.1f * (float)(pair % 20);
    double ms[2];
    const int first = pair & 1;
    ms[first] = s.Frame(p.mCamera, time, p.mVariable, first ? "1" : "0");
    ms[1 - first] = s.Frame(p.mCamera, time, p.mVariable, first ? "0" : "1");
    with.push_back(ms[0]), without.push_back(ms[1]), ratios.push_back(ms[0] / ms[1]);
    state.SetIterationTime((ms[0] + ms[1]) / 1000.0);
    pair++;
  }
  s.mpSession->mpHost->mVariables.Set(p.mVariable, "0");
  SShare r;
  r.mnPart = part, r.mnPlugin = plugin, r.mnWidth = width;
  r.mWithMs = Median(with), r.mWithoutMs = Median(without), r.mRatio = Median(ratios);
  r.mnPairs = pair;
  NoteShare(r);
  state.counters["with_ms"] = r.mWithMs;
  state.counters["without_ms"] = r.mWithoutMs;
  state.counters["with_per_without"] = r.mRatio;
  state.counters["share"] = r.mRatio > 0 ? 1.0 - 1.0 / r.mRatio : 0;
}
}  // namespace

int main(int argc, char** argv)
{
  // At least 2 seconds of pairs each; a quick run takes the least.
  const bool quick = BenchQuick(argc, argv);
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("BM_FrameShare", BM_FrameShare);
  b->ArgNames({"part", "plugin", "width"});
  for (int plugin = 0; plugin < 2; plugin++)
    for (int width : {320, 640})
      for (int part = 0; part < kPartCount; part++)
        b->Args({part, plugin, width});
  b->UseManualTime()->Unit(benchmark::kMillisecond);
  if (!quick)
    b->MinTime(2.0);

  const int status = RunBenchmarks(argc, argv);
  gpSession.reset();
  for (const SShare& r : gShares)
    fprintf(stderr, "The %s: %.0f%% of %s's frame at %d x %d (%.2f times the frame without it, "
            "median of %d pairs; %.2f ms against %.2f ms)\n",
            kParts[r.mnPart].mName, r.mRatio > 0 ? 100.0 * (1.0 - 1.0 / r.mRatio) : 0.0,
            kPluginNames[r.mnPlugin], r.mnWidth, r.mnWidth * 3 / 4, r.mRatio, r.mnPairs, r.mWithMs,
            r.mWithoutMs);
  return status;
}
