// The exported entry points of the module.
#include "server/module/object_map.h"
#include "server/module/registration.h"
#include "server/module_state.h"
#include "storage/open_storage.h"
#include "zelxml/module.h"

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return zelxml::GetClassObject(clsid, iid, out);
}

HRESULT DllCanUnloadNow() { return zelxml::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() { return zelxml::RegisterServer(); }

// Unregistration removes what it can; its failures are not reported.
HRESULT DllUnregisterServer() {
  zelxml::UnregisterServer();
  return S_OK;
}

// The path is the UTF-16 path of an index file, the mode 0, and the out
// pointer receives an IzelStorageEx.
HRESULT zelCreateStorage(const void* path, ULONG mode, void** storage) {
  return zelxml::CreateStorage(static_cast<const char16_t*>(path), mode,
                               reinterpret_cast<IzelStorageEx**>(storage));
}

HRESULT zelOpenStorage(const void* path, ULONG mode, void** storage) {
  return zelxml::OpenStorage(static_cast<const char16_t*>(path), mode,
                             reinterpret_cast<IzelStorageEx**>(storage));
}

}  // extern "C"
