// A file system for tests that counts the module's file calls and makes a
// chosen one fail: while a FaultyFileSystem lives, it is installed in place
// of the POSIX calls (server/file_system.h).
//
//   zeltest::FaultyFileSystem files;
//   files.FailCall(3, EIO);     // the third call from now fails with EIO
//   HRESULT hr = file->Save(...);
//   files.injected()            // whether a call was made to fail
//
// A failing call does nothing and returns -1 with errno set, except close,
// which releases the descriptor first as the kernel does. ShortWrites makes
// every write put down at most a few bytes, and InterruptEvery makes every
// other read and write fail with EINTR first, so that retry loops are run
// (pread counts as a read);
// SkipSyncs keeps syncs off the disk. DieAtCall kills the process with
// SIGKILL at the nth call, before it runs (a write puts down half its bytes
// first), for crash tests in a child process.
//
// Instances nest (the innermost one is in charge); on the thread of the
// test only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

#include "server/file_system.h"

namespace zeltest {

class FaultyFileSystem {
 public:
  FaultyFileSystem() : outer_(active_) {
    active_ = this;
    previous_ = zelxml::SetFileSystem(&kCalls);
  }
  ~FaultyFileSystem() {
    zelxml::SetFileSystem(previous_);
    active_ = outer_;
  }
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  // The nth call from now (1-based) fails with error; 0 fails none.
  void FailCall(int n, int error) {
    calls_ = 0;
    history_.clear();
    fail_at_ = n;
    error_ = error;
    injected_ = false;
    failed_call_.clear();
  }
  // The nth call from now (1-based) kills the process; 0 kills at none.
  void DieAtCall(int n) {
    FailCall(0, 0);
    die_at_ = n;
  }
  // Every write puts down at most max_bytes bytes.
  void ShortWrites(std::size_t max_bytes) { short_write_ = max_bytes; }
  // Every other read and write fails with EINTR before it runs.
  void InterruptEvery(bool on) { interrupt_ = on; }
  // Syncs are counted (and may be made to fail) but do not reach the disk,
  // which keeps loops of many saves fast; for tests that do not need what
  // they write to survive a crash.
  void SkipSyncs(bool on) { skip_syncs_ = on; }

  int calls() const { return calls_; }
  bool injected() const { return injected_; }
  // The name of the call that was made to fail.
  const std::string& failed_call() const { return failed_call_; }
  // The names of the calls since FailCall, with the path of each open, one a
  // line, for tracing a failure.
  const std::string& history() const { return history_; }

 private:
  // Counts a call; true when this one is to fail (errno is then set).
  static bool Fails(const char* name, const char* path = nullptr) {
    FaultyFileSystem* self = active_;
    if (!self) return false;
    self->history_ += std::to_string(self->calls_ + 1) + " " + name;
    if (path) self->history_ += std::string(" ") + path;
    self->history_ += "\n";
    if (++self->calls_ == self->die_at_) raise(SIGKILL);
    if (self->calls_ != self->fail_at_) return false;
    self->injected_ = true;
    self->failed_call_ = name;
    errno = self->error_;
    return true;
  }
  static bool Interrupted() {
    FaultyFileSystem* self = active_;
    if (!self || !self->interrupt_) return false;
    self->interrupt_toggle_ = !self->interrupt_toggle_;
    if (!self->interrupt_toggle_) return false;
    errno = EINTR;
    return true;
  }

  static int Open(const char* path, int flags, mode_t mode) {
    return Fails("open", path) ? -1 : ::open(path, flags, mode);
  }
  static ssize_t Read(int fd, void* buffer, std::size_t size) {
    if (Interrupted()) return -1;
    return Fails("read") ? -1 : ::read(fd, buffer, size);
  }
  static ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) {
    if (Interrupted()) return -1;
    return Fails("read") ? -1 : ::pread(fd, buffer, size, offset);
  }
  static ssize_t Write(int fd, const void* buffer, std::size_t size) {
    if (Interrupted()) return -1;
    if (active_ && active_->die_at_ == active_->calls_ + 1) (void)!::write(fd, buffer, size / 2);
    if (Fails("write")) return -1;
    std::size_t limit = active_ ? active_->short_write_ : 0;
    return ::write(fd, buffer, limit != 0 && size > limit ? limit : size);
  }
  static int Fsync(int fd) {
    if (Fails("fsync")) return -1;
    return active_ && active_->skip_syncs_ ? 0 : ::fsync(fd);
  }
  static int Close(int fd) {
    if (!Fails("close")) return ::close(fd);
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  static int Rename(const char* from, const char* to) {
    return Fails("rename") ? -1 : std::rename(from, to);
  }
  static int Unlink(const char* path) { return Fails("unlink") ? -1 : ::unlink(path); }
  static int Stat(const char* path, struct stat* info) {
    return Fails("stat") ? -1 : ::stat(path, info);
  }
  static int Fstat(int fd, struct stat* info) { return Fails("fstat") ? -1 : ::fstat(fd, info); }
  static int Fchmod(int fd, mode_t mode) { return Fails("fchmod") ? -1 : ::fchmod(fd, mode); }

  static constexpr zelxml::FileSystemCalls kCalls = {Open,   Read,   Pread, Write, Fsync, Close,
                                                     Rename, Unlink, Stat,  Fstat, Fchmod};
  static inline FaultyFileSystem* active_ = nullptr;

  FaultyFileSystem* outer_;
  const zelxml::FileSystemCalls* previous_ = nullptr;
  int calls_ = 0;
  int fail_at_ = 0;
  int die_at_ = 0;
  int error_ = EIO;
  bool injected_ = false;
  std::string failed_call_;
  std::string history_;
  std::size_t short_write_ = 0;
  bool interrupt_ = false;
  bool skip_syncs_ = false;
  bool interrupt_toggle_ = false;
};

}  // namespace zeltest
