#include "persist/xml_output.h"

#include <algorithm>
#include <array>
#include <bit>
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

// The sixteen bytes of a GUID in the order its text shows them: Data1,
// Data2 and Data3 most significant byte first, then Data4.
std::array<unsigned char, 16> GuidTextBytes(const GUID& guid) {
  // Big-endian forms of the three numbers, whatever the host's order.
  const auto big_endian = [](auto value) {
    if constexpr (std::endian::native == std::endian::little) {
      if constexpr (sizeof value == 4) return __builtin_bswap32(value);
      if constexpr (sizeof value == 2) return __builtin_bswap16(value);
    }
    return value;
  };
  const std::uint32_t data1 = big_endian(std::uint32_t{guid.Data1});
  const std::uint16_t data2 = big_endian(std::uint16_t{guid.Data2});
  const std::uint16_t data3 = big_endian(std::uint16_t{guid.Data3});
  std::array<unsigned char, 16> bytes;
  std::memcpy(&bytes[0], &data1, 4);
  std::memcpy(&bytes[4], &data2, 2);
  std::memcpy(&bytes[6], &data3, 2);
  std::memcpy(&bytes[8], guid.Data4, 8);
  return bytes;
}

#if defined(__SSE2__)
// The 32 lower-case hexadecimal digits of bytes, in one pass: each byte split
// into its high and low nibble, the two interleaved, each nibble mapped to
// '0'-'9' or 'a'-'f'.
void PutHexDigits(char* digits, const std::array<unsigned char, 16>& bytes) {
  const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(value, 4), nibble);
  const __m128i low = _mm_and_si128(value, nibble);
  const auto text = [](__m128i nibbles) {
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), text(_mm_unpacklo_epi8(high, low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 16), text(_mm_unpackhi_epi8(high, low)));
}
#else
void PutHexDigits(char* digits, const std::array<unsigned char, 16>& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    digits[2 * i] = kDigits[bytes[i] >> 4];
    digits[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
}
#endif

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

char* XmlOutput::Put(char* out, const GUID& guid) {
  char digits[32];
  PutHexDigits(digits, GuidTextBytes(guid));
  std::memcpy(out, digits, 8);
  out[8] = '-';
  std::memcpy(out + 9, digits + 8, 4);
  out[13] = '-';
  std::memcpy(out + 14, digits + 12, 4);
  out[18] = '-';
  std::memcpy(out + 19, digits + 16, 4);
  out[23] = '-';
  std::memcpy(out + 24, digits + 20, 12);
  return out + kGuidTextLength;
}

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
