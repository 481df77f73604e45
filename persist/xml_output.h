// XmlOutput builds one of the store's XML files: in memory, or streamed a
// block at a time into the temporary file of a FileReplacement
// (persist/file_replacement.h), which then replaces the file atomically.
//
// Every line ends with "\r\n", written by Line and EndLine themselves, so
// files are byte-identical on every platform. The pieces of a line are
// literals (const char*, std::string_view or JoinLiterals, written as they
// are), DataText (text from the data, escaped and written as pure ASCII,
// persist/xml_primitives.h), signed and unsigned 32-bit decimals, doubles
// (the text of zelF64ToString), GUIDs (the 36-character lower-case text of
// zelGuidToString), runs of Spaces, and a writer's own pieces
// (FormattedPiece below); none of them allocates:
//
//   out.Line(" <class id='", class_id, "' neoid='", neo_id, "'>");
//   out.Line("  <name>", DataText(name), "</name>");
//
// In memory (the default) the buffer grows as needed and bytes() is the
// whole file. After OpenFile the buffer is one block of fixed size that is
// written to the temporary file whenever it is full, so that a file of any
// size is built in a buffer that stays in the cache and is never copied to
// grow.
//
// Failures do not throw. Running out of memory or a failing write stops the
// output: status() becomes the failure, later pieces are dropped, and Commit
// returns it without putting anything in place of the target (the
// temporary file is removed). One XmlOutput belongs to one thread at a time.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "comrt/types.h"
#include "persist/file_replacement.h"
#include "persist/xml_primitives.h"
#include "platform/zelutils/decimal_digits.h"
#include "platform/zelutils/number_format.h"

namespace zelxml {

// Text from the data (names, comments, string values) for XmlOutput.
struct DataText {
  explicit DataText(std::u16string_view data) : text(StoredText::Wide(data)) {}
  explicit DataText(const StoredText& data) : text(data) {}
  StoredText text;
};

// Literals joined when compiled, as one piece of a line: the constant
// stretches of a writer's group of lines, each one copy.
//   static constexpr auto kStart = JoinLiterals("    <", kTag, ">");
template <std::size_t... kSizes>
constexpr std::array<char, (kSizes + ... + 0) - sizeof...(kSizes)> JoinLiterals(
    const char (&... parts)[kSizes]) {
  std::array<char, (kSizes + ... + 0) - sizeof...(kSizes)> joined{};
  std::size_t at = 0;
  ((std::copy_n(parts, kSizes - 1, joined.begin() + at), at += kSizes - 1), ...);
  return joined;
}

// A run of spaces, for writers that indent by depth.
struct Spaces {
  std::size_t count;
};

// A piece that a writer formats itself: MaxSize() is the most bytes it
// takes, Put(out) writes them at out (which has room for that many) and
// returns the end.
template <class T>
concept FormattedPiece = requires(const T& piece, char* out) {
  { piece.MaxSize() } -> std::convertible_to<std::size_t>;
  { piece.Put(out) } -> std::same_as<char*>;
};

class XmlOutput {
 public:
  XmlOutput() = default;
  ~XmlOutput();
  XmlOutput(const XmlOutput&) = delete;
  XmlOutput& operator=(const XmlOutput&) = delete;

  // From here on the bytes go to a new temporary file for path, and
  // Commit() puts that file in place of path. Called once, before anything
  // is appended. S_OK, E_OUTOFMEMORY or the status of FileReplacement::Begin
  // (which status() then holds as well).
  HRESULT OpenFile(const std::string& path);

  // The pieces and "\r\n". A line asks for room once, for the most its
  // pieces can take, and then formats them in place. Lines are inlined
  // into their callers, so that the lengths of literals are constants there
  // and their copies become plain stores.
  template <class... Pieces>
  [[gnu::always_inline]] void Line(const Pieces&... pieces) {
    Write(Piece(pieces)..., std::string_view("\r\n"));
  }
  void EndLine() { Write(std::string_view("\r\n")); }
  // The pieces without end of line, with one room as for a line.
  template <class... Pieces>
  [[gnu::always_inline]] void Append(const Pieces&... pieces) {
    Write(Piece(pieces)...);
  }

  // For writers that format in place: room for size bytes at the end of the
  // output, or null once the output has failed. The writer puts at most size
  // bytes there and passes the end of what it wrote to Advance.
  char* Room(std::size_t size) {
    return size <= static_cast<std::size_t>(end_ - next_) ? next_ : MakeRoom(size);
  }
  void Advance(char* end) { next_ = end; }

  HRESULT status() const { return status_; }
  // In memory: everything appended so far. May throw std::bad_alloc.
  std::string bytes() const;

