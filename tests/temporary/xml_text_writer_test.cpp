// XmlTextWriter: the groups of lines of the temporary file, each at its
// level, and how text goes into CDATA sections.
#include "temporary/xml_text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/temporary/temporary_test_support.h"

namespace zeltest {
namespace {

using zelxml::IsAsciiText;
using zelxml::StoredText;
using zelxml::XmlOutput;
using zelxml::XmlTextWriter;
using XmlTextWriterTest = TemporaryTest;

// Drives XmlTextWriter into an XmlOutput held in memory and compares the collected bytes with
// literal text. The first test walks a whole document in order: the document is started, then an
// object, its values are written, and both are ended again. The second writes values with no
// document or object open, and its expected text still begins with the XML declaration and still
// indents the attributes by eight spaces. Indentation thus belongs to the kind of line and is not
// counted from open elements. Lines end in CR LF, and each level adds two spaces.
TEST_F(XmlTextWriterTest, WritesEachGroupOfLinesAtItsLevel) {
  XmlOutput output;
  XmlTextWriter writer(&output);
  writer.StartDocument(4294967295u);
  writer.StartObject(Guid("0123abcd-4567-89ef-0123-456789abcdef"), GUID_NULL);
  // The smallest LONG is spelled as a subtraction because 2147483648 does not fit an int, so a
  // minus sign before it would negate a value of another type. The ids 0 and 4294967295 are the
  // two ends of the ULONG range.
  writer.WriteValue(0, LONG{-2147483647 - 1});
  writer.WriteValue(4294967295u, 1e300);
  // The caller names the element here, and no CDATA line is written inside it. An empty string
  // differs: it gets an empty CDATA section, as the next test shows.
  writer.WriteEmptyValue(7, "blob");
  const ULONG items[] = {7, 4294967295u};
  writer.WriteArray<ULONG>(12, items);
  // An array without items still gets one empty item element, so the file keeps the item type. The
  // template argument has to be written out because {} gives nothing to deduce it from.
  writer.WriteArray<GUID>(13, {});
  writer.EndObject();
  writer.EndDocument();
  EXPECT_EQ(writer.status(), S_OK);
  EXPECT_EQ(output.bytes(),
            "<?xml version=\"1.0\"?>\r\n"
            "<tarn version=\"4294967295\">\r\n"
            "  <objects>\r\n"
            "    <object id=\"0123abcd-4567-89ef-0123-456789abcdef\" "
            "class=\"00000000-0000-0000-0000-000000000000\">\r\n"
            "      <attributes>\r\n"
            "        <attribute id=\"0\">\r\n"
            "          <i32>\r\n"
            "            <![CDATA[-2147483648]]>\r\n"
            "          </i32>\r\n"
            "        </attribute>\r\n"
            "        <attribute id=\"4294967295\">\r\n"
            "          <f64>\r\n"
            "            <![CDATA[1e+300]]>\r\n"
            "          </f64>\r\n"
            "        </attribute>\r\n"
            "        <attribute id=\"7\">\r\n"
            "          <blob>\r\n"
            "          </blob>\r\n"
            "        </attribute>\r\n"
            "        <attribute id=\"12\">\r\n"
            "          <array>\r\n"
            "            <u32>\r\n"
            "              <![CDATA[7]]>\r\n"
            "            </u32>\r\n"
            "            <u32>\r\n"
            "              <![CDATA[4294967295]]>\r\n"
            "            </u32>\r\n"
            "          </array>\r\n"
            "        </attribute>\r\n"
            "        <attribute id=\"13\">\r\n"
            "          <array>\r\n"
            "            <guid>\r\n"
            "            </guid>\r\n"
            "          </array>\r\n"
            "        </attribute>\r\n"
            "      </attributes>\r\n"
            "    </object>\r\n"
            "  </objects>\r\n"
            "</tarn>\r\n");
}

// A section ends at the first "]]>", so that sequence is cut after its brackets: "a]]>b" becomes
// one section with "a]]" and a second with ">b". A CR has to leave the section too, because XML
// parsers turn CR LF into LF and read "&#13;" as a reference outside CDATA alone. Each value is
// written both as a single value and as an array item.
TEST_F(XmlTextWriterTest, WritesTextAsUtf8AndLeavesCDataForWhatItCannotCarry) {
  struct Case {
    const char* name;
    std::u16string text;
    // The full run of sections and references expected for text, from the first "<![CDATA[" to the
    // last "]]>", without indentation or line end.
    std::string cdata;
  };
  // The controls row passes a length of 5 because its text holds a zero unit, at which a plain
  // literal would be taken to end. In the surrogates row the literal is broken before "b", since b
  // is a hex digit and would otherwise join the escape in front of it.
  const Case cases[] = {
      {"empty", u"", "<![CDATA[]]>"},
      {"spaces and markup", u" <a href='&'> ", "<![CDATA[ <a href='&'> ]]>"},
      {"terminator", u"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"terminator alone", u"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
      {"three brackets", u"]]]>", "<![CDATA[]]]]]><![CDATA[>]]>"},
      {"brackets apart", u"]>]]", "<![CDATA[]>]]]]>"},
      {"two terminators", u"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {"CR LF", u"a\r\nb", "<![CDATA[a]]>&#13;<![CDATA[\nb]]>"},
      {"CR breaks a terminator", u"]]\r>", "<![CDATA[]]]]>&#13;<![CDATA[>]]>"},
      {"TAB and LF stay", u"\t\n", "<![CDATA[\t\n]]>"},
      // What XML 1.0 cannot carry, not even as a reference, becomes U+FFFD.
      {"controls", std::u16string(u"a\x01\x00\x1F\x7F", 5),
       "<![CDATA[a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x7F]]>"},
      {"non-characters", u"\uFFFE\uFFFF\uFFFD", "<![CDATA[\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD]]>"},
      {"control between brackets and terminator", u"]]\x02>", "<![CDATA[]]\xEF\xBF\xBD>]]>"},
      {"non-ASCII", U16("é中\xF0\x9F\x98\x80"), "<![CDATA[é中\xF0\x9F\x98\x80]]>"},
      {"unpaired surrogates", std::u16string{u'a', char16_t{0xD800}, u'b', char16_t{0xDC00}},
       "<![CDATA[a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD]]>"},
      // Plain text is copied in groups of eight units, around what is not.
      {"brackets, then a group", u"]]abcdefgh>", "<![CDATA[]]abcdefgh>]]>"},
      {"terminator after a group", u"abcdefgh]]>", "<![CDATA[abcdefgh]]]]><![CDATA[>]]>"},
      {"terminator across groups", u"abcdef]]>ghijklmnop",
       "<![CDATA[abcdef]]]]><![CDATA[>ghijklmnop]]>"},
      {"terminator across groups of sixteen", u"0123456789abcde]]>fghijklmnopqrstuvwxyz",
       "<![CDATA[0123456789abcde]]]]><![CDATA[>fghijklmnopqrstuvwxyz]]>"},
      {"stops in a later group", U16("0123456789\r中 ABCDEFGHIJ\x01"),
       "<![CDATA[0123456789]]>&#13;<![CDATA[中 ABCDEFGHIJ\xEF\xBF\xBD]]>"},
  };
  // A single value and an array item go through the same splitting, and a
  // value in the ASCII form through the same as in UTF-16.
  for (const Case& c : cases) {
    // Narrowing each unit to a char loses nothing for ASCII text. For other rows the result is
    // built but not used.
    const std::string bytes(c.text.begin(), c.text.end());
    std::vector<StoredText> forms = {StoredText::Wide(c.text)};
    // A row that IsAsciiText accepts runs twice, once in each form, and both runs must give the
    // same bytes.
    if (IsAsciiText(std::u16string_view(c.text))) forms.push_back(StoredText::Ascii(bytes));
    for (const StoredText& value : forms) {
      SCOPED_TRACE(testing::Message() << c.name << (value.IsAscii() ? " (ASCII form)" : ""));
      XmlOutput output;
      XmlTextWriter writer(&output);
      writer.WriteValue(1, value);
      // The pointer and the count of 1 present the row's string as an array of one item. This part
      // takes UTF-16 in both runs, whatever form value has.
      writer.WriteArray<std::u16string>(2, {&c.text, 1});
      EXPECT_EQ(output.bytes(),
                "<?xml version=\"1.0\"?>\r\n"
                "        <attribute id=\"1\">\r\n"
                "          <string>\r\n"
                "            " +
                    c.cdata +
                    "\r\n"
                    "          </string>\r\n"
                    "        </attribute>\r\n"
                    "        <attribute id=\"2\">\r\n"
                    "          <array>\r\n"
                    "            <string>\r\n"
                    "              " +
                    c.cdata +
                    "\r\n"
                    "            </string>\r\n"
                    "          </array>\r\n"
                    "        </attribute>\r\n");
    }
  }
}

}  // namespace
}  // namespace zeltest
