/*
 * Runs single benchmark operations in separate processes and holds both the parent's and the
 * child's half of that. The parent starts its own executable again, directly or under callgrind,
 * with the arguments from ChildArguments, and collects its output in RunAndCapture. The child
 * rebuilds the shape from its key, prepares what the task needs outside the measured region, runs
 * the operation through ZelBenchMeasured and prints key=value lines. RunFreshChild turns those
 * lines into a map, whereas CountInstructions ignores them and reads callgrind's output file.
 */
#include "bench/fresh_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "bench/floors.h"
#include "bench/fsync_switch.h"
#include "bench/module_client.h"
#include "bench/process_memory.h"
#include "bench/store_generator.h"
#include "bench/store_operations.h"

// The one call that callgrind counts (--toggle-collect). Not inlined, with
// C linkage so that its name is plain.
extern "C" __attribute__((noinline)) void ZelBenchMeasured(std::function<void()>* operation) {
  (*operation)();
}

namespace zelbench {
namespace {

struct Measured {
  double seconds = 0;
  std::uint64_t heap_before = 0;
  std::uint64_t heap_after = 0;
  std::uint64_t rss_before = 0;
  std::uint64_t peak_rss = 0;
};

// The clock is read directly around the call, so that the /proc reads and the heap queries stay
// out of the time. The peak is reset before the operation, so that peak_rss minus rss_before is
// the growth during the operation and not that of the preparation.
Measured Measure(std::function<void()> operation) {
  Measured measured;
  measured.rss_before = ResidentBytes();
  ResetPeakResident();
  measured.heap_before = HeapBytesInUse();
  auto start = std::chrono::steady_clock::now();
  ZelBenchMeasured(&operation);
  auto stop = std::chrono::steady_clock::now();
  measured.heap_after = HeapBytesInUse();
  measured.peak_rss = PeakResidentBytes();
  measured.seconds = std::chrono::duration<double>(stop - start).count();
  return measured;
}

// One task: the operation, with what it needs prepared, and what drops the
// result of a warm-up run so that the measured run does not tear it down.
struct Task {
  std::function<void()> run;
  // Does nothing for tasks that leave no result behind, such as parsing or writing.
  std::function<void()> drop = [] {};
};

// The pointer is shared because run and drop are separate function objects that must act on the
// same storage. The loaded store stays in it after run returns, so heap_after is taken while the
// store is still alive.
template <class Storage, class Load>
Task LoadTask(Load load) {
  auto storage = std::make_shared<comrt::ComPtr<Storage>>();
  return {[storage, load] { *storage = load(); }, [storage] { *storage = nullptr; }};
}

// Whatever is done here directly, and not inside a returned lambda, is left out of the
// measurement: the save tasks load their store here and the write tasks read their bytes here. A
// new task has to keep to that split.
Task PrepareTask(const ChildRequest& request, const StoreFiles& files) {
  const std::string& task = request.task;
  if (task == "load") {
    return LoadTask<IzelStorageEx>([files] { return LoadWholeStore(files.index_path); });
  }
  if (task == "open") {
    return LoadTask<IzelStorageEx>([files] { return OpenStore(files.index_path); });
  }
  if (task == "temp-load") {
    return LoadTask<IzelStorage>([files] { return LoadTemporaryStore(files.temporary_path); });
  }
  if (task == "parse") return {[files] { ParseFiles(files.PersistentPaths()); }};
  if (task == "temp-parse") return {[files] { ParseFiles({files.temporary_path}); }};
  if (task == "save") {
    auto storage = std::make_shared<comrt::ComPtr<IzelStorageEx>>(LoadWholeStore(files.index_path));
    // Shared by the runs of this task and raised before each save: a warm-up run passes 1 and the
    // measured run 2, so no run repeats the number of the one before.
    auto round = std::make_shared<int>(0);
    return {[storage, round, files] {
      MarkEveryClassChanged(storage->Get(), ++*round);
      SaveStore(storage->Get(), files.index_path);
    }};
  }
  if (task == "temp-save") {
    auto storage =
        std::make_shared<comrt::ComPtr<IzelStorage>>(LoadTemporaryStore(files.temporary_path));
    return {[storage, files] { SaveTemporaryStore(storage->Get(), files.temporary_path); }};
  }
  if (task == "write" || task == "temp-write") {
    auto bytes = std::make_shared<std::vector<FileBytes>>(
        ReadFiles(task == "write" ? files.PersistentPaths() : std::vector{files.temporary_path}));
    // The bytes go back to the paths they were read from, so the store's files keep their
    // contents.
    return {[bytes] { WriteFiles(*bytes, false); }};
  }
  throw BenchFailure("unknown child task " + task);
}

// The link is resolved here, in the benchmark itself. Passed on as it is, /proc/self/exe would
// name valgrind's program once valgrind looked it up.
std::string ExecutablePath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Runs argv with stdout into a pipe (stderr to /dev/null when quiet);
// returns what it printed, throws when it does not exit with 0.
std::string RunAndCapture(const std::vector<std::string>& argv, bool quiet) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw BenchFailure("pipe failed");
  // Puts the parent's pending messages out before the child can write to the stderr that they
  // share.
  std::cout.flush();
  std::cerr.flush();
  pid_t pid = fork();
  if (pid < 0) throw BenchFailure("fork failed");
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (quiet) {
      if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. Status 127 makes the parent's check below throw, and _exit
    // leaves the exit handlers and stream buffers copied from the parent alone.
    _exit(127);
  }
  // read reports the end of the output only once every write end is closed; with the parent's own
  // copy open, the loop below would never finish.
  close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t got;
  // The pipe is drained before waitpid: a child that filled it would block in its write while the
  // parent waited for it to exit.
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal fails here as well as one with a nonzero status. The message ends
  // with the last argument, which is the shape, or --warm when that is set.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw BenchFailure("child " + argv[0] + " failed for " + argv.back());
  }
  return output;
}

}  // namespace

