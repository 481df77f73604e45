// Decimal digits of unsigned integers, eight at a time in one 64-bit word:
// the writers' integer texts (attribute ids, i32 and u32 values) and the
// digits of doubles (shortest_f64.cpp) are made here. Header-only, no state;
// safe for any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zelutils {

// The eight decimal digits of value < 10^8, leading zeros included, as
// the bytes of a word in memory order. The word is split into two lanes of
// four digits, four of two and eight of one, each step a quotient q in the
// low half of each lane and the remainder x - d * q in the high half:
// (x << half) + q * (1 - (d << half)) (mod 2^64), the lanes never
// overflowing. The quotients of the lanes come from one multiplication by
// 2^n / d, rounded up, which is exact for the lanes' range.
[[gnu::always_inline]] inline std::uint64_t EightDigits(std::uint64_t value) {
  const auto split = [](std::uint64_t x, std::uint64_t quotients, std::uint64_t divisor, int half) {
    return (x << half) + quotients * (1 - (divisor << half));
  };
  const std::uint64_t fours = split(value, value / 10000, 10000, 32);
  const std::uint64_t twos = split(fours, ((fours * 10486) >> 20) & 0x0000007F0000007Full, 100, 16);
  const std::uint64_t ones = split(twos, ((twos * 103) >> 10) & 0x000F000F000F000Full, 10, 8);
  if constexpr (std::endian::native == std::endian::big) {
    return __builtin_bswap64(ones | 0x3030303030303030ull);
  }
  return ones | 0x3030303030303030ull;
}

// Stores the word of EightDigits at out without its leading zeros, but
// for the last digit, and returns the end of the digits kept.
[[gnu::always_inline]] inline char* PutWithoutLeadingZeros(char* out, std::uint64_t digits) {
  // The leading '0's are the first bytes, the low end of a little-endian
  // word; at most seven go, so that 0 keeps its digit.
  const std::uint64_t nonzero = digits ^ 0x3030303030303030ull;
  const int leading = (std::endian::native == std::endian::little
                           ? std::countr_zero(nonzero | std::uint64_t{1} << 56)
                           : std::countl_zero(nonzero | std::uint64_t{1} << 7)) /
                      8;
  const std::uint64_t shifted = std::endian::native == std::endian::little
                                    ? digits >> (8 * leading)
                                    : digits << (8 * leading);
  std::memcpy(out, &shifted, 8);
  return out + 8 - leading;
}

// The one or two digits of value < 100 at out (two bytes stored); returns
// their end.
[[gnu::always_inline]] inline char* PutUpToTwoDigits(char* out, std::uint64_t value) {
  const char tens = static_cast<char>('0' + value / 10);
  const char ones = static_cast<char>('0' + value % 10);
  const bool two = value >= 10;
  out[0] = two ? tens : ones;
  out[1] = ones;
  return out + 1 + two;
}

// Writes the decimal text of value < 10^16 at out (no leading zeros, "0"
// for 0) and returns its end. Whole words are stored, so that the bytes
// written are the text's length or 8, whichever is more; out has room for
// them, and the bytes past the end are scratch.
[[gnu::always_inline]] inline char* WriteDecimal(char* out, std::uint64_t value) {
  constexpr std::uint64_t kEightDigits = 100'000'000;
  if (value < kEightDigits) return PutWithoutLeadingZeros(out, EightDigits(value));
  // The digits above the last eight, then those eight in full. Above them
  // a 32-bit value has one or two digits, which need no word of their own.
  const std::uint64_t high = value / kEightDigits;
  out = high < 100 ? PutUpToTwoDigits(out, high) : PutWithoutLeadingZeros(out, EightDigits(high));
  const std::uint64_t low_digits = EightDigits(value - high * kEightDigits);
  std::memcpy(out, &low_digits, 8);
  return out + 8;
}

}  // namespace zelutils
