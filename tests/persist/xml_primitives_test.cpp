/*
 * Checks the helpers that read text, attributes and children through the XML object model, compare
 * and convert UTF-16 text, and write it back as pure ASCII. A small parsed document drives the
 * read side, and tables of inputs with expected results drive most of the rest. Both halves meet
 * in a round trip that escapes, writes, parses and reads a text again. Where a table would be too
 * large, one implementation is held against another: group copying against one-unit writes, and
 * the GUID readers against the runtime's parser.
 */
#include "persist/xml_primitives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comrt/runtime.h"

#include "comrt/platform.h"
#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

class XmlPrimitivesReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The six children take indexes 0 to 5 in this order: name, empty, blank, dup, dup, leaf. The
    // index lookups below depend on it, so a new child belongs after leaf or those indexes change.
    // If parsing fails, the assertion leaves SetUp before Root() is called on an unset document_.
    ASSERT_EQ(XmlDocument::Parse("<root id='r'>"
                                 "<name>Valve</name><empty/><blank></blank>"
                                 "<dup>first</dup><dup>second</dup><leaf x='1'/>"
                                 "</root>",
                                 "fixture.xml", &document_),
              S_OK);
    root_ = document_->Root();
  }

  // Declared before root_, so it is destroyed after it: members go in reverse order.
  std::unique_ptr<XmlDocument> document_;
  XmlElement root_;
};

