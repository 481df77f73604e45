/*
 * Checks the conversions between text and numbers: decimal text to signed and unsigned 32-bit
 * integers, doubles to text, and text back to doubles. Tables pair an input with its expected
 * result, and a loop runs the rows under a trace that names the failing one. One integer table
 * serves both readings, so they are held to the same rules for signs, blanks and malformed text.
 * The double tests go through SameDouble, because ordinary equality would hide a lost zero sign
 * and reject NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "zelutils/zelutils.h"

namespace {

// The two numbers are the same 32 bits read as signed and as unsigned. For "-42" the unsigned
// value is 4294967296 - 42 = 4294967254; for "99999999999" it is 99999999999 - 23 * 4294967296 =
// 1215752191, which fits both types.
struct IntegerCase {
  const char* text;
  LONG i32;
  ULONG u32;
};

// Both readings take the text's value modulo 2^32; malformed text reads as 0.
const IntegerCase kIntegerCases[] = {
    {"0", 0, 0},
    {"42", 42, 42},
    {"+42", 42, 42},
    {"-42", -42, 4294967254u},
    {"007", 7, 7},
    {"  12\r\n", 12, 12},
    {"2147483647", 2147483647, 2147483647u},
    {"-2147483648", -2147483647 - 1, 2147483648u},
    {"2147483648", -2147483647 - 1, 2147483648u},
    {"4294967295", -1, 4294967295u},
    {"-1", -1, 4294967295u},
    {"4294967296", 0, 0},
    {"4294967297", 1, 1},
    {"99999999999", 1215752191, 1215752191u},
    {"-4294967295", 1, 1},
    {"123456789012345678901234567890", 1312754386, 1312754386u},
    // Malformed.
    {"", 0, 0},
    {"   ", 0, 0},
    {"+", 0, 0},
    {"-", 0, 0},
    {"+-1", 0, 0},
    {"--1", 0, 0},
    {"12abc", 0, 0},
    {"abc", 0, 0},
    {"1 2", 0, 0},
    {"1.5", 0, 0},
    {"1e3", 0, 0},
    {"0x10", 0, 0},
    {"- 1", 0, 0},
};

TEST(NumberTextTest, ReadsIntegers) {
  for (const IntegerCase& c : kIntegerCases) {
    // The quotes make empty and blank texts visible in a failure message.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(zelI32FromString(c.text), c.i32);
    EXPECT_EQ(zelU32FromString(c.text), c.u32);
  }
  EXPECT_EQ(zelI32FromString(nullptr), 0);
  EXPECT_EQ(zelU32FromString(nullptr), 0u);
}

// An id above 2147483647 comes out negative but keeps its bits: "4000000000" reads as -294967296,
// and the cast adds 2^32 back.
TEST(NumberTextTest, UnsignedDecimalsSurviveTheSignedReading) {
  for (ULONG id : {0u, 1u, 2147483647u, 2147483648u, 4000000000u, 4294967295u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(static_cast<ULONG>(zelI32FromString(std::to_string(id).c_str())), id);
  }
}

// The text of a double as an owned string; frees the task-allocated result.
std::string F64Text(double value) {
  char* text = zelF64ToString(value);
  EXPECT_NE(text, nullptr);
  // EXPECT_NE does not stop the helper, and a std::string must not be built from null.
  std::string copy = text ? text : "";
  zelFree(text);
  return copy;
}

// Any NaN matches any other, since the text "nan" carries neither sign nor payload.
bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // tells -0.0 from 0.0
}

TEST(NumberTextTest, DoublesRoundTripThroughTheirShortestText) {
  using Limits = std::numeric_limits<double>;
  struct {
    double value;
    const char* text;
  } const kCases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {100.0, "100"},
      {1e21, "1e+21"},
      {1e308, "1e+308"},
      {Limits::max(), "1.7976931348623157e+308"},
      {Limits::lowest(), "-1.7976931348623157e+308"},
      {Limits::min(), "2.2250738585072014e-308"},
      {Limits::denorm_min(), "5e-324"},
      {-Limits::denorm_min(), "-5e-324"},
      {1e-310, "1e-310"},
      {Limits::epsilon(), "2.220446049250313e-16"},
      {9007199254740993.0, "9007199254740992"},
      {Limits::infinity(), "inf"},
      {-Limits::infinity(), "-inf"},
      {Limits::quiet_NaN(), "nan"},
      {-Limits::quiet_NaN(), "nan"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string text = F64Text(c.value);
    EXPECT_EQ(text, c.text);
    // Reading the written text back must restore every bit, so a text with too few digits fails
    // here.
    EXPECT_TRUE(SameDouble(zelF64FromString(text.c_str()), c.value));
  }
}

// Out-of-range values keep their sign: "1e400" gives infinity and "-1e-400" gives -0.0. Malformed
// text gives +0.0, with no credit for a valid start, so "1.5x" is not 1.5.
TEST(NumberTextTest, ReadsOtherDoubleTexts) {
  using Limits = std::numeric_limits<double>;
  struct {
    const char* text;
    double value;
  } const kCases[] = {
      {"INF", Limits::infinity()},
      {"-Infinity", -Limits::infinity()},
      {"+inf", Limits::infinity()},
      {"NaN", Limits::quiet_NaN()},
      {"+1.5", 1.5},
      {" 2.5e3 \n", 2500.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1E-2", 0.01},
      {"1e400", Limits::infinity()},
      {"-1e400", -Limits::infinity()},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      // Malformed.
      {"", 0.0},
      {"+", 0.0},
      {"+-1", 0.0},
      {"abc", 0.0},
      {"1.5x", 0.0},
      {"1e", 0.0},
      {"1,5", 0.0},
      {"0x1p3", 0.0},
      {"1 2", 0.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_TRUE(SameDouble(zelF64FromString(c.text), c.value)) << zelF64FromString(c.text);
  }
  EXPECT_TRUE(SameDouble(zelF64FromString(nullptr), 0.0));
}

}  // namespace
