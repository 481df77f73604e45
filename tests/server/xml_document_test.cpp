/*
 * Tests the whole-document parser XmlDocument and then XmlSplitDocument, which hands out the
 * children of one named element in runs. The first half parses literals or files from a temporary
 * directory and checks the queries, the statuses and the text of the last error. The second half
 * takes XmlDocument as the measure: both readers get the same bytes and must agree on content,
 * status and error text. Some tests change state that outlives a document, namely the read limit,
 * the table of file calls and the parser's allocator, and they put the old value back before they
 * end.
 */
#include "server/xml_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "server/file_system.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace zelxml {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed parse
// therefore comes back as null, and callers assert the pointer before they use it.
std::unique_ptr<XmlDocument> ParseOrFail(const std::string& xml) {
  std::unique_ptr<XmlDocument> document;
  HRESULT hr = XmlDocument::Parse(xml, "test.xml", &document);
  EXPECT_EQ(hr, S_OK) << xml;
  return document;
}

// Low byte first, so U+4E2D becomes 2D 4E behind the mark FF FE.
std::string Utf16LeWithBom(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

using zeltest::TakeErrorDescription;

TEST(XmlDocumentTest, TagsAreUpperCaseAndChildrenAreElementsInOrder) {
  // The literal is split after the second byte of the letter because a hex escape takes in every
  // hex digit that follows: without the break the 'a' of the name would become part of the escape.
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
  // Text, comment and processing instruction are not counted, so the four elements have the
  // indexes 0 to 3 and 4 is the first one past the end.
  EXPECT_TRUE(root.ChildAt(4).IsNull());
  EXPECT_TRUE(root.HasTag(u"ZEL"));
  // The tag is compared in its upper-case form, so even the spelling used in the document does not
  // match.
  EXPECT_FALSE(root.HasTag(u"Zel"));
  EXPECT_FALSE(root.HasTag(u"ZE"));
  EXPECT_TRUE(root.ChildAt(3).HasTag(u"\u00F1AME"));
  // A null element has an empty tag name, yet it matches no tag, not even the empty one.
  EXPECT_FALSE(XmlElement().HasTag(u""));

  std::u16string seen;
  for (XmlElement child : root.Children()) seen += child.TagName() + u",";
  EXPECT_EQ(seen, u"CLASS,OBJECTS,CLASS,\u00F1AME,");

  // The first child with the tag; the query is compared with the upper-cased
  // tag, so it must be upper case itself.
  EXPECT_EQ(root.FindChild(u"CLASS").Text(), u"");
  // The element found is the first one, written cLaSs, which is empty; the later CLASS holds the
  // text "second".
  EXPECT_EQ(root.FindChild(u"CLASS").ChildCount(), 0u);
  EXPECT_FALSE(root.FindChild(u"OBJECTS").IsNull());
  EXPECT_TRUE(root.FindChild(u"class").IsNull());
  // A query that is longer or shorter than the tag by a few letters must not match, so the
  // comparison covers the full length.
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
    // Preset so that a missing attribute, which gives S_FALSE, is seen to leave the caller's
    // string alone, while an empty attribute gives S_OK and clears it.
    std::u16string value = u"untouched";
    EXPECT_EQ(root.GetAttribute(c.name, &value), c.status);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(root.GetAttribute(u"ID", nullptr), E_POINTER);
}

// White space is dropped around a CDATA section and between child elements, but kept when it is
// all that an element holds. Other text beside CDATA stays with its blanks: " p " followed by a
// section with q gives " p q". A raw CR LF is read as one LF, while a CR written as a reference
// stays a CR.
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
  // The names are near misses of one another (Object, OBJECT_, obj; I32, i3; class, CLASSES) and
  // vary in case, so a comparison that stops early or forgets the case gives a different answer in
  // one of the two forms.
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
  // The null element is added as the last one, so both forms must also agree where there is
  // nothing to find.
  std::vector<XmlElement> elements = {document->Root()};
  for (XmlElement child : document->Root().Children()) elements.push_back(child);
  elements.push_back(XmlElement());
  for (const XmlElement& element : elements) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(element.TagName()));
    // Filled beforehand, so that text appended to old content instead of replacing it would show
    // in the view.
    std::string scratch = "left over";
    const std::string_view text = element.TextView(&scratch);
    EXPECT_EQ(comrt::Utf8ToUtf16(text), element.Text());
    // Reads one byte past the view on purpose: a string_view promises no terminator, but TextView
    // has to give one.
    EXPECT_EQ(text.data()[text.size()], '\0');  // the zelutils readers rely on it
    // Only the lengths can be compared, since the written name keeps its case and TagName is in
    // upper case.
    EXPECT_EQ(comrt::Utf8ToUtf16(element.WrittenTagName()).size(), element.TagName().size());
    for (std::string_view query : queries) {
      SCOPED_TRACE(query);
      const std::u16string wide = comrt::Utf8ToUtf16(query);
      EXPECT_EQ(element.HasTag(query), element.HasTag(wide));
      EXPECT_EQ(element.FindChild(query).TagName(), element.FindChild(wide).TagName());
      EXPECT_EQ(element.FindChild(query).Text(), element.FindChild(wide).Text());
      // Starts on a literal, which ends in a NUL, so the check for the terminator below also holds
      // when the attribute is missing and value was not changed.
      std::string_view value = "untouched";
      std::u16string wide_value = u"untouched";
      EXPECT_EQ(element.FindAttribute(query, &value),
                element.GetAttribute(wide, &wide_value) == S_OK);
      EXPECT_EQ(comrt::Utf8ToUtf16(value), wide_value);
      EXPECT_EQ(value.data()[value.size()], '\0');
      // Gives null for a missing attribute, which is turned into the same preset word before
      // comparing.
      const char* attribute_text = element.FindAttributeText(query);
      EXPECT_EQ(attribute_text ? std::string_view(attribute_text) : std::string_view("untouched"),
                value);
    }
  }
  // Index 1 is the element written objecT and index 2 is OBJECT_, whose extra character must keep
  // it from matching.
  EXPECT_TRUE(document->Root().ChildAt(1).HasTag("OBJECT"));
  EXPECT_FALSE(document->Root().ChildAt(2).HasTag("OBJECT"));
  // The inline comparison of literal tags agrees with the general one.
  for (const XmlElement& element : elements) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(element.TagName()));
    // Taking the literal by const reference keeps its array type, and with it the overload for
    // literals; the explicit string_view on the other side picks the general comparison.
    auto agrees = [&](const auto& literal) {
      EXPECT_EQ(element.HasTag(literal), element.HasTag(std::string_view(literal))) << literal;
    };
    // forward_as_tuple holds references to the literals. A tuple made by value would decay them to
    // pointers, and the overload for literals would no longer be the one tested.
    std::apply([&](const auto&... literal) { (agrees(literal), ...); },
               std::forward_as_tuple("ZEL", "OBJECT", "OBJECT_", "OBJ", "I32", "I3", "I", "OBJECTS",
                                     "REFERENCE-TYPE", "REFERENCE_TYPE", "AME", "A", "B", "E",
                                     "BLANK", ""));
  }
}

