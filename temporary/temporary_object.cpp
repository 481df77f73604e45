#include "temporary/temporary_object.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "model/value_operations.h"
#include "temporary/temporary_class.h"
#include "temporary/temporary_storage.h"

namespace zelxml {
namespace {

template <class T>
bool HasNull(ULONG count, T* const* pointers) {
  return std::find(pointers, pointers + count, nullptr) != pointers + count;
}

// A null array is refused only when it would be read or written.
bool MissingArray(ULONG count, const void* array) { return count != 0 && !array; }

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
  *record = nullptr;
  for (const auto& entry : values_) {
    if (entry->AttributeId() == aid) {
      *record = entry.get();
      return S_OK;
    }
  }
  try {
    values_.push_back(std::make_unique<ValueRecord>(aid, type));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *record = values_.back().get();
  // The value is kept whether or not the class can learn the attribute.
  if (ZelXmlTemporaryClass* clazz = Class()) (void)clazz->RegisterAttribute(aid, type);
  return S_OK;
}

HRESULT ZelXmlTemporaryObject::AppendValue(ValueRecord record) {
  const ULONG aid = record.AttributeId();
  const zelAttributeType type = record.Type();
  try {
    values_.push_back(std::make_unique<ValueRecord>(std::move(record)));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (ZelXmlTemporaryClass* clazz = Class()) (void)clazz->RegisterAttribute(aid, type);
  return S_OK;
}

template <class Op>
HRESULT ZelXmlTemporaryObject::WithValue(ULONG aid, zelAttributeType type, Op op) {
  ValueRecord* record = nullptr;
  HRESULT hr = FindOrAddValue(aid, type, &record);
  if (FAILED(hr)) return hr;
  return op(*record);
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

// --- Setters ---------------------------------------------------------------

HRESULT ZelXmlTemporaryObject::SetI32(ULONG aid, LONG value) {
  return WithValue(aid, zelI32Type, [&](ValueRecord& r) { return value_ops::SetI32(r, value); });
}

HRESULT ZelXmlTemporaryObject::SetU32(ULONG aid, ULONG value) {
  return WithValue(aid, zelU32Type, [&](ValueRecord& r) { return value_ops::SetU32(r, value); });
}

HRESULT ZelXmlTemporaryObject::SetF64(ULONG aid, double value) {
  return WithValue(aid, zelF64Type, [&](ValueRecord& r) { return value_ops::SetF64(r, value); });
}

HRESULT ZelXmlTemporaryObject::SetString(ULONG aid, LPCOLESTR value) {
  if (!value) return E_POINTER;
  return WithValue(aid, zelStringType,
                   [&](ValueRecord& r) { return value_ops::SetString(r, value); });
}

HRESULT ZelXmlTemporaryObject::SetGuid(ULONG aid, REFGUID value) {
  return WithValue(aid, zelGuidType, [&](ValueRecord& r) { return value_ops::SetGuid(r, value); });
}

HRESULT ZelXmlTemporaryObject::SetBlob(ULONG aid, IzelBlob*) {
  return WithValue(aid, zelUnspecifiedType, [](ValueRecord& r) { return value_ops::SetBlob(r); });
}

HRESULT ZelXmlTemporaryObject::SetI32Array(ULONG aid, ULONG count, const LONG* values) {
  if (MissingArray(count, values)) return E_POINTER;
  return WithValue(aid, zelI32ArrayType,
                   [&](ValueRecord& r) { return value_ops::SetI32Array(r, count, values); });
}

HRESULT ZelXmlTemporaryObject::SetU32Array(ULONG aid, ULONG count, const ULONG* values) {
  if (MissingArray(count, values)) return E_POINTER;
  return WithValue(aid, zelU32ArrayType,
                   [&](ValueRecord& r) { return value_ops::SetU32Array(r, count, values); });
}

HRESULT ZelXmlTemporaryObject::SetF64Array(ULONG aid, ULONG count, const double* values) {
  if (MissingArray(count, values)) return E_POINTER;
  return WithValue(aid, zelF64ArrayType,
                   [&](ValueRecord& r) { return value_ops::SetF64Array(r, count, values); });
}

HRESULT ZelXmlTemporaryObject::SetStringArray(ULONG aid, ULONG count, const LPCOLESTR* values) {
  if (MissingArray(count, values)) return E_POINTER;
  if (count != 0 && HasNull(count, values)) return E_POINTER;
  return WithValue(aid, zelStringArrayType,
                   [&](ValueRecord& r) { return value_ops::SetStringArray(r, count, values); });
}

HRESULT ZelXmlTemporaryObject::SetGuidArray(ULONG aid, ULONG count, const GUID* values) {
  if (MissingArray(count, values)) return E_POINTER;
  return WithValue(aid, zelGuidArrayType,
                   [&](ValueRecord& r) { return value_ops::SetGuidArray(r, count, values); });
}

// A reference value keeps the object's id only; no reference to the object
// is held.
HRESULT ZelXmlTemporaryObject::SetReference(ULONG aid, IzelObject* object) {
  if (!object) return E_POINTER;
  ReferenceCell cell;
  HRESULT hr = object->GetID(&cell.object_id);
  if (FAILED(hr)) return hr;
  return WithValue(aid, zelReferenceType,
                   [&](ValueRecord& r) { return r.WriteReferenceCell(cell); });
}

// Every id is asked for before the record is touched, so a failure stores
// nothing.
HRESULT ZelXmlTemporaryObject::SetReferenceArray(ULONG aid, ULONG count,
                                                 IzelObject* const* objects) {
  if (MissingArray(count, objects)) return E_POINTER;
  if (count != 0 && HasNull(count, objects)) return E_POINTER;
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
  return WithValue(aid, zelReferenceArrayType,
                   [&](ValueRecord& r) { return r.WriteArray(std::move(cells)); });
}

// --- Getters ---------------------------------------------------------------

HRESULT ZelXmlTemporaryObject::GetI32(ULONG aid, LONG* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType,
                   [&](ValueRecord& r) { return value_ops::GetI32(r, value); });
}

HRESULT ZelXmlTemporaryObject::GetU32(ULONG aid, ULONG* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType,
                   [&](ValueRecord& r) { return value_ops::GetU32(r, value); });
}

HRESULT ZelXmlTemporaryObject::GetF64(ULONG aid, double* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType,
                   [&](ValueRecord& r) { return value_ops::GetF64(r, value); });
}

HRESULT ZelXmlTemporaryObject::GetString(ULONG aid, LPOLESTR* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType,
                   [&](ValueRecord& r) { return value_ops::GetString(r, value); });
}

