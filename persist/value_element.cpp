#include "persist/value_element.h"

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "comrt/platform.h"
#include "persist/xml_primitives.h"
#include "platform/zelutils/number_scan.h"
#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

// --- Value texts read ------------------------------------------------------------

// Value texts come as UTF-8 views (XmlElement::TextView); the number readers
// read them as the zelutils conversions read the same text. Each stores the
// value read and tells whether the text was well formed: a malformed text
// still reads as its conversion gives it (0, the null GUID), and the reader
// notes it.
bool ParseText(std::string_view text, LONG* value) {
  const auto bits = zelutils::DecimalModulo32(text);
  *value = static_cast<LONG>(bits.value_or(0));
  return bits.has_value();
}
bool ParseText(std::string_view text, ULONG* value) {
  const auto bits = zelutils::DecimalModulo32(text);
  *value = bits.value_or(0);
  return bits.has_value();
}
// Whether a well-formed integer text lies from -2^31 to 2^32 - 1, where
// the signed or the unsigned reading takes it as it is written. Beyond, both
// keep its value modulo 2^32, a number the text does not show.
bool WithinThirtyTwoBits(std::string_view text) {
  text = zelutils::TrimmedText(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 10) return false;
  std::uint64_t magnitude = 0;
  for (char digit : text) magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit - '0');
  return magnitude <= (negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 32) - 1);
}
bool ParseText(std::string_view text, double* value) {
  const auto number = zelutils::F64FromWellFormedText(text);
  *value = number.value_or(0.0);
  return number.has_value();
}
bool ParseText(std::string_view text, GUID* value) {
  if (ParseGuidText(zelutils::TrimmedText(text), value)) return true;
  *value = GUID_NULL;
  return false;
}
// A reference value keeps the object id only; the object is found later
// through the owner class.
bool ParseText(std::string_view text, ReferenceCell* value) {
  *value = ReferenceCell{GUID_NULL, nullptr};
  return ParseText(text, &value->object_id);
}
bool ParseText(std::string_view text, std::u16string* value) {
  *value = comrt::Utf8ToUtf16(text.substr(0, text.find('\0')));
  return true;
}

// The tag that the elements of an array of T carry, as read (upper case)
// and as written, and what a malformed text reads as.
template <class T>
struct ElementTag;
template <>
struct ElementTag<LONG> {
  static constexpr char kRead[] = "I32";
  static constexpr char kWritten[] = "i32";
  static constexpr char kReadAs[] = "0";
};
template <>
struct ElementTag<ULONG> {
  static constexpr char kRead[] = "U32";
  static constexpr char kWritten[] = "u32";
  static constexpr char kReadAs[] = "0";
};
template <>
struct ElementTag<double> {
  static constexpr char kRead[] = "F64";
  static constexpr char kWritten[] = "f64";
  static constexpr char kReadAs[] = "0";
};
template <>
struct ElementTag<std::u16string> {
  static constexpr char kRead[] = "STRING";
  static constexpr char kWritten[] = "string";
  static constexpr char kReadAs[] = "";
};
template <>
struct ElementTag<ReferenceCell> {
  static constexpr char kRead[] = "REFERENCE";
  static constexpr char kWritten[] = "reference";
  static constexpr char kReadAs[] = "the null GUID";
};
template <>
struct ElementTag<GUID> {
  static constexpr char kRead[] = "GUID";
  static constexpr char kWritten[] = "guid";
  static constexpr char kReadAs[] = "the null GUID";
};

// Calls visit(T{}) with the element type of an array type, or of the scalar
// type that has the same element tag; false for blob and unspecified.
template <class Visit>
bool VisitElementType(zelAttributeType type, Visit visit) {
  switch (type) {
    case zelI32Type:
    case zelI32ArrayType:
      visit(LONG{});
      return true;
    case zelU32Type:
    case zelU32ArrayType:
      visit(ULONG{});
      return true;
    case zelF64Type:
    case zelF64ArrayType:
      visit(double{});
      return true;
    case zelStringType:
    case zelStringArrayType:
      visit(std::u16string{});
      return true;
    case zelReferenceType:
    case zelReferenceArrayType:
      visit(ReferenceCell{});
      return true;
    case zelGuidType:
    case zelGuidArrayType:
      visit(GUID{});
      return true;
    default:
      return false;
  }
}

bool IsArrayType(zelAttributeType type) {
  return type >= zelI32ArrayType && type <= zelGuidArrayType;
}

HRESULT Store(RecordView* record, LONG value) { return record->StoreI32(value); }
HRESULT Store(RecordView* record, ULONG value) { return record->StoreU32(value); }
HRESULT Store(RecordView* record, double value) { return record->StoreF64(value); }
HRESULT Store(RecordView* record, const GUID& value) { return record->StoreGuid(value); }
HRESULT Store(RecordView* record, const ReferenceCell& value) {
  return record->WriteReferenceCell(value);
}

