// The exported entry points of the module.
#include "server/module/object_map.h"
#include "server/module_state.h"
#include "zelxml/module.h"

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return zelxml::GetClassObject(clsid, iid, out);
}

HRESULT DllCanUnloadNow() { return zelxml::ModuleLockCount() == 0 ? S_OK : S_FALSE; }

// Registration is not built yet.
HRESULT DllRegisterServer() { return E_NOTIMPL; }
HRESULT DllUnregisterServer() { return E_NOTIMPL; }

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
