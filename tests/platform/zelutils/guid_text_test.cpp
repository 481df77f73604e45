/*
 * Checks GUID text in both directions: zelGuidToString writes it, and zelGuidFromString and
 * UuidFromStringA read it. Fixed cases, random GUIDs and variants of letter case and white space
 * must give the same GUID back, while malformed text gives GUID_NULL.
 */
#include <gtest/gtest.h>

#include <string>

#include "comrt/runtime.h"
#include "zelutils/zelutils.h"

namespace {

// The text of a GUID as an owned string; frees the task-allocated result.
std::string GuidText(const GUID& guid) {
  char* text = zelGuidToString(guid);
  // A null result is reported but does not stop the test, so the next line turns it into an empty
  // string.
  EXPECT_NE(text, nullptr);
  std::string copy = text ? text : "";
  CoTaskMemFree(text);  // interchangeable with zelFree
  return copy;
}

struct GuidCase {
  GUID guid;
  const char* text;
};

// The last row shows the padding: 0x0A fills eight digits, and the first two bytes of the final
// array form the fourth group, 0d00.
const GuidCase kGuidCases[] = {
    {GUID_NULL, "00000000-0000-0000-0000-000000000000"},
    {{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
     "01234567-89ab-cdef-0123-456789abcdef"},
    {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
     "ffffffff-ffff-ffff-ffff-ffffffffffff"},
    {{0x0000000A, 0x000B, 0x000C, {0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
     "0000000a-000b-000c-0d00-000000000001"},
};

TEST(GuidTextTest, WritesLowerCaseTextThatBothReadersReadBack) {
  for (const GuidCase& c : kGuidCases) {
    SCOPED_TRACE(c.text);
    const std::string text = GuidText(c.guid);
    EXPECT_EQ(text, c.text);
    GUID parsed = {};
    // Zero is the success status of this reader, which reports failure apart from the GUID.
    EXPECT_EQ(UuidFromStringA(text.c_str(), &parsed), 0);
    EXPECT_EQ(parsed, c.guid);
    EXPECT_EQ(zelGuidFromString(text.c_str()), c.guid);
  }
}

TEST(GuidTextTest, RandomGuidsRoundTrip) {
  for (int i = 0; i < 100; ++i) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    EXPECT_EQ(zelGuidFromString(GuidText(guid).c_str()), guid);
  }
}

TEST(GuidTextTest, ReadsAnyLetterCaseAndSurroundingWhiteSpace) {
  // The second row is the one with mixed digits and letters, so inserting a row before it would
  // break this test.
  const GUID expected = kGuidCases[1].guid;
  EXPECT_EQ(zelGuidFromString("01234567-89AB-CDEF-0123-456789ABCDEF"), expected);
  EXPECT_EQ(zelGuidFromString("01234567-89aB-CdEf-0123-456789AbCdEf"), expected);
  EXPECT_EQ(zelGuidFromString(" \t01234567-89ab-cdef-0123-456789abcdef\r\n"), expected);
}

TEST(GuidTextTest, MalformedTextGivesTheNullGuid) {
  // White space is skipped only around the text, not inside it, and braces are not accepted.
  const char* const kMalformed[] = {
      "",
      "   ",
      "not a guid",
      "{01234567-89ab-cdef-0123-456789abcdef}",
      "01234567-89ab-cdef-0123-456789abcde",    // one digit short
      "01234567-89ab-cdef-0123-456789abcdef0",  // one digit long
      "01234567-89ab-cdef-0123-456789abcdeg",   // not hexadecimal
      "01234567089ab-cdef-0123-456789abcdef",   // separator replaced
      "0123456-789ab-cdef-0123-456789abcdef",   // separator moved
      "01234567-89ab-cdef-0123-456789abcd ef",
      "01234567-89ab-cdef-0123-456789abcdef x",
  };
  for (const char* text : kMalformed) {
    SCOPED_TRACE(text);
    // Failure looks the same as reading the text of the null GUID, so a caller cannot tell them
    // apart by the result.
    EXPECT_EQ(zelGuidFromString(text), GUID_NULL);
  }
  EXPECT_EQ(zelGuidFromString(nullptr), GUID_NULL);
}

}  // namespace