// Queries on a missing element give empty results instead of failing, which is what lets callers
// chain FindChild and Text without a check in between.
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

// Columns start at 1, count characters and not bytes, and point at the name in a tag. With three
// two-byte letters after a three-character start tag, the end tag opens at column 7 and its name
// stands at column 9. A CR LF counts as one line end.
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
      {"bytes that are not the utf-8 declared",
       "<?xml version='1.0' encoding='UTF-8'?>\r\n<a>\xC3\xA9\xC3\xA9\xFF</a>", "line 2, column 6",
       "Invalid UTF-8 sequence at byte 0xFF"},
      {"bytes that are not the utf-8 of the mark", "\xEF\xBB\xBF<a>\n\n  \xED\xA0\x80</a>",
       "line 3, column 3", "Invalid UTF-8 sequence at byte 0xED"},
  };
  // The parse works in place on the text it reads, so the position comes
  // from the text read again: both ways in must give the same one.
  zeltest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XmlDocument> document;
    // The name given to Parse only labels the error; the text comes from memory.
    EXPECT_EQ(XmlDocument::Parse(c.xml, "/data/broken.xml", &document), HRESULT_INVALID_DATA);
    EXPECT_FALSE(document);
    // Fetched before Open runs, so that each description belongs to its own failure.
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
  // The allocator belongs to the whole parser library and not to one document, so both functions
  // are kept here to be put back.
  pugi::allocation_function allocate = pugi::get_memory_allocation_function();
  pugi::deallocation_function deallocate = pugi::get_memory_deallocation_function();
  // The deallocator stays the real one, so memory obtained before the switch can still be
  // released. The lambda captures nothing, as a plain function pointer requires.
  pugi::set_memory_management_functions([](std::size_t) -> void* { return nullptr; }, deallocate);
  std::unique_ptr<XmlDocument> document;
  HRESULT hr = XmlDocument::Parse("<a><b>text</b></a>", "memory.xml", &document);
  // Put back before the first check, so that no failing check can leave later tests without
  // memory.
  pugi::set_memory_management_functions(allocate, deallocate);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(document, nullptr);
  // The same text parses once memory is available again, so the failure came from the allocator
  // and leaves nothing behind.
  ASSERT_EQ(XmlDocument::Parse("<a><b>text</b></a>", "memory.xml", &document), S_OK);
}

