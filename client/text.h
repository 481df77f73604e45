// Text helpers of the client layer: UTF-8 and UTF-16 conversions, and
// OleString, which owns a string that the store handed out and frees it with
// the task allocator (CoTaskMemFree and zelFree are interchangeable).
#pragma once

#include <string>
#include <string_view>

#include "comrt/types.h"

namespace zel::detail {

std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);

// Owns one string handed out through an out parameter.
class OleString {
 public:
  OleString() = default;
  OleString(const OleString&) = delete;
  OleString& operator=(const OleString&) = delete;
  ~OleString();

  // Frees the current string and gives the slot for an out parameter.
  LPOLESTR* Out();
  // The text; empty for a null string.
  std::u16string_view View() const;
  std::string Utf8() const { return detail::Utf8(View()); }

 private:
  LPOLESTR text_ = nullptr;
};

}  // namespace zel::detail
