// ObjectIdIndex<T>: a hash index of the objects of a SortedObjectTable by
// id, which the object finders build for FindObject (zelxml/object_finder.h):
// the table's binary search costs a cache miss at each of its lower levels
// for an id in random order, the index one or two.
//
// The index holds plain pointers to the table's objects, no references:
// it is valid only while the table is unchanged, which its owner tracks
// with a generation (Matches, Build). Open addressing with linear probing
// over a power of two of slots, at most half full: 16 bytes a object at
// worst. Used on the thread of its owner.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "comrt/types.h"

namespace zelxml {

template <class T>
class ObjectIdIndex {
 public:
  // Whether the index was built from the table at generation.
  bool Matches(std::uint64_t generation) const { return built_ && generation_ == generation; }

  // Indexes every object of table (a SortedObjectTable<T>) at generation.
  // False, and the index empty, when memory runs out.
  template <class Table>
  bool Build(const Table& table, std::uint64_t generation) {
    Clear();
    std::size_t slots = 16;
    while (slots < 2 * table.size()) slots *= 2;
    try {
      slots_.assign(slots, nullptr);
    } catch (const std::bad_alloc&) {
      return false;
    }
    mask_ = slots - 1;
    for (const auto& [id, object] : table) {
      std::size_t at = Hash(id) & mask_;
      while (slots_[at]) at = (at + 1) & mask_;
      slots_[at] = object.Get();
    }
    generation_ = generation;
    built_ = true;
    return true;
  }

  // The object indexed under id, or null.
  T* Find(const GUID& id) const {
    if (!built_) return nullptr;
    for (std::size_t at = Hash(id) & mask_; T* object = slots_[at]; at = (at + 1) & mask_) {
      if (object->ObjectId() == id) return object;
    }
    return nullptr;
  }

  void Clear() {
    slots_ = {};
    built_ = false;
  }

 private:
  // Ids made by hand have few varying bits, so both halves are mixed.
  static std::size_t Hash(const GUID& id) {
    std::uint64_t halves[2];
    std::memcpy(halves, &id, sizeof halves);
    std::uint64_t h = halves[0] * 0x9E3779B97F4A7C15ull ^ halves[1];
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
  }

  std::vector<T*> slots_;
  std::size_t mask_ = 0;
  std::uint64_t generation_ = 0;
  bool built_ = false;
};

}  // namespace zelxml
