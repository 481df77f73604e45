// zel_bench: the store's benchmarks against the parser and the disk.
//
//   zel_bench [--table] [--large] [--sizes=N,N,...] [--data=DIR] [--regenerate]
//             [--valgrind=PATH] [--instructions-objects=N] [--plot-data=FILE]
//             [--benchmark_filter=... and the other Google Benchmark flags]
//   zel_bench --smoke [--data=DIR]
//
// Without --table it runs the Google Benchmark measurements and prints
// Google Benchmark's own lines. With --table it also measures in fresh
// processes (time and memory), counts instructions under callgrind when
// --valgrind names valgrind, and prints the table of docs/performance.md on
// stdout. --smoke builds a tiny store of each kind, saves it, loads it back
// and checks what came back (the test suite runs it). --child=TASK is the
// program measuring itself in a fresh process (bench/fresh_process.h).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "bench/finder_benchmarks.h"
#include "bench/fresh_process.h"
#include "bench/module_client.h"
#include "bench/report.h"
#include "bench/results.h"
#include "bench/store_benchmarks.h"
#include "bench/store_generator.h"
#include "bench/store_operations.h"
#include "bench/value_benchmarks.h"
#include "zelxml/module.h"

namespace zelbench {
namespace {

// Fresh processes vary with the machine's memory state (every page they
// touch is a new one): their figures are the median of this many.
constexpr int kFreshRuns = 5;

struct Options {
  bool table = false;
  bool large = false;
  bool regenerate = false;
  bool smoke = false;
  std::vector<std::int64_t> sizes = {1000, 10000, 100000, 250000};
  std::int64_t instructions_objects = 10000;
  std::string data_root;
  std::string valgrind;
  std::string plot_data;
  ChildRequest child;
};

std::string DefaultDataRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/zelxml-bench-data";
}

std::vector<std::int64_t> ParseSizes(const std::string& list) {
  std::vector<std::int64_t> sizes;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) sizes.push_back(std::stoll(item));
  return sizes;
}

// Whether arg is "flag=value"; then *value is the value.
bool FlagValue(const std::string& arg, const char* flag, std::string* value) {
  const std::string prefix = std::string(flag) + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  *value = arg.substr(prefix.size());
  return true;
}