TEST(XmlDocumentTest, UnknownEncodingIsNamedInTheError) {
  std::unique_ptr<XmlDocument> document;
  // The text is plain ASCII and could be read in spite of the declaration, but an unknown name is
  // refused all the same.
  EXPECT_EQ(XmlDocument::Parse("<?xml version='1.0' encoding='KOI8-R'?><a/>", "k.xml", &document),
            HRESULT_INVALID_DATA);
  EXPECT_FALSE(document);
  std::string description = TakeErrorDescription();
  EXPECT_NE(description.find("k.xml"), std::string::npos) << description;
  EXPECT_NE(description.find("KOI8-R"), std::string::npos) << description;
}

// The three files take different ways to UTF-8: the fallback for undeclared bytes, a declared
// encoding and a byte order mark. The same queries must then work on all of them.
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
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a test that
  // hangs means that Open has begun to wait.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::u16string not_well_formed_name = comrt::Utf8ToUtf16(dir.File("bad.xml"));
  ASSERT_TRUE(zeltest::WriteFile(dir.File("bad.xml"), "<a>\n<b></a>"));
  // POSIX reports ENOENT for a missing file and for a missing directory alike, yet the expected
  // statuses differ, so the error number alone cannot decide between them.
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

// Puts a lowered limit on whole reads in place while it lives.
class LoweredLimit {
 public:
  // SetMaxBytes returns the limit it replaces, which is kept for the destructor.
  explicit LoweredLimit(std::size_t limit) : previous_(XmlDocument::SetMaxBytes(limit)) {}
  // Runs also when a failed ASSERT leaves the test early, so the lowered limit cannot reach other
  // tests.
  ~LoweredLimit() { XmlDocument::SetMaxBytes(previous_); }

 private:
  std::size_t previous_;
};

// A document of exactly size bytes.
std::string DocumentOfSize(std::size_t size) { return "<a>" + std::string(size - 7, 'x') + "</a>"; }

// The limit is inclusive: 4096 bytes pass and 4097 are refused, from a file and from memory alike.
// DocumentOfSize needs a size of at least 7, the length of its two tags, because a smaller one
// would wrap in the subtraction; 4096 gives 4089 letters.
TEST(XmlDocumentTest, TextsAboveTheLimitAreOutOfMemoryWithAnErrorObject) {
  zeltest::TempDir dir;
  LoweredLimit limit(4096);
  ASSERT_TRUE(zeltest::WriteFile(dir.File("at.xml"), DocumentOfSize(4096)));
  ASSERT_TRUE(zeltest::WriteFile(dir.File("above.xml"), DocumentOfSize(4097)));
  std::unique_ptr<XmlDocument> document;
  EXPECT_EQ(XmlDocument::Open(comrt::Utf8ToUtf16(dir.File("at.xml")), &document), S_OK);
  EXPECT_EQ(XmlDocument::Parse(DocumentOfSize(4096), "at.xml", &document), S_OK);
  // Cleared so that the check after the failing Open cannot see the document of the last success.
  document.reset();
  EXPECT_EQ(XmlDocument::Open(comrt::Utf8ToUtf16(dir.File("above.xml")), &document), E_OUTOFMEMORY);
  EXPECT_FALSE(document);
  EXPECT_NE(TakeErrorDescription().find(dir.File("above.xml") + " holds 4097 bytes"),
            std::string::npos);
  EXPECT_EQ(XmlDocument::Parse(DocumentOfSize(4097), "memory.xml", &document), E_OUTOFMEMORY);
  EXPECT_NE(TakeErrorDescription().find("memory.xml holds 4097 bytes"), std::string::npos);
}

