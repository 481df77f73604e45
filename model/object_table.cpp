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

}  // namespace

// --- Iterator -----------------------------------------------------------------

ObjectTable::Iterator::Iterator(const Slot* slot, const Slot* slots_end, Side::const_iterator side,
                                Side::const_iterator side_end)
    : slot_(slot), slots_end_(slots_end), side_(side), side_end_(side_end) {
  SkipGaps();
}

bool ObjectTable::Iterator::FromSlots() const {
  if (slot_ == slots_end_) return false;
  return side_ == side_end_ || Less(slot_->id, side_->first);
}

ObjectTable::Entry ObjectTable::Iterator::operator*() const {
  if (FromSlots()) return {slot_->id, slot_->object};
  return {side_->first, side_->second};
}

ObjectTable::Iterator& ObjectTable::Iterator::operator++() {
  if (FromSlots()) {
    ++slot_;
    SkipGaps();
  } else {
    ++side_;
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
  return Iterator(slots + front_, slots + slots_.size(), side_.begin(), side_.end());
}

ObjectTable::Iterator ObjectTable::end() const {
  const Slot* slots_end = slots_.data() + slots_.size();
  return Iterator(slots_end, slots_end, side_.end(), side_.end());
}

const ObjectTable::Slot* ObjectTable::SlotOf(REFGUID id) const {
  // An id past the last slot, the case of every id a load appends, needs no
  // search.
  if (slots_.empty() || Less(slots_.back().id, id)) return nullptr;
  auto found =
      std::lower_bound(slots_.begin(), slots_.end(), id,
                       [](const Slot& slot, const GUID& key) { return Less(slot.id, key); });
  return found != slots_.end() && SameId(found->id, id) ? &*found : nullptr;
}

ObjectTable::Slot* ObjectTable::SlotOf(REFGUID id) {
  return const_cast<Slot*>(static_cast<const ObjectTable*>(this)->SlotOf(id));
}

ZelXmlObject* ObjectTable::Find(REFGUID id) const {
  const Slot* slot = SlotOf(id);
  if (slot && slot->object) return slot->object.Get();
  auto found = side_.find(id);
  return found == side_.end() ? nullptr : found->second.Get();
}

// Each way in looks the id up once. No id of the side table has a slot, a
// gap included: an id whose gap exists goes back into its gap.
HRESULT ObjectTable::Insert(ZelXmlObject* object) {
  const GUID& id = object->ObjectId();
  try {
    if (slots_.empty() || Less(slots_.back().id, id)) {
      // Past the last slot; the side table may hold it once gaps at the end
      // have gone.
      if (!side_.empty() && side_.count(id) != 0) return S_FALSE;
      if (slots_.size() == slots_.capacity()) {
        slots_.reserve(slots_.size() + slots_.size() / 2 + 16);
      }
      slots_.push_back({id, Object(object)});
      ++live_slots_;
      return S_OK;
    }
    if (Slot* slot = SlotOf(id)) {
      if (slot->object) return S_FALSE;
      slot->object = Object(object);  // an id that left and comes back
      ++live_slots_;
      front_ = std::min<std::size_t>(front_, slot - slots_.data());
      return S_OK;
    }
    if (!side_.try_emplace(id, object).second) return S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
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

void ObjectTable::swap(ObjectTable& other) noexcept {
  slots_.swap(other.slots_);
  std::swap(live_slots_, other.live_slots_);
  std::swap(front_, other.front_);
  side_.swap(other.side_);
}

void ObjectTable::MergeSideWhenLarge() {
  if (side_.size() <= kSmallSide || side_.size() <= live_slots_ / 8) return;
  std::vector<Slot> merged;
  try {
    merged.reserve(live_slots_ + side_.size());
  } catch (const std::bad_alloc&) {
    return;  // the side table keeps working as it is
  }
  auto slot = slots_.begin();
  auto side = side_.begin();
  while (slot != slots_.end() || side != side_.end()) {
    if (slot != slots_.end() && !slot->object) {
      ++slot;
    } else if (side == side_.end() || (slot != slots_.end() && Less(slot->id, side->first))) {
      merged.push_back(std::move(*slot++));
    } else {
      merged.push_back({side->first, std::move(side->second)});
      ++side;
    }
  }
  slots_.swap(merged);
  live_slots_ = slots_.size();
  front_ = 0;
  side_.clear();
}

void ObjectTable::DropGaps() {
  while (!slots_.empty() && !slots_.back().object) slots_.pop_back();
  while (front_ < slots_.size() && !slots_[front_].object) ++front_;
  if (front_ >= slots_.size()) front_ = 0;
  const std::size_t gaps = slots_.size() - live_slots_;
  if (gaps <= kFewGaps || gaps <= live_slots_) return;
  std::erase_if(slots_, [](const Slot& slot) { return !slot.object; });
  front_ = 0;
}

}  // namespace zelxml
