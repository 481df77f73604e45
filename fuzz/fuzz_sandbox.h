// The scratch directory of one fuzzing (or replaying) process, and the
// confinement of the module's file access to it.
//
// On first use a fresh directory is made below $TMPDIR (or /dev/shm, or
// /tmp), the registry ($ZEL_REGISTRY) is pointed at a file inside it, and a
// file-system table (server/file_system.h) is installed that refuses, with
// EACCES, every path outside the directory: whatever path an input names (a
// base storage of an index, a class file), nothing outside the sandbox is
// ever read or written. Syncs do nothing there: nothing in the sandbox needs to survive a
// crash. The directory is removed when the process exits.
//
// For the thread that runs the inputs only.
#pragma once

#include <string>
#include <string_view>

namespace zelfuzz {

// The sandbox directory, made on first use.
const std::string& SandboxDir();
// SandboxDir() + "/" + name.
std::string SandboxFile(std::string_view name);
// Removes every file of the sandbox, so that one input never sees the files
// of the one before.
void ClearSandbox();
// Writes bytes to a file of the sandbox; false when that fails.
bool WriteSandboxFile(std::string_view name, std::string_view bytes);
// The bytes of a file of the sandbox; empty when it cannot be read.
std::string ReadSandboxFile(std::string_view name);

}  // namespace zelfuzz
