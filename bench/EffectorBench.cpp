// Indexing and compiling a generated corpus of 2,000 effectors with three layers each, against a
// copy of the same script bytes; and the lookup of an effector that is already compiled.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tools/NullBackEnd/NullTextures.h"
#include "Shared/Basic/Names.h"
#include "tools/EffectorCorpus.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace
{
const int kEffectors = 2000;
const int kFiles = 20;

int AnyTexture(const char*, const char*, const char*, int* w, int* h)
{
  *w = *h = 64;
  return 1;
}

struct SCorpus
{
  std::string mDir;
  size_t mnBytes = 0;
  std::vector<std::string> mTexts;

  SCorpus()
  {
    mDir = (std::filesystem::temp_directory_path() / "yelvar-effector-bench").string();
    std::filesystem::remove_all(mDir);
    std::filesystem::create_directories(mDir);
    for (int f = 0; f < kFiles; f++)
    {
      std::string text = EffectorCorpusFile("Bench/Ef", f * (kEffectors / kFiles), kEffectors / kFiles, 3);
      std::ofstream(mDir + "/file" + std::to_string(f) + ".yes", std::ios::binary) << text;
      mnBytes += text.size();
      mTexts.push_back(text);
    }
  }
  ~SCorpus() { std::filesystem::remove_all(mDir); }
};

// Freed memory stays in the process between runs, as in a host that runs for long, by the host
// stand-in's heap policy (Host/HostProcess.h): the figures are the compiler's, not the first touch of
// fresh pages.
SCorpus& Corpus()
{
  static SCorpus corpus;
  return corpus;
}

// A host and renderer for one benchmark run.
struct SRun
{
  SHostDirectories mDirs;
  CHostStandIn* mpHost;
  SRun()
  {
    mDirs.mEffectors = Corpus().mDir;
    mpHost = new CHostStandIn(mDirs);
    PackageRenderConstructor(0, 0, &mpHost->mServices);
    delete gpRender;
    TexStandInRenderer();
    gpfnTexImageSize = AnyTexture;
    TexStandInLoadDefaults();
  }
  ~SRun()
  {
    EffectorShutdown();
    TexStandInFreeAll();
    CName::mfFreeTable();
    delete gpRender;
    gpRender = nullptr;
    RendDelete(gpLight);
    gpLight = nullptr;
    RendDelete(gpTreeTables);
    gpTreeTables = nullptr;
    delete mpHost;
  }
};
}  // namespace

// Reference: copying the script bytes once.
static void BM_CopyScriptBytes(benchmark::State& state)
{
  SCorpus& c = Corpus();
  std::vector<char> dst(c.mnBytes);
  for (auto _ : state)
  {
    size_t at = 0;
    for (const std::string& t : c.mTexts)
    {
      memcpy(dst.data() + at, t.data(), t.size());
      at += t.size();
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.mnBytes);
}
BENCHMARK(BM_CopyScriptBytes);

// Reading the files, indexing them and compiling every effector.
static void BM_IndexAndCompile(benchmark::State& state)
{
  SCorpus& c = Corpus();
  for (auto _ : state)
  {
    state.PauseTiming();
    SRun* run = new SRun;
    state.ResumeTiming();
    gEf.mfInit();
    char name[32];
    for (int n = 0; n < kEffectors; n++)
    {
      snprintf(name, sizeof(name), "Bench/Ef%d", n);
      benchmark::DoNotOptimize(gEf.mfForName(name, -1, 0, 0));
    }
    state.PauseTiming();
    delete run;
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.mnBytes);
  state.SetItemsProcessed((int64_t)state.iterations() * kEffectors);
  state.counters["effectors/s"] = benchmark::Counter((double)state.iterations() * kEffectors,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexAndCompile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Looking up an effector that is already compiled (the last of 2,000 ids).
static void BM_ForNameCompiled(benchmark::State& state)
{
  SRun run;
  gEf.mfInit();
  char name[32];
  for (int n = 0; n < kEffectors; n++)
  {
    snprintf(name, sizeof(name), "Bench/Ef%d", n);
    gEf.mfForName(name, -1, 0, 0);
  }
  snprintf(name, sizeof(name), "Bench/Ef%d", kEffectors - 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(gEf.mfForName(name, -1, 0, 0));
}
BENCHMARK(BM_ForNameCompiled);

YELVAR_BENCHMARK_MAIN()
