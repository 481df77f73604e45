// The tokens of a JSON text read from a file a block at a time, for the
// import of a large document: strings, numbers and literals are read with
// the same grammar and the same values as nlohmann's lexer gives them (the
// strings checked as UTF-8, integers as signed or unsigned 64-bit values
// when they fit and as doubles otherwise, a NUL byte outside a string ending
// the input, a leading byte order mark skipped), without the parser's
// messages: a caller that meets a fault learns only that there is one, and
// asks nlohmann's parser for its message.
//
// A position can be marked and gone back to: the bytes from the mark on are
// kept until the mark is dropped, however many blocks that takes.
//
// The scanner does not own the file; the file must stay open while it reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zelxml_tool {

// A number as the lexer gives it: a non-negative integer that fits 64 bits
// is unsigned, a negative one that fits is signed, every other number a
// double.
struct JsonNumber {
  enum class Kind { kUnsigned, kSigned, kDouble };
  Kind kind = Kind::kUnsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double double_value = 0;
};

class JsonScanner {
 public:
  enum class Token {
    kBeginObject,
    kEndObject,
    kBeginArray,
    kEndArray,
    kNameSeparator,
    kValueSeparator,
    kString,  // its text is in string()
    kNumber,  // its value is in number()
    kTrue,
    kFalse,
    kNull,
    kEnd,    // the end of the input (or a NUL byte)
    kFault,  // not JSON, or the file could not be read (read_failed())
  };

  // progress, when set, is called with the bytes read so far after each
  // block.
  JsonScanner(std::FILE* file, const std::function<void(size_t bytes)>& progress);

  // The next token, after white space.
  Token Next();
  // The text of the last string token; the caller may take it.
  std::string& string() { return string_; }
  const JsonNumber& number() const { return number_; }

  // Parts of a token for readers that know what comes next. Each skips the
  // white space before it and is false (consuming an unknown amount) when
  // the input holds something else.
  bool Expect(char structural);  // one of {}[]:,
  // A string whose raw text (between its quotes) is exactly text.
  bool ExpectKey(const char* text);
  // The next character after white space, without consuming it; -1 at the
  // end of the input.
  int PeekAfterSpace();
  // The value that follows: a string (into *text), a number, or null.
  bool ReadString(std::string* text);
  bool ReadNumber(JsonNumber* number);
  bool ReadNull();

  // Keeps the input from the current position on, so that Rewind can come
  // back to it, until Unmark.
  void Mark();
  void Rewind();
  void Unmark();

  bool read_failed() const { return read_failed_; }

 private:
  bool Fill();
  int Peek() { return pos_ < end_ || Fill() ? static_cast<unsigned char>(*pos_) : -1; }
  int Get() { return pos_ < end_ || Fill() ? static_cast<unsigned char>(*pos_++) : -1; }
  void SkipSpace();
  bool ScanString(std::string* text);  // after the opening quote
  bool ScanUtf8(int lead, std::string* text);
  bool ScanEscape(std::string* text);
  bool ScanHex4(unsigned* value);
  bool ScanNumber(JsonNumber* number);  // at its first character
  bool ScanLiteral(const char* rest);   // after its first character

  std::FILE* file_;
  const std::function<void(size_t)>& progress_;
  std::vector<char> block_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  size_t mark_ = kNoMark;  // offset in block_ of the marked position
  size_t read_ = 0;
  bool started_ = false;  // the byte order mark was looked for
  bool at_eof_ = false;
  bool read_failed_ = false;
  std::string string_;
  std::string number_text_;
  JsonNumber number_;

  static constexpr size_t kNoMark = static_cast<size_t>(-1);
};

}  // namespace zelxml_tool
