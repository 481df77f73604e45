/*
 * Registers the object finder's measurements with Google Benchmark. Each body is handed to
 * Register, which loads the store, obtains the finder and turns a thrown failure into a skipped
 * benchmark. Bodies then pick their targets from AllIds or filter with HalfQuery before the timed
 * part begins. The by-id pair runs the library's own loop directly, while the others go through
 * TimeFastest and leave their figures in counters.
 */
#include "bench/finder_benchmarks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "bench/module_client.h"
#include "bench/process_memory.h"
#include "bench/store_operations.h"
#include "zelxml/object_finder.h"

namespace zelbench {
namespace {

using comrt::ComPtr;

// The F64 value attribute of every item class (store_shape.h: i32, u32,
// f64, ...), and a bound that about half of the generated values exceed.
constexpr ULONG kF64Attribute = 3;
// 1e8 / 7 is about 14285714.29, and half of that is about 7142857.14.
constexpr double kMedianF64 = 100000000.0 / 7.0 / 2.0;

ComPtr<IzelObjectFinder> FinderOf(IzelStorageEx* storage) {
  ComPtr<IzelObjectFinder> finder;
  Check(storage->QueryInterface(IID_IzelObjectFinder, finder.OutVoid()), "IzelObjectFinder");
  return finder;
}

ComPtr<IzelObjectQuery> HalfQuery(IzelObjectFinder* finder) {
  ComPtr<IzelObjectQuery> query;
  Check(finder->CreateQuery(GUID_NULL, FALSE, query.Out()), "CreateQuery");
  Check(query->WhereF64(kF64Attribute, nullptr, zelFindGreater, kMedianF64, 0), "WhereF64");
  return query;
}

// Every object id of the store, from a query without predicates.
std::vector<GUID> AllIds(IzelObjectFinder* finder) {
  ComPtr<IzelObjectQuery> query;
  Check(finder->CreateQuery(GUID_NULL, FALSE, query.Out()), "CreateQuery");
  ComPtr<IzelEnumID> ids;
  Check(query->EnumIDs(ids.Out()), "EnumIDs");
  std::vector<GUID> all;
  GUID batch[256];
  ULONG fetched = 0;
  // A last, short batch comes with S_FALSE, which SUCCEEDED accepts, so its ids are kept and an
  // empty batch ends the loop. 600 ids arrive as 256, 256, 88 and then 0.
  while (SUCCEEDED(ids->Next(256, batch, &fetched)) && fetched > 0) {
    all.insert(all.end(), batch, batch + fetched);
  }
  return all;
}

// The fastest of the timed runs, as the counter best_real that the report
// reads (bench/results.h).
template <class Operation>
void TimeFastest(benchmark::State& state, Operation operation) {
  // Runs before the state loop starts the clock, so the cost of a first call stays out of the
  // timings.
  operation();
  // Larger than any real duration, so the first timed run replaces it.
  double best = 1e300;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  state.counters["best_real"] = best;
}

template <class Body>
void Register(const std::string& name, const StoreFiles& files, Body body,
              benchmark::TimeUnit unit) {
  // The function runs only once the benchmarks are run, after this call has returned, so files and
  // body are captured by value.
  benchmark::RegisterBenchmark(name.c_str(),
                               [files, body](benchmark::State& state) {
                                 // Check throws; caught here, a failure marks this one benchmark
                                 // as skipped and the rest still run.
                                 try {
                                   ComPtr<IzelStorageEx> storage = LoadWholeStore(files.index_path);
                                   ComPtr<IzelObjectFinder> finder = FinderOf(storage.Get());
                                   body(state, finder.Get());
                                 } catch (const std::exception& failure) {
                                   state.SkipWithError(failure.what());
                                 }
                               })
      ->Unit(unit)
      ->UseRealTime()
      ->MinTime(1.0);
}

}  // namespace

void RegisterFinderBenchmarks(const std::string& label, const StoreFiles& files) {
  Register(
      label + "/find/by-id", files,
      [](benchmark::State& state, IzelObjectFinder* finder) {
        std::vector<GUID> ids = AllIds(finder);
        // The fixed seed gives the same order in every run. The floor below must use the same
        // seed, or the two would visit the objects in different orders.
        std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
        std::size_t next = 0;
        // TimeFastest would add two clock reads to each iteration, which is too much beside a
        // single lookup.
        for (auto _ : state) {
          // Scoped to the iteration, so releasing the reference is timed along with the lookup.
          ComPtr<IzelObject> object;
          if (FAILED(finder->FindObject(ids[next], object.Out(), nullptr))) {
            state.SkipWithError("FindObject");
            return;
          }
          benchmark::DoNotOptimize(object.Get());
          // The library may ask for more iterations than there are ids, so the index wraps: with
          // three ids it goes 0, 1, 2, 0.
          next = next + 1 == ids.size() ? 0 : next + 1;
        }
      },
      benchmark::kNanosecond);
  // The floor of by-id: the same objects in the same order, each reached
  // through a pointer kept beforehand and given a reference as FindObject
  // gives one, so that only the object's own memory is touched.
  Register(
      label + "/find/by-id-floor", files,
      [](benchmark::State& state, IzelObjectFinder* finder) {
        std::vector<GUID> ids = AllIds(finder);
        std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
        std::vector<ComPtr<IzelObject>> objects(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
          Check(finder->FindObject(ids[i], objects[i].Out(), nullptr), "FindObject");
        }
        std::size_t next = 0;
        for (auto _ : state) {
          ComPtr<IzelObject> object(objects[next].Get());
          benchmark::DoNotOptimize(object.Get());
          next = next + 1 == ids.size() ? 0 : next + 1;
        }
      },
      benchmark::kNanosecond);
  Register(
      label + "/find/scan", files,
      [](benchmark::State& state, IzelObjectFinder* finder) {
        ComPtr<IzelObjectQuery> query = HalfQuery(finder);
        const double objects = static_cast<double>(AllIds(finder).size());
        ULONG count = 0;
        TimeFastest(state, [&] { Check(query->Count(&count), "Count"); });
        state.counters["objects"] = objects;
        // Needs best_real, so it must follow TimeFastest. 100000 objects in 0.002 s give 50
        // million per second.
        state.counters["objects_per_second"] = objects / state.counters["best_real"];
        state.counters["matched"] = count;
      },
      benchmark::kMillisecond);
  Register(
      label + "/find/referrers", files,
      [](benchmark::State& state, IzelObjectFinder* finder) {
        const std::vector<GUID> ids = AllIds(finder);
        const GUID target = ids[ids.size() / 2];
        std::size_t named_by = 0;
        TimeFastest(state, [&] {
          ComPtr<IzelEnumID> classes;
          ComPtr<IzelEnumID> objects;
          Check(finder->EnumReferrers(target, classes.Out(), objects.Out()), "EnumReferrers");
          GUID id;
          ULONG fetched = 0;
          // Reset on each run; otherwise the counter would add up over all runs. Both enumerators
          // are drained inside the timed operation, so producing the ids is charged too.
          named_by = 0;
          while (classes->Next(1, &id, &fetched) == S_OK) ++named_by;
          while (objects->Next(1, &id, &fetched) == S_OK) ++named_by;
        });
        state.counters["named_by"] = static_cast<double>(named_by);
      },
      benchmark::kMillisecond);
  Register(
      label + "/find/results", files,
      [](benchmark::State& state, IzelObjectFinder* finder) {
        ComPtr<IzelObjectQuery> query = HalfQuery(finder);
        ComPtr<IzelObjectQuery> none;
        Check(finder->CreateQuery(GUID_NULL, FALSE, none.Out()), "CreateQuery");
        // The baseline query: what its enumerator keeps is subtracted below, leaving only the cost
        // of the ids.
        Check(none->WhereF64(kF64Attribute, nullptr, zelFindLess, -1.0, 0), "WhereF64");
        // The heap an enumerator keeps: the ids, and the enumerator and its
        // results object, which an enumerator of no results keeps too.
        auto kept_by = [](IzelObjectQuery* run) {
          const std::uint64_t before = HeapBytesInUse();
          ComPtr<IzelEnumID> ids;
          Check(run->EnumIDs(ids.Out()), "EnumIDs");
          // The difference is computed before ids is destroyed, while the enumerator still holds
          // its heap.
          return static_cast<double>(HeapBytesInUse() - before);
        };
        ULONG count = 0;
        Check(query->Count(&count), "Count");
        double per_result = 0;
        TimeFastest(state, [&] {
          // If the query keeps 800200 bytes, the baseline 200 and count is 50000, this gives 16
          // bytes per result. A count of zero yields 0 instead of a division by zero. Both
          // enumerations fall within the time measured.
          per_result = count ? (kept_by(query.Get()) - kept_by(none.Get())) / count : 0;
        });
        state.counters["bytes_per_result"] = per_result;
      },
      benchmark::kMillisecond);
}

}  // namespace zelbench
