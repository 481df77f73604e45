/*
 * Makes a scratch directory on first use and routes the module's file calls through a table that
 * checks paths against it. Calls that take a path are tested before they are passed on, while
 * calls on a descriptor go straight through, since open has already tested the path. The file
 * helpers all go through SandboxDir, so the first use of one also installs the table; that must
 * happen before the module touches files.
 */
#include "fuzz/fuzz_sandbox.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "server/file_system.h"

namespace zelfuzz {
namespace {

using zelxml::FileSystemCalls;

std::string& Directory() {
  static std::string directory;
  return directory;
}

// Whether path is the sandbox directory or lies inside it. Paths reach the
// file-system table as full paths with "." and ".." folded.
bool Inside(const char* path) {
  const std::string& directory = Directory();
  std::string_view candidate(path);
  if (!candidate.starts_with(directory)) return false;
  // The character after the prefix must be a slash: with /tmp/zelfuzz-abc, the sibling
  // /tmp/zelfuzz-abcd/f shares the prefix but is refused.
  return candidate.size() == directory.size() || candidate[directory.size()] == '/';
}

const FileSystemCalls& Posix() { return zelxml::PosixFileSystem(); }

// Fails the way a POSIX call does, with -1 and errno set.
int Refuse() {
  errno = EACCES;
  return -1;
}

// The entries are matched to the members of FileSystemCalls by position, so their order must
// follow that struct.
constexpr FileSystemCalls kConfined = {
    [](const char* path, int flags, mode_t mode) {
      return Inside(path) ? Posix().open(path, flags, mode) : Refuse();
    },
    [](int fd, void* buffer, std::size_t size) { return Posix().read(fd, buffer, size); },
    [](int fd, void* buffer, std::size_t size, off_t offset) {
      return Posix().pread(fd, buffer, size, offset);
    },
    [](int fd, const void* buffer, std::size_t size) { return Posix().write(fd, buffer, size); },
    // Nothing here needs to survive a crash, and syncing would make every
    // input cost milliseconds.
    [](int) { return 0; },
    [](int fd) { return Posix().close(fd); },
    [](const char* from, const char* to) {
      // Both ends are tested, so a rename can neither bring a file in nor move one out.
      return Inside(from) && Inside(to) ? Posix().rename(from, to) : Refuse();
    },
    [](const char* path) { return Inside(path) ? Posix().unlink(path) : Refuse(); },
    [](const char* path, struct stat* info) {
      return Inside(path) ? Posix().stat(path, info) : Refuse();
    },
    [](int fd, struct stat* info) { return Posix().fstat(fd, info); },
    [](int fd, mode_t mode) { return Posix().fchmod(fd, mode); },
};

void RemoveSandbox() {
  std::error_code ignored;
  std::filesystem::remove_all(Directory(), ignored);
}

}  // namespace

const std::string& SandboxDir() {
  std::string& directory = Directory();
  if (!directory.empty()) return directory;
  // A memory file system, when there is one, keeps the many small files of
  // each input cheap.
  const char* base = getenv("TMPDIR");
  if (!base || !*base) base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/zelfuzz-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) {
    std::perror("zelfuzz: mkdtemp");
    std::abort();
  }
  // Links in the base path are resolved here, because Inside compares plain text. The directory
  // must be set before the table is installed.
  directory = std::filesystem::weakly_canonical(pattern).string();
  setenv("ZEL_REGISTRY", (directory + "/registry.reg").c_str(), 1);
  zelxml::SetFileSystem(&kConfined);
  // Registered after the static string was constructed, so it runs before that string is
  // destroyed.
  std::atexit(RemoveSandbox);
  return directory;
}

std::string SandboxFile(std::string_view name) { return SandboxDir() + "/" + std::string(name); }

// Only the contents go; the directory stays, so its path and the installed table remain valid.
void ClearSandbox() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(SandboxDir(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

bool WriteSandboxFile(std::string_view name, std::string_view bytes) {
  std::ofstream out(SandboxFile(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first makes a late write error show in the result. A failed open also ends up as
  // false here.
  return static_cast<bool>(out.flush());
}

std::string ReadSandboxFile(std::string_view name) {
  std::ifstream in(SandboxFile(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zelfuzz
