// IzelObjectFinder of the temporary storage, and the FinderSource that its
// queries walk (model/object_query.h): the one object table, and the classes
// that its objects' values taught their attributes.
#include <new>

#include "model/found_ids.h"
#include "model/object_query.h"
#include "model/reference_values.h"
#include "server/error_info.h"
#include "temporary/temporary_storage.h"

namespace zelxml {

// --- FinderSource ---------------------------------------------------------------

HRESULT ZelXmlTemporaryStorage::ScopeClasses(REFGUID clsid, bool,
                                             std::vector<ScopeClass>* classes) {
  // The list is emptied first, so entries of an earlier call never mix in; when memory runs out it
  // may hold part of the classes. The flag is not read.
  classes->clear();
  try {
    if (IsNullGuid(clsid)) {
      // The null id selects every class the storage holds. With no classes yet that is S_OK and an
      // empty list, while an unknown non-null id fails.
      for (const auto& [id, clazz] : classes_) classes->push_back({clazz.Get(), id, {}});
      return S_OK;
    }
    auto found = classes_.find(clsid);
    if (found == classes_.end()) return ZEL_E_CLASSNOTFOUND;
    classes->push_back({found->second.Get(), clsid, {}});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

bool ZelXmlTemporaryStorage::OwnAttributeById(const void* key, ULONG aid,
                                              ScopeAttribute* attribute) {
  // The cast from void* adjusts nothing, so key must have been a ZelXmlTemporaryClass pointer, as
  // VisitScopeObjects passes it.
  const auto* clazz = static_cast<const ZelXmlTemporaryClass*>(key);
  if (clazz->AttributeCount() == 0) return false;
  const zelAttributeType type = clazz->AttributeType(aid);
  // An unspecified type counts as no attribute here. A getter on a value the object lacks leaves a
  // record of that type.
  if (type == zelUnspecifiedType) return false;
  *attribute = {aid, type};
  return true;
}

HRESULT ZelXmlTemporaryStorage::OwnAttributeByName(const void*, std::u16string_view,
                                                   ScopeAttribute*, bool* found) {
  *found = false;
  return PostFailure(CLSID_ZelXmlTemporaryStorage, IID_IzelObjectQuery, E_INVALIDARG,
                     "the attributes of a temporary storage have no names; name them by id");
}

void ZelXmlTemporaryStorage::VisitScopeObjects(const ObjectVisit& visit) {
  for (const auto& [id, object] : objects_) {
    // An object without a class, or whose class is gone, is skipped, although FindObject can still
    // return it by id.
    if (const ZelXmlTemporaryClass* clazz = object->Class()) visit(id, clazz, object->Values());
  }
}

// --- IzelObjectFinder -----------------------------------------------------------

HRESULT ZelXmlTemporaryStorage::FindObject(REFGUID oid, IzelObject** object, IzelClass** home) {
  // home is optional and cleared before object is checked, so it is null even when the call ends
  // with E_POINTER.
  if (home) *home = nullptr;
  if (!object) return E_POINTER;
  *object = nullptr;
  if (IsNullGuid(oid)) return ZEL_E_OBJECTNOTFOUND;
  // PutObject, RemoveObject and Load renew the generation whenever they change the table. A change
  // that did not could leave the index answering from old contents.
  ZelXmlTemporaryObject* found = finder_index_.Lookup(objects_, objects_generation_, oid);
  if (!found) return ZEL_E_OBJECTNOTFOUND;
  return HandOutFound(found, found->Class(), object, home);
}

HRESULT ZelXmlTemporaryStorage::EnumClassObjects(REFGUID clsid, BOOL deep, IzelEnumID** ids) {
  return ZelXmlObjectQuery::EnumClassObjects(Identity(), this, clsid, deep != 0, ids);
}

HRESULT ZelXmlTemporaryStorage::CreateQuery(REFGUID clsid, BOOL deep, IzelObjectQuery** query) {
  return ZelXmlObjectQuery::Make(Identity(), this, clsid, deep != 0, query);
}

HRESULT ZelXmlTemporaryStorage::EnumReferrers(REFGUID oid, IzelEnumID** classes,
                                              IzelEnumID** objects) {
  if (classes) *classes = nullptr;
  if (objects) *objects = nullptr;
  if (!classes && !objects) return E_POINTER;
  FoundIds::Ids object_ids;
  try {
    // A null cell names no object, so nothing names the null id.
    if (objects && !IsNullGuid(oid)) {
      // Cells are compared by id alone, so referrers of an object already removed are still found,
      // and so are objects without a class.
      for (const auto& [id, object] : objects_) {
        bool names = false;
        for (RecordView record : object->Values()) {
          // The callback cannot end the walk over a record's cells, so names stays true once set.
          // An object with three matching cells in two records is listed once.
          reference_ops::ForEachCell(
              record, [&](const ReferenceCell& cell) { names = names || cell.object_id == oid; });
          if (names) break;
        }
        if (names) object_ids.push_back(id);
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Temporary classes hold no values: none names anything.
  comrt::ComPtr<IzelEnumID> made_classes;
  // Both enumerators stay in local pointers until nothing more can fail. If the second cannot be
  // made, the first is released and both out pointers remain null.
  comrt::ComPtr<IzelEnumID> made_objects;
  HRESULT hr = S_OK;
  if (classes) {
    hr = MakeFoundIdsEnumerator({}, made_classes.Out());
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

HRESULT ZelXmlTemporaryStorage::EnumUnownedObjects(IzelEnumID** ids) {
  // The answer is an empty list without a look at the table, even when some objects have lost
  // their class.
  return MakeFoundIdsEnumerator({}, ids);
}

}  // namespace zelxml
