// Loads the module libzelmsxml.so, asks it for the class object of each of
// the three creatable classes, creates one instance of each and prints what
// it got. Exits 0 when all three were created and released cleanly.
//
//   module_demo [path-to-libzelmsxml.so]
#include <dlfcn.h>

#include <cstdio>

#include "comrt/com_ptr.h"
#include "comrt/runtime.h"
#include "zelxml/interfaces.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT (*)();

struct PublicClass {
  const char* name;
  const CLSID* clsid;
  const IID* iid;  // the interface the demo asks each instance for
  const char* iid_name;
};

constexpr PublicClass kClasses[] = {
    {"Zel.Class", &CLSID_ZelXmlClass, &IID_IzelClassEx, "IzelClassEx"},
    {"Zel.Storage", &CLSID_ZelXmlStorage, &IID_IzelStorageEx, "IzelStorageEx"},
    {"Zel.TemporaryStorage", &CLSID_ZelXmlTemporaryStorage, &IID_IzelStorage, "IzelStorage"},
};

void PrintGuid(const GUID& guid) {
  char16_t text[39];
  StringFromGUID2(guid, text, 39);
  for (char16_t c : text) {
    if (!c) break;
    std::putchar(static_cast<char>(c));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* module_path = argc > 1 ? argv[1] : "libzelmsxml.so";
  void* module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", module_path, dlerror());
    return 1;
  }
  auto get_class_object = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  auto can_unload_now = reinterpret_cast<CanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
  if (!get_class_object || !can_unload_now) {
    std::fprintf(stderr, "%s lacks the module entry points\n", module_path);
    return 1;
  }
  std::printf("loaded %s\n", module_path);

  int failures = 0;
  for (const PublicClass& entry : kClasses) {
    comrt::ComPtr<IClassFactory> factory;
    HRESULT hr = get_class_object(*entry.clsid, IID_IClassFactory, factory.OutVoid());
    comrt::ComPtr<IUnknown> instance;
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, *entry.iid, instance.OutVoid());
    std::printf("%-22s class id ", entry.name);
    PrintGuid(*entry.clsid);
    if (FAILED(hr)) {
      std::printf("  FAILED 0x%08X\n", static_cast<unsigned>(hr));
      ++failures;
      continue;
    }
    std::printf("  created, %s at %p\n", entry.iid_name, static_cast<void*>(instance.Get()));
  }
  HRESULT unload = can_unload_now();
  std::printf("DllCanUnloadNow: %s\n", unload == S_OK ? "S_OK" : "S_FALSE");
  dlclose(module);
  return failures == 0 && unload == S_OK ? 0 : 1;
}
