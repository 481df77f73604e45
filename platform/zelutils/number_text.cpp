// Decimal integers and doubles to and from text. Nothing here depends on the
// process locale, and nothing allocates except the string zelF64ToString
// returns.
#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/zelutils/number_format.h"
#include "platform/zelutils/text_scan.h"
#include "zelutils/zelutils.h"

namespace {

// An optional sign and one or more decimal digits, nothing else. The result
// is the value modulo 2^32, which both the signed and the unsigned reading
// take as their 32 bits: "4294967295" and "-1" give the same bits, so an
// unsigned id read with the signed conversion survives.
std::optional<std::uint32_t> ParseDecimalModulo32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return negative ? 0u - value : value;
}

// A locale whose decimal point is '.', whatever the process has set.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

}  // namespace

LONG zelI32FromString(const char* text) {
  return static_cast<LONG>(ParseDecimalModulo32(zelutils::TrimmedText(text)).value_or(0));
}

ULONG zelU32FromString(const char* text) {
  return ParseDecimalModulo32(zelutils::TrimmedText(text)).value_or(0);
}

// Reads what zelF64ToString writes, and any other decimal text (with an
// optional '+'), "inf", "infinity" and "nan" in any letter case. A number
// beyond the range of a double reads as infinity or zero of its sign, as the
// rounding of IEEE arithmetic gives.
double zelF64FromString(const char* text) {
  std::string_view trimmed = zelutils::TrimmedText(text);
  if (!trimmed.empty() && trimmed.front() == '+') {
    trimmed.remove_prefix(1);
    if (!trimmed.empty() && trimmed.front() == '-') return 0.0;
  }
  const char* end = trimmed.data() + trimmed.size();
  double value = 0.0;
  const auto [stop, error] = std::from_chars(trimmed.data(), end, value);
  if (stop != end) return 0.0;  // trailing characters
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone then; strtod rounds to infinity or
    // zero. The text is a valid number followed by white space or the end.
    const locale_t locale = CLocale();
    return locale ? strtod_l(trimmed.data(), nullptr, locale) : 0.0;
  }
  return error == std::errc() ? value : 0.0;
}

// The text of zelutils::WriteF64Text, in memory from zelAlloc.
char* zelF64ToString(double value) {
  char buffer[zelutils::kF64TextCapacity];
  const std::size_t length =
      static_cast<std::size_t>(zelutils::WriteF64Text(buffer, value) - buffer);
  char* text = static_cast<char*>(zelAlloc(length + 1));
  if (!text) return nullptr;
  std::memcpy(text, buffer, length);
  text[length] = '\0';
  return text;
}
