// The results of one run: what Google Benchmark measured, by benchmark
// name, collected by a reporter that also prints the usual console lines
// (to stderr, so that stdout keeps the table alone). Used on the
// benchmark's thread.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

namespace zelbench {

// Times per iteration: the fastest iteration where the benchmark reports it
// (the counters "best_real" and "best_cpu"), otherwise Google Benchmark's
// mean.
struct BenchmarkResult {
  double seconds = 0;      // real time
  double cpu_seconds = 0;  // the process's CPU time (user and system)
  std::int64_t iterations = 0;
  std::map<std::string, double> counters;
};

class ResultCollector : public benchmark::ConsoleReporter {
 public:
  ResultCollector();
  void ReportRuns(const std::vector<Run>& runs) override;

  // Real seconds per iteration of the benchmark called name, if it ran, and
  // its CPU seconds.
  std::optional<double> Seconds(const std::string& name) const;
  std::optional<double> CpuSeconds(const std::string& name) const;
  const BenchmarkResult* Find(const std::string& name) const;

 private:
  std::map<std::string, BenchmarkResult> results_;
};

}  // namespace zelbench
