/*
 * Moves a window over a text that comes from a file or from memory. Extend adds text at the
 * window's end, Forget drops it at the front, and Reread and Append fetch text from the source
 * again. All of these but Forget go through Read, which picks the source by whether file_ holds a
 * descriptor.
 */
#include "server/split_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "comrt/platform.h"

namespace zelxml {

SplitText SplitText::FromFile(FileHandle file, std::size_t size) {
  SplitText text;
  text.file_ = std::move(file);
  text.size_ = size;
  return text;
}

SplitText SplitText::FromBytes(std::string_view text) {
  SplitText split;
  split.bytes_ = text;
  split.size_ = text.size();
  return split;
}

HRESULT SplitText::Read(std::size_t from, std::size_t length, char* into) const {
  if (file_.get() < 0) {
    // An empty view may have a null data pointer, which memcpy must not get even for length 0.
    if (length != 0) std::memcpy(into, bytes_.data() + from, length);
    return S_OK;
  }
  while (length != 0) {
    const ssize_t got = FileSystem().pread(file_.get(), into, length, static_cast<off_t>(from));
    if (got < 0) {
      if (errno == EINTR) continue;
      return comrt::StatusFromErrno(errno);
    }
    if (got == 0) return E_FAIL;  // shorter than when it was opened
    into += got;
    from += static_cast<std::size_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return S_OK;
}

HRESULT SplitText::Extend(std::size_t end) {
  end = std::min(end, size_);
  if (end <= this->end()) return S_OK;
  // With begin_ 100, filled_ 50 and capacity_ 64, Extend(180) needs 80 bytes, grows the buffer to
  // 128 and reads 30 bytes at offset 150.
  const std::size_t needed = end - begin_;
  if (needed > capacity_) {
    // Doubling keeps the reads that find a cut linear in the text.
    const std::size_t capacity = std::max(needed, 2 * capacity_);
    std::unique_ptr<char[]> larger(new (std::nothrow) char[capacity]);
    if (!larger) return E_OUTOFMEMORY;
    if (filled_ != 0) std::memcpy(larger.get(), window_.get(), filled_);
    window_ = std::move(larger);
    capacity_ = capacity;
  }
  const HRESULT hr = Read(this->end(), end - this->end(), window_.get() + filled_);
  if (FAILED(hr)) return hr;
  // Set only after the read succeeds, so a failed one leaves the window's range as it was.
  filled_ = needed;
  return S_OK;
}

void SplitText::Forget(std::size_t begin) {
  const std::size_t dropped = begin - begin_;
  if (dropped == 0) return;
  filled_ -= dropped;
  // The two ranges may overlap, hence memmove.
  if (filled_ != 0) std::memmove(window_.get(), window_.get() + dropped, filled_);
  begin_ = begin;
}

HRESULT SplitText::Reread(std::size_t from, std::size_t to) {
  return Read(from, to - from, At(from));
}

HRESULT SplitText::Append(std::size_t from, std::size_t to, std::string* out) const {
  const std::size_t had = out->size();
  out->resize(had + (to - from));
  return Read(from, to - from, out->data() + had);
}

}  // namespace zelxml
