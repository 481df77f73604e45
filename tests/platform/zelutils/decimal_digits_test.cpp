/*
 * Compares WriteDecimal with std::to_chars over values of up to 16 digits, and checks the
 * fixed-width EightDigits by itself. DecimalText also watches the buffer beyond the room the
 * writer may use.
 */
#include "platform/zelutils/decimal_digits.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The text of WriteDecimal, checked to stay within the bytes it may store:
// the text's length or 8, whichever is more.
std::string DecimalText(std::uint64_t value) {
  // This is no digit, so a digit stored too far always shows.
  constexpr char kUntouched = '\x7F';
  char buffer[32];
  std::memset(buffer, kUntouched, sizeof buffer);
  const char* end = zelutils::WriteDecimal(buffer, value);
  const std::size_t length = static_cast<std::size_t>(end - buffer);
  // For the value 7 the text has length 1, yet bytes 0 to 7 may be overwritten, so the check
  // starts at 8.
  for (std::size_t i = std::max<std::size_t>(length, 8); i < sizeof buffer; ++i) {
    if (buffer[i] != kUntouched) ADD_FAILURE() << "wrote past its room for " << value;
  }
  return std::string(static_cast<const char*>(buffer), end);
}

std::string StandardText(std::uint64_t value) {
  char buffer[32];
  // A 64-bit value has at most 20 digits, so the buffer always suffices.
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

TEST(DecimalDigitsTest, EightDigitsKeepsLeadingZeros) {
  const struct {
    std::uint64_t value;
    const char* digits;
  } kCases[] = {{0, "00000000"}, {7, "00000007"}, {10203040, "10203040"}, {99999999, "99999999"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.digits);
    const std::uint64_t word = zelutils::EightDigits(c.value);
    // The word holds the characters in memory order, first digit at the lowest address.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&word), 8), c.digits);
  }
}

TEST(DecimalDigitsTest, WritesTheStandardTextOfEveryLength) {
  std::vector<std::uint64_t> values = {0, 9999999999999999};
  // Every power of ten and its neighbours, where the length changes.
  for (std::uint64_t power = 1; power <= 1'000'000'000'000'000; power *= 10) {
    for (std::uint64_t value : {power - 1, power, power + 1, 9 * power, 5 * power + 3}) {
      values.push_back(value);
    }
  }
  for (std::uint64_t value : {0xFFFFFFFFull, 0x7FFFFFFFull, 0x80000000ull, 0x1FFFFFFFFFFFFFull}) {
    values.push_back(value);
  }
  // The fixed seed gives the same values in each run. The shift below varies their length and the
  // remainder keeps them within 16 digits.
  std::mt19937_64 random(20261223);
  for (int i = 0; i < 100000; ++i)
    values.push_back((random() >> (i % 64)) % 10'000'000'000'000'000);
  for (std::uint64_t value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(DecimalText(value), StandardText(value));
  }
}

}  // namespace
