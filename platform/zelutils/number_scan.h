// Readers of decimal numbers: the one implementation behind zelutils's
// C-string conversions (zelI32FromString, zelU32FromString,
// zelF64FromString) and what the module's file readers call on the views
// they hold into a parsed document, so that no text is measured first.
//
// A view reads exactly as the C-string reader reads the same bytes: the text
// ends at the view's end or at its first NUL, whichever comes first, so a
// view with a NUL and anything after it reads as its part before the NUL.
// The integer scanners take that end as a parameter (ViewEnd, NulEnd), so a
// C string is read up to its terminator without being measured.
// ASCII white space around the number is ignored; anything else around it
// makes the text malformed. Independent of the process locale; pure
// functions, safe for any thread.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/zelutils/text_scan.h"

namespace zelutils {

// Where a text ends: at the end of a view or at a NUL before it, or at the
// NUL of a C string, which then needs no measuring first.
struct ViewEnd {
  const char* end;
  constexpr bool At(const char* at) const { return at == end || *at == '\0'; }
};
struct NulEnd {
  constexpr bool At(const char* at) const { return *at == '\0'; }
};

// Whether only ASCII white space comes between at and the text's end.
template <class End>
constexpr bool OnlySpaceToTheEnd(const char* at, End end) {
  while (!end.At(at) && IsAsciiSpace(*at)) ++at;
  return end.At(at);
}

// An optional sign and one or more decimal digits. The result is the value
// modulo 2^32, which both the signed and the unsigned reading take as their
// 32 bits: "4294967295" and "-1" give the same bits, so an unsigned id read
// with the signed conversion survives. Absent for a malformed text.
template <class End>
constexpr std::optional<std::uint32_t> DecimalModulo32(const char* at, End end) {
  while (!end.At(at) && IsAsciiSpace(*at)) ++at;
  bool negative = false;
  if (!end.At(at) && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }
  const char* const digits = at;
  std::uint32_t value = 0;
  for (; !end.At(at) && *at >= '0' && *at <= '9'; ++at) {
    value = value * 10u + static_cast<std::uint32_t>(*at - '0');
  }
  if (at == digits || !OnlySpaceToTheEnd(at, end)) return std::nullopt;
  return negative ? 0u - value : value;
}

constexpr std::optional<std::uint32_t> DecimalModulo32(std::string_view text) {
  return DecimalModulo32(text.data(), ViewEnd{text.data() + text.size()});
}

constexpr std::int32_t I32FromText(std::string_view text) {
  return static_cast<std::int32_t>(DecimalModulo32(text).value_or(0));
}

constexpr std::uint32_t U32FromText(std::string_view text) {
  return DecimalModulo32(text).value_or(0);
}

// The same for a C string (null reads as malformed).
constexpr std::int32_t I32FromTerminated(const char* text) {
  return text ? static_cast<std::int32_t>(DecimalModulo32(text, NulEnd{}).value_or(0)) : 0;
}

constexpr std::uint32_t U32FromTerminated(const char* text) {
  return text ? DecimalModulo32(text, NulEnd{}).value_or(0) : 0;
}

// A locale whose decimal point is '.', whatever the process has set.
inline locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

// What zelF64ToString writes, and any other decimal text (with an optional
// '+'), "inf", "infinity" and "nan" in any letter case; 0.0 for a malformed
// text. A number beyond the range of a double reads as infinity or zero of
// its sign, as the rounding of IEEE arithmetic gives. F64FromWellFormedText
// tells the malformed text apart: absent for it.
inline std::optional<double> F64FromWellFormedText(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && IsAsciiSpace(*at)) ++at;
  if (at != end && *at == '+') {
    ++at;
    if (at != end && *at == '-') return std::nullopt;
  }
  double value = 0.0;
  const auto [stop, error] = std::from_chars(at, end, value);
  if (error == std::errc::invalid_argument || !OnlySpaceToTheEnd(stop, ViewEnd{end})) {
    return std::nullopt;
  }
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone then; strtod rounds to infinity or
    // zero. It needs a terminated copy of the number: on the stack for any
    // number of ordinary length, on the heap beyond; a heap copy that
    // cannot be made reads as a malformed text.
    const locale_t locale = CLocale();
    if (!locale) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(stop - at);
    char copy[64];
    if (length < sizeof copy) {
      std::memcpy(copy, at, length);
      copy[length] = '\0';
      return strtod_l(copy, nullptr, locale);
    }
    try {
      return strtod_l(std::string(at, stop).c_str(), nullptr, locale);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

inline double F64FromText(std::string_view text) {
  return F64FromWellFormedText(text).value_or(0.0);
}

}  // namespace zelutils
