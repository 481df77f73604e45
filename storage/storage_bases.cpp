// The base storages of a storage: adding and removing them, and their
// enumerator. A storage never becomes a base storage of itself, directly or
// through others, so that every search through base storages ends.
#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

#include "storage/enum_storage.h"
#include "storage/storage.h"

namespace zelxml {

namespace {

// The module's storage behind an IzelStorage, with one reference.
HRESULT QueryModuleStorage(IzelStorage* storage, comrt::ComPtr<ZelXmlStorage>* found) {
  return storage->QueryInterface(CLSID_ZelXmlStorage, found->OutVoid());
}

}  // namespace

// Each storage of the graph is visited once, however many storages list it.
bool ZelXmlStorage::IsReachableFrom(const ZelXmlStorage* base_candidate) const {
  std::vector<const ZelXmlStorage*> pending{base_candidate};
  std::unordered_set<const ZelXmlStorage*> visited;
  while (!pending.empty()) {
    const ZelXmlStorage* storage = pending.back();
    pending.pop_back();
    if (storage == this) return true;
    if (!visited.insert(storage).second) continue;
    for (const auto& base : storage->base_storages_) pending.push_back(base.Get());
  }
  return false;
}

// A storage may be added twice; one that already sees this storage (or is
// it) is refused.
HRESULT ZelXmlStorage::AddStorage(IzelStorage* storage) {
  if (!storage) return E_POINTER;
  comrt::ComPtr<ZelXmlStorage> base;
  HRESULT hr = QueryModuleStorage(storage, &base);
  if (FAILED(hr)) return hr;
  try {
    if (IsReachableFrom(base.Get())) return E_INVALIDARG;
    base_storages_.push_back(std::move(base));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlStorage::RemoveStorage(IzelStorage* storage) {
  if (!storage) return E_POINTER;
  comrt::ComPtr<ZelXmlStorage> base;
  HRESULT hr = QueryModuleStorage(storage, &base);
  if (FAILED(hr)) return hr;
  auto found = std::find(base_storages_.begin(), base_storages_.end(), base);
  if (found == base_storages_.end()) return E_FAIL;
  base_storages_.erase(found);
  if (std::find(base_storages_.begin(), base_storages_.end(), base) == base_storages_.end()) {
    relative_bases_.erase(base.Get());
  }
  return S_OK;
}

HRESULT ZelXmlStorage::EnumBaseStorageEx(IzelEnumStorageEx** storages) {
  if (!storages) return E_POINTER;
  return MakeEnumStorage(this, 0, storages);
}

}  // namespace zelxml
