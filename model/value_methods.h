// ValueMethods: the one implementation of the IzelObject value methods for
// scalars, strings, GUIDs, blobs and their arrays, shared by the classes that
// hold value records (ZelXmlClass, ZelXmlObject, ZelXmlTemporaryObject).
//
// A holder puts ValueMethods<Holder, Interface> in place of Interface, the
// most derived interface of its IzelObject group, in its ComObject bases:
//
//   class ZelXmlObject final
//       : public ComObject<ZelXmlObject, ValueMethods<ZelXmlObject, IzelObject>> {...};
//
// The mixin derives from Interface, so the group's Expose entries keep
// working. Each method runs the steps of model/value_operations.h: the
// checks before the lookup, the holder's find-or-create of the record, the
// value_ops function on it and, for a setter that returned S_OK, the
// holder's marking of the change. The holder owns its records and provides,
// to the mixin only (it befriends ValueMethods<Holder, Interface>):
//
//   static constexpr bool kChecksPointersBeforeLookup;
//       false: only the out pointers of the table's step 1 are checked
//       before the lookup (a null scalar or blob out pointer, a null fetched
//       of GetStringArray); the other pointers are left to value_ops, behind
//       its type test, after the record is found or made.
//       true: every pointer that value_ops would refuse with E_POINTER (a
//       null string, a null string element, a null array with a non-zero
//       count, in setters and getters) is refused before the lookup too, so
//       that such a call leaves no record.
//   HRESULT FindValueRecord(ULONG aid, zelAttributeType type, RecordView* record);
//       the record of aid, found or made; its failure is returned as it is.
//       type is the operation's: the setter's value type, zelUnspecifiedType
//       for SetBlob and every getter (a holder that makes records of the
//       caller's type uses it; the others ignore it).
//   void MarkValueChanged();
//       the holder's marking after a setter's S_OK.
//
// Reference values differ per holder and stay in the holders, which reach
// their records through ReadValue and ChangeValue below.
//
// Used on the thread of the holder.
#pragma once

#include <algorithm>
#include <utility>

#include "model/value_operations.h"
#include "model/value_record.h"
#include "zelxml/interfaces.h"

namespace zelxml {

template <class Derived, class Interface>
class ValueMethods : public Interface {
 public:
  HRESULT SetI32(ULONG aid, LONG value) override {
    return StoreValue<value_ops::SetI32>(aid, zelI32Type, value);
  }
  HRESULT SetU32(ULONG aid, ULONG value) override {
    return StoreValue<value_ops::SetU32>(aid, zelU32Type, value);
  }
  HRESULT SetF64(ULONG aid, double value) override {
    return StoreValue<value_ops::SetF64>(aid, zelF64Type, value);
  }
  HRESULT SetString(ULONG aid, LPCOLESTR value) override {
    if (EarlyChecks() && !value) return E_POINTER;
    return StoreValue<value_ops::SetString>(aid, zelStringType, value);
  }
  HRESULT SetGuid(ULONG aid, REFGUID value) override {
    return StoreValue<value_ops::SetGuid>(aid, zelGuidType, value);
  }
  // No record is made with the blob type: no setter could fill it.
  HRESULT SetBlob(ULONG aid, IzelBlob*) override {
    return StoreValue<value_ops::SetBlob>(aid, zelUnspecifiedType);
  }
  HRESULT SetI32Array(ULONG aid, ULONG count, const LONG* values) override {
    return StoreArray<value_ops::SetI32Array>(aid, zelI32ArrayType, count, values);
  }
  HRESULT SetU32Array(ULONG aid, ULONG count, const ULONG* values) override {
    return StoreArray<value_ops::SetU32Array>(aid, zelU32ArrayType, count, values);
  }
  HRESULT SetF64Array(ULONG aid, ULONG count, const double* values) override {
    return StoreArray<value_ops::SetF64Array>(aid, zelF64ArrayType, count, values);
  }
  HRESULT SetStringArray(ULONG aid, ULONG count, const LPCOLESTR* values) override {
    if (EarlyChecks() && (MissingArray(count, values) || HasNullElement(count, values))) {
      return E_POINTER;
    }
    return StoreValue<value_ops::SetStringArray>(aid, zelStringArrayType, count, values);
  }
  HRESULT SetGuidArray(ULONG aid, ULONG count, const GUID* values) override {
    return StoreArray<value_ops::SetGuidArray>(aid, zelGuidArrayType, count, values);
  }

