// XmlOutput builds one of the store's XML files: in memory, or streamed a
// block at a time into the temporary file of a FileReplacement
// (persist/file_replacement.h), which then replaces the file atomically.
//
// Every line ends with "\r\n", written by Line and EndLine themselves, so
// files are byte-identical on every platform. The pieces of a line are
// literals (const char* or std::string_view, written as they are), DataText
// (text from the data, escaped and written as pure ASCII,
// persist/xml_primitives.h), signed and unsigned 32-bit decimals, doubles
// (the text of zelF64ToString) and GUIDs (the 36-character lower-case text
// of zelGuidToString); none of them allocates:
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

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "comrt/types.h"
#include "persist/file_replacement.h"

namespace zelxml {

// Text from the data (names, comments, string values) for XmlOutput.
struct DataText {
  explicit DataText(std::u16string_view data) : text(data) {}
  std::u16string_view text;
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

  template <class... Pieces>
  void Line(const Pieces&... pieces) {
    (Append(pieces), ...);
    EndLine();
  }
  void EndLine() { Append(std::string_view("\r\n")); }

  void Append(std::string_view literal) {
    if (literal.empty()) return;
    char* room = Room(literal.size());
    if (!room) return;
    std::memcpy(room, literal.data(), literal.size());
    next_ = room + literal.size();
  }
  void Append(const char* literal) { Append(std::string_view(literal)); }
  void Append(DataText text);
  void Append(LONG value);
  void Append(ULONG value);
  void Append(double value);
  void Append(const GUID& guid);
  // Kept from matching the decimal overloads by promotion.
  void Append(bool) = delete;
  void Append(char) = delete;

  // For writers that format in place: room for size bytes at the end of the
  // output, or null once the output has failed. The writer puts at most size
  // bytes there and passes the end of what it wrote to Advance.
  char* Room(std::size_t size) {
    return size <= static_cast<std::size_t>(end_ - next_) ? next_ : MakeRoom(size);
  }
  void Advance(char* end) { next_ = end; }

  HRESULT status() const { return status_; }
  // In memory: everything appended so far.
  std::string bytes() const;

  // In memory: status() when it is a failure; otherwise CommitFile(path,
  // bytes()).
  HRESULT Commit(const std::string& path) const;
  // After OpenFile: status() when it is a failure; otherwise the rest of the
  // bytes are written and the file is put in place of its target
  // (FileReplacement::Finish). Called once.
  HRESULT Commit();

 private:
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
