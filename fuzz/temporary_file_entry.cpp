// RunTemporaryFile: the temporary storage file on any bytes.
#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_sandbox.h"
#include "fuzz/store_walk.h"
#include "server/module_state.h"
#include "temporary/temporary_storage.h"

namespace zelfuzz {
namespace {

using comrt::ComPtr;

// The creation status is dropped; a failure shows only as a null pointer.
ComPtr<IzelStorage> NewStorage() {
  ComPtr<IzelStorage> storage;
  zelxml::CreateInstanceOf<zelxml::ZelXmlTemporaryStorage>(nullptr, IID_IzelStorage,
                                                           storage.OutVoid());
  return storage;
}

HRESULT Persist(IzelStorage* storage, std::string_view name, bool save) {
  ComPtr<IPersistFile> file;
  HRESULT hr = storage->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) return hr;
  const std::u16string path = comrt::Utf8ToUtf16(SandboxFile(name));
  return save ? file->Save(path.c_str(), TRUE) : file->Load(path.c_str(), 0);
}

// Passes the input through two storages: input.xml is loaded and saved as first.xml, which is
// loaded and saved as second.xml. Only the two saved files are compared, since the input may be
// laid out differently or not load at all. An empty result means the check passed.
std::string Check(std::string_view bytes) {
  if (!WriteSandboxFile("input.xml", bytes)) return "the input could not be written";
  {
    ComPtr<IzelStorage> storage = NewStorage();
    if (!storage) return "no storage";
    // An object made before the load, which the load drops.
    ComPtr<IzelObject> before;
    storage->CreateInstance(GUID_NULL, FALSE, before.Out());
    // The status is ignored because arbitrary bytes may be refused; the storage must still be
    // readable and able to save afterwards.
    Persist(storage.Get(), "input.xml", false);
    WalkStorage(storage.Get());
    if (Persist(storage.Get(), "first.xml", true) != S_OK) return "the loaded store did not save";
  }
  {
    // The first storage is released by now, so this one has only the file to go by.
    ComPtr<IzelStorage> storage = NewStorage();
    // Here a failed load counts, as the store wrote this file itself.
    if (FAILED(Persist(storage.Get(), "first.xml", false))) return "a saved file did not load";
    WalkStorage(storage.Get());
    if (Persist(storage.Get(), "second.xml", true) != S_OK)
      return "the reloaded store did not save";
  }
  if (ReadSandboxFile("first.xml") != ReadSandboxFile("second.xml")) {
    return "saving what was loaded from a saved file changed it";
  }
  return "";
}

}  // namespace

std::string RunTemporaryFile(std::string_view bytes) {
  ClearSandbox();
  std::string failure = Check(bytes);
  SetErrorInfo(0, nullptr);
  // Check's storages and objects were locals and are gone, and the error object was cleared above,
  // so a remaining lock means a leak. An earlier failure is kept instead of being replaced.
  if (failure.empty() && zelxml::ModuleLockCount() != 0) failure = "objects of the module leaked";
  return failure;
}

}  // namespace zelfuzz
