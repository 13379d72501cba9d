// Time and memory of two tools' large jobs, each run a process of its own, against a reference
// process run in turn with it:
// - `yimage --compare` of two pictures of 8192 x 8192 (without and with a mask), against a process
//   that decodes the same two files through libpng's own calls and holds both, the least any
//   comparison must do: `time_per_decode`, `peak_per_decode` (the peaks' ratio), the peaks in MiB;
// - the world writer (CWorldWriter::Lumps and WriteWorldPack) of a world of 64 MiB, against a
//   process that only builds the world's description: `write_peak_per_output`, the memory the
//   writing takes beyond the description for each byte it writes.
// The peaks are the processes' largest resident sets (wait4's ru_maxrss); the processes are this
// program started again with an option of its own.
#include <benchmark/benchmark.h>

#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "tools/WorldWriter.h"

namespace
{
const char kDecodeOption[] = "--decode-reference";  // A.png B.png
const char kBuildOption[] = "--build-world";        // MiB
const char kWriteOption[] = "--write-world";        // MiB FILE.ylv

std::string gSelf;  // this program, to start again
std::string gDir;   // scratch folder of the run

struct SRun
{
  double mSeconds = 0;
  double mPeakMiB = 0;
  bool mbOk = false;
};

// Runs `args` (the program first) with its output thrown away: wall time, peak resident set, and
// whether it exited with `expect`.
SRun Spawn(const std::vector<std::string>& args, int expect = 0)
{
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  SRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0)
    return run;
  if (child == 0)
  {
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
      _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child)
    return run;
  run.mSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.mPeakMiB = usage.ru_maxrss / 1024.0;
  run.mbOk = WIFEXITED(status) && WEXITSTATUS(status) == expect;
  return run;
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Two pictures of `side` x `side` that differ in one pixel of seven, written once for the run
// (libpng's fast compression, so that the set-up does not take longer than the runs).
const std::string& Pictures(int side)
{
  static std::string made[2];
  std::string& dir = made[side > 1024];
  if (!dir.empty())
    return dir;
  dir = gDir + "/" + std::to_string(side);
  std::filesystem::create_directories(dir);
  std::vector<uint32_t> pixels((size_t)side * side);
  for (int k = 0; k < 2; k++)
  {
    for (size_t i = 0; i < pixels.size(); i++)
    {
      const uint32_t x = (uint32_t)(i % side), y = (uint32_t)(i / side);
      const uint32_t v = (x * 7 + y * 3) ^ (x * y >> 6);
      pixels[i] = (v & 0xFFu) | ((v >> 3 & 0xFFu) << 8) | (((x + y) & 0xFFu) << 16) | 0xFF000000u;
      if (k && i % 7 == 0)
        pixels[i] ^= 0x30u;
    }
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)side;
    image.height = (png_uint_32)side;
    image.format = PNG_FORMAT_RGBA;
    image.flags = PNG_IMAGE_FLAG_FAST;
    const std::string path = dir + (k ? "/b.png" : "/a.png");
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
      dir.clear();
  }
  return dir;
}

// Arguments: the pictures' side, and 1 to write the mask.
void BM_CompareAgainstDecode(benchmark::State& state)
{
  const int side = (int)state.range(0);
  const std::string& dir = Pictures(side);
  if (dir.empty())
  {
    state.SkipWithError("the pictures could not be written");
    return;
  }
  std::vector<std::string> compare = {YELVAR_YIMAGE_PATH, "--compare", dir + "/a.png", dir + "/b.png"};
  if (state.range(1))
    compare.push_back(dir + "/mask.png");
  const std::vector<std::string> decode = {gSelf, kDecodeOption, dir + "/a.png", dir + "/b.png"};
  std::vector<double> times, peaks, seconds, peakMiB, refMiB;
  int round = 0;
  for (auto _ : state)
  {
    // The two in turn, the first of a round alternating.
    SRun runs[2];
    const int first = round++ & 1;
    runs[first] = Spawn(first ? decode : compare, first ? 0 : 1);
    runs[1 - first] = Spawn(first ? compare : decode, first ? 1 : 0);
    if (!runs[0].mbOk || !runs[1].mbOk)
    {
      state.SkipWithError(runs[0].mbOk ? "the reference decode failed" : "yimage --compare failed");
      return;
    }
    state.SetIterationTime(runs[0].mSeconds);
    times.push_back(runs[0].mSeconds / runs[1].mSeconds);
    peaks.push_back(runs[0].mPeakMiB / runs[1].mPeakMiB);
    seconds.push_back(runs[0].mSeconds);
    peakMiB.push_back(runs[0].mPeakMiB);
    refMiB.push_back(runs[1].mPeakMiB);
  }
  state.counters["time_per_decode"] = Median(times);
  state.counters["peak_per_decode"] = Median(peaks);
  state.counters["seconds"] = Median(seconds);
  state.counters["peak_MiB"] = Median(peakMiB);
  state.counters["decode_peak_MiB"] = Median(refMiB);
}

