/*
 * Keeps a list's records as two parts that must agree: a shape giving ids, types and offsets, and
 * one block of raw value bytes behind a header. A record joins when a longer shape is taken and
 * its value is put at the new offset; it leaves when the shape shrinks, its value destroyed or
 * handed on. Making a shape or a larger block can fail, so that comes before a value is destroyed
 * or moved. The mode of cell references sits in the block's header, so a larger block has to take
 * it over.
 */
#include "model/value_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace zelxml {
namespace {

// The room Reserve gives each record: enough for every value but a
// reference's (its cell in place), which would double it for the rest.
constexpr std::size_t kReservedValue = 16;

// 17 becomes 24; 24 stays 24.
constexpr std::size_t RoundUp8(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

}  // namespace

ValueList::ValueList() noexcept : shape_(ValueShape::Unrooted()) {}

ValueList::ValueList(ShapeRef root) noexcept
    : shape_(root ? std::move(root) : ShapeRef(ValueShape::Unrooted())) {}

ValueList::ValueList(ShapeRef root, std::byte* area, std::uint32_t area_bytes) noexcept
    : ValueList(std::move(root)) {
  if (area_bytes < kPayloadHeaderSize) return;
  payload_ = area;
  // The capacity is rounded down, 45 bytes to 40, because Grow compares it with sizes rounded up
  // to 8.
  new (area) PayloadHeader{area_bytes & ~7u, 0, 1, 0};
}

ValueList& ValueList::operator=(ValueList&& other) noexcept {
  if (this == &other) return *this;
  if (empty() && payload_ && Header()->in_area && other.PayloadBytes() <= Capacity()) {
    // Values are plain bytes and pointers to what they own: moved by copying.
    Header()->holds_references = other.HoldsCellReferences() ? 1 : 0;
    if (other.payload_) {
      // The values change hands as bytes, so only other's block is freed; destroying its records
      // too would release what this list now owns.
      std::memcpy(payload_ + kPayloadHeaderSize, other.payload_ + kPayloadHeaderSize,
                  other.PayloadBytes() - kPayloadHeaderSize);
      ::operator delete(std::exchange(other.payload_, nullptr));
    }
  } else {
    // Needs the old shape to find the values, so shape_ is replaced only afterwards.
    DestroyRecords();
    payload_ = std::exchange(other.payload_, nullptr);
  }
  shape_ = std::move(other.shape_);
  other.shape_ = ShapeRef(ValueShape::Unrooted());
  return *this;
}

ValueList::~ValueList() { DestroyRecords(); }

std::size_t ValueList::PositionOf(ULONG aid) const {
  const RecordView found = Find(aid);
  return found ? static_cast<std::size_t>(found.field_ - shape_->Fields()) : size();
}

HRESULT ValueList::Grow(std::size_t bytes) {
  bytes = RoundUp8(bytes);
  if (bytes <= Capacity()) return S_OK;
  if (bytes > ValueField::kMaxOffset) return E_OUTOFMEMORY;
  auto* fresh = static_cast<std::byte*>(::operator new(bytes, std::nothrow));
  if (!fresh) return E_OUTOFMEMORY;
  // Read before payload_ is replaced. The header is built anew rather than copied, since capacity
  // and in_area differ for the new block.
  const bool holds = HoldsCellReferences();
  if (payload_) {
    std::memcpy(fresh + kPayloadHeaderSize, payload_ + kPayloadHeaderSize,
                PayloadBytes() - kPayloadHeaderSize);
    if (!Header()->in_area) ::operator delete(payload_);
  }
  payload_ = fresh;
  new (payload_) PayloadHeader{static_cast<std::uint32_t>(bytes), std::uint8_t{holds}, 0, 0};
  return S_OK;
}

HRESULT ValueList::Reserve(std::size_t count) {
  if (count <= size()) return S_OK;
  const std::size_t more = count - size();
  // Dividing the room left, instead of multiplying more, keeps a huge count from overflowing.
  if (more > (ValueField::kMaxOffset - PayloadBytes()) / kReservedValue) return E_OUTOFMEMORY;
  return Grow(PayloadBytes() + more * kReservedValue);
}

HRESULT ValueList::ReserveLike(const ValueList& like) { return Grow(like.PayloadBytes()); }

HRESULT ValueList::GrowFor(std::size_t needed) {
  if (needed <= Capacity()) return S_OK;
  // With a capacity of 64, a need of 72 gives 128 and a need of 200 gives 200. Doubling stops at
  // kMaxOffset; a larger need is passed on for Grow to refuse.
  const std::size_t doubled = std::size_t{Capacity()} * 2;
  return Grow(std::max(needed, std::min<std::size_t>(doubled, ValueField::kMaxOffset)));
}

HRESULT ValueList::ExtendSlowly(ULONG aid, zelAttributeType type) {
  if (shape_->IsPrivate()) {
    // The block first: one grown for a field that then cannot be added
    // changes no record.
    const std::uint64_t needed = shape_->EndWith(type);
    if (needed > ValueField::kMaxOffset) return E_OUTOFMEMORY;
    HRESULT hr = GrowFor(static_cast<std::size_t>(needed));
    if (FAILED(hr)) return hr;
    return ValueShape::AppendPrivate(&shape_, aid, type) ? S_OK : E_OUTOFMEMORY;
  }
  // Works on a local shape and sets shape_ last, so that a failure at any step leaves the list
  // with its old one.
  ShapeRef from = shape_;
  if (from->IsUnrooted()) {
    from = ValueShape::NewRoot();
    if (!from) return E_OUTOFMEMORY;
  }
  ShapeRef extended = from->Child(aid, type);
  if (!extended) return E_OUTOFMEMORY;
  HRESULT hr = GrowFor(extended->End());
  if (FAILED(hr)) return hr;
  shape_ = std::move(extended);
  return S_OK;
}

HRESULT ValueList::Emplace(ULONG attribute_id, zelAttributeType type, RecordView* added) {
  HRESULT hr = Extend(attribute_id, type);
  if (FAILED(hr)) return hr;
  RecordView placed = back();
  // Extend leaves the bytes at the new offset as they were, so the value must be reset before
  // anyone reads it.
  placed.ResetPlace();
  if (added) *added = placed;
  return S_OK;
}

HRESULT ValueList::Append(ValueRecord&& record, RecordView* added) {
  HRESULT hr = Extend(record.AttributeId(), record.Type());
  if (FAILED(hr)) return hr;
  RecordView placed = back();
  RecordView::CopyValueBytes(payload_ + placed.field_->Offset(), record.block_.value,
                             ValueSizeOf(placed.Type()));
  const bool held = record.HoldsCellReferences();
  // The list owns the value now; with the unspecified type, record no longer describes one that
  // its destructor would release.
  record.own_field_ = ValueField(record.AttributeId(), zelUnspecifiedType, kPayloadHeaderSize);
  record.block_.header.holds_references = 0;
  // The record arrives in its own mode and is switched only where that differs from the list's.
  if (HoldsCellReferences() && !held) placed.HoldCellReferences();
  if (!HoldsCellReferences() && held) placed.ReleaseCellReferences();
  if (added) *added = placed;
  return S_OK;
}

HRESULT ValueList::Erase(std::size_t position) {
  if (position >= size()) return S_OK;
  if (position + 1 == size() && shape_->IsPrivate()) {
    (*this)[position].Destroy();
    ValueShape::PopPrivate(&shape_);  // in place: the last record's erasure never fails
    return S_OK;
  }
  // Made before the record is destroyed, since this is the step that can fail. The loop below
  // still needs the old shape for its offsets and size.
  ShapeRef reduced = shape_->WithoutField(position);
  if (!reduced) return E_OUTOFMEMORY;
  (*this)[position].Destroy();
  // Offsets only fall when a field goes, so the values move down in order.
  for (std::size_t i = position + 1; i < size(); ++i) {
    const ValueField& from = (*shape_)[i];
    const ValueField& to = (*reduced)[i - 1];
    // Source and target may overlap, as when a 16-byte value falls by 8, hence memmove.
    std::memmove(payload_ + to.Offset(), payload_ + from.Offset(), ValueSizeOf(from.Type()));
  }
  shape_ = std::move(reduced);
  return S_OK;
}

void ValueList::PopBack(ValueRecord* record) {
  if (empty()) return;
  RecordView last = back();
  ValueRecord taken(last.AttributeId(), last.Type());
  // Ownership passes with the bytes, so the record is not destroyed here; the shorter shape alone
  // makes the list forget it.
  RecordView::CopyValueBytes(taken.block_.value, payload_ + last.field_->Offset(),
                             ValueSizeOf(last.Type()));
  taken.block_.header.holds_references = HoldsCellReferences() ? 1 : 0;
  if (shape_->IsPrivate()) {
    ValueShape::PopPrivate(&shape_);
  } else {
    shape_ = ShapeRef(shape_->Parent());
  }
  *record = std::move(taken);
}

HRESULT ValueList::Renumber(std::size_t position, ULONG aid) {
  if (position >= size()) return S_OK;
  if (shape_->IsPrivate()) {
    ValueShape::RenumberPrivate(&shape_, position, aid);
    return S_OK;
  }
  // Other lists may share the shape, so the id changes in another one; types and offsets stay, and
  // no value moves.
  ShapeRef renumbered = shape_->Renumbered(position, aid);
  if (!renumbered) return E_OUTOFMEMORY;
  shape_ = std::move(renumbered);
  return S_OK;
}

const ValueShape* ValueList::Root() const { return shape_->Root(); }

// Leaves shape_ still describing the destroyed records: a caller that keeps the list must replace
// it at once.
void ValueList::DestroyRecords() noexcept {
  for (RecordView record : *this) {
    if (RecordView::OwnsAllocation(record.Type())) record.Destroy();
  }
  if (payload_ && !Header()->in_area) ::operator delete(payload_);
  payload_ = nullptr;
}

void ValueList::clear() {
  DestroyRecords();
  shape_ = ShapeRef(Root());
}

HRESULT ValueList::TakeCellReferences() {
  if (HoldsCellReferences()) return S_OK;
  // The mode is stored in the header, so even an empty list needs a block to remember it for
  // records added later.
  if (!payload_) {
    HRESULT hr = Grow(kPayloadHeaderSize);
    if (FAILED(hr)) return hr;
  }
  Header()->holds_references = 1;
  for (RecordView record : *this) record.HoldCellReferences();
  return S_OK;
}

void ValueList::DropCellReferences() {
  if (!HoldsCellReferences()) return;
  Header()->holds_references = 0;
  for (RecordView record : *this) record.ReleaseCellReferences();
}

}  // namespace zelxml
