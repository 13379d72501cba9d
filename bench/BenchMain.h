// The main of every benchmark program. Its stdout holds only the format asked for
// (--benchmark_format=console, json or csv): a program's own summary goes to stderr. The CSV
// table has one header for the whole program, naming every counter any benchmark reports, so
// that benchmarks with counters of their own can share a program.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

// Sees every run once all have been reported; writes to stderr.
using BenchSummary = std::function<void(const std::vector<benchmark::BenchmarkReporter::Run>&)>;

// Parses the command line, runs the benchmarks it selects and shuts the library down; 1 for an
// option the library does not know, or when a benchmark reported an error (its set-up failed). Our own option --quick runs each benchmark for the least time
// (a minimum time of 1 ms where the command line gives none): a check that every one runs, whose
// figures mean nothing.
int RunBenchmarks(int argc, char** argv, const BenchSummary& summary = {});

// True when the command line holds --quick, for a program that registers benchmarks of its own
// settings (a minimum time, rounds) before it runs them.
bool BenchQuick(int argc, char** argv);

#define YELVAR_BENCHMARK_MAIN()                   \
  int main(int argc, char** argv)                 \
  {                                               \
    return RunBenchmarks(argc, argv);             \
  }
