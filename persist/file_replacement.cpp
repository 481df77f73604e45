/*
 * Writes new content to a temporary file beside the target and renames it over the target, so that
 * a reader of the path finds either the old content or the new, not a half-written mix. The calls
 * go in order: Begin creates the temporary, Write appends to it, and Finish seals and renames it.
 * They share the descriptor, the two paths and a renamed flag, from which the destructor tells
 * what is left to clean up after an early return. The name helpers at the end recognise a
 * temporary by the pattern that Begin gives it.
 */
#include "persist/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>

#include "comrt/platform.h"
#include "server/file_system.h"

namespace zelxml {
namespace {

// Temporary names keep at most this much of the target's name, so that they
// stay within the file system's name limit.
constexpr std::size_t kMaxNameKept = 200;
constexpr int kCreateAttempts = 100;
// One write call never asks for more than this.
constexpr std::size_t kMaxWriteChunk = std::size_t{1} << 30;

// A name that no other writer picks at the same moment; O_EXCL settles the
// rare collision.
std::string TemporarySuffix() {
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Only the low 48 bits reach the name, four per digit. The counter's odd multiplier spreads
  // successive calls over those bits, so that two calls within one clock tick still differ.
  std::uint64_t mix = static_cast<std::uint64_t>(getpid()) << 40 ^
                      static_cast<std::uint64_t>(now.tv_nsec) ^
                      static_cast<std::uint64_t>(now.tv_sec) << 30 ^
                      (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string digits(12, '0');
  // Filled from the right, lowest four bits first: a mix of 0x2AF would give "0000000002af".
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, mix >>= 4) {
    *digit = kDigits[mix & 0xF];
  }
  return digits;
}

}  // namespace

FileReplacement::~FileReplacement() {
  // Seal sets fd_ to -1, so a descriptor it has closed is not closed again here.
  if (fd_ >= 0) FileSystem().close(fd_);
  if (!temporary_.empty() && !renamed_) FileSystem().unlink(temporary_.c_str());
}

HRESULT FileReplacement::Begin(const std::string& path, mode_t mode_limit) {
  try {
    // "a/b.xml" splits into "a/" and "b.xml", and the stem becomes "a/.b.xml.tmp-". Staying in the
    // target's directory matters because rename does not work across file systems.
    std::size_t slash = path.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = path.substr(prefix.size());
    if (name.empty()) return E_INVALIDARG;
    target_ = path;
    directory_ = prefix.empty() ? std::string(".") : prefix;

    // stat follows a link, so a link keeps the bits of the file it names.
    struct stat target;
    const bool exists = FileSystem().stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return comrt::WriteStatusFromErrno(EISDIR);
    const bool keep_mode = exists && S_ISREG(target.st_mode);

    std::string stem = prefix + "." + name.substr(0, kMaxNameKept) + ".tmp-";
    for (int attempt = 0; attempt < kCreateAttempts && fd_ < 0; ++attempt) {
      std::string candidate = stem + TemporarySuffix();
      // 0666 lets the kernel apply the umask (and any default ACL).
      fd_ =
          FileSystem().open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            0666 & mode_limit);
      if (fd_ >= 0) {
        temporary_ = std::move(candidate);
      } else if (errno != EEXIST) {
        // Only a name already taken is worth another try; other errors would come back with the
        // next name too.
        return comrt::WriteStatusFromErrno(errno);
      }
    }
    if (fd_ < 0) return STG_E_WRITEFAULT;
    // The mode given to open is cut by the umask, so an existing file's permission bits have to be
    // set explicitly, still within mode_limit.
    if (keep_mode && FileSystem().fchmod(fd_, target.st_mode & mode_limit & 07777) != 0) {
      return comrt::WriteStatusFromErrno(errno);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT FileReplacement::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = FileSystem().write(fd_, bytes.data(), std::min(bytes.size(), kMaxWriteChunk));
    // A write may take only part of the bytes, so the loop goes on with the rest; one interrupted
    // by a signal is repeated.
    if (written < 0) {
      if (errno == EINTR) continue;
      return comrt::WriteStatusFromErrno(errno);
    }
    if (written == 0) return STG_E_WRITEFAULT;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return S_OK;
}

// A failing close reports a lost write.
HRESULT FileReplacement::Finish() {
  // The data must be on disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  HRESULT hr = Seal();
  if (FAILED(hr)) return hr;
  if (FileSystem().rename(temporary_.c_str(), target_.c_str()) != 0) {
    return comrt::WriteStatusFromErrno(errno);
  }
  renamed_ = true;
  // A failure here is returned although the target has already been replaced.
  return SyncDirectory(directory_);
}

HRESULT FileReplacement::Seal(struct stat* sealed) {
  if (FileSystem().fsync(fd_) != 0) return comrt::WriteStatusFromErrno(errno);
  if (sealed && FileSystem().stat(temporary_.c_str(), sealed) != 0) {
    return comrt::WriteStatusFromErrno(errno);
  }
  int fd = fd_;
  // Cleared before the close is checked: even after a failed close the number may already belong
  // to another file.
  fd_ = -1;
  if (FileSystem().close(fd) != 0) return comrt::WriteStatusFromErrno(errno);
  return S_OK;
}

HRESULT SyncDirectory(const std::string& directory) {
  const FileSystemCalls& files = FileSystem();
  int fd = files.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return S_OK;
  int result = files.fsync(fd);
  // Kept at once, as close may overwrite errno.
  int error = errno;
  files.close(fd);
  if (result != 0 && error != EINVAL && error != ENOTSUP) return comrt::WriteStatusFromErrno(error);
  return S_OK;
}

std::string_view TargetNameOfTemporary(std::string_view file_name) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kDigits = 12;
  // The shortest match has 19 characters: the dot, one of the name, five of the mark and twelve
  // digits.
  if (file_name.size() < 1 + kMark.size() + kDigits + 1 || file_name.front() != '.') return {};
  const std::string_view digits = file_name.substr(file_name.size() - kDigits);
  for (char digit : digits) {
    if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) return {};
  }
  const std::string_view rest = file_name.substr(0, file_name.size() - kDigits);
  if (rest.substr(rest.size() - kMark.size()) != kMark) return {};
  return rest.substr(1, rest.size() - 1 - kMark.size());
}

bool IsTemporaryNameOf(std::string_view file_name, std::string_view target_name) {
  const std::string_view kept = TargetNameOfTemporary(file_name);
  // Begin cuts long names, so the target's name is cut alike before comparing.
  return !kept.empty() && kept == target_name.substr(0, kMaxNameKept);
}

HRESULT CommitFile(const std::string& path, std::string_view bytes) {
  FileReplacement file;
  HRESULT hr = file.Begin(path);
  if (FAILED(hr)) return hr;
  hr = file.Write(bytes);
  if (FAILED(hr)) return hr;
  return file.Finish();
}

}  // namespace zelxml
