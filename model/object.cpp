#include "model/object.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "comrt/runtime.h"
#include "model/class.h"
#include "model/meta_attribute.h"
#include "model/reference_values.h"

namespace zelxml {
namespace {

// The deep copy of a referenced object that CopyValue asks for.
class DeepCopier final : public ObjectCopier {
 public:
  HRESULT CopyObject(IzelObject* object, CopyPath* path, comrt::ComPtr<IzelObject>* copy) override {
    comrt::ComPtr<ZelXmlObject> made;
    HRESULT hr = CellObject(object)->CopyObject(path, &made);
    // The caller's pointer is written only after the whole nested copy has succeeded; until then
    // made owns the new object and releases it on failure.
    if (FAILED(hr)) return hr;
    *copy = comrt::ComPtr<IzelObject>(made.Get());
    return S_OK;
  }
};

// A null target yields an empty link, which is how a link is cleared. The new link is built before
// it is assigned, so running out of memory keeps the old one.
template <class T>
HRESULT MakeLink(WeakLink<T>* link, T* target) {
  try {
    *link = target ? WeakLink<T>(target->Anchor()) : WeakLink<T>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Deep copies of values, appended to copies in list order, with references
// resolved through values_table; each copy keeps what it names.
HRESULT CopyValues(ValueList& values, ZelXmlClass* values_table, CopyPath* path,
                   ValueList* copies) {
  HRESULT hr = copies->ReserveLike(values);
  if (FAILED(hr)) return hr;
  // Done while the list is still empty, so that every copy appended below joins a list that
  // already counts references to the objects it names.
  hr = copies->TakeCellReferences();
  if (FAILED(hr)) return hr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    RecordView record = values[i];
    // A cell may cache an object that the table no longer holds. Refreshing first keeps CopyValue
    // from following such a pointer.
    hr = reference_ops::Refresh(record, values_table);
    if (FAILED(hr)) return hr;
    ValueRecord copy;
    CopyContext context;
    context.copier = DeepObjectCopier();
    context.path = path;
    hr = CopyValue(record, context, &copy);
    if (FAILED(hr)) return hr;
    hr = copies->Append(std::move(copy));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

ObjectCopier* DeepObjectCopier() {
  // One shared instance, made on first use; callers must not delete it.
  static DeepCopier copier;
  return &copier;
}

HRESULT QueryModuleObject(IzelObject* object, comrt::ComPtr<ZelXmlObject>* found) {
  if (!object) return E_POINTER;
  void* self = nullptr;
  // An object of another implementation does not know the private id, so the query fails and the
  // caller gets E_INVALIDARG.
  if (FAILED(object->QueryInterface(kZelXmlObjectSelfId, &self)) || !self) return E_INVALIDARG;
  // The query has already added a reference. Attach takes it over; adding another here would leak
  // the object.
  found->Attach(static_cast<ZelXmlObject*>(self));
  return S_OK;
}

// Valid only on a block allocated by Make: the area is addressed as the area_bytes directly behind
// the object, which no other allocation provides.
ZelXmlObject::ZelXmlObject(ShapeRef root, std::uint32_t area_bytes)
    : values_(std::move(root), reinterpret_cast<std::byte*>(this) + sizeof(*this), area_bytes) {}

HRESULT ZelXmlObject::Make(ShapeRef root, std::uint32_t area_bytes,
                           comrt::ComPtr<ZelXmlObject>* made) {
  static_assert(sizeof(ZelXmlObject) % alignof(PayloadHeader) == 0);
  static_assert(sizeof(ZelXmlObject) % 8 == 0, "the area's values are aligned 8");
  // Rounds up to a multiple of 8: 13 becomes 20 and is masked to 16, while 16 becomes 23 and stays
  // 16.
  area_bytes = (area_bytes + 7) & ~7u;
  // Object and area share this block, so the area lives exactly as long as the object and is never
  // freed separately.
  void* block = ::operator new(sizeof(ZelXmlObject) + area_bytes, std::nothrow);
  if (!block) return E_OUTOFMEMORY;
  *made = comrt::ComPtr<ZelXmlObject>(new (block) ZelXmlObject(std::move(root), area_bytes));
  return S_OK;
}

// The copies are made before anything of this object is set, so a failure
// leaves it as it was. Every record of an object without a home keeps what
// it names (model/object.h).
HRESULT ZelXmlObject::InitObject(ZelXmlClass* clazz, REFGUID id, ValueList* values,
                                 ZelXmlClass* values_table, CopyPath* path) {
  if (!values) return SetClassAndId(clazz, id);
  // The scratch list grows from the same shape root as values_, which it replaces at the end.
  ValueList copies{ShapeRef(values_.Root())};
  HRESULT hr = CopyValues(*values, values_table, path, &copies);
  if (FAILED(hr)) return hr;
  hr = SetClassAndId(clazz, id);
  if (FAILED(hr)) return hr;
  values_ = std::move(copies);
  return S_OK;
}

HRESULT ZelXmlObject::SetClassAndId(ZelXmlClass* clazz, REFGUID id) {
  // The link is the only step that can fail, so it comes before the id; otherwise a failure could
  // leave a new id with the old class.
  HRESULT hr = MakeLink(&class_, clazz);
  if (FAILED(hr)) return hr;
  object_id_ = id;
  return S_OK;
}

HRESULT ZelXmlObject::CopyObject(CopyPath* path, comrt::ComPtr<ZelXmlObject>* copy) {
  ZelXmlClass* clazz = Class();
  if (!clazz) return E_FAIL;
  GUID id = GUID_NULL;
  HRESULT hr = UuidCreate(&id);
  if (FAILED(hr)) return hr;
  comrt::ComPtr<ZelXmlObject> made;
  hr = Make(ShapeRef(values_.Root()), values_.PayloadBytes(), &made);
  if (FAILED(hr)) return hr;
  // References are resolved through the home class of the source, or through none if it has no
  // home. The copy itself gets neither home class nor storage.
  hr = made->InitObject(clazz, id, &values_, HomeClass(), path);
  if (FAILED(hr)) return hr;
  *copy = std::move(made);
  return S_OK;
}

HRESULT ZelXmlObject::SetStorage(StorageLink* storage) {
  try {
    storage_ = storage ? storage->Link() : WeakLink<StorageLink>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlObject::SetHomeClass(ZelXmlClass* home) { return MakeLink(&home_class_, home); }

// An object read from a file usually holds a value for each attribute of its
// class, which holds one too: the first append makes room for as many.
HRESULT ZelXmlObject::AppendValue(ValueRecord&& record) {
  ValueList* values = nullptr;
  HRESULT hr = ValuesToFill(&values);
  if (FAILED(hr)) return hr;
  return values->Append(std::move(record));
}

HRESULT ZelXmlObject::ValuesToFill(ValueList** values) {
  // Room is made only for an empty list. If the class is gone, the list is handed out without
  // reserving, since the class's values serve merely as a size estimate.
  if (values_.empty()) {
    if (ZelXmlClass* clazz = Class()) {
      HRESULT hr = values_.ReserveLike(clazz->Values());
      if (FAILED(hr)) return hr;
    }
  }
  *values = &values_;
  return S_OK;
}

HRESULT ZelXmlObject::HoldWhatItNames() {
  if (values_.HoldsCellReferences()) return S_OK;
  for (RecordView record : values_) {
    // With no table to resolve through, this drops pointers cached without a reference. It must
    // precede TakeCellReferences, which would otherwise count objects that may be gone.
    HRESULT hr = reference_ops::Refresh(record, nullptr);
    if (FAILED(hr)) return hr;
  }
  return values_.TakeCellReferences();
}

// A record made for an object without a home joins a list that keeps what
// it names.
HRESULT ZelXmlObject::CreateValue(ULONG aid, RecordView* record) {
  ZelXmlClass* clazz = Class();
  if (!clazz) return E_FAIL;
  ZelXmlMetaAttribute* meta = nullptr;
  if (FAILED(clazz->FindMetaAttribute(aid, true, &meta))) {
    return clazz->AttributeNotDefined(aid, CLSID_ZelXmlStorage);
  }
  if (!HomeClass()) {
    HRESULT hr = HoldWhatItNames();
    if (FAILED(hr)) return hr;
  }
  return values_.Emplace(aid, meta->Fields().type, record);
}

void ZelXmlObject::MarkChanged() {
  if (ZelXmlClass* home = HomeClass()) home->MarkDirty(true);
}

// --- IzelObject ------------------------------------------------------------

HRESULT ZelXmlObject::GetID(GUID* id) {
  if (!id) return E_POINTER;
  *id = object_id_;
  return S_OK;
}

HRESULT ZelXmlObject::GetClass(IzelClass** clazz) {
  if (!clazz) return E_POINTER;
  *clazz = nullptr;
  ZelXmlClass* owner = Class();
  if (!owner) return E_FAIL;
  return owner->QueryInterface(IID_IzelClass, reinterpret_cast<void**>(clazz));
}

HRESULT ZelXmlObject::IsType(ULONG count, const GUID* types, ULONG* index) {
  ZelXmlClass* owner = Class();
  if (!owner) return E_FAIL;
  return owner->IsType(count, types, index);
}

HRESULT ZelXmlObject::Check(IzelError** error) {
  if (!error) return E_POINTER;
  *error = nullptr;
  return E_NOTIMPL;
}

HRESULT ZelXmlObject::Commit(IzelError** error) {
  if (!error) return E_POINTER;
  *error = nullptr;
  return E_NOTIMPL;
}

HRESULT ZelXmlObject::Revert() { return E_NOTIMPL; }

HRESULT ZelXmlObject::EnumAttributes(IzelEnumAttributeID** ids) {
  // The enumerator reads values_ in place; passing the identity as owner keeps this object, and so
  // the list, alive while the enumerator exists.
  return MakeCursorEnumerator<ValueIdEnumerator>(Identity(), &values_, ids);
}

HRESULT ZelXmlObject::SetReference(ULONG aid, IzelObject* object) {
  return ChangeValue(aid, zelReferenceType, [&](RecordView& r) {
    return reference_ops::Set(r, {HomeClass(), this}, object);
  });
}

HRESULT ZelXmlObject::SetReferenceArray(ULONG aid, ULONG count, IzelObject* const* objects) {
  // A null array is accepted only with a count of 0, which sets an empty array.
  if (count != 0 && !objects) return E_INVALIDARG;
  return ChangeValue(aid, zelReferenceArrayType, [&](RecordView& r) {
    return reference_ops::SetArray(r, {HomeClass(), this}, count, objects);
  });
}

// A cell that learnt its object from the home class's table marks the home
// class changed, as every stored-back reference does.
HRESULT ZelXmlObject::GetReference(ULONG aid, IzelObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  bool resolved = false;
  HRESULT hr = ReadValue(aid, [&](RecordView& r) {
    return reference_ops::Get(r, {HomeClass(), this}, object, &resolved);
  });
  // Tested whatever hr says, because a cell may have stored its object even if the call then
  // failed.
  if (resolved) MarkChanged();
  return hr;
}

HRESULT ZelXmlObject::GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects,
                                        ULONG* fetched) {
  if (!fetched) return E_POINTER;
  bool resolved = false;
  HRESULT hr = ReadValue(aid, [&](RecordView& r) {
    return reference_ops::GetArray(r, {HomeClass(), this}, count, objects, fetched, &resolved);
  });
  if (resolved) MarkChanged();
  return hr;
}

HRESULT ZelXmlObject::AppendReference(ULONG aid, IzelObject* object) {
  return ChangeValue(aid, zelReferenceArrayType, [&](RecordView& r) {
    return reference_ops::Append(r, {HomeClass(), this}, object);
  });
}

HRESULT ZelXmlObject::RemoveReference(ULONG aid, IzelObject* object) {
  return ChangeValue(aid, zelReferenceArrayType, [&](RecordView& r) {
    return reference_ops::Remove(r, {HomeClass(), this}, object);
  });
}

HRESULT ZelXmlObject::AddToReferenceArray(ULONG, IzelObject* reference) {
  return reference ? E_NOTIMPL : E_POINTER;
}
HRESULT ZelXmlObject::RemoveFromReferenceArray(ULONG, IzelObject* reference) {
  return reference ? E_NOTIMPL : E_POINTER;
}
HRESULT ZelXmlObject::GetReferenceArrayAsEnum(IzelQuery*, ULONG, IzelEnumID**) { return E_NOTIMPL; }
HRESULT ZelXmlObject::Clone(BOOL, IzelObject**) { return E_NOTIMPL; }

HRESULT ZelXmlObject::GetAccess(ULONG* access) {
  if (!access) return E_POINTER;
  // The home class decides the access; an object without one reports read-write.
  if (ZelXmlClass* home = HomeClass()) return home->GetAccess(access);
  *access = kZelAccessReadWrite;
  return S_OK;
}

HRESULT ZelXmlObject::SetAccess(ULONG) { return E_NOTIMPL; }

HRESULT ZelXmlObject::GetStorage(IzelStorage** storage) {
  if (!storage) return E_POINTER;
  *storage = nullptr;
  StorageLink* owner = Storage();
  if (!owner) return E_FAIL;
  return owner->QueryStorage(storage);
}

}  // namespace zelxml
