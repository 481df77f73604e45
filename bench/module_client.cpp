/*
 * Creates the module's storages as an outside client would and turns failing HRESULTs into
 * exceptions. Both creation functions go through NewInstance, which gets a class factory from
 * DllGetClassObject and the object from the factory, with a Check on each step.
 */
#include "bench/module_client.h"

#include <cstdio>

#include "comrt/platform.h"
#include "zelxml/module.h"

namespace zelbench {
namespace {

// The name is used only in the message when CreateInstance fails; the factory is released on
// return.
template <class Interface>
comrt::ComPtr<Interface> NewInstance(REFCLSID clsid, std::string_view name) {
  comrt::ComPtr<IClassFactory> factory;
  Check(DllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid()), "DllGetClassObject");
  comrt::ComPtr<Interface> instance;
  Check(factory->CreateInstance(nullptr, Interface::kIid, instance.OutVoid()), name);
  return instance;
}

}  // namespace

void Check(HRESULT hr, std::string_view what) {
  // Success codes other than S_OK, such as S_FALSE, pass as well.
  if (SUCCEEDED(hr)) return;
  char status[16];
  // The cast keeps the bit pattern of a negative status: E_FAIL prints as 0x80004005.
  std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(hr));
  throw BenchFailure(std::string(what) + " failed with " + status);
}

comrt::ComPtr<IzelStorageEx> NewPersistentStorage() {
  return NewInstance<IzelStorageEx>(CLSID_ZelXmlStorage, "creating a Zel.Storage");
}

comrt::ComPtr<IzelStorage> NewTemporaryStorage() {
  return NewInstance<IzelStorage>(CLSID_ZelXmlTemporaryStorage, "creating a Zel.TemporaryStorage");
}

comrt::ComPtr<IPersistFile> PersistFileOf(IUnknown* storage) {
  comrt::ComPtr<IPersistFile> file;
  Check(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), "QueryInterface(IPersistFile)");
  return file;
}

std::u16string Wide(std::string_view text) { return comrt::Utf8ToUtf16(text); }

}  // namespace zelbench
