#include "server/xml_decoding.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comrt/platform.h"

namespace zelxml {
namespace {

enum class ByteEncoding { kUtf8, kLatin1, kWindows1252 };

// windows-1252 at 0x80 to 0x9F; the five unassigned bytes keep their C1
// control, as the common decoders do.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::string_view kUtf8Names[] = {"utf-8", "utf8"};
constexpr std::string_view kUtf16Names[] = {"utf-16",   "utf16", "utf-16le",
                                            "utf-16be", "ucs-2", "iso-10646-ucs-2"};
constexpr std::string_view kLatin1Names[] = {
    "iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987", "latin1", "latin-1", "l1",
    "iso-ir-100", "cp819", "ibm819", "csisolatin1",
    // US-ASCII is read as its Latin-1 superset.
    "us-ascii", "ascii", "iso646-us", "ansi_x3.4-1968", "cp367", "ibm367", "csascii"};
constexpr std::string_view kWindows1252Names[] = {"windows-1252", "cp1252", "x-cp1252"};

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::string_view (&names)[N]) {
  for (std::string_view candidate : names) {
    if (EqualsIgnoringAsciiCase(name, candidate)) return true;
  }
  return false;
}

// The value of the encoding pseudo-attribute of the XML declaration at the
// start of text; false when there is no declaration or it names none.
bool FindDeclaredEncoding(std::string_view text, std::string_view* encoding) {
  constexpr std::string_view kOpen = "<?xml";
  if (text.substr(0, kOpen.size()) != kOpen || text.size() <= kOpen.size() ||
      !IsXmlSpace(text[kOpen.size()])) {
    return false;
  }
  std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return false;
  std::string_view rest = text.substr(kOpen.size(), end - kOpen.size());
  auto skip_space = [&rest] {
    while (!rest.empty() && IsXmlSpace(rest.front())) rest.remove_prefix(1);
  };
  for (;;) {
    skip_space();
    std::size_t name_length = 0;
    while (name_length < rest.size() && !IsXmlSpace(rest[name_length]) &&
           rest[name_length] != '=') {
      ++name_length;
    }
    if (name_length == 0) return false;
    std::string_view name = rest.substr(0, name_length);
    rest.remove_prefix(name_length);
    skip_space();
    if (rest.empty() || rest.front() != '=') return false;
    rest.remove_prefix(1);
    skip_space();
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return false;
    std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return false;
    std::string_view value = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (name == "encoding") {
      *encoding = value;
      return true;
    }
  }
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

constexpr std::size_t kAsciiBlock = 64;

#if defined(__SSE2__)

// Whether the kAsciiBlock bytes at p are all ASCII: their high bits or'ed
// in vector registers and gathered by one movemask.
bool IsAsciiBlock(const unsigned char* p) {
  auto load = [p](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i); };
  const __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3)));
  return _mm_movemask_epi8(any) == 0;
}

#else

// Two words that the compiler keeps in one vector register where it has
// them (GCC and Clang vector extension).
using WordPair = std::uint64_t __attribute__((vector_size(16)));
static_assert(kAsciiBlock == 4 * sizeof(WordPair));

// Whether the kAsciiBlock bytes at p are all ASCII.
bool IsAsciiBlock(const unsigned char* p) {
  WordPair pairs[4];
  std::memcpy(pairs, p, sizeof pairs);
  const WordPair any = pairs[0] | pairs[1] | pairs[2] | pairs[3];
  return ((any[0] | any[1]) & 0x8080808080808080u) == 0;
}

#endif

// Code points below U+10000 only, which is all a single-byte table holds.
void AppendUtf8(std::string* out, char16_t unit) {
  if (unit < 0x80) {
    out->push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    out->push_back(static_cast<char>(0xC0 | unit >> 6));
    out->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | unit >> 12));
    out->push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
}

std::string SingleByteToUtf8(std::string_view text, ByteEncoding encoding) {
  std::string utf8;
  utf8.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool mapped = encoding == ByteEncoding::kWindows1252 && byte >= 0x80 && byte <= 0x9F;
    AppendUtf8(&utf8, mapped ? kWindows1252High[byte - 0x80] : byte);
  }
  return utf8;
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool big_endian) {
  std::u16string wide;
  wide.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto first = static_cast<unsigned char>(bytes[i]);
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    wide.push_back(
        static_cast<char16_t>(big_endian ? (first << 8 | second) : (second << 8 | first)));
  }
  if (bytes.size() % 2 != 0) wide.push_back(u'\uFFFD');  // a cut-off last unit
  return comrt::Utf16ToUtf8(wide);
}

