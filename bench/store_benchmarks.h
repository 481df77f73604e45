// Google Benchmark registrations of the store-level measurements, each
// beside its floor on the same files, named "<label>/<measurement>/<side>":
//
//   open/store, open/parse            the index only, against pugixml
//   load/store, load/parse            every class, warm (repeated in one process)
//   save/store-sync, save/write-sync  every class changed, fsync on
//   save/store, save/write            the same with fsync skipped
//   temp-load/store, temp-load/parse  the temporary storage's file
//   temp-save/store[-sync], temp-save/write[-sync]
//   refs/follow                       every reference followed once after a load
//
// Each registration is told which groups to add. The stores' files must
// exist (PrepareStore). Used on the benchmark's thread.
#pragma once

#include <string>

#include "bench/store_generator.h"

namespace zelbench {

struct StoreBenchmarkGroups {
  bool open = false;
  bool load = true;
  bool save = true;
  bool save_sync = false;
  bool temporary = true;
  bool temporary_sync = false;
  bool follow_references = false;
};

void RegisterStoreBenchmarks(const std::string& label, const StoreFiles& files,
                             const StoreBenchmarkGroups& groups);

// GetNextNeoID and GetNextAttributeID on the fully loaded store:
// "<label>/next-neo-id", "<label>/next-attribute-id".
void RegisterIdAllocatorBenchmarks(const std::string& label, const StoreFiles& files);

}  // namespace zelbench