// The file-system seam reports sizes the disk does not hold: one above the
// 1 GiB that whole reads once stopped at is read (its buffer is allocated,
// and only the file's real bytes are touched), one above the machine's
// memory is refused before anything is allocated.
TEST(XmlDocumentTest, WholeReadsTakeFilesUpToTheMachinesMemory) {
  // Static because the lambda below becomes a plain function pointer and cannot capture; the test
  // sets the reported size through this variable.
  static std::uint64_t added_size = 0;
  static const FileSystemCalls kLarger = [] {
    FileSystemCalls calls = PosixFileSystem();
    calls.fstat = [](int fd, struct stat* info) {
      const int result = PosixFileSystem().fstat(fd, info);
      // Only a successful call has filled the structure in.
      if (result == 0) info->st_size += static_cast<off_t>(added_size);
      return result;
    };
    return calls;
  }();
  zeltest::TempDir dir;
  ASSERT_TRUE(zeltest::WriteFile(dir.File("doc.xml"), "<a>small</a>"));
  const std::u16string name = comrt::Utf8ToUtf16(dir.File("doc.xml"));
  const FileSystemCalls* previous = SetFileSystem(&kLarger);
  std::unique_ptr<XmlDocument> document;
  constexpr std::uint64_t kOldLimit = std::uint64_t{1} << 30;
  // The step above 1 GiB needs a machine whose own limit leaves room for it, so it is passed over
  // where that limit is 2 GiB or less.
  if (XmlDocument::MaxBytes() > 2 * kOldLimit) {
    added_size = kOldLimit;
    EXPECT_EQ(XmlDocument::Open(name, &document), S_OK);
    // The null check turns a failed Open into a failed comparison instead of a crash.
    EXPECT_EQ(document ? document->Root().Text() : u"", u"small");
  }
  added_size = std::uint64_t{1} << 50;
  document.reset();
  EXPECT_EQ(XmlDocument::Open(name, &document), E_OUTOFMEMORY);
  const std::string description = TakeErrorDescription();
  // The message gives the reported size: 2 to the power of 50, plus the 12 bytes that the file
  // really has.
  EXPECT_NE(description.find(" holds " + std::to_string(added_size + 12) + " bytes, more than"),
            std::string::npos)
      << description;
  // No check since the table was replaced can leave the test early. An ASSERT added in between
  // would skip this line and keep the false sizes in place for later tests.
  SetFileSystem(previous);
}

TEST(XmlDocumentTest, UnreadableFileIsAccessDenied) {
  zeltest::TempDir dir;
  // The other user must be able to pass through the directory, or both files would be refused for
  // the wrong reason.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // only the file is closed
  ASSERT_TRUE(zeltest::WriteFile(dir.File("open.xml"), "<a/>"));
  ASSERT_TRUE(zeltest::WriteFile(dir.File("locked.xml"), "<a/>"));
  ASSERT_EQ(chmod(dir.File("open.xml").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.File("locked.xml").c_str(), 0), 0);
  // The superuser may read a file whatever its mode bits say, so the opening has to run without
  // privileges for the mode 0 to count.
  const auto open = [&](const char* name) {
    return zeltest::AsUnprivileged([&] {
      std::unique_ptr<XmlDocument> document;
      return XmlDocument::Open(comrt::Utf8ToUtf16(dir.File(name)), &document);
    });
  };
  EXPECT_EQ(open("open.xml"), S_OK);  // the user may read what is open to all
  EXPECT_EQ(open("locked.xml"), E_ACCESSDENIED);
}

// --- XmlSplitDocument ---------------------------------------------------------

