#include "platform/comrt/trusted_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"

namespace comrt {
namespace {

bool TrustedOwner(const struct stat& status) {
  return status.st_uid == 0 || status.st_uid == ::geteuid();
}

// What makes status untrusted, in a few words; empty when it is trusted.
// Directories with the sticky bit may be writable by others.
std::string Distrust(const struct stat& status, bool directory) {
  if (directory && !S_ISDIR(status.st_mode)) return "it is not a directory";
  if (!TrustedOwner(status)) {
    return "it is owned by user " + std::to_string(status.st_uid) + ", neither you nor root";
  }
  if (directory && (status.st_mode & S_ISVTX) != 0) return {};
  if ((status.st_mode & S_IWGRP) != 0) return "it is writable by its group";
  if ((status.st_mode & S_IWOTH) != 0) return "it is writable by every user";
  return {};
}

// Posts, as the thread's error object, why the file at path is refused, and
// returns E_ACCESSDENIED.
HRESULT Refuse(const char* what, const std::string& path, const std::string& why) {
  ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.Out())) && create) {
    const std::u16string text =
        Utf8ToUtf16("the " + std::string(what) + " " + path + " is not trusted: " + why);
    create->SetDescription(text.c_str());
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  }
  return E_ACCESSDENIED;
}

// Checks every directory of an absolute path without symlinks, from the
// file's own directory up to the root. lstat, so that a directory swapped
// for a symlink since the path was resolved is refused.
HRESULT CheckDirectories(const char* what, const std::string& real_path) {
  std::string directory = real_path;
  for (;;) {
    std::size_t slash = directory.rfind('/');
    if (slash == std::string::npos) return Refuse(what, real_path, "its path is not absolute");
    directory.resize(slash == 0 ? 1 : slash);
    struct stat status;
    if (::lstat(directory.c_str(), &status) != 0) return StatusFromErrno(errno);
    const std::string why = Distrust(status, true);
    if (!why.empty()) return Refuse(what, real_path, "its directory " + directory + ": " + why);
    if (directory == "/") return S_OK;
  }
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::Close() { return ::close(std::exchange(fd_, -1)) == 0; }

HRESULT OpenTrustedFile(const std::string& path, const char* what, TrustedFile* file) {
  try {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return StatusFromErrno(errno);
    file->real_path = resolved.get();
    // O_NOFOLLOW: the resolved path names no symlink, unless one was put
    // there since; O_NONBLOCK: a FIFO cannot block the open.
    file->fd =
        UniqueFd(::open(file->real_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file->fd.valid()) {
      if (errno != ELOOP) return StatusFromErrno(errno);
      return Refuse(what, file->real_path, "it became a symbolic link while it was opened");
    }
    if (::fstat(file->fd.get(), &file->status) != 0) return StatusFromErrno(errno);
    const std::string why = Distrust(file->status, false);
    if (!why.empty()) return Refuse(what, file->real_path, why);
    return CheckDirectories(what, file->real_path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace comrt
