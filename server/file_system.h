// The store's one door to the file system: every file the module reads or
// writes (XmlDocument::Open, CommitFile) is opened, read, written, synced,
// renamed, closed and removed through the table of calls that FileSystem()
// returns. The default table calls POSIX directly. Tests install another
// table (SetFileSystem) to make chosen calls fail, so that every failure path
// of saving and loading can be driven without a broken disk.
//
// Each call behaves as its POSIX namesake: -1 (or a negative count) and
// errno on failure. open always takes a mode; it is used only with O_CREAT.
//
// Ownership: the table is not copied; an installed table must outlive its
// installation. Installing is atomic and safe for any thread, but a test
// installs its table while no other thread works with files of the module.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <utility>

namespace zelxml {

struct FileSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*stat)(const char* path, struct stat* info);
  int (*fstat)(int fd, struct stat* info);
  int (*fchmod)(int fd, mode_t mode);
};

// The calls that go straight to POSIX.
const FileSystemCalls& PosixFileSystem();

// The calls in use: the installed table, or PosixFileSystem().
const FileSystemCalls& FileSystem();

// Installs calls (null restores the POSIX table) and returns the table that
// was installed before.
const FileSystemCalls* SetFileSystem(const FileSystemCalls* calls);

// Owns a file descriptor, closed through FileSystem(); -1 for none.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) FileSystem().close(fd_);
  }
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace zelxml
