#include "bench/store_benchmarks.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "bench/floors.h"
#include "bench/fsync_switch.h"
#include "bench/module_client.h"
#include "bench/store_operations.h"

namespace zelbench {
namespace {

// Each measurement runs for at least this long, after an untimed warm-up
// run.
constexpr double kMinSeconds = 1.5;

// Stores of this many bytes or more take a second or more to load or save:
// their store-side measurements run a fixed three timed iterations after the
// warm-up (Google Benchmark would stop after one, or call the function again
// with its warm-up to reach the minimum time).
constexpr std::uint64_t kLargeStoreBytes = 100u << 20;

int StoreSideIterations(std::uint64_t bytes) { return bytes >= kLargeStoreBytes ? 3 : 0; }

// Registers body as name, run for kMinSeconds or, when iterations is not 0,
// for that many timed iterations.
template <class Body>
void Register(const std::string& name, const StoreFiles& files, std::uint64_t bytes, Body body,
              int iterations = 0) {
  const double objects = static_cast<double>(files.shape.TotalObjects());
  benchmark::internal::Benchmark* registered =
      benchmark::RegisterBenchmark(name.c_str(), [body, objects, bytes](benchmark::State& state) {
        try {
          body(state);
        } catch (const std::exception& failure) {
          state.SkipWithError(failure.what());
          return;
        }
        state.counters["objects"] = objects;
        state.counters["bytes"] = static_cast<double>(bytes);
      });
  registered->Unit(benchmark::kMillisecond)->UseRealTime();
  if (iterations > 0) {
    registered->Iterations(iterations);
  } else {
    registered->MinTime(kMinSeconds);
  }
}

double CpuNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The fastest iteration of a benchmark, in real time and in the process's
// CPU time (user and system): on a shared machine noise only adds, so the
// fastest iteration is the steadiest figure. Reported as the counters
// "best_real" and "best_cpu" (seconds), which the table uses.
class FastestIteration {
 public:
  // Times one run of operation and returns what it returned.
  template <class Operation>
  auto Time(Operation operation) {
    Start();
    if constexpr (std::is_void_v<decltype(operation())>) {
      operation();
      Stop();
    } else {
      auto result = operation();
      Stop();
      return result;
    }
  }

  void Report(benchmark::State& state) const {
    if (best_real_ == kNone) return;
    state.counters["best_real"] = best_real_;
    state.counters["best_cpu"] = best_cpu_;
  }

 private:
  void Start() {
    real_start_ = std::chrono::steady_clock::now();
    cpu_start_ = CpuNow();
  }
  void Stop() {
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - real_start_;
    best_real_ = std::min(best_real_, real.count());
    best_cpu_ = std::min(best_cpu_, CpuNow() - cpu_start_);
  }

