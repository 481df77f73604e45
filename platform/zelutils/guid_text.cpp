// The text form of GUIDs: 8-4-4-4-12 lower-case hexadecimal digits. Reading
// goes through comrt's UuidFromStringA, so the files and the runtime accept
// exactly the same texts. Neither direction allocates beyond the returned
// string: both run once per object id when a store loads.
#include <cstring>

#include "comrt/runtime.h"
#include "platform/zelutils/text_scan.h"
#include "zelutils/zelutils.h"

namespace {

constexpr std::size_t kGuidTextLength = 36;
constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the digits of value, most significant first; returns the end.
template <typename Unsigned>
char* WriteHex(Unsigned value, int digits, char* out) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = kHexDigits[value & 0xF];
    value = static_cast<Unsigned>(value >> 4);
  }
  return out + digits;
}

}  // namespace

char* zelGuidToString(GUID guid) {
  char* text = static_cast<char*>(zelAlloc(kGuidTextLength + 1));
  if (!text) return nullptr;
  char* out = WriteHex(guid.Data1, 8, text);
  *out++ = '-';
  out = WriteHex(guid.Data2, 4, out);
  *out++ = '-';
  out = WriteHex(guid.Data3, 4, out);
  *out++ = '-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) *out++ = '-';
    out = WriteHex(guid.Data4[i], 2, out);
  }
  *out = '\0';
  return text;
}

GUID zelGuidFromString(const char* text) {
  const std::string_view trimmed = zelutils::TrimmedText(text);
  if (trimmed.size() != kGuidTextLength) return GUID_NULL;
  // UuidFromStringA wants a terminated text of exactly the 36 characters.
  char exact[kGuidTextLength + 1];
  std::memcpy(exact, trimmed.data(), kGuidTextLength);
  exact[kGuidTextLength] = '\0';
  GUID guid;
  if (UuidFromStringA(exact, &guid) != 0) return GUID_NULL;
  return guid;
}
