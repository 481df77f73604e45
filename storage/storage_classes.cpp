// The class tables of a storage: lookups through the base storages, the
// enumeration of class ids, defining and undefining classes.
#include <new>
#include <string>

#include "model/stored_name.h"
#include "persist/class_file.h"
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
      classes_by_name_.emplace(fields.name, clazz);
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
  comrt::ComPtr<ZelXmlClass> released = std::move(found->second);
  classes_by_id_.erase(found);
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

HRESULT ZelXmlStorage::DefineClass(REFGUID clsid, LONG neoid, LPCOLESTR name, REFGUID base_class_id,
                                   LONG ver, IzelClassEx** clazz) {
  if (!clazz) return E_POINTER;
  *clazz = nullptr;
  if (!name) return E_POINTER;
  if (!IsStorableName(name) || !IsClassFileName(name)) return E_INVALIDARG;
  ZelXmlClass* existing = nullptr;
  if (SUCCEEDED(FindClass(clsid, &existing))) return E_FAIL;
  if (SUCCEEDED(FindClassByName(name, &existing))) return E_FAIL;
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
