/*
 * Splits JSON text read from a C file stream into tokens, holding only a window of the input in
 * memory. Next serves callers that take whatever token comes, while Expect, ExpectKey, ReadString,
 * ReadNumber and ReadNull serve those that know what must follow; both kinds share the same
 * position and scanning routines. The bytes between pos_ and end_ are loaded but not yet consumed,
 * and Fill brings in more when they run out. Mark and Rewind let a caller go over a stretch twice.
 * Only tokens are checked here, so the nesting and order of values are left to the caller.
 */
#include "json_scanner.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zelxml_tool {
namespace {

constexpr size_t kBlock = 1 << 20;

// Takes an int so that the -1 which stands for the end of the input can be passed in and is no
// digit.
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The caller must rule out surrogates and values above 0x10FFFF, as ScanEscape does. U+20AC, for
// example, takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(unsigned code, std::string* text) {
  if (code < 0x80) {
    *text += static_cast<char>(code);
  } else if (code < 0x800) {
    *text += static_cast<char>(0xC0 | (code >> 6));
    *text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *text += static_cast<char>(0xE0 | (code >> 12));
    *text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *text += static_cast<char>(0xF0 | (code >> 18));
    *text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

JsonScanner::JsonScanner(std::FILE* file, const std::function<void(size_t)>& progress)
    : file_(file), progress_(progress), block_(kBlock) {
  // An empty window, so the first access goes through Fill.
  pos_ = end_ = block_.data();
}

// Moves the bytes still wanted (from the mark, or from the position) to the
// front of the block, grows the block when they fill most of it, and reads
// after them.
bool JsonScanner::Fill() {
  // The end is remembered: once a read has yielded nothing, the stream isn't read again.
  if (at_eof_) return false;
  char* data = block_.data();
  const size_t pos = static_cast<size_t>(pos_ - data);
  // With a mark set, everything from the mark on must survive for Rewind, so a long marked stretch
  // makes the block grow. Without one, the consumed bytes before pos_ are dropped.
  const size_t keep_from = mark_ != kNoMark ? mark_ : pos;
  const size_t kept = static_cast<size_t>(end_ - data) - keep_from;
  std::memmove(data, data + keep_from, kept);
  if (mark_ != kNoMark) mark_ = 0;
  // At least half of kBlock is kept free for reading. With a 1024 KiB block and 600 KiB kept, 424
  // KiB would remain, so the block doubles to 2048 KiB.
  if (block_.size() - kept < kBlock / 2) block_.resize(block_.size() * 2);
  // Resizing may move the storage, so pos_ and end_ are rebuilt from offsets. Any other pointer
  // into the block is stale after Fill.
  data = block_.data();
  pos_ = data + (pos - keep_from);
  end_ = data + kept;
  const size_t got = std::fread(data + kept, 1, block_.size() - kept, file_);
  if (got == 0) {
    at_eof_ = true;
    // A failed read ends the input just as a real end does; this flag tells the two apart.
    read_failed_ = std::ferror(file_) != 0;
    return false;
  }
  end_ += got;
  read_ += got;
  if (progress_) progress_(read_);
  return true;
}

// Kept as an offset, not a pointer, because Fill can move the bytes and reallocate the block.
void JsonScanner::Mark() { mark_ = static_cast<size_t>(pos_ - block_.data()); }

// Needs a mark in force. The mark stays set, so the same stretch can be read again until Unmark
// releases it.
void JsonScanner::Rewind() { pos_ = block_.data() + mark_; }

void JsonScanner::Unmark() { mark_ = kNoMark; }

void JsonScanner::SkipSpace() {
  while (pos_ < end_ || Fill()) {
    const char c = *pos_;
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

JsonScanner::Token JsonScanner::Next() {
  if (!started_) {
    started_ = true;
    // A UTF-8 byte order mark is accepted only ahead of the first token; an incomplete one is a
    // fault.
    if (Peek() == 0xEF) {
      ++pos_;
      if (Get() != 0xBB || Get() != 0xBF) return Token::kFault;
    }
  }
  SkipSpace();
  const int c = Peek();
  switch (c) {
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      // Nothing is consumed beforehand, since ScanNumber must see the first digit or the minus
      // sign itself.
      return ScanNumber(&number_) ? Token::kNumber : Token::kFault;
    // A zero byte between tokens counts as the end of the input, like -1.
    case 0:
    case -1:
      return Token::kEnd;
    default:
      break;
  }
  ++pos_;
  switch (c) {
    case '{':
      return Token::kBeginObject;
    case '}':
      return Token::kEndObject;
    case '[':
      return Token::kBeginArray;
    case ']':
      return Token::kEndArray;
    case ':':
      return Token::kNameSeparator;
    case ',':
      return Token::kValueSeparator;
    case '"':
      return ScanString(&string_) ? Token::kString : Token::kFault;
    case 't':
      return ScanLiteral("rue") ? Token::kTrue : Token::kFault;
    case 'f':
      return ScanLiteral("alse") ? Token::kFalse : Token::kFault;
    case 'n':
      return ScanLiteral("ull") ? Token::kNull : Token::kFault;
    default:
      return Token::kFault;
  }
}

// On a mismatch only the white space is consumed, so the caller can go on to test for another
// character.
bool JsonScanner::Expect(char structural) {
  SkipSpace();
  if (Peek() != static_cast<unsigned char>(structural)) return false;
  ++pos_;
  return true;
}

// Compares the raw bytes between the quotes, so a key spelled with escapes doesn't match. A
// mismatch leaves the position inside the key; going back takes a Mark made beforehand.
bool JsonScanner::ExpectKey(const char* text) {
  SkipSpace();
  if (Get() != '"') return false;
  for (; *text; ++text) {
    if (Get() != static_cast<unsigned char>(*text)) return false;
  }
  return Get() == '"';
}

int JsonScanner::PeekAfterSpace() {
  SkipSpace();
  return Peek();
}

bool JsonScanner::ReadString(std::string* text) {
  SkipSpace();
  return Get() == '"' && ScanString(text);
}

bool JsonScanner::ReadNumber(JsonNumber* number) {
  SkipSpace();
  const int c = Peek();
  return (c == '-' || IsDigit(c)) && ScanNumber(number);
}

bool JsonScanner::ReadNull() {
  SkipSpace();
  return Get() == 'n' && ScanLiteral("ull");
}

bool JsonScanner::ScanLiteral(const char* rest) {
  for (; *rest; ++rest) {
    if (Get() != static_cast<unsigned char>(*rest)) return false;
  }
  return true;
}

// Runs of plain characters are copied whole; quotes, escapes, control
// characters and the bytes of multi-byte sequences are looked at one by one.
bool JsonScanner::ScanString(std::string* text) {
  text->clear();
  for (;;) {
    // The run must be appended before Get is called, because Get may refill the block and leave
    // this pointer stale.
    const char* run = pos_;
    while (pos_ < end_) {
      const auto c = static_cast<unsigned char>(*pos_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    text->append(run, pos_);
    const int c = Get();
    if (c == -1) return false;  // the end of the input inside the string
    if (c == '"') return true;
    if (c == '\\') {
      if (!ScanEscape(text)) return false;
    } else if (c < 0x20) {
      return false;
    } else if (c >= 0x80) {
      if (!ScanUtf8(c, text)) return false;
    } else {
      *text += static_cast<char>(c);  // a plain character at the end of a block
    }
  }
}

// The well-formed sequences of RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool JsonScanner::ScanUtf8(int lead, std::string* text) {
  int continuation = 0;
  // These bounds apply to the first continuation byte alone, where overlong forms, surrogates and
  // values past U+10FFFF show themselves: E0 80 would be overlong, and ED A0 would begin a
  // surrogate.
  int low = 0x80;
  int high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    continuation = 2;
    low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2;
  } else if (lead == 0xED) {
    continuation = 2;
    high = 0x9F;
  } else if (lead == 0xF0) {
    continuation = 3;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3;
    high = 0x8F;
  } else {
    return false;
  }
  *text += static_cast<char>(lead);
  for (int i = 0; i < continuation; ++i) {
    const int c = Get();
    // The end of the input, -1, lies below low and so fails here too.
    if (c < low || c > high) return false;
    *text += static_cast<char>(c);
    // Later continuation bytes have the full range again.
    low = 0x80;
    high = 0xBF;
  }
  return true;
}

bool JsonScanner::ScanHex4(unsigned* value) {
  *value = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = Get();
    unsigned digit = 0;
    if (IsDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    *value = *value * 16 + digit;
  }
  return true;
}

bool JsonScanner::ScanEscape(std::string* text) {
  switch (Get()) {
    case '"':
      *text += '"';
      return true;
    case '\\':
      *text += '\\';
      return true;
    case '/':
      *text += '/';
      return true;
    case 'b':
      *text += '\b';
      return true;
    case 'f':
      *text += '\f';
      return true;
    case 'n':
      *text += '\n';
      return true;
    case 'r':
      *text += '\r';
      return true;
    case 't':
      *text += '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  unsigned code = 0;
  if (!ScanHex4(&code)) return false;
  if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
  if (code >= 0xD800 && code <= 0xDBFF) {
    unsigned low = 0;
    if (Get() != '\\' || Get() != 'u' || !ScanHex4(&low) || low < 0xDC00 || low > 0xDFFF) {
      return false;
    }
    // Each half carries ten bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  AppendUtf8(code, text);
  return true;
}

// '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)? ([eE] [+-]? [0-9]+)?; the character
// after the number is left for the next token.
bool JsonScanner::ScanNumber(JsonNumber* number) {
  std::string& text = number_text_;
  text.clear();
  bool integer = true;
  // Peek comes before each *pos_, so the byte is loaded even when the number runs across the end
  // of a block.
  auto digits = [&] {
    if (!IsDigit(Peek())) return false;
    do text += static_cast<char>(*pos_++);
    while (IsDigit(Peek()));
    return true;
  };
  if (Peek() == '-') text += static_cast<char>(*pos_++);
  // A leading zero stands alone: of "01" only the 0 is taken, and the 1 is left to be scanned as a
  // separate token.
  if (Peek() == '0') {
    text += static_cast<char>(*pos_++);
  } else if (!digits()) {
    return false;
  }
  if (Peek() == '.') {
    integer = false;
    text += static_cast<char>(*pos_++);
    if (!digits()) return false;
  }
  if (Peek() == 'e' || Peek() == 'E') {
    integer = false;
    text += static_cast<char>(*pos_++);
    if (Peek() == '+' || Peek() == '-') text += static_cast<char>(*pos_++);
    if (!digits()) return false;
  }
  const char* first = text.data();
  const char* last = first + text.size();
  if (integer && text[0] != '-') {
    // Failure here means overflow, as the text is known to be all digits. 18446744073709551616,
    // one past the unsigned 64-bit maximum, falls through and becomes a double.
    if (std::from_chars(first, last, number->unsigned_value).ec == std::errc()) {
      number->kind = JsonNumber::Kind::kUnsigned;
      return true;
    }
  } else if (integer) {
    if (std::from_chars(first, last, number->signed_value).ec == std::errc()) {
      number->kind = JsonNumber::Kind::kSigned;
      return true;
    }
  }
  // A fraction, an exponent, or an integer too large for 64 bits. A number
  // too large for a double is refused, as nlohmann's parser refuses it.
  number->kind = JsonNumber::Kind::kDouble;
  number->double_value = std::strtod(first, nullptr);
  // 1e400 overflows to infinity and is refused, while 1e-400 underflows towards zero and is
  // accepted.
  return std::isfinite(number->double_value);
}

}  // namespace zelxml_tool
