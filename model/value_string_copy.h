// CopyStringBytes: the copy of a string value's units into the block that a
// getter hands to its caller.
//
// Most values are short, and for a short copy the call to memcpy (through
// the PLT, then its own dispatch on the size) costs as much as a tenth of a
// GetString. Up to 64 bytes the copy is made here instead, inline, with two
// fixed-size moves that may overlap (the first and the last kSize bytes),
// which the compiler turns into a pair of register loads and stores; longer
// copies go to memcpy. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstring>

namespace zelxml {
namespace string_copy_detail {

// Copies bytes, kSize <= bytes <= 2 * kSize, as its first and its last kSize
// bytes. Both halves are loaded before either is stored.
template <std::size_t kSize>
inline void CopyEnds(char* target, const char* source, std::size_t bytes) {
  char head[kSize];
  char tail[kSize];
  std::memcpy(head, source, kSize);
  std::memcpy(tail, source + bytes - kSize, kSize);
  std::memcpy(target, head, kSize);
  std::memcpy(target + bytes - kSize, tail, kSize);
}

}  // namespace string_copy_detail

// What memcpy(target, source, bytes) does, for blocks that do not overlap.
inline void CopyStringBytes(void* target, const void* source, std::size_t bytes) {
  using string_copy_detail::CopyEnds;
  auto* to = static_cast<char*>(target);
  const auto* from = static_cast<const char*>(source);
  if (bytes > 64) {
    std::memcpy(to, from, bytes);
  } else if (bytes > 32) {
    CopyEnds<32>(to, from, bytes);
  } else if (bytes > 16) {
    CopyEnds<16>(to, from, bytes);
  } else if (bytes > 8) {
    CopyEnds<8>(to, from, bytes);
  } else if (bytes >= 4) {
    CopyEnds<4>(to, from, bytes);
  } else if (bytes >= 2) {
    CopyEnds<2>(to, from, bytes);
  } else if (bytes == 1) {
    *to = *from;
  }
}

}  // namespace zelxml
