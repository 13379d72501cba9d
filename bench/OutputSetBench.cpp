// The file writer's time and memory for one set of small files (a run's frames): a set of N files
// of 100 bytes, written into a folder the set makes and holds (HoldOutputFolder, WriteFileWholeAt)
// and kept, each set in a process of its own, against a process run in turn with it that writes
// the same files plainly (an open, a write and a close of each name, which no writer can do
// without), holding their names. Per file: `time_per_file_us` and its ratio to the plain write's
// (`time_per_plain`), and the memory the set takes beyond the plain write's for each file
// (`extra_bytes_per_file`, from the processes' largest resident sets, wait4's ru_maxrss): flat
// from 1,000 to 100,000 files when the writer's time and memory grow only with its files.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "tools/FileOutput.h"

namespace
{
std::string gDir;  // scratch folder of the run

const size_t kFileBytes = 100;

// The name of the file `i` of a set.
std::string FileName(int i)
{
  char name[32];
  snprintf(name, sizeof name, "frame_%06d.png", i);
  return name;
}

// Writes `files` files into the folder `dir` through the writer, as one set; false on a failure.
bool WriteSet(const std::string& dir, int files)
{
  const std::string bytes(kFileBytes, 'x');
  const auto write = [&bytes](FILE* f) { return fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); };
  COutputSet set;
  const THeld folder = HoldOutputFolder(dir);
  if (!folder)
    return false;
  for (int i = 0; i < files; i++)
  {
    const std::string name = FileName(i);
    if (!WriteFileWholeAt(folder, name, dir + "/" + name, write))
      return false;
  }
  return set.mfKeep();
}

// The reference: the same files written plainly, their names held.
bool WritePlain(const std::string& dir, int files)
{
  const std::string bytes(kFileBytes, 'x');
  if (mkdir(dir.c_str(), 0777) != 0)
    return false;
  const int folder = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> names;
  bool ok = folder >= 0;
  for (int i = 0; ok && i < files; i++)
  {
    names.push_back(FileName(i));
    const int fd = openat(folder, names.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    ok = fd >= 0 && close(fd) == 0 && ok;
  }
  if (folder >= 0)
    close(folder);
  return ok;
}

struct SRun
{
  double mSeconds = 0;  // the writing alone, timed in the process
  double mPeakBytes = 0;
  bool mbOk = false;
};

// Runs `job` in a process of its own: its time and its largest resident set.
SRun Spawn(bool (*job)(const std::string&, int), const std::string& dir, int files)
{
  SRun run;
  int ends[2];
  if (pipe(ends) != 0)
    return run;
  const pid_t child = fork();
  if (child == 0)
  {
    close(ends[0]);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = job(dir, files);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool sent = write(ends[1], &seconds, sizeof seconds) == (ssize_t)sizeof seconds;
    _exit(ok && sent ? 0 : 1);
  }
  close(ends[1]);
  double seconds = 0;
  const bool got = child > 0 && read(ends[0], &seconds, sizeof seconds) == (ssize_t)sizeof seconds;
  close(ends[0]);
  int status = 0;
  struct rusage usage;
  if (child <= 0 || wait4(child, &status, 0, &usage) != child)
    return run;
  run.mSeconds = seconds;
  run.mPeakBytes = usage.ru_maxrss * 1024.0;
  run.mbOk = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Argument: the files of the set.
void BM_OutputSet(benchmark::State& state)
{
  const int files = (int)state.range(0);
  const std::string setDir = gDir + "/set", plainDir = gDir + "/plain";
  std::vector<double> perFile, ratio, extra, peakMiB, plainMiB;
  int round = 0;
  for (auto _ : state)
  {
    // The two in turn, the first of a round alternating; their folders go after each.
    SRun runs[2];
    const int first = round++ & 1;
    for (int k : {first, 1 - first})
      runs[k] = k ? Spawn(WritePlain, plainDir, files) : Spawn(WriteSet, setDir, files);
    std::error_code ec;
    std::filesystem::remove_all(setDir, ec);
    std::filesystem::remove_all(plainDir, ec);
    if (!runs[0].mbOk || !runs[1].mbOk)
    {
      state.SkipWithError(runs[0].mbOk ? "the plain writes failed" : "the set was not written");
      return;
    }
    state.SetIterationTime(runs[0].mSeconds);
    perFile.push_back(runs[0].mSeconds / files * 1e6);
    ratio.push_back(runs[0].mSeconds / runs[1].mSeconds);
    extra.push_back((runs[0].mPeakBytes - runs[1].mPeakBytes) / files);
    peakMiB.push_back(runs[0].mPeakBytes / 1048576.0);
    plainMiB.push_back(runs[1].mPeakBytes / 1048576.0);
  }
  state.counters["time_per_file_us"] = Median(perFile);
  state.counters["time_per_plain"] = Median(ratio);
  state.counters["extra_bytes_per_file"] = Median(extra);
  state.counters["peak_MiB"] = Median(peakMiB);
  state.counters["plain_peak_MiB"] = Median(plainMiB);
}
}  // namespace

int main(int argc, char** argv)
{
  std::string dir = (std::filesystem::temp_directory_path() / "yelvar-output-set-XXXXXX").string();
  gDir = mkdtemp(&dir[0]) ? dir : "";
  if (gDir.empty())
  {
    fprintf(stderr, "bench_output_set: no scratch folder under %s\n",
            std::filesystem::temp_directory_path().c_str());
    return 1;
  }
  // A quick run takes small sets once each; the figures are the medians of three rounds.
  const bool quick = BenchQuick(argc, argv);
  benchmark::RegisterBenchmark("BM_OutputSet", BM_OutputSet)
      ->Arg(10)
      ->Arg(quick ? 100 : 1000)
      ->Arg(quick ? 1000 : 100000)
      ->ArgName("files")
      ->Iterations(quick ? 1 : 3)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  const int status = RunBenchmarks(argc, argv);
  std::error_code ec;
  std::filesystem::remove_all(gDir, ec);
  return status;
}
