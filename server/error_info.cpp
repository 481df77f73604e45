#include "server/error_info.h"

#include <new>
#include <string>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "server/string_resources.h"

namespace zelxml {

HRESULT PostErrorInfo(const CLSID& clsid, const char16_t* description, DWORD help_context,
                      const char16_t* help_file, const IID& iid, HRESULT status) {
  comrt::ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.Out()))) {
    create->SetGUID(iid);
    LPOLESTR prog_id = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &prog_id)) && prog_id) {
      create->SetSource(prog_id);
    }
    // Runs after a failed lookup too, when prog_id may still be null, which CoTaskMemFree accepts.
    CoTaskMemFree(prog_id);
    if (help_context != 0 && help_file) {
      create->SetHelpFile(help_file);
      create->SetHelpContext(help_context);
    }
    create->SetDescription(description);
    comrt::ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  }
  return status == 0 ? DISP_E_EXCEPTION : status;
}

HRESULT PostErrorInfo(const CLSID& clsid, unsigned resource_id, DWORD help_context,
                      const char16_t* help_file, const IID& iid, HRESULT status) {
  std::string_view text = LoadStringResource(resource_id).value_or("Unknown Error");
  std::u16string description = comrt::Utf8ToUtf16(text);
  // Settled here because the other overload would turn 0 into DISP_E_EXCEPTION; id 0x105 gives
  // 0x80040105.
  if (status == 0) status = MakeStatus(0x80040000u | resource_id);
  return PostErrorInfo(clsid, description.c_str(), help_context, help_file, iid, status);
}

std::string GuidForMessage(const GUID& guid) {
  OLECHAR braced[39];
  StringFromGUID2(guid, braced, 39);
  return comrt::Utf16ToUtf8(braced);
}

std::string NameForMessage(std::u16string_view name) { return comrt::Utf16ToUtf8(name); }

HRESULT PostFailure(const CLSID& clsid, const IID& iid, HRESULT status,
                    std::string_view text) noexcept {
  try {
    const std::u16string description = comrt::Utf8ToUtf16(text);
    PostErrorInfo(clsid, description.c_str(), 0, nullptr, iid, status);
  } catch (const std::bad_alloc&) {
  }
  return status;
}

}  // namespace zelxml
