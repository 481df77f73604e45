// Measurements in a fresh process: the benchmark program runs itself again
// with --child=TASK, the child does one operation on a generated store and
// prints what it measured as "key=value" lines, and the parent reads them.
// A fresh process starts with a cold heap and a cold cache of the
// program's own data; the files stay in the page cache.
//
// The same children count instructions: run under valgrind's callgrind,
// only ZelBenchMeasured (the call that wraps the measured operation) is
// counted. With warm set the child first runs the operation once uncounted.
//
// Tasks: "open" (the persistent store's index only), "load" (open and read
// every class), "parse" (pugixml on the same files), "temp-load" and
// "temp-parse" (the temporary store's file), "save" and "write",
// "temp-save" and "temp-write" (saving with every class changed, against one
// write per file; fsync skipped). Children print: seconds, heap_before,
// heap_after (bytes in use before and after the operation), rss_before and
// peak_rss (the resident set before and at its peak during the operation).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zelbench {

struct ChildRequest {
  std::string task;
  std::string data_root;
  std::string shape_key;
  bool warm = false;
};

// The child's side: runs the task and prints its lines. Exit status 0, or 1
// with a message on stderr.
int RunChildTask(const ChildRequest& request);

// The parent's side: runs the child and returns its values; throws
// BenchFailure when it fails.
std::map<std::string, double> RunFreshChild(const ChildRequest& request);

// Runs the child under callgrind and returns the instructions counted in
// the measured call; throws BenchFailure when valgrind fails.
double CountInstructions(const std::string& valgrind, const ChildRequest& request,
                         const std::string& scratch_directory);

// The command-line arguments of a request, as the child parses them.
std::vector<std::string> ChildArguments(const ChildRequest& request);

}  // namespace zelbench
