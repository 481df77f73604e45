// FileReplacement puts new bytes in place of a file, atomically, and
// CommitFile does it in one call for bytes held in memory.
//
// Begin creates a new temporary file ".<name>.tmp-<random>" in the target's
// directory (O_EXCL | O_NOFOLLOW, mode 0666 less the umask, then the
// permission bits of the file it replaces); Write appends to it, every write
// checked and short writes continued; Finish syncs it, renames it over the
// target and syncs the directory. Until Finish has renamed it, destroying
// the FileReplacement removes the temporary file, so on any failure the old
// file stays as it was.
//
// A save of several files that must land together (StoreCommit,
// persist/store_commit.h) takes the steps of Finish apart: Seal syncs and
// closes the temporary file, Disown hands it over (the destructor then
// leaves it), and the rename is done by the caller. Statuses: STG_E_MEDIUMFULL for a full disk,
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

#include <sys/stat.h>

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

  // Creates the temporary file for path, with permission bits no wider than
  // mode_limit's (a copy is never readable by more than its source). A
  // directory at path is refused here (STG_E_ACCESSDENIED, as its rename
  // would fail), so that a save of several files learns of it before any
  // is put in place. Called once.
  HRESULT Begin(const std::string& path, mode_t mode_limit = 07777);
  // Appends bytes to the temporary file; after Begin succeeded.
  HRESULT Write(std::string_view bytes);
  // Syncs and closes the temporary file, renames it over the target and
  // syncs the directory; after Begin succeeded, called once.
  HRESULT Finish();

  // Syncs and closes the temporary file, which stays where it is; *sealed
  // (when not null) gets its status (device, inode, size, times: what the
  // target has once the file is renamed). After Begin, instead of Finish.
  HRESULT Seal(struct stat* sealed = nullptr);
  // From here on the temporary file belongs to the caller: the destructor
  // leaves it. After Seal.
  void Disown() { renamed_ = true; }

  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temporary_; }
  const std::string& directory() const { return directory_; }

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

// Whether file_name is a temporary name that Begin makes for a target named
// target_name (in the same directory).
bool IsTemporaryNameOf(std::string_view file_name, std::string_view target_name);
// The target name that a temporary name was made for; empty when file_name
// is no such name. Names longer than Begin keeps come back cut.
std::string_view TargetNameOfTemporary(std::string_view file_name);

// Syncs a directory, so that the names made, renamed or removed in it
// survive a crash. A directory that cannot be opened, or a file system that
// cannot sync directories, is no failure.
HRESULT SyncDirectory(const std::string& directory);

}  // namespace zelxml
