// The text form of doubles, written into the caller's buffer: what
// zelF64ToString returns, for writers that must not allocate per value.
// Header-only, so that the module's writers and libzelutils.so share the
// one definition of the form. Safe for any thread.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace zelutils {

// Room that WriteF64Text needs; the longest text is 24 characters
// ("-2.2250738585072014e-308").
inline constexpr std::size_t kF64TextCapacity = 32;

// Writes the text of value at out (kF64TextCapacity bytes of room, no
// terminator) and returns its end: the shortest text that reads back to the
// same double (std::to_chars without a precision), so -0.0 gives "-0";
// "inf" and "-inf"; every NaN is written "nan". The process locale plays no
// part.
inline char* WriteF64Text(char* out, double value) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  if (std::isinf(value)) {
    if (value < 0) *out++ = '-';
    std::memcpy(out, "inf", 3);
    return out + 3;
  }
  return std::to_chars(out, out + kF64TextCapacity, value).ptr;
}

}  // namespace zelutils
