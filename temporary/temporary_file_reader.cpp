// The reader of the temporary storage file (temporary/temporary_file.h).

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "comrt/platform.h"
#include "persist/value_element.h"
#include "persist/xml_primitives.h"
#include "platform/zelutils/attribute_type_text.h"
#include "platform/zelutils/number_scan.h"
#include "platform/zelutils/text_scan.h"
#include "temporary/temporary_file.h"
#include "temporary/temporary_storage.h"
#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value text of a value element (a UTF-8 view followed by a NUL, in
// *scratch when it had to be gathered), or nothing when it holds no value:
// white space alone is the layout of an element written without CDATA line
// (an empty array's item, a string that never received a value), while a
// CDATA section is a value even when it is empty.
std::optional<std::string_view> ValueText(const XmlElement& element, std::string* scratch) {
  const std::string_view text = element.TextView(scratch);
  for (char c : text) {
    if (!IsXmlSpace(c)) return text;
  }
  if (element.HasCData()) return text;
  return std::nullopt;
}

// The storage version: a signed decimal prefix after leading white space
// (anything after the digits is ignored; no digits give 0), clamped to the
// values a version can have in a file: up to the unsigned 32-bit maximum,
// which is what the writer writes, and down to the signed 32-bit minimum,
// negatives keeping their 32 bits.
ULONG VersionFromText(std::string_view text) {
  constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kHighest = std::numeric_limits<std::uint32_t>::max();
  const zelutils::ViewEnd end{text.data() + text.size()};
  const char* at = text.data();
  while (!end.At(at) && zelutils::IsAsciiSpace(*at)) ++at;
  const bool negative = !end.At(at) && *at == '-';
  if (!end.At(at) && (*at == '-' || *at == '+')) ++at;
  std::int64_t value = 0;
  for (; !end.At(at) && *at >= '0' && *at <= '9'; ++at) {
    if (value <= kHighest) value = value * 10 + (*at - '0');
  }
  if (negative) value = -value;
  if (value < kLowest) value = kLowest;
  if (value > kHighest) value = kHighest;
  return static_cast<ULONG>(static_cast<std::uint64_t>(value));
}

// The array type whose items have scalar type item_type; zelUnspecifiedType
// for a type that has no array.
zelAttributeType ArrayTypeForItems(zelAttributeType item_type) {
  if (item_type >= zelI32Type && item_type <= zelGuidType) {
    return static_cast<zelAttributeType>(item_type + (zelI32ArrayType - zelI32Type));
  }
  return zelUnspecifiedType;
}

// The item or scalar of type T from its value text, read as the zelutils
// conversions read the same text.
template <class T>
T ConvertText(std::string_view text) {
  if constexpr (std::is_same_v<T, std::u16string>) return comrt::Utf8ToUtf16(text);
  if constexpr (std::is_same_v<T, LONG>) return zelutils::I32FromText(text);
  if constexpr (std::is_same_v<T, ULONG>) return zelutils::U32FromText(text);
  if constexpr (std::is_same_v<T, double>) return zelutils::F64FromText(text);
  if constexpr (std::is_same_v<T, GUID>) return GuidValueFromText(text);
  if constexpr (std::is_same_v<T, ReferenceCell>) {
    return ReferenceCell{GuidValueFromText(text), nullptr};
  }
}

// Items without a value are skipped; the tags of the items after the first
// are not compared with it. Empty texts are no value except for strings,
// whose empty CDATA section is the empty string.
template <class T>
HRESULT ReadItems(const XmlElement& array, ValueRecord* record) {
  std::vector<T> items;
  std::string scratch;
  for (XmlElement item : array.Children()) {
    std::optional<std::string_view> text = ValueText(item, &scratch);
    if (!text) continue;
    if (text->empty() && !std::is_same_v<T, std::u16string>) continue;
    items.push_back(ConvertText<T>(*text));
  }
  return record->WriteArray(std::move(items));
}

// "<array>": the first item's tag gives the element type. An unknown
// element type leaves the record without type and value.
HRESULT ReadArrayValue(const XmlElement& array, ValueRecord* record) {
  XmlElement first;
  if (FAILED(GetChildElementAt(array, 0, &first))) return E_FAIL;
  // The type texts match in any letter case, so the tag goes as written.
  const std::string_view tag = first.WrittenTagName();
  if (tag.empty()) return S_OK;
  const zelAttributeType type = ArrayTypeForItems(zelutils::AttributeTypeFromText(tag));
  if (type == zelUnspecifiedType) return S_OK;
  HRESULT hr = record->Fill(record->AttributeId(), type);
  if (FAILED(hr)) return hr;
  switch (type) {
    case zelI32ArrayType:
      return ReadItems<LONG>(array, record);
    case zelU32ArrayType:
      return ReadItems<ULONG>(array, record);
    case zelF64ArrayType:
      return ReadItems<double>(array, record);
    case zelStringArrayType:
      return ReadItems<std::u16string>(array, record);
    case zelReferenceArrayType:
      return ReadItems<ReferenceCell>(array, record);
    default:
      return ReadItems<GUID>(array, record);
  }
}

