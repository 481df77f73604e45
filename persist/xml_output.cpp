#include "persist/xml_output.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelxml {
namespace {

// The block of a streamed file: large enough that the writes cost little
// beside the formatting, small enough to stay in the cache while it fills.
constexpr std::size_t kBlockSize = std::size_t{256} << 10;
// The first buffer in memory; it doubles from there.
constexpr std::size_t kFirstCapacity = std::size_t{4} << 10;
constexpr std::size_t kGuidTextLength = 36;

}  // namespace

XmlOutput::~XmlOutput() { std::free(begin_); }

HRESULT XmlOutput::OpenFile(const std::string& path) {
  if (FAILED(status_)) return status_;
  if (!Grow(kBlockSize)) return status_;
  file_.reset(new (std::nothrow) FileReplacement);
  if (!file_) {
    Fail(E_OUTOFMEMORY);
    return status_;
  }
  HRESULT hr = file_->Begin(path);
  if (FAILED(hr)) Fail(hr);
  return hr;
}

#if defined(__SSE2__)
// The 32 digits in two vectors: each byte split into its high and low
// nibble, side by side in a 16-bit lane, each nibble mapped to '0'-'9' or
// 'a'-'f'. The lanes of Data1, Data2 and Data3, whose bytes lie least
// significant first, are shuffled into the text's order (most significant
// first), and the dashes go between overlapping stores.
char* XmlOutput::Put(char* out, const GUID& guid) {
  static_assert(sizeof(GUID) == 16);
  const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&guid));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(value, 4), nibble);
  const __m128i low = _mm_and_si128(value, nibble);
  const auto text = [](__m128i nibbles) {
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
  };
  // Lanes 0-3 are Data1's bytes, 4-5 Data2's and 6-7 Data3's.
  const __m128i numbers = _mm_unpacklo_epi8(high, low);
  const __m128i first = text(_mm_shufflehi_epi16(
      _mm_shufflelo_epi16(numbers, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128i second = text(_mm_unpackhi_epi8(high, low));  // Data4, in order
  const auto put4 = [](char* at, __m128i digits) {
    const std::int32_t four = _mm_cvtsi128_si32(digits);
    std::memcpy(at, &four, 4);
  };
  // 8-4-4-4-12: the last twelve digits end a store of sixteen, whose first
  // four are then overwritten.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 20), second);
  put4(out + 19, second);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
  put4(out + 9, _mm_srli_si128(first, 8));
  put4(out + 14, _mm_srli_si128(first, 12));
  out[8] = out[13] = out[18] = out[23] = '-';
  return out + kGuidTextLength;
}
#else
// The bytes in the text's order (Data1, Data2 and Data3 most significant
// first, then Data4), each as two digits, the dashes between the groups.
char* XmlOutput::Put(char* out, const GUID& guid) {
  constexpr char kDigits[] = "0123456789abcdef";
  const std::uint8_t bytes[16] = {static_cast<std::uint8_t>(guid.Data1 >> 24),
                                  static_cast<std::uint8_t>(guid.Data1 >> 16),
                                  static_cast<std::uint8_t>(guid.Data1 >> 8),
                                  static_cast<std::uint8_t>(guid.Data1),
                                  static_cast<std::uint8_t>(guid.Data2 >> 8),
                                  static_cast<std::uint8_t>(guid.Data2),
                                  static_cast<std::uint8_t>(guid.Data3 >> 8),
                                  static_cast<std::uint8_t>(guid.Data3),
                                  guid.Data4[0],
                                  guid.Data4[1],
                                  guid.Data4[2],
                                  guid.Data4[3],
                                  guid.Data4[4],
                                  guid.Data4[5],
                                  guid.Data4[6],
                                  guid.Data4[7]};
  char* next = out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *next++ = '-';
    *next++ = kDigits[bytes[i] >> 4];
    *next++ = kDigits[bytes[i] & 0xF];
  }
  return next;
}
#endif

std::string XmlOutput::bytes() const { return begin_ ? std::string(begin_, next_) : std::string(); }

HRESULT XmlOutput::Commit(const std::string& path) const {
  if (FAILED(status_)) return status_;
  if (file_) return E_UNEXPECTED;
  return CommitFile(path, std::string_view(begin_, static_cast<std::size_t>(next_ - begin_)));
}

HRESULT XmlOutput::Commit() {
  if (FAILED(status_)) return status_;
  if (!file_) return E_UNEXPECTED;
  HRESULT hr = file_->Write(std::string_view(begin_, static_cast<std::size_t>(next_ - begin_)));
  if (SUCCEEDED(hr)) hr = file_->Finish();
  if (FAILED(hr)) {
    Fail(hr);
    return hr;
  }
  file_.reset();
  return S_OK;
}

HRESULT XmlOutput::Seal(std::unique_ptr<FileReplacement>* sealed) {
  if (FAILED(status_)) return status_;
  if (!file_) return E_UNEXPECTED;
  HRESULT hr = file_->Write(std::string_view(begin_, static_cast<std::size_t>(next_ - begin_)));
  if (SUCCEEDED(hr)) hr = file_->Seal();
  if (FAILED(hr)) {
    Fail(hr);
    return hr;
  }
  *sealed = std::move(file_);
  return S_OK;
}

char* XmlOutput::MakeRoom(std::size_t size) {
  if (FAILED(status_)) return nullptr;
  const std::size_t capacity = static_cast<std::size_t>(end_ - begin_);
  if (file_) {
    HRESULT hr = file_->Write(std::string_view(begin_, static_cast<std::size_t>(next_ - begin_)));
    if (FAILED(hr)) {
      Fail(hr);
      return nullptr;
    }
    next_ = begin_;
    // A piece larger than the block (a long string) gets a larger block.
    if (size > capacity && !Grow(size)) return nullptr;
    return next_;
  }
  const std::size_t used = static_cast<std::size_t>(next_ - begin_);
  if (size > std::numeric_limits<std::size_t>::max() / 2 - used) {
    Fail(E_OUTOFMEMORY);
    return nullptr;
  }
  if (!Grow(std::max({kFirstCapacity, 2 * capacity, used + size}))) return nullptr;
  return next_;
}

bool XmlOutput::Grow(std::size_t capacity) {
  const std::size_t used = static_cast<std::size_t>(next_ - begin_);
  char* grown = static_cast<char*>(std::realloc(begin_, capacity));
  if (!grown) {
    Fail(E_OUTOFMEMORY);
    return false;
  }
  begin_ = grown;
  next_ = grown + used;
  end_ = grown + capacity;
  return true;
}

void XmlOutput::Fail(HRESULT status) {
  status_ = status;
  next_ = end_ = begin_;
  file_.reset();  // removes the temporary file at once
}

}  // namespace zelxml
