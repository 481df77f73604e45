// FieldIndex: the position of the first field of each attribute id in a long
// field array (a private shape's, model/value_shape.h), so that finding a
// record of a list of thousands is a probe or two, not a scan.
//
// An open-addressing table (linear probing, at most half full) of positions
// plus one (0: an empty slot). The fields are not the index's: every call is
// given the array the positions refer to, which may have moved since the
// last call but holds the same fields in the same places. 4 bytes per slot,
// so 8 to 16 bytes per field.
#pragma once

#include <cstdint>
#include <memory>

#include "model/value_shape.h"

namespace zelxml {

class FieldIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // The index of fields[0, count); null when it cannot be allocated.
  static std::unique_ptr<FieldIndex> Build(const ValueField* fields, std::uint32_t count);

  // The first position of aid, or kNone. Inline: value calls on long lists
  // come here.
  std::uint32_t Find(const ValueField* fields, ULONG aid) const {
    for (std::uint32_t slot = SlotOf(aid);; slot = (slot + 1) & mask_) {
      const std::uint32_t entry = slots_[slot];
      if (entry == 0) return kNone;
      if (fields[entry - 1].AttributeId() == aid) return entry - 1;
    }
  }
  // fields[position], the field after every one indexed, joins the index
  // (unless an earlier field has its id). False when the table had to grow
  // and could not: the index then misses that field and must be dropped.
  bool Add(const ValueField* fields, std::uint32_t position);
  // The last field indexed leaves the index; fields still holds it.
  void RemoveLast(const ValueField* fields);

 private:
  FieldIndex() = default;
  // Slots for indexed fields at most half full (a power of two).
  static std::uint32_t SlotsFor(std::uint32_t indexed);
  bool Rehash(const ValueField* fields, std::uint32_t slots);
  std::uint32_t SlotOf(ULONG aid) const {
    // Fibonacci hashing: attribute ids are often consecutive.
    return static_cast<std::uint32_t>((aid * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  std::unique_ptr<std::uint32_t[]> slots_;  // position + 1, 0 for an empty slot
  std::uint32_t mask_ = 0;                  // slot count - 1
  std::uint32_t shift_ = 64;                // 64 - log2(slot count)
  std::uint32_t indexed_ = 0;               // fields indexed: positions [0, indexed_)
  std::uint32_t used_ = 0;                  // slots taken (distinct ids)
};

}  // namespace zelxml
