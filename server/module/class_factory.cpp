/*
 * Creates instances through creator_, and changes the module lock under the same mutex as refs_,
 * so that threads crossing between counts 1 and 2 keep the two in step.
 */
#include "server/module/class_factory.h"

#include "server/module_state.h"

namespace zelxml {

HRESULT ZelXmlClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  *out = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG ZelXmlClassFactory::AddRef() {
  std::lock_guard<std::mutex> guard(count_lock_);
  if (++refs_ == 2) ModuleLock();
  return refs_;
}

ULONG ZelXmlClassFactory::Release() {
  ULONG left;
  {
    std::lock_guard<std::mutex> guard(count_lock_);
    left = --refs_;
    if (left == 1) ModuleUnlock();
  }
  // Runs after the guard's scope, since the delete destroys count_lock_; left is a copy because
  // refs_ is gone by the return.
  if (left == 0) delete this;
  return left;
}

HRESULT ZelXmlClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return creator_(outer, iid, out);
}

HRESULT ZelXmlClassFactory::LockServer(BOOL lock) {
  if (lock) {
    ModuleLock();
  } else {
    ModuleUnlock();
  }
  return S_OK;
}

}  // namespace zelxml
