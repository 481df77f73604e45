/*
 * Checks the conversions between UTF-16 and UTF-8 in both directions, first with tables of
 * well-formed and malformed text, then with one string of all code points. Malformed input never
 * fails a conversion here: each unpaired surrogate or bad byte turns into U+FFFD and the text
 * around it survives.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "comrt/platform.h"

namespace {

// Spells bytes as hexadecimal pairs, so C3 A9 gives "C3 A9 " and malformed text stays readable in
// a failure message. The loop variable is unsigned because a negative char would index before the
// digits.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
    out += ' ';
  }
  return out;
}

TEST(Utf16ToUtf8, ConvertsPairsAndReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string_view wide;
    std::string_view narrow;
  };
  // In the last row the first D800 has no partner and is replaced, while the second joins DC00 to
  // form U+10000, which is F0 90 80 80.
  const Case kCases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"\x7F", "\x7F"},          // the last unit copied as it is
      {u"ab\x80", "ab\xC2\x80"},  // the first one encoded, after a copied start
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string_view(u"a\0b", 3), std::string_view("a\0b", 3)},
      {u"x\xD800y", "x\xEF\xBF\xBDy"},                          // lone high
      {u"x\xDC00y", "x\xEF\xBF\xBDy"},                          // lone low
      {u"x\xD800", "x\xEF\xBF\xBD"},                            // high at the end
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // reversed pair
      {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},  // high, then a pair
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.narrow));
    EXPECT_EQ(Hex(comrt::Utf16ToUtf8(c.wide)), Hex(c.narrow));
  }
}

TEST(Utf8ToUtf16, ConvertsAndReplacesEachBadByte) {
  struct Case {
    std::string_view narrow;
    std::u16string_view wide;
  };
  // A malformed sequence is replaced byte by byte, not as a unit: ED A0 80 would decode to the
  // surrogate D800, so it gives three U+FFFD.
  const Case kCases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
      {"\x80", u"\uFFFD"},                                // stray continuation
      {"\xC3", u"\uFFFD"},                                // truncated at the end
      {"\xC3x", u"\uFFFDx"},                              // truncated before ASCII
      {"\xE2\x82", u"\uFFFD\uFFFD"},                      // truncated 3-byte form
      {"\xC0\x80", u"\uFFFD\uFFFD"},                      // overlong NUL
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong 3-byte form
      {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong 4-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF5\x80", u"\uFFFD\uFFFD"},
      {"\xFF", u"\uFFFD"},
      {"\xE9t\xE9", u"\uFFFDt\uFFFD"},  // Latin-1 text
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.narrow));
    EXPECT_EQ(comrt::Utf8ToUtf16(c.narrow), c.wide);
  }
}

TEST(TextConversion, EveryCodePointRoundTrips) {
  std::u16string all;
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    // A lone surrogate would come back as U+FFFD and break the round trip.
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    if (code_point < 0x10000) {
      all.push_back(static_cast<char16_t>(code_point));
    } else {
      // For U+1F600 the offset is 0xF600: its upper bits give 0x3D and its lower ten 0x200, so the
      // pair is D83D DE00.
      all.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    }
  }
  std::string narrow = comrt::Utf16ToUtf8(all);
  // Equal positions mean there is no second U+FFFD, so no unit was replaced on the way.
  EXPECT_EQ(narrow.find("\xEF\xBF\xBD"), narrow.rfind("\xEF\xBF\xBD"));  // only U+FFFD itself
  // EXPECT_EQ would print both strings on a failure, each over a million units long.
  EXPECT_TRUE(comrt::Utf8ToUtf16(narrow) == all);
}

}  // namespace
