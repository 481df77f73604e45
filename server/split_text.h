// SplitText: the bytes of a document that XmlSplitDocument reads in parts,
// held one window at a time instead of whole. The bytes are a file's, read
// with pread as the window moves on, or bytes in memory that the caller
// keeps. The window is the text from
// begin() to end(); it may be written in place (a parse in place writes into
// it) and moves on as the reader forgets the text behind it, so that a
// large file costs the memory of a window, not of its text.
//
// Offsets are offsets in the whole file. Pointers into the window stay
// valid until the next Extend or Forget.
//
// Ownership: owns the file (closed through FileSystem()) and the window;
// the bytes given to FromBytes are the caller's and must outlive it. For
// one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "comrt/types.h"
#include "server/file_system.h"

namespace zelxml {

class SplitText {
 public:
  SplitText() = default;
  // The first size bytes of file.
  static SplitText FromFile(FileHandle file, std::size_t size);
  static SplitText FromBytes(std::string_view text);

  SplitText(SplitText&&) = default;
  SplitText& operator=(SplitText&&) = default;

  // The whole text's length.
  std::size_t size() const { return size_; }
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return begin_ + filled_; }
  // The window's byte at offset, which lies in [begin(), end()].
  char* At(std::size_t offset) { return window_.get() + (offset - begin_); }
  std::string_view View(std::size_t from, std::size_t to) const {
    return std::string_view(window_.get() + (from - begin_), to - from);
  }

  // Reads on until the window ends at end (at most size()). S_OK,
  // E_OUTOFMEMORY, the read's failure, or E_FAIL when the file has become
  // shorter than it was.
  HRESULT Extend(std::size_t end);
  // Forgets the text before begin, which lies in the window.
  void Forget(std::size_t begin);
  // Reads the window's text in [from, to) again, over what was written
  // into it. Statuses as Extend.
  HRESULT Reread(std::size_t from, std::size_t to);
  // Appends text [from, to) to *out, wherever the window is. Statuses as
  // Extend.
  HRESULT Append(std::size_t from, std::size_t to, std::string* out) const;

 private:
  // Copies text [from, from + length) to into.
  HRESULT Read(std::size_t from, std::size_t length, char* into) const;

  FileHandle file_;
  std::string_view bytes_;  // the text, when it is in memory
  std::size_t size_ = 0;
  std::unique_ptr<char[]> window_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace zelxml
