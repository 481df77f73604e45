#include "temporary/xml_text_writer.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "persist/plain_run.h"

namespace zelxml {
namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether XML 1.0 can carry the code point at all, raw or as a reference.
bool IsXmlChar(char32_t c) {
  if (c < 0x20) return c == u'\t' || c == u'\n' || c == u'\r';
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

// ASCII that goes into a section as it is: all but the C0 controls other
// than TAB and LF, and "]" and ">", which may make a section's end.
constexpr std::array<bool, 0x80> kPlainInCData = [] {
  std::array<bool, 0x80> plain{};
  for (std::size_t c = 0x20; c < 0x80; ++c) plain[c] = c != ']' && c != '>';
  plain['\t'] = plain['\n'] = true;
  return plain;
}();

// The most bytes that WriteCDataContent writes per code unit: a CR, which
// closes the section, and opens the next one around its reference.
constexpr std::string_view kCarriageReturn = "]]>&#13;<![CDATA[";
constexpr std::size_t kCDataBytesPerUnit = kCarriageReturn.size();

char* Copy(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* WriteUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | c >> 6);
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | c >> 12);
    *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | c >> 18);
    *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The content of one CDATA line at out (room for kCDataBytesPerUnit bytes
// per code unit): text in UTF-8, split where a section cannot carry it (see
// the header). Unit is char16_t, or char for a text in the ASCII form.
// Returns the end.
template <class Unit>
char* WriteCDataContent(char* out, std::basic_string_view<Unit> text) {
  auto value = [](Unit unit) {
    return static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
  };
  int brackets = 0;  // "]" just written in the current section, at most 2
  const Unit* next = text.data();
  const Unit* const end = next + text.size();
  while (next != end) {
    const Unit* const run = next;
    out = CopyPlainRun<']', '>'>(out, &next, end);
    if (next != run) brackets = 0;
    if (next == end) break;
    const char16_t unit = value(*next++);
    if (unit < 0x80 && kPlainInCData[unit]) {
      *out++ = static_cast<char>(unit);
      brackets = 0;
      continue;
    }
    if (unit == u']') {
      *out++ = ']';
      brackets = brackets < 2 ? brackets + 1 : 2;
      continue;
    }
    if (unit == u'>') {
      if (brackets == 2) out = Copy(out, "]]><![CDATA[");
      *out++ = '>';
      brackets = 0;
      continue;
    }
    brackets = 0;
    if (unit == u'\r') {
      out = Copy(out, kCarriageReturn);
      continue;
    }
    char32_t c = unit;
    if (IsHighSurrogate(c) && next != end && IsLowSurrogate(value(*next))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (value(*next++) - 0xDC00);
    }
    out = WriteUtf8(out, IsXmlChar(c) ? c : 0xFFFD);
  }
  return out;
}

// The content of a CDATA line as a piece of a line of XmlOutput.
struct CDataContent {
  StoredText text;
  // No text in memory is long enough for this to overflow.
  std::size_t MaxSize() const { return text.size() * kCDataBytesPerUnit; }
  char* Put(char* out) const {
    return text.VisitUnits([out](auto units) { return WriteCDataContent(out, units); });
  }
};

// The tag of the value element, or array item, of each element type.
template <class T>
struct ValueTag;
template <>
struct ValueTag<LONG> {
  static constexpr char kText[] = "i32";
};
template <>
struct ValueTag<ULONG> {
  static constexpr char kText[] = "u32";
};
template <>
struct ValueTag<double> {
  static constexpr char kText[] = "f64";
};
template <>
struct ValueTag<GUID> {
  static constexpr char kText[] = "guid";
};
template <>
struct ValueTag<ReferenceCell> {
  static constexpr char kText[] = "reference";
};
template <>
struct ValueTag<std::u16string> {
  static constexpr char kText[] = "string";
};
template <>
struct ValueTag<StoredText> : ValueTag<std::u16string> {};

// The literals of an attribute's lines around the CDATA text of a value of
// T, and around an array item's.
template <class T>
struct ValueLiterals {
  static constexpr auto kValueStart =
      JoinLiterals("\">\r\n          <", ValueTag<T>::kText, ">\r\n            <![CDATA[");
  static constexpr auto kValueEnd =
      JoinLiterals("]]>\r\n          </", ValueTag<T>::kText, ">\r\n        </attribute>");
  static constexpr auto kItemStart =
      JoinLiterals("            <", ValueTag<T>::kText, ">\r\n              <![CDATA[");
  static constexpr auto kItemEnd = JoinLiterals("]]>\r\n            </", ValueTag<T>::kText, ">");
  static constexpr auto kEmptyItem = JoinLiterals("            <", ValueTag<T>::kText,
                                                  ">\r\n            </", ValueTag<T>::kText, ">");
};

// The text of a value in its CDATA line: a reference as its object id, a
// string as CDATA content (split where a section cannot carry it).
template <class T>
const T& TextOf(const T& value) {
  return value;
}
const GUID& TextOf(const ReferenceCell& cell) { return cell.object_id; }
CDataContent TextOf(const StoredText& text) { return CDataContent{text}; }
CDataContent TextOf(const std::u16string& text) { return CDataContent{StoredText::Wide(text)}; }

}  // namespace