// Argument: the world's size in MiB.
void BM_WorldWriterPeak(benchmark::State& state)
{
  const std::string size = std::to_string(state.range(0));
  const std::string path = gDir + "/large.ylv";
  const std::vector<std::string> write = {gSelf, kWriteOption, size, path};
  const std::vector<std::string> build = {gSelf, kBuildOption, size};
  std::vector<double> perOutput, peakMiB, buildMiB;
  int round = 0;
  for (auto _ : state)
  {
    SRun runs[2];
    const int first = round++ & 1;
    runs[first] = Spawn(first ? build : write);
    runs[1 - first] = Spawn(first ? write : build);
    struct stat st;
    if (!runs[0].mbOk || !runs[1].mbOk || stat(path.c_str(), &st) != 0 || st.st_size <= 0)
    {
      state.SkipWithError("the world was not written");
      return;
    }
    state.SetIterationTime(runs[0].mSeconds);
    const double outputMiB = st.st_size / 1048576.0;
    perOutput.push_back((runs[0].mPeakMiB - runs[1].mPeakMiB) / outputMiB);
    peakMiB.push_back(runs[0].mPeakMiB);
    buildMiB.push_back(runs[1].mPeakMiB);
    state.counters["output_MiB"] = outputMiB;
  }
  state.counters["write_peak_per_output"] = Median(perOutput);
  state.counters["peak_MiB"] = Median(peakMiB);
  state.counters["build_peak_MiB"] = Median(buildMiB);
}

// The reference of the comparison: both files decoded through libpng and held.
int DecodeReference(const char* a, const char* b)
{
  std::vector<uint8_t> pictures[2];
  const char* files[2] = {a, b};
  for (int k = 0; k < 2; k++)
  {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, files[k]))
      return 1;
    image.format = PNG_FORMAT_RGBA;
    pictures[k].resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pictures[k].data(), 0, nullptr))
      return 1;
  }
  return pictures[0].size() == pictures[1].size() ? 0 : 1;
}

// The world of the writer's benchmark: its description only, or written as `path` too.
int World(int megabytes, const char* path)
{
  CWorldWriter writer;
  BuildLargeWorld(writer, megabytes);
  return !path || WriteWorldPack(path, writer.Lumps()) ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc == 4 && !strcmp(argv[1], kDecodeOption))
    return DecodeReference(argv[2], argv[3]);
  if (argc == 3 && !strcmp(argv[1], kBuildOption))
    return World(atoi(argv[2]), nullptr);
  if (argc == 4 && !strcmp(argv[1], kWriteOption))
    return World(atoi(argv[2]), argv[3]);

  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  gSelf = n > 0 ? std::string(self, (size_t)n) : argv[0];
  std::string dir = (std::filesystem::temp_directory_path() / "yelvar-tool-memory-XXXXXX").string();
  gDir = mkdtemp(&dir[0]) ? dir : "/tmp";

  // A quick run takes small jobs once each; the figures are the medians of three rounds.
  const bool quick = BenchQuick(argc, argv);
  const int side = quick ? 256 : 8192, rounds = quick ? 1 : 3, megabytes = quick ? 1 : 64;
  benchmark::RegisterBenchmark("BM_CompareAgainstDecode", BM_CompareAgainstDecode)
      ->Args({side, 0})
      ->Args({side, 1})
      ->ArgNames({"side", "mask"})
      ->Iterations(rounds)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_WorldWriterPeak", BM_WorldWriterPeak)
      ->Arg(megabytes)
      ->ArgName("MiB")
      ->Iterations(rounds)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  const int status = RunBenchmarks(argc, argv);
  std::error_code ec;
  if (gDir != "/tmp")
    std::filesystem::remove_all(gDir, ec);
  return status;
}
