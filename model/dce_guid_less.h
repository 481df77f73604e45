// DceGuidLess: the order of every GUID-keyed table of the module, for use as
// the comparator of std::map and std::set. It is the order of
// zelDceGuidCompare (Data1, Data2 and Data3 as numbers, then the eight bytes
// of Data4 in turn), which is also the order of the GUIDs' text; it is
// computed here, inline, because tables compare on every step of a lookup.
// Stateless; safe for any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "comrt/types.h"

namespace zelxml {

struct DceGuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    // The eight bytes in turn are one big-endian number.
    return Data4Number(a) < Data4Number(b);
  }

 private:
  static std::uint64_t Data4Number(const GUID& guid) {
    std::uint64_t number;
    std::memcpy(&number, guid.Data4, sizeof number);
    if constexpr (std::endian::native == std::endian::little) number = __builtin_bswap64(number);
    return number;
  }
};

}  // namespace zelxml
