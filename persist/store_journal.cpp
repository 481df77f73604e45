#include "persist/store_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <set>

#include "comrt/platform.h"
#include "persist/file_replacement.h"
#include "server/file_system.h"

namespace zelxml {
namespace {

constexpr std::string_view kHeader = "zelxml store journal 1\n";
constexpr std::string_view kFile = "file ";
constexpr std::string_view kChecksum = "checksum ";
// A journal lists one line per file of a store; anything larger is not one.
constexpr std::size_t kMaxJournalBytes = std::size_t{64} << 20;

std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// path as the journal names it: a bare name in the journal's directory.
std::string Relative(const std::string& directory, const std::string& path) {
  if (DirectoryOf(path) == directory) return std::string(NameOf(path));
  return path;
}

std::string Resolved(const std::string& directory, std::string_view path) {
  if (path.find('/') != std::string_view::npos) return std::string(path);
  return directory + "/" + std::string(path);
}

void AppendPath(std::string* out, std::string_view path) {
  *out += std::to_string(path.size());
  *out += ' ';
  *out += path;
}

// One "<length> <bytes>" from the front of *text: a bare name or an
// absolute path (a relative path with a directory would depend on the
// working directory of whoever recovers).
bool TakePath(std::string_view* text, std::string_view* path) {
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
  if (error != std::errc() || end == text->data() || *end != ' ') return false;
  text->remove_prefix(static_cast<std::size_t>(end - text->data()) + 1);
  if (length == 0 || length > text->size()) return false;
  *path = text->substr(0, length);
  text->remove_prefix(length);
  return path->find('/') == std::string_view::npos || path->front() == '/';
}

// The entries of a journal's bytes; false when they are not a whole journal
// of the format, or name anything but store temporaries of their targets.
bool ParseJournal(std::string_view bytes, const std::string& directory,
                  std::vector<JournalEntry>* entries) {
  const std::size_t checksum_at = bytes.rfind(kChecksum);
  if (checksum_at == std::string_view::npos || bytes.substr(0, kHeader.size()) != kHeader) {
    return false;
  }
  const std::string_view body = bytes.substr(0, checksum_at);
  std::string_view tail = bytes.substr(checksum_at + kChecksum.size());
  std::uint64_t checksum = 0;
  const auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), checksum, 16);
  if (error != std::errc() || end != tail.data() + 16 || tail.size() != 17 || tail[16] != '\n' ||
      checksum != Fnv1a64(body)) {
    return false;
  }
  std::string_view lines = body.substr(kHeader.size());
  while (!lines.empty()) {
    if (lines.substr(0, kFile.size()) != kFile) return false;
    lines.remove_prefix(kFile.size());
    std::string_view temporary, target;
    if (!TakePath(&lines, &temporary) || lines.empty() || lines.front() != ' ') return false;
    lines.remove_prefix(1);
    if (!TakePath(&lines, &target) || lines.empty() || lines.front() != '\n') return false;
    lines.remove_prefix(1);
    JournalEntry entry{Resolved(directory, temporary), Resolved(directory, target)};
    if (DirectoryOf(entry.temporary) != DirectoryOf(entry.target) ||
        !IsTemporaryNameOf(NameOf(entry.temporary), NameOf(entry.target))) {
      return false;
    }
    entries->push_back(std::move(entry));
  }
  return true;
}

// The journal's bytes; *exists false when there is none.
HRESULT ReadJournal(const std::string& path, std::string* bytes, bool* exists) {
  *exists = false;
  const FileSystemCalls& files = FileSystem();
  FileHandle file(files.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0));
  if (file.get() < 0 && errno == ELOOP) {
    *exists = true;  // a link is no journal: empty bytes, which do not parse
    return S_OK;
  }
  if (file.get() < 0) return errno == ENOENT ? S_OK : comrt::StatusFromErrno(errno);
  *exists = true;
  struct stat status;
  if (files.fstat(file.get(), &status) != 0) return comrt::StatusFromErrno(errno);
  // Anything but a regular file of a sensible size is no journal: empty
  // bytes, which do not parse.
  if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > kMaxJournalBytes) {
    return S_OK;
  }
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = files.read(file.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return comrt::StatusFromErrno(errno);
    }
    bytes->append(buffer, static_cast<std::size_t>(got));
    if (bytes->size() > kMaxJournalBytes) {
      bytes->clear();
      break;
    }
  }
  return S_OK;
}

HRESULT RemoveJournal(const std::string& journal) {
  if (FileSystem().unlink(journal.c_str()) != 0 && errno != ENOENT) {
    return comrt::WriteStatusFromErrno(errno);
  }
  return SyncDirectory(DirectoryOf(journal));
}

