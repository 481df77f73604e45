// DceGuidLess: the order of every GUID-keyed table of the module, for use as
// the comparator of std::map and std::set. It is the order of
// zelDceGuidCompare (Data1, Data2 and Data3 as numbers, then the eight bytes
// of Data4 in turn), which is also the order of the GUIDs' text; it is
// computed here, inline, because tables compare on every step of a lookup.
// Stateless; safe for any thread.
#pragma once

#include "comrt/types.h"

namespace zelxml {

struct DceGuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    }
    return false;
  }
};

}  // namespace zelxml
