// Making the storage objects of the module: directly, through the entry
// points of a module linked into the program (found by weak references, so
// that the layer does not need the module), or through the registry by
// ProgID, as a program that does not link it.
#pragma once

#include "comrt/com_ptr.h"
#include "zelxml/client/store.h"
#include "zelxml/interfaces.h"

namespace zel::detail {

// Whether the program links the module.
bool ModuleLinked() noexcept;

// A persistent storage loaded from path (open) or new with path as its file
// (create; through the registry the file is kept in *pending instead, since
// only the module's own entry point can give a new storage its file).
// Throws zel::Error.
comrt::ComPtr<IzelStorageEx> MakePersistentStorage(const std::u16string& path, bool open,
                                                   Route route, bool* pending);
// A new temporary storage. Throws zel::Error.
comrt::ComPtr<IzelStorage> MakeTemporaryStorage(Route route);

}  // namespace zel::detail
