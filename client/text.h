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

// The interfaces take NUL-terminated strings, so a NUL inside a text would
// cut it short, and the conversion to UTF-16 replaces bytes that are not
// UTF-8, so such a name would not find what it defined: both are refused
// rather than stored otherwise than given.
// Whether a name can be stored as given: no NUL, well-formed UTF-8.
bool IsStorableName(std::string_view name);
// Throws zel::Error E_INVALIDARG for operation unless the name is storable.
void CheckName(std::string_view name, const std::string& operation);
// Throws zel::Error E_INVALIDARG for operation when the text holds a NUL.
void CheckText(std::string_view text, const std::string& operation);
// The description of the errors of a text with a NUL.
inline constexpr const char* kNulInText = "the text holds a NUL byte, which the store cannot keep";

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
