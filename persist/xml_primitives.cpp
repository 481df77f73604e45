#include "persist/xml_primitives.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comrt/platform.h"
#include "persist/plain_run.h"
#include "platform/zelutils/text_scan.h"

namespace zelxml {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether XML 1.0 can carry the code point at all, raw or as a reference.
bool IsXmlChar(char32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

char* Copy(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// "&#x...;" with upper-case digits and no leading zeros; at most 10 bytes.
char* WriteCharacterReference(char* out, char32_t code_point) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out = Copy(out, "&#x");
  int shift = 20;
  while (shift > 0 && (code_point >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) *out++ = kDigits[(code_point >> shift) & 0xF];
  *out++ = ';';
  return out;
}

// Which ASCII code units go out as they are: U+0020 to U+007F, TAB and LF,
// and when markup is escaped not "&", "<" and ">".
template <bool kEscapeMarkup>
constexpr std::array<bool, 0x80> kPlainAscii = [] {
  std::array<bool, 0x80> plain{};
  for (std::size_t c = 0x20; c < 0x80; ++c) plain[c] = true;
  plain['\t'] = plain['\n'] = true;
  if (kEscapeMarkup) plain['&'] = plain['<'] = plain['>'] = false;
  return plain;
}();

// The one writer behind WriteLowBytes and WriteDataText: at most 8 bytes
// per code unit (a reference to U+FFFD for one unit, or to a code point
// above U+FFFF for a surrogate pair). Unit is char16_t, or char for a text
// in the ASCII form (whose units are the bytes' values).
template <bool kEscapeMarkup, class Unit>
char* WriteAsciiText(char* out, std::basic_string_view<Unit> text) {
  const Unit* next = text.data();
  const Unit* const end = next + text.size();
  auto value = [](Unit unit) {
    return static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
  };
  while (next != end) {
    if constexpr (kEscapeMarkup) {
      out = CopyPlainRun<'&', '<', '>'>(out, &next, end);
    } else {
      out = CopyPlainRun<>(out, &next, end);
    }
    if (next == end) break;
    const char16_t unit = value(*next++);
    if (unit < 0x80 && kPlainAscii<kEscapeMarkup>[unit]) {
      *out++ = static_cast<char>(unit);
      continue;
    }
    switch (unit) {
      case u'&':
        out = Copy(out, "&amp;");
        continue;
      case u'<':
        out = Copy(out, "&lt;");
        continue;
      case u'>':
        out = Copy(out, "&gt;");
        continue;
      case u'\r':
        out = Copy(out, "&#13;");
        continue;
      default:
        break;
    }
    char32_t c = unit;
    if (IsHighSurrogate(unit) && next != end && IsLowSurrogate(value(*next))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (value(*next++) - 0xDC00);
    }
    out = WriteCharacterReference(out, IsXmlChar(c) ? c : 0xFFFD);
  }
  return out;
}

constexpr std::size_t kGuidTextLength = 36;

// Whether the four dashes of 8-4-4-4-12 are in place in a text of the length.
bool HasGuidDashes(const char* text) {
  return text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
}

// The GUID whose sixteen bytes bytes holds in the order the text spells them.
GUID GuidFromTextBytes(const std::uint8_t* bytes) {
  GUID guid;
  guid.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
               static_cast<std::uint32_t>(bytes[1]) << 16 |
               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(guid.Data4, bytes + 8, sizeof guid.Data4);
  return guid;
}

#if defined(__SSE2__)

// Sixteen hexadecimal digits (any letter case) to the eight bytes they
// spell, each in the low byte of its 16-bit lane of pairs; valid has all bits
// of the bytes that are digits set. Bytes of 0x80 and above compare as
// negative, so they are neither digits nor letters. Called twice per GUID on
// its hot path, hence always inline.
struct HexPairs {
  __m128i pairs;
  __m128i valid;
};

[[gnu::always_inline]] inline HexPairs DecodeHexDigits(__m128i text) {
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(text, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(text, _mm_set1_epi8('9' + 1)));
  const __m128i folded = _mm_or_si128(text, _mm_set1_epi8(0x20));  // 'A' to 'F' become 'a' to 'f'
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)));
  // Each byte's value: its low four bits, and 9 more for a letter.
  const __m128i nibbles = _mm_add_epi8(_mm_and_si128(text, _mm_set1_epi8(0x0F)),
                                       _mm_and_si128(letter, _mm_set1_epi8(9)));
  // Each pair of digits, the first in the low byte of its 16-bit lane, to
  // one byte in that lane's low byte.
  const __m128i pairs = _mm_and_si128(
      _mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8)), _mm_set1_epi16(0x00FF));
  return {pairs, _mm_or_si128(digit, letter)};
}

