#include "platform/comrt/trusted_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "comrt/platform.h"

namespace comrt {
namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

bool TrustedOwner(const struct stat& status) {
  return status.st_uid == 0 || status.st_uid == ::geteuid();
}

bool TrustedDirectory(const struct stat& status) {
  if (!S_ISDIR(status.st_mode) || !TrustedOwner(status)) return false;
  return (status.st_mode & kWritableByOthers) == 0 || (status.st_mode & S_ISVTX) != 0;
}

// Checks every directory of an absolute path without symlinks, from the
// file's own directory up to the root. lstat, so that a directory swapped
// for a symlink since the path was resolved is refused.
HRESULT CheckDirectories(const std::string& real_path) {
  std::string directory = real_path;
  for (;;) {
    std::size_t slash = directory.rfind('/');
    if (slash == std::string::npos) return E_ACCESSDENIED;  // not absolute
    directory.resize(slash == 0 ? 1 : slash);
    struct stat status;
    if (::lstat(directory.c_str(), &status) != 0) return StatusFromErrno(errno);
    if (!TrustedDirectory(status)) return E_ACCESSDENIED;
    if (directory == "/") return S_OK;
  }
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::Close() { return ::close(std::exchange(fd_, -1)) == 0; }

HRESULT OpenTrustedFile(const std::string& path, TrustedFile* file) {
  try {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return StatusFromErrno(errno);
    file->real_path = resolved.get();
    // O_NOFOLLOW: the resolved path names no symlink, unless one was put
    // there since; O_NONBLOCK: a FIFO cannot block the open.
    file->fd =
        UniqueFd(::open(file->real_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file->fd.valid()) return errno == ELOOP ? E_ACCESSDENIED : StatusFromErrno(errno);
    if (::fstat(file->fd.get(), &file->status) != 0) return StatusFromErrno(errno);
    if (!TrustedOwner(file->status) || (file->status.st_mode & kWritableByOthers) != 0) {
      return E_ACCESSDENIED;
    }
    return CheckDirectories(file->real_path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace comrt
