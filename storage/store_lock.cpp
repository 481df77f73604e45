#include "storage/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "comrt/platform.h"
#include "server/file_system.h"

namespace zelxml {
namespace {

HRESULT Lock(int fd, StoreLock::Mode mode) {
  const int operation = mode == StoreLock::Mode::kShared ? LOCK_SH : LOCK_EX;
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return comrt::WriteStatusFromErrno(errno);
  }
  return S_OK;
}

}  // namespace

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

std::string StoreLock::PathOf(const std::string& index_path) { return index_path + ".lock"; }

HRESULT StoreLock::Acquire(const std::string& index_path, Mode mode) {
  Release();
  const std::string path = PathOf(index_path);
  const FileSystemCalls& files = FileSystem();
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = files.open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  // A lock file that this process may not write still locks: flock needs
  // only an open file.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    const int refused = errno;
    fd = files.open(path.c_str(), O_RDONLY | kFlags, 0);
    if (fd < 0 && errno == ENOENT) errno = refused;  // no lock file, and none may be made
  }
  if (fd < 0) return comrt::WriteStatusFromErrno(errno);
  HRESULT hr = Lock(fd, mode);
  if (FAILED(hr)) {
    files.close(fd);
    return hr;
  }
  fd_ = fd;
  return S_OK;
}

HRESULT StoreLock::Change(Mode mode) { return held() ? Lock(fd_, mode) : S_OK; }

void StoreLock::Release() {
  if (fd_ < 0) return;
  FileSystem().close(fd_);  // releases the lock
  fd_ = -1;
}

}  // namespace zelxml
