// CopyPlainRun: the vector step of the text writers (WriteDataText,
// persist/xml_primitives.h, and the temporary file's CDATA text,
// temporary/xml_text_writer.h). Most texts are printable ASCII throughout,
// which goes out one byte per code unit; this copies such runs eight units
// at a time and leaves every other unit to the writer's own loop. No
// state; safe for any thread.
#pragma once

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelxml {

// Copies the units from *next that are U+0020 to U+007F and none of kStops,
// as bytes, up to the first unit that is not such, or until fewer than eight
// are left; moves *next past them and returns the end of the copy. Stores
// groups of eight bytes: out has room for eight bytes per unit of
// [*next, end). Without SSE2 it copies nothing.
template <char16_t... kStops>
[[gnu::always_inline]] inline char* CopyPlainRun(char* out, const char16_t** next,
                                                 const char16_t* end) {
#if defined(__SSE2__)
  const char16_t* from = *next;
  while (end - from >= 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // Above 0x7F, or (as signed, which the rest then are) below 0x20.
    __m128i stop = _mm_or_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F)),
                                _mm_cmplt_epi16(units, _mm_set1_epi16(0x20)));
    ((stop =
          _mm_or_si128(stop, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(kStops))))),
     ...);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
    const int stops = _mm_movemask_epi8(stop);  // two bits per unit
    if (stops != 0) {
      const int plain = std::countr_zero(static_cast<unsigned>(stops)) / 2;
      *next = from + plain;
      return out + plain;
    }
    out += 8;
    from += 8;
  }
  *next = from;
#else
  (void)next;
  (void)end;
#endif
  return out;
}

}  // namespace zelxml
