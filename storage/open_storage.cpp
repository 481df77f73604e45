/*
 * Opening and creating share one sequence of argument checks, construction and handing out, and
 * differ only in the step that prepares the new storage: loading from the path or assigning it as
 * file name.
 */
#include "storage/open_storage.h"

#include "comrt/com_ptr.h"
#include "storage/storage.h"

namespace zelxml {

namespace {

// Makes a storage, lets prepare fill it and hands it out on success.
template <class Prepare>
HRESULT MakeStorage(const char16_t* path, ULONG mode, IzelStorageEx** storage, Prepare prepare) {
  // Cleared before the other checks, so a bad path or mode leaves the caller a null pointer.
  if (!storage) return E_POINTER;
  *storage = nullptr;
  if (!path) return E_POINTER;
  if (mode != 0) return E_INVALIDARG;
  comrt::ComPtr<ZelXmlStorage> made;
  HRESULT hr = CreateObject(&made);
  if (FAILED(hr)) return hr;
  hr = prepare(made.Get());
  if (FAILED(hr)) return hr;
  // Takes the caller's reference before made releases its own on return.
  return made->QueryInterface(IID_IzelStorageEx, reinterpret_cast<void**>(storage));
}

}  // namespace

HRESULT OpenStorage(const char16_t* path, ULONG mode, IzelStorageEx** storage) {
  return MakeStorage(path, mode, storage,
                     [path](ZelXmlStorage* made) { return made->Load(path, 0); });
}

HRESULT CreateStorage(const char16_t* path, ULONG mode, IzelStorageEx** storage) {
  return MakeStorage(path, mode, storage,
                     [path](ZelXmlStorage* made) { return made->AssignFileName(path); });
}

}  // namespace zelxml
