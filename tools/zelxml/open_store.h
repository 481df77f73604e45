// Opening a store from its index file for a command: the file is checked
// first (input_files.h), so that a missing path, a directory or an XML file
// of another kind gets the same answer from every command, and a failed
// load tells a base storage that cannot be loaded from a fault of the index.
//
// Runs on the tool's one thread.
#pragma once

#include <string>

#include "comrt/com_ptr.h"
#include "module_client.h"
#include "zelxml/interfaces.h"

namespace zelxml_tool {

// Creates a storage and loads the index file at path into it. On failure
// *failure says what went wrong: a file that cannot be opened or parsed has
// exit status kExitUsageOrIo; a file that is no index file, and an index
// whose base storage cannot be loaded (named by its id or path, and the
// file it was looked for in), kExitProblems.
//
// The storage is released on failure, except when keep_on_base_failure is
// given and only a base storage could not be loaded: *storage then holds
// what the load read (the classes and enumerations of the index and the
// base storages that did load, but no file name) and *keep_on_base_failure
// is set.
HRESULT OpenStore(const std::string& path, comrt::ComPtr<IzelStorageEx>* storage, Failure* failure,
                  bool* keep_on_base_failure = nullptr);

}  // namespace zelxml_tool
