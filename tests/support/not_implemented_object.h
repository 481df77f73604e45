// NotImplementedObject: an IzelObject whose every operation but GetID (and
// IUnknown's) answers E_NOTIMPL, the base of the tests' fake objects.
#pragma once

#include "comrt/types.h"
#include "zelxml/interfaces.h"

namespace zeltest {

// Gives the tests' fakes a stateless base in which each method overridden here returns E_NOTIMPL
// at once, without reading an argument or writing through a pointer. A fake derives from it and
// overrides just the calls its test needs; any other call listed here reaches the caller as a
// failed HRESULT. GetID and the IUnknown methods are not overridden, so identity and reference
// counting are left to the derived type. Because of override, a signature changed in IzelObject
// stops this struct from compiling.
struct NotImplementedObject : IzelObject {
  HRESULT GetClass(IzelClass**) override { return E_NOTIMPL; }
  HRESULT IsType(ULONG, const GUID*, ULONG*) override { return E_NOTIMPL; }
  // Fails without making an IzelError: the caller's pointer stays as it was, so it must be set to
  // null beforehand if it is looked at after a failure.
  HRESULT Check(IzelError**) override { return E_NOTIMPL; }
  HRESULT Commit(IzelError**) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT EnumAttributes(IzelEnumAttributeID**) override { return E_NOTIMPL; }
  HRESULT SetI32(ULONG, LONG) override { return E_NOTIMPL; }
  HRESULT SetU32(ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT SetF64(ULONG, double) override { return E_NOTIMPL; }
  HRESULT SetString(ULONG, LPCOLESTR) override { return E_NOTIMPL; }
  // The object passed in is neither kept nor AddRef'd, so the caller's reference count is
  // unchanged.
  HRESULT SetReference(ULONG, IzelObject*) override { return E_NOTIMPL; }
  HRESULT SetGuid(ULONG, REFGUID) override { return E_NOTIMPL; }
  HRESULT SetBlob(ULONG, IzelBlob*) override { return E_NOTIMPL; }
  HRESULT SetI32Array(ULONG, ULONG, const LONG*) override { return E_NOTIMPL; }
  HRESULT SetU32Array(ULONG, ULONG, const ULONG*) override { return E_NOTIMPL; }
  HRESULT SetF64Array(ULONG, ULONG, const double*) override { return E_NOTIMPL; }
  HRESULT SetStringArray(ULONG, ULONG, const LPCOLESTR*) override { return E_NOTIMPL; }
  HRESULT SetReferenceArray(ULONG, ULONG, IzelObject* const*) override { return E_NOTIMPL; }
  HRESULT SetGuidArray(ULONG, ULONG, const GUID*) override { return E_NOTIMPL; }
  // The getters leave the output alone: with LONG v = 7, GetI32(id, &v) fails and v is still 7.
  HRESULT GetI32(ULONG, LONG*) override { return E_NOTIMPL; }
  HRESULT GetU32(ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetF64(ULONG, double*) override { return E_NOTIMPL; }
  HRESULT GetString(ULONG, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT GetReference(ULONG, IzelObject**) override { return E_NOTIMPL; }
  HRESULT GetGuid(ULONG, GUID*) override { return E_NOTIMPL; }
  HRESULT GetBlob(ULONG, IzelBlob**) override { return E_NOTIMPL; }
  // The last pointer is not written either, not even with zero, so test the status before using
  // it.
  HRESULT GetI32Array(ULONG, ULONG, LONG*, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetU32Array(ULONG, ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetF64Array(ULONG, ULONG, double*, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetStringArray(ULONG, ULONG, LPOLESTR*, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetReferenceArray(ULONG, ULONG, IzelObject**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetGuidArray(ULONG, ULONG, GUID*, ULONG*) override { return E_NOTIMPL; }
  HRESULT AddToReferenceArray(ULONG, IzelObject*) override { return E_NOTIMPL; }
  HRESULT RemoveFromReferenceArray(ULONG, IzelObject*) override { return E_NOTIMPL; }
  HRESULT GetReferenceArrayAsEnum(IzelQuery*, ULONG, IzelEnumID**) override { return E_NOTIMPL; }
  HRESULT Clone(BOOL, IzelObject**) override { return E_NOTIMPL; }
  HRESULT GetAccess(ULONG*) override { return E_NOTIMPL; }
  HRESULT SetAccess(ULONG) override { return E_NOTIMPL; }
  HRESULT GetStorage(IzelStorage**) override { return E_NOTIMPL; }
};

}  // namespace zeltest
