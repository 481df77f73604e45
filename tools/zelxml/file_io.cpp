/*
 * Reads and writes whole files through the C and POSIX calls, and prepares, fills in and clears
 * away the directory of a new store. Each failing call's errno is turned into a Failure whose
 * status is also the return value, so callers can test either. Files and stores follow one
 * pattern: build under a temporary hidden name beside the target, then rename over it. For a store
 * the order is PrepareEmptyDirectory, MakeDirectoryBeside, the caller's own writing, then
 * MoveOverEmptyDirectory, or RemoveDirectory when a step failed.
 */
#include "file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "comrt/platform.h"

namespace zelxml_tool {
namespace {

// A failure while opening or reading a file: an input that cannot be read.
Failure ErrnoFailure(const std::string& what, const std::string& path, int error) {
  Failure failure{what, path, comrt::StatusFromErrno(error), std::strerror(error)};
  failure.exit_status = kExitUsageOrIo;
  return failure;
}

// A failure while creating or writing a file or directory: an output that
// cannot be written.
Failure WriteErrnoFailure(const std::string& what, const std::string& path, int error) {
  Failure failure{what, path, comrt::WriteStatusFromErrno(error), std::strerror(error)};
  failure.exit_status = kExitUsageOrIo;
  return failure;
}

// write may take fewer bytes than asked, so done advances by what was accepted and the rest is
// offered again. A call interrupted by a signal is repeated, while a result of 0 counts as
// failure, which keeps the loop from spinning. Empty text succeeds without a write.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A directory that cannot be opened counts as not empty, so PrepareEmptyDirectory refuses it.
bool IsEmptyDirectory(const std::string& dir) {
  DIR* handle = opendir(dir.c_str());
  if (!handle) return false;
  bool empty = true;
  while (dirent* entry = readdir(handle)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(handle);
  return empty;
}

}  // namespace

HRESULT ReadFileText(const std::string& path, std::string* text, Failure* failure) {
  const bool from_stdin = path == "-";
  std::FILE* file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    *failure = ErrnoFailure("cannot open", path, errno);
    return failure->status;
  }
  std::string content;
  char buffer[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart. errno is
  // copied next, before fclose can change it.
  const bool failed = std::ferror(file);
  const int error = errno;
  if (!from_stdin) std::fclose(file);
  if (failed) {
    *failure = ErrnoFailure("cannot read", path, error);
    return failure->status;
  }
  *text = std::move(content);
  return S_OK;
}

HRESULT WriteFileText(const std::string& path, const std::string& text, Failure* failure) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file must share the target's directory, since rename cannot cross file systems.
  // "out/a.json" gives "out/.a.json.tmp-XXXXXX" and "a.json" gives "./.a.json.tmp-XXXXXX"; mkstemp
  // fills in the X's in place.
  std::string temporary = dir + (slash == std::string::npos ? "/." : ".") + name + ".tmp-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *failure = WriteErrnoFailure("cannot write", path, errno);
    return failure->status;
  }
  struct stat old_file;
  // mkstemp creates the file for its owner alone, so the mode is set explicitly: the replaced
  // file's permission bits, or 0644 for a new file, which fchmod applies regardless of the umask.
  const mode_t mode = stat(path.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : 0644;
  bool ok = WriteAll(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  int error = errno;
  // close comes first in the expression so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    *failure = WriteErrnoFailure("cannot write", path, error);
    return failure->status;
  }
  return S_OK;
}

HRESULT PrepareEmptyDirectory(const std::string& dir, Failure* failure) {
  // An empty name is no directory: the store's files would go to "/".
  if (dir.empty()) {
    *failure = Failure{"no directory named for the new store", "", E_INVALIDARG, ""};
    failure->exit_status = kExitUsageOrIo;
    return failure->status;
  }
  struct stat info;
  if (stat(dir.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      *failure = Failure{"not a directory", dir, HRESULT_PATH_NOT_FOUND, ""};
      return failure->status;
    }
    if (!IsEmptyDirectory(dir)) {
      *failure = Failure{"the directory is not empty; a new store needs an empty one", dir,
                         MakeStatus(0x80070050u), ""};
      return failure->status;
    }
    return S_OK;
  }
  // Creates the missing directories from the top down.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    // For "a/b/c" the parts are "a", "a/b" and "a/b/c"; the last has slash at npos, which makes
    // substr take the whole name. EEXIST is accepted because leading parts usually exist already.
    const std::string part = dir.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *failure = WriteErrnoFailure("cannot create directory", part, errno);
      return failure->status;
    }
    if (slash == std::string::npos) break;
  }
  return S_OK;
}

HRESULT MakeDirectoryBeside(const std::string& dir, std::string* made, Failure* failure) {
  std::string base = dir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const size_t slash = base.rfind('/');
  // "out/store/" becomes "out/.store.building-XXXXXX", and "store" becomes
  // "./.store.building-XXXXXX". Trailing slashes are dropped first, or the name after the last
  // slash would be empty.
  std::string pattern = slash == std::string::npos
                            ? "./." + base
                            : base.substr(0, slash + 1) + "." + base.substr(slash + 1);
  pattern += ".building-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    *failure = WriteErrnoFailure("cannot create directory", pattern, errno);
    return failure->status;
  }
  // The new store's directory gets the permissions of the one it replaces.
  struct stat info;
  if (stat(dir.c_str(), &info) == 0) chmod(pattern.c_str(), info.st_mode & 07777);
  *made = pattern;
  return S_OK;
}

HRESULT MoveOverEmptyDirectory(const std::string& built, const std::string& dir, Failure* failure) {
  if (rename(built.c_str(), dir.c_str()) == 0) return S_OK;
  const int error = errno;
  // POSIX lets rename report a target directory that has entries with either code.
  if (error == ENOTEMPTY || error == EEXIST) {
    *failure = Failure{"the directory is not empty; a new store needs an empty one", dir,
                       MakeStatus(0x80070050u), ""};
  } else {
    *failure = WriteErrnoFailure("cannot move the new store into place", dir, error);
  }
  return failure->status;
}

void RemoveDirectory(const std::string& dir) {
  // With an error_code, remove_all reports file system errors here instead of throwing, so a
  // cleanup after a failure does not replace that failure.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace zelxml_tool
