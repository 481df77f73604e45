#include "platform/zelutils/number_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "zelutils/zelutils.h"

namespace {

bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // tells -0.0 from 0.0
}

using namespace std::string_literals;

// The view readers read a view as the C-string readers read its bytes: up to
// the view's end or its first NUL. Texts with a NUL inside, and junk after
// it, are the cases where a view reader could look further than the C one.
TEST(NumberScanTest, ViewsReadAsTheirTerminatedText) {
  const std::string texts[] = {
      "42",
      "  -42 \t",
      "4294967296",
      "+",
      "",
      "12abc",
      "1 2",
      "12\0"s,
      "12\0junk"s,
      "12 \0 x"s,
      "\0 12"s,
      " +5\0-"s,
      "-\0"s
      "5",
      "1.5",
      "1.5\0e3"s,
      "1e\0 5"s,
      "inf",
      "inf\0inity"s,
      "-nan",
      "1e999",
      "-1e999 ",
      "1e-999\0x"s,
      "+\0-1"s,
      "+-1",
      "0x10",
      "1e",
      "7117024.714285715",
      "  +2.5\r\n",
      "1e999\0junk"s,
      "\0"s,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    const char* c_text = text.c_str();
    EXPECT_EQ(zelutils::I32FromText(text), zelI32FromString(c_text));
    EXPECT_EQ(zelutils::U32FromText(text), zelU32FromString(c_text));
    EXPECT_TRUE(SameDouble(zelutils::F64FromText(text), zelF64FromString(c_text)));
  }
}

// A view ends where it ends, also without a NUL after it.
TEST(NumberScanTest, ViewsEndAtTheirEnd) {
  const std::string_view digits = "1234567";
  EXPECT_EQ(zelutils::U32FromText(digits.substr(0, 3)), 123u);
  EXPECT_EQ(zelutils::I32FromText(std::string_view("-12 x").substr(0, 4)), -12);
  EXPECT_EQ(zelutils::U32FromText(digits.substr(0, 0)), 0u);
  EXPECT_EQ(zelutils::F64FromText(std::string_view("2.5e3").substr(0, 3)), 2.5);
  EXPECT_TRUE(std::isinf(zelutils::F64FromText(std::string_view("1e9999").substr(0, 5))));
  EXPECT_TRUE(SameDouble(zelutils::F64FromText(std::string_view("-1e-9999").substr(0, 7)), -0.0));
}

// Numbers beyond a double's range round to infinity or zero also when
// their text is longer than the reader's stack copy.
TEST(NumberScanTest, LongNumbersBeyondTheRangeRound) {
  const std::string huge = "1" + std::string(100, '0') + "e400";
  const std::string tiny = "-0." + std::string(100, '0') + "1e-400";
  EXPECT_TRUE(std::isinf(zelutils::F64FromText(huge)));
  EXPECT_TRUE(SameDouble(zelutils::F64FromText(tiny), -0.0));
  EXPECT_TRUE(SameDouble(zelutils::F64FromText(huge), zelF64FromString(huge.c_str())));
}

}  // namespace
