// ValueList: the list of value records of a class or an object, in the order
// the records were added, and the attribute-id enumerator over it.
//
// The list owns its records and keeps them by value in one block (16 bytes
// in the holder, one allocation for all its records). A holder may give the
// list an area of its own allocation for its first records (an object keeps
// its class's count of records right after itself): appends up to the
// area's room then allocate nothing, and once the list outgrows the area or
// is cleared the area is left unused. A list with an area is never moved
// from. Readers walk it as a
// list of owned pointers: iteration hands out a RecordHandle per record,
// which reads as a pointer to it (record->AttributeId(), *record), and the
// records stay writable through a list that is itself read-only, as the
// holder's readers (the writers of the files) need.
//
// A record's address is stable only until the list next grows or loses a
// record: holders use a record pointer within one operation and keep
// positions, not pointers, beyond it. Used on the holder's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "model/id_enumerators.h"
#include "model/value_record.h"

namespace zelxml {

// A record of a ValueList, read like a pointer to it.
class RecordHandle {
 public:
  explicit RecordHandle(ValueRecord* record) : record_(record) {}
  ValueRecord* get() const { return record_; }
  ValueRecord* operator->() const { return record_; }
  ValueRecord& operator*() const { return *record_; }

 private:
  ValueRecord* record_;
};

class ValueList {
 public:
  using value_type = ValueRecord;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = RecordHandle;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = RecordHandle;

    explicit Iterator(ValueRecord* at) : at_(at) {}
    RecordHandle operator*() const { return RecordHandle(at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const = default;

   private:
    ValueRecord* at_;
  };

  ValueList() = default;
  // A list whose first room records go in area, which the holder owns and
  // keeps for as long as the list lives.
  ValueList(ValueRecord* area, std::uint32_t room) noexcept;
  // other must have no area. The records move into this list's area when
  // it is unused and has room for them; otherwise other's block is taken
  // over, and an area of this list is left unused.
  ValueList& operator=(ValueList&& other) noexcept;
  ValueList(ValueList&&) = delete;
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;
  ~ValueList();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Iterator begin() const { return Iterator(records_); }
  Iterator end() const { return Iterator(records_ + size_); }
  // The record at position; position < size().
  ValueRecord& operator[](std::size_t position) const { return records_[position]; }
  ValueRecord& back() const { return records_[size_ - 1]; }

  // The first record of aid, or null. Inline: every value call starts here.
  // Unrolled, a record that does not match costs a compare and a branch not
  // taken: a scan through fifty records takes about a third less time.
  ValueRecord* Find(ULONG aid) const {
#pragma GCC unroll 4
    for (std::uint32_t i = 0; i < size_; ++i) {
      if (records_[i].AttributeId() == aid) return &records_[i];
    }
    return nullptr;
  }
  // The position of the first record of aid, or size().
  std::size_t PositionOf(ULONG aid) const {
    const ValueRecord* found = Find(aid);
    return found ? static_cast<std::size_t>(found - records_) : size_;
  }

  // Makes room for count records in all, so that the appends up to that
  // count allocate nothing. E_OUTOFMEMORY, the list unchanged.
  HRESULT Reserve(std::size_t count);
  // Appends record; *added (when given) points to it in the list.
  // E_OUTOFMEMORY, the list unchanged and record not taken.
  HRESULT Append(ValueRecord&& record, ValueRecord** added = nullptr);
  // Appends ValueRecord(attribute_id, type) made in its place; *added points
  // to it. E_OUTOFMEMORY, the list unchanged.
  HRESULT Emplace(ULONG attribute_id, zelAttributeType type, ValueRecord** added);
  // Destroys the record at position; the ones after it move up.
  void Erase(std::size_t position);
  // Destroys every record and frees the block.
  void clear();

 private:
  // Makes a record from args in the place after the last one.
  template <class... Args>
  HRESULT Construct(ValueRecord** added, Args&&... args);

  // Set in capacity_ while records_ is the holder's area.
  static constexpr std::uint32_t kInArea = 0x80000000u;

  std::uint32_t Capacity() const { return capacity_ & ~kInArea; }
  bool InArea() const { return (capacity_ & kInArea) != 0; }
  // Destroys every record; frees the block unless it is the area.
  void DestroyRecords() noexcept;

  ValueRecord* records_ = nullptr;  // Capacity() places, the first size_ live
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;  // with kInArea
};

struct ValueRecordId {
  ULONG operator()(const ValueRecord& record) const { return record.AttributeId(); }
};

// Hands out the attribute ids of a holder's values in list order.
using ValueIdEnumerator = ZelXmlEnumAttributeID<ValueList, ValueRecordId>;

}  // namespace zelxml