  HRESULT GetI32(ULONG aid, LONG* value) override {
    return FetchOne<value_ops::GetI32>(aid, value);
  }
  HRESULT GetU32(ULONG aid, ULONG* value) override {
    return FetchOne<value_ops::GetU32>(aid, value);
  }
  HRESULT GetF64(ULONG aid, double* value) override {
    return FetchOne<value_ops::GetF64>(aid, value);
  }
  HRESULT GetString(ULONG aid, LPOLESTR* value) override {
    return FetchOne<value_ops::GetString>(aid, value);
  }
  HRESULT GetGuid(ULONG aid, GUID* value) override {
    return FetchOne<value_ops::GetGuid>(aid, value);
  }
  HRESULT GetBlob(ULONG aid, IzelBlob** blob) override {
    return FetchOne<value_ops::GetBlob>(aid, blob);
  }
  HRESULT GetI32Array(ULONG aid, ULONG count, LONG* values, ULONG* fetched) override {
    return FetchArray<value_ops::GetI32Array>(aid, count, values, fetched);
  }
  HRESULT GetU32Array(ULONG aid, ULONG count, ULONG* values, ULONG* fetched) override {
    return FetchArray<value_ops::GetU32Array>(aid, count, values, fetched);
  }
  HRESULT GetF64Array(ULONG aid, ULONG count, double* values, ULONG* fetched) override {
    return FetchArray<value_ops::GetF64Array>(aid, count, values, fetched);
  }
  HRESULT GetGuidArray(ULONG aid, ULONG count, GUID* values, ULONG* fetched) override {
    return FetchArray<value_ops::GetGuidArray>(aid, count, values, fetched);
  }
  HRESULT GetStringArray(ULONG aid, ULONG count, LPOLESTR* values, ULONG* fetched) override {
    if (!fetched) return E_POINTER;
    return FetchArray<value_ops::GetStringArray>(aid, count, values, fetched);
  }

 protected:
  // The record of aid as a getter finds it (type zelUnspecifiedType), then
  // op(record); the lookup's failure is returned as it is.
  template <class Op>
  HRESULT ReadValue(ULONG aid, Op&& op) {
    return WithRecord(aid, zelUnspecifiedType, std::forward<Op>(op));
  }
  // The record of aid as a setter of type finds it, then op(record); the
  // holder marks the change when op returns S_OK.
  template <class Op>
  HRESULT ChangeValue(ULONG aid, zelAttributeType type, Op&& op) {
    HRESULT hr = WithRecord(aid, type, std::forward<Op>(op));
    if (hr == S_OK) static_cast<Derived*>(this)->MarkValueChanged();
    return hr;
  }

  // A null array that count says would be read or written.
  static bool MissingArray(ULONG count, const void* array) { return count != 0 && !array; }
  // A null pointer among the first count of pointers; pointers may be null
  // only when count is 0.
  template <class T>
  static bool HasNullElement(ULONG count, T* const* pointers) {
    return count != 0 && std::find(pointers, pointers + count, nullptr) != pointers + count;
  }

 private:
  static constexpr bool EarlyChecks() { return Derived::kChecksPointersBeforeLookup; }

  template <class Op>
  HRESULT WithRecord(ULONG aid, zelAttributeType type, Op&& op) {
    RecordView record;
    HRESULT hr = static_cast<Derived*>(this)->FindValueRecord(aid, type, &record);
    if (FAILED(hr)) return hr;
    return op(record);
  }
  // The setters and getters: the value_ops function Op on the record, with
  // the method's arguments. Op is a template argument, so that the call to
  // it is direct and inlined.
  template <auto Op, class... Args>
  HRESULT StoreValue(ULONG aid, zelAttributeType type, Args... args) {
    return ChangeValue(aid, type, [&](RecordView& record) { return Op(record, args...); });
  }
  template <auto Op, class... Args>
  HRESULT FetchValue(ULONG aid, Args... args) {
    return ReadValue(aid, [&](RecordView& record) { return Op(record, args...); });
  }
  // The array setters and getters, whose values array is refused before the
  // lookup only by a holder that checks pointers early.
  template <auto Op, class T>
  HRESULT StoreArray(ULONG aid, zelAttributeType type, ULONG count, const T* values) {
    if (EarlyChecks() && MissingArray(count, values)) return E_POINTER;
    return StoreValue<Op>(aid, type, count, values);
  }
  template <auto Op, class T>
  HRESULT FetchArray(ULONG aid, ULONG count, T* values, ULONG* fetched) {
    if (EarlyChecks() && MissingArray(count, values)) return E_POINTER;
    return FetchValue<Op>(aid, count, values, fetched);
  }
  // The getters of one value, whose out pointer every holder refuses before
  // the lookup.
  template <auto Op, class T>
  HRESULT FetchOne(ULONG aid, T* out) {
    if (!out) return E_POINTER;
    return FetchValue<Op>(aid, out);
  }
};

}  // namespace zelxml
