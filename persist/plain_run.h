// CopyPlainRun: the vector step of the text writers (WriteDataText,
// persist/xml_primitives.h, and the temporary file's CDATA text,
// temporary/xml_text_writer.h). Most texts are printable ASCII throughout,
// which goes out one byte per code unit; this copies such runs a vector at
// a time (eight UTF-16 units, or sixteen units of the ASCII form,
// model/stored_text.h) and leaves every other unit to the writer's own
// loop. No state; safe for any thread.
#pragma once

#include <bit>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelxml {

// Copies the units from *next that are U+0020 to U+007F and none of kStops
// (ASCII characters), as bytes, up to the first unit that is not such, or
// until fewer than a vector's units are left; moves *next past them and
// returns the end of the copy. Stores whole vectors: out has room for eight
// bytes per unit of [*next, end). Unit is char16_t, or char for a text of
// bytes. Without SSE2 it copies nothing.
template <char... kStops, class Unit>
[[gnu::always_inline]] inline char* CopyPlainRun(char* out, const Unit** next, const Unit* end) {
  static_assert(std::is_same_v<Unit, char16_t> || std::is_same_v<Unit, char>);
#if defined(__SSE2__)
  constexpr int kUnits = 16 / sizeof(Unit);
  const Unit* from = *next;
  while (end - from >= kUnits) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i stop;
    int stops;
    if constexpr (std::is_same_v<Unit, char16_t>) {
      // Above 0x7F, or (as signed, which the rest then are) below 0x20.
      stop = _mm_or_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F)),
                          _mm_cmplt_epi16(units, _mm_set1_epi16(0x20)));
      ((stop = _mm_or_si128(stop, _mm_cmpeq_epi16(units, _mm_set1_epi16(kStops)))), ...);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
      stops = _mm_movemask_epi8(stop);  // two bits per unit
    } else {
      // Below 0x20 as signed bytes: the controls and every byte above 0x7F.
      stop = _mm_cmplt_epi8(units, _mm_set1_epi8(0x20));
      ((stop = _mm_or_si128(stop, _mm_cmpeq_epi8(units, _mm_set1_epi8(kStops)))), ...);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units);
      stops = _mm_movemask_epi8(stop);
    }
    if (stops != 0) {
      const int plain =
          std::countr_zero(static_cast<unsigned>(stops)) / static_cast<int>(sizeof(Unit));
      *next = from + plain;
      return out + plain;
    }
    out += kUnits;
    from += kUnits;
  }
  *next = from;
#else
  (void)next;
  (void)end;
#endif
  return out;
}

}  // namespace zelxml