std::uint64_t LoadBytes8(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return word;
}

std::uint64_t LoadBytes4(const char* text) {
  std::uint32_t half;
  std::memcpy(&half, text, sizeof half);
  return half;
}

}  // namespace

// The 32 digits of 8-4-4-4-12 gathered into two vectors of sixteen, decoded
// side by side.
bool ParseGuidText(std::string_view text, GUID* guid) {
  const char* digits = text.data();
  if (text.size() != kGuidTextLength || !HasGuidDashes(digits)) return false;
  const __m128i first =
      _mm_set_epi64x(static_cast<long long>(LoadBytes4(digits + 9) | LoadBytes4(digits + 14) << 32),
                     static_cast<long long>(LoadBytes8(digits)));
  const __m128i second = _mm_set_epi64x(
      static_cast<long long>(LoadBytes8(digits + 28)),
      static_cast<long long>(LoadBytes4(digits + 19) | LoadBytes4(digits + 24) << 32));
  const HexPairs first_bytes = DecodeHexDigits(first);
  const HexPairs second_bytes = DecodeHexDigits(second);
  if (_mm_movemask_epi8(_mm_and_si128(first_bytes.valid, second_bytes.valid)) != 0xFFFF) {
    return false;
  }
  alignas(16) std::uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes),
                  _mm_packus_epi16(first_bytes.pairs, second_bytes.pairs));
  *guid = GuidFromTextBytes(bytes);
  return true;
}

#else

// Eight bytes of text as a number whose lowest byte is the first one.
std::uint64_t LoadTextWord(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

std::uint64_t LoadTextHalfWord(const char* text) {
  std::uint32_t half;
  std::memcpy(&half, text, sizeof half);
  if constexpr (std::endian::native == std::endian::big) half = __builtin_bswap32(half);
  return half;
}

// Eight hexadecimal digits (any letter case), as loaded by LoadTextWord, to
// the four bytes they spell, the first one lowest. Returns zero when all
// eight are digits, otherwise the high bit of the bytes that are not (and
// *bytes is then meaningless). All eight are tested at once: for a byte below
// 0x80, adding 0x80 - lo sets its high bit exactly when it is lo or more, and
// no carry leaves the byte.
std::uint64_t DecodeHexDigits(std::uint64_t text, std::uint32_t* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  const std::uint64_t digit = (text + (0x80 - '0') * kOnes) & ~(text + (0x80 - '9' - 1) * kOnes);
  const std::uint64_t folded = text | 0x20 * kOnes;  // 'A' to 'F' become 'a' to 'f'
  const std::uint64_t letter =
      (folded + (0x80 - 'a') * kOnes) & ~(folded + (0x80 - 'f' - 1) * kOnes);
  // Each byte's value: its low four bits, and 9 more for a letter.
  const std::uint64_t nibbles = (text & 0x0F * kOnes) + ((letter & kHigh) >> 7) * 9;
  // Pairs of digits to bytes, then the four bytes side by side.
  std::uint64_t packed = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FF;
  packed = (packed | (packed >> 8)) & 0x0000FFFF0000FFFF;
  *bytes = static_cast<std::uint32_t>(packed | (packed >> 16));
  // A byte of 0x80 or more is refused by its own high bit (its sums may
  // carry into the next byte, which only spoils bytes of a refused text).
  return (text | ~(digit | letter)) & kHigh;
}

}  // namespace

