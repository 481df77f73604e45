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

// What the storage's object table holds under id, as the IzelObject a cell
// caches; null for none. The null id names no object, even when a file gave
// that id to one.
IzelObject* TableObject(const ZelXmlTemporaryStorage& storage, const GUID& id) {
  if (IsNullGuid(id)) return nullptr;
  ZelXmlTemporaryObject* found = storage.FindObject(id);
  return found ? static_cast<IzelObject*>(found) : nullptr;
}

// Brings the cached objects of a reference record's cells up to what the
// storage's table holds and records the table's generation. E_OUTOFMEMORY.
HRESULT RefreshStaleCells(const ZelXmlTemporaryStorage& storage, RecordView& record) {
  if (record.Type() == zelReferenceType) {
    ReferenceCell cell;
    HRESULT hr = record.ReadReferenceCell(nullptr, &cell);
    if (FAILED(hr)) return hr;
    hr = record.WriteReferenceCell({cell.object_id, TableObject(storage, cell.object_id)});
    if (FAILED(hr)) return hr;
  } else {
    std::span<const ReferenceCell> view;
    HRESULT hr = record.ViewArray(&view);
    if (FAILED(hr)) return hr;
    const bool stale = std::any_of(view.begin(), view.end(), [&](const ReferenceCell& cell) {
      return TableObject(storage, cell.object_id) != cell.object;
    });
    if (stale) {
      std::vector<ReferenceCell> cells;
      try {
        cells.assign(view.begin(), view.end());
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      for (ReferenceCell& cell : cells) cell.object = TableObject(storage, cell.object_id);
      hr = record.WriteArray(std::move(cells));
      if (FAILED(hr)) return hr;
    }
  }
  record.SetVerifiedGeneration(storage.ObjectsGeneration());
  return S_OK;
}

// Brings the cells up to date unless the record was verified at the table's
// current generation, as most reads find it. A cached object holds no
// reference: the table keeps it alive, and since the table has not changed
// since, it still holds it. E_OUTOFMEMORY.
HRESULT RefreshCells(const ZelXmlTemporaryStorage& storage, RecordView& record) {
  if (record.VerifiedGeneration() == storage.ObjectsGeneration()) return S_OK;
  return RefreshStaleCells(storage, record);
}

// The object of a refreshed cell, with one reference for the caller. Only
// RefreshStaleCells caches objects, and those come from the storage's table,
// so a cached object is a ZelXmlTemporaryObject and is counted directly.
HRESULT HandOut(const ReferenceCell& cell, IzelObject** object) {
  if (!cell.object) return ZEL_E_OBJECTNOTFOUND;
  static_cast<ZelXmlTemporaryObject*>(cell.object)->AddRef();
  *object = cell.object;
  return S_OK;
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
  // The objects of one storage share the shapes of their value lists.
  if (storage && values_.empty()) values_ = ValueList(storage->ObjectRoot());
  return S_OK;
}

HRESULT ZelXmlTemporaryObject::AddNewValue(ULONG aid, zelAttributeType type, RecordView* record) {
  HRESULT hr = values_.Emplace(aid, type, record);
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
                     [&](RecordView& r) { return r.WriteReferenceCell(cell); });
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
                     [&](RecordView& r) { return r.WriteArray(std::move(cells)); });
}

HRESULT ZelXmlTemporaryObject::GetReference(ULONG aid, IzelObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return ReadValue(aid, [&](RecordView& r) {
    if (r.Type() != zelReferenceType) return ZEL_E_TYPEMISMATCH;
    ZelXmlTemporaryStorage* storage = storage_.Get();
    if (!storage) return E_FAIL;
    HRESULT hr = RefreshCells(*storage, r);
    if (FAILED(hr)) return hr;
    return HandOut(r.StoredCell(), object);
  });
}

HRESULT ZelXmlTemporaryObject::GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects,
                                                 ULONG* fetched) {
  if (MissingArray(count, objects) || (count == 0 && !fetched)) return E_POINTER;
  return ReadValue(aid, [&](RecordView& r) {
    std::span<const ReferenceCell> cells;
    HRESULT hr = r.ViewArray(&cells);
    if (FAILED(hr)) return hr;
    const ULONG held = static_cast<ULONG>(cells.size());
    const ULONG wanted = std::min(count, held);
    if (wanted != 0) {
      ZelXmlTemporaryStorage* storage = storage_.Get();
      if (!storage) return E_FAIL;
      hr = RefreshCells(*storage, r);
      if (FAILED(hr)) return hr;
      r.ViewArray(&cells);
    }
    for (ULONG i = 0; i < wanted; ++i) {
      hr = HandOut(cells[i], &objects[i]);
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

HRESULT ZelXmlTemporaryObject::AppendReference(ULONG aid, IzelObject* object) {
  if (!object) return E_POINTER;
  ReferenceCell cell;
  HRESULT hr = object->GetID(&cell.object_id);
  if (FAILED(hr)) return hr;
  return ChangeValue(aid, zelReferenceArrayType,
                     [&](RecordView& r) { return r.AppendElement(cell); });
}

// A value the object does not hold has no element to remove: it is looked
// up without being made.
HRESULT ZelXmlTemporaryObject::RemoveReference(ULONG aid, IzelObject* object) {
  if (!object) return E_POINTER;
  GUID id = GUID_NULL;
  HRESULT hr = object->GetID(&id);
  if (FAILED(hr)) return hr;
  RecordView record = values_.Find(aid);
  if (!record) return ZEL_E_OBJECTNOTFOUND;
  std::span<const ReferenceCell> cells;
  hr = record.ViewArray(&cells);
  if (FAILED(hr)) return hr;
  const auto found = std::find_if(cells.begin(), cells.end(), [&id](const ReferenceCell& cell) {
    return cell.object_id == id;
  });
  if (found == cells.end()) return ZEL_E_OBJECTNOTFOUND;
  return record.EraseElement<ReferenceCell>(static_cast<std::size_t>(found - cells.begin()));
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
