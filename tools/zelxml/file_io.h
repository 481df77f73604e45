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

}  // namespace zelxml_tool
