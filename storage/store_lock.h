// StoreLock: the advisory lock of a persistent store, an flock on the file
// "<index file>.lock" beside the index. A Save holds it exclusively for its
// whole duration; a Load holds it shared while it reads the index (and
// exclusively while it recovers an interrupted save); a class file read
// lazily holds it shared. flock locks belong to the open file, so two
// storages of one process exclude each other as two processes do.
//
// The lock file is made when missing (mode 0666 less the umask) and never
// removed; it holds nothing. Where it cannot be made or opened (a store in a
// directory the process may not write), Acquire reports the failure and the
// caller decides: loads go on without a lock, saves fail.
//
// Not copyable; the lock is released when the StoreLock is destroyed. One
// StoreLock belongs to one thread.
#pragma once

#include <string>

#include "comrt/types.h"

namespace zelxml {

class StoreLock {
 public:
  enum class Mode { kShared, kExclusive };

  StoreLock() = default;
  ~StoreLock() { Release(); }
  StoreLock(StoreLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  StoreLock& operator=(StoreLock&& other) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // "<index path>.lock". May throw std::bad_alloc.
  static std::string PathOf(const std::string& index_path);

  // Opens the lock file of the store of index_path and waits for the lock in
  // mode. The status of opening (comrt::WriteStatusFromErrno) on failure,
  // nothing held then. May throw std::bad_alloc.
  HRESULT Acquire(const std::string& index_path, Mode mode);
  // Changes the mode of a held lock (not atomically: another process may
  // take the lock in between).
  HRESULT Change(Mode mode);
  bool held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace zelxml
