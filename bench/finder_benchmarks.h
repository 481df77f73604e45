// Google Benchmark registrations of the object finder's measurements on a
// fully loaded generated store (zelxml/object_finder.h), beside the store's
// full load of the same run ("<label>/load/store"):
//
//   find/by-id       FindObject of an id in random order, per call
//   find/scan        a whole-store query with one F64 predicate, counted;
//                    counter objects_per_second
//   find/referrers   EnumReferrers of one object, per call
//   find/results     EnumIDs of a query that matches about half of the
//                    objects; counter bytes_per_result, the heap the
//                    enumerator keeps
//
// The store is loaded, untimed, in each call of a benchmark function and
// released before it returns. Used on the benchmark's thread.
#pragma once

#include <cstdint>
#include <string>

#include "bench/store_generator.h"

namespace zelbench {

// The size beside the reference shape at which the finder is measured too
// (with --large, which adds it to the sizes).
inline constexpr std::int64_t kFinderObjects = 1000000;

void RegisterFinderBenchmarks(const std::string& label, const StoreFiles& files);

}  // namespace zelbench