// An element and its subtree as text: tag, the attributes the tests use,
// whether it holds CDATA, its text, and its children; for skip, whose
// content the split document leaves out of its head, the tag and the
// attributes only.
std::string Describe(const XmlElement& element, const XmlElement* skip = nullptr) {
  // The name is taken as written and not in upper case, so a difference in spelling between the
  // two readers shows as well.
  std::string text = "<" + std::string(element.WrittenTagName());
  for (const char* name : {"ID", "CLASS", "V", "N"}) {
    // An attribute that is present but empty still adds its name; only a missing one gives null.
    if (const char* value = element.FindAttributeText(std::string_view(name))) {
      text += " " + std::string(name) + "=" + value;
    }
  }
  // The same element has the same name in memory.
  if (skip && !skip->IsNull() && element.WrittenTagName().data() == skip->WrittenTagName().data()) {
    // Comparing addresses and not letters cuts off just the one element meant; another element of
    // the same name further on is described in full.
    return text + "/>";
  }
  text += element.HasCData() ? " cdata>" : ">";
  // Text gathers the text of nested elements too, so it is taken only from elements without
  // children. Otherwise the same words would appear again at each level.
  if (element.Children().empty()) text += comrt::Utf16ToUtf8(element.Text());
  for (XmlElement child : element.Children()) text += Describe(child, skip);
  return text + "</>";
}

// The whole document's reading of bytes: the root without the split
// element's children, then those children.
std::string DescribeWhole(std::string_view bytes) {
  std::unique_ptr<XmlDocument> document;
  EXPECT_EQ(XmlDocument::Parse(bytes, "t.xml", &document), S_OK);
  if (!document) return "";
  // This may be null when the document has no such element. Describe then leaves nothing out, and
  // the loop below has no children to add.
  const XmlElement split = document->Root().FindChild(std::string_view("OBJECTS"));
  std::string text = Describe(document->Root(), &split);
  for (XmlElement child : split.Children()) text += "\n" + Describe(child);
  return text;
}

// The same from the document in parts; *runs counts the runs given.
std::string DescribeSplit(std::string_view bytes, std::size_t run_bytes, std::size_t* runs,
                          bool* split) {
  std::unique_ptr<XmlSplitDocument> document;
  EXPECT_EQ(XmlSplitDocument::Parse(bytes, "t.xml", "OBJECTS", run_bytes, &document), S_OK);
  if (!document) return "";
  std::string text;
  HRESULT hr;
  do {
    // A document that turns out to need the whole parse is read again.
    const XmlElement objects = document->SplitElement();
    // Assigned and not appended, because a second pass after ReadAgain starts the description
    // over, as does the count of runs.
    text = Describe(document->Root(), &objects);
    *runs = 0;
    XmlChildren run = document->Root().Children();
    // S_OK brings a run, S_FALSE means the end, and E_ABORT asks for the document to be read again
    // from its start. Each child becomes one line, so the result does not depend on how children
    // were grouped into runs.
    while ((hr = document->NextRun(&run)) == S_OK) {
      ++*runs;
      for (XmlElement child : run) text += "\n" + Describe(child);
    }
  } while (hr == E_ABORT && document->ReadAgain());
  // Whether the document is split is asked for only after the last pass: a document that begins in
  // parts can end up parsed whole, as with a Latin-1 byte in a later object.
  EXPECT_EQ(hr, S_FALSE);
  *split = document->IsSplit();
  return text;
}

