// Software DXT decoding and mip-chain building of 1024 x 1024 images, against a plain copy of
// the same 4-byte texels in the same run: the ratio is the figure that matters. Then the
// hardware palette's map of 32768 cells for 256 random colours, against the walk that compares
// every cell with every entry.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "RenderDll/Common/Textures/Dds.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "tests/support/InverseColorMapReference.h"

namespace
{
const int kSide = 1024;
const int64_t kPixels = (int64_t)kSide * kSide;

CHostStandIn& Host()
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    HostServicesCopy(&h->mServices);
    return h;
  }();
  return *host;
}

// Blocks with varied endpoints and indices, so that both colour modes are taken.
std::vector<uint8_t> Payload(size_t blockBytes)
{
  std::vector<uint8_t> data((size_t)(kSide / 4) * (kSide / 4) * blockBytes);
  uint32_t x = 12345;
  for (uint8_t& b : data)
  {
    x = x * 1103515245 + 12345;
    b = (uint8_t)(x >> 16);
  }
  return data;
}

void Copy(benchmark::State& state)
{
  std::vector<uint8_t> src(kPixels * 4, 7), dst(kPixels * 4);
  for (auto _ : state)
  {
    memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void DecodeDXT(benchmark::State& state, uint32_t flag, size_t blockBytes)
{
  Host();
  std::vector<uint8_t> payload = Payload(blockBytes);
  STexPic pic = {};
  pic.mWidth = pic.mHeight = kSide;
  pic.mFlags = flag;
  for (auto _ : state)
  {
    uint8_t* out = GL_DecodeDXT(payload.data(), &pic, (int)payload.size());
    benchmark::DoNotOptimize(out);
    RendDelete(out);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void DecodeDXT1(benchmark::State& state) { DecodeDXT(state, FT_DXT1, 8); }
void DecodeDXT5(benchmark::State& state) { DecodeDXT(state, FT_DXT5, 16); }

void MipChain(benchmark::State& state, bool box)
{
  Host();
  std::vector<uint8_t> image = Payload(64);  // 1024 x 1024 x 4 bytes
  std::vector<uint8_t> work(image.size());
  for (auto _ : state)
  {
    memcpy(work.data(), image.data(), image.size());
    for (int w = kSide, h = kSide; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
      box ? TexMipBox(work.data(), w, h) : TexMip3x3(work.data(), w, h);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void MipChainBox(benchmark::State& state) { MipChain(state, true); }
void MipChain3x3(benchmark::State& state) { MipChain(state, false); }

const int kMapCells = 32768;

// Random palette words (alpha included, which the map does not read) from a seed.
std::vector<uint32_t> PaletteWords(uint32_t seed)
{
  std::vector<uint32_t> words(256);
  for (uint32_t& w : words)
  {
    seed = seed * 1103515245u + 12345u;
    w = seed ^ (seed >> 13);
  }
  return words;
}

// The reference: every cell compared with every entry.
void PaletteMapWalk(benchmark::State& state)
{
  const std::vector<uint32_t> words = PaletteWords(1);
  SQuantColor colours[256];
  for (int e = 0; e < 256; e++)
    colours[e] = {(uint8_t)words[e], (uint8_t)(words[e] >> 8), (uint8_t)(words[e] >> 16), 255};
  std::vector<uint8_t> map(kMapCells);
  for (auto _ : state)
  {
    InverseColorMapByWalk(256, colours, 5, 5, 5, map.data());
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * kMapCells);
}

// Argument 0: two palettes in turn, so that every map is searched; 1: one palette, whose map a
// texture after the first takes as it is.
void PaletteMap(benchmark::State& state)
{
  Host();
  const std::vector<uint32_t> words[2] = {PaletteWords(1), PaletteWords(state.range(0) ? 1 : 2)};
  std::vector<uint8_t> map(kMapCells);
  STexPic pic = {};
  pic.mInvColorMap = map.data();
  int turn = 0;
  for (auto _ : state)
  {
    pic.mHWPalette = (uint32_t*)words[turn ^= 1].data();
    TexBuildInvColorMap(&pic);
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * kMapCells);
  state.SetLabel(state.range(0) ? "shared palette" : "new palette");
}
}  // namespace

BENCHMARK(Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeDXT1)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeDXT5)->Unit(benchmark::kMillisecond);
BENCHMARK(MipChainBox)->Unit(benchmark::kMillisecond);
BENCHMARK(MipChain3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(PaletteMapWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(PaletteMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
YELVAR_BENCHMARK_MAIN()
