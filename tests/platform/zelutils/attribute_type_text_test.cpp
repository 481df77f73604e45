#include "platform/zelutils/attribute_type_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "zelutils/zelutils.h"

namespace {

// The view lookup the readers use must answer exactly as the exported
// function does for the same text, and must read only the view's own
// characters when the view is a part of a longer text.
TEST(AttributeTypeTextTest, ViewLookupAgreesWithTheExportedFunction) {
  const char* const kTexts[] = {
      "i32",        "I32",       "u32",           "F64",        "String",      "REFERENCE",
      "guid",       "BLOB",      "i32-array",     "GUID-ARRAY", "unspecified", " i32 ",
      "\tSTRING\n", "",          "   ",           "i3",         "i32x",        "int",
      "reference-", "i32 array", "string-arrays", "\v\fguid\r",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(zelutils::AttributeTypeFromText(text), zelAttributeTypeFromString(text));
  }
}

TEST(AttributeTypeTextTest, ViewReadsOnlyItsOwnCharacters) {
  struct {
    std::string_view text;
    std::size_t length;
    zelAttributeType type;
  } const kCases[] = {
      {"i32-array", 3, zelI32Type},    {"GUID-ARRAY", 4, zelGuidType},
      {"STRINGX", 6, zelStringType},   {"F64", 0, zelUnspecifiedType},
      {"u32 trailing", 4, zelU32Type},
  };
  for (const auto& c : kCases) {
    const std::string_view view = c.text.substr(0, c.length);
    SCOPED_TRACE(std::string(view));
    EXPECT_EQ(zelutils::AttributeTypeFromText(view), c.type);
    EXPECT_EQ(zelAttributeTypeFromString(std::string(view).c_str()), c.type);
  }
}

}  // namespace
