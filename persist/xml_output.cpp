#include "persist/xml_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include "persist/xml_primitives.h"
#include "platform/zelutils/number_format.h"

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

char* WriteHexByte(char* out, std::uint8_t byte) {
  std::memcpy(out, &kHexPairs[2 * std::size_t{byte}], 2);
  return out + 2;
}

// The digits of an unsigned value of bytes bytes, most significant first.
template <class Unsigned>
char* WriteHexBytes(char* out, Unsigned value) {
  for (int shift = 8 * (sizeof value - 1); shift >= 0; shift -= 8) {
    out = WriteHexByte(out, static_cast<std::uint8_t>(value >> shift));
  }
  return out;
}

template <class Integer>
void AppendDecimal(XmlOutput* out, Integer value) {
  constexpr std::size_t kDigits = std::numeric_limits<Integer>::digits10 + 2;  // and a sign
  char* room = out->Room(kDigits);
  if (!room) return;
  // The room holds every value of the type, so to_chars cannot fail.
  out->Advance(std::to_chars(room, room + kDigits, value).ptr);
}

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

void XmlOutput::Append(DataText text) {
  if (text.text.size() > std::numeric_limits<std::size_t>::max() / kDataTextBytesPerUnit) {
    Fail(E_OUTOFMEMORY);
    return;
  }
  char* room = Room(text.text.size() * kDataTextBytesPerUnit);
  if (room) Advance(WriteDataText(room, text.text));
}

void XmlOutput::Append(LONG value) { AppendDecimal(this, value); }
void XmlOutput::Append(ULONG value) { AppendDecimal(this, value); }

void XmlOutput::Append(double value) {
  char* room = Room(zelutils::kF64TextCapacity);
  if (room) Advance(zelutils::WriteF64Text(room, value));
}

void XmlOutput::Append(const GUID& guid) {
  char* out = Room(kGuidTextLength);
  if (!out) return;
  out = WriteHexBytes(out, guid.Data1);
  *out++ = '-';
  out = WriteHexBytes(out, guid.Data2);
  *out++ = '-';
  out = WriteHexBytes(out, guid.Data3);
  *out++ = '-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) *out++ = '-';
    out = WriteHexByte(out, guid.Data4[i]);
  }
  Advance(out);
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
