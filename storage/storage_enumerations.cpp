// The enumeration tables of a storage: defining, finding (also through the
// base storages), listing and removing enumerations.
#include <new>
#include <string>

#include "model/stored_name.h"
#include "server/error_info.h"
#include "storage/joined_ids.h"
#include "storage/storage.h"

namespace zelxml {

// The id and the name are tested apart, so the answer is true even when two different enumerations
// hold them. The base storages are visited only when this storage's own tables have neither.
bool ZelXmlStorage::UsesEnumerationKey(REFGUID id, std::u16string_view name) const {
  auto uses = [&](const ZelXmlStorage* storage) {
    return storage->enumerations_by_id_.count(id) != 0 ||
           storage->enumerations_by_name_.find(name) != storage->enumerations_by_name_.end();
  };
  return uses(this) || VisitBaseStorages(uses);
}

// The pointer handed back is borrowed from the id table that holds it, with no reference added; a
// caller that keeps it must take its own. Only a hit in a base storage is marked external.
HRESULT ZelXmlStorage::FindEnumeration(REFGUID id, ZelXmlEnumerationEx** enumeration) {
  auto find_own = [&](const ZelXmlStorage* storage) {
    auto found = storage->enumerations_by_id_.find(id);
    *enumeration = found == storage->enumerations_by_id_.end() ? nullptr : found->second.Get();
    return *enumeration != nullptr;
  };
  if (find_own(this)) return S_OK;
  try {
    // Each miss has written null through the out pointer, so it is null here.
    if (!VisitBaseStorages(find_own)) return E_FAIL;
  } catch (const std::bad_alloc&) {
    *enumeration = nullptr;
    return E_OUTOFMEMORY;
  }
  (*enumeration)->MarkExternal();
  return S_OK;
}

HRESULT ZelXmlStorage::EnterEnumeration(ZelXmlEnumerationEx* enumeration) {
  // Entering an object that is already in the tables drops it first; this reference keeps it alive
  // until it is in them again.
  comrt::ComPtr<ZelXmlEnumerationEx> keep(enumeration);
  // Whatever holds the id or the name leaves both tables.
  auto drop = [this](ZelXmlEnumerationEx* old) {
    // Entries are compared by object, not by key alone, so that an entry which now belongs to
    // another enumeration stays.
    auto by_name = enumerations_by_name_.find(old->Name());
    if (by_name != enumerations_by_name_.end() && by_name->second == old) {
      enumerations_by_name_.erase(by_name);
    }
    auto by_id = enumerations_by_id_.find(old->Id());
    if (by_id != enumerations_by_id_.end() && by_id->second.Get() == old) {
      enumerations_by_id_.erase(by_id);
    }
  };
  // Up to two enumerations give way: with (1, A) and (2, B) in the tables, entering (1, B) drops
  // the first here and the second by its name below.
  if (auto old = enumerations_by_id_.find(enumeration->Id()); old != enumerations_by_id_.end()) {
    // The id table owns the reference and the name table holds a bare pointer, so the object must
    // outlast its removal from both.
    comrt::ComPtr<ZelXmlEnumerationEx> gone = old->second;
    drop(gone.Get());
  }
  if (auto old = enumerations_by_name_.find(enumeration->Name());
      old != enumerations_by_name_.end()) {
    comrt::ComPtr<ZelXmlEnumerationEx> gone(old->second);
    drop(gone.Get());
  }
  try {
    auto by_id = enumerations_by_id_.emplace(enumeration->Id(), keep).first;
    try {
      enumerations_by_name_.emplace(enumeration->Name(), enumeration);
    } catch (const std::bad_alloc&) {
      // An enumeration is in both tables or in neither.
      enumerations_by_id_.erase(by_id);
      return E_OUTOFMEMORY;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlStorage::DefineEnumeration(REFGUID eid, LPCOLESTR name,
                                         IzelEnumerationEx** enumeration) {
  if (!name || !enumeration) return E_POINTER;
  *enumeration = nullptr;
  if (!IsStorableName(name)) return E_INVALIDARG;
  try {
    // A key in use is refused here, because EnterEnumeration would silently replace its holder.
    if (UsesEnumerationKey(eid, name)) {
      return PostFailureWith(CLSID_ZelXmlStorage, IID_IzelStorageEx, E_FAIL, [&] {
        return "the enumeration id " + GuidForMessage(eid) + " or the name \"" +
               NameForMessage(name) + "\" is used already, by this storage or a base storage";
      });
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  comrt::ComPtr<ZelXmlEnumerationEx> made;
  HRESULT hr = zelxml::CreateObject(&made);
  if (FAILED(hr)) return hr;
  // The id and the name must be set before EnterEnumeration, which takes its keys from the object.
  made->SetId(eid);
  try {
    made->SetName(name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  hr = EnterEnumeration(made.Get());
  if (FAILED(hr)) return hr;
  return made->QueryInterface(IID_IzelEnumerationEx, reinterpret_cast<void**>(enumeration));
}

// Only this storage's own enumerations can be removed.
HRESULT ZelXmlStorage::UndefineEnumeration(REFGUID eid) {
  // An id known only to a base storage is not found here and gives E_INVALIDARG.
  auto by_id = enumerations_by_id_.find(eid);
  if (by_id == enumerations_by_id_.end()) return E_INVALIDARG;
  auto by_name = enumerations_by_name_.find(by_id->second->Name());
  // Checked before either table changes, so E_FAIL leaves both as they were.
  if (by_name == enumerations_by_name_.end() || by_name->second != by_id->second.Get()) {
    return E_FAIL;
  }
  enumerations_by_name_.erase(by_name);
  // Taking the reference out of the entry delays the release until both tables have let go.
  comrt::ComPtr<ZelXmlEnumerationEx> released = std::move(by_id->second);
  enumerations_by_id_.erase(by_id);
  return S_OK;
}

HRESULT ZelXmlStorage::GetEnumeration(REFGUID eid, IzelEnumerationEx** enumeration) {
  if (!enumeration) return E_POINTER;
  *enumeration = nullptr;
  ZelXmlEnumerationEx* found = nullptr;
  HRESULT hr = FindEnumeration(eid, &found);
  if (FAILED(hr)) return hr;
  // QueryInterface takes the caller's reference; found carries none.
  return found->QueryInterface(IID_IzelEnumerationEx, reinterpret_cast<void**>(enumeration));
}

HRESULT ZelXmlStorage::EnumEnumerations(IzelEnumID** enums) {
  return JoinedIds(
      this, [](ZelXmlStorage* storage) { return &storage->enumerations_by_id_; }, enums);
}

// Unlike DefineEnumeration, this replaces a holder of the same id or name and does not look at the
// base storages.
HRESULT ZelXmlStorage::AddEnumeration(ZelXmlEnumerationEx* enumeration) {
  return EnterEnumeration(enumeration);
}

}  // namespace zelxml
