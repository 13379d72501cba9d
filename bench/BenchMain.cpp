#include "bench/BenchMain.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchmark::BenchmarkReporter;

const char kQuick[] = "--quick";

// Hands every run to the reporter of the format asked for; the CSV reporter gets them all at
// the end, so that its header counts every counter.
class CProgramReporter : public BenchmarkReporter
{
public:
  CProgramReporter(const std::string& format, const BenchSummary& summary)
    : mbCSV(format == "csv"), mSummary(summary)
  {
    if (format == "json")
      mpInner.reset(new benchmark::JSONReporter);
    else if (mbCSV)
    {
      // The library marks its CSV reporter for removal; while it has one, --benchmark_format=csv
      // is one of its formats.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      mpInner.reset(new benchmark::CSVReporter);
#pragma GCC diagnostic pop
    }
    else
      mpInner.reset(new benchmark::ConsoleReporter(isatty(1) ? benchmark::ConsoleReporter::OO_Color
                                                             : benchmark::ConsoleReporter::OO_None));
    mpInner->SetOutputStream(&std::cout);
    mpInner->SetErrorStream(&std::cerr);
  }

  bool ReportContext(const Context& context) override { return mpInner->ReportContext(context); }

  void ReportRuns(const std::vector<Run>& runs) override
  {
    mRuns.insert(mRuns.end(), runs.begin(), runs.end());
    if (!mbCSV)
      mpInner->ReportRuns(runs);
  }

  void Finalize() override
  {
    if (mbCSV && !mRuns.empty())
      mpInner->ReportRuns(mRuns);
    mpInner->Finalize();
    std::cout.flush();
    if (mSummary)
      mSummary(mRuns);
  }

  // The benchmarks that reported an error (a set-up that failed), for the exit status.
  int Failures() const
  {
    int n = 0;
    for (const Run& run : mRuns)
      n += run.error_occurred;
    return n;
  }

private:
  bool mbCSV;
  BenchSummary mSummary;
  std::unique_ptr<BenchmarkReporter> mpInner;
  std::vector<Run> mRuns;
};

}  // namespace

bool BenchQuick(int argc, char** argv)
{
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], kQuick))
      return true;
  return false;
}

int RunBenchmarks(int argc, char** argv, const BenchSummary& summary)
{
  // The format, read before the library takes its options out of argv; --quick, which the library
  // does not know, becomes its least minimum time unless one is given.
  std::string format = "console";
  const char* kFormat = "--benchmark_format=";
  const char* kMinTime = "--benchmark_min_time=";
  std::vector<char*> args;
  bool quick = false, minTime = false;
  for (int i = 0; i < argc; i++)
  {
    if (i && !strncmp(argv[i], kFormat, strlen(kFormat)))
      format = argv[i] + strlen(kFormat);
    minTime |= i && !strncmp(argv[i], kMinTime, strlen(kMinTime));
    if (i && !strcmp(argv[i], kQuick))
      quick = true;
    else
      args.push_back(argv[i]);
  }
  static char kQuickMinTime[] = "--benchmark_min_time=0.001";
  if (quick && !minTime)
    args.push_back(kQuickMinTime);
  int n = (int)args.size();
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data()))
    return 1;
  CProgramReporter reporter(format, summary);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (const int failures = reporter.Failures())
  {
    fprintf(stderr, "%s: %d benchmark%s could not run\n", argv[0], failures, failures == 1 ? "" : "s");
    return 1;
  }
  return 0;
}
