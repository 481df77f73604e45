// Conversion between UTF-16 (the strings at the interfaces) and UTF-8 (the
// narrow text of files, paths and the registry). Nothing is dropped: what
// cannot be converted becomes U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

#include "comrt/platform.h"

namespace comrt {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

void AppendUtf16(char32_t code_point, std::u16string* out) {
  if (code_point < 0x10000) {
    out->push_back(static_cast<char16_t>(code_point));
  } else {
    code_point -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 | (code_point >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 | (code_point & 0x3FF)));
  }
}

// Decodes one well-formed UTF-8 sequence at text[at]: returns its length and
// sets code_point, or returns 0 when the byte at text[at] does not start one.
// Overlong forms, encoded surrogates and values above U+10FFFF are refused.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t* code_point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t length;
  unsigned char second_min = 0x80, second_max = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    const unsigned char min = i == 1 ? second_min : 0x80;
    const unsigned char max = i == 1 ? second_max : 0xBF;
    if (next < min || next > max) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  *code_point = value;
  return length;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  // ASCII, most of every text, is copied unit by unit without encoding.
  std::string out(text.size(), '\0');
  std::size_t at = 0;
  for (; at < text.size() && text[at] < 0x80; ++at) out[at] = static_cast<char>(text[at]);
  if (at == text.size()) return out;
  out.resize(at);
  for (std::size_t i = at; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char32_t code_point = unit;
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      code_point = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      code_point = kReplacement;
    }
    AppendUtf8(code_point, &out);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  // ASCII, most of every text, is copied unit by unit without decoding.
  std::u16string out(text.size(), u'\0');
  std::size_t at = 0;
  for (; at < text.size() && static_cast<unsigned char>(text[at]) < 0x80; ++at) out[at] = text[at];
  if (at == text.size()) return out;
  out.resize(at);
  while (at < text.size()) {
    char32_t code_point;
    std::size_t length = DecodeUtf8(text, at, &code_point);
    if (length == 0) {
      code_point = kReplacement;
      length = 1;
    }
    AppendUtf16(code_point, &out);
    at += length;
  }
  return out;
}

}  // namespace comrt
