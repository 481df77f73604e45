// IndexIdentity: which file an index path names at one moment, as a Save
// over the store compares it: device, inode, size and modification time to
// the nanosecond. Every save of a store puts a new file (a new inode) in
// place of its index, so a store saved by another writer since shows another
// identity; a file rewritten in place by some other program shows another
// size or time.
#pragma once

#include <sys/stat.h>

#include <string>

#include "comrt/types.h"

namespace zelxml {

struct IndexIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  static IndexIdentity Of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
  }
  friend bool operator==(const IndexIdentity& a, const IndexIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

// The identity of the file at path (stat, through FileSystem()): S_OK and
// *exists; the status of a failing stat other than a missing file.
HRESULT IdentityOfIndex(const std::string& path, IndexIdentity* identity, bool* exists);

}  // namespace zelxml
