/*
 * Decides by which route a storage object is made, then makes it. UseLinked() weighs the caller's
 * route against the entry points that are present. If it says yes, those are called directly; if
 * not, CreateByProgId() looks up the class and lets COM create it. A failed step becomes a
 * zel::Error that names the step.
 */
#include "client/module_route.h"

#include "client/text.h"
#include "comrt/runtime.h"
#include "zelxml/client/error.h"
#include "zelxml/ids.h"

// The module's entry points, referred to weakly: they are null unless the
// program links libzelmsxml (or the module's code itself).
extern "C" {
__attribute__((weak)) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
__attribute__((weak)) HRESULT zelCreateStorage(const void* path, ULONG mode, void** storage);
__attribute__((weak)) HRESULT zelOpenStorage(const void* path, ULONG mode, void** storage);
}

namespace zel::detail {
namespace {

// kRegistry wins even when the module is linked, and kLinkedModule throws when it is not. Any
// other route takes the module if it is there and the registry otherwise.
bool UseLinked(Route route, const char* operation) {
  if (route == Route::kRegistry) return false;
  if (ModuleLinked()) return true;
  if (route == Route::kLinkedModule) {
    Throw(CO_E_DLLNOTFOUND, operation, "the program does not link the module libzelmsxml");
  }
  return false;
}

template <class Interface>
comrt::ComPtr<Interface> CreateByProgId(const char16_t* prog_id, const std::string& operation) {
  CLSID clsid;
  Check(CLSIDFromProgID(prog_id, &clsid), operation + ": CLSIDFromProgID");
  comrt::ComPtr<Interface> made;
  // The interface id and the pointer type both come from Interface, so what is written through
  // OutVoid() matches the type of made.
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, Interface::kIid, made.OutVoid()),
        operation + ": CoCreateInstance");
  return made;
}

}  // namespace

bool ModuleLinked() noexcept {
  // All three are tested at once, because after a yes from UseLinked() the callers use an entry
  // point without a null test of their own.
  return DllGetClassObject != nullptr && zelOpenStorage != nullptr && zelCreateStorage != nullptr;
}

comrt::ComPtr<IzelStorageEx> MakePersistentStorage(const std::u16string& path, bool open,
                                                   Route route, bool* pending) {
  const std::string operation = std::string(open ? "Open(" : "Create(") + Utf8(path) + ")";
  *pending = false;
  comrt::ComPtr<IzelStorageEx> storage;
  // Drops an error object left on the thread by an earlier call, so that its description is not
  // taken for that of a failure below.
  ClearErrorInfo();
  if (UseLinked(route, operation.c_str())) {
    Check((open ? zelOpenStorage : zelCreateStorage)(path.c_str(), 0, storage.OutVoid()),
          operation);
    return storage;
  }
  storage = CreateByProgId<IzelStorageEx>(u"Zel.Storage", operation);
  if (open) {
    comrt::ComPtr<IPersistFile> file;
    Check(storage.As(&file), operation + ": QueryInterface(IPersistFile)");
    Check(file->Load(path.c_str(), 0), operation);
  } else {
    *pending = true;
  }
  return storage;
}

comrt::ComPtr<IzelStorage> MakeTemporaryStorage(Route route) {
  const std::string operation = "CreateTemporary";
  ClearErrorInfo();
  if (UseLinked(route, operation.c_str())) {
    comrt::ComPtr<IClassFactory> factory;
    // None of the weak entry points makes a temporary storage itself, so the module's class
    // factory is asked for one.
    Check(DllGetClassObject(CLSID_ZelXmlTemporaryStorage, IID_IClassFactory, factory.OutVoid()),
          operation + ": DllGetClassObject");
    comrt::ComPtr<IzelStorage> storage;
    Check(factory->CreateInstance(nullptr, IID_IzelStorage, storage.OutVoid()),
          operation + ": CreateInstance");
    return storage;
  }
  return CreateByProgId<IzelStorage>(u"Zel.TemporaryStorage", operation);
}

}  // namespace zel::detail