TEST_F(XmlPrimitivesReadTest, ReadChildText) {
  struct Case {
    // Tags are looked up in upper case although the fixture spells them in lower case; TagName()
    // reports the upper-case form too.
    std::u16string_view tag;
    HRESULT status;
    std::u16string text;
  } cases[] = {
      {u"NAME", S_OK, u"Valve"},
      {u"EMPTY", S_OK, u""},
      {u"BLANK", S_OK, u""},
      {u"DUP", S_OK, u"first"},
      {u"MISSING", E_FAIL, u"untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(c.tag));
    // The marker shows whether the output was written. A missing child must leave it alone, while
    // an element that is there but has no text must replace it with an empty string and still
    // return S_OK. With two dup children, the first one wins.
    std::u16string text = u"untouched";
    EXPECT_EQ(ReadChildText(root_, c.tag, &text), c.status);
    EXPECT_EQ(text, c.text);
    text = u"untouched";
    EXPECT_EQ(ReadCollectionText(root_.Children(), c.tag, &text), c.status);
    EXPECT_EQ(text, c.text);
  }
  std::u16string text = u"untouched";
  EXPECT_EQ(ReadChildText(root_.FindChild(u"LEAF"), u"NAME", &text), E_FAIL);  // no children
  EXPECT_EQ(text, u"untouched");
}

TEST_F(XmlPrimitivesReadTest, ReadXmlAttributeLeavesTextWhenAbsent) {
  std::optional<std::u16string> text;
  // S_FALSE tells an absent attribute apart from an error. The output keeps what it held, whether
  // that was nothing or "previous", so a caller can preset a default.
  EXPECT_EQ(ReadXmlAttribute(root_, u"VERSION", &text), S_FALSE);
  EXPECT_FALSE(text.has_value());
  text = u"previous";
  EXPECT_EQ(ReadXmlAttribute(root_, u"VERSION", &text), S_FALSE);
  EXPECT_EQ(text, u"previous");
  EXPECT_EQ(ReadXmlAttribute(root_, u"ID", &text), S_OK);
  EXPECT_EQ(text, u"r");
}

TEST_F(XmlPrimitivesReadTest, ChildLookupsClearTheChildAndFailWhenMissing) {
  // Starting from a valid element makes the IsNull() checks count: a failed lookup must clear the
  // output, unlike ReadChildText, which leaves its output as it was. The same reset precedes each
  // group below.
  XmlElement child = root_;
  EXPECT_EQ(GetChildElementAt(root_, 0, &child), S_OK);
  EXPECT_EQ(child.TagName(), u"NAME");
  EXPECT_EQ(GetChildElementAt(root_, 5, &child), S_OK);
  EXPECT_EQ(child.TagName(), u"LEAF");
  // One past the last child: six children end at index 5.
  EXPECT_EQ(GetChildElementAt(root_, 6, &child), E_FAIL);
  EXPECT_TRUE(child.IsNull());

  child = root_;
  EXPECT_EQ(FindChildElement(root_, u"DUP", &child), S_OK);
  EXPECT_EQ(child.Text(), u"first");
  EXPECT_EQ(FindChildElement(root_, u"MISSING", &child), E_FAIL);
  EXPECT_TRUE(child.IsNull());

  child = root_;
  EXPECT_EQ(GetChildElementAt(root_.FindChild(u"LEAF"), 0, &child), E_FAIL);
  EXPECT_TRUE(child.IsNull());
}

TEST(XmlPrimitivesTest, TextEqualsAnsi) {
  struct Case {
    // A missing text equals a null literal but no literal that has characters. The comparison is
    // exact, so case and trailing spaces matter, and the literal is taken as UTF-8: the one unit
    // U+00E9 matches the two bytes C3 A9.
    std::optional<std::u16string_view> text;
    const char* literal;
    bool equal;
  } cases[] = {
      {std::nullopt, nullptr, true},
      {std::nullopt, "true", false},
      {u"true", nullptr, false},
      {u"true", "true", true},
      {u"TRUE", "true", false},
      {u"true ", "true", false},
      {u"", "", true},
      {u"\u00E9", "\xC3\xA9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal ? c.literal : "(null)");
    EXPECT_EQ(TextEqualsAnsi(c.text, c.literal), c.equal);
  }
  // Texts read by ReadXmlAttribute and ReadChildText compare directly.
  std::optional<std::u16string> attribute = u"true";
  EXPECT_TRUE(TextEqualsAnsi(attribute, "true"));
  EXPECT_FALSE(TextEqualsAnsi(std::optional<std::u16string>(), "true"));
  EXPECT_TRUE(TextEqualsAnsi(std::u16string(u"false"), "false"));
}

TEST(XmlPrimitivesTest, WideToAnsiIsUtf8) {
  EXPECT_FALSE(WideToAnsi(std::nullopt).has_value());
  EXPECT_EQ(WideToAnsi(u""), "");
  EXPECT_EQ(WideToAnsi(u"-12"), "-12");
  EXPECT_EQ(WideToAnsi(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  // The hex escape stops at x, which is no hex digit, so the text is two units: an unpaired high
  // surrogate and x. The surrogate becomes U+FFFD, bytes EF BF BD, and x is kept instead of being
  // consumed as the missing half.
  EXPECT_EQ(WideToAnsi(std::u16string_view(u"\xD800x", 2)), "\xEF\xBF\xBDx");
}

TEST(XmlPrimitivesTest, EscapeXmlText) {
  EXPECT_EQ(EscapeXmlText(u"a & b < c > d"), u"a &amp; b &lt; c &gt; d");
  // Quotes stay as they are, which suits element content; the result is not meant to go between
  // attribute quotes.
  EXPECT_EQ(EscapeXmlText(u"it's \"quoted\""), u"it's \"quoted\"");
  // Escaping twice changes the text, because the ampersand of an existing entity is escaped again.
  // A text must pass through exactly once.
  EXPECT_EQ(EscapeXmlText(u"&amp;"), u"&amp;amp;");
  EXPECT_EQ(EscapeXmlText(u""), u"");
}

TEST(XmlPrimitivesTest, WriteLowBytesWritesPureAscii) {
  struct Case {
    const char* name;
    // Texts holding a NUL or unpaired surrogates are built with an explicit length; without it the
    // text 01 00 1F would end after its first unit.
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"ascii as it is", u"Valve 1 &amp; ~\x7F", "Valve 1 &amp; ~\x7F"},
      {"tab and line feed as they are", u"a\tb\nc", "a\tb\nc"},
      {"carriage return", u"a\r\nb", "a&#13;\nb"},
      {"latin-1 letter", u"A\u00E9", "A&#xE9;"},
      {"c1 control", u"\u0085", "&#x85;"},
      {"cjk", u"\u4E2D", "&#x4E2D;"},
      {"surrogate pair combined", u"\U0001F600!", "&#x1F600;!"},
      {"lone high surrogate", std::u16string(u"\xD83Dx", 2), "&#xFFFD;x"},
      {"lone low surrogate", std::u16string(u"\xDE00", 1), "&#xFFFD;"},
      {"reversed pair", std::u16string(u"\xDE00\xD83D", 2), "&#xFFFD;&#xFFFD;"},
      {"controls XML cannot carry", std::u16string(u"\x01\x00\x1F", 3), "&#xFFFD;&#xFFFD;&#xFFFD;"},
      {"noncharacters", u"\uFFFE\uFFFF\uFFFD", "&#xFFFD;&#xFFFD;&#xFFFD;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "<" already in the buffer shows that WriteLowBytes appends. It also leaves markup alone,
    // as the "&amp;" row shows, so escaping is the caller's step.
    std::string out = "<";
    WriteLowBytes(&out, c.text);
    EXPECT_EQ(out, "<" + c.bytes);
  }
}

// Runs of plain ASCII are copied a vector at a time (eight UTF-16 units, or
// sixteen of the ASCII form); every other unit is written one at a time. A
// text of one unit never reaches the group copy, so writing each unit alone
// gives the text as the one-unit path writes it. Each unit that stops a
// group is tried at every position of texts around one, two and three groups
// long; a text that is ASCII throughout is also written from its ASCII form,
// which must give the same bytes.
TEST(XmlPrimitivesTest, GroupsOfPlainUnitsAreWrittenAsUnitByUnit) {
  // Besides markup and white space, these are units on the edges of ranges: the last ASCII unit
  // and the first after it, both sides of 0x100 and of 0x8000 where the top bit changes, the outer
  // ends of the surrogates, and the two noncharacters.
  const char16_t kStops[] = {u'&',   u'<',   u'>',   u'\r',  u'\t', u'\n', 0x00,
                             0x1F,   0x7F,   0x80,   0xFF,   0x100, 0x3C0, 0x7FFF,
                             0x8000, 0xD800, 0xDFFF, 0xFFFE, 0xFFFF};
  const std::u16string kPlain = u" !\"'0123456789:;=?@ABCXYZ[]^_`abcxyz{|}~";
  // WriteDataText fills a caller's buffer and returns the end of what it wrote. The buffer is
  // therefore sized for the largest growth per unit first, then cut to the returned end minus the
  // start.
  const auto escape = [](const StoredText& text) {
    std::string escaped(text.size() * kDataTextBytesPerUnit, '\0');
    escaped.resize(static_cast<std::size_t>(WriteDataText(escaped.data(), text) - escaped.data()));
    return escaped;
  };
  // Splitting a text into units is only a fair reference while it has no surrogate pair, which
  // would be written as one character. Each text here holds at most one stop among plain units, so
  // no pair can form.
  const auto unit_by_unit = [&](std::u16string_view text, bool escaped) {
    std::string bytes;
    for (char16_t unit : text) {
      const std::u16string_view one(&unit, 1);
      if (escaped) {
        bytes += escape(StoredText::Wide(one));
      } else {
        WriteLowBytes(&bytes, one);
      }
    }
    return bytes;
  };
  for (std::size_t length = 0; length <= 50; ++length) {
    std::u16string plain;
    // The step 7 shares no factor with the 40 units of kPlain, so a long text goes through all of
    // them before repeating. Adding the length shifts the start: length 3 takes indexes 3, 10 and
    // 17.
    for (std::size_t i = 0; i < length; ++i) plain += kPlain[(i * 7 + length) % kPlain.size()];
    for (char16_t stop : kStops) {
      // The last round, at == length, replaces nothing, so the wholly plain text is checked as
      // well, including the empty one.
      for (std::size_t at = 0; at <= length; ++at) {
        std::u16string text = plain;
        if (at < length) text[at] = stop;
        SCOPED_TRACE(testing::Message()
                     << "length " << length << ", unit " << int{stop} << " at " << at);
        const std::string expected = unit_by_unit(text, true);
        EXPECT_EQ(escape(StoredText::Wide(text)), expected);
        if (IsAsciiText(std::u16string_view(text))) {
          const std::string bytes(text.begin(), text.end());
          EXPECT_EQ(escape(StoredText::Ascii(bytes)), expected);
        }
        std::string low;
        WriteLowBytes(&low, text);
        EXPECT_EQ(low, unit_by_unit(text, false));
      }
    }
  }
}

// Every text written with EscapeXmlText and WriteLowBytes reads back the same
// through the object model.
TEST(XmlPrimitivesTest, WrittenTextReadsBackIdentical) {
  struct Case {
    const char* name;
    std::u16string text;
  } cases[] = {
      {"accents", u"Caf\u00E9 cr\u00E8me \u00C5ngstr\u00F6m"},
      {"cjk", u"\u4E2D\u6587\u5B57"},
      {"emoji", u"valve \U0001F6B0\U0001F600"},
      {"carriage return", u"a\rb"},
      {"crlf", u"line 1\r\nline 2\r\n"},
      {"markup characters", u"a < b && c > d; &amp; <tag/>"},
      {"quotes", u"it's \"quoted\""},
      {"leading and trailing spaces", u"  padded  "},
      {"spaces only", u"   "},
      {"white space only", u"\t\r\n "},
      {"cdata-like", u"<![CDATA[x]]>"},
      {"c1 control and del", u"\u0085\u007F"},
      {"empty", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = "<?xml version='1.0'?>\r\n<zel>\r\n  <comment>";
    // Escaping has to come first, since the references WriteLowBytes adds begin with an ampersand
    // themselves. For "a\rb" it writes "a&#13;b"; a raw carriage return would be read back as a
    // line feed, because XML parsers normalise line ends.
    WriteLowBytes(&xml, EscapeXmlText(c.text));
    xml += "</comment>\r\n</zel>\r\n";
    for (char byte : xml) ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
    std::unique_ptr<XmlDocument> document;
    ASSERT_EQ(XmlDocument::Parse(xml, "round-trip.xml", &document), S_OK) << xml;
    std::u16string text;
    ASSERT_EQ(ReadChildText(document->Root(), u"COMMENT", &text), S_OK);
    EXPECT_EQ(text, c.text);
  }
}

TEST(XmlPrimitivesTest, DirectoryOfPath) {
  struct Case {
    std::u16string_view path;
    // The path is cut at its last '/', which is dropped too, so "/index.xml" gives an empty
    // directory. A path without '/' comes back whole, and a backslash does not count as a
    // separator.
    std::u16string_view directory;
  } cases[] = {
      {u"/data/store/index.xml", u"/data/store"},
      {u"index.xml", u"index.xml"},
      {u"C:\\data\\index.xml", u"C:\\data\\index.xml"},
      {u"/index.xml", u""},
      {u"data/", u"data"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(c.path));
    EXPECT_EQ(DirectoryOfPath(c.path), c.directory);
  }
}

// The GUID readers of the file readers must take exactly what the runtime's
// UUID parser and zelGuidFromString take, and give the same GUIDs.
TEST(XmlPrimitivesTest, GuidTextsReadAsTheRuntimeReadsThem) {
  const std::string canonical = "0123abcd-4567-89ef-ABCD-0123456789EF";
  std::vector<std::string> texts = {
      canonical,
      "00000000-0000-0000-0000-000000000000",
      "ffffffff-ffff-ffff-ffff-ffffffffffff",
      "{0123abcd-4567-89ef-abcd-0123456789ef}",
      "0123abcd-4567-89ef-abcd-0123456789e",
      "0123abcd-4567-89ef-abcd-0123456789eff",
      "0123abcd4567-89ef-abcd-0123456789ef-",
      "0123abcd-4567-89ef-abcd0-123456789ef",
      " 0123abcd-4567-89ef-abcd-0123456789ef",
      "0123abcd-4567-89ef-abcd-0123456789ef\t\r\n\v\f ",
      "0123abcd-4567-89ef-abcd 0123456789ef",
      "+123abcd-4567-89ef-abcd-0123456789ef",
      "",
      "   ",
  };
  // Every byte in every place, dashes and digits.
  for (int byte = 1; byte < 256; ++byte) {
    // Byte 0 is left out above because the reference parsers get c_str() and would stop at it,
    // while ParseGuidText gets the whole string. That leaves 255 bytes in 36 places, 9180 texts.
    for (std::size_t at = 0; at < canonical.size(); ++at) {
      std::string text = canonical;
      text[at] = static_cast<char>(byte);
      texts.push_back(text);
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Both results start as GUID_NULL and are compared even when the text is refused, so a refusal
    // must leave the same value behind too.
    GUID expected = GUID_NULL;
    const bool expected_ok = UuidFromStringA(text.c_str(), &expected) == 0;
    GUID parsed = GUID_NULL;
    EXPECT_EQ(ParseGuidText(text, &parsed), expected_ok);
    EXPECT_EQ(parsed, expected);
    EXPECT_EQ(GuidValueFromText(text), zelGuidFromString(text.c_str()));
  }
  // Agreement alone would miss a mistake shared by both parsers, so one GUID is spelled out: three
  // integers, then eight bytes in text order.
  GUID parsed = GUID_NULL;
  ASSERT_TRUE(ParseGuidText(canonical, &parsed));
  const GUID expected = {
      0x0123abcd, 0x4567, 0x89ef, {0xab, 0xcd, 0x01, 0x23, 0x45, 0x67, 0x89, 0xef}};
  EXPECT_EQ(parsed, expected);
}

}  // namespace
}  // namespace zelxml
