// ValueList: the list of value records of a class or an object, in the order
// the records were added, and the attribute-id enumerator over it.
//
// The list is a shape and a payload (16 bytes in the holder): the shape
// (model/value_shape.h), shared with the lists of the same holder family
// filled in the same order (a list longer than ValueShape::kMaxSharedFields
// has a private one, changed in place), gives each record's attribute id,
// type and offset; the payload block, owned by the list, holds its header
// (PayloadHeader: its capacity and whether the records hold cell
// references) and the values. A list is made with its holder's root shape;
// one made without takes a root of its own when its first record comes. A
// holder may give the list an area of its own allocation as its block (an
// object keeps room for its class's values right after itself): appends
// that fit allocate nothing, and once the list outgrows the area or is
// cleared the area is left unused. A list with an area is never moved from.
//
// Readers walk the list as a list of records: iteration hands out a
// RecordView per record, which reads as a pointer to it (record->AttributeId(),
// *record), and the records stay writable through a list that is itself
// read-only, as the holder's readers (the writers of the files) need.
//
// Counted cell references (model/value_record.h) are a property of the whole
// list: TakeCellReferences and DropCellReferences switch every record, and a
// record that joins a list takes the list's mode.
//
// A view stays valid only until the list next grows or loses a record:
// holders use a view within one operation and keep positions, not views,
// beyond it. Used on the holder's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "model/field_index.h"
#include "model/id_enumerators.h"
#include "model/value_record.h"
#include "model/value_shape.h"

namespace zelxml {

class ValueList {
 public:
  using value_type = RecordView;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = RecordView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = RecordView;

    Iterator(const ValueField* at, std::byte* payload) : at_(at), payload_(payload) {}
    RecordView operator*() const { return RecordView(at_, payload_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const ValueField* at_;
    std::byte* payload_;
  };

  // A list without a root: it makes one when its first record comes.
  ValueList() noexcept;
  // A list whose records grow from root (null: as without a root).
  explicit ValueList(ShapeRef root) noexcept;
  // As above, with area (area_bytes, aligned 8), which the holder owns and
  // keeps for as long as the list lives, as its first block. An area smaller
  // than a payload header is not used.
  ValueList(ShapeRef root, std::byte* area, std::uint32_t area_bytes) noexcept;
  // other must have no area. The records move into this list's area when
  // it is unused and has room for them; otherwise other's block is taken
  // over, and an area of this list is left unused. The list takes other's
  // shape and its mode of cell references.
  ValueList& operator=(ValueList&& other) noexcept;
  ValueList(ValueList&&) = delete;
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;
  ~ValueList();

  std::size_t size() const { return shape_->size(); }
  bool empty() const { return shape_->size() == 0; }
  Iterator begin() const { return Iterator(shape_->Fields(), payload_); }
  Iterator end() const { return Iterator(shape_->Fields() + shape_->size(), payload_); }
  // The record at position; position < size().
  RecordView operator[](std::size_t position) const {
    return RecordView(&shape_->Fields()[position], payload_);
  }
  RecordView back() const { return (*this)[size() - 1]; }
  // The list's shape: shared by the lists filled in the same order.
  const ValueShape& Shape() const { return *shape_; }
  // The root of the list's shape (ValueShape::Unrooted() for a list without
  // root), for lists of the same holder family.
  const ValueShape* Root() const;
  // The bytes of the payload block that the records use, header included.
  std::uint32_t PayloadBytes() const { return shape_->End(); }

  // The first record of aid, or a null view. Inline: every value call
  // starts here. The shape's fields are shared, so they are usually in the
  // cache. Unrolled, a field that does not match costs a compare and a
  // branch not taken: a scan through fifty records takes about a third less
  // time. A longer list, whose shape is private, is searched through the
  // shape's index.
  RecordView Find(ULONG aid) const {
    const ValueField* fields = shape_->Fields();
    const std::uint32_t count = shape_->size();
    if (const FieldIndex* index = shape_->Index()) [[unlikely]] {
      const std::uint32_t position = index->Find(fields, aid);
      return position == FieldIndex::kNone ? RecordView() : RecordView(&fields[position], payload_);
    }
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < count; ++i) {
      if (fields[i].AttributeId() == aid) return RecordView(&fields[i], payload_);
    }
    return RecordView();
  }
  // The position of the first record of aid, or size().
  std::size_t PositionOf(ULONG aid) const;

