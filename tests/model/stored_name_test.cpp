/*
 * Runs IsStorableName over a table of names, each paired with the answer expected.
 */
#include "model/stored_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StoredNameTest, RefusesWhatTheFilesCannotCarry) {
  // Literals are split after \x0B and \xFFFF because a following b would be read as another hex
  // digit. U+1F600 is the pair 0xD83D, 0xDE00, which passes whole, while either half alone is
  // refused.
  const struct {
    const char* what;
    std::u16string name;
    bool storable;
  } kCases[] = {
      {"plain", u"Pump", true},
      {"empty", u"", true},
      {"TAB, LF and CR", u"a\tb\nc\rd", true},
      {"DEL and C1 controls", u"a\x7F\x85\x9F", true},
      {"replacement character", u"\xFFFD", true},
      {"surrogate pair", u"\U0001F600", true},
      {"U+0001", u"a\x01", false},
      {"U+0008", u"\x08", false},
      {"U+000B",
       u"a\x0B"
       u"b",
       false},
      {"U+000C", u"\x0C", false},
      {"U+001F", u"x\x1F", false},
      {"U+FFFE", u"\xFFFE", false},
      {"U+FFFF",
       u"a\xFFFF"
       u"b",
       false},
      {"high surrogate at the end", std::u16string(u"a") + char16_t{0xD83D}, false},
      {"high surrogate before a letter", std::u16string{char16_t{0xD83D}, u'a'}, false},
      {"two high surrogates", std::u16string{char16_t{0xD83D}, char16_t{0xD83D}}, false},
      {"low surrogate alone", std::u16string{u'a', char16_t{0xDE00}}, false},
  };
  for (const auto& c : kCases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the label tells which row failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zelxml::IsStorableName(c.name), c.storable);
  }
}

}  // namespace
