#include "model/field_index.h"

#include <algorithm>
#include <bit>
#include <new>

namespace zelxml {

std::unique_ptr<FieldIndex> FieldIndex::Build(const ValueField* fields, std::uint32_t count) {
  std::unique_ptr<FieldIndex> index(new (std::nothrow) FieldIndex);
  if (!index) return nullptr;
  index->indexed_ = count;
  if (!index->Rehash(fields, SlotsFor(count))) return nullptr;
  return index;
}

std::uint32_t FieldIndex::SlotsFor(std::uint32_t indexed) {
  std::uint64_t slots = 16;
  while (slots < 2 * std::uint64_t{indexed}) slots *= 2;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(slots, std::uint64_t{1} << 31));
}

bool FieldIndex::Rehash(const ValueField* fields, std::uint32_t slots) {
  std::unique_ptr<std::uint32_t[]> table(new (std::nothrow) std::uint32_t[slots]());
  if (!table) return false;
  slots_ = std::move(table);
  mask_ = slots - 1;
  shift_ = 64 - static_cast<std::uint32_t>(std::countr_zero(slots));
  used_ = 0;
  // In list order, so that the first field of an id is the one kept.
  for (std::uint32_t position = 0; position < indexed_; ++position) {
    const ULONG aid = fields[position].AttributeId();
    std::uint32_t slot = SlotOf(aid);
    while (slots_[slot] != 0 && fields[slots_[slot] - 1].AttributeId() != aid) {
      slot = (slot + 1) & mask_;
    }
    if (slots_[slot] == 0) {
      slots_[slot] = position + 1;
      ++used_;
    }
  }
  return true;
}

bool FieldIndex::Add(const ValueField* fields, std::uint32_t position) {
  if (2 * (std::uint64_t{used_} + 1) > std::uint64_t{mask_} + 1 &&
      !Rehash(fields, SlotsFor(used_ + 1))) {
    return false;
  }
  ++indexed_;
  const ULONG aid = fields[position].AttributeId();
  std::uint32_t slot = SlotOf(aid);
  while (slots_[slot] != 0) {
    if (fields[slots_[slot] - 1].AttributeId() == aid) return true;  // an earlier field has it
    slot = (slot + 1) & mask_;
  }
  slots_[slot] = position + 1;
  ++used_;
  return true;
}

void FieldIndex::RemoveLast(const ValueField* fields) {
  const std::uint32_t position = --indexed_;
  const ULONG aid = fields[position].AttributeId();
  std::uint32_t hole = SlotOf(aid);
  while (fields[slots_[hole] - 1].AttributeId() != aid) hole = (hole + 1) & mask_;
  if (slots_[hole] != position + 1) return;  // an earlier field of the id stays
  // Linear probing: each entry after the hole whose probe went through the
  // hole moves into it, so that no probe stops short of its entry.
  for (std::uint32_t next = (hole + 1) & mask_; slots_[next] != 0; next = (next + 1) & mask_) {
    const std::uint32_t home = SlotOf(fields[slots_[next] - 1].AttributeId());
    if (((next - home) & mask_) >= ((next - hole) & mask_)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = 0;
  --used_;
}

}  // namespace zelxml