// A scalar value: the record takes the type its tag names, and the value
// when the element holds one.
HRESULT ReadScalarValue(const XmlElement& value, std::string_view tag, ValueRecord* record) {
  HRESULT hr = record->Fill(record->AttributeId(), zelutils::AttributeTypeFromText(tag));
  if (FAILED(hr)) return hr;
  std::string scratch;
  std::optional<std::string_view> text = ValueText(value, &scratch);
  if (!text) return S_OK;
  if (record->Type() == zelStringType) return StoreUtf8String(*record, *text);
  if (text->empty()) return S_OK;
  switch (record->Type()) {
    case zelI32Type:
      return record->StoreI32(ConvertText<LONG>(*text));
    case zelU32Type:
      return record->StoreU32(ConvertText<ULONG>(*text));
    case zelF64Type:
      return record->StoreF64(ConvertText<double>(*text));
    case zelReferenceType:
      return record->WriteReferenceCell(ConvertText<ReferenceCell>(*text));
    case zelGuidType:
      return record->StoreGuid(ConvertText<GUID>(*text));
    default:
      return S_OK;  // blob, error and the other types keep no value
  }
}

// The value of one "attribute" element into a blank record of its id.
HRESULT ReadTemporaryAttribute(const XmlElement& element, ValueRecord* record) {
  XmlElement value;
  HRESULT hr = GetChildElementAt(element, 0, &value);
  if (FAILED(hr)) return hr;
  // One read of the tag, as written: the type texts match in any letter
  // case, and so does "array".
  const std::string_view tag = value.WrittenTagName();
  if (zelutils::EqualsIgnoringAsciiCase(tag, "array")) return ReadArrayValue(value, record);
  return ReadScalarValue(value, tag, record);
}

HRESULT ReadTemporaryAttributes(const XmlElement& attributes, ZelXmlTemporaryObject* object) {
  for (XmlElement child : attributes.Children()) {
    if (!child.HasTag("ATTRIBUTE")) return E_FAIL;
    ValueRecord record(zelutils::U32FromTerminated(child.FindAttributeText("ID")),
                       zelUnspecifiedType);
    HRESULT hr = ReadTemporaryAttribute(child, &record);
    if (FAILED(hr)) return hr;
    hr = object->AppendValue(std::move(record));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// One "object" element. Its class is found or created first and stays even
// when the object cannot be read.
HRESULT ReadTemporaryObject(const XmlElement& element, ZelXmlTemporaryStorage* storage,
                            comrt::ComPtr<ZelXmlTemporaryObject>* object) {
  // An absent id or class reads as the null GUID.
  std::string_view id_text;
  std::string_view class_text;
  element.FindAttribute("ID", &id_text);
  element.FindAttribute("CLASS", &class_text);
  comrt::ComPtr<ZelXmlTemporaryClass> clazz;
  HRESULT hr = storage->FindOrCreateClass(GuidValueFromText(class_text), &clazz);
  if (FAILED(hr)) return hr;
  comrt::ComPtr<ZelXmlTemporaryObject> made;
  hr = CreateObject(&made);
  if (FAILED(hr)) return hr;
  hr = made->Init(storage, clazz.Get(), GuidValueFromText(id_text));
  if (FAILED(hr)) return hr;
  const XmlElement attributes = element.FindChild("ATTRIBUTES");
  if (attributes.IsNull()) return E_FAIL;
  hr = ReadTemporaryAttributes(attributes, made.Get());
  if (FAILED(hr)) return hr;
  *object = std::move(made);
  return S_OK;
}

// Children with another tag than "object" are passed over.
HRESULT ReadTemporaryObjects(const XmlElement& objects, ZelXmlTemporaryStorage* storage) {
  for (XmlElement child : objects.Children()) {
    if (!child.HasTag("OBJECT")) continue;
    comrt::ComPtr<ZelXmlTemporaryObject> object;
    HRESULT hr = ReadTemporaryObject(child, storage, &object);
    if (FAILED(hr)) return hr;
    hr = storage->PutObject(object.Get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT OpenTemporaryDocument(std::u16string_view file_name, std::unique_ptr<XmlDocument>* out) {
  return XmlDocument::Open(file_name, out, UndeclaredEncoding::kWindows1252);
}

HRESULT ReadTemporaryDocument(const XmlDocument& document, ZelXmlTemporaryStorage* storage) {
  try {
    XmlElement root = document.Root();
    if (!root.HasTag("TARN")) return S_OK;
    // A file without version attribute and without objects gives S_FALSE.
    std::string_view version;
    const bool has_version = root.FindAttribute("VERSION", &version);
    storage->SetStorageVersion(has_version ? VersionFromText(version) : 0);
    const XmlElement objects = root.FindChild("OBJECTS");
    if (!objects.IsNull()) return ReadTemporaryObjects(objects, storage);
    return has_version ? S_OK : S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace zelxml
