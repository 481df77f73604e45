// The texts of the attribute types, one per zelAttributeType value and
// indexed by it, and the lookup from a text view to its type. The exported
// zelAttributeTypeToString and zelAttributeTypeFromString answer from this
// table; readers inside the project that hold a view (an XML tag) include
// this header to look the type up inline, without a terminated copy or a
// call into the library. Pure functions; safe for any thread.
#pragma once

#include <iterator>
#include <string_view>

#include "platform/zelutils/text_scan.h"
#include "zelutils/zelutils.h"

namespace zelutils {

// Lower case; reading ignores letter case, so the upper-case tags of the
// files ("I32", "GUID") read as their types. Views of literals: each data()
// is NUL-terminated.
inline constexpr std::string_view kAttributeTypeTexts[] = {
    "unspecified",     "i32",        "u32",       "f64",
    "string",          "reference",  "guid",      "blob",
    "i32-array",       "u32-array",  "f64-array", "string-array",
    "reference-array", "guid-array",
};
static_assert(std::size(kAttributeTypeTexts) == zelGuidArrayType + 1);
static_assert(AllLowerCase(kAttributeTypeTexts));

// The type whose text equals text, white space around it ignored, in any
// letter case; zelUnspecifiedType when none does.
constexpr zelAttributeType AttributeTypeFromText(std::string_view text) {
  return static_cast<zelAttributeType>(IndexOfText(kAttributeTypeTexts, text));
}

}  // namespace zelutils
