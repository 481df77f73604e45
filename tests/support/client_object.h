// An IzelObject made by a client, not by the module, for tests that hand the
// module objects it did not make: only GetID works, answering the status and
// id the test chose. It counts its references, so that a test sees whether
// the module kept one. It lives on the test's stack; releasing it never
// destroys it.
#pragma once

#include "comrt/types.h"
#include "tests/support/not_implemented_object.h"
#include "zelxml/interfaces.h"

namespace zeltest {

class ClientObject final : public NotImplementedObject {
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

 private:
  HRESULT id_status_;
  GUID id_;
  ULONG references_ = 1;  // the test's own
};

}  // namespace zeltest
