// Enumeration records: the writer's exact bytes (golden file), a round trip,
// and what the reader makes of records written by hand.
#include "persist/enumeration_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comrt/com_ptr.h"
#include "tests/support/module_test.h"
#include "tests/support/test_support.h"
#include "zelutils/zelutils.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using zelxml::EnumerationMembers;
using zelxml::XmlDocument;
using zelxml::ZelXmlEnumerationEx;

using EnumerationRecordsTest = ModuleTest;

// The parameters are taken by value or by reference so that a test can pass literals and a braced
// member list directly. A failed creation is reported with EXPECT, since ASSERT needs a function
// that returns void and this one returns the object.
ComPtr<ZelXmlEnumerationEx> MakeEnumeration(const char* id, const std::u16string& name,
                                            const std::u16string& description,
                                            EnumerationMembers members) {
  ComPtr<ZelXmlEnumerationEx> enumeration;
  EXPECT_EQ(zelxml::CreateObject(&enumeration), S_OK);
  enumeration->SetId(zelGuidFromString(id));
  enumeration->SetName(name);
  enumeration->SetDescription(description);
  // Members go straight into the enumeration's own container, which replaces whatever it held. The
  // parameter is a copy belonging to this call, so moving from it leaves the caller's data alone.
  enumeration->MutableMembers() = std::move(members);
  return enumeration;
}

// The first element of text, read into a new enumeration.
HRESULT ReadRecord(const std::string& text, ComPtr<ZelXmlEnumerationEx>* read) {
  // The document is gone when this function returns, while the tests look at the enumeration
  // afterwards. So the enumeration must hold its own copies of names and members, not views into
  // the document.
  std::unique_ptr<XmlDocument> document;
  HRESULT hr = XmlDocument::Parse(text, "record.xml", &document);
  EXPECT_EQ(hr, S_OK);
  if (FAILED(hr)) return hr;
  // The object is made after the parse, so *read is not filled in for text that is not well
  // formed. Such text is a mistake in the test itself, which the check above reports apart from
  // the reader's own status.
  EXPECT_EQ(zelxml::CreateObject(read), S_OK);
  return zelxml::ReadEnumerationRecord(document->Root(), read->Get());
}

TEST_F(EnumerationRecordsTest, WriterGivesTheGoldenBytesAndTheReaderReadsThemBack) {
  // The first record has a negative value and no description. The second has no members, and
  // markup characters, quotes, a letter outside ASCII and a line end in its texts. The third has
  // an empty member name and both ends of the 32-bit range. The smallest value is written as
  // -2147483647 - 1 because the literal 2147483648 does not fit a 32-bit int.
  const ComPtr<ZelXmlEnumerationEx> written[] = {
      MakeEnumeration("e0000000-0000-0000-0000-000000000001", u"Colors", u"",
                      {{u"Red", 1}, {u"Blue", -2}}),
      MakeEnumeration("e0000000-0000-0000-0000-000000000002", u"<Sizes> & more",
                      u"caf\u00E9 \"q\"\r\n", {}),
      MakeEnumeration("e0000000-0000-0000-0000-000000000003", u"Marks", u"a>b",
                      {{u"x & y", 2147483647}, {u"", -2147483647 - 1}, {u"<>", 0}}),
  };
  zelxml::XmlOutput out;
  // The three records go into one output one after the other, so the golden file also fixes what
  // stands between them. The output keeps a status, which is looked at once after the last record.
  for (const auto& enumeration : written) zelxml::WriteEnumerationRecord(*enumeration, &out);
  ASSERT_EQ(out.status(), S_OK);
  EXPECT_EQ(out.bytes(), ReadFile(DataFile("storage/enumeration_records.xml")));

  std::unique_ptr<XmlDocument> document;
  // The written records have no common parent, and an XML document has exactly one root element,
  // so they are wrapped in one before parsing.
  ASSERT_EQ(
      XmlDocument::Parse("<enumerations>" + out.bytes() + "</enumerations>", "records", &document),
      S_OK);
  std::size_t i = 0;
  for (zelxml::XmlElement record : document->Root().Children()) {
    // Guards the index below: a record too many stops the test here instead of reading past the
    // array. A record too few shows after the loop, where i must have reached 3.
    ASSERT_LT(i, std::size(written));
    ComPtr<ZelXmlEnumerationEx> read;
    ASSERT_EQ(zelxml::CreateObject(&read), S_OK);
    EXPECT_EQ(zelxml::ReadEnumerationRecord(record, read.Get()), S_OK);
    const ZelXmlEnumerationEx& expected = *written[i++];
    EXPECT_EQ(read->Id(), expected.Id());
    EXPECT_EQ(read->Name(), expected.Name());
    EXPECT_EQ(read->Description(), expected.Description());
    EXPECT_EQ(read->Members(), expected.Members());
  }
  EXPECT_EQ(i, std::size(written));
}

TEST_F(EnumerationRecordsTest, ReaderOfHandWrittenRecords) {
  // S_FALSE stands in the rows whose record has no id attribute, and the other fields are still
  // read there. A root of another tag gives S_OK but leaves the enumeration as it was created,
  // even though its id and name are readable. In the first row the value comes before the name and
  // has blanks around it, and " -2 " still reads as -2. Inside members the tag of a child does not
  // matter, so <other> gives Taken its 4, and "many" reads as 0.
  const struct {
    const char* name;
    std::string text;
    HRESULT status;
    GUID id;
    std::u16string enum_name;
    EnumerationMembers members;
  } kCases[] = {
      {"any letter case",
       "<ENUMERATION ID='e0000000-0000-0000-0000-000000000001'><Name>Colors</Name>"
       "<MEMBERS><Member><VALUE> -2 </VALUE><name>Blue</name></Member></MEMBERS></ENUMERATION>",
       S_OK,
       zelGuidFromString("e0000000-0000-0000-0000-000000000001"),
       u"Colors",
       {{u"Blue", -2}}},
      {"no id", "<enumeration><name>Loose</name></enumeration>", S_FALSE, GUID_NULL, u"Loose", {}},
      {"another tag",
       "<enum id='e0000000-0000-0000-0000-000000000001'><name>X</name></enum>",
       S_OK,
       GUID_NULL,
       u"",
       {}},
      {"members without name or value are skipped",
       "<enumeration><members><member><name>NoValue</name></member>"
       "<member><value>3</value></member><other><name>Taken</name><value>4</value></other>"
       "</members></enumeration>",
       S_FALSE,
       GUID_NULL,
       u"",
       {{u"Taken", 4}}},
      {"a repeated name takes the later value",
       "<enumeration><members><member><name>A</name><value>1</value></member>"
       "<member><name>A</name><value>9</value></member></members></enumeration>",
       S_FALSE,
       GUID_NULL,
       u"",
       {{u"A", 9}}},
      {"a value that is no number",
       "<enumeration><members><member><name>A</name><value>many</value></member></members>"
       "</enumeration>",
       S_FALSE,
       GUID_NULL,
       u"",
       {{u"A", 0}}},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    ComPtr<ZelXmlEnumerationEx> read;
    // The checks are EXPECT, so a row that fails does not keep the later rows from running, and
    // the trace above names the row.
    EXPECT_EQ(ReadRecord(entry.text, &read), entry.status);
    EXPECT_EQ(read->Id(), entry.id);
    EXPECT_EQ(read->Name(), entry.enum_name);
    EXPECT_EQ(read->Members(), entry.members);
  }
}

}  // namespace
}  // namespace zeltest