TEST(XmlSplitDocumentTest, RunsGiveWhatTheWholeDocumentGives) {
  // Between and inside these objects stand things that a search for tags could trip over: a
  // comment, a processing instruction, loose text, an upper-case name, and a CDATA section with an
  // angle bracket in it.
  const std::string objects =
      "<o id='1' class='c'><attributes><attribute id='1'><i32>5</i32></attribute></attributes>"
      "</o>\r\n  <!-- between --><?pi x?>text &amp; more<o id='2'/>\r\n"
      "<O ID='3'><s><![CDATA[a]]b<c>]]></s><e>&#xE9;&lt;</e><w>  </w></O>\r\n";
  // The flag split tells whether the document is expected to be read in parts to the end. A later
  // element of the same name does not prevent this when its spelling differs (Objects, then
  // objects), but the row with further end tags in the same spelling is parsed whole.
  const struct {
    const char* name;
    std::string bytes;
    bool split;
  } cases[] = {
      {"golden valve", zeltest::ReadFile(zeltest::DataFile("class_file/valve.xml")), true},
      {"golden values", zeltest::ReadFile(zeltest::DataFile("class_file/values.xml")), true},
      {"golden object without values",
       zeltest::ReadFile(zeltest::DataFile("class_file/object_without_values.xml")), true},
      {"golden enumerated",
       zeltest::ReadFile(zeltest::DataFile("class_file/enumerated_meta_attribute.xml")), true},
      {"markup between objects, elements after",
       "<?xml version='1.0'?>\r\n<!DOCTYPE zel [<!ENTITY e '>'>]>\r\n<zel><class id='x'/>"
       "<Objects n='7'>" +
           objects + "</Objects><objects><o id='9'/></objects><tail>t</tail></zel>",
       true},
      {"objects first in the content", "<zel><objects><o id='1'/><o id='2'/></objects></zel>",
       true},
      {"no objects text", "<zel><objects>  </objects></zel>", true},
      // Only UTF-8 as it stands is read in parts; the rest is converted whole,
      // also when the first runs were UTF-8.
      {"utf-8 file with a byte order mark",
       "\xEF\xBB\xBF<zel><objects><o id='\xC3\xA9'/><o/></objects></zel>", true},
      {"latin-1 file", "<zel><objects><o id='\xE9'>\xE9</o><o/></objects></zel>", false},
      {"latin-1 byte in a later object",
       "<zel><objects><o/><o id='1'/><o id='2'/><o id='\xE9'/></objects></zel>", false},
      {"declared latin-1",
       "<?xml version='1.0' encoding='ISO-8859-1'?><zel><objects><o/></objects></zel>", false},
      {"utf-16 file", Utf16LeWithBom(u"<zel><objects><o id='\u4E2D'/><o/></objects></zel>"), false},
      {"no objects element", "<zel><class/></zel>", false},
      {"empty-element objects", "<zel><objects/></zel>", false},
      {"declaration among the objects",
       "<zel><objects><o/><?xml version='1.0'?><o/></objects></zel>", true},
      {"objects inside objects of the same name",
       "<zel><objects><o id='1'><o id='2'/></o><o id='3'><o id='4'><o/></o></o></objects></zel>",
       true},
      {"children of several names", "<zel><objects><o/><p/><o><p/></o><q/><o/></objects></zel>",
       true},
      {"end tags of objects after the element",
       "<zel><objects><o/></objects><objects><o id='2'/></objects><!-- </objects> --></zel>",
       false},
      {"markup before the objects the scan does not follow",
       "<![CDATA[x]]><zel><objects><o/></objects></zel>", false},
  };
  for (const auto& c : cases) {
    const std::string whole = DescribeWhole(c.bytes);
    // The content must not depend on the run size, from one child per run, through a few small
    // ones, to the default.
    for (std::size_t run_bytes : {std::size_t{0}, std::size_t{40}, XmlSplitDocument::kRunBytes}) {
      SCOPED_TRACE(std::string(c.name) + ", runs of " + std::to_string(run_bytes));
      std::size_t runs = 0;
      bool split = false;
      EXPECT_EQ(DescribeSplit(c.bytes, run_bytes, &runs, &split), whole);
      EXPECT_EQ(split, c.split);
    }
  }
  // Runs hold whole children: one per child when every child starts a run.
  std::size_t runs = 0;
  bool split = false;
  DescribeSplit("<zel><objects> <o/> <o><c/></o> <o/> </objects></zel>", 0, &runs, &split);
  // The blanks between the children make no runs of their own.
  EXPECT_EQ(runs, 3u);
  // The children take 4, 11 and 4 bytes. None reaches 12 by itself, so the three share two runs.
  DescribeSplit("<zel><objects> <o/> <o><c/></o> <o/> </objects></zel>", 12, &runs, &split);
  EXPECT_EQ(runs, 2u);
}

