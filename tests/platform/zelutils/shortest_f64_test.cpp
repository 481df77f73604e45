#include "platform/zelutils/shortest_f64.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Limits = std::numeric_limits<double>;

std::string StandardText(double value) {
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The text of WriteShortestF64, which must stay inside its room.
std::string ShortestText(double value) {
  constexpr char kUntouched = '\x7F';
  char buffer[zelutils::kShortestF64MaxLength + 16];
  std::memset(buffer, kUntouched, sizeof buffer);
  const char* end = zelutils::WriteShortestF64(buffer, value);
  for (std::size_t i = zelutils::kShortestF64MaxLength; i < sizeof buffer; ++i) {
    if (buffer[i] != kUntouched) ADD_FAILURE() << "wrote past its room for " << StandardText(value);
  }
  return std::string(static_cast<const char*>(buffer), end);
}

// Compares both texts of each value and of its negative; returns the number
// of values that differ, reporting the first few.
int CountDifferences(const std::vector<double>& values) {
  int differences = 0;
  for (double value : values) {
    for (double signed_value : {value, -value}) {
      if (!std::isfinite(signed_value)) continue;
      const std::string expected = StandardText(signed_value);
      const std::string text = ShortestText(signed_value);
      if (text == expected) continue;
      if (++differences <= 10) {
        ADD_FAILURE() << std::hexfloat << signed_value << ": \"" << text << "\", expected \""
                      << expected << "\"";
      }
    }
  }
  return differences;
}

double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

double FromText(const std::string& text) {
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST(ShortestF64Test, WritesTheFormsOfTheStandardText) {
  const struct {
    double value;
    const char* text;
  } kCases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {8192799.142857143, "8192799.142857143"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {0.00015, "0.00015"},
      {1.5e-5, "1.5e-05"},
      {1e15, "1e+15"},
      {123456.0, "123456"},
      {1.2e16, "1.2e+16"},
      {123456789012345680.0, "123456789012345680"},
      {1.2345678901234567e22, "1.2345678901234568e+22"},
      {0x1p60, "1152921504606846976"},           // integers in full
      {0x1p70, "1180591620717411303424"},        // as long as scientific
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 rounds to 2^53
      {Limits::max(), "1.7976931348623157e+308"},
      {-Limits::min(), "-2.2250738585072014e-308"},
      {Limits::denorm_min(), "5e-324"},
      {2 * Limits::denorm_min(), "1e-323"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortestText(c.value), c.text);
    EXPECT_EQ(StandardText(c.value), c.text);
  }
}

TEST(ShortestF64Test, AgreesWithTheStandardTextOnTheHardCases) {
  std::vector<double> values;
  const auto add_with_neighbours = [&values](double value) {
    values.push_back(value);
    values.push_back(std::nextafter(value, 0.0));
    values.push_back(std::nextafter(value, Limits::infinity()));
  };
  // Every binary exponent: its power of two (where the next double down is
  // closer), the mantissas at its ends, and odd and even mantissas between.
  for (std::uint64_t exponent = 0; exponent < 2047; ++exponent) {
    for (std::uint64_t fraction :
         {0ull, 1ull, 2ull, 3ull, 0x8000000000000ull, 0xFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFull}) {
      values.push_back(FromBits(exponent << 52 | fraction));
    }
  }
  // Powers of ten.
  for (int exponent = -323; exponent <= 308; ++exponent) {
    add_with_neighbours(FromText("1e" + std::to_string(exponent)));
  }
  // The smallest subnormals, and the largest one.
  for (std::uint64_t bits = 1; bits < 5000; ++bits) values.push_back(FromBits(bits));
  add_with_neighbours(Limits::min());
  // Around the switch between fixed and scientific notation: d.ddd...e±x
  // for 1 to 17 digits and every exponent near the switch.
  for (int digits = 1; digits <= 17; ++digits) {
    const std::string mantissa = std::string("1234567890123456789").substr(0, digits);
    for (int exponent = -8; exponent <= 24; ++exponent) {
      const std::string text =
          mantissa.substr(0, 1) + "." + mantissa.substr(1) + "e" + std::to_string(exponent);
      add_with_neighbours(FromText(text));
    }
  }
  // 15, 16 and 17 significant digits.
  for (double value : {0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0, 123456789012345.6, 1234567890123456.7, 4.35,
                       5e-324 * 3, 1.7976931348623157e308 / 3}) {
    add_with_neighbours(value);
  }
  // Integers up to 2^53, where every one is a double, and above it.
  for (double value = 1; value < 0x1p76; value *= 3) add_with_neighbours(std::floor(value));
  for (int shift = 50; shift <= 80; ++shift) add_with_neighbours(std::ldexp(1.0, shift));
  add_with_neighbours(1e21);
  add_with_neighbours(1e22);
  add_with_neighbours(1e23);
  add_with_neighbours(Limits::max());
  EXPECT_EQ(CountDifferences(values), 0) << "of " << values.size() << " values";
}

// Integers below 2^53 take a path of their own while they end in at most
// four zeros; the general one takes the rest, where scientific notation may
// be as short or shorter.
TEST(ShortestF64Test, IntegersAgreeWithTheStandardTextOnBothSidesOfTheirPath) {
  std::vector<double> values;
  for (double integer = 1; integer <= 0x1p54; integer *= 10) {
    for (double digit = 1; digit <= 9; ++digit) {
      for (double offset : {-1.0, 0.0, 1.0, 7.0}) values.push_back(integer * digit + offset);
    }
    values.push_back(integer * 12);
    values.push_back(integer * 123456);
  }
  for (double value : {0x1p53 - 1, 0x1p53, 0x1p53 + 2, 0x1p52 - 0.5, 0x1p52 + 0.5, 99999.5,
                       1e15 + 0.5, 4503599627370495.5, 123.25}) {
    values.push_back(value);
  }
  std::mt19937_64 random(20261223);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t integer = random() >> (11 + i % 50);  // below 2^53, of every length
    values.push_back(static_cast<double>(integer));
    values.push_back(static_cast<double>(integer / 100000 * 100000));
  }
  EXPECT_EQ(CountDifferences(values), 0) << "of " << values.size() << " values";
}

TEST(ShortestF64Test, AgreesWithTheStandardTextOnRandomDoubles) {
  std::mt19937_64 random(20261222);
  std::vector<double> values;
  // Any bit pattern.
  for (int i = 0; i < 1500000; ++i) values.push_back(FromBits(random()));
  // The kind of value measured data has: an integer divided by a small one.
  for (int i = 0; i < 500000; ++i) {
    values.push_back(static_cast<double>(random() % 100000000) / static_cast<double>(3 + i % 29));
  }
  // Uniform in [1, 2) times a power of ten that makes it short, long,
  // fixed or scientific.
  for (int i = 0; i < 500000; ++i) {
    const double unit = 1.0 + std::ldexp(static_cast<double>(random() >> 12), -52);
    values.push_back(unit * std::pow(10.0, static_cast<int>(random() % 48) - 24));
  }
  EXPECT_EQ(CountDifferences(values), 0) << "of " << values.size() << " values";
}

}  // namespace