  // In memory: status() when it is a failure; otherwise CommitFile(path,
  // bytes()).
  HRESULT Commit(const std::string& path) const;
  // After OpenFile: status() when it is a failure; otherwise the rest of the
  // bytes are written and the file is put in place of its target
  // (FileReplacement::Finish). Called once.
  HRESULT Commit();
  // After OpenFile: as Commit, but the file is only sealed
  // (FileReplacement::Seal) and handed to *sealed, not put in place.
  HRESULT Seal(std::unique_ptr<FileReplacement>* sealed);

 private:
  // Every piece as one of the types below; literals and other C strings
  // become views (their length folds away for literals).
  [[gnu::always_inline]] static std::string_view Piece(const char* text) { return text; }
  template <std::size_t kSize>
  [[gnu::always_inline]] static std::string_view Piece(const std::array<char, kSize>& joined) {
    return std::string_view(joined.data(), kSize);
  }
  template <class Any>
  [[gnu::always_inline]] static const Any& Piece(const Any& piece) {
    return piece;
  }
  // Kept from matching the decimal overloads by promotion.
  static void Piece(bool) = delete;
  static void Piece(char) = delete;

  // The most bytes a piece takes. (No text that fits in memory is long
  // enough for the room of its data text to overflow.)
  static std::size_t MaxSize(std::string_view text) { return text.size(); }
  static std::size_t MaxSize(DataText data) { return data.text.size() * kDataTextBytesPerUnit; }
  static std::size_t MaxSize(Spaces spaces) { return spaces.count; }
  static std::size_t MaxSize(LONG) { return 11; }   // "-2147483648"
  static std::size_t MaxSize(ULONG) { return 10; }  // "4294967295"
  static std::size_t MaxSize(double) { return zelutils::kF64TextCapacity; }
  static std::size_t MaxSize(const GUID&) { return 36; }
  template <FormattedPiece Own>
  [[gnu::always_inline]] static std::size_t MaxSize(const Own& own) {
    return own.MaxSize();
  }

  // Formats a piece at out, which has room for MaxSize of it; returns the
  // end.
  [[gnu::always_inline]] static char* Put(char* out, std::string_view text) {
    Copy(out, text.data(), text.size());
    return out + text.size();
  }
  static char* Put(char* out, DataText data) { return WriteDataText(out, data.text); }
  static char* Put(char* out, Spaces spaces) {
    static constexpr std::string_view kSpaces = "                                ";
    if (spaces.count <= kSpaces.size()) {
      Copy(out, kSpaces.data(), spaces.count);
    } else {
      std::memset(out, ' ', spaces.count);
    }
    return out + spaces.count;
  }
  // WriteDecimal stores at most 10 bytes for a 32-bit value, within the room.
  static char* Put(char* out, LONG value) {
    if (value < 0) *out++ = '-';
    return zelutils::WriteDecimal(
        out, value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  }
  static char* Put(char* out, ULONG value) {
    // Attribute ids and versions mostly have one or two digits.
    if (value < 10) {
      *out = static_cast<char>('0' + value);
      return out + 1;
    }
    if (value < 100) return zelutils::PutUpToTwoDigits(out, value);
    return zelutils::WriteDecimal(out, value);
  }
  static char* Put(char* out, double value) { return zelutils::WriteF64Text(out, value); }
  static char* Put(char* out, const GUID& guid);
  template <FormattedPiece Own>
  [[gnu::always_inline]] static char* Put(char* out, const Own& own) {
    return own.Put(out);
  }

  // memcpy of size bytes; the short copies that names and indentation
  // make are done in place, with two overlapping moves, instead of by a
  // call. A constant size folds to the moves it needs.
  [[gnu::always_inline]] static void Copy(char* out, const char* from, std::size_t size) {
    if (size >= 8 && size <= 16) {
      std::memcpy(out, from, 8);
      std::memcpy(out + size - 8, from + size - 8, 8);
    } else if (size >= 4 && size < 8) {
      std::memcpy(out, from, 4);
      std::memcpy(out + size - 4, from + size - 4, 4);
    } else if (size >= 2 && size < 4) {
      std::memcpy(out, from, 2);
      std::memcpy(out + size - 2, from + size - 2, 2);
    } else if (size == 1) {
      *out = *from;
    } else if (size > 16) {
      std::memcpy(out, from, size);
    }
  }

  template <class... Pieces>
  [[gnu::always_inline]] void Write(const Pieces&... pieces) {
    char* out = Room((MaxSize(pieces) + ...));
    if (!out) return;
    ((out = Put(out, pieces)), ...);
    next_ = out;
  }

  // The slow side of Room: writes out the full block, or grows the buffer.
  char* MakeRoom(std::size_t size);
  bool Grow(std::size_t capacity);
  void Fail(HRESULT status);

  // The buffer: [begin_, next_) is written, [next_, end_) is free. All three
  // are equal once the output has failed, so that every piece takes the
  // slow path and is dropped.
  char* begin_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::unique_ptr<FileReplacement> file_;  // set by OpenFile
  HRESULT status_ = S_OK;
};

}  // namespace zelxml
