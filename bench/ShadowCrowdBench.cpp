// Stencil shadows in a crowd: 10, 100 and 1,000 shadow-casting boxes in the sample world's hall
// (OpenDemoCrowd), seen from the hall's camera at 640 x 480 through Parvane on Mesa. Each figure
// takes frames with shadows on and off in turn, so that a machine busy with other work slows both
// alike: the frame with shadows and without (medians), their ratio, and the fragments the shadow
// volumes cover in the frame (the renderer's own count, in a frame of its own: the count reads the
// stencil buffer back).
// With YELVAR_SHADOW_BASELINE naming another build of libParvane.so (one with the same renderer
// record), the same figures come from rounds that take the two plug-ins in turn, with the ratios
// of this build's to the baseline's: the median round and the spread of the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"

namespace {

using Clock = std::chrono::steady_clock;

// The hall's camera over the crowd, as the crowd's tests see it.
const float kHallCamera[6] = {-20, -150, 100, 5, 115, 0};
const int kWidth = 640, kHeight = 480;

// One plug-in's session on the sample world with the crowd placed.
struct SCrowdSession
{
  SDemoOptions mOptions;
  std::unique_ptr<CDemoSession> mpSession;
  SDemoCrowd mCrowd;
  bool mbReady = false;

  explicit SCrowdSession(const std::string& plugin)
  {
    mOptions.mPlugin = plugin;
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = YELVAR_SCRIPTS_DIR "/";
    mOptions.mWidth = kWidth, mOptions.mHeight = kHeight;
    mOptions.mbEcho = false;
    mOptions.mbOverlay = false;
    mpSession.reset(new CDemoSession(mOptions));
    mbReady = OpenDemoCrowd(*mpSession, 1000, mCrowd);
    if (!mbReady)
      fprintf(stderr, "bench_shadow_crowd: %s: %s\n", plugin.c_str(), mpSession->mError.c_str());
  }
};

// One session at a time: the one before is closed when another plug-in's is asked for.
std::unique_ptr<SCrowdSession> gpSession;

SCrowdSession& Session(const std::string& plugin)
{
  if (!gpSession || gpSession->mOptions.mPlugin != plugin)
  {
    gpSession.reset();
    gpSession.reset(new SCrowdSession(plugin));
  }
  return *gpSession;
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n ? (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2])) : 0;
}

struct SFigures
{
  double mOnMs = 0, mOffMs = 0;   // medians of the frames with shadows and without
  double mFragments = 0;          // the volumes' fragments in a frame; -1 when not told
};

