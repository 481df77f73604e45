// A program built against an installed zelxml: it registers the installed
// module (ZELXML_MODULE_FILE, compiled in) in the registry that
// $ZEL_REGISTRY names, creates the three public classes by ProgID through
// the component runtime, prints what it got, and checks that the module is
// unloaded once everything is released. Exits 0 when all of it worked.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "zelutils/zelutils.h"
#include "zelxml/interfaces.h"

namespace {

struct Creatable {
  const char16_t* prog_id;
  const IID* iid;
  const char* iid_name;
};

constexpr Creatable kCreatable[] = {
    {u"Zel.Class", &IID_IzelClass, "IzelClass"},
    {u"Zel.Storage", &IID_IzelStorage, "IzelStorage"},
    {u"Zel.TemporaryStorage", &IID_IzelStorage, "IzelStorage"},
};

bool ModuleLoaded() {
  void* module = dlopen(ZELXML_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module != nullptr;
}

// What a registration tool does: load the module, call DllRegisterServer.
HRESULT RegisterModule() {
  void* module = dlopen(ZELXML_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", ZELXML_MODULE_FILE, dlerror());
    return E_FAIL;
  }
  auto register_server = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
  HRESULT hr = register_server ? register_server() : E_FAIL;
  dlclose(module);
  return hr;
}

std::string RegisteredServer(const CLSID& clsid) {
  OLECHAR braced[39];
  StringFromGUID2(clsid, braced, 39);
  std::string server;
  comrt::RegistryReadDefault("CLSID\\" + comrt::Utf16ToUtf8(braced) + "\\InprocServer32", &server);
  return server;
}

// Creates one class by ProgID and queries it for its main interface.
bool Create(const Creatable& entry) {
  const std::string name = comrt::Utf16ToUtf8(entry.prog_id);
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(entry.prog_id, &clsid);
  comrt::ComPtr<IUnknown> object;
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid());
  }
  comrt::ComPtr<IUnknown> answered;
  if (SUCCEEDED(hr)) hr = object->QueryInterface(*entry.iid, answered.OutVoid());
  if (FAILED(hr)) {
    std::printf("%s: FAILED 0x%08X\n", name.c_str(), static_cast<unsigned>(hr));
    return false;
  }
  char* id = zelGuidToString(clsid);
  std::printf("%s %s: created, %s answered, registered at the installed module: %s\n", name.c_str(),
              id, entry.iid_name, RegisteredServer(clsid) == ZELXML_MODULE_FILE ? "yes" : "no");
  zelFree(id);
  return true;
}

}  // namespace

int main() {
  HRESULT hr = RegisterModule();
  std::printf("DllRegisterServer: 0x%08X\n", static_cast<unsigned>(hr));
  if (FAILED(hr)) return 1;
  bool ok = true;
  for (const Creatable& entry : kCreatable) ok = Create(entry) && ok;
  CoFreeUnusedLibraries();
  const bool unloaded = !ModuleLoaded();
  std::printf("module unloaded after release: %s\n", unloaded ? "yes" : "no");
  return ok && unloaded ? 0 : 1;
}
