// The in-process servers that CoGetClassObject has loaded: one entry per
// module file (identified by device and inode), each holding one dlopen
// reference until CoFreeUnusedLibraries unloads it. Private to libcomrt.
//
// The table lives for the whole process and sits under one mutex. No lock
// is held while a module is loaded or while its DllGetClassObject runs; an
// entry counts the calls in progress instead, and an entry in use is never
// unloaded. Safe for any thread.
#pragma once

#include "comrt/types.h"
#include "platform/comrt/trusted_file.h"

namespace comrt {

// Loads the module that file names (once per process: a module already in
// the table is reused) and calls its DllGetClassObject(clsid, iid, out).
// CO_E_DLLNOTFOUND when the dynamic loader refuses the file,
// CO_E_ERRORINDLL when it has no DllGetClassObject, E_OUTOFMEMORY when
// memory runs out; otherwise the status of DllGetClassObject.
HRESULT GetClassObjectFromModule(const TrustedFile& file, REFCLSID clsid, REFIID iid, void** out);

// Asks every module not in use whether it can be unloaded (DllCanUnloadNow)
// and unloads those that answer S_OK. A module without DllCanUnloadNow
// stays loaded.
void FreeUnusedModules();

}  // namespace comrt
