#include "server/xml_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "tests/support/test_support.h"

namespace zelxml {
namespace {

std::unique_ptr<XmlDocument> ParseOrFail(const std::string& xml) {
  std::unique_ptr<XmlDocument> document;
  HRESULT hr = XmlDocument::Parse(xml, "test.xml", &document);
  EXPECT_EQ(hr, S_OK) << xml;
  return document;
}

std::string Utf16LeWithBom(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The description of the thread's error object, which is taken away.
std::string TakeErrorDescription() {
  comrt::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return "(no error object)";
  BSTR description = nullptr;
  info->GetDescription(&description);
  std::string text = comrt::Utf16ToUtf8(description ? description : u"");
  SysFreeString(description);
  return text;
}

TEST(XmlDocumentTest, TagsAreUpperCaseAndChildrenAreElementsInOrder) {
  auto document = ParseOrFail(
      "<Zel>text<cLaSs/><!-- note --><?pi x?><objects/><CLASS>second</CLASS><\xC3\xB1"
      "ame/></Zel>");
  ASSERT_TRUE(document);
  XmlElement root = document->Root();
  EXPECT_EQ(root.TagName(), u"ZEL");
  ASSERT_EQ(root.ChildCount(), 4u);
  EXPECT_EQ(root.ChildAt(0).TagName(), u"CLASS");
  EXPECT_EQ(root.ChildAt(1).TagName(), u"OBJECTS");
  EXPECT_EQ(root.ChildAt(3).TagName(), u"\u00F1AME");  // only ASCII letters change
  EXPECT_TRUE(root.ChildAt(4).IsNull());
  EXPECT_TRUE(root.HasTag(u"ZEL"));
  EXPECT_FALSE(root.HasTag(u"Zel"));
  EXPECT_FALSE(root.HasTag(u"ZE"));
  EXPECT_TRUE(root.ChildAt(3).HasTag(u"\u00F1AME"));
  EXPECT_FALSE(XmlElement().HasTag(u""));

  std::u16string seen;
  for (XmlElement child : root.Children()) seen += child.TagName() + u",";
  EXPECT_EQ(seen, u"CLASS,OBJECTS,CLASS,\u00F1AME,");

  // The first child with the tag; the query is compared with the upper-cased
  // tag, so it must be upper case itself.
  EXPECT_EQ(root.FindChild(u"CLASS").Text(), u"");
  EXPECT_EQ(root.FindChild(u"CLASS").ChildCount(), 0u);
  EXPECT_FALSE(root.FindChild(u"OBJECTS").IsNull());
  EXPECT_TRUE(root.FindChild(u"class").IsNull());
  EXPECT_TRUE(root.FindChild(u"CLASSES").IsNull());
  EXPECT_TRUE(root.FindChild(u"CLAS").IsNull());
  EXPECT_FALSE(root.FindChild(u"\u00F1AME").IsNull());
}

TEST(XmlDocumentTest, AttributeNamesMatchInAnyCase) {
  auto document = ParseOrFail("<a Id='{1}' neoid=\"-7\" v='x &amp; &#13;&#10;y' empty=''/>");
  ASSERT_TRUE(document);
  XmlElement root = document->Root();
  struct Case {
    std::u16string_view name;
    HRESULT status;
    std::u16string value;
  } cases[] = {
      {u"ID", S_OK, u"{1}"},         {u"id", S_OK, u"{1}"}, {u"NEOID", S_OK, u"-7"},
      {u"V", S_OK, u"x & \r\ny"},    {u"EMPTY", S_OK, u""}, {u"VERSION", S_FALSE, u"untouched"},
      {u"I", S_FALSE, u"untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(c.name));
    std::u16string value = u"untouched";
    EXPECT_EQ(root.GetAttribute(c.name, &value), c.status);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(root.GetAttribute(u"ID", nullptr), E_POINTER);
}

TEST(XmlDocumentTest, TextResolvesEntitiesAndCdata) {
  struct Case {
    const char* name;
    std::string xml;
    std::u16string text;
  } cases[] = {
      {"entities", "<a>x &amp; &lt;y&gt; &quot;&apos; &#xE9;&#233;</a>",
       u"x & <y> \"' \u00E9\u00E9"},
      {"empty element", "<a/>", u""},
      {"empty content", "<a></a>", u""},
      {"cdata between line breaks and indentation", "<a>\r\n      <![CDATA[ v\r\nw ]]>\r\n    </a>",
       u" v\nw "},
      {"cdata split around ]]>", "<a><![CDATA[x]]]]><![CDATA[>y]]></a>", u"x]]>y"},
      {"empty cdata", "<a>\n  <![CDATA[]]>\n</a>", u""},
      {"text beside cdata is kept", "<a> p <![CDATA[q]]></a>", u" p q"},
      {"white space only content kept", "<a>   </a>", u"   "},
      {"tab and line feed only kept", "<a>\t\n</a>", u"\t\n"},
      {"CR written as a reference kept", "<a>x&#13;&#10;y&#13;</a>", u"x\r\ny\r"},
      {"raw line ends read as LF", "<a>x\r\ny\rz</a>", u"x\ny\nz"},
      {"text of nested elements in order", "<a>x<b>y<c>z</c></b>w</a>", u"xyzw"},
      {"indentation between children dropped", "<a>\n  <b>y</b>\n  <c>z</c>\n</a>", u"yz"},
      {"utf-8", "<a>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</a>", u"\u00E9\u4E2D\U0001F600"},
      {"latin-1 fallback", "<a>caf\xE9</a>", u"caf\u00E9"},
      {"windows-1252 declared", "<?xml version='1.0' encoding='windows-1252'?><a>\x80</a>",
       u"\u20AC"},
      {"undeclared entity left as text", "<a>&unknown;</a>", u"&unknown;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = ParseOrFail(c.xml);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->Root().Text(), c.text);
  }
}

// The UTF-8 queries that the file readers use must find exactly what the
// UTF-16 ones find, on every element of a document.
TEST(XmlDocumentTest, NarrowQueriesAgreeWithTheWideOnes) {
  auto document = ParseOrFail(
      "<Zel ID='1' neoId='2' class='x' CLASSES='y'>"
      "<Object id='a'>t&amp;u</Object><objecT/><OBJECT_/><obj/><I32>-5</I32><i3/>"
      "<REFERENCE-TYPE>r</REFERENCE-TYPE><reference-type><![CDATA[ c ]]></reference-type>"
      "<\xC3\xB1"
      "ame/><a>x<b>y</b>z</a><blank>  </blank><e></e></Zel>");
  ASSERT_TRUE(document);
  const std::string_view queries[] = {
      "ZEL", "OBJECT", "OBJECT_", "OBJ",   "I32",     "I3", "REFERENCE-TYPE", "AME", "A",
      "B",   "ID",     "NEOID",   "CLASS", "CLASSES", "E",  "BLANK",          ""};
  std::vector<XmlElement> elements = {document->Root()};
  for (XmlElement child : document->Root().Children()) elements.push_back(child);
  elements.push_back(XmlElement());
  for (const XmlElement& element : elements) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(element.TagName()));
    std::string scratch = "left over";
    const std::string_view text = element.TextView(&scratch);
    EXPECT_EQ(comrt::Utf8ToUtf16(text), element.Text());
    EXPECT_EQ(text.data()[text.size()], '\0');  // the zelutils readers rely on it
    EXPECT_EQ(comrt::Utf8ToUtf16(element.WrittenTagName()).size(), element.TagName().size());
    for (std::string_view query : queries) {
      SCOPED_TRACE(query);
      const std::u16string wide = comrt::Utf8ToUtf16(query);
      EXPECT_EQ(element.HasTag(query), element.HasTag(wide));
      EXPECT_EQ(element.FindChild(query).TagName(), element.FindChild(wide).TagName());
      EXPECT_EQ(element.FindChild(query).Text(), element.FindChild(wide).Text());
      std::string_view value = "untouched";
      std::u16string wide_value = u"untouched";
      EXPECT_EQ(element.FindAttribute(query, &value),
                element.GetAttribute(wide, &wide_value) == S_OK);
      EXPECT_EQ(comrt::Utf8ToUtf16(value), wide_value);
      EXPECT_EQ(value.data()[value.size()], '\0');
      const char* attribute_text = element.FindAttributeText(query);
      EXPECT_EQ(attribute_text ? std::string_view(attribute_text) : std::string_view("untouched"),
                value);
    }
  }
  EXPECT_TRUE(document->Root().ChildAt(1).HasTag("OBJECT"));
  EXPECT_FALSE(document->Root().ChildAt(2).HasTag("OBJECT"));
  // The inline comparison of literal tags agrees with the general one.
  for (const XmlElement& element : elements) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(element.TagName()));
    auto agrees = [&](const auto& literal) {
      EXPECT_EQ(element.HasTag(literal), element.HasTag(std::string_view(literal))) << literal;
    };
    std::apply([&](const auto&... literal) { (agrees(literal), ...); },
               std::forward_as_tuple("ZEL", "OBJECT", "OBJECT_", "OBJ", "I32", "I3", "I", "OBJECTS",
                                     "REFERENCE-TYPE", "REFERENCE_TYPE", "AME", "A", "B", "E",
                                     "BLANK", ""));
  }
}

TEST(XmlDocumentTest, NullElementIsHarmless) {
  XmlElement none;
  std::u16string value = u"untouched";
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(none.TagName(), u"");
  EXPECT_EQ(none.Text(), u"");
  EXPECT_EQ(none.ChildCount(), 0u);
  EXPECT_TRUE(none.ChildAt(0).IsNull());
  EXPECT_TRUE(none.FindChild(u"A").IsNull());
  EXPECT_EQ(none.GetAttribute(u"ID", &value), S_FALSE);
  EXPECT_EQ(value, u"untouched");
}

TEST(XmlDocumentTest, NotWellFormedNamesFileLineAndColumn) {
  struct Case {
    const char* name;
    std::string xml;
    std::string position;
    std::string message;
  } cases[] = {
      {"mismatched end tag", "<a>\r\n <b>\r\n</a>", "line 3, column 3", "Start-end tags mismatch"},
      {"columns count characters", "<a>\xC3\xA9\xC3\xA9\xC3\xA9</b>", "line 1, column 9",
       "Start-end tags mismatch"},
      {"second root element", "<a/>\n  <b/>", "line 2, column 4", "More than one root element"},
      {"empty document", "", "line 1, column 1", "No document element found"},
      {"latin-1 bytes counted as characters", "<a>\xE9\xE9</b>", "line 1, column 8",
       "Start-end tags mismatch"},
  };
  // The parse works in place on the text it reads, so the position comes
  // from the text read again: both ways in must give the same one.
  zeltest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XmlDocument> document;
    EXPECT_EQ(XmlDocument::Parse(c.xml, "/data/broken.xml", &document), HRESULT_INVALID_DATA);
    EXPECT_FALSE(document);
    std::string description = TakeErrorDescription();
    EXPECT_NE(description.find("/data/broken.xml"), std::string::npos) << description;
    EXPECT_NE(description.find(c.position), std::string::npos) << description;
    EXPECT_NE(description.find(c.message), std::string::npos) << description;

    ASSERT_TRUE(zeltest::WriteFile(dir.File("broken.xml"), c.xml));
    EXPECT_EQ(XmlDocument::Open(comrt::Utf8ToUtf16(dir.File("broken.xml")), &document),
              HRESULT_INVALID_DATA);
    EXPECT_FALSE(document);
    description = TakeErrorDescription();
    EXPECT_NE(description.find(c.position), std::string::npos) << description;
    EXPECT_NE(description.find(c.message), std::string::npos) << description;
  }
}

// The parser's allocations fail from the first one on: the document cannot
// be built, which is a lack of memory and not a fault of the text.
TEST(XmlDocumentTest, ParserOutOfMemoryIsOutOfMemory) {
  pugi::allocation_function allocate = pugi::get_memory_allocation_function();
  pugi::deallocation_function deallocate = pugi::get_memory_deallocation_function();
  pugi::set_memory_management_functions([](std::size_t) -> void* { return nullptr; }, deallocate);
  std::unique_ptr<XmlDocument> document;
  HRESULT hr = XmlDocument::Parse("<a><b>text</b></a>", "memory.xml", &document);
  pugi::set_memory_management_functions(allocate, deallocate);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(document, nullptr);
  ASSERT_EQ(XmlDocument::Parse("<a><b>text</b></a>", "memory.xml", &document), S_OK);
}

TEST(XmlDocumentTest, UnknownEncodingIsNamedInTheError) {
  std::unique_ptr<XmlDocument> document;
  EXPECT_EQ(XmlDocument::Parse("<?xml version='1.0' encoding='KOI8-R'?><a/>", "k.xml", &document),
            HRESULT_INVALID_DATA);
  EXPECT_FALSE(document);
  std::string description = TakeErrorDescription();
  EXPECT_NE(description.find("k.xml"), std::string::npos) << description;
  EXPECT_NE(description.find("KOI8-R"), std::string::npos) << description;
}

TEST(XmlDocumentTest, OpensFilesInTheirEncoding) {
  zeltest::TempDir dir;
  struct Case {
    const char* file;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"latin1.xml", "<?xml version='1.0'?>\r\n<zel><name>Caf\xE9</name></zel>\r\n", u"Caf\u00E9"},
      {"iso.xml", "<?xml version='1.0' encoding='iso-8859-1'?><zel><name>\xE9</name></zel>",
       u"\u00E9"},
      {"utf16.xml", Utf16LeWithBom(u"<zel><name>\u4E2D</name></zel>"), u"\u4E2D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(zeltest::WriteFile(dir.File(c.file), c.bytes));
    std::unique_ptr<XmlDocument> document;
    ASSERT_EQ(XmlDocument::Open(comrt::Utf8ToUtf16(dir.File(c.file)), &document), S_OK);
    EXPECT_EQ(document->Root().TagName(), u"ZEL");
    EXPECT_EQ(document->Root().FindChild(u"NAME").Text(), c.text);
  }
}

TEST(XmlDocumentTest, OpenFailuresGiveTheirStatus) {
  zeltest::TempDir dir;
  ASSERT_TRUE(zeltest::WriteFile(dir.File("plain"), "<a/>"));
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::u16string not_well_formed_name = comrt::Utf8ToUtf16(dir.File("bad.xml"));
  ASSERT_TRUE(zeltest::WriteFile(dir.File("bad.xml"), "<a>\n<b></a>"));
  ASSERT_TRUE(zeltest::WriteFile(dir.File("huge.xml"), "<a>"));
  ASSERT_EQ(truncate(dir.File("huge.xml").c_str(), XmlDocument::kMaxBytes + 1), 0);  // sparse
  struct Case {
    const char* name;
    std::u16string path;
    HRESULT status;
  } cases[] = {
      {"missing file", comrt::Utf8ToUtf16(dir.File("missing.xml")), HRESULT_FILE_NOT_FOUND},
      {"missing directory", comrt::Utf8ToUtf16(dir.File("missing/index.xml")),
       HRESULT_PATH_NOT_FOUND},
      {"file used as a directory", comrt::Utf8ToUtf16(dir.File("plain/index.xml")),
       HRESULT_PATH_NOT_FOUND},
      {"directory", comrt::Utf8ToUtf16(dir.path()), E_ACCESSDENIED},
      {"fifo", comrt::Utf8ToUtf16(dir.File("fifo")), E_FAIL},
      {"empty name", u"", E_FAIL},
      {"larger than the limit", comrt::Utf8ToUtf16(dir.File("huge.xml")), E_OUTOFMEMORY},
      {"not well-formed", not_well_formed_name, HRESULT_INVALID_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XmlDocument> document;
    EXPECT_EQ(XmlDocument::Open(c.path, &document), c.status);
    EXPECT_FALSE(document);
  }
  EXPECT_NE(TakeErrorDescription().find(dir.File("bad.xml") + " at line 2"), std::string::npos);
  EXPECT_EQ(XmlDocument::Open(u"x", nullptr), E_POINTER);
}

TEST(XmlDocumentTest, UnreadableFileIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  zeltest::TempDir dir;
  ASSERT_TRUE(zeltest::WriteFile(dir.File("locked.xml"), "<a/>"));
  ASSERT_EQ(chmod(dir.File("locked.xml").c_str(), 0), 0);
  std::unique_ptr<XmlDocument> document;
  EXPECT_EQ(XmlDocument::Open(comrt::Utf8ToUtf16(dir.File("locked.xml")), &document),
            E_ACCESSDENIED);
}

}  // namespace
}  // namespace zelxml
