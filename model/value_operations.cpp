/*
 * Carries out the blob and array value operations on a record that the holder has already found or
 * made. The numeric and GUID arrays go through two templates, one copying the caller's elements
 * into a vector handed to the record, the other copying out of a span over the record's own
 * storage. String arrays have their own code, since each element is a separate allocation.
 * Failures come back as HRESULTs, and ValueMethods marks a change only on S_OK.
 */
#include "model/value_operations.h"

#include <algorithm>
#include <new>

#include "comrt/runtime.h"
#include "server/string_out.h"

namespace zelxml::value_ops {
namespace {

template <ArrayElement T>
HRESULT SetArray(RecordView& record, ULONG count, const T* values) {
  if (record.Type() != ArrayTypeOf<T>()) return ZEL_E_TYPEMISMATCH;
  if (count != 0 && !values) return E_POINTER;
  // The vector is complete before WriteArray runs, so running out of memory while copying leaves
  // the record as it was. With count 0 the range is empty even for a null values, and an empty
  // array is written.
  try {
    return record.WriteArray(std::vector<T>(values, values + count));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

template <ArrayElement T>
HRESULT GetArray(const RecordView& record, ULONG count, T* values, ULONG* fetched) {
  std::span<const T> elements;
  // ViewArray goes first so that its failure wins over a null values and leaves both outputs
  // unwritten.
  HRESULT hr = record.ViewArray(&elements);
  if (FAILED(hr)) return hr;
  if (count != 0 && !values) return E_POINTER;
  // For 5 elements and count 3, three are copied and *fetched becomes 5; count 0 with null values
  // just asks for the size.
  std::copy_n(elements.begin(), std::min<std::size_t>(count, elements.size()), values);
  if (fetched) *fetched = static_cast<ULONG>(elements.size());
  return S_OK;
}

}  // namespace

HRESULT SetBlob(const RecordView& record) {
  // Neither result is S_OK, so ChangeValue marks no change.
  return record.Type() == zelUnspecifiedType ? E_NOTIMPL : ZEL_E_TYPEMISMATCH;
}

HRESULT SetI32Array(RecordView& record, ULONG count, const LONG* values) {
  return SetArray(record, count, values);
}

HRESULT SetU32Array(RecordView& record, ULONG count, const ULONG* values) {
  return SetArray(record, count, values);
}

HRESULT SetF64Array(RecordView& record, ULONG count, const double* values) {
  return SetArray(record, count, values);
}

HRESULT SetGuidArray(RecordView& record, ULONG count, const GUID* values) {
  return SetArray(record, count, values);
}

HRESULT SetStringArray(RecordView& record, ULONG count, const LPCOLESTR* values) {
  if (record.Type() != zelStringArrayType) return ZEL_E_TYPEMISMATCH;
  if (count != 0 && !values) return E_POINTER;
  // Must precede the vector, as a u16string cannot be built from a null pointer.
  if (std::find(values, values + count, nullptr) != values + count) return E_POINTER;
  try {
    return record.WriteArray(std::vector<std::u16string>(values, values + count));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT GetBlob(const RecordView& record, IzelBlob** /*blob*/) {
  return record.Type() == zelUnspecifiedType ? E_NOTIMPL : ZEL_E_TYPEMISMATCH;
}

HRESULT GetI32Array(const RecordView& record, ULONG count, LONG* values, ULONG* fetched) {
  return GetArray(record, count, values, fetched);
}

HRESULT GetU32Array(const RecordView& record, ULONG count, ULONG* values, ULONG* fetched) {
  return GetArray(record, count, values, fetched);
}

HRESULT GetF64Array(const RecordView& record, ULONG count, double* values, ULONG* fetched) {
  return GetArray(record, count, values, fetched);
}

HRESULT GetGuidArray(const RecordView& record, ULONG count, GUID* values, ULONG* fetched) {
  return GetArray(record, count, values, fetched);
}

HRESULT GetStringArray(const RecordView& record, ULONG count, LPOLESTR* values, ULONG* fetched) {
  if (!fetched) return E_POINTER;
  std::span<const std::u16string> strings;
  HRESULT hr = record.ViewArray(&strings);
  if (FAILED(hr)) return hr;
  if (count != 0 && !values) return E_POINTER;
  const std::size_t copied = std::min<std::size_t>(count, strings.size());
  for (std::size_t i = 0; i < copied; ++i) {
    hr = CopyStringOut(strings[i], &values[i]);
    // If string 2 fails, copies 0 and 1 are freed and nulled, and *fetched stays unwritten.
    if (FAILED(hr)) {
      // The caller receives no string from a failed call.
      for (std::size_t j = 0; j < i; ++j) {
        CoTaskMemFree(values[j]);
        values[j] = nullptr;
      }
      return hr;
    }
  }
  *fetched = static_cast<ULONG>(strings.size());
  return S_OK;
}

}  // namespace zelxml::value_ops
