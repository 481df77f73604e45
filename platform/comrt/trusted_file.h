// Opening the files that decide which code runs in this process: the
// registry file, which names the modules to load, and the module files
// themselves. Private to libcomrt; safe for any thread.
//
// A file is trusted when no user other than the calling user and root can
// change it or swap it for another file, the rule ssh applies to its
// configuration files:
//   - the file is owned by the effective user or by root and is writable by
//     neither its group nor others;
//   - every directory from the file's own up to "/" is owned by the
//     effective user or by root and is writable by neither its group nor
//     others, unless it has the sticky bit (as /tmp has): there only the
//     owner of an entry may rename or remove it.
// The path is resolved (symlinks, "." and "..") before it is opened, and
// the checks are made on the opened descriptor and on the directories of
// the resolved path, so once the checks pass only a trusted user can still
// change what the path names.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

#include "comrt/types.h"

namespace comrt {

// One open file descriptor, closed when the object is destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Closes now and reports whether close succeeded (errno tells why not).
  bool Close();

 private:
  int fd_ = -1;
};

struct TrustedFile {
  UniqueFd fd;              // open for reading
  std::string real_path;    // absolute, without symlinks, "." or ".."
  struct stat status = {};  // of the open descriptor
};

// Resolves path, opens it for reading (without blocking on a FIFO) and
// checks the rule above. The status of the failed resolution or open
// (StatusFromErrno: HRESULT_FILE_NOT_FOUND when it does not exist),
// E_ACCESSDENIED when the file or one of its directories is not trusted
// (with an error object that names the file as "the <what> <path>", the
// directory concerned, and what is wrong: its owner, or write access for
// its group or for every user), E_OUTOFMEMORY when memory runs out. The
// file may be of any type: callers check file->status for a regular file.
HRESULT OpenTrustedFile(const std::string& path, const char* what, TrustedFile* file);

}  // namespace comrt
