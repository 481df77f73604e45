#include "model/object_table.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "model/object.h"

namespace zelxml {
namespace {

// The side table is merged once it holds more than an eighth of the array,
// and not while it is this small.
constexpr std::size_t kSmallSide = 64;
// Gaps are squeezed out once they outnumber the objects and are this many.
constexpr std::size_t kFewGaps = 64;

bool Less(const GUID& a, const GUID& b) { return DceGuidLess()(a, b); }

bool SameId(const GUID& a, const GUID& b) { return !Less(a, b) && !Less(b, a); }

using Slot = ObjectTable::Slot;
using SideEntry = ObjectTable::Side::value_type;

const GUID& IdOf(const Slot& slot) { return slot.id; }
const GUID& IdOf(const SideEntry& entry) { return entry.first; }
ObjectTable::Object& ObjectOf(Slot& slot) { return slot.object; }
ObjectTable::Object& ObjectOf(SideEntry& entry) { return entry.second; }

// The slot of id in the sorted slots (a gap included), or null.
const Slot* FindSlot(const std::vector<Slot>& slots, REFGUID id) {
  // An id past the last slot, the case of every id a load appends, needs no
  // search.
  if (slots.empty() || Less(slots.back().id, id)) return nullptr;
  auto found =
      std::lower_bound(slots.begin(), slots.end(), id,
                       [](const Slot& slot, const GUID& key) { return Less(slot.id, key); });
  return found != slots.end() && SameId(found->id, id) ? &*found : nullptr;
}

// The first of the sorted slots from from on whose id is not less than id
// (slots.size() when there is none), given that every slot before from is
// less. Steps of 1, 2, 4, ... find the range, a binary search the slot: a
// rising run whose ids interleave with the slots' finds each next one in a
// few steps from the last.
std::size_t LowerBoundFrom(const std::vector<Slot>& slots, std::size_t from, REFGUID id) {
  std::size_t low = from;
  std::size_t high = from;
  for (std::size_t step = 1; high < slots.size() && Less(slots[high].id, id); step *= 2) {
    low = high + 1;
    high += step;
  }
  high = std::min(high, slots.size());
  auto found =
      std::lower_bound(slots.begin() + low, slots.begin() + high, id,
                       [](const Slot& slot, const GUID& key) { return Less(slot.id, key); });
  return found - slots.begin();
}

// Merges slots, gaps dropped, with the sorted count entries from first into
// one array in one pass, moving their objects. False, and nothing changes,
// when the array cannot be had.
template <typename It>
bool MergeSorted(std::vector<Slot>* slots, std::size_t live, It first, It last, std::size_t count) {
  std::vector<Slot> merged;
  try {
    merged.reserve(live + count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto slot = slots->begin();
  while (slot != slots->end() || first != last) {
    if (slot != slots->end() && !slot->object) {
      ++slot;
    } else if (first == last || (slot != slots->end() && Less(slot->id, IdOf(*first)))) {
      merged.push_back(std::move(*slot++));
    } else {
      merged.push_back({IdOf(*first), std::move(ObjectOf(*first))});
      ++first;
    }
  }
  slots->swap(merged);
  return true;
}

}  // namespace

// --- Iterator -----------------------------------------------------------------

ObjectTable::Iterator::Iterator(const Slot* slot, const Slot* slots_end, const Slot* run,
                                const Slot* run_end, Side::const_iterator side,
                                Side::const_iterator side_end)
    : slot_(slot),
      slots_end_(slots_end),
      run_(run),
      run_end_(run_end),
      side_(side),
      side_end_(side_end) {
  SkipGaps();
}

ObjectTable::Iterator::Source ObjectTable::Iterator::Next() const {
  Source next = Source::kSide;
  const GUID* least = side_ != side_end_ ? &side_->first : nullptr;
  if (run_ != run_end_ && (!least || Less(run_->id, *least))) {
    next = Source::kRun;
    least = &run_->id;
  }
  if (slot_ != slots_end_ && (!least || Less(slot_->id, *least))) next = Source::kSlots;
  return next;
}

ObjectTable::Entry ObjectTable::Iterator::operator*() const {
  switch (Next()) {
    case Source::kSlots:
      return {slot_->id, slot_->object};
    case Source::kRun:
      return {run_->id, run_->object};
    case Source::kSide:
      break;
  }
  return {side_->first, side_->second};
}

ObjectTable::Iterator& ObjectTable::Iterator::operator++() {
  switch (Next()) {
    case Source::kSlots:
      ++slot_;
      SkipGaps();
      break;
    case Source::kRun:
      ++run_;
      break;
    case Source::kSide:
      ++side_;
      break;
  }
  return *this;
}

void ObjectTable::Iterator::SkipGaps() {
  while (slot_ != slots_end_ && !slot_->object) ++slot_;
}

// --- Table --------------------------------------------------------------------

ObjectTable::ObjectTable() = default;
ObjectTable::~ObjectTable() = default;

ObjectTable::Iterator ObjectTable::begin() const {
  const Slot* slots = slots_.data();
  const Slot* run = run_.data();
  return Iterator(slots + front_, slots + slots_.size(), run, run + run_.size(), side_.begin(),
                  side_.end());
}

ObjectTable::Iterator ObjectTable::end() const {
  const Slot* slots_end = slots_.data() + slots_.size();
  const Slot* run_end = run_.data() + run_.size();
  return Iterator(slots_end, slots_end, run_end, run_end, side_.end(), side_.end());
}

const ObjectTable::Slot* ObjectTable::SlotOf(REFGUID id) const { return FindSlot(slots_, id); }

ObjectTable::Slot* ObjectTable::SlotOf(REFGUID id) {
  return const_cast<Slot*>(static_cast<const ObjectTable*>(this)->SlotOf(id));
}

ZelXmlObject* ObjectTable::Find(REFGUID id) const {
  const Slot* slot = SlotOf(id);
  if (slot && slot->object) return slot->object.Get();
  if (const Slot* in_run = FindSlot(run_, id)) return in_run->object.Get();
  auto found = side_.find(id);
  return found == side_.end() ? nullptr : found->second.Get();
}

// Each way in looks the id up once. No id of the side table has a slot, a
// gap included: an id whose gap exists goes back into its gap. An id that
// extends the run is looked up from where the run's last id was.
HRESULT ObjectTable::Insert(ZelXmlObject* object) {
  const GUID& id = object->ObjectId();
  try {
    if (slots_.empty() || Less(slots_.back().id, id)) {
      // Past the last slot; the side table may hold it once gaps at the end
      // have gone.
      if (FindSlot(run_, id) || (!side_.empty() && side_.count(id) != 0)) return S_FALSE;
      if (slots_.size() == slots_.capacity()) {
        slots_.reserve(slots_.size() + slots_.size() / 2 + 16);
      }
      slots_.push_back({id, Object(object)});
      ++live_slots_;
      return S_OK;
    }
    const bool extends_run = side_.empty() && !run_.empty() && Less(run_.back().id, id);
    const std::size_t at = LowerBoundFrom(slots_, extends_run ? run_floor_ : 0, id);
    if (at < slots_.size() && SameId(slots_[at].id, id)) {
      Slot& slot = slots_[at];
      if (slot.object) return S_FALSE;
      slot.object = Object(object);  // an id that left and comes back
      ++live_slots_;
      front_ = std::min(front_, at);
      return S_OK;
    }
    return InsertOutOfOrder(id, object, at);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// An id that rises above the run extends it; one that breaks it sends a long
// run into the array and a short one, with the id, into the side table.
HRESULT ObjectTable::InsertOutOfOrder(REFGUID id, ZelXmlObject* object, std::size_t at) {
  if (FindSlot(run_, id)) return S_FALSE;
  if (side_.empty() && !run_.empty() && !Less(run_.back().id, id) && run_.size() >= kSmallSide) {
    HRESULT hr = MergeRun();
    if (FAILED(hr)) return hr;
    at = LowerBoundFrom(slots_, 0, id);  // the array has changed
  }
  if (side_.empty() && (run_.empty() || Less(run_.back().id, id))) {
    if (run_.size() == run_.capacity()) run_.reserve(run_.size() + run_.size() / 2 + 16);
    run_.push_back({id, Object(object)});
    run_floor_ = at;
    return S_OK;
  }
  // The short run joins the side table; what has moved leaves the run even
  // when the side table cannot take the rest.
  std::size_t moved = 0;
  try {
    for (Slot& slot : run_) {
      side_.try_emplace(side_.end(), slot.id, std::move(slot.object));
      ++moved;
    }
  } catch (const std::bad_alloc&) {
    run_.erase(run_.begin(), run_.begin() + moved);
    return E_OUTOFMEMORY;
  }
  run_.clear();
  if (!side_.try_emplace(id, object).second) return S_FALSE;
  MergeSideWhenLarge();
  return S_OK;
}

ObjectTable::Object ObjectTable::Take(REFGUID id) {
  Slot* slot = SlotOf(id);
  if (slot && slot->object) {
    Object taken = std::move(slot->object);
    --live_slots_;
    DropGaps();
    return taken;
  }
  auto in_run =
      std::lower_bound(run_.begin(), run_.end(), id,
                       [](const Slot& entry, const GUID& key) { return Less(entry.id, key); });
  if (in_run != run_.end() && SameId(in_run->id, id)) {
    Object taken = std::move(in_run->object);
    run_.erase(in_run);
    run_floor_ = 0;  // the run's last id may have become smaller
    return taken;
  }
  auto found = side_.find(id);
  if (found == side_.end()) return Object();
  Object taken = std::move(found->second);
  side_.erase(found);
  return taken;
}

void ObjectTable::clear() {
  ObjectTable emptied;
  swap(emptied);
}

void ObjectTable::ShrinkToFit() {
  try {
    slots_.shrink_to_fit();
    run_.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    // The arrays keep their room.
  }
}

void ObjectTable::swap(ObjectTable& other) noexcept {
  slots_.swap(other.slots_);
  std::swap(live_slots_, other.live_slots_);
  std::swap(front_, other.front_);
  run_.swap(other.run_);
  std::swap(run_floor_, other.run_floor_);
  side_.swap(other.side_);
}

HRESULT ObjectTable::MergeRun() {
  if (!MergeSorted(&slots_, live_slots_, run_.begin(), run_.end(), run_.size())) {
    return E_OUTOFMEMORY;
  }
  live_slots_ = slots_.size();
  front_ = 0;
  run_.clear();
  return S_OK;
}

void ObjectTable::MergeSideWhenLarge() {
  if (side_.size() <= kSmallSide || side_.size() <= live_slots_ / 8) return;
  // When the merged array cannot be had the side table keeps working as it is.
  if (!MergeSorted(&slots_, live_slots_, side_.begin(), side_.end(), side_.size())) return;
  live_slots_ = slots_.size();
  front_ = 0;
  side_.clear();
}

void ObjectTable::DropGaps() {
  while (!slots_.empty() && !slots_.back().object) slots_.pop_back();
  run_floor_ = std::min(run_floor_, slots_.size());
  while (front_ < slots_.size() && !slots_[front_].object) ++front_;
  if (front_ >= slots_.size()) front_ = 0;
  const std::size_t gaps = slots_.size() - live_slots_;
  if (gaps <= kFewGaps || gaps <= live_slots_) return;
  std::erase_if(slots_, [](const Slot& slot) { return !slot.object; });
  front_ = 0;
  run_floor_ = 0;
}

}  // namespace zelxml