// Takes this program's own flags out of argv and leaves Google Benchmark's.
Options ParseOptions(int* argc, char** argv) {
  Options options;
  options.data_root = DefaultDataRoot();
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (arg == "--table") {
      options.table = true;
    } else if (arg == "--large") {
      options.large = true;
    } else if (arg == "--regenerate") {
      options.regenerate = true;
    } else if (arg == "--smoke") {
      options.smoke = true;
    } else if (arg == "--warm") {
      options.child.warm = true;
    } else if (FlagValue(arg, "--sizes", &value)) {
      options.sizes = ParseSizes(value);
    } else if (FlagValue(arg, "--data", &value)) {
      options.data_root = value;
    } else if (FlagValue(arg, "--valgrind", &value)) {
      options.valgrind = value;
    } else if (FlagValue(arg, "--instructions-objects", &value)) {
      options.instructions_objects = std::stoll(value);
    } else if (FlagValue(arg, "--plot-data", &value)) {
      options.plot_data = value;
    } else if (FlagValue(arg, "--child", &value)) {
      options.child.task = value;
    } else if (FlagValue(arg, "--shape", &value)) {
      options.child.shape_key = value;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  if (options.large &&
      std::find(options.sizes.begin(), options.sizes.end(), 1000000) == options.sizes.end()) {
    options.sizes.push_back(1000000);
  }
  std::sort(options.sizes.begin(), options.sizes.end());
  options.child.data_root = options.data_root;
  return options;
}

// A tiny store of each kind, saved and loaded back: the objects come back
// with their values and references.
int RunSmoke(const Options& options) {
  StoreShape shape;
  shape.classes = 2;
  shape.derived_classes = 1;
  shape.objects_per_class = 7;
  shape.attributes = 12;
  shape.reference_array_length = 2;
  shape.tree_depth = 2;
  StoreFiles files = PrepareStore(shape, options.data_root, true);
  std::size_t expected = 0;
  {
    comrt::ComPtr<IzelStorageEx> built = BuildPersistentStore(shape);
    expected = FollowEveryReference(built.Get(), shape);
  }
  comrt::ComPtr<IzelStorageEx> loaded = LoadWholeStore(files.index_path);
  std::size_t followed = FollowEveryReference(loaded.Get(), shape);
  comrt::ComPtr<IzelStorage> temporary = LoadTemporaryStore(files.temporary_path);
  comrt::ComPtr<IzelEnumID> objects;
  Check(temporary->EnumObjects(nullptr, objects.Out()), "EnumObjects");
  std::vector<GUID> ids(static_cast<std::size_t>(shape.TotalObjects()) + 1);
  ULONG fetched = 0;
  objects->Next(static_cast<ULONG>(ids.size()), ids.data(), &fetched);
  if (followed != expected || expected == 0 || fetched != shape.TotalObjects()) {
    std::cerr << "smoke: followed " << followed << " of " << expected << " references, " << fetched
              << " temporary objects of " << shape.TotalObjects() << "\n";
    return 1;
  }
  std::cout << "smoke: " << files.shape.Describe() << ": " << followed
            << " references back after load; " << fetched << " temporary objects\n";
  return 0;
}

FreshFigures MedianOfFresh(const ChildRequest& request) {
  std::vector<std::map<std::string, double>> runs;
  for (int i = 0; i < kFreshRuns; ++i) runs.push_back(RunFreshChild(request));
  std::sort(runs.begin(), runs.end(),
            [](const auto& a, const auto& b) { return a.at("seconds") < b.at("seconds"); });
  const auto& median = runs[runs.size() / 2];
  FreshFigures figures;
  figures.seconds = median.at("seconds");
  figures.heap_kept = median.at("heap_after") - median.at("heap_before");
  figures.peak = median.at("peak_rss") - median.at("rss_before");
  figures.measured = true;
  return figures;
}

ChildRequest Request(const Options& options, const std::string& task, const StoreFiles& files,
                     bool warm = false) {
  ChildRequest request;
  request.task = task;
  request.data_root = options.data_root;
  request.shape_key = files.shape.Key();
  request.warm = warm;
  return request;
}

StoreFiles Prepare(const Options& options, const StoreShape& shape) {
  auto start = std::chrono::steady_clock::now();
  StoreFiles files = PrepareStore(shape, options.data_root, options.regenerate);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr << "store " << shape.Describe() << ": ready in " << seconds << " s\n";
  return files;
}

std::vector<WorstCase> WorstCases(const Options& options) {
  StoreShape references = ReferenceShapeOf(100000);
  references.attributes = 2;
  references.reference_array_length = 8;
  references.tree_depth = 3;
  StoreShape attributes = ReferenceShapeOf(20000);
  attributes.attributes = 50;
  attributes.derived_classes = 2;
  StoreShape classes;
  classes.classes = 2000;
  classes.objects_per_class = 10;
  return {
      {"refs", "many references to resolve", Prepare(options, references)},
      {"attrs", "many attributes, derived classes", Prepare(options, attributes)},
      {"classes", "many classes", Prepare(options, classes)},
  };
}

int RunBenchmarks(const Options& options, int argc, char** argv) {
  auto start = std::chrono::steady_clock::now();
  ReportInput input;
  input.data_directory = options.data_root;
  input.load_average_before = LoadAverage();
  input.reference = Prepare(options, ReferenceShape());
  input.reference_label = "n=" + std::to_string(input.reference.shape.TotalObjects());
  input.instructions_objects = options.instructions_objects;

  for (std::int64_t size : options.sizes) {
    SizeRun run;
    run.label = "n=" + std::to_string(size);
    run.files = Prepare(options, ReferenceShapeOf(size));
    input.sizes.push_back(run);
  }
  if (options.table) input.worst_cases = WorstCases(options);

  RegisterStoreBenchmarks(input.reference_label, input.reference,
                          {.open = true, .save_sync = true, .temporary_sync = true});
  RegisterFinderBenchmarks(input.reference_label, input.reference);
  for (const SizeRun& run : input.sizes) {
    if (run.label == input.reference_label) continue;
    RegisterStoreBenchmarks(run.label, run.files, StoreBenchmarkGroups{});
    if (run.files.shape.TotalObjects() == kFinderObjects) {
      RegisterFinderBenchmarks(run.label, run.files);
    }
  }
  for (const WorstCase& wc : input.worst_cases) {
    RegisterStoreBenchmarks(wc.label, wc.files,
                            {.open = wc.label == "classes",
                             .save = wc.label != "refs",
                             .temporary = wc.label != "refs",
                             .follow_references = wc.label == "refs"});
    if (wc.label == "classes") RegisterIdAllocatorBenchmarks(wc.label, wc.files);
  }
  RegisterValueBenchmarks();

  // Warm iterations reuse the memory of the iteration before. glibc would
  // give the blocks of a large store back to the kernel when they are freed
  // (blocks above its mmap threshold, heap tops above its trim threshold),
  // and every iteration would fault them in again as a fresh process does:
  // the fresh-process runs measure that.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);

  benchmark::Initialize(&argc, argv);
  ResultCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  ReleaseValueFixtures();
  benchmark::Shutdown();
  input.results = &collector;
  if (!options.table) return 0;

  std::cerr << "fresh processes...\n";
  input.load = MedianOfFresh(Request(options, "load", input.reference));
  input.parse = MedianOfFresh(Request(options, "parse", input.reference));
  input.temp_load = MedianOfFresh(Request(options, "temp-load", input.reference));
  input.temp_parse = MedianOfFresh(Request(options, "temp-parse", input.reference));
  for (SizeRun& run : input.sizes) {
    if (run.label == input.reference_label) {
      run.load = input.load;
      run.parse = input.parse;
      continue;
    }
    run.load = MedianOfFresh(Request(options, "load", run.files));
    run.parse = MedianOfFresh(Request(options, "parse", run.files));
  }
  if (!options.valgrind.empty()) {
    std::cerr << "instruction counts under callgrind...\n";
    StoreFiles small = Prepare(options, ReferenceShapeOf(options.instructions_objects));
    const std::string scratch = options.data_root + "/callgrind";
    std::filesystem::create_directories(scratch);
    for (const char* task : {"load", "parse", "save", "temp-load", "temp-parse", "temp-save"}) {
      input.instructions[task] =
          CountInstructions(options.valgrind, Request(options, task, small, true), scratch);
    }
  }
  input.elapsed_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PrintReport(input, std::cout);
  if (!options.plot_data.empty()) WritePlotData(input, options.plot_data);
  return 0;
}

}  // namespace
}  // namespace zelbench

int main(int argc, char** argv) {
  zelbench::Options options = zelbench::ParseOptions(&argc, argv);
  if (!options.child.task.empty()) return zelbench::RunChildTask(options.child);
  int status = 1;
  try {
    status =
        options.smoke ? zelbench::RunSmoke(options) : zelbench::RunBenchmarks(options, argc, argv);
  } catch (const std::exception& failure) {
    std::cerr << "zel_bench: " << failure.what() << "\n";
    return 1;
  }
  if (DllCanUnloadNow() != S_OK) {
    std::cerr << "zel_bench: objects of the module were still alive at the end\n";
    return 1;
  }
  return status;
}