XmlTextWriter::XmlTextWriter(XmlOutput* output) : output_(output) {
  output_->Line("<?xml version=\"1.0\"?>");
}

void XmlTextWriter::StartDocument(ULONG version) {
  output_->Line("<tarn version=\"", version, "\">\r\n  <objects>");
}

void XmlTextWriter::EndDocument() { output_->Line("  </objects>\r\n</tarn>"); }

void XmlTextWriter::StartObject(const GUID& id, const GUID& class_id) {
  output_->Line("    <object id=\"", id, "\" class=\"", class_id, "\">\r\n      <attributes>");
}

void XmlTextWriter::EndObject() { output_->Line("      </attributes>\r\n    </object>"); }

// The five lines of the attribute in one room.
template <class T>
void XmlTextWriter::WriteValue(ULONG aid, const T& value) {
  using Literals = ValueLiterals<T>;
  output_->Line("        <attribute id=\"", aid, Literals::kValueStart, TextOf(value),
                Literals::kValueEnd);
}

void XmlTextWriter::WriteEmptyValue(ULONG aid, std::string_view tag) {
  output_->Line("        <attribute id=\"", aid, "\">\r\n          <", tag, ">\r\n          </",
                tag, ">\r\n        </attribute>");
}

template <class T>
void XmlTextWriter::WriteArray(ULONG aid, std::span<const T> items) {
  using Literals = ValueLiterals<T>;
  output_->Line("        <attribute id=\"", aid, "\">\r\n          <array>");
  if (items.empty()) output_->Line(Literals::kEmptyItem);
  for (const T& item : items) {
    output_->Line(Literals::kItemStart, TextOf(item), Literals::kItemEnd);
  }
  output_->Line("          </array>\r\n        </attribute>");
}

template void XmlTextWriter::WriteValue(ULONG, const LONG&);
template void XmlTextWriter::WriteValue(ULONG, const ULONG&);
template void XmlTextWriter::WriteValue(ULONG, const double&);
template void XmlTextWriter::WriteValue(ULONG, const GUID&);
template void XmlTextWriter::WriteValue(ULONG, const ReferenceCell&);
template void XmlTextWriter::WriteValue(ULONG, const StoredText&);
template void XmlTextWriter::WriteArray(ULONG, std::span<const LONG>);
template void XmlTextWriter::WriteArray(ULONG, std::span<const ULONG>);
template void XmlTextWriter::WriteArray(ULONG, std::span<const double>);
template void XmlTextWriter::WriteArray(ULONG, std::span<const GUID>);
template void XmlTextWriter::WriteArray(ULONG, std::span<const ReferenceCell>);
template void XmlTextWriter::WriteArray(ULONG, std::span<const std::u16string>);

}  // namespace zelxml
