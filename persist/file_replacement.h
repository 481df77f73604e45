// FileReplacement puts new bytes in place of a file, atomically, and
// CommitFile does it in one call for bytes held in memory.
//
// Begin creates a new temporary file ".<name>.tmp-<random>" in the target's
// directory (O_EXCL | O_NOFOLLOW, mode 0666 less the umask, then the
// permission bits of the file it replaces); Write appends to it, every write
// checked and short writes continued; Finish syncs it, renames it over the
// target and syncs the directory. Until Finish has renamed it, destroying
// the FileReplacement removes the temporary file, so on any failure the old
// file stays as it was. Statuses: STG_E_MEDIUMFULL for a full disk,
// STG_E_ACCESSDENIED for EACCES and EROFS, otherwise the mapping of
// comrt::WriteStatusFromErrno (STG_E_WRITEFAULT for unknown errors),
// E_INVALIDARG for a path without file name, E_OUTOFMEMORY.
//
// When the target is a symbolic link, the rename replaces the link itself
// with a regular file (with the permission bits of the file the link named,
// when there is one), and that file is left untouched: a save never writes
// through a link into another directory. Owner and group are those of the
// writing process. Once the rename is done, a failure to sync the directory
// is still reported (the new file is in place but may not survive a crash);
// a directory that cannot be opened for syncing, or a file system that
// cannot sync directories, is not a failure.
//
// One FileReplacement belongs to one thread; CommitFile is safe for any
// thread. All file calls go through FileSystem() (server/file_system.h).
#pragma once

#include <string>
#include <string_view>

#include "comrt/types.h"

namespace zelxml {

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the temporary file for path. Called once.
  HRESULT Begin(const std::string& path);
  // Appends bytes to the temporary file; after Begin succeeded.
  HRESULT Write(std::string_view bytes);
  // Syncs and closes the temporary file, renames it over the target and
  // syncs the directory; after Begin succeeded, called once.
  HRESULT Finish();

 private:
  std::string target_;
  std::string directory_;  // where the target is, for the final sync
  std::string temporary_;  // empty until Begin has created it
  int fd_ = -1;
  bool renamed_ = false;
};

// Replaces the file at path with bytes: Begin, Write and Finish of a
// FileReplacement.
HRESULT CommitFile(const std::string& path, std::string_view bytes);

}  // namespace zelxml