  // Makes room for count records in all, each of a value of up to 16 bytes
  // (every type but a reference, which takes 32), so that appends up to that
  // count allocate no payload unless references come; the list grows for
  // them as for any append. E_OUTOFMEMORY, the list unchanged.
  HRESULT Reserve(std::size_t count);
  // Makes room for the values of a list shaped like like, so that filling
  // this one in the same order allocates no payload. E_OUTOFMEMORY.
  HRESULT ReserveLike(const ValueList& like);
  // Appends record; *added (when given) is its view in the list. The record
  // takes the list's mode of cell references. E_OUTOFMEMORY, the list
  // unchanged and record not taken.
  HRESULT Append(ValueRecord&& record, RecordView* added = nullptr);
  // Appends ValueRecord(attribute_id, type) made in its place; *added is
  // its view. E_OUTOFMEMORY, the list unchanged.
  HRESULT Emplace(ULONG attribute_id, zelAttributeType type, RecordView* added);
  // Destroys the record at position; the ones after it move up. S_OK also
  // beyond the end (nothing done); E_OUTOFMEMORY when the shape without it
  // cannot be made, the list unchanged (never for the last record).
  HRESULT Erase(std::size_t position);
  // Moves the last record out into *record (which it replaces); *record
  // keeps the list's mode of cell references. Nothing when empty.
  void PopBack(ValueRecord* record);
  // The record at position takes aid. E_OUTOFMEMORY, the list unchanged.
  HRESULT Renumber(std::size_t position, ULONG aid);
  // Destroys every record and frees the block; the list keeps its root and
  // holds no cell references.
  void clear();

  // Counted references held by cells, for all records at once (see the
  // file comment and ValueRecord's Take and Drop). Take gives a list
  // without block a header block, E_OUTOFMEMORY when it cannot be had.
  HRESULT TakeCellReferences();
  void DropCellReferences();
  bool HoldsCellReferences() const {
    return payload_ && reinterpret_cast<const PayloadHeader*>(payload_)->holds_references != 0;
  }

 private:
  PayloadHeader* Header() const { return reinterpret_cast<PayloadHeader*>(payload_); }
  std::uint32_t Capacity() const { return payload_ ? Header()->capacity : 0; }
  // A block of at least bytes (kept header, values up to the shape's end
  // moved along). E_OUTOFMEMORY, the list unchanged.
  HRESULT Grow(std::size_t bytes);
  // The list's shape becomes the one with {aid, type} after the current
  // fields, with room in the block for its value (whose place is left as
  // it is). Inline: records mostly come in the order of the list before,
  // whose shape exists with the room for it. E_OUTOFMEMORY, the list
  // unchanged.
  HRESULT Extend(ULONG aid, zelAttributeType type) {
    const ValueShape* next = shape_->FindChild(aid, type);
    if (!next || next->End() > Capacity()) return ExtendSlowly(aid, type);
    shape_.Reset(next);
    return S_OK;
  }
  // A block with room for needed bytes: the same block when it has it,
  // otherwise one of twice the capacity or of needed bytes, the larger.
  // E_OUTOFMEMORY, the list unchanged.
  HRESULT GrowFor(std::size_t needed);
  // Extend's other half: a private shape grown in place; otherwise a root
  // made first when the list has none, the shape made when it does not
  // exist, the block grown.
  HRESULT ExtendSlowly(ULONG aid, zelAttributeType type);
  // Destroys every record; frees the block unless it is the area.
  void DestroyRecords() noexcept;

  ShapeRef shape_;                // never null: ValueShape::Unrooted() without root
  std::byte* payload_ = nullptr;  // null, the area, or a block the list owns
};

// The cursor of ValueIdEnumerator (model/collection_cursors.h): positions in
// the list, read through the shape's fields.
struct ValueIdCursor {
  using Collection = ValueList;
  using Position = std::size_t;
  static constexpr Position kEnd = SIZE_MAX;

  static Position First(const ValueList& values) { return values.empty() ? kEnd : 0; }
  static const ValueField* Peek(const ValueList& values, Position at) {
    return at < values.size() ? &values.Shape()[at] : nullptr;
  }
  static ULONG Project(const ValueField& field) { return field.AttributeId(); }
  static void Advance(const ValueList& values, Position* at) {
    *at = *at + 1 < values.size() ? *at + 1 : kEnd;
  }
};

// Hands out the attribute ids of a holder's values in list order.
using ValueIdEnumerator = CursorEnumerator<IzelEnumAttributeID, ValueIdCursor>;

}  // namespace zelxml
