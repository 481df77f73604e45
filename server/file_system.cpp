/*
 * Routes file calls through one atomic pointer, which starts at the POSIX table and is never null,
 * so FileSystem() dereferences it unchecked.
 */
#include "server/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace zelxml {
namespace {

// Entries are matched to the fields of FileSystemCalls by position, so both orders must change
// together. The lambda around open gives the variadic function a fixed signature.
constexpr FileSystemCalls kPosix = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
    [](int fd, void* buffer, std::size_t size, off_t offset) {
      return ::pread(fd, buffer, size, offset);
    },
    [](int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); },
    [](int fd) { return ::fsync(fd); },
    [](int fd) { return ::close(fd); },
    [](const char* from, const char* to) { return std::rename(from, to); },
    [](const char* path) { return ::unlink(path); },
    [](const char* path, struct stat* info) { return ::stat(path, info); },
    [](int fd, struct stat* info) { return ::fstat(fd, info); },
    [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
};

std::atomic<const FileSystemCalls*> installed{&kPosix};

}  // namespace

const FileSystemCalls& PosixFileSystem() { return kPosix; }

const FileSystemCalls& FileSystem() { return *installed.load(std::memory_order_acquire); }

const FileSystemCalls* SetFileSystem(const FileSystemCalls* calls) {
  // The release half pairs with the acquire load in FileSystem(), making a table filled before
  // installation visible to its readers.
  return installed.exchange(calls ? calls : &kPosix, std::memory_order_acq_rel);
}

}  // namespace zelxml
