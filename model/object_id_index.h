// ObjectIdIndex<T>: a hash index of the objects of a SortedObjectTable by
// id, which the object finders build for FindObject (zelxml/object_finder.h):
// the table's binary search costs a cache miss at each of its lower levels
// for an id in random order, the index one for its slot and one for the
// object found.
//
// The index holds plain pointers to the table's objects, no references:
// it is valid only while the table is unchanged, which its owner tracks
// with a generation (Matches, Build; Lookup decides when to build). Open addressing with linear
// probing over a power of two of 8-byte slots, at most half full: at most 16 bytes an object. A
// slot keeps the object's address in its low 48 bits and 16 bits of the id's hash above them, so
// that a probe past another object's slot rarely reads that object. A large slot array asks the
// kernel for huge pages: a random probe then rarely misses the TLB as well. Used on the thread of
// its owner.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "comrt/types.h"

namespace zelxml {

template <class T>
class ObjectIdIndex {
 public:
  // Whether the index was built from the table at generation.
  bool Matches(std::uint64_t generation) const { return built_ && generation_ == generation; }

  // Indexes every object of table (a SortedObjectTable<T>) at generation.
  // False, and the index empty, when memory runs out or an address does
  // not fit in 48 bits.
  template <class Table>
  bool Build(const Table& table, std::uint64_t generation) {
    Clear();
    std::size_t slots = 16;
    while (slots < 2 * table.size()) slots *= 2;
    if (!Allocate(slots)) return false;
    mask_ = slots - 1;
    for (const auto& [id, object] : table) {
      const std::uint64_t address = reinterpret_cast<std::uintptr_t>(object.Get());
      if (address >> kAddressBits) {
        Clear();
        return false;
      }
      const std::uint64_t hash = Hash(id);
      std::size_t at = hash & mask_;
      while (slots_[at]) at = (at + 1) & mask_;
      slots_[at] = address | (Tag(hash) << kAddressBits);
    }
    generation_ = generation;
    built_ = true;
    return true;
  }

  // The object of table (at generation) with that id, or null: through the
  // index while it matches the table; else through the table's own search
  // until as many lookups as an eighth of the table's objects have come at
  // this generation, and then through the index built anew. A table that
  // changes between lookups is so never indexed again for each: the builds
  // cost a constant per lookup, not the table's size.
  template <class Table>
  T* Lookup(const Table& table, std::uint64_t generation, const GUID& id) {
    if (!Matches(generation)) {
      if (stale_generation_ != generation) {
        stale_generation_ = generation;
        stale_lookups_ = 0;
      }
      if (++stale_lookups_ * kLookupsPerBuild < table.size() || !Build(table, generation)) {
        return table.Find(id);
      }
    }
    return Find(id);
  }

  // The object indexed under id, or null.
  T* Find(const GUID& id) const {
    if (!built_) return nullptr;
    const std::uint64_t hash = Hash(id);
    const std::uint64_t tag = Tag(hash);
    for (std::size_t at = hash & mask_; const std::uint64_t slot = slots_[at];
         at = (at + 1) & mask_) {
      if (slot >> kAddressBits != tag) continue;
      T* object = reinterpret_cast<T*>(static_cast<std::uintptr_t>(slot & kAddressMask));
      if (object->ObjectId() == id) return object;
    }
    return nullptr;
  }

  void Clear() {
    slots_.reset();
    built_ = false;
  }

 private:
  static constexpr int kAddressBits = 48;
  // A stale index is built anew after lookups of one in this many objects.
  static constexpr std::size_t kLookupsPerBuild = 8;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  struct Free {
    void operator()(std::uint64_t* slots) const { std::free(slots); }
  };

  // slots zeroed slots; false when memory runs out.
  bool Allocate(std::size_t slots) {
    const std::size_t bytes = slots * sizeof(std::uint64_t);
    void* block = nullptr;
    if (bytes >= kHugePage) {
      block = std::aligned_alloc(kHugePage, bytes);     // bytes is a power of two
      if (block) madvise(block, bytes, MADV_HUGEPAGE);  // a hint; no failure
    } else {
      block = std::malloc(bytes);
    }
    if (!block) return false;
    std::memset(block, 0, bytes);
    slots_.reset(static_cast<std::uint64_t*>(block));
    return true;
  }
  static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kAddressBits) - 1;

  // Ids made by hand have few varying bits, so both halves are mixed.
  static std::uint64_t Hash(const GUID& id) {
    std::uint64_t halves[2];
    std::memcpy(halves, &id, sizeof halves);
    std::uint64_t h = halves[0] * 0x9E3779B97F4A7C15ull ^ halves[1];
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 29;
    return h;
  }
  // The top 16 bits of the hash (the slot comes from the low ones).
  static std::uint64_t Tag(std::uint64_t hash) { return hash >> kAddressBits; }

  std::unique_ptr<std::uint64_t[], Free> slots_;  // mask_ + 1 of them; 0: empty
  std::size_t mask_ = 0;
  std::uint64_t generation_ = 0;
  bool built_ = false;
  // The lookups that came while the table was at stale_generation_ and the
  // index did not match it.
  std::uint64_t stale_generation_ = 0;
  std::size_t stale_lookups_ = 0;
};

}  // namespace zelxml
