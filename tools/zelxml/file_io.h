// Whole-file reads and writes for the tool's own files (JSON documents,
// diagrams) and for rewriting the class files that import fixes up.
// Failures carry the errno status of comrt::StatusFromErrno, or of
// comrt::WriteStatusFromErrno when a file or directory was being written.
#pragma once

#include <string>

#include "module_client.h"

namespace zelxml_tool {

// The whole file; "-" reads standard input.
HRESULT ReadFileText(const std::string& path, std::string* text, Failure* failure);

// Replaces path with text atomically: a temporary file beside it, every
// write checked, fsync, rename over the target. On failure the old file is
// kept and the temporary file removed.
HRESULT WriteFileText(const std::string& path, const std::string& text, Failure* failure);

// Creates dir (and missing parents) or accepts an existing empty directory.
// An empty dir is a usage error (E_INVALIDARG, exit status kExitUsageOrIo).
HRESULT PrepareEmptyDirectory(const std::string& dir, Failure* failure);

// A new store is built in a directory of its own beside dir and then moved
// over dir, which PrepareEmptyDirectory has made or found empty: rename
// replaces an empty directory in one step, so dir never holds part of a
// store (after a full disk, say), and of two imports into one directory at
// once only one gets it. Where nothing can be made beside dir, the caller
// builds in dir itself.
//
// Creates that directory (".NAME.building-XXXXXX" beside dir, with dir's
// permissions) and sets *made to its path.
HRESULT MakeDirectoryBeside(const std::string& dir, std::string* made, Failure* failure);
// Moves built over dir; dir no longer empty is HRESULT_FILE_EXISTS with the
// message PrepareEmptyDirectory gives.
HRESULT MoveOverEmptyDirectory(const std::string& built, const std::string& dir, Failure* failure);
// Removes dir and everything in it, as far as it can.
void RemoveDirectory(const std::string& dir);

}  // namespace zelxml_tool
