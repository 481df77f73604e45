// XmlTextWriter: indentation by nesting depth, the element stack, and how
// text goes into CDATA sections.
#include "temporary/xml_text_writer.h"

#include <gtest/gtest.h>

#include "tests/temporary/temporary_test_support.h"

namespace zeltest {
namespace {

using zelxml::XmlOutput;
using zelxml::XmlTextWriter;
using XmlTextWriterTest = TemporaryTest;

TEST_F(XmlTextWriterTest, IndentsByDepthAndClosesElementsInnermostFirst) {
  for (ULONG width : {2u, 3u}) {
    SCOPED_TRACE(width);
    XmlOutput output;
    XmlTextWriter writer(&output, width);
    EXPECT_EQ(writer.StartElement("tarn"), S_OK);
    writer.WriteXmlAttribute("version", ULONG{4294967295u});
    writer.WriteXmlAttribute("name", std::string_view("a b"));
    EXPECT_EQ(writer.CloseStartTag(), S_OK);
    EXPECT_EQ(writer.StartElement("object"), S_OK);
    writer.WriteXmlAttribute("id", Guid("0123abcd-4567-89ef-0123-456789abcdef"));
    EXPECT_EQ(writer.CloseStartTag(), S_OK);
    EXPECT_EQ(writer.OpenElement("i32"), S_OK);
    writer.WriteCData(LONG{-2147483647 - 1});
    EXPECT_EQ(writer.EndElement(), S_OK);
    EXPECT_EQ(writer.OpenElement("u32"), S_OK);
    writer.WriteCData(ULONG{7});
    writer.WriteCData(1e300);
    EXPECT_EQ(writer.EndElement(), S_OK);
    EXPECT_EQ(writer.OpenCount(), 2u);
    EXPECT_EQ(writer.EndElement(), S_OK);
    EXPECT_EQ(writer.EndElement(), S_OK);
    EXPECT_EQ(writer.EndElement(), E_FAIL) << "no element is open";
    EXPECT_EQ(writer.status(), S_OK);

    const std::string one(width, ' ');
    const std::string expected =
        "<?xml version=\"1.0\"?>\r\n"
        "<tarn version=\"4294967295\" name=\"a b\">\r\n" +
        one + "<object id=\"0123abcd-4567-89ef-0123-456789abcdef\">\r\n" + one + one + "<i32>\r\n" +
        one + one + one + "<![CDATA[-2147483648]]>\r\n" + one + one + "</i32>\r\n" + one + one +
        "<u32>\r\n" + one + one + one + "<![CDATA[7]]>\r\n" + one + one + one +
        "<![CDATA[1e+300]]>\r\n" + one + one + "</u32>\r\n" + one + "</object>\r\n" + "</tarn>\r\n";
    EXPECT_EQ(output.bytes(), expected);
  }
}

TEST_F(XmlTextWriterTest, FinishForgetsOpenElementsWithoutWriting) {
  XmlOutput output;
  XmlTextWriter writer(&output, 2);
  ASSERT_EQ(writer.OpenElement("a"), S_OK);
  ASSERT_EQ(writer.OpenElement("b"), S_OK);
  const std::string before = output.bytes();
  writer.Finish();
  EXPECT_EQ(writer.OpenCount(), 0u);
  EXPECT_EQ(writer.EndElement(), E_FAIL);
  EXPECT_EQ(output.bytes(), before);
}

TEST_F(XmlTextWriterTest, WritesTextAsUtf8AndLeavesCDataForWhatItCannotCarry) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string cdata;
  };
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
      {"non-characters", u"\uFFFE\uFFFF\uFFFD",
       "<![CDATA[\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD]]>"},
      {"control between brackets and terminator", u"]]\x02>", "<![CDATA[]]\xEF\xBF\xBD>]]>"},
      {"non-ASCII", U16("é中\xF0\x9F\x98\x80"), "<![CDATA[é中\xF0\x9F\x98\x80]]>"},
      {"unpaired surrogates", std::u16string{u'a', char16_t{0xD800}, u'b', char16_t{0xDC00}},
       "<![CDATA[a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD]]>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlOutput output;
    XmlTextWriter writer(&output, 2);
    ASSERT_EQ(writer.OpenElement("string"), S_OK);
    writer.WriteCData(c.text);
    EXPECT_EQ(output.bytes(), "<?xml version=\"1.0\"?>\r\n<string>\r\n  " + c.cdata + "\r\n");
  }
}

}  // namespace
}  // namespace zeltest
