// The registry file on disk: where it lives, reading it, and replacing it
// atomically under a lock.
//
// Writers serialise on an exclusive flock of "<registry>.lock" (a separate
// file, because the registry file itself is replaced by rename and a lock on
// it would be lost with the old inode). Readers take no lock: they see the
// old file or the new one, never a mix.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "comrt/platform.h"
#include "comrt/registry.h"
#include "platform/comrt/trusted_file.h"

namespace comrt {
namespace {

constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewDirectoryMode = 0700;

// Removes a temporary file unless the replacement went through.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeDirectory() {
  std::string home = FromEnvironment("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return "";
  }
  return found->pw_dir;
}

// The directory part of a path: "." when it has no slash, "/" for a file in
// the root.
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

HRESULT CreateDirectories(const std::string& directory) {
  struct stat status;
  if (::stat(directory.c_str(), &status) == 0) {
    return S_ISDIR(status.st_mode) ? S_OK : StatusFromErrno(ENOTDIR);
  }
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    std::string prefix = directory.substr(0, slash);
    if (::mkdir(prefix.c_str(), kNewDirectoryMode) != 0 && errno != EEXIST) {
      return WriteStatusFromErrno(errno);
    }
    if (slash == std::string::npos) return S_OK;
  }
}

// Reads the whole registry file. An absent file leaves *exists false and
// succeeds; a file that is not a regular file is refused.
HRESULT ReadRegistryFile(const std::string& path, std::string* content, bool* exists,
                         mode_t* permissions) {
  *exists = false;
  content->clear();
  // O_NONBLOCK so that a FIFO at the path cannot block the open.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return errno == ENOENT ? S_OK : StatusFromErrno(errno);
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(status.st_mode)) return REGDB_E_READREGDB;
  *exists = true;
  *permissions = status.st_mode & 0777;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(file.get(), buffer, sizeof(buffer));
    if (got == 0) return S_OK;
    if (got < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    content->append(buffer, static_cast<std::size_t>(got));
  }
}

HRESULT WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return WriteStatusFromErrno(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  return S_OK;
}

// Writes bytes to a new file beside target, makes it durable, renames it over
// target and makes the rename durable. Until the rename the old file is
// untouched; on failure before it the temporary file is removed.
HRESULT ReplaceFile(const std::string& target, const std::string& bytes, mode_t permissions) {
  std::string temporary_path = target + ".tmp-XXXXXX";
  UniqueFd file(::mkostemp(temporary_path.data(), O_CLOEXEC));
  if (!file.valid()) return WriteStatusFromErrno(errno);
  TemporaryFile temporary(temporary_path);

  if (::fchmod(file.get(), permissions) != 0) return WriteStatusFromErrno(errno);
  HRESULT hr = WriteAll(file.get(), bytes);
  if (FAILED(hr)) return hr;
  if (::fsync(file.get()) != 0) return WriteStatusFromErrno(errno);
  if (!file.Close()) return WriteStatusFromErrno(errno);
  if (::rename(temporary_path.c_str(), target.c_str()) != 0) return WriteStatusFromErrno(errno);
  temporary.Keep();

  UniqueFd directory(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return WriteStatusFromErrno(errno);
  // Some file systems cannot sync a directory (EINVAL); there is nothing more to do then.
  if (::fsync(directory.get()) != 0 && errno != EINVAL) return WriteStatusFromErrno(errno);
  return S_OK;
}

// The file that a write replaces: the target of a symlink at path, so that a
// linked registry stays linked, else path itself.
HRESULT ResolveWriteTarget(const std::string& path, std::string* target) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    *target = path;
    return S_OK;
  }
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return StatusFromErrno(errno);
  *target = resolved;
  return S_OK;
}

HRESULT UpdateLocked(const std::string& path,
                     const std::function<HRESULT(RegistryImage&)>& change) {
  std::string target;
  HRESULT hr = ResolveWriteTarget(path, &target);
  if (FAILED(hr)) return hr;

  std::string content;
  bool exists = false;
  mode_t permissions = kNewFileMode;
  hr = ReadRegistryFile(target, &content, &exists, &permissions);
  if (FAILED(hr)) return hr;
  RegistryImage image;
  hr = RegistryImage::Parse(content, &image);
  if (FAILED(hr)) return hr;

  HRESULT changed;
  try {
    changed = change(image);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
  if (FAILED(changed)) return changed;
  if (!image.AllKeyPathsValid()) return E_INVALIDARG;

  hr = ReplaceFile(target, image.Serialize(), permissions);
  return FAILED(hr) ? hr : changed;
}

}  // namespace

std::string RegistryFilePath() {
  std::string path = FromEnvironment("ZEL_REGISTRY");
  if (!path.empty()) return path;
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
  std::string config = FromEnvironment("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/') return config + "/zel/registry.reg";
  std::string home = HomeDirectory();
  if (home.empty()) return "";
  return home + "/.config/zel/registry.reg";
}

HRESULT ReadRegistry(RegistryImage* image) {
  if (!image) return E_POINTER;
  try {
    std::string path = RegistryFilePath();
    if (path.empty()) return REGDB_E_READREGDB;
    std::string content;
    bool exists = false;
    mode_t permissions = 0;
    HRESULT hr = ReadRegistryFile(path, &content, &exists, &permissions);
    if (FAILED(hr)) return hr;
    if (!exists) {
      *image = RegistryImage();
      return S_OK;
    }
    return RegistryImage::Parse(content, image);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UpdateRegistry(const std::function<HRESULT(RegistryImage&)>& change) {
  if (!change) return E_POINTER;
  try {
    std::string path = RegistryFilePath();
    if (path.empty()) return REGDB_E_WRITEREGDB;
    HRESULT hr = CreateDirectories(DirectoryOf(path));
    if (FAILED(hr)) return hr;

    UniqueFd lock(
        ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode));
    if (!lock.valid()) return WriteStatusFromErrno(errno);
    while (::flock(lock.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return STG_E_LOCKVIOLATION;
    }
    return UpdateLocked(path, change);  // the lock goes with the descriptor
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT RegistryReadDefault(std::string_view path, std::string* value) {
  if (!value) return E_POINTER;
  value->clear();
  try {
    RegistryImage image;
    HRESULT hr = ReadRegistry(&image);
    if (FAILED(hr)) return hr;
    const RegistryKey* key = image.Find(path);
    if (!key || !key->default_value) return REGDB_E_KEYMISSING;
    *value = *key->default_value;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT RegistryReadValue(std::string_view path, std::string_view name, std::string* value) {
  if (!value) return E_POINTER;
  value->clear();
  try {
    RegistryImage image;
    HRESULT hr = ReadRegistry(&image);
    if (FAILED(hr)) return hr;
    const RegistryKey* key = image.Find(path);
    if (!key) return REGDB_E_KEYMISSING;
    auto found = key->values.find(name);
    if (found == key->values.end()) return REGDB_E_KEYMISSING;
    *value = found->second;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace comrt