// The 32 digits of 8-4-4-4-12 in four groups of eight: the first group, the
// second and third, the fourth and the first four of the fifth, the rest.
bool ParseGuidText(std::string_view text, GUID* guid) {
  const char* digits = text.data();
  if (text.size() != kGuidTextLength || !HasGuidDashes(digits)) return false;
  const std::uint64_t groups[4] = {
      LoadTextWord(digits),
      LoadTextHalfWord(digits + 9) | LoadTextHalfWord(digits + 14) << 32,
      LoadTextHalfWord(digits + 19) | LoadTextHalfWord(digits + 24) << 32,
      LoadTextWord(digits + 28),
  };
  std::uint8_t bytes[16];
  std::uint64_t refused = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t group;
    refused |= DecodeHexDigits(groups[i], &group);
    for (int j = 0; j < 4; ++j) bytes[4 * i + j] = static_cast<std::uint8_t>(group >> (8 * j));
  }
  if (refused != 0) return false;
  *guid = GuidFromTextBytes(bytes);
  return true;
}

#endif

GUID GuidValueFromText(std::string_view text) {
  GUID guid;
  return ParseGuidText(zelutils::TrimmedText(text), &guid) ? guid : GUID_NULL;
}

HRESULT ReadXmlAttribute(const XmlElement& element, std::u16string_view name,
                         std::optional<std::u16string>* text) {
  if (!text) return E_POINTER;
  std::u16string value;
  HRESULT hr = element.GetAttribute(name, &value);
  if (hr == S_OK) *text = std::move(value);
  return hr;
}

HRESULT GetChildElementAt(const XmlElement& element, std::size_t index, XmlElement* child) {
  if (!child) return E_POINTER;
  *child = element.ChildAt(index);
  return child->IsNull() ? E_FAIL : S_OK;
}

HRESULT FindChildElement(const XmlElement& element, std::u16string_view upper_tag,
                         XmlElement* child) {
  if (!child) return E_POINTER;
  *child = XmlElement();
  try {
    *child = element.FindChild(upper_tag);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return child->IsNull() ? E_FAIL : S_OK;
}

HRESULT ReadCollectionText(const XmlChildren& children, std::u16string_view upper_tag,
                           std::u16string* text) {
  if (!text) return E_POINTER;
  try {
    XmlElement item = children.Find(upper_tag);
    if (item.IsNull()) return E_FAIL;
    *text = item.Text();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ReadChildText(const XmlElement& element, std::u16string_view upper_tag,
                      std::u16string* text) {
  return ReadCollectionText(element.Children(), upper_tag, text);
}

bool TextEqualsAnsi(std::optional<std::u16string_view> text, const char* literal) {
  if (!text || !literal) return !text && !literal;
  return *text == comrt::Utf8ToUtf16(literal);
}

std::optional<std::string> WideToAnsi(std::optional<std::u16string_view> text) {
  if (!text) return std::nullopt;
  return comrt::Utf16ToUtf8(*text);
}

std::u16string EscapeXmlText(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        escaped += u"&amp;";
        break;
      case u'<':
        escaped += u"&lt;";
        break;
      case u'>':
        escaped += u"&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

void WriteLowBytes(std::string* out, std::u16string_view text) {
  const std::size_t start = out->size();
  out->resize(start + text.size() * kDataTextBytesPerUnit);
  char* end = WriteAsciiText<false>(out->data() + start, text);
  out->resize(static_cast<std::size_t>(end - out->data()));
}

char* WriteDataText(char* out, const StoredText& text) {
  return text.VisitUnits([out](auto units) { return WriteAsciiText<true>(out, units); });
}

std::u16string DirectoryOfPath(std::u16string_view path) {
  std::size_t slash = path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(0, slash));
}

}  // namespace zelxml
