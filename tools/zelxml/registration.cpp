// `zelxml register`, `unregister` and `register-storage`: the module's own
// registration, and the storage registrar's entry for one store
// ("Zel.Storages\{storage id}", default value the index file's full path).
#include <cstdio>

#include "commands.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "dump.h"
#include "module_client.h"
#include "open_store.h"
#include "zelxml/module.h"

namespace zelxml_tool {
namespace {

std::string RegistryForPeople() {
  const std::string path = comrt::RegistryFilePath();
  return path.empty() ? "(no registry file known)" : path;
}

std::string BracedGuid(const GUID& guid) {
  char16_t text[39] = {};
  StringFromGUID2(guid, text, 39);
  return Utf8(text);
}

}  // namespace

int RunRegister() {
  ClearErrorInfo();
  const HRESULT hr = DllRegisterServer();
  if (FAILED(hr)) {
    return ReportFailure(MakeFailure("cannot register the module", RegistryForPeople(), hr));
  }
  return WriteOut("registered the module in " + RegistryForPeople() + "\n") ? 0 : kExitUsageOrIo;
}

int RunUnregister() {
  // Asked before the keys go: whether the module's storage class was there.
  LPOLESTR prog_id = nullptr;
  const bool registered = ProgIDFromCLSID(CLSID_ZelXmlStorage, &prog_id) == S_OK;
  CoTaskMemFree(prog_id);
  ClearErrorInfo();
  const HRESULT hr = DllUnregisterServer();
  if (FAILED(hr)) {
    return ReportFailure(MakeFailure("cannot unregister the module", RegistryForPeople(), hr));
  }
  const std::string done =
      registered ? "removed the module's registration from " + RegistryForPeople()
                 : "the module is not registered in " + RegistryForPeople() + "; nothing to remove";
  return WriteOut(done + "\n") ? 0 : kExitUsageOrIo;
}

int RunRegisterStorage(const std::string& index) {
  // A store whose index carries no id gets a new one at every load: opening
  // it twice tells, and such an id must not be registered.
  GUID ids[2] = {};
  std::string file;
  for (GUID& id : ids) {
    comrt::ComPtr<IzelStorageEx> storage;
    Failure failure;
    if (FAILED(OpenStore(index, &storage, &failure))) {
      return ReportFailure(failure);
    }
    storage->GetID(&id);
    file = StorageFile(storage.Get());
  }
  if (ids[0] != ids[1] || IsNullGuid(ids[0])) {
    ReportError("cannot register storage: " + index +
                ": its index file carries no storage id (save the store once to give it one)");
    return 1;
  }
  const std::string key = "Zel.Storages\\" + BracedGuid(ids[0]);
  const HRESULT hr = comrt::UpdateRegistry([&](comrt::RegistryImage& image) {
    image.Create(key).default_value = file;
    return S_OK;
  });
  if (FAILED(hr)) {
    return ReportFailure(
        Failure{"cannot register storage " + GuidText(ids[0]), RegistryForPeople(), hr, ""});
  }
  return WriteOut("registered storage " + GuidText(ids[0]) + " as " + file + " in " +
                  RegistryForPeople() + "\n")
             ? 0
             : kExitUsageOrIo;
}

}  // namespace zelxml_tool
