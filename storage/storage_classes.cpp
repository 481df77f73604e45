// The class tables of a storage: lookups through the base storages, the
// enumeration of class ids, defining and undefining classes.
#include <new>
#include <string>
#include <vector>

#include "model/stored_name.h"
#include "persist/class_file.h"
#include "server/error_info.h"
#include "storage/joined_ids.h"
#include "storage/storage.h"

namespace zelxml {

namespace {

// Looks the class up with find_own (a lookup in one storage's own table,
// null when it has none) in storage, then in its base storages in search
// order; a class found through a base storage is marked external.
template <class FindOwn>
HRESULT SearchClasses(const ZelXmlStorage& storage, FindOwn find_own, HRESULT not_found,
                      ZelXmlClass** clazz) {
  *clazz = find_own(storage);
  if (*clazz) return S_OK;
  try {
    storage.VisitBaseStorages([&](const ZelXmlStorage* base) {
      *clazz = find_own(*base);
      return *clazz != nullptr;
    });
  } catch (const std::bad_alloc&) {
    *clazz = nullptr;
    return E_OUTOFMEMORY;
  }
  if (!*clazz) return not_found;
  (*clazz)->MarkExternal();
  return S_OK;
}

}  // namespace

HRESULT ZelXmlStorage::FindClass(REFGUID id, ZelXmlClass** clazz) {
  return SearchClasses(
      *this,
      [&id](const ZelXmlStorage& storage) -> ZelXmlClass* {
        auto found = storage.classes_by_id_.find(id);
        return found == storage.classes_by_id_.end() ? nullptr : found->second.Get();
      },
      ZEL_E_CLASSNOTFOUND, clazz);
}

HRESULT ZelXmlStorage::FindClassByName(std::u16string_view name, ZelXmlClass** clazz) {
  return SearchClasses(
      *this,
      [name](const ZelXmlStorage& storage) -> ZelXmlClass* {
        auto found = storage.classes_by_name_.find(name);
        return found == storage.classes_by_name_.end() ? nullptr : found->second;
      },
      E_FAIL, clazz);
}

// Callers have made sure that the id and the name are free; a class that
// still holds either leaves both tables first, so that they stay in step.
HRESULT ZelXmlStorage::RegisterClass(ZelXmlClass* clazz) {
  NoteSchemaChange();
  const ClassFields& fields = clazz->Fields();
  comrt::ComPtr<ZelXmlClass> keep(clazz);
  UnregisterClass(fields.class_id);
  if (auto named = classes_by_name_.find(fields.name); named != classes_by_name_.end()) {
    UnregisterClass(named->second->Fields().class_id);
  }
  try {
    auto by_id = classes_by_id_.emplace(fields.class_id, keep).first;
    try {
      auto by_name = classes_by_name_.emplace(fields.name, clazz).first;
      try {
        if (!fields.base_class_name.empty()) {
          classes_by_base_name_.emplace(fields.base_class_name, clazz);
        }
      } catch (const std::bad_alloc&) {
        classes_by_name_.erase(by_name);
        throw;
      }
    } catch (const std::bad_alloc&) {
      classes_by_id_.erase(by_id);
      return E_OUTOFMEMORY;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  dirty_ = true;
  return S_OK;
}

void ZelXmlStorage::UnregisterClass(REFGUID id) {
  auto found = classes_by_id_.find(id);
  if (found == classes_by_id_.end()) return;
  NoteSchemaChange();
  auto by_name = classes_by_name_.find(found->second->Fields().name);
  if (by_name != classes_by_name_.end() && by_name->second == found->second.Get()) {
    classes_by_name_.erase(by_name);
  }
  auto [first, last] = classes_by_base_name_.equal_range(found->second->Fields().base_class_name);
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == found->second.Get()) {
      classes_by_base_name_.erase(entry);
      break;
    }
  }
  comrt::ComPtr<ZelXmlClass> released = std::move(found->second);
  classes_by_id_.erase(found);
}

void ZelXmlStorage::VisitClassesNamingBase(std::u16string_view name,
                                           const std::function<void(ZelXmlClass*)>& visit) {
  auto [first, last] = classes_by_base_name_.equal_range(name);
  for (auto entry = first; entry != last; ++entry) visit(entry->second);
}

HRESULT ZelXmlStorage::GetClass(REFGUID clsid, IzelClass** clazz) {
  if (!clazz) return E_POINTER;
  *clazz = nullptr;
  ZelXmlClass* found = nullptr;
  HRESULT hr = FindClass(clsid, &found);
  if (FAILED(hr)) return hr;
  return found->QueryInterface(IID_IzelClass, reinterpret_cast<void**>(clazz));
}

HRESULT ZelXmlStorage::GetClassByName(LPCOLESTR name, IzelClassEx** clazz) {
  if (clazz) *clazz = nullptr;
  if (!name) return E_POINTER;
  ZelXmlClass* found = nullptr;
  HRESULT hr = FindClassByName(name, &found);
  if (FAILED(hr)) return hr;
  return found->QueryInterface(IID_IzelClassEx, reinterpret_cast<void**>(clazz));
}

// A query (an interface without methods of its own) selects nothing here:
// every class is listed.
HRESULT ZelXmlStorage::EnumClasses(IzelQuery*, IzelEnumID** classes) {
  return JoinedIds(
      this, [](ZelXmlStorage* storage) { return &storage->classes_by_id_; }, classes);
}

// A name that cannot name a class file beside the index, or whose file
// would be the index file itself, is refused with a message that says why.
HRESULT ZelXmlStorage::RefuseClassName(std::u16string_view name) const try {
  const char* fault = !IsStorableName(name) ? "it holds a character that the store's files "
                                              "cannot carry"
                                            : ClassFileNameFault(name);
  std::string why;
  if (fault) {
    why = fault;
  } else if (!file_name_.empty() && IsIndexFileName(name, file_name_)) {
    why = "its file " + NameForMessage(name) + ".xml would be the storage's index file " +
          NameForMessage(file_name_);
  } else {
    return S_OK;
  }
  return PostFailure(CLSID_ZelXmlStorage, IID_IzelStorageEx, E_INVALIDARG,
                     "the class name \"" + NameForMessage(name) + "\" is refused: " + why);
} catch (const std::bad_alloc&) {
  return E_INVALIDARG;
}

// existing is the class found under clsid or under name.
HRESULT ZelXmlStorage::ClassAlreadyDefined(REFGUID clsid, std::u16string_view name,
                                           ZelXmlClass* existing) const try {
  const ClassFields& fields = existing->Fields();
  const std::string text =
      fields.class_id == clsid
          ? "a class with the id " + GuidForMessage(clsid) + " is already defined (named \"" +
                NameForMessage(fields.name) + "\")"
          : "a class named \"" + NameForMessage(name) + "\" is already defined (with the id " +
                GuidForMessage(fields.class_id) + ")";
  return PostFailure(CLSID_ZelXmlStorage, IID_IzelStorageEx, E_FAIL, text);
} catch (const std::bad_alloc&) {
  return E_FAIL;
}

HRESULT ZelXmlStorage::DefineClass(REFGUID clsid, LONG neoid, LPCOLESTR name, REFGUID base_class_id,
                                   LONG ver, IzelClassEx** clazz) {
  if (!clazz) return E_POINTER;
  *clazz = nullptr;
  if (!name) return E_POINTER;
  HRESULT refused = RefuseClassName(name);
  if (FAILED(refused)) return refused;
  ZelXmlClass* existing = nullptr;
  if (SUCCEEDED(FindClass(clsid, &existing)) || SUCCEEDED(FindClassByName(name, &existing))) {
    return ClassAlreadyDefined(clsid, name, existing);
  }
  ZelXmlClass* base = nullptr;
  if (base_class_id != GUID_NULL) {
    if (FAILED(FindClass(base_class_id, &base))) return ZEL_E_CLASSNOTFOUND;
    // The new class starts with the values that the base class's file holds.
    HRESULT hr = base->EnsureLoaded();
    if (FAILED(hr)) return hr;
  }

  comrt::ComPtr<ZelXmlClass> made;
  HRESULT hr = zelxml::CreateObject(&made);
  if (FAILED(hr)) return hr;
  hr = made->SetStorage(this);
  if (FAILED(hr)) return hr;
  try {
    ClassFields& fields = made->MutableFields();
    fields.class_id = clsid;
    fields.neo_id = neoid;
    fields.name = name;
    if (base) fields.base_class_name = base->Fields().name;
    fields.access = kZelAccessReadWrite;
    fields.version_added = ver;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  made->SetLoaded(true);  // complete: there is no class file to read yet
  made->MarkMadeInMemory();
  if (base) {
    hr = made->SetBaseClass(base);
    if (SUCCEEDED(hr)) hr = made->CopyValuesOf(base);
    if (FAILED(hr)) return hr;
  }
  made->MarkDirty(true);
  hr = RegisterClass(made.Get());
  if (FAILED(hr)) return hr;
  return made->QueryInterface(IID_IzelClassEx, reinterpret_cast<void**>(clazz));
}

// A class still defined (version removed -1) is left alone when ver is not
// its version added; one already marked removed records ver as the version
// of its removal.
HRESULT ZelXmlStorage::UndefineClass(REFGUID clsid, LONG ver) {
  auto found = classes_by_id_.find(clsid);
  if (found == classes_by_id_.end()) return ZEL_E_CLASSNOTFOUND;
  ZelXmlClass* clazz = found->second.Get();
  // The versions are kept in the class file.
  HRESULT hr = clazz->EnsureLoaded();
  if (FAILED(hr)) return hr;
  ClassFields& fields = clazz->MutableFields();
  if (fields.version_added == ver) {
    // The derived classes are read while their base is there: they keep it
    // (and their values) for as long as they live, whatever is defined under
    // its name later. One whose file cannot be read keeps that file safe by
    // itself (its load failure).
    std::vector<comrt::ComPtr<ZelXmlClass>> derived;
    hr = clazz->DerivedClasses(&derived);
    if (FAILED(hr)) return hr;
    for (const auto& below : derived) {
      if (below->EnsureLoaded() == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    }
    UnregisterClass(clsid);
    dirty_ = true;
    return S_OK;
  }
  if (fields.version_removed == -1) return S_OK;
  fields.version_removed = ver;
  clazz->MarkDirty(true);
  dirty_ = true;
  return S_OK;
}

}  // namespace zelxml
