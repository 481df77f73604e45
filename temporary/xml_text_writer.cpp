#include "temporary/xml_text_writer.h"

#include <array>
#include <cstring>
#include <limits>
#include <new>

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
// the header). Returns the end.
char* WriteCDataContent(char* out, std::u16string_view text) {
  int brackets = 0;  // "]" just written in the current section, at most 2
  const char16_t* next = text.data();
  const char16_t* const end = next + text.size();
  while (next != end) {
    const char16_t unit = *next++;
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
    if (IsHighSurrogate(c) && next != end && IsLowSurrogate(*next)) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*next++ - 0xDC00);
    }
    out = WriteUtf8(out, IsXmlChar(c) ? c : 0xFFFD);
  }
  return out;
}

}  // namespace

XmlTextWriter::XmlTextWriter(XmlOutput* output, ULONG width) : output_(output), width_(width) {
  output_->Line("<?xml version=\"1.0\"?>");
}

Spaces XmlTextWriter::Indent(std::size_t levels) const { return Spaces{levels * width_}; }

HRESULT XmlTextWriter::StartElement(std::string_view name) {
  HRESULT hr = Push(name);
  if (FAILED(hr)) return hr;
  output_->Append(Indent(open_.size() - 1), "<", name);
  return S_OK;
}

HRESULT XmlTextWriter::Push(std::string_view name) {
  if (FAILED(status())) return status();
  try {
    open_.push_back(name);
  } catch (const std::bad_alloc&) {
    status_ = E_OUTOFMEMORY;
    return status_;
  }
  return S_OK;
}

template <class Value>
void XmlTextWriter::Attribute(std::string_view name, const Value& value) {
  if (FAILED(status())) return;
  output_->Append(" ", name, "=\"", value, "\"");
}

void XmlTextWriter::WriteXmlAttribute(std::string_view name, std::string_view value) {
  Attribute(name, value);
}
void XmlTextWriter::WriteXmlAttribute(std::string_view name, ULONG value) {
  Attribute(name, value);
}
void XmlTextWriter::WriteXmlAttribute(std::string_view name, const GUID& value) {
  Attribute(name, value);
}

HRESULT XmlTextWriter::CloseStartTag() {
  if (FAILED(status())) return status();
  output_->Line(">");
  return S_OK;
}

// What StartElement and CloseStartTag write, as one line.
HRESULT XmlTextWriter::OpenElement(std::string_view name) {
  HRESULT hr = Push(name);
  if (FAILED(hr)) return hr;
  output_->Line(Indent(open_.size() - 1), "<", name, ">");
  return S_OK;
}

HRESULT XmlTextWriter::EndElement() {
  if (open_.empty()) return E_FAIL;
  const std::string_view name = open_.back();
  open_.pop_back();
  if (FAILED(status())) return status();
  output_->Line(Indent(open_.size()), "</", name, ">");
  return S_OK;
}

template <class Value>
void XmlTextWriter::CDataLine(const Value& value) {
  if (FAILED(status())) return;
  output_->Line(Indent(open_.size()), "<![CDATA[", value, "]]>");
}

void XmlTextWriter::WriteCData(std::u16string_view text) {
  if (FAILED(status())) return;
  if (text.size() > std::numeric_limits<std::size_t>::max() / kCDataBytesPerUnit) {
    status_ = E_OUTOFMEMORY;
    return;
  }
  output_->Append(Indent(open_.size()), "<![CDATA[");
  char* room = output_->Room(text.size() * kCDataBytesPerUnit);
  if (!room) return;
  output_->Advance(WriteCDataContent(room, text));
  output_->Line("]]>");
}

void XmlTextWriter::WriteCData(LONG value) { CDataLine(value); }
void XmlTextWriter::WriteCData(ULONG value) { CDataLine(value); }
void XmlTextWriter::WriteCData(double value) { CDataLine(value); }
void XmlTextWriter::WriteCData(const GUID& value) { CDataLine(value); }

}  // namespace zelxml
