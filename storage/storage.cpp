/*
 * Keeps the storage's table of objects by id, holds its version, id and generator settings, and
 * answers the interface calls that have no working implementation here. New objects take one path:
 * CreateInstance or CreateInstanceWithID calls CreateObject, which finds the class, has it make
 * the object and passes that to AddObject, which links it to the storage and enters it in the
 * table. Every change of the table here raises objects_generation_ and sets dirty_, so code that
 * adds or removes entries must do both.
 */
#include "storage/storage.h"

#include <new>

#include "server/string_out.h"

namespace zelxml {

// Links first, so that what the tables release no longer calls back; then
// the tables, in the order base storages, classes, enumerations, objects.
ZelXmlStorage::~ZelXmlStorage() {
  CutLinks();
  // Clearing by hand fixes the order of release; left to the language, the members would be
  // destroyed in reverse order of their declaration.
  base_storages_.clear();
  classes_by_name_.clear();
  classes_by_base_name_.clear();
  classes_by_id_.clear();
  enumerations_by_name_.clear();
  enumerations_by_id_.clear();
  objects_by_id_.clear();
}

HRESULT ZelXmlStorage::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IID_IzelStorage ? S_OK : S_FALSE;
}

HRESULT ZelXmlStorage::QueryStorage(IzelStorage** storage) {
  return QueryInterface(IID_IzelStorage, reinterpret_cast<void**>(storage));
}

// --- Objects ------------------------------------------------------------------

HRESULT ZelXmlStorage::AddObject(ZelXmlObject* object) {
  if (!object) return E_POINTER;
  // An object linked to another storage is refused. One that already names this storage keeps its
  // link, and named then decides below whether a refused insert is a repeat or a clash.
  StorageLink* named = object->Storage();
  if (named && named != this) return E_FAIL;
  // The link is made before the insert, so the failing paths below have to take it back.
  HRESULT hr = named ? S_OK : object->SetStorage(this);
  if (FAILED(hr)) return hr;
  // The table refuses an id it holds (S_FALSE), which tells this object, or
  // another of the same id that this storage holds, from a new one.
  hr = objects_by_id_.Insert(object);
  if (hr == S_OK) {
    // IndexedObject passes this count to the finder index together with the table, which lets an
    // index built before the change be told from a current one.
    ++objects_generation_;
    dirty_ = true;
    return S_OK;
  }
  if (hr == S_FALSE) {
    // Example: adding an object twice gives S_OK both times, the second with no new generation. An
    // unlinked object whose id is taken gets E_FAIL and loses the link this call gave it.
    if (!named) object->SetStorage(nullptr);
    return named ? S_OK : E_FAIL;
  }
  object->SetStorage(nullptr);
  return hr;
}

// Only the entry of that very object leaves; another object that happens to
// carry the same id stays.
HRESULT ZelXmlStorage::DropObject(ZelXmlObject* object) {
  if (!object) return S_OK;
  if (objects_by_id_.Find(object->ObjectId()) != object) return S_OK;
  // The local reference keeps the object alive through SetStorage below, even when the table held
  // the last one.
  comrt::ComPtr<ZelXmlObject> dropped = objects_by_id_.Take(object->ObjectId());
  ++objects_generation_;
  object->SetStorage(nullptr);
  dirty_ = true;
  return S_OK;
}

// The loop runs over the live table, so visit should not add or remove objects of this storage.
void ZelXmlStorage::VisitObjects(const std::function<void(ZelXmlObject*)>& visit) {
  for (const auto& [id, object] : objects_by_id_) visit(object.Get());
}

// The caller's pointer is assigned only once AddObject has succeeded; on any failure it keeps its
// old value and the local reference to the new object is released.
HRESULT ZelXmlStorage::CreateObject(REFGUID clsid, REFGUID oid,
                                    comrt::ComPtr<ZelXmlObject>* object) {
  ZelXmlClass* clazz = nullptr;
  HRESULT hr = FindClass(clsid, &clazz);
  if (FAILED(hr)) return hr;
  comrt::ComPtr<ZelXmlObject> made;
  hr = clazz->MakeObject(oid, true, &made);
  if (FAILED(hr)) return hr;
  hr = AddObject(made.Get());
  if (FAILED(hr)) return hr;
  *object = std::move(made);
  return hr;
}

