// CopyStringBytes and WidenAsciiUnits: the copy of a string value's units
// into the block that a getter hands to its caller.
//
// Most values are short, and for a short copy the call to memcpy (through
// the PLT, then its own dispatch on the size) costs as much as a tenth of a
// GetString. Up to 64 bytes the copy is made here instead, inline, with two
// fixed-size moves that may overlap (the first and the last kSize bytes),
// which the compiler turns into a pair of register loads and stores; longer
// copies go to memcpy. A text held in the ASCII form is widened eight units
// at a time in the same way. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// out[i] = the byte from[i] as a UTF-16 unit, for i below count; the two
// do not overlap. From four units on, groups of four or eight are widened
// in registers, the last group overlapping the one before where count is
// not a multiple (the overlap is written twice with the same units).
inline void WidenAsciiUnits(char16_t* out, const char* from, std::size_t count) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  if (count >= 8) {
    auto widen8 = [&](std::size_t at) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(bytes, zero));
    };
    for (std::size_t at = 0; at + 8 < count; at += 8) widen8(at);
    widen8(count - 8);
    return;
  }
  if (count >= 4) {
    auto widen4 = [&](std::size_t at) {
      std::int32_t four;
      std::memcpy(&four, from + at, sizeof four);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at),
                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero));
    };
    widen4(0);
    widen4(count - 4);
    return;
  }
#endif
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(from[i]);
}

}  // namespace zelxml