  static constexpr double kNone = 1e300;
  std::chrono::steady_clock::time_point real_start_;
  double cpu_start_ = 0;
  double best_real_ = kNone;
  double best_cpu_ = kNone;
};

// Times operation (which returns what it made); what it made is released
// with the timer paused, so that teardown is not counted.
template <class Operation>
void TimeReleasing(benchmark::State& state, Operation operation) {
  { auto warm = operation(); }
  FastestIteration fastest;
  for (auto _ : state) {
    auto made = fastest.Time(operation);
    state.PauseTiming();
    made = nullptr;
    state.ResumeTiming();
  }
  fastest.Report(state);
}

template <class Operation>
void TimeRepeated(benchmark::State& state, Operation operation) {
  operation();
  FastestIteration fastest;
  for (auto _ : state) fastest.Time(operation);
  fastest.Report(state);
}

// Writes the page cache back to the disk with the timer paused. Saves and
// their floors call it before each timed iteration: with fsync skipped, the
// writeback of one iteration's files would otherwise run into the next one
// (replacing or removing a file waits for its writeback), so that each
// iteration would be charged for the one before.
void SettleWriteback(benchmark::State& state) {
  state.PauseTiming();
  ::sync();
  state.ResumeTiming();
}

// TimeRepeated for saves and writes: each iteration starts with no writeback
// outstanding.
template <class Operation>
void TimeWrites(benchmark::State& state, Operation operation) {
  operation();
  FastestIteration fastest;
  for (auto _ : state) {
    SettleWriteback(state);
    fastest.Time(operation);
  }
  fastest.Report(state);
}

void RegisterSave(const std::string& label, const StoreFiles& files, bool sync) {
  const std::string suffix = sync ? "-sync" : "";
  const std::uint64_t bytes = TotalSize(files.PersistentPaths());
  Register(
      label + "/save/store" + suffix, files, bytes,
      [files, sync](benchmark::State& state) {
        comrt::ComPtr<IzelStorageEx> storage = LoadWholeStore(files.index_path);
        ScopedFsyncSkip skip(!sync);
        int round = 0;
        MarkEveryClassChanged(storage.Get(), ++round);
        SaveStore(storage.Get(), files.index_path);
        FastestIteration fastest;
        for (auto _ : state) {
          state.PauseTiming();
          MarkEveryClassChanged(storage.Get(), ++round);
          ::sync();
          state.ResumeTiming();
          fastest.Time([&] { SaveStore(storage.Get(), files.index_path); });
        }
        fastest.Report(state);
      },
      StoreSideIterations(bytes));
  Register(label + "/save/write" + suffix, files, bytes, [files, sync](benchmark::State& state) {
    std::vector<FileBytes> contents = ReadFiles(files.PersistentPaths());
    TimeWrites(state, [&] { WriteFiles(contents, sync); });
  });
}

void RegisterTemporarySave(const std::string& label, const StoreFiles& files, bool sync) {
  const std::string suffix = sync ? "-sync" : "";
  const std::uint64_t bytes = TotalSize({files.temporary_path});
  Register(
      label + "/temp-save/store" + suffix, files, bytes,
      [files, sync](benchmark::State& state) {
        comrt::ComPtr<IzelStorage> storage = LoadTemporaryStore(files.temporary_path);
        ScopedFsyncSkip skip(!sync);
        TimeWrites(state, [&] { SaveTemporaryStore(storage.Get(), files.temporary_path); });
      },
      StoreSideIterations(bytes));
  Register(label + "/temp-save/write" + suffix, files, bytes,
           [files, sync](benchmark::State& state) {
             std::vector<FileBytes> contents = ReadFiles({files.temporary_path});
             TimeWrites(state, [&] { WriteFiles(contents, sync); });
           });
}

}  // namespace

void RegisterStoreBenchmarks(const std::string& label, const StoreFiles& files,
                             const StoreBenchmarkGroups& groups) {
  const std::vector<std::string> paths = files.PersistentPaths();
  if (groups.open) {
    const std::uint64_t bytes = TotalSize({files.index_path});
    Register(label + "/open/store", files, bytes, [files](benchmark::State& state) {
      TimeReleasing(state, [&] { return OpenStore(files.index_path); });
    });
    Register(label + "/open/parse", files, bytes, [files](benchmark::State& state) {
      TimeRepeated(state, [&] { benchmark::DoNotOptimize(ParseFiles({files.index_path})); });
    });
  }
  if (groups.load) {
    const std::uint64_t bytes = TotalSize(paths);
    Register(
        label + "/load/store", files, bytes,
        [files](benchmark::State& state) {
          TimeReleasing(state, [&] { return LoadWholeStore(files.index_path); });
        },
        StoreSideIterations(bytes));
    Register(label + "/load/parse", files, bytes, [paths](benchmark::State& state) {
      TimeRepeated(state, [&] { benchmark::DoNotOptimize(ParseFiles(paths)); });
    });
  }
  if (groups.save) RegisterSave(label, files, false);
  if (groups.save_sync) RegisterSave(label, files, true);
  if (groups.temporary) {
    const std::uint64_t bytes = TotalSize({files.temporary_path});
    Register(
        label + "/temp-load/store", files, bytes,
        [files](benchmark::State& state) {
          TimeReleasing(state, [&] { return LoadTemporaryStore(files.temporary_path); });
        },
        StoreSideIterations(bytes));
    Register(label + "/temp-load/parse", files, bytes, [files](benchmark::State& state) {
      TimeRepeated(state, [&] { benchmark::DoNotOptimize(ParseFiles({files.temporary_path})); });
    });
    RegisterTemporarySave(label, files, false);
  }
  if (groups.temporary_sync) RegisterTemporarySave(label, files, true);
  if (groups.follow_references) {
    Register(
        label + "/refs/follow", files, TotalSize(paths),
        [files](benchmark::State& state) {
          std::size_t followed = 0;
          FastestIteration fastest;
          for (auto _ : state) {
            state.PauseTiming();
            comrt::ComPtr<IzelStorageEx> storage = LoadWholeStore(files.index_path);
            state.ResumeTiming();
            followed =
                fastest.Time([&] { return FollowEveryReference(storage.Get(), files.shape); });
            state.PauseTiming();
            storage = nullptr;
            state.ResumeTiming();
          }
          fastest.Report(state);
          state.counters["references"] = static_cast<double>(followed);
        },
        3);  // each iteration loads the store first, untimed
  }
}

// The store is loaded in each call of the benchmark function and released
// before it returns, so that nothing of the module outlives the run.
void RegisterIdAllocatorBenchmarks(const std::string& label, const StoreFiles& files) {
  auto register_call = [&](const std::string& name, auto call) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [files, call](benchmark::State& state) {
                                   try {
                                     auto storage = LoadWholeStore(files.index_path);
                                     for (auto _ : state) {
                                       benchmark::DoNotOptimize(call(storage.Get()));
                                     }
                                   } catch (const std::exception& failure) {
                                     state.SkipWithError(failure.what());
                                   }
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MinTime(0.2);
  };
  register_call(label + "/next-neo-id", [](IzelStorageEx* store) { return NextNeoId(store); });
  const int middle = files.shape.classes / 2;
  register_call(label + "/next-attribute-id",
                [middle](IzelStorageEx* store) { return NextAttributeId(store, middle); });
}

}  // namespace zelbench
