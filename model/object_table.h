// SortedObjectTable<T>: objects by object id, one counted reference each,
// walked in DceGuidLess order of the ids. T is an object type with
// ObjectId(); ObjectTable, the table of ZelXmlObjects, is the owned-object
// table of a class (model/ownership.cpp) and the object table of a storage;
// the temporary storage keeps its ZelXmlTemporaryObjects in one too. The
// definitions are in model/object_table_impl.h, instantiated once per type.
//
// A class file lists its objects in id order (the order the class saves
// them in), so a load appends each object to one sorted array of id and
// object, which costs no allocation per object. Ids that come out of order
// but rise among themselves (the next class file of a storage's load) go
// into a second sorted array, the run, which is merged into the first in one
// pass once an id breaks its order. A short run, and every out-of-order id
// while the side table is in use, goes into a sorted side table instead,
// which is merged into the array once it holds more than an eighth of it. An object that leaves the
// array leaves a gap (its id without object) that lookups and walks skip; gaps at the end are
// dropped at once, the others squeezed out once they outnumber the objects. A walk merges the
// array, the run and the side table and allocates nothing.
//
// The ids are unique: Insert refuses an id the table holds. Used on the
// thread of its owner.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/types.h"
#include "model/dce_guid_less.h"

namespace zelxml {

template <class T>
class SortedObjectTable {
 public:
  using Object = comrt::ComPtr<T>;
  // What a walk hands out: the id and the table's reference to the object.
  using Entry = std::pair<const GUID&, const Object&>;

  struct Slot {
    GUID id;
    Object object;  // null: a gap
  };
  using Side = std::map<GUID, Object, DceGuidLess>;
  using SideIterator = typename Side::const_iterator;

  // Walks the entries in id order; changing the table ends the walk's
  // validity.
  class Iterator {
   public:
    Iterator(const Slot* slot, const Slot* slots_end, const Slot* run, const Slot* run_end,
             SideIterator side, SideIterator side_end);
    Entry operator*() const;
    Iterator& operator++();
    bool operator==(const Iterator& other) const {
      return slot_ == other.slot_ && run_ == other.run_ && side_ == other.side_;
    }

   private:
    enum class Source { kSlots, kRun, kSide };
    // Where the next entry comes from: the one of the smallest id.
    Source Next() const;
    void SkipGaps();

    const Slot* slot_;
    const Slot* slots_end_;
    const Slot* run_;
    const Slot* run_end_;
    SideIterator side_;
    SideIterator side_end_;
  };

  SortedObjectTable();
  ~SortedObjectTable();
  SortedObjectTable(const SortedObjectTable&) = delete;
  SortedObjectTable& operator=(const SortedObjectTable&) = delete;

  bool empty() const { return size() == 0; }
  std::size_t size() const { return live_slots_ + run_.size() + side_.size(); }
  Iterator begin() const;
  Iterator end() const;

  // The object held under id, or null.
  T* Find(REFGUID id) const;
  // The least id held that is not below id (above it, when not inclusive),
  // pointing into the table; null when there is none.
  const GUID* IdFrom(REFGUID id, bool inclusive) const;
  // Enters object under its id with a reference of the table's own. S_FALSE,
  // and nothing changes, when the id is held already; E_OUTOFMEMORY.
  HRESULT Insert(T* object);
  // Puts object in place of the one held under its id and hands back the
  // table's reference to that one; null, and nothing changes, when the id
  // is not held. Cannot fail.
  Object Replace(T* object);
  // Takes the entry of id out and hands over the table's reference (null
  // when there is none).
  Object Take(REFGUID id);
  // Releases every object; the table reads empty while they go.
  void clear();
  // Gives back the arrays' spare room (their growth's), once a load has
  // filled them; nothing changes when the smaller arrays cannot be had.
  void ShrinkToFit();
  void swap(SortedObjectTable& other) noexcept;

 private:
  // The array slot of id (a gap included), or null.
  Slot* SlotOf(REFGUID id);
  const Slot* SlotOf(REFGUID id) const;
  // Enters id, out of order for the array, into the run or the side table;
  // at is where id would go in the array.
  HRESULT InsertOutOfOrder(REFGUID id, T* object, std::size_t at);
  // The run into the array in one pass, gaps dropped. E_OUTOFMEMORY, and
  // nothing changes, when the merged array cannot be had.
  HRESULT MergeRun();
  // The side table into the array, when it has grown large enough; nothing
  // changes when the merged array cannot be had.
  void MergeSideWhenLarge();
  // Drops gaps at the end and, once they outnumber the objects, the rest.
  void DropGaps();

  std::vector<Slot> slots_;     // sorted by id, no id twice
  std::size_t live_slots_ = 0;  // slots with an object
  std::size_t front_ = 0;       // no object before this slot
  std::vector<Slot> run_;       // sorted, no gaps; filled while side_ is empty
  // While run_ holds ids, every slot before this one has an id below the
  // run's last.
  std::size_t run_floor_ = 0;
  Side side_;  // ids that came out of order
  // No id is held in two of slots_ (gaps included), run_ and side_.
};

class ZelXmlObject;
using ObjectTable = SortedObjectTable<ZelXmlObject>;

// The cursor policy (model/collection_cursors.h) that walks a
// SortedObjectTable's ids in order. The position is the id of the next
// entry (the first id not below it is the one handed out, so an entry that
// leaves moves the cursor on to the next); no id is the end.
template <class Table>
struct ObjectTableIdCursor {
  using Collection = Table;
  using Position = std::optional<GUID>;
  using Item = GUID;

  static Position First(const Collection& table) {
    if (table.empty()) return std::nullopt;
    return (*table.begin()).first;
  }
  static const Item* Peek(const Collection& table, const Position& at) {
    return at ? table.IdFrom(*at, true) : nullptr;
  }
  static const Item& Project(const Item& id) { return id; }
  // From the id handed out, not from the position: that entry may be gone.
  static void Advance(const Collection& table, Position* at) {
    const GUID* current = table.IdFrom(**at, true);
    const GUID* next = current ? table.IdFrom(*current, false) : nullptr;
    if (next) {
      **at = *next;
    } else {
      at->reset();
    }
  }
};

}  // namespace zelxml
