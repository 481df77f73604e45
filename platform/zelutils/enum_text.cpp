// The texts of the type library's enumerations. Each table lists one text
// per value, indexed by the value; the texts are lower case, and reading
// ignores letter case. The attribute types' table is in
// attribute_type_text.h, where the readers of files look tags up.
#include <span>
#include <string_view>

#include "platform/zelutils/attribute_type_text.h"
#include "platform/zelutils/text_scan.h"
#include "zelutils/zelutils.h"

namespace {

using zelutils::kAttributeTypeTexts;

constexpr std::string_view kStorageTexts[] = {"dynamic", "static"};
static_assert(std::size(kStorageTexts) == zelStaticStorage + 1);
static_assert(zelutils::AllLowerCase(kStorageTexts));

constexpr std::string_view kClientTexts[] = {"unknown", "programmatic", "specification"};
static_assert(std::size(kClientTexts) == zelSpecificationClient + 1);
static_assert(zelutils::AllLowerCase(kClientTexts));

// The tables hold views of literals, so each text's length is known when
// reading compares with it and its data is terminated for TextOf.

// The text of value, or null when the table has none.
const char* TextOf(std::span<const std::string_view> texts, std::int32_t value) {
  if (value < 0 || static_cast<std::size_t>(value) >= texts.size()) return nullptr;
  return texts[static_cast<std::size_t>(value)].data();
}

// The value whose text equals text in any letter case; 0 when none does or
// text is null.
std::int32_t ValueOf(std::span<const std::string_view> texts, const char* text) {
  return zelutils::IndexOfText(texts, zelutils::TrimmedText(text));
}

}  // namespace

const char* zelAttributeTypeToString(zelAttributeType type) {
  const char* text = TextOf(kAttributeTypeTexts, type);
  return text ? text : kAttributeTypeTexts[zelUnspecifiedType].data();
}

zelAttributeType zelAttributeTypeFromString(const char* text) {
  return zelutils::AttributeTypeFromText(zelutils::TrimmedText(text));
}

const char* zelAttributeStorageToString(zelAttributeStorage storage) {
  const char* text = TextOf(kStorageTexts, storage);
  return text ? text : kStorageTexts[zelDynamicStorage].data();
}

zelAttributeStorage zelAttributeStorageFromString(const char* text) {
  return static_cast<zelAttributeStorage>(ValueOf(kStorageTexts, text));
}

const char* zelClientToString(zelClient client) { return TextOf(kClientTexts, client); }

zelClient zelClientFromString(const char* text) {
  return static_cast<zelClient>(ValueOf(kClientTexts, text));
}
