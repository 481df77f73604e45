// The value element of an attribute: which tags fit which record types, the
// texts each type reads, and the exact lines each type writes.
#include "persist/value_element.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/xml_document.h"

namespace zelxml {
namespace {

// The last eight bytes are printed in order, two before the final dash and six after it, so the
// text of this id is 12345678-9abc-def0-0102-030405060708. The cases below spell it in lower case
// for reading and for writing.
constexpr GUID kId = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// The record's string is text, held in the ASCII form or not as ascii says.
void ExpectString(const ValueRecord& record, const std::u16string& text, bool ascii) {
  StoredText stored;
  // A failed ASSERT returns from this helper only, so the loop over the cases goes on and reports
  // the later ones too.
  ASSERT_EQ(record.ReadString(&stored), S_OK);
  EXPECT_EQ(stored.IsAscii(), ascii);
  // The buffer has one unit more than the text, for the terminator, and is filled with question
  // marks. A unit or a terminator that is not written therefore shows up in the comparison below.
  std::u16string wide(stored.size() + 1, u'?');
  stored.CopyTerminatedTo(wide.data());
  EXPECT_EQ(wide, text + u'\0');
}

// Each case parses its text, reads the root element into a new record of the given type and
// compares the status. Tags match whatever their case, and a tag of another type is
// ZEL_E_TYPEMISMATCH. Content that cannot be used is not a failure: it gives S_OK with a line in
// the log.
TEST(ValueElementTest, ReadsTheTagOfItsTypeOnly) {
  struct Case {
    const char* name;
    zelAttributeType type;
    std::string xml;
    HRESULT status;
    std::function<void(ValueRecord&)> check;  // on S_OK
    // Number of lines the log must hold afterwards. It stays 0 for a type mismatch, which is told
    // by the status alone.
    std::size_t notes = 0;
  };
  const Case kCases[] = {
      {"i32", zelI32Type, "<i32>-5</i32>", S_OK,
       [](ValueRecord& r) {
         LONG v = 0;
         r.ReadI32(&v);
         EXPECT_EQ(v, -5);
       }},
      {"i32 in another case, spaces around", zelI32Type, "<I32> 7 </I32>", S_OK,
       [](ValueRecord& r) {
         LONG v = 0;
         r.ReadI32(&v);
         EXPECT_EQ(v, 7);
       }},
      {"i32 under a u32 tag", zelI32Type, "<u32>1</u32>", ZEL_E_TYPEMISMATCH, nullptr},
      {"u32", zelU32Type, "<u32>4294967295</u32>", S_OK,
       [](ValueRecord& r) {
         ULONG v = 0;
         r.ReadU32(&v);
         // This is the largest 32-bit value, 2^32 - 1, which a reader going through a signed LONG
         // could not hold.
         EXPECT_EQ(v, 4294967295u);
       }},
      {"f64", zelF64Type, "<f64>1e-3</f64>", S_OK,
       [](ValueRecord& r) {
         double v = 0;
         r.ReadF64(&v);
         // Exact equality is right here: the text and the literal must both become the same
         // nearest double.
         EXPECT_EQ(v, 1e-3);
       }},
      {"string with references", zelStringType, "<string>a&lt;b&#13;&#x1F600;\n</string>", S_OK,
       [](ValueRecord& r) { ExpectString(r, u"a<b\r\U0001F600\n", false); }},
      {"long string of ASCII, kept a byte a unit", zelStringType,
       "<string>" + std::string(100, 'x') + "</string>", S_OK,
       [](ValueRecord& r) { ExpectString(r, std::u16string(100, u'x'), true); }},
      {"short string ending in a character above ASCII", zelStringType,
       "<string>ab\xC3\xA9</string>", S_OK,
       [](ValueRecord& r) { ExpectString(r, u"ab\u00E9", false); }},
      {"string of spaces only", zelStringType, "<String>  </String>", S_OK,
       [](ValueRecord& r) { ExpectString(r, u"  ", true); }},
      {"reference", zelReferenceType, "<reference>12345678-9abc-def0-0102-030405060708</reference>",
       S_OK,
       [](ValueRecord& r) {
         ReferenceCell cell;
         r.ReadReferenceCell(nullptr, &cell);
         EXPECT_EQ(cell.object_id, kId);
         // The text names only an id, so the cell must come back without an object pointer.
         EXPECT_EQ(cell.object, nullptr);
       }},
      {"guid that is not one", zelGuidType, "<guid>bad</guid>", S_OK,
       [](ValueRecord& r) {
         // Starts as a valid id, so that GUID_NULL afterwards proves the read stored it and did
         // not just leave the variable alone.
         GUID v = kId;
         r.ReadGuid(&v);
         EXPECT_EQ(v, GUID_NULL);
       },
       1},
      {"blob", zelBlobType, "<blob/>", S_OK, [](ValueRecord&) {}},
      {"blob under another tag", zelBlobType, "<i32/>", ZEL_E_TYPEMISMATCH, nullptr},
      {"unspecified takes anything", zelUnspecifiedType, "<anything/>", S_OK, [](ValueRecord&) {}},
      {"array cut at a foreign element", zelI32ArrayType,
       "<array><i32>1</i32><u32>2</u32><i32>3</i32></array>", S_OK,
       [](ValueRecord& r) {
         std::vector<LONG> v;
         r.ReadArray(&v);
         // The u32 element ends the array: the 1 before it is kept, and the 3 after it is dropped
         // although its own tag fits. The cut is logged as one line, not one for each element
         // lost.
         EXPECT_EQ(v, std::vector<LONG>{1});
       },
       1},
      {"string array", zelStringArrayType, "<ARRAY><string>x</string><STRING/></ARRAY>", S_OK,
       [](ValueRecord& r) {
         std::vector<std::u16string> v;
         r.ReadArray(&v);
         // An empty element is an item of its own, an empty string, and is not skipped. The
         // parentheses keep the macro from splitting its argument at the comma inside the braces.
         EXPECT_EQ(v, (std::vector<std::u16string>{u"x", u""}));
       }},
      {"array without the array element", zelI32ArrayType, "<i32>1</i32>", ZEL_E_TYPEMISMATCH,
       nullptr},
      {"scalar under the array element", zelI32Type, "<array><i32>1</i32></array>",
       ZEL_E_TYPEMISMATCH, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XmlDocument> document;
    ASSERT_EQ(XmlDocument::Parse(c.xml, "value.xml", &document), S_OK);
    // The id 9 is compared again after the read, together with the type, since reading a value may
    // change neither, even when it fails.
    ValueRecord record(9, c.type);
    SkipLog log(u"value.xml");
    EXPECT_EQ(ReadValueElement(ElementPath{nullptr, document->Root(), 0}, record, &log), c.status);
    EXPECT_EQ(record.AttributeId(), 9u);
    EXPECT_EQ(record.Type(), c.type);
    // Mismatch cases have no check, and calling an empty std::function would throw.
    if (c.check) c.check(record);
    EXPECT_EQ(log.TakeLines().size(), c.notes);
  }
}

// Each case fills a record and compares the whole output, including indentation and CRLF. A record
// that was never filled still writes the element of its type with an empty or null value. Only the
// unspecified type writes nothing.
TEST(ValueElementTest, WritesOneElementPerType) {
  struct Case {
    const char* name;
    zelAttributeType type;
    std::function<void(ValueRecord&)> fill;
    // A value's own element is indented by four spaces and the items of an array by five.
    std::string lines;
  };
  const Case kCases[] = {
      {"i32", zelI32Type, [](ValueRecord& r) { r.StoreI32(-5); }, "    <i32>-5</i32>\r\n"},
      {"u32", zelU32Type, [](ValueRecord& r) { r.StoreU32(4294967295u); },
       "    <u32>4294967295</u32>\r\n"},
      {"f64", zelF64Type, [](ValueRecord& r) { r.StoreF64(0.1); }, "    <f64>0.1</f64>\r\n"},
      {"string", zelStringType, [](ValueRecord& r) { r.StoreString(u"a<b&c\r\u00E9"); },
       "    <string>a&lt;b&amp;c&#13;&#xE9;</string>\r\n"},
      {"string never set", zelStringType, [](ValueRecord&) {}, "    <string></string>\r\n"},
      {"no reference", zelReferenceType, [](ValueRecord&) {},
       "    <reference>00000000-0000-0000-0000-000000000000</reference>\r\n"},
      {"guid", zelGuidType, [](ValueRecord& r) { r.StoreGuid(kId); },
       "    <guid>12345678-9abc-def0-0102-030405060708</guid>\r\n"},
      {"blob", zelBlobType, [](ValueRecord&) {}, "    <blob></blob>\r\n"},
      {"unspecified", zelUnspecifiedType, [](ValueRecord&) {}, ""},
      {"empty array", zelU32ArrayType, [](ValueRecord&) {}, "    <array>\r\n    </array>\r\n"},
      {"reference array", zelReferenceArrayType,
       [](ValueRecord& r) {
         // The second cell is empty, yet it keeps its place in the array as a line with the null
         // id.
         r.WriteArray(std::vector<ReferenceCell>{{kId, nullptr}, {}});
       },
       "    <array>\r\n"
       "     <reference>12345678-9abc-def0-0102-030405060708</reference>\r\n"
       "     <reference>00000000-0000-0000-0000-000000000000</reference>\r\n"
       "    </array>\r\n"},
      {"string array", zelStringArrayType,
       [](ValueRecord& r) {
         r.WriteArray(std::vector<std::u16string>{u"", u"x>y"});
       },
       "    <array>\r\n     <string></string>\r\n     <string>x&gt;y</string>\r\n    </array>\r\n"},
      {"f64 array", zelF64ArrayType,
       [](ValueRecord& r) {
         // Both numbers are exact in binary, so their shortest texts are 1.5 and -0.25.
         r.WriteArray(std::vector<double>{1.5, -0.25});
       },
       "    <array>\r\n     <f64>1.5</f64>\r\n     <f64>-0.25</f64>\r\n    </array>\r\n"},
  };
  // The attribute element holds the same lines, whether its lines and the
  // value's are written as one group or not.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ValueRecord record(1, c.type);
    c.fill(record);
    XmlOutput out;
    EXPECT_EQ(WriteValueElement(record, &out), S_OK);
    EXPECT_EQ(out.bytes(), c.lines);
    XmlOutput attribute;
    EXPECT_EQ(WriteAttributeElement(record, &attribute), S_OK);
    // The id comes from the record, and the value's lines stand unchanged between the two tags.
    // For the unspecified type c.lines is empty, so the closing tag follows the opening one
    // directly.
    EXPECT_EQ(attribute.bytes(), "   <attribute id='1'>\r\n" + c.lines + "   </attribute>\r\n");
  }
}

}  // namespace
}  // namespace zelxml
