// What the process holds in memory: the heap in use (mallinfo2: bytes in
// use in the arenas plus mmapped blocks) and the resident set (current and
// peak, from /proc/self/status; the peak can be reset through
// /proc/self/clear_refs). Used on the benchmark's thread.
#pragma once

#include <cstdint>

namespace zelbench {

std::uint64_t HeapBytesInUse();
std::uint64_t ResidentBytes();
std::uint64_t PeakResidentBytes();
// Makes the peak start again from the current resident set; false when the
// kernel does not allow it.
bool ResetPeakResident();

}  // namespace zelbench
