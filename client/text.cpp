#include "client/text.h"

#include "comrt/platform.h"
#include "comrt/runtime.h"

namespace zel::detail {

std::string Utf8(std::u16string_view text) { return comrt::Utf16ToUtf8(text); }

std::u16string Utf16(std::string_view text) { return comrt::Utf8ToUtf16(text); }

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