HRESULT ZelXmlTemporaryObject::GetGuid(ULONG aid, GUID* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType,
                   [&](ValueRecord& r) { return value_ops::GetGuid(r, value); });
}

HRESULT ZelXmlTemporaryObject::GetBlob(ULONG aid, IzelBlob** blob) {
  if (!blob) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType,
                   [&](ValueRecord& r) { return value_ops::GetBlob(r, blob); });
}

HRESULT ZelXmlTemporaryObject::GetI32Array(ULONG aid, ULONG count, LONG* values, ULONG* fetched) {
  if (MissingArray(count, values)) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType, [&](ValueRecord& r) {
    return value_ops::GetI32Array(r, count, values, fetched);
  });
}

HRESULT ZelXmlTemporaryObject::GetU32Array(ULONG aid, ULONG count, ULONG* values, ULONG* fetched) {
  if (MissingArray(count, values)) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType, [&](ValueRecord& r) {
    return value_ops::GetU32Array(r, count, values, fetched);
  });
}

HRESULT ZelXmlTemporaryObject::GetF64Array(ULONG aid, ULONG count, double* values, ULONG* fetched) {
  if (MissingArray(count, values)) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType, [&](ValueRecord& r) {
    return value_ops::GetF64Array(r, count, values, fetched);
  });
}

HRESULT ZelXmlTemporaryObject::GetGuidArray(ULONG aid, ULONG count, GUID* values, ULONG* fetched) {
  if (MissingArray(count, values)) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType, [&](ValueRecord& r) {
    return value_ops::GetGuidArray(r, count, values, fetched);
  });
}

HRESULT ZelXmlTemporaryObject::GetStringArray(ULONG aid, ULONG count, LPOLESTR* values,
                                              ULONG* fetched) {
  if (!fetched || MissingArray(count, values)) return E_POINTER;
  return WithValue(aid, zelUnspecifiedType, [&](ValueRecord& r) {
    return value_ops::GetStringArray(r, count, values, fetched);
  });
}

HRESULT ZelXmlTemporaryObject::GetReference(ULONG aid, IzelObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return WithValue(aid, zelUnspecifiedType, [&](ValueRecord& r) {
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
  return WithValue(aid, zelUnspecifiedType, [&](ValueRecord& r) {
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
