// Error objects: one class that is both ICreateErrorInfo (filled in by the
// code that reports an error) and IErrorInfo (read by the caller), and the
// current error of each thread.
//
// The object counts its references atomically, so a reporter on one thread
// may hand it to a reader on another; its fields are not locked and are
// meant to be filled in before the object is posted.
#include <atomic>
#include <new>
#include <string>

#include "comrt/com_ptr.h"
#include "comrt/runtime.h"
#include "platform/comrt/ole_text.h"

namespace {

class ErrorInfo final : public ICreateErrorInfo, public IErrorInfo {
 public:
  // IUnknown, shared by both interfaces; ICreateErrorInfo is the identity.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_ICreateErrorInfo) {
      *out = static_cast<ICreateErrorInfo*>(this);
    } else if (iid == IID_IErrorInfo) {
      *out = static_cast<IErrorInfo*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
  }

  // ICreateErrorInfo. A null string sets an empty one.
  HRESULT SetGUID(REFGUID iid) override {
    iid_ = iid;
    return S_OK;
  }
  HRESULT SetSource(LPCOLESTR source) override { return Assign(&source_, source); }
  HRESULT SetDescription(LPCOLESTR description) override {
    return Assign(&description_, description);
  }
  HRESULT SetHelpFile(LPCOLESTR help_file) override { return Assign(&help_file_, help_file); }
  HRESULT SetHelpContext(DWORD help_context) override {
    help_context_ = help_context;
    return S_OK;
  }

  // IErrorInfo. Strings go out as new BSTRs owned by the caller.
  HRESULT GetGUID(GUID* iid) override {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return CopyOut(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return CopyOut(description_, description); }
  HRESULT GetHelpFile(BSTR* help_file) override { return CopyOut(help_file_, help_file); }
  HRESULT GetHelpContext(DWORD* help_context) override {
    if (!help_context) return E_POINTER;
    *help_context = help_context_;
    return S_OK;
  }

 private:
  ~ErrorInfo() = default;

  static HRESULT Assign(std::u16string* field, LPCOLESTR text) {
    try {
      field->assign(comrt::OleView(text));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  static HRESULT CopyOut(const std::u16string& field, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(field.data(), static_cast<ULONG>(field.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  std::atomic<ULONG> references_{0};
  GUID iid_ = GUID_NULL;
  std::u16string source_;
  std::u16string description_;
  std::u16string help_file_;
  DWORD help_context_ = 0;
};

// The calling thread's current error; released when the thread ends.
thread_local comrt::ComPtr<IErrorInfo> current_error;

}  // namespace

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* info = new (std::nothrow) ErrorInfo();
  if (!info) return E_OUTOFMEMORY;
  return info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(out));
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  current_error = comrt::ComPtr<IErrorInfo>(info);
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *info = current_error.Detach();
  return *info ? S_OK : S_FALSE;
}

}  // extern "C"
