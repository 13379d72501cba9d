// Speed of the pack and image loaders against references measured in the same run: LZSS decode
// against memcpy and zlib's inflate of the same payload, PNG and JPEG decode through our loaders
// against the raw library calls on the same files. Prints each ratio at the end.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "Shared/ImageFile.h"
#include "Shared/ResFile.h"
#include "Shared/RendMemory.h"
#include "tools/ImageWriter.h"
#include "tools/PackWriter.h"

// Times this program's pack and image loaders against reference code on the same inputs, each
// benchmark taking argument 0 or 1 to pick its input. Payload and ImageFile build their inputs
// once and keep them in statics: 4 MiB of text-like or noisy bytes for LZSS decode, memcpy and
// zlib's uncompress, and a 1024 x 1024 PNG or JPEG for our loader and for direct libpng or libjpeg
// calls. Every benchmark reports bytes per second. PrintRatios then looks up those rates by
// benchmark name, with "/0" or "/1" appended, and prints each one relative to its reference.
static CHostStandIn* Host()
{
  // The host is made on the first call and kept for the life of the process. OurLoaderBench calls
  // Host() before its first load so that the host's services are in place.
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    HostServicesCopy(&h->mServices);
    return h;
  }();
  return host;
}

// 4 << 20 bytes is 4 MiB.
static const size_t kPayload = 4 << 20;

static const TBytes& Payload(bool text)
{
  static TBytes sText, sNoise;
  TBytes& b = text ? sText : sNoise;
  // Each kind is built on first use and then reused, so the reference benchmarks work on the very
  // bytes that LZSS decodes.
  if (b.empty())
  {
    // The fixed seed makes every run build the same payload.
    std::mt19937 rng(11);
    static const char* kWords[] = {"effector ", "layer ", "map textures/wall ", "{\n", "}\n",
                                   "blend add ", "rgbGen wave sin 0 1 0 2 ", "tcMod scroll 0.1 0 "};
    while (b.size() < kPayload)
    {
      // Whole words are appended until the size reaches kPayload, so the last word can run past
      // the end.
      if (text)
        for (const char* c = kWords[rng() % 8]; *c; c++)
          b.push_back((uint8_t)*c);
      else
        b.push_back((uint8_t)(rng() % 7 == 0 ? rng() : b.size() / 64));  // mostly runs, some noise
    }
    // This cuts off whatever the last word or byte wrote past kPayload.
    b.resize(kPayload);
  }
  return b;
}

static void LzssDecodeBench(benchmark::State& state)
{
  const TBytes& src = Payload(state.range(0) == 0);
  // Encoding happens before the loop, so only the decode is timed.
  TBytes packed = LzssEncode(src.data(), src.size());
  TBytes out(src.size());
  for (auto _ : state)
  {
    int n = LzssDecode(packed.data(), out.data(), (int)packed.size(), (int)out.size());
    benchmark::DoNotOptimize(n);
  }
  // Only the last iteration's output is checked against the source; a mismatch marks the whole run
  // as failed.
  if (out != src)
    state.SkipWithError("LZSS round trip differs");
  state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
}

