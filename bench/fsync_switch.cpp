#include "bench/fsync_switch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace zelbench {
namespace {

std::atomic<bool> fsync_skipped{false};

}  // namespace

void SetFsyncSkipped(bool skipped) { fsync_skipped.store(skipped, std::memory_order_relaxed); }
bool FsyncSkipped() { return fsync_skipped.load(std::memory_order_relaxed); }

}  // namespace zelbench

// Replaces the C library's fsync for the whole program; the system call is
// made directly.
extern "C" int fsync(int fd) {
  if (zelbench::FsyncSkipped()) return 0;
  return static_cast<int>(syscall(SYS_fsync, fd));
}