// The first `casters` of the crowd: a frame each to warm up, then `frames` frames with shadows
// on and off in turn, then the measuring frame.
bool Measure(const std::string& plugin, int casters, int frames, SFigures* out)
{
  SCrowdSession& s = Session(plugin);
  if (!s.mbReady)
    return false;
  CDemoSession& session = *s.mpSession;
  CRender3D* r = session.mpRenderer;
  std::vector<CCObject*> list(s.mCrowd.mList.begin(), s.mCrowd.mList.begin() + 1 + casters);
  const auto frame = [&](bool shadows) {
    session.mpHost->mVariables.Set("r_Shadows", shadows ? "1" : "0");
    SHostView view = session.View(kHallCamera);
    view.mnEntities = (int)list.size();
    view.mpEntities = list.data();
    const Clock::time_point t = Clock::now();
    session.Frame(view, 1.0f);
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  frame(true), frame(false);
  std::vector<double> on, off;
  for (int i = 0; i < frames; i++)
  {
    // Which goes first alternates, so that neither always follows the other's work.
    const bool first = i & 1;
    (first ? on : off).push_back(frame(first));
    (first ? off : on).push_back(frame(!first));
  }
  out->mOnMs = Median(on), out->mOffMs = Median(off);
  r->mbMeasureShadowFragments = 1;
  r->mShadowFragments = 0;
  frame(true);
  out->mFragments = r->mShadowFragments;
  r->mbMeasureShadowFragments = 0;
  return true;
}

void Report(benchmark::State& state, const SFigures& f)
{
  state.counters["shadows_on_ms"] = f.mOnMs;
  state.counters["shadows_off_ms"] = f.mOffMs;
  state.counters["on_per_off"] = f.mOffMs > 0 ? f.mOnMs / f.mOffMs : 0;
  state.counters["volume_fragments"] = f.mFragments;
  state.counters["fragments_per_pixel"] = f.mFragments / (kWidth * kHeight);
}

int gFrames = 15;

// Argument: the casters.
void BM_CrowdShadows(benchmark::State& state)
{
  SFigures f;
  for (auto _ : state)
    if (!Measure(YELVAR_PLUGIN_PATH, (int)state.range(0), gFrames, &f))
    {
      state.SkipWithError("the crowd did not open");
      return;
    }
  if (f.mFragments < 0)
    state.SkipWithError("the volumes' fragments could not be told");
  Report(state, f);
}

// Rounds of this build and the baseline in turn; per round the ratios of this build's figures to
// the baseline's. Arguments: the casters, the rounds.
struct SAgainst
{
  int mnCasters;
  double mOn, mShadow, mFragments, mLowest, mHighest;
};
std::vector<SAgainst> gAgainst;

void BM_CrowdShadowsAgainstBaseline(benchmark::State& state)
{
  const char* baseline = getenv("YELVAR_SHADOW_BASELINE");
  const int casters = (int)state.range(0), rounds = (int)state.range(1);
  std::vector<double> on, shadow, fragments;
  SFigures mine, theirs;
  for (auto _ : state)
    for (int r = 0; r < rounds; r++)
    {
      const bool baseFirst = r & 1;
      bool ok = Measure(baseFirst ? baseline : YELVAR_PLUGIN_PATH, casters, gFrames, baseFirst ? &theirs : &mine);
      ok = ok && Measure(baseFirst ? YELVAR_PLUGIN_PATH : baseline, casters, gFrames, baseFirst ? &mine : &theirs);
      if (!ok)
      {
        state.SkipWithError("a crowd did not open");
        return;
      }
      on.push_back(mine.mOnMs / theirs.mOnMs);
      shadow.push_back((mine.mOnMs - mine.mOffMs) / (theirs.mOnMs - theirs.mOffMs));
      fragments.push_back(theirs.mFragments > 0 ? mine.mFragments / theirs.mFragments : 0);
    }
  Report(state, mine);
  SAgainst a{casters, Median(on), Median(shadow), Median(fragments),
             *std::min_element(on.begin(), on.end()), *std::max_element(on.begin(), on.end())};
  state.counters["on_per_baseline"] = a.mOn;
  state.counters["shadow_part_per_baseline"] = a.mShadow;
  state.counters["fragments_per_baseline"] = a.mFragments;
  gAgainst.push_back(a);
}

}  // namespace

int main(int argc, char** argv)
{
  const bool quick = BenchQuick(argc, argv);
  gFrames = quick ? 1 : 15;
  for (int casters : {10, 100, 1000})
    benchmark::RegisterBenchmark("BM_CrowdShadows", BM_CrowdShadows)
        ->Arg(casters)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  if (getenv("YELVAR_SHADOW_BASELINE"))
    for (int casters : {10, 100, 1000})
      benchmark::RegisterBenchmark("BM_CrowdShadowsAgainstBaseline", BM_CrowdShadowsAgainstBaseline)
          ->Args({casters, quick ? 1 : 5})
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);

  const int status = RunBenchmarks(argc, argv);
  gpSession.reset();
  for (const SAgainst& a : gAgainst)
    fprintf(stderr, "%d casters against the baseline: frame with shadows %.3f times (rounds %.3f to %.3f), "
            "the shadows' part %.3f times, volume fragments %.3f times\n",
            a.mnCasters, a.mOn, a.mLowest, a.mHighest, a.mShadow, a.mFragments);
  return status;
}
