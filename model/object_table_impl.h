// The definitions of SortedObjectTable (model/object_table.h), included by
// the one source file of each object type that instantiates the table for
// it: model/object_table.cpp and temporary/temporary_object_table.cpp.
#pragma once

#include <algorithm>
#include <iterator>
#include <new>

#include "model/object_table.h"

namespace zelxml {
namespace table_detail {

// The side table is merged once it holds more than an eighth of the array,
// and not while it is this small.
inline constexpr std::size_t kSmallSide = 64;
// Gaps are squeezed out once they outnumber the objects and are this many.
inline constexpr std::size_t kFewGaps = 64;

inline bool Less(const GUID& a, const GUID& b) { return DceGuidLess()(a, b); }

inline bool SameId(const GUID& a, const GUID& b) { return !Less(a, b) && !Less(b, a); }

// The id and the object of an array slot or of a side table entry.
template <class Entry>
const GUID& IdOf(const Entry& entry) {
  if constexpr (requires { entry.id; }) {
    return entry.id;
  } else {
    return entry.first;
  }
}
template <class Entry>
auto& ObjectOf(Entry& entry) {
  if constexpr (requires { entry.object; }) {
    return entry.object;
  } else {
    return entry.second;
  }
}

// The slot of id in the sorted slots (a gap included), or null.
template <class Slot>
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
template <class Slot>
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
template <class Slot, typename It>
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

}  // namespace table_detail

// --- Iterator -----------------------------------------------------------------

template <class T>
SortedObjectTable<T>::Iterator::Iterator(const Slot* slot, const Slot* slots_end, const Slot* run,
                                         const Slot* run_end, SideIterator side,
                                         SideIterator side_end)
    : slot_(slot),
      slots_end_(slots_end),
      run_(run),
      run_end_(run_end),
      side_(side),
      side_end_(side_end) {
  SkipGaps();
}

template <class T>
typename SortedObjectTable<T>::Iterator::Source SortedObjectTable<T>::Iterator::Next() const {
  Source next = Source::kSide;
  const GUID* least = side_ != side_end_ ? &side_->first : nullptr;
  if (run_ != run_end_ && (!least || table_detail::Less(run_->id, *least))) {
    next = Source::kRun;
    least = &run_->id;
  }
  if (slot_ != slots_end_ && (!least || table_detail::Less(slot_->id, *least)))
    next = Source::kSlots;
  return next;
}

template <class T>
typename SortedObjectTable<T>::Entry SortedObjectTable<T>::Iterator::operator*() const {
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

template <class T>
typename SortedObjectTable<T>::Iterator& SortedObjectTable<T>::Iterator::operator++() {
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

template <class T>
void SortedObjectTable<T>::Iterator::SkipGaps() {
  while (slot_ != slots_end_ && !slot_->object) ++slot_;
}

// --- Table --------------------------------------------------------------------

template <class T>
SortedObjectTable<T>::SortedObjectTable() = default;
template <class T>
SortedObjectTable<T>::~SortedObjectTable() = default;

template <class T>
typename SortedObjectTable<T>::Iterator SortedObjectTable<T>::begin() const {
  const Slot* slots = slots_.data();
  const Slot* run = run_.data();
  return Iterator(slots + front_, slots + slots_.size(), run, run + run_.size(), side_.begin(),
                  side_.end());
}

template <class T>
typename SortedObjectTable<T>::Iterator SortedObjectTable<T>::end() const {
  const Slot* slots_end = slots_.data() + slots_.size();
  const Slot* run_end = run_.data() + run_.size();
  return Iterator(slots_end, slots_end, run_end, run_end, side_.end(), side_.end());
}

template <class T>
const typename SortedObjectTable<T>::Slot* SortedObjectTable<T>::SlotOf(REFGUID id) const {
  return table_detail::FindSlot(slots_, id);
}

template <class T>
typename SortedObjectTable<T>::Slot* SortedObjectTable<T>::SlotOf(REFGUID id) {
  return const_cast<Slot*>(static_cast<const SortedObjectTable*>(this)->SlotOf(id));
}

template <class T>
T* SortedObjectTable<T>::Find(REFGUID id) const {
  const Slot* slot = SlotOf(id);
  if (slot && slot->object) return slot->object.Get();
  if (const Slot* in_run = table_detail::FindSlot(run_, id)) return in_run->object.Get();
  auto found = side_.find(id);
  return found == side_.end() ? nullptr : found->second.Get();
}

template <class T>
const GUID* SortedObjectTable<T>::IdFrom(REFGUID id, bool inclusive) const {
  // In each sorted array the first entry past the bound, then the least.
  auto past_bound = [&](const std::vector<Slot>& slots) -> const Slot* {
    auto found = inclusive ? std::lower_bound(slots.begin(), slots.end(), id,
                                              [](const Slot& slot, const GUID& key) {
                                                return table_detail::Less(slot.id, key);
                                              })
                           : std::upper_bound(slots.begin(), slots.end(), id,
                                              [](const GUID& key, const Slot& slot) {
                                                return table_detail::Less(key, slot.id);
                                              });
    while (found != slots.end() && !found->object) ++found;  // gaps
    return found == slots.end() ? nullptr : &*found;
  };
  const GUID* least = nullptr;
  auto consider = [&least](const GUID* candidate) {
    if (candidate && (!least || table_detail::Less(*candidate, *least))) least = candidate;
  };
  if (const Slot* slot = past_bound(slots_)) consider(&slot->id);
  if (const Slot* slot = past_bound(run_)) consider(&slot->id);
  auto side = inclusive ? side_.lower_bound(id) : side_.upper_bound(id);
  if (side != side_.end()) consider(&side->first);
  return least;
}

template <class T>
typename SortedObjectTable<T>::Object SortedObjectTable<T>::Replace(T* object) {
  const GUID& id = object->ObjectId();
  Object* held = nullptr;
  if (Slot* slot = SlotOf(id); slot && slot->object) {
    held = &slot->object;
  } else if (const Slot* in_run = table_detail::FindSlot(run_, id)) {
    held = &const_cast<Slot*>(in_run)->object;
  } else if (auto found = side_.find(id); found != side_.end()) {
    held = &found->second;
  }
  if (!held) return Object();
  Object replaced(object);
  held->Swap(replaced);
  return replaced;
}

// Each way in looks the id up once. No id of the side table has a slot, a
// gap included: an id whose gap exists goes back into its gap. An id that
// extends the run is looked up from where the run's last id was.
template <class T>
HRESULT SortedObjectTable<T>::Insert(T* object) {
  const GUID& id = object->ObjectId();
  try {
    if (slots_.empty() || table_detail::Less(slots_.back().id, id)) {
      // Past the last slot while a run is open: the run takes it, so that
      // the array, which a merge sized exactly, does not grow for the last
      // ids of a class file.
      if (!run_.empty()) return InsertOutOfOrder(id, object, slots_.size());
      // The side table may hold it once gaps at the end have gone.
      if (!side_.empty() && side_.count(id) != 0) return S_FALSE;
      if (slots_.size() == slots_.capacity()) {
        slots_.reserve(slots_.size() + slots_.size() / 2 + 16);
      }
      slots_.push_back({id, Object(object)});
      ++live_slots_;
      return S_OK;
    }
    const bool extends_run =
        side_.empty() && !run_.empty() && table_detail::Less(run_.back().id, id);
    const std::size_t at = table_detail::LowerBoundFrom(slots_, extends_run ? run_floor_ : 0, id);
    if (at < slots_.size() && table_detail::SameId(slots_[at].id, id)) {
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
template <class T>
HRESULT SortedObjectTable<T>::InsertOutOfOrder(REFGUID id, T* object, std::size_t at) {
  if (table_detail::FindSlot(run_, id)) return S_FALSE;
  if (side_.empty() && !run_.empty() && !table_detail::Less(run_.back().id, id) &&
      run_.size() >= table_detail::kSmallSide) {
    HRESULT hr = MergeRun();
    if (FAILED(hr)) return hr;
    at = table_detail::LowerBoundFrom(slots_, 0, id);  // the array has changed
  }
  if (side_.empty() && (run_.empty() || table_detail::Less(run_.back().id, id))) {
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

template <class T>
typename SortedObjectTable<T>::Object SortedObjectTable<T>::Take(REFGUID id) {
  Slot* slot = SlotOf(id);
  if (slot && slot->object) {
    Object taken = std::move(slot->object);
    --live_slots_;
    DropGaps();
    return taken;
  }
  auto in_run = std::lower_bound(
      run_.begin(), run_.end(), id,
      [](const Slot& entry, const GUID& key) { return table_detail::Less(entry.id, key); });
  if (in_run != run_.end() && table_detail::SameId(in_run->id, id)) {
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

template <class T>
void SortedObjectTable<T>::clear() {
  SortedObjectTable emptied;
  swap(emptied);
}

template <class T>
void SortedObjectTable<T>::ShrinkToFit() {
  try {
    slots_.shrink_to_fit();
    run_.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    // The arrays keep their room.
  }
}

template <class T>
void SortedObjectTable<T>::swap(SortedObjectTable& other) noexcept {
  slots_.swap(other.slots_);
  std::swap(live_slots_, other.live_slots_);
  std::swap(front_, other.front_);
  run_.swap(other.run_);
  std::swap(run_floor_, other.run_floor_);
  side_.swap(other.side_);
}

template <class T>
HRESULT SortedObjectTable<T>::MergeRun() {
  if (!table_detail::MergeSorted(&slots_, live_slots_, run_.begin(), run_.end(), run_.size())) {
    return E_OUTOFMEMORY;
  }
  live_slots_ = slots_.size();
  front_ = 0;
  run_.clear();
  return S_OK;
}

template <class T>
void SortedObjectTable<T>::MergeSideWhenLarge() {
  if (side_.size() <= table_detail::kSmallSide || side_.size() <= live_slots_ / 8) return;
  // When the merged array cannot be had the side table keeps working as it is.
  if (!table_detail::MergeSorted(&slots_, live_slots_, side_.begin(), side_.end(), side_.size()))
    return;
  live_slots_ = slots_.size();
  front_ = 0;
  side_.clear();
}

template <class T>
void SortedObjectTable<T>::DropGaps() {
  while (!slots_.empty() && !slots_.back().object) slots_.pop_back();
  run_floor_ = std::min(run_floor_, slots_.size());
  while (front_ < slots_.size() && !slots_[front_].object) ++front_;
  if (front_ >= slots_.size()) front_ = 0;
  const std::size_t gaps = slots_.size() - live_slots_;
  if (gaps <= table_detail::kFewGaps || gaps <= live_slots_) return;
  std::erase_if(slots_, [](const Slot& slot) { return !slot.object; });
  front_ = 0;
  run_floor_ = 0;
}

}  // namespace zelxml
