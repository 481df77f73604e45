// The IzelObject reference values of a class and its other IzelObject
// operations; the other value methods are ValueMethods' (model/value_methods.h).
// A successful setter sets the class's changed flag only; the first use of an
// attribute (FindOrCreateValue) also marks the storage.
#include "model/class.h"
#include "model/reference_values.h"

namespace zelxml {

HRESULT ZelXmlClass::SetReference(ULONG aid, IzelObject* object) {
  return ChangeValue(aid, zelReferenceType, [&](RecordView& r) {
    return reference_ops::Set(r, {this, nullptr}, object);
  });
}

HRESULT ZelXmlClass::SetReferenceArray(ULONG aid, ULONG count, IzelObject* const* objects) {
  if (count != 0 && !objects) return E_INVALIDARG;
  return ChangeValue(aid, zelReferenceArrayType, [&](RecordView& r) {
    return reference_ops::SetArray(r, {this, nullptr}, count, objects);
  });
}

// A reference that the table resolves is stored back into the cell; that
// changes no value, so nothing is marked.
HRESULT ZelXmlClass::GetReference(ULONG aid, IzelObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  bool resolved = false;
  return ReadValue(aid, [&](RecordView& r) {
    return reference_ops::Get(r, {this, nullptr}, object, &resolved);
  });
}

HRESULT ZelXmlClass::GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects,
                                       ULONG* fetched) {
  if (!fetched) return E_POINTER;
  bool resolved = false;
  return ReadValue(aid, [&](RecordView& r) {
    return reference_ops::GetArray(r, {this, nullptr}, count, objects, fetched, &resolved);
  });
}

HRESULT ZelXmlClass::AppendReference(ULONG aid, IzelObject* object) {
  return ChangeValue(aid, zelReferenceArrayType, [&](RecordView& r) {
    return reference_ops::Append(r, {this, nullptr}, object);
  });
}

HRESULT ZelXmlClass::RemoveReference(ULONG aid, IzelObject* object) {
  return ChangeValue(aid, zelReferenceArrayType, [&](RecordView& r) {
    return reference_ops::Remove(r, {this, nullptr}, object);
  });
}

HRESULT ZelXmlClass::AddToReferenceArray(ULONG, IzelObject* reference) {
  return reference ? E_NOTIMPL : E_POINTER;
}
HRESULT ZelXmlClass::RemoveFromReferenceArray(ULONG, IzelObject* reference) {
  return reference ? E_NOTIMPL : E_POINTER;
}

HRESULT ZelXmlClass::GetReferenceArrayAsEnum(IzelQuery*, ULONG, IzelEnumID** refs) {
  if (!refs) return E_POINTER;
  *refs = nullptr;
  return E_NOTIMPL;
}

HRESULT ZelXmlClass::Clone(BOOL, IzelObject** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  return E_NOTIMPL;
}

HRESULT ZelXmlClass::SetAccess(ULONG) { return E_NOTIMPL; }

}  // namespace zelxml
