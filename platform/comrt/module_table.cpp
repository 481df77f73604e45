#include "platform/comrt/module_table.h"

#include <dlfcn.h>

#include <list>
#include <mutex>
#include <new>
#include <vector>

namespace comrt {
namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);
using CanUnloadNowFn = HRESULT (*)();

struct LoadedModule {
  dev_t device;
  ino_t inode;
  void* handle;                       // one dlopen reference
  GetClassObjectFn get_class_object;  // never null
  CanUnloadNowFn can_unload_now;      // null: the module is never unloaded
  unsigned calls_in_progress;
};

struct ModuleTable {
  std::mutex lock;
  std::list<LoadedModule> modules;  // a list: entries in use keep their address
};

// Never destroyed, so that a static destructor of any library may still
// create objects or free unused modules while the process exits.
ModuleTable& Table() {
  static ModuleTable* table = new ModuleTable;
  return *table;
}

// The entry of the module file; null when it is not loaded. Table lock held.
LoadedModule* FindLocked(const struct stat& status) {
  for (LoadedModule& module : Table().modules) {
    if (module.device == status.st_dev && module.inode == status.st_ino) return &module;
  }
  return nullptr;
}

// Finds or loads the module and counts one call in progress on it.
HRESULT EnterModule(const TrustedFile& file, LoadedModule** entered) {
  ModuleTable& table = Table();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    if (LoadedModule* module = FindLocked(file.status)) {
      ++module->calls_in_progress;
      *entered = module;
      return S_OK;
    }
  }
  // Loaded without the lock: the module's constructors may call back into
  // the runtime. Two threads may load one module at once; the second keeps
  // the first one's entry and drops its own reference below.
  void* handle = ::dlopen(file.real_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_DLLNOTFOUND;
  auto get_class_object = reinterpret_cast<GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
  if (!get_class_object) {
    ::dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  auto can_unload_now = reinterpret_cast<CanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));

  HRESULT hr = S_OK;
  bool duplicate = false;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    LoadedModule* module = FindLocked(file.status);
    duplicate = module != nullptr;
    if (!module) {
      try {
        module = &table.modules.emplace_back(LoadedModule{
            file.status.st_dev, file.status.st_ino, handle, get_class_object, can_unload_now, 0});
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      }
    }
    if (module) {
      ++module->calls_in_progress;
      *entered = module;
    }
  }
  if (duplicate || FAILED(hr)) ::dlclose(handle);
  return hr;
}

void LeaveModule(LoadedModule* module) {
  std::lock_guard<std::mutex> guard(Table().lock);
  --module->calls_in_progress;
}

}  // namespace

HRESULT GetClassObjectFromModule(const TrustedFile& file, REFCLSID clsid, REFIID iid, void** out) {
  LoadedModule* module = nullptr;
  HRESULT hr = EnterModule(file, &module);
  if (FAILED(hr)) return hr;
  hr = module->get_class_object(clsid, iid, out);
  LeaveModule(module);
  return hr;
}

void FreeUnusedModules() {
  std::vector<void*> unloading;
  ModuleTable& table = Table();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto it = table.modules.begin(); it != table.modules.end();) {
      if (it->calls_in_progress != 0 || !it->can_unload_now || it->can_unload_now() != S_OK) {
        ++it;
        continue;
      }
      try {
        unloading.push_back(it->handle);
      } catch (const std::bad_alloc&) {
        break;  // the rest stay loaded until the next call
      }
      it = table.modules.erase(it);
    }
  }
  // Unloaded without the lock: the modules' destructors may call back into
  // the runtime. A module loaded again meanwhile holds a reference of its own.
  for (void* handle : unloading) ::dlclose(handle);
}

}  // namespace comrt
