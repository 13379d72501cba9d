// A pixel shader's set-up at each use: replaying the command stream recorded from its scripts
// against parsing the scripts again, the calls landing in empty driver entries. The ratio is the
// figure that matters: playback does no text processing.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "Platform/nvparse/nvparse.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLPShader.h"

namespace
{
const char* const kCombiners =
    "!!RC1.0\nconst0 = (0.5, 0.5, 0.5, 1);\n"
    "{ rgb { spare0 = expand(tex0) . expand(col0); scale_by_two(); } alpha { spare0 = tex0.b * col0; } }\n"
    "{ rgb { discard = spare0 * tex1; discard = -spare0 * const0; spare1 = sum(); } }\n"
    "final_product = spare1 * col1; out.rgb = lerp(spare0, tex1, final_product) + col1; out.a = tex0;\n";
const char* const kShaders =
    "!!TS1.0\ntexture_2d();\ndot_product_reflect_cube_map_eye_from_qs_1of3(expand(tex0));\n"
    "dot_product_reflect_cube_map_eye_from_qs_2of3(expand(tex0));\n"
    "dot_product_reflect_cube_map_eye_from_qs_3of3(expand(tex0));\n";

// Entries that take their arguments and do nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define NVPARSE_STUB(name, params) void APIENTRY Stub_##name params {}
NVPARSE_GL_ENTRIES(NVPARSE_STUB)
#undef NVPARSE_STUB
#pragma GCC diagnostic pop

// Empty entries in the dispatch table, a host for the renderer's prints.
void Setup()
{
  static bool done = [] {
    CHostStandIn* h = new CHostStandIn();
    HostServicesCopy(&h->mServices);
#define NVPARSE_INSTALL(name, params) GLSetSlot(GLE_##name, (void*)&Stub_##name);
    NVPARSE_GL_ENTRIES(NVPARSE_INSTALL)
#undef NVPARSE_INSTALL
    gbNVParseTSInitialized = 1;
    return true;
  }();
  (void)done;
}

std::vector<uint8_t> Stream(const char* script)
{
  TArray<uint8_t> rec;
  nvparse(script, &rec);
  std::vector<uint8_t> bytes(rec.mData, rec.mData + rec.Num());
  bytes.push_back(0);
  rec.Free();
  return bytes;
}

void Parse(benchmark::State& state)
{
  Setup();
  const char* script = state.range(0) ? kShaders : kCombiners;
  for (auto _ : state)
    benchmark::DoNotOptimize(nvparse(script, nullptr));
}

void Playback(benchmark::State& state)
{
  Setup();
  std::vector<uint8_t> stream = Stream(state.range(0) ? kShaders : kCombiners);
  for (auto _ : state)
    benchmark::DoNotOptimize(GL_PlayStream(stream.data()));
}
}  // namespace

BENCHMARK(Parse)->Arg(0)->Arg(1);
BENCHMARK(Playback)->Arg(0)->Arg(1);
YELVAR_BENCHMARK_MAIN()
