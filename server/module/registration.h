// Registration of the module: for each object map row, the keys that let
// clients create its class by class id or by ProgID, and the keys of the
// type library ZelXmlLib (server/module/type_library.h). The keys are
// written directly in the registry file (docs/registry.md lists them), each
// registration or unregistration in one atomic update, so concurrent
// registrations in this or other processes never mix.
//
// The keys of one class, below the registry's root:
//   <versioned ProgID>                   default: display name; subkey CLSID
//   <ProgID>                             default: display name; subkeys CLSID, CurVer
//   CLSID                                never removed
//   CLSID\{class id}                     removed with all its subkeys before it is
//                                        written and on unregistration; subkeys
//                                        ProgID, VersionIndependentProgID,
//                                        InprocServer32 (module path, ThreadingModel
//                                        "Free"), TypeLib
//
// On unregistration a ProgID key is deleted only when it holds nothing but
// what registration wrote (registry_keys.h, RemoveKeyIfEmpty), and is left
// alone when its CLSID or CurVer names something else, since another
// registration then owns it. Any thread.
#pragma once

#include <string_view>

#include "comrt/types.h"

namespace zelxml {

// Registers the module at module_path, which is written as it is: every key
// above in one atomic update of the registry file. The status of the first
// failing step (reading, changing or writing the file); E_UNEXPECTED when an
// object map row has no registry entry.
HRESULT RegisterModule(std::string_view module_path);
// Registers this module under its own file name (module_file.h).
HRESULT RegisterServer();
// Removes every key that registration writes, in one atomic update. A
// registry without such keys is not written (nor created). Returns the
// status of the update, which DllUnregisterServer ignores.
HRESULT UnregisterServer();

}  // namespace zelxml
