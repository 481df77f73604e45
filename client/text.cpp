#include "client/text.h"

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "zelxml/client/error.h"

namespace zel::detail {

std::string Utf8(std::u16string_view text) { return comrt::Utf16ToUtf8(text); }

std::u16string Utf16(std::string_view text) { return comrt::Utf8ToUtf16(text); }

bool IsStorableName(std::string_view name) {
  // Well-formed UTF-8 comes back from UTF-16 byte for byte; replaced bytes
  // do not.
  return name.find('\0') == std::string_view::npos && Utf8(Utf16(name)) == name;
}

void CheckName(std::string_view name, const std::string& operation) {
  if (!IsStorableName(name)) {
    Throw(E_INVALIDARG, operation, "the name holds a NUL byte or bytes that are not UTF-8");
  }
}

void CheckText(std::string_view text, const std::string& operation) {
  if (text.find('\0') != std::string_view::npos) Throw(E_INVALIDARG, operation, kNulInText);
}

OleString::~OleString() { CoTaskMemFree(text_); }

LPOLESTR* OleString::Out() {
  if (text_) CoTaskMemFree(text_);
  text_ = nullptr;
  return &text_;
}

std::u16string_view OleString::View() const {
  return text_ ? std::u16string_view(text_) : std::u16string_view();
}

}  // namespace zel::detail
