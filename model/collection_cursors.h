// Cursor policies: how a cursor enumerator (model/cursor_enumerator.h) walks
// one kind of owner collection without copying it.
//
// A policy is a type with static members only:
//
//   using Collection = ...;  // the owner's collection type
//   using Position = ...;    // copyable; never an iterator
//   static Position First(const Collection&);  // the end position when empty
//   static const Item* Peek(const Collection&, const Position&);  // null at the end
//   static decltype(auto) Project(const Item&);  // the element handed out
//   static void Advance(const Collection&, Position*);  // past Peek's element
//
// A position is an index or a key, re-resolved against the collection at each
// call, so an owner may add or remove elements while cursors live: a cursor
// never touches an element that is gone. Advancing past the last element
// gives the end position, which stays the end when elements are added later.
// First, Advance and copying a position may throw std::bad_alloc (a string
// key); the enumerator turns that into E_OUTOFMEMORY.
//
// Policies hold no state; they are used on the owner's thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace zelxml {

// A vector-like collection (size() and operator[]) walked in list order.
// Projection is a default-constructible function object that maps a stored
// element to the element handed out, for example a value record to its
// attribute id. The position is the index of the next element; an element
// removed ahead of the index moves the rest up, so the cursor then passes
// over one element, and it never reads past the end.
template <class Sequence, class Projection>
struct SequenceCursor {
  using Collection = Sequence;
  using Position = std::size_t;
  using Item = typename Sequence::value_type;

  static constexpr Position kEnd = std::numeric_limits<std::size_t>::max();

  static Position First(const Collection& sequence) { return sequence.size() == 0 ? kEnd : 0; }
  static const Item* Peek(const Collection& sequence, Position at) {
    return at < sequence.size() ? &sequence[at] : nullptr;
  }
  static decltype(auto) Project(const Item& item) { return std::invoke(Projection{}, item); }
  static void Advance(const Collection& sequence, Position* at) {
    *at = *at + 1 < sequence.size() ? *at + 1 : kEnd;
  }
};

// A std::map walked in the map's key order, handing out the keys. The
// position is the key of the next element (the first key not less than it is
// the one handed out, so removing that element moves the cursor on to its
// successor); no key is the end.
template <class Map>
struct MapKeyCursor {
  using Collection = Map;
  using Key = typename Map::key_type;
  using Position = std::optional<Key>;
  using Item = Key;

  static Position First(const Collection& map) {
    if (map.empty()) return std::nullopt;
    return map.begin()->first;
  }
  static const Item* Peek(const Collection& map, const Position& at) {
    if (!at) return nullptr;
    auto it = map.lower_bound(*at);
    return it == map.end() ? nullptr : &it->first;
  }
  static const Item& Project(const Item& key) { return key; }
  // From the element handed out, not from the key: that key may be gone.
  static void Advance(const Collection& map, Position* at) {
    auto next = map.lower_bound(**at);
    if (next != map.end()) ++next;
    if (next == map.end()) {
      at->reset();
    } else {
      **at = next->first;
    }
  }
};

}  // namespace zelxml