static void MemcpyBench(benchmark::State& state)
{
  const TBytes& src = Payload(state.range(0) == 0);
  TBytes out(src.size());
  for (auto _ : state)
  {
    memcpy(out.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
}

static void InflateBench(benchmark::State& state)
{
  const TBytes& src = Payload(state.range(0) == 0);
  // compressBound gives room for the worst case, and compress2 then shrinks packedSize to the real
  // length, which is what uncompress reads.
  uLongf packedSize = compressBound(src.size());
  TBytes packed(packedSize);
  compress2(packed.data(), &packedSize, src.data(), src.size(), 6);
  TBytes out(src.size());
  for (auto _ : state)
  {
    // The output capacity is reset each pass because uncompress overwrites n with the decoded
    // length.
    uLongf n = out.size();
    uncompress(out.data(), &n, packed.data(), packedSize);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
}

static const TBytes& ImageFile(bool png)
{
  static TBytes sPng, sJpeg;
  TBytes& b = png ? sPng : sJpeg;
  if (b.empty())
  {
    SToolImage img = MakeTestImage(1024, 1024, png, 5);
    b = png ? WritePng(img, true) : WriteJpeg(img, 90);
  }
  return b;
}

static void OurLoaderBench(benchmark::State& state)
{
  Host();
  const TBytes& f = ImageFile(state.range(0) == 0);
  for (auto _ : state)
  {
    CImageFile* im = ImageLoadMemory(f.data(), (int)f.size());
    if (!im)
    {
      state.SkipWithError("loader refused the file");
      break;
    }
    RendDestroy(im);
  }
  // Bytes are counted as decoded RGBA pixels (1024 x 1024 x 4), not as file size, so our loader
  // and the raw calls are measured in the same unit.
  state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}

struct SMemRead
{
  const uint8_t* p;
  size_t left;
};

// This is libpng's read callback. It copies n bytes from the in-memory file and moves the cursor
// forward, raising libpng's error instead of reading past the end.
static void RawPngRead(png_structp png, png_bytep out, png_size_t n)
{
  SMemRead* m = (SMemRead*)png_get_io_ptr(png);
  if (n > m->left)
    png_error(png, "short");
  memcpy(out, m->p, n);
  m->p += n;
  m->left -= n;
}

static void RawLibraryBench(benchmark::State& state)
{
  bool png = state.range(0) == 0;
  const TBytes& f = ImageFile(png);
  std::vector<uint8_t> pixels(1024 * 1024 * 4);
  for (auto _ : state)
  {
    if (png)
    {
      png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(p);
      SMemRead m{f.data(), f.size()};
      png_set_read_fn(p, &m, RawPngRead);
      png_read_info(p, info);
      // Each row pointer is spaced 4096 bytes apart, which is 1024 pixels at 4 bytes each.
      std::vector<png_bytep> rows(1024);
      for (int y = 0; y < 1024; y++)
        rows[y] = &pixels[(size_t)y * 4096];
      png_read_image(p, rows.data());
      png_read_end(p, nullptr);
      png_destroy_read_struct(&p, &info, nullptr);
    }
    else
    {
      jpeg_decompress_struct c;
      jpeg_error_mgr err;
      c.err = jpeg_std_error(&err);
      jpeg_create_decompress(&c);
      jpeg_mem_src(&c, f.data(), f.size());
      jpeg_read_header(&c, TRUE);
      // With RGB output each pixel is 3 bytes, so a row takes 3072 bytes of the same pixel buffer.
      c.out_color_space = JCS_RGB;
      jpeg_start_decompress(&c);
      while (c.output_scanline < c.output_height)
      {
        JSAMPROW row = &pixels[(size_t)c.output_scanline * 3072];
        jpeg_read_scanlines(&c, &row, 1);
      }
      jpeg_finish_decompress(&c);
      jpeg_destroy_decompress(&c);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
}

BENCHMARK(LzssDecodeBench)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyBench)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(InflateBench)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OurLoaderBench)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawLibraryBench)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The ratios of the runs' bytes per second, on stderr.
void PrintRatios(const std::vector<benchmark::BenchmarkReporter::Run>& runs)
{
  std::map<std::string, double> rates;
  for (const benchmark::BenchmarkReporter::Run& r : runs)
  {
    // Runs without a bytes_per_second counter are left out.
    auto it = r.counters.find("bytes_per_second");
    if (it != r.counters.end())
      rates[r.benchmark_name()] = it->second.value;
  }
  // Looking up a missing name stores a rate of 0, and ratio returns 0 whenever the divisor's rate
  // is 0.
  auto mib = [&](const char* name) { return rates[name] / (1024.0 * 1024.0); };
  auto ratio = [&](const char* a, const char* b) { return rates[b] > 0 ? rates[a] / rates[b] : 0.0; };
  for (int kind = 0; kind < 2; kind++)
  {
    std::string k = kind == 0 ? "/0" : "/1";
    std::string lz = "LzssDecodeBench" + k, mc = "MemcpyBench" + k, inf = "InflateBench" + k;
    fprintf(stderr, "LZSS decode of %s data: %.0f MiB/s of output; %.3f x memcpy, %.2f x inflate (%.0f MiB/s)\n",
            kind == 0 ? "text-like" : "noisy", mib(lz.c_str()), ratio(lz.c_str(), mc.c_str()),
            ratio(lz.c_str(), inf.c_str()), mib(inf.c_str()));
  }
  for (int kind = 0; kind < 2; kind++)
  {
    std::string k = kind == 0 ? "/0" : "/1";
    std::string ours = "OurLoaderBench" + k, raw = "RawLibraryBench" + k;
    // For example, raw at 200 MiB/s and ours at 160 MiB/s give r = 1.25, which prints as 25.0%
    // overhead.
    double r = ratio(raw.c_str(), ours.c_str());
    fprintf(stderr, "%s decode through our loader: %.1f%% overhead against the raw library calls\n",
            kind == 0 ? "PNG" : "JPEG", (r - 1.0) * 100.0);
  }
}

int main(int argc, char** argv)
{
  return RunBenchmarks(argc, argv, PrintRatios);
}
