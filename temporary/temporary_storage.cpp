#include "temporary/temporary_storage.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "model/cursor_enumerator.h"
#include "model/id_enumerators.h"
#include "persist/xml_output.h"
#include "server/xml_document.h"
#include "temporary/temporary_file.h"
#include "temporary/xml_text_writer.h"

namespace zelxml {
namespace {

using ObjectIds =
    CursorEnumerator<IzelEnumID, ObjectTableIdCursor<ZelXmlTemporaryStorage::ObjectTable>>;
using ClassIds = ZelXmlEnumID<ZelXmlTemporaryStorage::ClassTable>;

std::uint64_t NewObjectsGeneration() {
  // Storages may live on different threads.
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

ZelXmlTemporaryStorage::ZelXmlTemporaryStorage()
    : anchor_(std::in_place, this), objects_generation_(NewObjectsGeneration()) {}

ZelXmlTemporaryStorage::~ZelXmlTemporaryStorage() {
  anchor_.reset();
  classes_.clear();
  objects_.clear();
}

HRESULT ZelXmlTemporaryStorage::FindOrCreateClass(REFGUID clsid,
                                                  comrt::ComPtr<ZelXmlTemporaryClass>* clazz) {
  auto found = classes_.find(clsid);
  if (found == classes_.end()) {
    comrt::ComPtr<ZelXmlTemporaryClass> made;
    HRESULT hr = CreateObject(&made);
    if (FAILED(hr)) return hr;
    hr = made->Init(this, clsid);
    if (FAILED(hr)) return hr;
    try {
      found = classes_.emplace(clsid, std::move(made)).first;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  *clazz = found->second;
  return S_OK;
}

// A load enters every id anew; an id held already (S_FALSE, nothing
// changed) has its object replaced, and the replaced one is released when
// replaced goes, after the table has taken the new one.
HRESULT ZelXmlTemporaryStorage::PutObject(ZelXmlTemporaryObject* object) {
  HRESULT hr = objects_.Insert(object);
  if (FAILED(hr)) return hr;
  comrt::ComPtr<ZelXmlTemporaryObject> replaced;
  if (hr == S_FALSE) replaced = objects_.Replace(object);
  ObjectsChanged();
  return S_OK;
}

ZelXmlTemporaryObject* ZelXmlTemporaryStorage::FindObject(REFGUID id) const {
  return objects_.Find(id);
}

void ZelXmlTemporaryStorage::ObjectsChanged() { objects_generation_ = NewObjectsGeneration(); }

// --- ISupportErrorInfo, IPersist, IPersistFile ------------------------------

HRESULT ZelXmlTemporaryStorage::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IID_IzelStorage ? S_OK : S_FALSE;
}

HRESULT ZelXmlTemporaryStorage::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_ZelXmlTemporaryStorage;
  return S_OK;
}

// Nothing tracks changes, so the store may always hold unsaved ones.
HRESULT ZelXmlTemporaryStorage::IsDirty() { return S_OK; }

// The file is parsed whole before the object table is touched, so a file
// that cannot be opened or parsed leaves the storage as it was. Classes and
// the version of an earlier state stay unless the file sets the version.
HRESULT ZelXmlTemporaryStorage::Load(LPCOLESTR file_name, DWORD) {
  if (!file_name) return E_POINTER;
  std::unique_ptr<XmlDocument> document;
  HRESULT hr = OpenTemporaryDocument(file_name, &document);
  if (FAILED(hr)) return hr;
  // The objects held so far leave when the read is done; memory running out
  // is no fault of the file, and then they stay as they were.
  ObjectTable previous;
  previous.swap(objects_);
  ObjectsChanged();
  const ULONG previous_version = version_;
  hr = ReadTemporaryDocument(*document, this);
  if (hr == E_OUTOFMEMORY) {
    objects_.swap(previous);
    ObjectsChanged();
    version_ = previous_version;
    return hr;
  }
  objects_.ShrinkToFit();  // the array's growth is not needed any more
  return hr;
}

// The whole file is built in memory and then replaces the old one
// atomically; a file that cannot be written is reported and the old file
// stays as it was.
HRESULT ZelXmlTemporaryStorage::Save(LPCOLESTR file_name, BOOL) {
  if (!file_name) return E_POINTER;
  std::string full_path;
  try {
    if (FAILED(comrt::GetFullPath(comrt::Utf16ToUtf8(file_name), &full_path))) return E_FAIL;
    XmlOutput output;
    HRESULT hr = output.OpenFile(full_path);  // streamed to the temporary file
    if (FAILED(hr)) return hr;
    XmlTextWriter writer(&output);
    hr = WriteTemporaryDocument(*this, &writer);
    if (FAILED(hr)) return hr;
    return output.Commit();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ZelXmlTemporaryStorage::SaveCompleted(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetCurFile(LPOLESTR*) { return E_NOTIMPL; }

// --- IzelStorage -------------------------------------------------------------

HRESULT ZelXmlTemporaryStorage::GetURL(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::SetLocale(zelLocale) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetLocale(zelLocale*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::CreateClassQuery(REFGUID, BOOL, zelQueryOperator, IzelQuery**) {
  return E_NOTIMPL;
}
HRESULT ZelXmlTemporaryStorage::CreateObjectQuery(REFGUID, BOOL, zelQueryOperator, IzelQuery**) {
  return E_NOTIMPL;
}

// Classes are not created here. An absent class is not found before the out
// pointer is looked at.
HRESULT ZelXmlTemporaryStorage::GetClass(REFGUID clsid, IzelClass** clazz) {
  auto found = classes_.find(clsid);
  if (found == classes_.end()) return ZEL_E_CLASSNOTFOUND;
  if (!clazz) return E_POINTER;
  return found->second->QueryInterface(IID_IzelClass, reinterpret_cast<void**>(clazz));
}

HRESULT ZelXmlTemporaryStorage::EnumClasses(IzelQuery*, IzelEnumID** classes) {
  return MakeCursorEnumerator<ClassIds>(static_cast<IzelStorage*>(this), &classes_, classes);
}

HRESULT ZelXmlTemporaryStorage::AddObserver(ULONG, REFGUID, IzelStorageObserver*) {
  return E_NOTIMPL;
}
HRESULT ZelXmlTemporaryStorage::RemoveObserver(IzelStorageObserver*) { return E_NOTIMPL; }

// Nothing is written before Save, so there is nothing to commit or revert.
HRESULT ZelXmlTemporaryStorage::Commit(ULONG, IzelError**) { return S_OK; }
HRESULT ZelXmlTemporaryStorage::Revert() { return S_OK; }

HRESULT ZelXmlTemporaryStorage::ExportToFile(ULONG, const GUID*, LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::ImportFromFile(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::ReserveSpace(REFGUID, ULONG) { return E_NOTIMPL; }

// Any class id is accepted; its class is created on first use. The object
// gets a new id and no values.
HRESULT ZelXmlTemporaryStorage::CreateInstance(REFGUID clsid, BOOL, IzelObject** instance) {
  if (!instance) return E_POINTER;
  comrt::ComPtr<ZelXmlTemporaryClass> clazz;
  HRESULT hr = FindOrCreateClass(clsid, &clazz);
  if (FAILED(hr)) return hr;
  *instance = nullptr;
  GUID id = GUID_NULL;
  hr = CoCreateGuid(&id);
  if (FAILED(hr)) return hr;
  comrt::ComPtr<ZelXmlTemporaryObject> object;
  hr = CreateObject(&object);
  if (FAILED(hr)) return hr;
  hr = object->Init(this, clazz.Get(), id);
  if (FAILED(hr)) return hr;
  hr = PutObject(object.Get());
  if (FAILED(hr)) return hr;
  return object->QueryInterface(IID_IzelObject, reinterpret_cast<void**>(instance));
}

HRESULT ZelXmlTemporaryStorage::CreateInstances(REFGUID, ULONG, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::AddObjectAsRemote(IzelObject*) { return E_NOTIMPL; }

// The object's class keeps what it learnt from the object.
HRESULT ZelXmlTemporaryStorage::RemoveObject(REFGUID objid, IzelError**) {
  comrt::ComPtr<ZelXmlTemporaryObject> removed = objects_.Take(objid);
  if (!removed) return ZEL_E_OBJECTNOTFOUND;
  ObjectsChanged();
  return S_OK;
}

HRESULT ZelXmlTemporaryStorage::RemoveObjects(ULONG, const GUID*) { return E_NOTIMPL; }

HRESULT ZelXmlTemporaryStorage::GetObject(REFGUID objid, IzelObject** object) {
  if (!object) return E_POINTER;
  ZelXmlTemporaryObject* found = objects_.Find(objid);
  if (!found) return ZEL_E_OBJECTNOTFOUND;
  return found->QueryInterface(IID_IzelObject, reinterpret_cast<void**>(object));
}

HRESULT ZelXmlTemporaryStorage::GetObjects(ULONG, const GUID*, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectI32Value(REFGUID, ULONG, LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectU32Value(REFGUID, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectF64Value(REFGUID, ULONG, double*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectStringValue(REFGUID, ULONG, LPOLESTR*) {
  return E_NOTIMPL;
}
HRESULT ZelXmlTemporaryStorage::GetObjectGuidValue(REFGUID, ULONG, GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectReferenceValue(REFGUID, ULONG, IzelObject**) {
  return E_NOTIMPL;
}

HRESULT ZelXmlTemporaryStorage::EnumObjects(IzelQuery*, IzelEnumID** objects) {
  return MakeCursorEnumerator<ObjectIds>(static_cast<IzelStorage*>(this), &objects_, objects);
}

HRESULT ZelXmlTemporaryStorage::AddIndex(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::RemoveIndex(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::UpdateIndices() { return E_NOTIMPL; }

// --- IzelStorageVersion ------------------------------------------------------

HRESULT ZelXmlTemporaryStorage::SetStorageVersion(ULONG version) {
  version_ = version;
  return S_OK;
}

HRESULT ZelXmlTemporaryStorage::GetStorageVersion(ULONG* version) {
  if (!version) return E_POINTER;
  *version = version_;
  return S_OK;
}

}  // namespace zelxml
