// The IzelObject value operations of a class: its class-level values. A
// successful setter sets the class's changed flag only; the first use of an
// attribute (FindOrCreateValue) also marks the storage.
#include "model/class.h"
#include "model/reference_values.h"
#include "model/value_operations.h"

namespace zelxml {

template <class Op>
HRESULT ZelXmlClass::WithValue(ULONG aid, Op op) {
  ValueRecord* record = nullptr;
  HRESULT hr = FindOrCreateValue(aid, &record);
  if (FAILED(hr)) return hr;
  return op(*record);
}

template <class Op>
HRESULT ZelXmlClass::ChangeValue(ULONG aid, Op op) {
  HRESULT hr = WithValue(aid, op);
  if (hr == S_OK) changed_ = true;
  return hr;
}

HRESULT ZelXmlClass::SetI32(ULONG aid, LONG value) {
  return ChangeValue(aid, [&](ValueRecord& r) { return value_ops::SetI32(r, value); });
}
HRESULT ZelXmlClass::SetU32(ULONG aid, ULONG value) {
  return ChangeValue(aid, [&](ValueRecord& r) { return value_ops::SetU32(r, value); });
}
HRESULT ZelXmlClass::SetF64(ULONG aid, double value) {
  return ChangeValue(aid, [&](ValueRecord& r) { return value_ops::SetF64(r, value); });
}
HRESULT ZelXmlClass::SetString(ULONG aid, LPCOLESTR value) {
  return ChangeValue(aid, [&](ValueRecord& r) { return value_ops::SetString(r, value); });
}
HRESULT ZelXmlClass::SetGuid(ULONG aid, REFGUID value) {
  return ChangeValue(aid, [&](ValueRecord& r) { return value_ops::SetGuid(r, value); });
}
HRESULT ZelXmlClass::SetBlob(ULONG aid, IzelBlob*) {
  return ChangeValue(aid, [](ValueRecord& r) { return value_ops::SetBlob(r); });
}
HRESULT ZelXmlClass::SetI32Array(ULONG aid, ULONG count, const LONG* values) {
  return ChangeValue(aid, [&](ValueRecord& r) { return value_ops::SetI32Array(r, count, values); });
}
HRESULT ZelXmlClass::SetU32Array(ULONG aid, ULONG count, const ULONG* values) {
  return ChangeValue(aid, [&](ValueRecord& r) { return value_ops::SetU32Array(r, count, values); });
}
HRESULT ZelXmlClass::SetF64Array(ULONG aid, ULONG count, const double* values) {
  return ChangeValue(aid, [&](ValueRecord& r) { return value_ops::SetF64Array(r, count, values); });
}
HRESULT ZelXmlClass::SetStringArray(ULONG aid, ULONG count, const LPCOLESTR* values) {
  return ChangeValue(aid,
                     [&](ValueRecord& r) { return value_ops::SetStringArray(r, count, values); });
}
HRESULT ZelXmlClass::SetGuidArray(ULONG aid, ULONG count, const GUID* values) {
  return ChangeValue(aid,
                     [&](ValueRecord& r) { return value_ops::SetGuidArray(r, count, values); });
}

HRESULT ZelXmlClass::SetReference(ULONG aid, IzelObject* object) {
  return ChangeValue(aid, [&](ValueRecord& r) {
    return reference_ops::Set(r, {this, nullptr}, object);
  });
}

HRESULT ZelXmlClass::SetReferenceArray(ULONG aid, ULONG count, IzelObject* const* objects) {
  if (count != 0 && !objects) return E_INVALIDARG;
  return ChangeValue(aid, [&](ValueRecord& r) {
    return reference_ops::SetArray(r, {this, nullptr}, count, objects);
  });
}

HRESULT ZelXmlClass::GetI32(ULONG aid, LONG* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, [&](ValueRecord& r) { return value_ops::GetI32(r, value); });
}
HRESULT ZelXmlClass::GetU32(ULONG aid, ULONG* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, [&](ValueRecord& r) { return value_ops::GetU32(r, value); });
}
HRESULT ZelXmlClass::GetF64(ULONG aid, double* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, [&](ValueRecord& r) { return value_ops::GetF64(r, value); });
}
HRESULT ZelXmlClass::GetString(ULONG aid, LPOLESTR* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, [&](ValueRecord& r) { return value_ops::GetString(r, value); });
}
HRESULT ZelXmlClass::GetGuid(ULONG aid, GUID* value) {
  if (!value) return E_POINTER;
  return WithValue(aid, [&](ValueRecord& r) { return value_ops::GetGuid(r, value); });
}
HRESULT ZelXmlClass::GetBlob(ULONG aid, IzelBlob** blob) {
  if (!blob) return E_POINTER;
  return WithValue(aid, [&](ValueRecord& r) { return value_ops::GetBlob(r, blob); });
}
HRESULT ZelXmlClass::GetI32Array(ULONG aid, ULONG count, LONG* values, ULONG* fetched) {
  return WithValue(
      aid, [&](ValueRecord& r) { return value_ops::GetI32Array(r, count, values, fetched); });
}
HRESULT ZelXmlClass::GetU32Array(ULONG aid, ULONG count, ULONG* values, ULONG* fetched) {
  return WithValue(
      aid, [&](ValueRecord& r) { return value_ops::GetU32Array(r, count, values, fetched); });
}
HRESULT ZelXmlClass::GetF64Array(ULONG aid, ULONG count, double* values, ULONG* fetched) {
  return WithValue(
      aid, [&](ValueRecord& r) { return value_ops::GetF64Array(r, count, values, fetched); });
}
HRESULT ZelXmlClass::GetGuidArray(ULONG aid, ULONG count, GUID* values, ULONG* fetched) {
  return WithValue(
      aid, [&](ValueRecord& r) { return value_ops::GetGuidArray(r, count, values, fetched); });
}
HRESULT ZelXmlClass::GetStringArray(ULONG aid, ULONG count, LPOLESTR* values, ULONG* fetched) {
  if (!fetched) return E_POINTER;
  return WithValue(
      aid, [&](ValueRecord& r) { return value_ops::GetStringArray(r, count, values, fetched); });
}

// A reference that the table resolves is stored back into the cell; that
// changes no value, so nothing is marked.
HRESULT ZelXmlClass::GetReference(ULONG aid, IzelObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  bool resolved = false;
  return WithValue(aid, [&](ValueRecord& r) {
    return reference_ops::Get(r, {this, nullptr}, object, &resolved);
  });
}

HRESULT ZelXmlClass::GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects,
                                       ULONG* fetched) {
  if (!fetched) return E_POINTER;
  bool resolved = false;
  return WithValue(aid, [&](ValueRecord& r) {
    return reference_ops::GetArray(r, {this, nullptr}, count, objects, fetched, &resolved);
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
