// The text form of doubles, written into the caller's buffer: what
// zelF64ToString returns, for writers that must not allocate per value.
// The special values are written here; finite values by WriteShortestF64
// (shortest_f64.h), so that the module's writers and libzelutils.so share
// the one definition of the form. Safe for any thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/zelutils/shortest_f64.h"

namespace zelutils {

// Room that WriteF64Text needs; the longest text is 24 characters
// ("-2.2250738585072014e-308").
inline constexpr std::size_t kF64TextCapacity = 32;
static_assert(kF64TextCapacity >= kShortestF64MaxLength);

// Writes the text of value at out (kF64TextCapacity bytes of room, no
// terminator; bytes of the room past the text may be written too) and
// returns its end: the shortest text that reads back to the same double
// (what std::to_chars without a precision writes), so -0.0 gives "-0";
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
  return WriteShortestF64(out, value);
}

}  // namespace zelutils
