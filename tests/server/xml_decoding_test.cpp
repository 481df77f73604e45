/*
 * Checks that the bytes of an XML file come out as UTF-8 text or are refused with a reason.
 * DecodeXmlText answers with a form: kUtf8 means the input stands as it is from the offset start
 * on, kConverted means the text was written to converted, and kMalformedUtf8 and kUnsupported are
 * refusals. IsUtf8WhenValid has to reach the same decision from a head of the file, so one test
 * runs both functions over the same inputs.
 */
#include "server/xml_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "comrt/platform.h"

namespace zelxml {
namespace {

// Units are written byte by byte in the order asked for, whatever the machine's own order: 0x003C
// becomes 3C 00 in little endian and 00 3C in big endian. Units are not checked, so a lone
// surrogate such as 0xD800 goes through.
std::string Utf16Bytes(std::u16string_view text, bool big_endian, bool bom) {
  std::string bytes;
  if (bom) bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

// The rows fix an order of precedence: the byte order mark, then the declaration, then whether the
// bytes are valid UTF-8, and Latin-1 last. The byte 0x80 becomes C2 80 (U+0080) as Latin-1 but E2
// 82 AC (U+20AC) as windows-1252.
TEST(XmlDecodingTest, DecodesToUtf8) {
  const std::string kLatin1Declared = "<?xml version='1.0' encoding='ISO-8859-1'?>";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"ascii unchanged", "<a>x</a>", "<a>x</a>"},
      {"valid utf-8 unchanged", "<a>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</a>",
       "<a>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</a>"},
      {"utf-8 bom removed", "\xEF\xBB\xBF<a>\xC3\xA9</a>", "<a>\xC3\xA9</a>"},
      {"undeclared non-utf-8 is latin-1", "<a>\xE9\x80</a>", "<a>\xC3\xA9\xC2\x80</a>"},
      {"overlong utf-8 is not utf-8", "<a>\xC0\xAF</a>", "<a>\xC3\x80\xC2\xAF</a>"},
      {"encoded surrogate is not utf-8", "<a>\xED\xA0\x80</a>", "<a>\xC3\xAD\xC2\xA0\xC2\x80</a>"},
      {"iso-8859-1 declared", kLatin1Declared + "<a>\xE9\x80</a>",
       kLatin1Declared + "<a>\xC3\xA9\xC2\x80</a>"},
      {"latin1 alias in upper case", "<?xml version=\"1.0\" encoding=\"LATIN1\"?><a>\xFF</a>",
       "<?xml version=\"1.0\" encoding=\"LATIN1\"?><a>\xC3\xBF</a>"},
      {"us-ascii keeps stray high bytes", "<?xml version='1.0' encoding='US-ASCII'?><a>\xE9</a>",
       "<?xml version='1.0' encoding='US-ASCII'?><a>\xC3\xA9</a>"},
      {"windows-1252 maps 0x80 to 0x9F",
       "<?xml version='1.0' encoding='windows-1252'?><a>\x80\x93\x81\x9F\xE9</a>",
       "<?xml version='1.0' encoding='windows-1252'?>"
       "<a>\xE2\x82\xAC\xE2\x80\x9C\xC2\x81\xC5\xB8\xC3\xA9</a>"},
      {"bom outranks a declaration",
       "\xEF\xBB\xBF<?xml version='1.0' encoding='latin1'?><a>\xC3\xA9</a>",
       "<?xml version='1.0' encoding='latin1'?><a>\xC3\xA9</a>"},
      {"utf-16 declared in 8-bit bytes is ignored",
       "<?xml version='1.0' encoding='UTF-16'?><a>\xC3\xA9</a>",
       "<?xml version='1.0' encoding='UTF-16'?><a>\xC3\xA9</a>"},
      {"declaration without encoding", "<?xml version='1.0' standalone='yes'?><a>\xE9</a>",
       "<?xml version='1.0' standalone='yes'?><a>\xC3\xA9</a>"},
      {"encoding outside the declaration is not one",
       "<?xml version='1.0'?><a encoding='KOI8-R'>\xE9</a>",
       "<?xml version='1.0'?><a encoding='KOI8-R'>\xC3\xA9</a>"},
      {"utf-16 le with bom", Utf16Bytes(u"<a>\u00E9\u4E2D\U0001F600</a>", false, true),
       "<a>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</a>"},
      {"utf-16 be with bom", Utf16Bytes(u"<a>\u00E9</a>", true, true), "<a>\xC3\xA9</a>"},
      {"utf-16 le without bom", Utf16Bytes(u"<?xml version='1.0'?><a/>", false, false),
       "<?xml version='1.0'?><a/>"},
      {"utf-16 unpaired surrogate and odd byte", Utf16Bytes(u"<a>\xD800</a>", false, true) + "x",
       "<a>\xEF\xBF\xBD</a>\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 lies past the end of every input, so a start left unset on the kUtf8 path makes substr
    // throw instead of passing unseen.
    std::size_t start = 99;
    std::string converted;
    std::string unsupported;
    const XmlTextForm form =
        DecodeXmlText(c.input, UndeclaredEncoding::kLatin1, &start, &converted, &unsupported);
    ASSERT_NE(form, XmlTextForm::kUnsupported);
    const std::string text = form == XmlTextForm::kUtf8 ? c.input.substr(start) : converted;
    EXPECT_EQ(text, c.expected);
    // Text that is UTF-8 already is not copied, only its byte order mark
    // passed over.
    const bool already_utf8 =
        c.input.ends_with(c.expected) &&
        (c.input.size() == c.expected.size() || c.input.size() == c.expected.size() + 3);
    // The input with a mark is 3 bytes longer than its expected text, and the empty input equals
    // its own at 0 bytes, so both count as UTF-8 already.
    EXPECT_EQ(form == XmlTextForm::kUtf8, already_utf8);
    EXPECT_EQ(unsupported, "");
  }
}

// A document that declares UTF-8 or carries its mark and is not UTF-8 is
// refused, with the offset of its first bad sequence past the mark; without
// either it is read in the reader's single-byte encoding.
TEST(XmlDecodingTest, RefusesMalformedDeclaredUtf8) {
  // The last head pairs a byte order mark with a latin1 declaration. The mark wins, so bad UTF-8
  // is refused there too and not read as Latin-1.
  const std::string declared[] = {"<?xml version='1.0' encoding='UTF-8'?>",
                                  "<?xml version='1.0' encoding='utf-8'?>",
                                  "<?xml version=\"1.0\" encoding=\"Utf8\"?>", "\xEF\xBB\xBF",
                                  "\xEF\xBB\xBF<?xml version='1.0' encoding='latin1'?>"};
  const struct {
    const char* name;
    std::string bad;
  } sequences[] = {
      {"overlong", "\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"truncated", "\xE4\xB8"},
      {"stray continuation", "\x80"},
      {"0xFF", "\xFF"},
      {"latin-1 letter", "\xE9t\xE9"},
  };
  for (const std::string& head : declared) {
    for (const auto& c : sequences) {
      SCOPED_TRACE(head + " " + c.name);
      // Three bytes of start tag, two of a valid letter and one line feed put the bad sequence at
      // offset 6 of the body.
      const std::string body = "<a>\xC3\xA9\n" + c.bad + "</a>";
      const std::string input = head + body;
      std::size_t start = 99;
      std::string converted;
      std::string unsupported;
      for (UndeclaredEncoding undeclared :
           {UndeclaredEncoding::kLatin1, UndeclaredEncoding::kWindows1252}) {
        EXPECT_EQ(DecodeXmlText(input, undeclared, &start, &converted, &unsupported),
                  XmlTextForm::kMalformedUtf8);
        EXPECT_EQ(start, head.starts_with("\xEF") ? 3u : 0u);
        // The length counts from start: the rest of the head plus the 6 good bytes. With the bare
        // mark as head that is 0 + 6; a declaration of n bytes makes it n + 6.
        EXPECT_EQ(ValidUtf8Length(std::string_view(input).substr(start)),
                  input.size() - start - body.size() + 6);
      }
      // Without the declaration the same bytes are read.
      EXPECT_EQ(DecodeXmlText(body, UndeclaredEncoding::kLatin1, &start, &converted, &unsupported),
                XmlTextForm::kConverted);
    }
  }
}

// Undeclared bytes that are not UTF-8 are Latin-1 for the class and index
// files and windows-1252 for the temporary file, whose five unassigned bytes
// keep their C1 controls.
TEST(XmlDecodingTest, ReadsUndeclaredBytesInTheReadersEncoding) {
  const struct {
    unsigned char byte;
    char16_t windows1252;
  } cases[] = {
      {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x82, u'\u201A'}, {0x83, u'\u0192'}, {0x84, u'\u201E'},
      {0x85, u'\u2026'}, {0x86, u'\u2020'}, {0x87, u'\u2021'}, {0x88, u'\u02C6'}, {0x89, u'\u2030'},
      {0x8A, u'\u0160'}, {0x8B, u'\u2039'}, {0x8C, u'\u0152'}, {0x8D, u'\u008D'}, {0x8E, u'\u017D'},
      {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x91, u'\u2018'}, {0x92, u'\u2019'}, {0x93, u'\u201C'},
      {0x94, u'\u201D'}, {0x95, u'\u2022'}, {0x96, u'\u2013'}, {0x97, u'\u2014'}, {0x98, u'\u02DC'},
      {0x99, u'\u2122'}, {0x9A, u'\u0161'}, {0x9B, u'\u203A'}, {0x9C, u'\u0153'}, {0x9D, u'\u009D'},
      {0x9E, u'\u017E'}, {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
  };
  for (const auto& c : cases) {
    // Cast to int, since an unsigned char would be printed as a character.
    SCOPED_TRACE(static_cast<int>(c.byte));
    // The ASCII of the end tag follows the byte, so no row forms a valid UTF-8 sequence and all
    // take the single-byte path; 0xE9, for instance, lacks its two continuation bytes.
    const std::string input = std::string("<a>") + static_cast<char>(c.byte) + "</a>";
    for (UndeclaredEncoding undeclared :
         {UndeclaredEncoding::kLatin1, UndeclaredEncoding::kWindows1252}) {
      std::size_t start = 99;
      std::string converted;
      std::string unsupported;
      ASSERT_EQ(DecodeXmlText(input, undeclared, &start, &converted, &unsupported),
                XmlTextForm::kConverted);
      // Latin-1 maps a byte to the code point of the same number, so only windows-1252 needs the
      // table.
      const char16_t expected =
          undeclared == UndeclaredEncoding::kLatin1 ? char16_t{c.byte} : c.windows1252;
      EXPECT_EQ(comrt::Utf8ToUtf16(converted), u"<a>" + std::u16string(1, expected) + u"</a>");
    }
  }
}

// ASCII is passed over in blocks: a sequence beyond ASCII is found in every
// place of a block and of the bytes after the last whole block, valid or not.
TEST(XmlDecodingTest, FindsHighBytesInEveryPlace) {
  const std::string ascii = "<a>" + std::string(200, 'x') + "</a>";
  // The text is 3 + 200 + 4 = 207 bytes, so at runs from 3 to 200. Two bytes replace two, which
  // keeps the length the same for each place tried.
  for (std::size_t at = 3; at + 2 < ascii.size() - 4; ++at) {
    SCOPED_TRACE(at);
    for (const bool valid : {true, false}) {
      std::string input = ascii;
      input.replace(at, 2, valid ? "\xC3\xA9" : "\xE9x");
      std::size_t start = 99;
      std::string converted;
      std::string unsupported;
      const XmlTextForm form =
          DecodeXmlText(input, UndeclaredEncoding::kLatin1, &start, &converted, &unsupported);
      EXPECT_EQ(form, valid ? XmlTextForm::kUtf8 : XmlTextForm::kConverted);
      if (!valid) {
        // What precedes is ASCII and converts to itself, so the letter still starts at the same
        // offset and only the x behind it moves on by one.
        EXPECT_EQ(converted.substr(at, 3), "\xC3\xA9x");
      }
    }
  }
}

// A reader in parts decides from the first bytes what the whole decoding
// decides: a head that answers true answers as the whole file does, and
// the whole file answers true exactly when it is decoded as it stands.
TEST(XmlDecodingTest, HeadTellsWhetherAFileIsUtf8AsItStands) {
  // No 8-bit input here holds malformed UTF-8. With such bytes the two functions would rightly
  // differ, since IsUtf8WhenValid answers on the condition that the text is valid.
  const std::string inputs[] = {
      "<zel><objects><o/></objects></zel>",
      "\xEF\xBB\xBF<zel>\xC3\xA9</zel>",
      "<?xml version='1.0' encoding='UTF-8'?><zel/>",
      "<?xml version='1.0' encoding='utf8'?><zel>\xC3\xA9</zel>",
      "<?xml version='1.0'?><zel/>",
      "<?xml version='1.0' encoding='ISO-8859-1'?><zel/>",
      "<?xml version='1.0' encoding='windows-1252'?><zel/>",
      "<?xml version='1.0' encoding='KOI8-R'?><zel/>",
      "<?xml version='1.0' encoding='a?>b'?><zel/>",
      "<?xml version='1.0' encoding='UTF-16'?><zel/>",
      "<?xml  encoding='latin1' version='1.0'?><zel/>",
      "<?xmlfoo encoding='latin1'?><zel/>",
      Utf16Bytes(u"<zel/>", false, true),
      Utf16Bytes(u"<zel/>", true, false),
  };
  for (const std::string& input : inputs) {
    std::size_t whole_start = 99;
    const bool whole = IsUtf8WhenValid(input, true, &whole_start);
    std::size_t start = 99;
    std::string converted;
    std::string unsupported;
    const bool decoded_as_is = DecodeXmlText(input, UndeclaredEncoding::kLatin1, &start, &converted,
                                             &unsupported) == XmlTextForm::kUtf8;
    SCOPED_TRACE(input);
    EXPECT_EQ(whole, decoded_as_is);
    if (decoded_as_is) {
      EXPECT_EQ(whole_start, start);
    }
    for (std::size_t length = 0; length < input.size(); ++length) {
      SCOPED_TRACE(length);
      std::size_t head_start = 99;
      // Only a true answer binds: a head too short to tell, down to the empty one, may answer
      // false although the whole file is UTF-8.
      if (IsUtf8WhenValid(std::string_view(input).substr(0, length), false, &head_start)) {
        EXPECT_TRUE(whole);
        EXPECT_EQ(head_start, whole_start);
      }
    }
    // Six bytes and the declaration's end are enough.
    const std::size_t enough = std::max<std::size_t>(6, input.find("?>") + 2);
    // Without a declaration find gives npos, and npos + 2 wraps to 1, so the minimum of 6 applies.
    // For the name 'a?>b' the cut falls inside the quoted value, and the head must still answer as
    // the whole does.
    if (enough < input.size()) {
      std::size_t head_start = 99;
      EXPECT_EQ(IsUtf8WhenValid(std::string_view(input).substr(0, enough), false, &head_start),
                whole);
    }
  }
}

TEST(XmlDecodingTest, RefusesUnknownDeclaredEncoding) {
  // The 0xE9 could be read as Latin-1, so the refusal shows that the fallback does not stand in
  // for a declared but unknown encoding. The name comes back as it was written.
  const std::string input = "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a>\xE9</a>";
  std::size_t start = 0;
  std::string converted;
  std::string unsupported;
  EXPECT_EQ(DecodeXmlText(input, UndeclaredEncoding::kLatin1, &start, &converted, &unsupported),
            XmlTextForm::kUnsupported);
  EXPECT_EQ(unsupported, "KOI8-R");
  EXPECT_EQ(converted, "");
}

}  // namespace
}  // namespace zelxml
