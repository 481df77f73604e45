// IzelObjectFinder of the persistent storage, and the FinderSource that its
// queries walk (model/object_query.h): this storage's object table and those
// of its base storages, and their classes.
#include <algorithm>
#include <new>
#include <unordered_map>

#include "model/dce_guid_less.h"
#include "model/found_ids.h"
#include "model/meta_attribute.h"
#include "model/object_query.h"
#include "model/reference_values.h"
#include "server/error_info.h"
#include "storage/storage.h"

namespace zelxml {
namespace {

ZelXmlClass* ClassOfKey(const void* key) {
  return static_cast<ZelXmlClass*>(const_cast<void*>(key));
}

// Whether a reference value of values names oid. A null cell names no
// object, so nothing names the null id.
bool NamesObject(const ValueList& values, REFGUID oid) {
  if (IsNullGuid(oid)) return false;
  bool names = false;
  for (RecordView record : values) {
    if (record.Type() != zelReferenceType && record.Type() != zelReferenceArrayType) continue;
    reference_ops::ForEachCell(
        record, [&](const ReferenceCell& cell) { names = names || cell.object_id == oid; });
    if (names) return true;
  }
  return false;
}

void SortUnique(FoundIds::Ids* ids) {
  std::sort(ids->begin(), ids->end(), DceGuidLess());
  ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
}

}  // namespace

std::vector<ZelXmlStorage*> ZelXmlStorage::FinderStorages() {
  std::vector<ZelXmlStorage*> storages{this};
  VisitBaseStorages([&](const ZelXmlStorage* base) {
    storages.push_back(const_cast<ZelXmlStorage*>(base));
    return false;
  });
  return storages;
}

// A class whose file could not be read stays loaded and empty for the
// store's other operations (LoadFailure); here it fails the walk, whether
// this call or an earlier one met the file. The classes after it are still
// read, so that FindObject finds an object in a file that can be read and
// fails only for one that may be in the unread file.
template <class Found>
HRESULT ZelXmlStorage::LoadClassesOf(ZelXmlStorage* storage, Found found) {
  HRESULT first_failure = S_OK;
  const ZelXmlClass* unread = nullptr;
  for (const auto& entry : storage->classes_by_id_) {
    ZelXmlClass* clazz = entry.second.Get();
    const bool was_loaded = clazz->IsLoaded();
    HRESULT hr = was_loaded ? S_OK : clazz->EnsureLoaded();
    if (SUCCEEDED(hr)) hr = clazz->LoadFailure();
    if (FAILED(hr) && !unread) {
      first_failure = hr;
      unread = clazz;
    }
    if (!was_loaded && SUCCEEDED(hr) && found()) return S_OK;
  }
  if (!unread) return S_OK;
  // Posted last: the reads after the first failure post error objects too.
  return PostFailureWith(CLSID_ZelXmlStorage, IID_IzelObjectFinder, first_failure, [&] {
    return "the file of class " + NameForMessage(unread->Fields().name) + " could not be read";
  });
}

ZelXmlObject* ZelXmlStorage::IndexedObject(REFGUID id) {
  return finder_index_.Lookup(objects_by_id_, objects_generation_, id);
}

// --- FinderSource ---------------------------------------------------------------

HRESULT ZelXmlStorage::LoadForWalk() {
  try {
    for (ZelXmlStorage* storage : FinderStorages()) {
      HRESULT hr = LoadClassesOf(storage, [] { return false; });
      if (FAILED(hr)) return hr;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlStorage::ScopeClasses(REFGUID clsid, bool deep, std::vector<ScopeClass>* classes) {
  classes->clear();
  try {
    const std::vector<ZelXmlStorage*> storages = FinderStorages();
    ZelXmlClass* target = nullptr;
    if (!IsNullGuid(clsid)) {
      for (ZelXmlStorage* storage : storages) {
        auto found = storage->classes_by_id_.find(clsid);
        if (found != storage->classes_by_id_.end()) {
          target = found->second.Get();
          break;
        }
      }
      if (!target) return ZEL_E_CLASSNOTFOUND;
    }
    // Whether each class met so far derives from target: every class is
    // walked up to a class already known, so the walks cost one step per
    // class in all. Base chains never return to a class (model/class.h).
    std::unordered_map<const ZelXmlClass*, bool> derives{{target, true}};
    std::vector<const ZelXmlClass*> path;
    auto in_scope = [&](ZelXmlClass* clazz) {
      if (!target) return true;
      if (!deep) return clazz == target;
      path.clear();
      bool answer = false;
      for (ZelXmlClass* current = clazz; current;) {
        auto known = derives.find(current);
        if (known != derives.end()) {
          answer = known->second;
          break;
        }
        path.push_back(current);
        ZelXmlClass* base = nullptr;
        current = current->ResolveBaseClass(&base) == S_OK ? base : nullptr;
      }
      for (const ZelXmlClass* walked : path) derives.emplace(walked, answer);
      return answer;
    };
    for (ZelXmlStorage* storage : storages) {
      for (const auto& [id, clazz] : storage->classes_by_id_) {
        if (in_scope(clazz.Get())) classes->push_back({clazz.Get(), id, clazz->Fields().name});
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

const void* ZelXmlStorage::BaseOf(const void* key) {
  ZelXmlClass* base = nullptr;
  return ClassOfKey(key)->ResolveBaseClass(&base) == S_OK ? base : nullptr;
}

bool ZelXmlStorage::OwnAttributeById(const void* key, ULONG aid, ScopeAttribute* attribute) {
  ZelXmlMetaAttribute* meta = nullptr;
  if (FAILED(ClassOfKey(key)->FindMetaAttribute(aid, false, &meta)) || !meta) return false;
  *attribute = {meta->Fields().id, meta->Fields().type};
  return true;
}

HRESULT ZelXmlStorage::OwnAttributeByName(const void* key, std::u16string_view name,
                                          ScopeAttribute* attribute, bool* found) {
  *found = false;
  for (const auto& meta : ClassOfKey(key)->DefinitionList()) {
    if (meta->Fields().name == name) {
      *attribute = {meta->Fields().id, meta->Fields().type};
      *found = true;
      break;
    }
  }
  return S_OK;
}

// An id that a storage met earlier in the order of the lookups holds hides
// the objects of that id in the storages after it, as it does from
// FindObject.
void ZelXmlStorage::VisitScopeObjects(const ObjectVisit& visit) {
  std::vector<const ZelXmlStorage*> earlier;
  auto hidden = [&](const GUID& id) {
    return std::any_of(earlier.begin(), earlier.end(), [&](const ZelXmlStorage* storage) {
      return storage->objects_by_id_.Find(id);
    });
  };
  auto walk = [&](const ZelXmlStorage* storage) {
    for (const auto& [id, object] : storage->objects_by_id_) {
      const ZelXmlClass* clazz = object->Class();
      if (clazz && !hidden(id)) visit(id, clazz, object->Values());
    }
    earlier.push_back(storage);
    return false;
  };
  walk(this);
  VisitBaseStorages(walk);
}

// --- IzelObjectFinder -----------------------------------------------------------

HRESULT ZelXmlStorage::FindObject(REFGUID oid, IzelObject** object, IzelClass** home) {
  if (home) *home = nullptr;
  if (!object) return E_POINTER;
  *object = nullptr;
  if (IsNullGuid(oid)) return ZEL_E_OBJECTNOTFOUND;
  // What is read already first, this storage's before anything else; then
  // the files, one storage at a time.
  ZelXmlObject* found = IndexedObject(oid);
  try {
    const std::vector<ZelXmlStorage*> storages =
        found ? std::vector<ZelXmlStorage*>() : FinderStorages();
    for (ZelXmlStorage* storage : storages) {
      if ((found = storage->IndexedObject(oid))) break;
    }
    for (auto storage = storages.begin(); !found && storage != storages.end(); ++storage) {
      HRESULT hr = LoadClassesOf(*storage, [&] {
        found = (*storage)->objects_by_id_.Find(oid);
        return found != nullptr;
      });
      if (FAILED(hr)) return hr;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!found) return ZEL_E_OBJECTNOTFOUND;
  return HandOutFound(found, found->HomeClass(), object, home);
}

HRESULT ZelXmlStorage::EnumClassObjects(REFGUID clsid, BOOL deep, IzelEnumID** ids) {
  return ZelXmlObjectQuery::EnumClassObjects(Identity(), this, clsid, deep != 0, ids);
}

HRESULT ZelXmlStorage::CreateQuery(REFGUID clsid, BOOL deep, IzelObjectQuery** query) {
  return ZelXmlObjectQuery::Make(Identity(), this, clsid, deep != 0, query);
}

HRESULT ZelXmlStorage::EnumReferrers(REFGUID oid, IzelEnumID** classes, IzelEnumID** objects) {
  if (classes) *classes = nullptr;
  if (objects) *objects = nullptr;
  if (!classes && !objects) return E_POINTER;
  HRESULT hr = LoadForWalk();
  if (FAILED(hr)) return hr;
  FoundIds::Ids class_ids;
  FoundIds::Ids object_ids;
  try {
    const std::vector<ZelXmlStorage*> storages = FinderStorages();
    for (auto storage = storages.begin(); storage != storages.end(); ++storage) {
      if (classes) {
        for (const auto& [id, clazz] : (*storage)->classes_by_id_) {
          if (NamesObject(clazz->Values(), oid)) class_ids.push_back(id);
        }
      }
      if (objects) {
        // An id that an earlier storage holds hides this storage's object
        // of that id, as in VisitScopeObjects.
        for (const auto& entry : (*storage)->objects_by_id_) {
          const GUID& id = entry.first;
          if (!NamesObject(entry.second->Values(), oid)) continue;
          if (std::none_of(storages.begin(), storage, [&](const ZelXmlStorage* earlier) {
                return earlier->objects_by_id_.Find(id);
              })) {
            object_ids.push_back(id);
          }
        }
      }
    }
    if (storages.size() > 1) {
      SortUnique(&class_ids);
      SortUnique(&object_ids);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  comrt::ComPtr<IzelEnumID> made_classes;
  comrt::ComPtr<IzelEnumID> made_objects;
  if (classes) {
    hr = MakeFoundIdsEnumerator(std::move(class_ids), made_classes.Out());
    if (FAILED(hr)) return hr;
  }
  if (objects) {
    hr = MakeFoundIdsEnumerator(std::move(object_ids), made_objects.Out());
    if (FAILED(hr)) return hr;
  }
  if (classes) *classes = made_classes.Detach();
  if (objects) *objects = made_objects.Detach();
  return S_OK;
}

HRESULT ZelXmlStorage::EnumUnownedObjects(IzelEnumID** ids) {
  if (!ids) return E_POINTER;
  *ids = nullptr;
  FoundIds::Ids unowned;
  try {
    for (const auto& [id, object] : objects_by_id_) {
      if (!object->HomeClass()) unowned.push_back(id);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return MakeFoundIdsEnumerator(std::move(unowned), ids);
}

}  // namespace zelxml
