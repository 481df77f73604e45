// The table of one run: every measurement beside its floor, the ratios and
// the targets of docs/performance.md marked met or missed, the scaling
// figures, the worst cases, and the machine. Printed as Markdown, so that
// docs/performance.md can carry it as it is. Used on the benchmark's thread.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/results.h"
#include "bench/store_generator.h"

namespace zelbench {

// Medians over the fresh-process runs of one task.
struct FreshFigures {
  double seconds = 0;
  double heap_kept = 0;  // heap in use after the operation minus before
  double peak = 0;       // peak resident set during it minus the set before
  bool measured = false;
};

struct SizeRun {
  std::string label;  // the benchmark label, "n=1000"
  StoreFiles files;
  FreshFigures load, parse, temp_load, temp_parse;
};

struct WorstCase {
  std::string label;
  std::string title;
  StoreFiles files;
};

struct ReportInput {
  const ResultCollector* results = nullptr;
  std::string reference_label;
  StoreFiles reference;
  FreshFigures load, parse, temp_load, temp_parse;
  // Instructions by child task, counted at instructions_objects objects;
  // empty when valgrind was not run.
  std::map<std::string, double> instructions;
  std::int64_t instructions_objects = 0;
  std::vector<SizeRun> sizes;  // ascending
  std::vector<WorstCase> worst_cases;
  std::string data_directory;
  std::string load_average_before;
  double elapsed_seconds = 0;
};

// The 1, 5 and 15 minute load averages of the machine, as one text.
std::string LoadAverage();

void PrintReport(const ReportInput& input, std::ostream& out);

// One line per size: objects, then microseconds per object of warm load,
// parse, save, write, temporary load, temporary parse, temporary save,
// temporary write, fresh load, fresh parse, and bytes kept per object.
void WritePlotData(const ReportInput& input, const std::string& path);

}  // namespace zelbench
