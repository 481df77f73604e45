#include "zelxml/client/error.h"

#include <cstdio>
#include <utility>

#include "client/text.h"
#include "comrt/com_ptr.h"
#include "comrt/runtime.h"
#include "zelutils/zelutils.h"

namespace zel {
namespace {

std::string StatusText(HRESULT status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  return std::string(hex) + " " + zelStatusName(status);
}

// what() is read as a C string: a NUL of a name in the operation is written
// as \0 so that the status after it is not lost.
std::string WhatText(HRESULT status, const std::string& operation, const std::string& description) {
  std::string text = operation + ": " + StatusText(status);
  if (!description.empty()) text += ": " + description;
  for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2)) {
    text.replace(at, 1, "\\0");
  }
  return text;
}

// The description of the thread's error object, which is taken away; empty
// when there is none.
std::string TakeErrorDescription() {
  comrt::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return {};
  BSTR text = nullptr;
  std::string description;
  if (SUCCEEDED(info->GetDescription(&text)) && text) {
    description = detail::Utf8(std::u16string_view(text, SysStringLen(text)));
  }
  SysFreeString(text);
  return description;
}

}  // namespace

Error::Error(HRESULT status, std::string operation, std::string description)
    : std::runtime_error(WhatText(status, operation, description)),
      status_(status),
      operation_(std::move(operation)),
      description_(std::move(description)) {}

const char* Error::name() const noexcept { return zelStatusName(status_); }

namespace detail {

void ThrowFailure(HRESULT status, std::string_view operation) {
  throw Error(status, std::string(operation), TakeDescription(status));
}

std::string TakeDescription(HRESULT status) {
  std::string description = TakeErrorDescription();
  // Most statuses come without an error object: the status's own sentence
  // then says what it means.
  if (description.empty()) description = zelStatusMessage(status);
  return description;
}

void Throw(HRESULT status, const std::string& operation, std::string description) {
  ClearErrorInfo();
  throw Error(status, operation, std::move(description));
}

void ThrowEmptyHandle(const char* operation) {
  Throw(E_POINTER, operation,
        "the handle is empty (default-made or from a lookup that found nothing); it names no "
        "store, class, attribute, enumeration or object");
}

void ClearErrorInfo() noexcept { SetErrorInfo(0, nullptr); }

}  // namespace detail
}  // namespace zel
