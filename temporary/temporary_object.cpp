#include "temporary/temporary_object.h"

#include <algorithm>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "temporary/temporary_class.h"
#include "temporary/temporary_storage.h"

namespace zelxml {
namespace {

// The object a reference names, through the storage's object table. The null
// id names no object, even when a file gave that id to one.
HRESULT FindReferenced(ZelXmlTemporaryStorage* storage, const GUID& id, IzelObject** object) {
  if (IsNullGuid(id)) return ZEL_E_OBJECTNOTFOUND;
  return storage->GetObject(id, object);
}

}  // namespace

HRESULT ZelXmlTemporaryObject::Init(ZelXmlTemporaryStorage* storage, ZelXmlTemporaryClass* clazz,
                                    REFGUID id) {
  try {
    storage_ = storage ? storage->Link() : WeakLink<ZelXmlTemporaryStorage>();
    class_ =
        clazz ? WeakLink<ZelXmlTemporaryClass>(clazz->Anchor()) : WeakLink<ZelXmlTemporaryClass>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  id_ = id;
  return S_OK;
}

HRESULT ZelXmlTemporaryObject::FindOrAddValue(ULONG aid, zelAttributeType type,
                                              ValueRecord** record) {
  *record = values_.Find(aid);
  return *record ? S_OK : AddNewValue(aid, type, record);
}

HRESULT ZelXmlTemporaryObject::AddNewValue(ULONG aid, zelAttributeType type, ValueRecord** record) {
  HRESULT hr = values_.Append(ValueRecord(aid, type), record);
  if (FAILED(hr)) return hr;
  // The value is kept whether or not the class can learn the attribute.
  if (ZelXmlTemporaryClass* clazz = Class()) (void)clazz->RegisterAttribute(aid, type);
  return S_OK;
}

// The objects of a class mostly hold a value of each attribute the class has
// learnt: the first append makes room for as many.
HRESULT ZelXmlTemporaryObject::AppendValue(ValueRecord&& record) {
  const ULONG aid = record.AttributeId();
  const zelAttributeType type = record.Type();
  if (values_.empty()) {
    if (ZelXmlTemporaryClass* clazz = Class()) {
      HRESULT hr = values_.Reserve(clazz->AttributeCount());
      if (FAILED(hr)) return hr;
    }
  }
  HRESULT hr = values_.Append(std::move(record));
  if (FAILED(hr)) return hr;
  if (ZelXmlTemporaryClass* clazz = Class()) (void)clazz->RegisterAttribute(aid, type);
  return S_OK;
}

// --- IzelObject ------------------------------------------------------------

HRESULT ZelXmlTemporaryObject::GetID(GUID* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT ZelXmlTemporaryObject::GetClass(IzelClass** clazz) {
  if (!clazz) return E_POINTER;
  *clazz = nullptr;
  ZelXmlTemporaryClass* owner = Class();
  if (!owner) return E_FAIL;
  return owner->QueryInterface(IID_IzelClass, reinterpret_cast<void**>(clazz));
}

HRESULT ZelXmlTemporaryObject::IsType(ULONG, const GUID*, ULONG*) { return E_FAIL; }

HRESULT ZelXmlTemporaryObject::Check(IzelError** error) {
  if (!error) return E_POINTER;
  *error = nullptr;
  return E_NOTIMPL;
}

HRESULT ZelXmlTemporaryObject::Commit(IzelError** error) {
  if (!error) return E_POINTER;
  *error = nullptr;
  return E_NOTIMPL;
}

HRESULT ZelXmlTemporaryObject::Revert() { return E_NOTIMPL; }

HRESULT ZelXmlTemporaryObject::EnumAttributes(IzelEnumAttributeID** ids) {
  return MakeCursorEnumerator<ValueIdEnumerator>(Identity(), &values_, ids);
}

// --- Reference values ------------------------------------------------------

// A reference value keeps the object's id only; no reference to the object
// is held.
HRESULT ZelXmlTemporaryObject::SetReference(ULONG aid, IzelObject* object) {
  if (!object) return E_POINTER;
  ReferenceCell cell;
  HRESULT hr = object->GetID(&cell.object_id);
  if (FAILED(hr)) return hr;
  return ChangeValue(aid, zelReferenceType,
                     [&](ValueRecord& r) { return r.WriteReferenceCell(cell); });
}

// Every id is asked for before the record is touched, so a failure stores
// nothing.
HRESULT ZelXmlTemporaryObject::SetReferenceArray(ULONG aid, ULONG count,
                                                 IzelObject* const* objects) {
  if (MissingArray(count, objects)) return E_POINTER;
  if (HasNullElement(count, objects)) return E_POINTER;
  std::vector<ReferenceCell> cells;
  try {
    cells.resize(count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (ULONG i = 0; i < count; ++i) {
    HRESULT hr = objects[i]->GetID(&cells[i].object_id);
    if (FAILED(hr)) return hr;
  }
  return ChangeValue(aid, zelReferenceArrayType,
                     [&](ValueRecord& r) { return r.WriteArray(std::move(cells)); });
}

HRESULT ZelXmlTemporaryObject::GetReference(ULONG aid, IzelObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return ReadValue(aid, [&](ValueRecord& r) {
    ReferenceCell cell;
    HRESULT hr = r.ReadReferenceCell(nullptr, &cell);
    if (FAILED(hr)) return hr;
    ZelXmlTemporaryStorage* storage = storage_.Get();
    if (!storage) return E_FAIL;
    return FindReferenced(storage, cell.object_id, object);
  });
}

HRESULT ZelXmlTemporaryObject::GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects,
                                                 ULONG* fetched) {
  if (MissingArray(count, objects) || (count == 0 && !fetched)) return E_POINTER;
  return ReadValue(aid, [&](ValueRecord& r) {
    std::span<const ReferenceCell> cells;
    HRESULT hr = r.ViewArray(&cells);
    if (FAILED(hr)) return hr;
    const ULONG held = static_cast<ULONG>(cells.size());
    const ULONG wanted = std::min(count, held);
    ZelXmlTemporaryStorage* storage = storage_.Get();
    if (wanted != 0 && !storage) return E_FAIL;
    for (ULONG i = 0; i < wanted; ++i) {
      hr = FindReferenced(storage, cells[i].object_id, &objects[i]);
      if (FAILED(hr)) {
        // The caller receives nothing from a failed call.
        for (ULONG j = 0; j < i; ++j) std::exchange(objects[j], nullptr)->Release();
        return hr;
      }
    }
    if (fetched) *fetched = held;
    return held < count ? S_FALSE : S_OK;
  });
}

HRESULT ZelXmlTemporaryObject::AddToReferenceArray(ULONG, IzelObject* reference) {
  return reference ? E_NOTIMPL : E_POINTER;
}

HRESULT ZelXmlTemporaryObject::RemoveFromReferenceArray(ULONG, IzelObject* reference) {
  return reference ? E_NOTIMPL : E_POINTER;
}

HRESULT ZelXmlTemporaryObject::GetReferenceArrayAsEnum(IzelQuery*, ULONG, IzelEnumID**) {
  return E_NOTIMPL;
}

HRESULT ZelXmlTemporaryObject::Clone(BOOL, IzelObject**) { return E_NOTIMPL; }

HRESULT ZelXmlTemporaryObject::GetAccess(ULONG* access) {
  if (!access) return E_POINTER;
  *access = kZelAccessReadWrite;
  return S_OK;
}

HRESULT ZelXmlTemporaryObject::SetAccess(ULONG) { return E_NOTIMPL; }

HRESULT ZelXmlTemporaryObject::GetStorage(IzelStorage** storage) {
  if (!storage) return E_POINTER;
  *storage = nullptr;
  ZelXmlTemporaryStorage* owner = storage_.Get();
  if (!owner) return E_FAIL;
  return owner->QueryInterface(IID_IzelStorage, reinterpret_cast<void**>(storage));
}

}  // namespace zelxml
