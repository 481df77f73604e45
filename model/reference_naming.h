// ReferenceNaming: which objects the reference values of one class file name
// more than once. The module writes every object of a file under exactly one
// reference; files made by hand or by other writers may name one object from
// two places, and both then resolve to the same owned object. The class
// keeps the ids so named, so that clearing one of the references does not
// take the object out of the table (and out of the next save) while another
// reference of the file still names it.
//
// While a file is read, Named tells for each reference id whether an earlier
// reference of the file named it already; EndReading forgets the ids read
// and keeps the ones named twice. A class whose file names every object once
// keeps nothing here. Used on the thread of the class.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "comrt/types.h"

namespace zelxml {

class ReferenceNaming {
 public:
  // True when an earlier reference of the file being read named id (the
  // null id names nothing and is never counted). May throw std::bad_alloc.
  bool Named(const GUID& id) {
    if (IsNullGuid(id)) return false;
    if (read_.insert(id).second) return false;
    twice_.insert(id);
    return true;
  }
  void EndReading() noexcept { read_ = {}; }

  bool AnyNamedTwice() const { return !twice_.empty(); }
  bool NamedTwice(const GUID& id) const { return !twice_.empty() && twice_.count(id) != 0; }

 private:
  struct Hash {
    std::size_t operator()(const GUID& id) const {
      std::uint64_t halves[2];
      std::memcpy(halves, &id, sizeof halves);
      return static_cast<std::size_t>(halves[0] * 0x9E3779B97F4A7C15ull ^ halves[1]);
    }
  };

  std::unordered_set<GUID, Hash> read_;
  std::unordered_set<GUID, Hash> twice_;
};

}  // namespace zelxml
