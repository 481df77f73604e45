#include "persist/xml_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <new>

#include "comrt/platform.h"
#include "persist/xml_primitives.h"
#include "server/file_system.h"

namespace zelxml {
namespace {

// Temporary names keep at most this much of the target's name, so that they
// stay within the file system's name limit.
constexpr std::size_t kMaxNameKept = 200;
constexpr int kCreateAttempts = 100;
// One write call never asks for more than this.
constexpr std::size_t kMaxWriteChunk = std::size_t{1} << 30;

void AppendHex(char* out, std::uint64_t value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
}

// A name that no other writer picks at the same moment; O_EXCL settles the
// rare collision.
std::string TemporarySuffix() {
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mix = static_cast<std::uint64_t>(getpid()) << 40 ^
                      static_cast<std::uint64_t>(now.tv_nsec) ^
                      static_cast<std::uint64_t>(now.tv_sec) << 30 ^
                      (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u;
  char digits[12];
  AppendHex(digits, mix, sizeof digits);
  return std::string(digits, sizeof digits);
}

// The temporary file of one commit; removed on destruction unless the
// rename has made it the target.
class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (fd_ >= 0) FileSystem().close(fd_);
    if (!path_.empty() && !renamed_) FileSystem().unlink(path_.c_str());
  }

  HRESULT Create(const std::string& target_prefix, const std::string& target_name) {
    std::string stem = target_prefix + "." + target_name.substr(0, kMaxNameKept) + ".tmp-";
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
      std::string candidate = stem + TemporarySuffix();
      // 0666 lets the kernel apply the umask (and any default ACL).
      fd_ = FileSystem().open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              0666);
      if (fd_ >= 0) {
        path_ = std::move(candidate);
        return S_OK;
      }
      if (errno != EEXIST) return comrt::WriteStatusFromErrno(errno);
    }
    return STG_E_WRITEFAULT;
  }

  HRESULT SetMode(mode_t mode) {
    return FileSystem().fchmod(fd_, mode) == 0 ? S_OK : comrt::WriteStatusFromErrno(errno);
  }

  HRESULT WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t written =
          FileSystem().write(fd_, bytes.data(), std::min(bytes.size(), kMaxWriteChunk));
      if (written < 0) {
        if (errno == EINTR) continue;
        return comrt::WriteStatusFromErrno(errno);
      }
      if (written == 0) return STG_E_WRITEFAULT;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return S_OK;
  }

  // Syncs and closes the file; a failing close reports a lost write.
  HRESULT Finish() {
    if (FileSystem().fsync(fd_) != 0) return comrt::WriteStatusFromErrno(errno);
    int fd = fd_;
    fd_ = -1;
    if (FileSystem().close(fd) != 0) return comrt::WriteStatusFromErrno(errno);
    return S_OK;
  }

  HRESULT RenameTo(const std::string& target) {
    if (FileSystem().rename(path_.c_str(), target.c_str()) != 0) return comrt::WriteStatusFromErrno(errno);
    renamed_ = true;
    return S_OK;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

HRESULT SyncDirectory(const std::string& directory) {
  const FileSystemCalls& files = FileSystem();
  int fd = files.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return S_OK;
  int result = files.fsync(fd);
  int error = errno;
  files.close(fd);
  if (result != 0 && error != EINVAL && error != ENOTSUP) return comrt::WriteStatusFromErrno(error);
  return S_OK;
}

}  // namespace

// XmlOutput

template <class AppendFunction>
void XmlOutput::Guarded(AppendFunction append) {
  if (FAILED(status_)) return;
  try {
    append();
  } catch (const std::bad_alloc&) {
    status_ = E_OUTOFMEMORY;
  }
}

void XmlOutput::Append(std::string_view literal) {
  Guarded([&] { bytes_.append(literal); });
}

void XmlOutput::Append(DataText text) {
  Guarded([&] {
    if (text.text.find_first_of(u"&<>") == std::u16string_view::npos) {
      WriteLowBytes(&bytes_, text.text);
    } else {
      WriteLowBytes(&bytes_, EscapeXmlText(text.text));
    }
  });
}

void XmlOutput::Append(LONG value) {
  char digits[12];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // twelve characters hold every 32-bit value
  Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void XmlOutput::Append(ULONG value) {
  char digits[12];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void XmlOutput::Append(const GUID& guid) {
  char text[36];
  AppendHex(text, guid.Data1, 8);
  text[8] = '-';
  AppendHex(text + 9, guid.Data2, 4);
  text[13] = '-';
  AppendHex(text + 14, guid.Data3, 4);
  text[18] = '-';
  AppendHex(text + 19, static_cast<std::uint64_t>(guid.Data4[0]) << 8 | guid.Data4[1], 4);
  text[23] = '-';
  std::uint64_t node = 0;
  for (int i = 2; i < 8; ++i) node = node << 8 | guid.Data4[i];
  AppendHex(text + 24, node, 12);
  Append(std::string_view(text, sizeof text));
}

HRESULT XmlOutput::Commit(const std::string& path) const {
  if (FAILED(status_)) return status_;
  return CommitFile(path, bytes_);
}

// CommitFile

HRESULT CommitFile(const std::string& path, std::string_view bytes) {
  try {
    std::size_t slash = path.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = path.substr(prefix.size());
    if (name.empty()) return E_INVALIDARG;

    // stat follows a link, so a link keeps the bits of the file it names.
    struct stat target;
    bool keep_mode = FileSystem().stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);

    TemporaryFile file;
    HRESULT hr = file.Create(prefix, name);
    if (FAILED(hr)) return hr;
    if (keep_mode) {
      hr = file.SetMode(target.st_mode & 07777);
      if (FAILED(hr)) return hr;
    }
    hr = file.WriteAll(bytes);
    if (FAILED(hr)) return hr;
    hr = file.Finish();
    if (FAILED(hr)) return hr;
    hr = file.RenameTo(path);
    if (FAILED(hr)) return hr;
    return SyncDirectory(prefix.empty() ? std::string(".") : prefix);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace zelxml
