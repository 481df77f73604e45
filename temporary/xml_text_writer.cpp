#include "temporary/xml_text_writer.h"

#include <charconv>
#include <new>

namespace zelxml {
namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What a CDATA section cannot hold as it is: CR, which XML reads as LF, and
// the characters outside XML's character range.
bool NeedsReference(char32_t c) {
  if (c < 0x20) return c != u'\t' && c != u'\n';
  return c == 0xFFFE || c == 0xFFFF;
}

void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | c >> 18));
    out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Closes the section, writes the reference and opens the next section. CR
// keeps the decimal form that the store's other files use.
void AppendReference(std::string* out, char32_t c) {
  out->append("]]>");
  if (c == u'\r') {
    out->append("&#13;");
  } else {
    char digits[8];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, c, 16);
    (void)error;  // eight hexadecimal digits hold every code point
    out->append("&#x");
    for (const char* p = digits; p != end; ++p) {
      out->push_back(*p >= 'a' ? static_cast<char>(*p - 'a' + 'A') : *p);
    }
    out->push_back(';');
  }
  out->append("<![CDATA[");
}

// The content of one CDATA line: text in UTF-8, split where a section cannot
// carry it (see the header). May throw std::bad_alloc.
void AppendCDataText(std::string* out, std::u16string_view text) {
  int brackets = 0;  // "]" just written in the current section, at most 2
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    if (NeedsReference(c)) {
      AppendReference(out, c);
      brackets = 0;
      continue;
    }
    if (c == u'>' && brackets == 2) out->append("]]><![CDATA[");
    brackets = c == u']' ? (brackets < 2 ? brackets + 1 : 2) : 0;
    AppendUtf8(out, c);
  }
}

}  // namespace

XmlTextWriter::XmlTextWriter(XmlOutput* output, ULONG width) : output_(output), width_(width) {
  output_->Line("<?xml version=\"1.0\"?>");
}

void XmlTextWriter::Indent(std::size_t levels) {
  static constexpr std::string_view kSpaces = "                                ";
  std::size_t count = levels * width_;
  for (; count > kSpaces.size(); count -= kSpaces.size()) output_->Append(kSpaces);
  output_->Append(kSpaces.substr(0, count));
}

HRESULT XmlTextWriter::StartElement(std::string_view name) {
  if (FAILED(status())) return status();
  const std::size_t depth = open_.size();
  try {
    open_.push_back(name);
  } catch (const std::bad_alloc&) {
    status_ = E_OUTOFMEMORY;
    return status_;
  }
  Indent(depth);
  output_->Append("<");
  output_->Append(name);
  return S_OK;
}

template <class Value>
void XmlTextWriter::Attribute(std::string_view name, const Value& value) {
  if (FAILED(status())) return;
  output_->Append(" ");
  output_->Append(name);
  output_->Append("=\"");
  output_->Append(value);
  output_->Append("\"");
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

HRESULT XmlTextWriter::OpenElement(std::string_view name) {
  HRESULT hr = StartElement(name);
  if (FAILED(hr)) return hr;
  return CloseStartTag();
}

HRESULT XmlTextWriter::EndElement() {
  if (open_.empty()) return E_FAIL;
  const std::string_view name = open_.back();
  open_.pop_back();
  if (FAILED(status())) return status();
  Indent(open_.size());
  output_->Line("</", name, ">");
  return S_OK;
}

template <class Value>
void XmlTextWriter::CDataLine(const Value& value) {
  if (FAILED(status())) return;
  Indent(open_.size());
  output_->Line("<![CDATA[", value, "]]>");
}

void XmlTextWriter::WriteCData(std::u16string_view text) {
  if (FAILED(status())) return;
  try {
    scratch_.clear();
    AppendCDataText(&scratch_, text);
  } catch (const std::bad_alloc&) {
    status_ = E_OUTOFMEMORY;
    return;
  }
  CDataLine(std::string_view(scratch_));
}

void XmlTextWriter::WriteCData(LONG value) { CDataLine(value); }
void XmlTextWriter::WriteCData(ULONG value) { CDataLine(value); }
void XmlTextWriter::WriteCData(const GUID& value) { CDataLine(value); }
void XmlTextWriter::WriteCDataText(std::string_view ascii) { CDataLine(ascii); }

}  // namespace zelxml
