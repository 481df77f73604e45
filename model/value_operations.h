// The value semantics of the IzelObject setters and getters, on one record.
//
// Every holder (ZelXmlClass, ZelXmlObject, ZelXmlTemporaryObject) answers a
// value setter or getter in three steps; this file is the third:
//
//   1. its own checks before the lookup  (holder)
//   2. its own find-or-create of the record for the attribute id  (holder;
//      its failure is returned as it is)
//   3. the operation on the record  (value_ops, below)
//   4. for a setter that returned S_OK, its own marking of the change  (holder)
//
// | Operation                        | 1. before lookup (holder)  | 3. on the record (here)      |
// |----------------------------------|----------------------------|------------------------------|
// | SetI32/U32/F64/Guid/String       | none                       | type test; store             |
// | SetBlob                          | none                       | mismatch / E_NOTIMPL         |
// | SetI32/U32/F64/Guid/StringArray  | none                       | copy count elements; write   |
// | GetI32/U32/F64/Guid/String       | out null: E_POINTER        | type test; copy out          |
// | GetBlob                          | out null: E_POINTER        | mismatch / E_NOTIMPL         |
// | GetI32/U32/F64/GuidArray         | none                       | copy min(count, n); fetched=n|
// | GetStringArray                   | fetched null: E_POINTER    | as above, copies via zelAlloc|
//
// The holders must make the checks of step 1 before the lookup, so that a
// refused call creates no record. The functions below repeat those checks
// (E_POINTER) only so that they never dereference a null pointer.
//
// Type test: ZEL_E_TYPEMISMATCH unless the record's type is the operation's
// (for the blob operations: unless zelUnspecifiedType, which then gives
// E_NOTIMPL; a zelBlobType record gives ZEL_E_TYPEMISMATCH). The type test
// comes first; then the pointers the caller handed in are checked:
// a null string in SetString, a null element in SetStringArray and a null
// values array with a non-zero count (setters and getters) give E_POINTER and
// are never dereferenced. Out parameters are written only on success.
// E_OUTOFMEMORY leaves the record unchanged.
//
// Reference values (SetReference, GetReference and their arrays) move objects
// in and out of owned-object tables and belong to the holders, on top of the
// cell operations of RecordView.
#pragma once

#include <cstdint>
#include <string_view>

#include "comrt/runtime.h"
#include "model/value_record.h"

namespace zelxml::value_ops {

inline HRESULT SetI32(RecordView& record, LONG value) { return record.StoreI32(value); }
inline HRESULT SetU32(RecordView& record, ULONG value) { return record.StoreU32(value); }
inline HRESULT SetF64(RecordView& record, double value) { return record.StoreF64(value); }
inline HRESULT SetGuid(RecordView& record, REFGUID value) { return record.StoreGuid(value); }
inline HRESULT SetString(RecordView& record, LPCOLESTR value) { return record.StoreString(value); }
// Stores nothing and does not touch the blob.
HRESULT SetBlob(const RecordView& record);

// A sequence of the first count elements (empty when count is 0, when values
// is not read).
HRESULT SetI32Array(RecordView& record, ULONG count, const LONG* values);
HRESULT SetU32Array(RecordView& record, ULONG count, const ULONG* values);
HRESULT SetF64Array(RecordView& record, ULONG count, const double* values);
HRESULT SetGuidArray(RecordView& record, ULONG count, const GUID* values);
// Copies of the first count strings, each up to its terminator.
HRESULT SetStringArray(RecordView& record, ULONG count, const LPCOLESTR* values);

// The getters of one value are inline: with the holder's lookup they make
// the whole of a getter call.
inline HRESULT GetI32(const RecordView& record, LONG* value) { return record.ReadI32(value); }
inline HRESULT GetU32(const RecordView& record, ULONG* value) { return record.ReadU32(value); }
inline HRESULT GetF64(const RecordView& record, double* value) { return record.ReadF64(value); }
inline HRESULT GetGuid(const RecordView& record, GUID* value) { return record.ReadGuid(value); }
// *value = a new copy of the string (the empty string when none) from the
// task allocator (CoTaskMemAlloc); the receiver frees it with CoTaskMemFree.
// The copy takes the stored terminator along (RecordView::ReadString).
[[gnu::always_inline]] inline HRESULT GetString(const RecordView& record, LPOLESTR* value) {
  StoredText text;
  HRESULT hr = record.ReadString(&text);
  if (FAILED(hr)) return hr;
  if (!value) return E_POINTER;
  if (text.size() >= SIZE_MAX / sizeof(OLECHAR)) return E_OUTOFMEMORY;
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return E_OUTOFMEMORY;
  text.CopyTerminatedTo(copy);
  *value = copy;
  return S_OK;
}
// Never writes *blob.
HRESULT GetBlob(const RecordView& record, IzelBlob** blob);

// values[i] = element i for i below min(count, n), n the number of elements;
// when fetched is not null, *fetched = n (the total, not the number copied).
// S_OK also when count < n. values may be null when count is 0.
HRESULT GetI32Array(const RecordView& record, ULONG count, LONG* values, ULONG* fetched);
HRESULT GetU32Array(const RecordView& record, ULONG count, ULONG* values, ULONG* fetched);
HRESULT GetF64Array(const RecordView& record, ULONG count, double* values, ULONG* fetched);
HRESULT GetGuidArray(const RecordView& record, ULONG count, GUID* values, ULONG* fetched);
// fetched is required. *fetched = n; values[i] = a copy of string i from
// zelAlloc (freed with zelFree) for i below min(count, n); a copy that cannot
// be allocated leaves its entry unwritten and is not reported.
HRESULT GetStringArray(const RecordView& record, ULONG count, LPOLESTR* values, ULONG* fetched);

}  // namespace zelxml::value_ops