TEST(XmlSplitDocumentTest, FaultsAreThoseOfTheWholeDocument) {
  // Twenty sound objects stand before the faulty one in the row that uses this text, so with one
  // child per run exactly 20 runs come first.
  std::string many_objects;
  for (int i = 0; i < 20; ++i)
    many_objects += " <o id='" + std::to_string(i) + "'><v>1</v></o>\r\n";
  // A fault outside the objects, even behind them, gives no good run, since it is found before the
  // first run is handed out. The row with the NUL byte passes its length, 39, because a string
  // built from the bare literal would end after 18 bytes.
  const struct {
    const char* name;
    std::string bytes;
    std::size_t good_runs;  // runs given before the fault, with runs of 0 bytes
  } cases[] = {
      {"fault before the objects", "<zel><class></klass><objects><o/></objects></zel>", 0},
      {"fault after the objects", "<zel><objects><o/></objects><tail></zel>", 0},
      {"second root element", "<zel><objects><o/></objects></zel><zel/>", 0},
      {"fault in the first object", "<zel><objects><o><v></w></o><o/></objects></zel>", 0},
      {"fault in a later object",
       "<zel><objects>\r\n" + many_objects + " <o><v a=1/></o>\r\n" + many_objects +
           "</objects></zel>",
       20},
      {"fault in the second object", "<zel><objects><o/><o a='1'b='2'/><o/></objects></zel>", 1},
      {"fault between objects", "<zel><objects><o/><o/>< <o/></objects></zel>", 1},
      {"fault in the last object", "<zel><objects><o/><o/><o><v a=1/></o></objects></zel>", 2},
      {"unterminated objects", "<zel><objects><o/><o/>", 0},
      {"declaration-like text the scan refuses",
       "<zel><objects><o/><!DOCTYPE x><o/></objects></zel>", 0},
      // The parse in place of a run takes its last byte in for the ends of
      // markup only: '<' and one byte after character data must not read as
      // the end of the text.
      {"start tag cut short by the end tag", "<zel><objects><o/>/<o</objects></zel>", 0},
      {"empty tag after text", "<zel><objects><o/>x<></objects></zel>", 0},
      {"processing instruction cut short", "<zel><objects><o/>x<?</objects></zel>", 0},
      {"empty tag after text in a later run", "<zel><objects><o/><o/>x<></objects></zel>", 1},
      {"NUL byte between objects", std::string("<zel><objects><o/>\0<o/></objects></zel>", 39), 0},
      {"unsupported encoding", "<?xml version='1.0' encoding='KOI8-R'?><zel><objects/></zel>", 0},
      {"malformed byte in declared utf-8",
       "<?xml version='1.0' encoding='UTF-8'?><zel><objects><o/><o/><o>\xFF</o></objects></zel>",
       2},
      {"malformed byte in the head of declared utf-8",
       "<?xml version='1.0' encoding='utf-8'?><zel \xC0\xAF><objects><o/></objects></zel>", 0},
  };
  for (const auto& c : cases) {
    std::unique_ptr<XmlDocument> whole;
    const HRESULT whole_status = XmlDocument::Parse(c.bytes, "/d/bad.xml", &whole);
    // Taken before the split document reads the same bytes and sets an error of its own.
    const std::string whole_error = TakeErrorDescription();
    ASSERT_NE(whole_status, S_OK) << c.name;
    for (std::size_t run_bytes : {std::size_t{0}, XmlSplitDocument::kRunBytes}) {
      SCOPED_TRACE(std::string(c.name) + ", runs of " + std::to_string(run_bytes));
      std::unique_ptr<XmlSplitDocument> document;
      HRESULT hr = XmlSplitDocument::Parse(c.bytes, "/d/bad.xml", "OBJECTS", run_bytes, &document);
      std::size_t good_runs = 0;
      // A fault may show in Parse already or only in a later run; hr carries whichever came up to
      // the comparison with the whole parse.
      if (SUCCEEDED(hr)) {
        ASSERT_TRUE(document);
        XmlChildren run = document->Root().Children();
        while ((hr = document->NextRun(&run)) == S_OK) ++good_runs;
        // The result is not stored in hr, which still has to hold the fault for the check below.
        EXPECT_EQ(document->NextRun(&run), S_FALSE);  // nothing after a fault
      }
      EXPECT_EQ(hr, whole_status);
      EXPECT_EQ(TakeErrorDescription(), whole_error);
      // Larger runs may put sound children together with the faulty one, so the number of good
      // runs is fixed only with one child per run.
      if (run_bytes == 0) {
        EXPECT_EQ(good_runs, c.good_runs);
      }
    }
  }
}