// How the bytes of a file are read, as far as their first bytes tell.
struct ByteForm {
  enum Kind { kUtf16Le, kUtf16Be, kBytes, kUnsupported } kind = kBytes;
  std::size_t mark_length = 0;                  // the byte order mark's, 2 or 3; 0 for none
  ByteEncoding encoding = ByteEncoding::kUtf8;  // for kBytes
  bool has_declaration = false;                 // an encoding declared, for kBytes
  std::string_view declared;                    // the encoding named, for kUnsupported
};

// The form of a file from its start: the byte order marks, the UTF-16 forms
// of "<" and the XML declaration (which ends at the first "?>").
ByteForm FormOf(std::string_view bytes) {
  ByteForm form;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    form.kind = bytes[0] == '\xFE' ? ByteForm::kUtf16Be : ByteForm::kUtf16Le;
    form.mark_length = 2;
    return form;
  }
  if (bytes.starts_with(std::string_view("<\0", 2)) ||
      bytes.starts_with(std::string_view("\0<", 2))) {
    form.kind = bytes[0] == '\0' ? ByteForm::kUtf16Be : ByteForm::kUtf16Le;
    return form;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    form.mark_length = 3;
    return form;
  }
  std::string_view declared;
  form.has_declaration = FindDeclaredEncoding(bytes, &declared);
  if (form.has_declaration && IsOneOf(declared, kUtf16Names)) form.has_declaration = false;
  if (!form.has_declaration) return form;
  if (IsOneOf(declared, kLatin1Names)) {
    form.encoding = ByteEncoding::kLatin1;
  } else if (IsOneOf(declared, kWindows1252Names)) {
    form.encoding = ByteEncoding::kWindows1252;
  } else if (!IsOneOf(declared, kUtf8Names)) {
    form.kind = ByteForm::kUnsupported;
    form.declared = declared;
  }
  return form;
}

}  // namespace

bool IsValidUtf8(std::string_view text) { return ValidUtf8Length(text) == text.size(); }

std::size_t ValidUtf8Length(std::string_view text) {
  const auto* const first = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = first;
  const unsigned char* end = p + text.size();
  while (p < end) {
    if (static_cast<std::size_t>(end - p) >= kAsciiBlock && IsAsciiBlock(p)) {
      p += kAsciiBlock;
      continue;
    }
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      break;
    }
    if (static_cast<std::size_t>(end - p) < length) break;
    if (p[1] < low || p[1] > high) break;
    std::size_t i = 2;
    while (i < length && IsContinuation(p[i])) ++i;
    if (i < length) break;
    p += length;
  }
  return static_cast<std::size_t>(p - first);
}

bool IsUtf8WhenValid(std::string_view head, bool whole, std::size_t* utf8_start) {
  // The marks and the start of a declaration are known from six bytes, a
  // declaration once its end has been read.
  constexpr std::string_view kOpen = "<?xml";
  if (!whole) {
    if (head.size() <= kOpen.size()) return false;
    const bool declares = head.starts_with(kOpen) && IsXmlSpace(head[kOpen.size()]);
    if (declares && head.find("?>") == std::string_view::npos) return false;
  }
  const ByteForm form = FormOf(head);
  if (form.kind != ByteForm::kBytes || form.encoding != ByteEncoding::kUtf8) return false;
  *utf8_start = form.mark_length;
  return true;
}

XmlTextForm DecodeXmlText(std::string_view bytes, UndeclaredEncoding undeclared,
                          std::size_t* utf8_start, std::string* converted,
                          std::string* unsupported_encoding) {
  const ByteForm form = FormOf(bytes);
  switch (form.kind) {
    case ByteForm::kUtf16Le:
    case ByteForm::kUtf16Be:
      *converted =
          Utf16BytesToUtf8(bytes.substr(form.mark_length), form.kind == ByteForm::kUtf16Be);
      return XmlTextForm::kConverted;
    case ByteForm::kUnsupported:
      *unsupported_encoding = form.declared;
      return XmlTextForm::kUnsupported;
    case ByteForm::kBytes:
      break;
  }
  bytes.remove_prefix(form.mark_length);
  ByteEncoding encoding = form.encoding;
  if (encoding == ByteEncoding::kUtf8) {
    if (IsValidUtf8(bytes)) {
      *utf8_start = form.mark_length;
      return XmlTextForm::kUtf8;
    }
    // Declared (or marked) UTF-8 that is not UTF-8 is refused; undeclared
    // bytes that are not UTF-8 are in the reader's encoding.
    if (form.has_declaration || form.mark_length != 0) {
      *utf8_start = form.mark_length;
      return XmlTextForm::kMalformedUtf8;
    }
    encoding = undeclared == UndeclaredEncoding::kWindows1252 ? ByteEncoding::kWindows1252
                                                              : ByteEncoding::kLatin1;
  }
  *converted = SingleByteToUtf8(bytes, encoding);
  return XmlTextForm::kConverted;
}

}  // namespace zelxml