// The value of T that the element's text gives, with a note when the text
// does not parse, and, for a reference, when an earlier reference of the
// file named the same object. May throw std::bad_alloc.
template <class T>
T ReadText(const ElementPath& where, std::string* scratch, SkipLog* log, ReferenceNaming* naming) {
  T value;
  const std::string_view text = where.element.TextView(scratch);
  if (!ParseText(text, &value)) {
    log->Note(where, u"the text is not a value of type ", ElementTag<T>::kWritten,
              u"; it reads as ", ElementTag<T>::kReadAs);
  } else if constexpr (std::is_same_v<T, LONG> || std::is_same_v<T, ULONG>) {
    if (!WithinThirtyTwoBits(text)) {
      log->Note(where, u"the number is beyond 32 bits; it reads as ", std::to_string(value).c_str(),
                u", its value modulo 2^32");
    }
  }
  if constexpr (std::is_same_v<T, ReferenceCell>) {
    if (naming && naming->Named(value.object_id)) {
      log->Note(where, u"the object ", value.object_id,
                u" is named by an earlier reference of this file too; it stays owned while "
                u"either names it");
    }
  }
  return value;
}

// The elements of an ARRAY element, up to the first one of another tag.
template <class T>
HRESULT ReadArrayElements(const ElementPath& where, RecordView* record, SkipLog* log,
                          ReferenceNaming* naming) {
  std::vector<T> elements;
  std::string scratch;
  std::size_t position = 0;
  for (XmlElement child : where.element.Children()) {
    ++position;
    if (!child.HasTag(ElementTag<T>::kRead)) {
      log->Note(ElementPath{&where, child, position}, u"the array ends here: not an element <",
                ElementTag<T>::kWritten, u">");
      break;
    }
    elements.push_back(ReadText<T>(ElementPath{&where, child, position}, &scratch, log, naming));
  }
  return record->WriteArray(std::move(elements));
}

// --- Value texts written --------------------------------------------------------

// The text of one element of T.
template <class T>
const T& ValueText(const T& value) {
  return value;
}
DataText ValueText(const StoredText& value) { return DataText(value); }
DataText ValueText(const std::u16string& value) { return DataText(value); }
const GUID& ValueText(const ReferenceCell& value) { return value.object_id; }

// The literals around the text of an element of T: "<tag>" and "</tag>",
// indented for a value element, an array's element, or a value element
// with the attribute's lines next to it.
template <class T>
struct ValueLiterals {
  using Tag = ElementTag<T>;
  static constexpr auto kStart = JoinLiterals("    <", Tag::kWritten, ">");
  static constexpr auto kArrayStart = JoinLiterals("     <", Tag::kWritten, ">");
  static constexpr auto kEnd = JoinLiterals("</", Tag::kWritten, ">");
  static constexpr auto kAttributeStart = JoinLiterals("'>\r\n    <", Tag::kWritten, ">");
  static constexpr auto kAttributeEnd = JoinLiterals("</", Tag::kWritten, ">\r\n   </attribute>");
};

// What a value element is written inside: the lines of its attribute
// element (Attribute), or nothing (Alone). A scalar's value line and the
// lines around it are one group, written with one request for room (a
// constant one but for a string's text).
struct Attribute {
  ULONG id;
};
struct Alone {};

template <class T, class Value>
void WriteScalar(XmlOutput* out, const Attribute& around, const Value& value) {
  using Literals = ValueLiterals<T>;
  out->Line("   <attribute id='", around.id, Literals::kAttributeStart, ValueText(value),
            Literals::kAttributeEnd);
}
template <class T, class Value>
void WriteScalar(XmlOutput* out, const Alone&, const Value& value) {
  using Literals = ValueLiterals<T>;
  out->Line(Literals::kStart, ValueText(value), Literals::kEnd);
}

void WriteBlob(XmlOutput* out, const Attribute& around) {
  out->Line("   <attribute id='", around.id, "'>\r\n    <blob></blob>\r\n   </attribute>");
}
void WriteBlob(XmlOutput* out, const Alone&) { out->Line("    <blob></blob>"); }

// The group of an attribute without value element.
void WriteEmptyGroup(XmlOutput* out, const Attribute& around) {
  out->Line("   <attribute id='", around.id, "'>\r\n   </attribute>");
}
void WriteEmptyGroup(XmlOutput*, const Alone&) {}

