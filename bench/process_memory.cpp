/*
 * Reads the process's own memory figures, in bytes, from glibc's allocator and from /proc.
 */
#include "bench/process_memory.h"

#include <malloc.h>

#include <cstring>
#include <fstream>
#include <string>

namespace zelbench {
namespace {

// A "Name:   123 kB" line of /proc/self/status, in bytes; 0 when absent.
std::uint64_t StatusKilobytes(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    // The colon must follow the name directly, so that a name which merely begins a longer one
    // does not match.
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      // stoull skips the leading blanks and stops before the unit: 123 kB gives 125952.
      return std::stoull(line.substr(length + 1)) * 1024;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t HeapBytesInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::uint64_t ResidentBytes() { return StatusKilobytes("VmRSS"); }
std::uint64_t PeakResidentBytes() { return StatusKilobytes("VmHWM"); }

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  // Writing 5 resets the kernel's peak mark; the flush makes a refusal show in the stream's state.
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace zelbench
