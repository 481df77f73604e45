// The bodies of the module's exported zelOpenStorage and zelCreateStorage:
// a persistent storage for the index file at path (UTF-16), handed out as
// IzelStorageEx with one reference for the caller. Safe for any thread; the
// storage made belongs to the caller's thread.
#pragma once

#include "comrt/types.h"
#include "zelxml/interfaces.h"

namespace zelxml {

// Both: E_POINTER for a null path or out (*storage is set to null first
// when it can be), E_INVALIDARG for a mode other than 0; on any failure no
// storage is handed out.
//
// A storage loaded from the index at path; the status of Load when it fails.
HRESULT OpenStorage(const char16_t* path, ULONG mode, IzelStorageEx** storage);
// A new empty storage whose file is path, written by its first Save; E_FAIL
// when path cannot be made a full path.
HRESULT CreateStorage(const char16_t* path, ULONG mode, IzelStorageEx** storage);

}  // namespace zelxml
