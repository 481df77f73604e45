#include "model/value_list.h"

#include <limits>
#include <new>
#include <utility>

namespace zelxml {
namespace {

constexpr std::size_t kMaxRecords = std::numeric_limits<std::int32_t>::max();

}  // namespace

ValueList::ValueList(ValueRecord* area, std::uint32_t room) noexcept
    : records_(area), capacity_(room | kInArea) {}

ValueList& ValueList::operator=(ValueList&& other) noexcept {
  if (this == &other) return *this;
  if (size_ == 0 && InArea() && other.size_ <= Capacity()) {
    for (std::uint32_t i = 0; i < other.size_; ++i) {
      new (&records_[i]) ValueRecord(std::move(other.records_[i]));
    }
    size_ = other.size_;
    other.clear();
    return *this;
  }
  DestroyRecords();
  records_ = std::exchange(other.records_, nullptr);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  return *this;
}

ValueList::~ValueList() { DestroyRecords(); }

HRESULT ValueList::Reserve(std::size_t count) {
  if (count <= Capacity()) return S_OK;
  if (count > kMaxRecords) return E_OUTOFMEMORY;
  auto* fresh =
      static_cast<ValueRecord*>(::operator new(count * sizeof(ValueRecord), std::nothrow));
  if (!fresh) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < size_; ++i) {
    new (&fresh[i]) ValueRecord(std::move(records_[i]));
    records_[i].~ValueRecord();
  }
  if (!InArea()) ::operator delete(records_);
  records_ = fresh;
  capacity_ = static_cast<std::uint32_t>(count);
  return S_OK;
}

template <class... Args>
HRESULT ValueList::Construct(ValueRecord** added, Args&&... args) {
  if (size_ == Capacity()) {
    const std::size_t grown = size_ == 0 ? 1 : std::size_t{size_} * 2;
    HRESULT hr = Reserve(grown);
    if (FAILED(hr)) return hr;
  }
  ValueRecord* placed = new (&records_[size_]) ValueRecord(std::forward<Args>(args)...);
  ++size_;
  if (added) *added = placed;
  return S_OK;
}

HRESULT ValueList::Append(ValueRecord&& record, ValueRecord** added) {
  return Construct(added, std::move(record));
}

HRESULT ValueList::Emplace(ULONG attribute_id, zelAttributeType type, ValueRecord** added) {
  return Construct(added, attribute_id, type);
}

void ValueList::Erase(std::size_t position) {
  if (position >= size_) return;
  for (std::size_t i = position; i + 1 < size_; ++i) records_[i] = std::move(records_[i + 1]);
  --size_;
  records_[size_].~ValueRecord();
}

void ValueList::DestroyRecords() noexcept {
  for (std::size_t i = 0; i < size_; ++i) records_[i].~ValueRecord();
  if (!InArea()) ::operator delete(records_);
}

void ValueList::clear() {
  DestroyRecords();
  records_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace zelxml
