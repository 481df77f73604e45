// The exported entry points of the module.
#include "server/module/object_map.h"
#include "server/module/registration.h"
#include "server/module_state.h"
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

// Neither creates nor opens anything yet: the out pointer receives null.
HRESULT zelCreateStorage(const void* path, ULONG, void** storage) {
  if (!path || !storage) return E_POINTER;
  *storage = nullptr;
  return S_OK;
}

HRESULT zelOpenStorage(const void* path, ULONG mode, void** storage) {
  return zelCreateStorage(path, mode, storage);
}

}  // extern "C"