HRESULT ZelXmlStorage::CreateInstance(REFGUID clsid, BOOL, IzelObject** instance) {
  if (!instance) return E_POINTER;
  comrt::ComPtr<ZelXmlObject> object;
  // GUID_NULL stands for "no id given". CreateInstanceWithID rejects that value from its callers,
  // so the two cases cannot be mixed up.
  HRESULT hr = CreateObject(clsid, GUID_NULL, &object);
  if (FAILED(hr)) return hr;
  // QueryInterface gives the caller a reference of its own; the local one goes on return, and the
  // table still holds the object.
  return object->QueryInterface(IID_IzelObject, reinterpret_cast<void**>(instance));
}

HRESULT ZelXmlStorage::CreateInstanceWithID(REFGUID clsid, REFGUID oid, IzelObject** instance) {
  if (!instance) return E_POINTER;
  *instance = nullptr;
  if (IsNullGuid(oid)) return E_INVALIDARG;
  comrt::ComPtr<ZelXmlObject> object;
  HRESULT hr = CreateObject(clsid, oid, &object);
  if (FAILED(hr)) return hr;
  return object->QueryInterface(IID_IzelObject, reinterpret_cast<void**>(instance));
}

HRESULT ZelXmlStorage::CreateInstances(REFGUID clsid, ULONG count, IzelObject** instances) {
  if (!instances) return E_POINTER;
  // Even with count 0 the first slot is written, so instances must have room for one pointer.
  if (count == 0) {
    instances[0] = nullptr;
    return S_FALSE;
  }
  IzelStorage* self = this;
  HRESULT hr = S_OK;
  // Stops at the first failure and returns its status. With count 3 and a failure at index 1, the
  // object at index 0 stays handed out and in the table, and slot 2 is not touched.
  for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i)
    hr = self->CreateInstance(clsid, 1, &instances[i]);
  return hr;
}

// The object stays in its class's table and keeps naming this storage.
HRESULT ZelXmlStorage::RemoveObject(REFGUID objid, IzelError**) {
  // Because the link stays, a later AddObject of the same object skips SetStorage and simply
  // inserts it again.
  if (!objects_by_id_.Take(objid)) return ZEL_E_OBJECTNOTFOUND;
  ++objects_generation_;
  dirty_ = true;
  return S_OK;
}

// Objects are reached through their classes.
HRESULT ZelXmlStorage::GetObject(REFGUID, IzelObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return E_FAIL;
}

HRESULT ZelXmlStorage::EnumObjects(IzelQuery* query, IzelEnumID** objects) {
  // Cleared before query is checked, so a null query also leaves the caller with a null
  // enumerator.
  if (objects) *objects = nullptr;
  if (!query || !objects) return E_POINTER;
  return E_FAIL;
}

// --- Operations this storage does not support ----------------------------------

HRESULT ZelXmlStorage::SetLocale(zelLocale) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetLocale(zelLocale* locale) { return locale ? E_NOTIMPL : E_POINTER; }

HRESULT ZelXmlStorage::CreateClassQuery(REFGUID, BOOL, zelQueryOperator, IzelQuery** query) {
  if (!query) return E_POINTER;
  *query = nullptr;
  return E_NOTIMPL;
}

HRESULT ZelXmlStorage::CreateObjectQuery(REFGUID, BOOL, zelQueryOperator, IzelQuery** query) {
  if (!query) return E_POINTER;
  *query = nullptr;
  return E_NOTIMPL;
}