// The split document holds a window of the file, not its text: it reads a
// file far above the limit of whole reads, unless the file's form makes it
// parse the file whole.
TEST(XmlSplitDocumentTest, ReadsFilesAboveTheLimitOfWholeReads) {
  zeltest::TempDir dir;
  std::string objects;
  // An object takes 12 bytes plus the digits of its number, so the file comes to 94928 bytes,
  // about 23 times the limit set below.
  for (int i = 0; i < 6000; ++i) objects += "<o id='" + std::to_string(i) + "'/>\r\n";
  const std::string utf8 = "<zel><class/><objects>" + objects + "</objects></zel>";
  ASSERT_TRUE(zeltest::WriteFile(dir.File("utf8.xml"), utf8));
  ASSERT_TRUE(zeltest::WriteFile(dir.File("latin1.xml"),
                                 "<zel><class n='\xE9'/><objects>" + objects + "</objects></zel>"));
  LoweredLimit limit(4096);
  ASSERT_GT(utf8.size(), 16 * 4096u);
  std::unique_ptr<XmlSplitDocument> document;
  // A reader that took the file whole would be refused under this limit, so S_OK shows that it was
  // read in parts.
  ASSERT_EQ(
      XmlSplitDocument::Open(comrt::Utf8ToUtf16(dir.File("utf8.xml")), "OBJECTS", 1024, &document),
      S_OK);
  // Counted over all runs: a child lost or given twice where two runs meet would change the total.
  std::size_t children = 0;
  XmlChildren run = document->Root().Children();
  HRESULT hr;
  while ((hr = document->NextRun(&run)) == S_OK) children += run.size();
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(children, 6000u);
  // The byte 0xE9 stands before the objects and is not UTF-8. The file therefore needs the whole
  // parse, and there the limit applies.
  EXPECT_EQ(XmlSplitDocument::Open(comrt::Utf8ToUtf16(dir.File("latin1.xml")), "OBJECTS", 1024,
                                   &document),
            E_OUTOFMEMORY);
  EXPECT_NE(TakeErrorDescription().find("latin1.xml holds"), std::string::npos);
}

TEST(XmlSplitDocumentTest, OpenReadsFilesAsXmlDocumentDoes) {
  zeltest::TempDir dir;
  const std::string good = "<zel><objects><o id='1'/><o id='2'/></objects></zel>";
  const std::string bad = "<zel><objects><o/>\n<o></p></objects></zel>";
  ASSERT_TRUE(zeltest::WriteFile(dir.File("good.xml"), good));
  ASSERT_TRUE(zeltest::WriteFile(dir.File("bad.xml"), bad));
  std::unique_ptr<XmlSplitDocument> document;
  // With a run size of 0 the first run holds the first object alone.
  ASSERT_EQ(
      XmlSplitDocument::Open(comrt::Utf8ToUtf16(dir.File("good.xml")), "OBJECTS", 0, &document),
      S_OK);
  EXPECT_TRUE(document->IsSplit());
  XmlChildren run = document->Root().Children();
  ASSERT_EQ(document->NextRun(&run), S_OK);
  // An empty run compares as an empty string instead of reading a child that is not there. The
  // std::string on the other side makes this a comparison of text and not of pointers.
  EXPECT_EQ(run.begin() == run.end() ? "" : (*run.begin()).FindAttributeText("ID"),
            std::string("1"));

  for (const char* file : {"bad.xml", "missing.xml"}) {
    SCOPED_TRACE(file);
    std::unique_ptr<XmlDocument> whole;
    const HRESULT whole_status = XmlDocument::Open(comrt::Utf8ToUtf16(dir.File(file)), &whole);
    const std::string whole_error = TakeErrorDescription();
    // The missing file fails here, so the loop is not entered; otherwise the runs are read until
    // the status is no longer S_OK, which leaves the fault in hr.
    HRESULT hr =
        XmlSplitDocument::Open(comrt::Utf8ToUtf16(dir.File(file)), "OBJECTS", 0, &document);
    while (hr == S_OK) hr = document->NextRun(&run);
    EXPECT_EQ(hr, whole_status);
    EXPECT_EQ(TakeErrorDescription(), whole_error);
  }
  // The missing result pointer is reported ahead of the name, which stands for no file of this
  // test.
  EXPECT_EQ(XmlSplitDocument::Open(u"x", "OBJECTS", 0, nullptr), E_POINTER);
}

}  // namespace
}  // namespace zelxml
