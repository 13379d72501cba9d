#include "bench/BenchMain.h"

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

using benchmark::BenchmarkReporter;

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

private:
  bool mbCSV;
  BenchSummary mSummary;
  std::unique_ptr<BenchmarkReporter> mpInner;
  std::vector<Run> mRuns;
};

}  // namespace

int RunBenchmarks(int argc, char** argv, const BenchSummary& summary)
{
  // The format, read before the library takes its options out of argv.
  std::string format = "console";
  const char* kFormat = "--benchmark_format=";
  for (int i = 1; i < argc; i++)
    if (!strncmp(argv[i], kFormat, strlen(kFormat)))
      format = argv[i] + strlen(kFormat);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  CProgramReporter reporter(format, summary);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
