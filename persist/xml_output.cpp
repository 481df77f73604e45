#include "persist/xml_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace zelxml {
namespace {

// The block of a streamed file: large enough that the writes cost little
// beside the formatting, small enough to stay in the cache while it fills.
constexpr std::size_t kBlockSize = std::size_t{256} << 10;
// The first buffer in memory; it doubles from there.
constexpr std::size_t kFirstCapacity = std::size_t{4} << 10;
constexpr std::size_t kGuidTextLength = 36;

// The two lower-case hexadecimal digits of every byte value.
constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t i = 0; i < 256; ++i) {
    pairs[2 * i] = kDigits[i >> 4];
    pairs[2 * i + 1] = kDigits[i & 0xF];
  }
  return pairs;
}();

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

// The room holds every value of the type, so to_chars cannot fail.
char* XmlOutput::Put(char* out, LONG value) {
  return std::to_chars(out, out + MaxSize(value), value).ptr;
}
char* XmlOutput::Put(char* out, ULONG value) {
  // Attribute ids and versions are mostly single digits.
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  return std::to_chars(out, out + MaxSize(value), value).ptr;
}

char* XmlOutput::Put(char* out, const GUID& guid) {
  // The two digits of the byte's low eight bits at out + at.
  const auto hex = [out](std::size_t at, unsigned byte) {
    std::memcpy(out + at, &kHexPairs[2 * (byte & 0xFF)], 2);
  };
  hex(0, guid.Data1 >> 24);
  hex(2, guid.Data1 >> 16);
  hex(4, guid.Data1 >> 8);
  hex(6, guid.Data1);
  out[8] = '-';
  hex(9, guid.Data2 >> 8);
  hex(11, guid.Data2);
  out[13] = '-';
  hex(14, guid.Data3 >> 8);
  hex(16, guid.Data3);
  out[18] = '-';
  hex(19, guid.Data4[0]);
  hex(21, guid.Data4[1]);
  out[23] = '-';
  for (std::size_t i = 2; i < 8; ++i) hex(24 + 2 * (i - 2), guid.Data4[i]);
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