// Whether every temporary of entries that still exists is a regular file, as
// a save makes them: a link or a directory in a temporary's name was planted
// there, and its journal with it. The status of a failing look other than a
// missing file.
HRESULT TemporariesAreFiles(const std::vector<JournalEntry>& entries, bool* files) {
  *files = false;
  const FileSystemCalls& calls = FileSystem();
  for (const JournalEntry& entry : entries) {
    // O_PATH with O_NOFOLLOW opens a link itself, and nothing blocks.
    FileHandle file(calls.open(entry.temporary.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (file.get() < 0) {
      if (errno == ENOENT) continue;
      return comrt::StatusFromErrno(errno);
    }
    struct stat status;
    if (calls.fstat(file.get(), &status) != 0) return comrt::StatusFromErrno(errno);
    if (!S_ISREG(status.st_mode)) return S_OK;
  }
  *files = true;
  return S_OK;
}

}  // namespace

std::string JournalPathOf(const std::string& index_path) { return index_path + ".journal"; }

HRESULT JournalExists(const std::string& index_path, bool* exists) {
  struct stat status;
  *exists = false;
  if (FileSystem().stat(JournalPathOf(index_path).c_str(), &status) == 0) {
    *exists = true;
    return S_OK;
  }
  return errno == ENOENT ? S_OK : comrt::StatusFromErrno(errno);
}

HRESULT WriteJournal(const std::string& index_path, const std::vector<JournalEntry>& entries) {
  const std::string journal = JournalPathOf(index_path);
  const std::string directory = DirectoryOf(journal);
  std::string bytes(kHeader);
  for (const JournalEntry& entry : entries) {
    bytes += kFile;
    AppendPath(&bytes, Relative(directory, entry.temporary));
    bytes += ' ';
    AppendPath(&bytes, Relative(directory, entry.target));
    bytes += '\n';
  }
  char digits[17] = {};
  const std::uint64_t checksum = Fnv1a64(bytes);
  for (int i = 0; i < 16; ++i) digits[i] = "0123456789abcdef"[(checksum >> (60 - 4 * i)) & 0xF];
  bytes += kChecksum;
  bytes.append(digits, 16);
  bytes += '\n';
  // The temporaries' names must be on the disk before the journal that
  // names them; those in the journal's directory are synced with it below.
  std::set<std::string> other_directories;
  for (const JournalEntry& entry : entries) {
    std::string of = DirectoryOf(entry.temporary);
    if (of != directory) other_directories.insert(std::move(of));
  }
  for (const std::string& other : other_directories) {
    HRESULT hr = SyncDirectory(other);
    if (FAILED(hr)) return hr;
  }
  // CommitFile syncs the journal, renames it into place and syncs the
  // directory: once it has renamed, the save is committed.
  return CommitFile(journal, bytes);
}

HRESULT RollForward(const std::string& index_path, const std::vector<JournalEntry>& entries) {
  std::set<std::string> directories;
  for (const JournalEntry& entry : entries) {
    if (FileSystem().rename(entry.temporary.c_str(), entry.target.c_str()) != 0) {
      // A temporary that is gone was renamed by an earlier roll forward.
      if (errno != ENOENT) return comrt::WriteStatusFromErrno(errno);
    }
    directories.insert(DirectoryOf(entry.target));
  }
  for (const std::string& directory : directories) {
    HRESULT hr = SyncDirectory(directory);
    if (FAILED(hr)) return hr;
  }
  return RemoveJournal(JournalPathOf(index_path));
}

HRESULT RecoverStore(const std::string& index_path, bool* recovered) {
  *recovered = false;
  const std::string journal = JournalPathOf(index_path);
  std::string bytes;
  bool exists = false;
  HRESULT hr = ReadJournal(journal, &bytes, &exists);
  if (FAILED(hr) || !exists) return hr;
  *recovered = true;
  std::vector<JournalEntry> entries;
  if (!ParseJournal(bytes, DirectoryOf(journal), &entries)) return RemoveJournal(journal);
  bool files = false;
  hr = TemporariesAreFiles(entries, &files);
  if (FAILED(hr)) return hr;
  if (!files) return RemoveJournal(journal);
  return RollForward(index_path, entries);
}

void RemoveStrayTemporaries(const std::string& directory,
                            const std::function<bool(std::string_view name)>& is_ours) {
  DIR* listing = opendir(directory.c_str());
  if (!listing) return;
  std::vector<std::string> stray;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    const std::string_view target = TargetNameOfTemporary(name);
    if (!target.empty() && is_ours(target)) stray.emplace_back(name);
  }
  closedir(listing);
  for (const std::string& name : stray) FileSystem().unlink((directory + "/" + name).c_str());
}

}  // namespace zelxml