HRESULT ZelXmlStorage::AddObserver(ULONG, REFGUID, IzelStorageObserver*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::RemoveObserver(IzelStorageObserver*) { return E_NOTIMPL; }
// Nothing is written before Save: there is nothing to commit or revert.
HRESULT ZelXmlStorage::Commit(ULONG, IzelError**) { return S_OK; }
// Changes made in memory stay as they are, and so does dirty_.
HRESULT ZelXmlStorage::Revert() { return S_OK; }
HRESULT ZelXmlStorage::ExportToFile(ULONG, const GUID*, LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::ImportFromFile(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::ReserveSpace(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::AddObjectAsRemote(IzelObject*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::RemoveObjects(ULONG, const GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObjects(ULONG, const GUID*, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObjectI32Value(REFGUID, ULONG, LONG*) { return E_NOTIMPL; }

HRESULT ZelXmlStorage::GetObjectU32Value(REFGUID, ULONG, ULONG* value) {
  // A null pointer is reported ahead of the missing support; otherwise the value is zeroed, so a
  // caller that overlooks E_NOTIMPL reads 0.
  if (!value) return E_POINTER;
  *value = 0;
  return E_NOTIMPL;
}

HRESULT ZelXmlStorage::GetObjectF64Value(REFGUID, ULONG, double* value) {
  if (!value) return E_POINTER;
  *value = 0.0;
  return E_NOTIMPL;
}

HRESULT ZelXmlStorage::GetObjectStringValue(REFGUID, ULONG, LPOLESTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return E_NOTIMPL;
}

HRESULT ZelXmlStorage::GetObjectGuidValue(REFGUID, ULONG, GUID* value) {
  return value ? E_NOTIMPL : E_POINTER;
}

HRESULT ZelXmlStorage::GetObjectReferenceValue(REFGUID, ULONG, IzelObject** value) {
  return value ? E_NOTIMPL : E_POINTER;
}

HRESULT ZelXmlStorage::AddIndex(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::RemoveIndex(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::UpdateIndices() { return E_NOTIMPL; }

// --- Version, id and generator settings ------------------------------------------

HRESULT ZelXmlStorage::SetVersion(LONG ver) {
  version_ = ver;
  return S_OK;
}

HRESULT ZelXmlStorage::GetVersion(LONG* ver) {
  if (!ver) return E_POINTER;
  *ver = version_;
  return S_OK;
}

HRESULT ZelXmlStorage::SetID(REFGUID stgid) {
  storage_id_ = stgid;
  return S_OK;
}

HRESULT ZelXmlStorage::GetID(GUID* stgid) {
  if (!stgid) return E_POINTER;
  *stgid = storage_id_;
  return S_OK;
}

// The member pointer selects the string, so one body serves all the setters below. Null text is
// refused, while an empty string is stored like any other.
HRESULT ZelXmlStorage::SetSetting(std::u16string GeneratorSettings::*member, LPCOLESTR text) {
  if (!text) return E_INVALIDARG;
  try {
    generator_.*member = text;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Reached only after the assignment succeeded; running out of memory leaves both the old text
  // and dirty_ unchanged. Storing an equal text still sets it.
  dirty_ = true;
  return S_OK;
}

HRESULT ZelXmlStorage::GetSetting(std::u16string GeneratorSettings::*member, LPOLESTR* text) const {
  return CopyStringOut(generator_.*member, text);
}

// Each setter and its getter must name the same GeneratorSettings member; nothing else ties the
// pair together.
HRESULT ZelXmlStorage::SetSourceFilename(LPCOLESTR name) {
  return SetSetting(&GeneratorSettings::source, name);
}
HRESULT ZelXmlStorage::GetSourceFilename(LPOLESTR* name) {
  return GetSetting(&GeneratorSettings::source, name);
}
HRESULT ZelXmlStorage::SetHeaderFilename(LPCOLESTR name) {
  return SetSetting(&GeneratorSettings::header, name);
}
HRESULT ZelXmlStorage::GetHeaderFilename(LPOLESTR* name) {
  return GetSetting(&GeneratorSettings::header, name);
}
HRESULT ZelXmlStorage::SetConstantsFilename(LPCOLESTR name) {
  return SetSetting(&GeneratorSettings::constants, name);
}
HRESULT ZelXmlStorage::GetConstantsFilename(LPOLESTR* name) {
  return GetSetting(&GeneratorSettings::constants, name);
}
HRESULT ZelXmlStorage::SetLibraryFilename(LPCOLESTR name) {
  return SetSetting(&GeneratorSettings::library, name);
}
HRESULT ZelXmlStorage::GetLibraryFilename(LPOLESTR* name) {
  return GetSetting(&GeneratorSettings::library, name);
}
HRESULT ZelXmlStorage::SetPrefix(LPCOLESTR prefix) {
  return SetSetting(&GeneratorSettings::prefix, prefix);
}
HRESULT ZelXmlStorage::GetPrefix(LPOLESTR* prefix) {
  return GetSetting(&GeneratorSettings::prefix, prefix);
}

}  // namespace zelxml