std::vector<std::string> ChildArguments(const ChildRequest& request) {
  std::vector<std::string> args{"--child=" + request.task, "--data=" + request.data_root,
                                "--shape=" + request.shape_key};
  if (request.warm) args.push_back("--warm");
  return args;
}

int RunChildTask(const ChildRequest& request) {
  try {
    StoreShape shape;
    if (!StoreShape::FromKey(request.shape_key, &shape)) {
      throw BenchFailure("bad shape " + request.shape_key);
    }
    // Runs before Measure, so whatever time it takes is not part of the result.
    StoreFiles files = PrepareStore(shape, request.data_root, false);
    // Holds for the preparation, the warm-up and the measured run alike, so a save task is timed
    // without waiting for the disk.
    ScopedFsyncSkip skip(true);
    Task task = PrepareTask(request, files);
    // The first store is dropped here; otherwise the measured run would release it when it assigns
    // the new one, and that teardown would be counted as loading.
    if (request.warm) {
      task.run();
      task.drop();
    }
    Measured measured = Measure(task.run);
    std::printf("seconds=%.9f\nheap_before=%llu\nheap_after=%llu\nrss_before=%llu\npeak_rss=%llu\n",
                measured.seconds, static_cast<unsigned long long>(measured.heap_before),
                static_cast<unsigned long long>(measured.heap_after),
                static_cast<unsigned long long>(measured.rss_before),
                static_cast<unsigned long long>(measured.peak_rss));
    // stdout is a pipe here and therefore fully buffered, and _exit does not flush it: without
    // this call the parent would receive nothing.
    std::fflush(stdout);
    // What was loaded is not torn down: the child ends here.
    _exit(0);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "child %s: %s\n", request.task.c_str(), failure.what());
    return 1;
  }
}

std::map<std::string, double> RunFreshChild(const ChildRequest& request) {
  std::vector<std::string> argv{ExecutablePath()};
  for (std::string& arg : ChildArguments(request)) argv.push_back(std::move(arg));
  // The child's stderr is left visible, so that its own failure message reaches the user.
  std::istringstream lines(RunAndCapture(argv, false));
  std::map<std::string, double> values;
  std::string line;
  while (std::getline(lines, line)) {
    // Lines without an equals sign are passed over; "heap_before=1024" becomes the entry
    // heap_before with the value 1024.
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      values[line.substr(0, equals)] = std::stod(line.substr(equals + 1));
    }
  }
  if (!values.count("seconds")) throw BenchFailure("child " + request.task + " printed no time");
  return values;
}

double CountInstructions(const std::string& valgrind, const ChildRequest& request,
                         const std::string& scratch_directory) {
  // Task, shape and mode are all in the name, so that counts of different requests do not
  // overwrite each other's profile.
  const std::string out_file = scratch_directory + "/callgrind." + request.task + "." +
                               request.shape_key + (request.warm ? ".warm" : ".fresh");
  // Collection starts off and is switched on entering ZelBenchMeasured and off on leaving it. The
  // warm-up calls the task directly and not through that function, which is why it is not counted.
  // The function's name here must match its definition.
  std::vector<std::string> argv{valgrind,
                                "--tool=callgrind",
                                "-q",
                                "--collect-atstart=no",
                                "--toggle-collect=ZelBenchMeasured",
                                "--callgrind-out-file=" + out_file,
                                ExecutablePath()};
  for (std::string& arg : ChildArguments(request)) argv.push_back(std::move(arg));
  RunAndCapture(argv, true);
  std::ifstream profile(out_file);
  std::string line;
  while (std::getline(profile, line)) {
    // The first line of either kind decides: "totals: 12345" gives 12345, as stod skips the blank
    // after the colon.
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      return std::stod(line.substr(line.find(':') + 1));
    }
  }
  throw BenchFailure("no instruction count in " + out_file);
}

}  // namespace zelbench