// An array's first and last lines, each with the attribute's line next to
// it; its elements have a line each.
void WriteArrayStart(XmlOutput* out, const Attribute& around) {
  out->Line("   <attribute id='", around.id, "'>\r\n    <array>");
}
void WriteArrayStart(XmlOutput* out, const Alone&) { out->Line("    <array>"); }
void WriteArrayEnd(XmlOutput* out, const Attribute&) {
  out->Line("    </array>\r\n   </attribute>");
}
void WriteArrayEnd(XmlOutput* out, const Alone&) { out->Line("    </array>"); }

template <class T, class Around>
HRESULT WriteArray(const RecordView& record, XmlOutput* out, const Around& around) {
  using Literals = ValueLiterals<T>;
  std::span<const T> elements;
  HRESULT hr = record.ViewArray(&elements);
  if (FAILED(hr)) return hr;
  WriteArrayStart(out, around);
  for (const T& element : elements) {
    out->Line(Literals::kArrayStart, ValueText(element), Literals::kEnd);
  }
  WriteArrayEnd(out, around);
  return S_OK;
}

// The value element of the record in its group: one switch over the types,
// the value read by the record's reader of the type.
template <class Around>
HRESULT WriteValueGroup(RecordView& record, XmlOutput* out, const Around& around) {
  switch (record.Type()) {
    case zelI32Type: {
      LONG value = 0;
      record.ReadI32(&value);
      WriteScalar<LONG>(out, around, value);
      return S_OK;
    }
    case zelU32Type: {
      ULONG value = 0;
      record.ReadU32(&value);
      WriteScalar<ULONG>(out, around, value);
      return S_OK;
    }
    case zelF64Type: {
      double value = 0;
      record.ReadF64(&value);
      WriteScalar<double>(out, around, value);
      return S_OK;
    }
    case zelStringType: {
      StoredText value;
      record.ReadString(&value);
      WriteScalar<std::u16string>(out, around, value);
      return S_OK;
    }
    case zelReferenceType: {
      // The id as stored; no object needs resolving to write it.
      ReferenceCell cell;
      record.ReadReferenceCell(nullptr, &cell);
      WriteScalar<ReferenceCell>(out, around, cell);
      return S_OK;
    }
    case zelGuidType: {
      GUID value = GUID_NULL;
      record.ReadGuid(&value);
      WriteScalar<GUID>(out, around, value);
      return S_OK;
    }
    case zelBlobType:
      WriteBlob(out, around);
      return S_OK;
    case zelI32ArrayType:
      return WriteArray<LONG>(record, out, around);
    case zelU32ArrayType:
      return WriteArray<ULONG>(record, out, around);
    case zelF64ArrayType:
      return WriteArray<double>(record, out, around);
    case zelStringArrayType:
      return WriteArray<std::u16string>(record, out, around);
    case zelReferenceArrayType:
      return WriteArray<ReferenceCell>(record, out, around);
    case zelGuidArrayType:
      return WriteArray<GUID>(record, out, around);
    default:
      WriteEmptyGroup(out, around);
      return S_OK;
  }
}

}  // namespace

// Most string values are ASCII texts, which the record keeps in their ASCII
// form: their bytes are stored as they stand.
HRESULT StoreUtf8String(RecordView record, std::string_view text) {
  if (IsAsciiText(text)) return record.StoreString(StoredText::Ascii(text));
  return record.StoreString(std::u16string_view(comrt::Utf8ToUtf16(text)));
}

HRESULT ReadValueElement(const ElementPath& where, RecordView view, SkipLog* log,
                         ReferenceNaming* naming) {
  RecordView* record = &view;
  const XmlElement& element = where.element;
  const zelAttributeType type = record->Type();
  if (type == zelUnspecifiedType) return S_OK;
  if (type == zelBlobType) return element.HasTag("BLOB") ? S_OK : ZEL_E_TYPEMISMATCH;
  HRESULT hr = S_OK;
  try {
    VisitElementType(type, [&](auto element_type) {
      using T = decltype(element_type);
      if (IsArrayType(type)) {
        hr = element.HasTag("ARRAY") ? ReadArrayElements<T>(where, record, log, naming)
                                     : ZEL_E_TYPEMISMATCH;
      } else {
        std::string scratch;
        if (!element.HasTag(ElementTag<T>::kRead)) {
          hr = ZEL_E_TYPEMISMATCH;
        } else if constexpr (std::is_same_v<T, std::u16string>) {
          const std::string_view text = element.TextView(&scratch);
          hr = StoreUtf8String(view, text.substr(0, text.find('\0')));
        } else {
          hr = Store(record, ReadText<T>(where, &scratch, log, naming));
        }
      }
    });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT WriteValueElement(RecordView record, XmlOutput* out) {
  return WriteValueGroup(record, out, Alone{});
}

HRESULT WriteAttributeElement(RecordView record, XmlOutput* out) {
  return WriteValueGroup(record, out, Attribute{record.AttributeId()});
}

}  // namespace zelxml
