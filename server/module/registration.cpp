#include "server/module/registration.h"

#include <array>
#include <new>
#include <string>
#include <vector>

#include "comrt/registry.h"
#include "server/module/module_file.h"
#include "server/module/object_map.h"
#include "server/module/registry_keys.h"
#include "server/module/type_library.h"

namespace zelxml {
namespace {

// What the registry script of one object map row registers.
struct ClassEntry {
  unsigned script_id;
  const char* display_name;
  const char* prog_id;                      // versioned
  const char* version_independent_prog_id;  // its CurVer names prog_id
};

constexpr ClassEntry kClassEntries[] = {
    {101, "Tarn XML Storage Class", "Zel.Class.1", "Zel.Class"},
    {102, "Tarn XML Storage", "Zel.Storage.1", "Zel.Storage"},
    {103, "Tarn XML Temporary Storage", "Zel.TemporaryStorage.1", "Zel.TemporaryStorage"},
};

const ClassEntry* EntryOf(const ObjectMapRow& row) {
  for (const ClassEntry& entry : kClassEntries) {
    if (entry.script_id == row.registry_script_id) return &entry;
  }
  return nullptr;
}

// A ProgID key, with the subkeys and default values registration gives it.
struct ProgIdKey {
  struct Subkey {
    const char* name;
    std::string value;
  };
  std::string name;
  std::vector<Subkey> subkeys;
};

// The versioned ProgID key, then the version-independent one.
std::array<ProgIdKey, 2> ProgIdKeysOf(const ClassEntry& entry, const std::string& clsid) {
  return {{{entry.prog_id, {{"CLSID", clsid}}},
           {entry.version_independent_prog_id, {{"CLSID", clsid}, {"CurVer", entry.prog_id}}}}};
}

void WriteProgId(comrt::RegistryImage* image, const ProgIdKey& key, const ClassEntry& entry) {
  SetDefaultValue(image, key.name, entry.display_name);
  for (const ProgIdKey::Subkey& subkey : key.subkeys) {
    SetDefaultValue(image, key.name + "\\" + subkey.name, subkey.value);
  }
}

// Removes a ProgID key unless one of its subkeys names another class or
// version, or it holds more than registration wrote.
bool RemoveProgId(comrt::RegistryImage* image, const ProgIdKey& key) {
  for (const ProgIdKey::Subkey& subkey : key.subkeys) {
    if (HoldsOtherDefault(*image, key.name + "\\" + subkey.name, subkey.value)) return false;
  }
  bool removed = false;
  for (const ProgIdKey::Subkey& subkey : key.subkeys) {
    removed = RemoveKeyIfEmpty(image, key.name + "\\" + subkey.name) || removed;
  }
  return RemoveKeyIfEmpty(image, key.name) || removed;
}

void WriteClass(comrt::RegistryImage* image, const std::string& clsid, const ClassEntry& entry,
                std::string_view module_path) {
  const std::string class_key = "CLSID\\" + clsid;
  image->DeleteTree(class_key);  // ForceRemove: nothing stale survives below it
  SetDefaultValue(image, class_key, entry.display_name);
  SetDefaultValue(image, class_key + "\\ProgID", entry.prog_id);
  SetDefaultValue(image, class_key + "\\VersionIndependentProgID",
                  entry.version_independent_prog_id);
  comrt::RegistryKey& server = image->Create(class_key + "\\InprocServer32");
  server.default_value = std::string(module_path);
  server.values["ThreadingModel"] = "Free";
  SetDefaultValue(image, class_key + "\\TypeLib", BracedGuid(*ZelXmlLibTypeLibrary().library_id));
}

// Every key of every object map row and of the type library.
HRESULT WriteRegistration(std::string_view module_path, comrt::RegistryImage* image) {
  image->Create("CLSID");  // NoRemove: only ever created
  for (const ObjectMapRow& row : ObjectMapRows()) {
    const ClassEntry* entry = EntryOf(row);
    if (!entry) return E_UNEXPECTED;
    const std::string clsid = BracedGuid(*row.clsid);
    for (const ProgIdKey& key : ProgIdKeysOf(*entry, clsid)) WriteProgId(image, key, *entry);
    WriteClass(image, clsid, *entry, module_path);
  }
  RegisterTypeLibrary(ZelXmlLibTypeLibrary(), module_path, image);
  return S_OK;
}

// Removes what WriteRegistration writes; returns whether anything was removed.
bool RemoveRegistration(comrt::RegistryImage* image) {
  bool removed = false;
  for (const ObjectMapRow& row : ObjectMapRows()) {
    const std::string clsid = BracedGuid(*row.clsid);
    removed = image->DeleteTree("CLSID\\" + clsid) || removed;
    const ClassEntry* entry = EntryOf(row);
    if (!entry) continue;
    for (const ProgIdKey& key : ProgIdKeysOf(*entry, clsid)) {
      removed = RemoveProgId(image, key) || removed;
    }
  }
  return UnregisterTypeLibrary(ZelXmlLibTypeLibrary(), image) || removed;
}

}  // namespace

HRESULT RegisterModule(std::string_view module_path) {
  return comrt::UpdateRegistry([module_path](comrt::RegistryImage& image) {
    return WriteRegistration(module_path, &image);
  });
}

HRESULT RegisterServer() {
  std::string module_path;
  HRESULT hr = ModuleFileName(&module_path);
  if (FAILED(hr)) return hr;
  return RegisterModule(module_path);
}

HRESULT UnregisterServer() {
  try {
    // A registry without the module's keys is left as it is (not even
    // created). Another writer may add them after this read; the
    // unregistration then simply came first.
    comrt::RegistryImage current;
    HRESULT hr = comrt::ReadRegistry(&current);
    if (FAILED(hr)) return hr;
    if (!RemoveRegistration(&current)) return S_FALSE;
    return comrt::UpdateRegistry([](comrt::RegistryImage& image) {
      RemoveRegistration(&image);
      return S_OK;
    });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace zelxml
