/*
 * Backs the model's tests with an in-memory class list and an id-ordered object map. Classes enter
 * through the Define calls and objects through AddObject, which NewObject also uses; both point
 * back to the double as their storage. Lookups and visits read those same two containers.
 */
#include "tests/model/storage_double.h"

namespace zeltest {

using comrt::ComPtr;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlObject;

StorageDouble::~StorageDouble() {
  CutLinks();
  classes.clear();
  objects.clear();
}

// The pointer handed out is borrowed: no reference is added for the caller, and the list keeps its
// own.
HRESULT StorageDouble::FindClass(REFGUID id, ZelXmlClass** clazz) {
  *clazz = nullptr;
  for (const auto& entry : classes) {
    if (entry->Fields().class_id == id) {
      *clazz = entry.Get();
      return S_OK;
    }
  }
  return ZEL_E_CLASSNOTFOUND;
}

// With duplicate names the class defined first wins.
HRESULT StorageDouble::FindClassByName(std::u16string_view name, ZelXmlClass** clazz) {
  *clazz = nullptr;
  for (const auto& entry : classes) {
    if (entry->Fields().name == name) {
      *clazz = entry.Get();
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT StorageDouble::AddObject(ZelXmlObject* object) {
  if (!object) return E_POINTER;
  if (objects.count(object->ObjectId()) != 0) return object->Storage() == this ? S_OK : E_FAIL;
  if (object->Storage() && object->Storage() != this) return E_FAIL;
  // Zero refuses, a positive count drops by one per attempt, and the default of -1 passes both
  // tests, so it never refuses.
  if (refuse_objects_after == 0) return E_FAIL;
  if (refuse_objects_after > 0) --refuse_objects_after;
  HRESULT hr = object->SetStorage(this);
  if (FAILED(hr)) return hr;
  objects.emplace(object->ObjectId(), ComPtr<ZelXmlObject>(object));
  dirty = true;
  return S_OK;
}

HRESULT StorageDouble::DropObject(ZelXmlObject* object) {
  auto found = objects.find(object->ObjectId());
  if (found == objects.end()) return S_OK;
  // Keeps the object alive past the erase, since the map may have held its last reference and
  // SetStorage still runs on it.
  ComPtr<ZelXmlObject> dropped = std::move(found->second);
  objects.erase(found);
  object->SetStorage(nullptr);
  dirty = true;
  return S_OK;
}

void StorageDouble::VisitClassesNamingBase(std::u16string_view name,
                                           const std::function<void(ZelXmlClass*)>& visit) {
  for (const auto& entry : classes) {
    if (entry->Fields().base_class_name == name) visit(entry.Get());
  }
}

// Walks the live map, so visit must not drop the object it is given: that would invalidate the
// iterator.
void StorageDouble::VisitObjects(const std::function<void(ZelXmlObject*)>& visit) {
  for (const auto& [id, object] : objects) visit(object.Get());
}

HRESULT StorageDouble::QueryStorage(IzelStorage** storage) {
  *storage = nullptr;
  return E_NOINTERFACE;
}

ComPtr<ZelXmlClass> StorageDouble::Define(const std::u16string& name, ZelXmlClass* base) {
  ComPtr<ZelXmlClass> clazz = DefineNamingBase(name, base ? base->Fields().name : u"");
  if (base) clazz->SetBaseClass(base);
  return clazz;
}

ComPtr<ZelXmlClass> StorageDouble::DefineNamingBase(const std::u16string& name,
                                                    const std::u16string& base_name) {
  ComPtr<ZelXmlClass> clazz;
  zelxml::CreateObject(&clazz);
  clazz->SetStorage(this);
  zelxml::ClassFields& fields = clazz->MutableFields();
  // Ids count up from 0xC1A55001, so they are distinct within one double but repeat in another.
  fields.class_id = GUID{0xC1A55000u + next_class_++, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  fields.name = name;
  fields.base_class_name = base_name;
  clazz->SetLoaded(true);
  clazz->MarkDirty(true);
  classes.push_back(clazz);
  return clazz;
}

ComPtr<ZelXmlObject> StorageDouble::NewObject(ZelXmlClass* clazz) {
  ComPtr<ZelXmlObject> object;
  if (FAILED(clazz->MakeObject(GUID_NULL, true, &object))) return nullptr;
  if (FAILED(AddObject(object.Get()))) return nullptr;
  return object;
}

bool StorageDouble::Holds(const ZelXmlObject* object) const {
  // Compares pointers, so another object with the same id does not count.
  for (const auto& [id, entry] : objects) {
    if (entry.Get() == object) return true;
  }
  return false;
}

}  // namespace zeltest
