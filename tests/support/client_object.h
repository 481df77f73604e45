// An IzelObject made by a client, not by the module, for tests that hand the
// module objects it did not make: only GetID works, answering the status and
// id the test chose. It counts its references, so that a test sees whether
// the module kept one. It lives on the test's stack; releasing it never
// destroys it.
#pragma once

#include "comrt/types.h"
#include "zelxml/interfaces.h"

namespace zeltest {

class ClientObject final : public IzelObject {
 public:
  ClientObject(HRESULT id_status, const GUID& id) : id_status_(id_status), id_(id) {}

  ULONG references() const { return references_; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IzelObject) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IzelObject*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }

  HRESULT GetID(GUID* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return id_status_;
  }
  HRESULT GetClass(IzelClass**) override { return E_NOTIMPL; }
  HRESULT IsType(ULONG, const GUID*, ULONG*) override { return E_NOTIMPL; }
  HRESULT Check(IzelError**) override { return E_NOTIMPL; }
  HRESULT Commit(IzelError**) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT EnumAttributes(IzelEnumAttributeID**) override { return E_NOTIMPL; }
  HRESULT SetI32(ULONG, LONG) override { return E_NOTIMPL; }
  HRESULT SetU32(ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT SetF64(ULONG, double) override { return E_NOTIMPL; }
  HRESULT SetString(ULONG, LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT SetReference(ULONG, IzelObject*) override { return E_NOTIMPL; }
  HRESULT SetGuid(ULONG, REFGUID) override { return E_NOTIMPL; }
  HRESULT SetBlob(ULONG, IzelBlob*) override { return E_NOTIMPL; }
  HRESULT SetI32Array(ULONG, ULONG, const LONG*) override { return E_NOTIMPL; }
  HRESULT SetU32Array(ULONG, ULONG, const ULONG*) override { return E_NOTIMPL; }
  HRESULT SetF64Array(ULONG, ULONG, const double*) override { return E_NOTIMPL; }
  HRESULT SetStringArray(ULONG, ULONG, const LPCOLESTR*) override { return E_NOTIMPL; }
  HRESULT SetReferenceArray(ULONG, ULONG, IzelObject* const*) override { return E_NOTIMPL; }
  HRESULT SetGuidArray(ULONG, ULONG, const GUID*) override { return E_NOTIMPL; }
  HRESULT GetI32(ULONG, LONG*) override { return E_NOTIMPL; }
  HRESULT GetU32(ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetF64(ULONG, double*) override { return E_NOTIMPL; }
  HRESULT GetString(ULONG, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT GetReference(ULONG, IzelObject**) override { return E_NOTIMPL; }
  HRESULT GetGuid(ULONG, GUID*) override { return E_NOTIMPL; }
  HRESULT GetBlob(ULONG, IzelBlob**) override { return E_NOTIMPL; }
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

 private:
  HRESULT id_status_;
  GUID id_;
  ULONG references_ = 1;  // the test's own
};

}  // namespace zeltest
