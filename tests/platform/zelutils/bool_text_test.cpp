/*
 * Checks the text form of BOOL in both directions: writing gives true or false, and reading
 * accepts either word in any letter case, or a single digit.
 */
#include <gtest/gtest.h>

#include <string>

#include "zelutils/zelutils.h"

namespace {

TEST(BoolTextTest, WritesTrueAndFalseAndReadsThemBack) {
  EXPECT_STREQ(zelBoolToString(TRUE), "true");
  EXPECT_STREQ(zelBoolToString(FALSE), "false");
  EXPECT_STREQ(zelBoolToString(-7), "true");  // any nonzero value is true
  EXPECT_EQ(zelBoolFromString(zelBoolToString(TRUE)), TRUE);
  EXPECT_EQ(zelBoolFromString(zelBoolToString(FALSE)), FALSE);
}

TEST(BoolTextTest, ReadsAnyLetterCaseAndDigits) {
  struct {
    const char* text;
    // Text that is not understood reads as FALSE, so a caller cannot tell it from a real false.
    BOOL value;
  } const kCases[] = {
      {"TRUE", TRUE},   {"True", TRUE},   {" true\n", TRUE}, {"1", TRUE},
      {"FALSE", FALSE}, {"0", FALSE},     {"", FALSE},       {"yes", FALSE},
      {"2", FALSE},     {"truex", FALSE}, {"01", FALSE},     {"t", FALSE},
  };
  for (const auto& c : kCases) {
    // The added quotes make an empty text or surrounding white space visible.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(zelBoolFromString(c.text), c.value);
  }
  EXPECT_EQ(zelBoolFromString(nullptr), FALSE);
}

}  // namespace
