/*
 * Turns each finished benchmark run into seconds and keeps it by name, so that lookups after the
 * run need no knowledge of time units. ReportRuns fills the map as the library delivers runs;
 * Seconds and CpuSeconds read it through Find and give nullopt for a name with no stored result.
 */
#include "bench/results.h"

#include <iostream>

namespace zelbench {
namespace {

double SecondsPerUnit(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return 1e-9;
    case benchmark::kMicrosecond:
      return 1e-6;
    case benchmark::kMillisecond:
      return 1e-3;
    default:
      return 1.0;
  }
}

}  // namespace

ResultCollector::ResultCollector() : ConsoleReporter(OO_Tabular) {
  SetOutputStream(&std::cerr);
  SetErrorStream(&std::cerr);
}

void ResultCollector::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregates such as mean or median are skipped, as they would overwrite the iteration run
    // stored under the same name.
    if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
    BenchmarkResult result;
    // The adjusted time is per iteration in the run's own unit: 2.5 in milliseconds becomes
    // 0.0025.
    result.seconds = run.GetAdjustedRealTime() * SecondsPerUnit(run.time_unit);
    result.cpu_seconds = run.GetAdjustedCPUTime() * SecondsPerUnit(run.time_unit);
    result.iterations = run.iterations;
    for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
    // The fastest iteration, where the benchmark reports it.
    if (auto best = result.counters.find("best_real"); best != result.counters.end()) {
      // Already in seconds, so it is not scaled by the unit.
      result.seconds = best->second;
    }
    if (auto best = result.counters.find("best_cpu"); best != result.counters.end()) {
      result.cpu_seconds = best->second;
    }
    // The bare function name leaves out suffixes such as "/real_time", so lookups use the
    // registered name; a repeated name keeps the last run.
    results_[run.run_name.function_name] = result;
  }
}

std::optional<double> ResultCollector::Seconds(const std::string& name) const {
  const BenchmarkResult* result = Find(name);
  if (!result) return std::nullopt;
  return result->seconds;
}

std::optional<double> ResultCollector::CpuSeconds(const std::string& name) const {
  const BenchmarkResult* result = Find(name);
  if (!result) return std::nullopt;
  return result->cpu_seconds;
}

const BenchmarkResult* ResultCollector::Find(const std::string& name) const {
  auto found = results_.find(name);
  return found == results_.end() ? nullptr : &found->second;
}

}  // namespace zelbench
