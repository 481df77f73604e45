// A switch that turns fsync into a no-op inside the benchmark program, so
// that the store's Save, which always syncs each file and its directory, can
// be measured with and without the cost of the disk. The program defines
// fsync itself (bench/fsync_switch.cpp); the module's static libraries
// linked into it call that definition. Used on the benchmark's thread.
#pragma once

namespace zelbench {

// While skipped, fsync returns 0 without syncing; otherwise it syncs.
void SetFsyncSkipped(bool skipped);
bool FsyncSkipped();

// Skips fsync for the life of the scope when skip is set.
class ScopedFsyncSkip {
 public:
  explicit ScopedFsyncSkip(bool skip) : was_(FsyncSkipped()) { SetFsyncSkipped(skip || was_); }
  ~ScopedFsyncSkip() { SetFsyncSkipped(was_); }
  ScopedFsyncSkip(const ScopedFsyncSkip&) = delete;
  ScopedFsyncSkip& operator=(const ScopedFsyncSkip&) = delete;

 private:
  bool was_;
};

}  // namespace zelbench
