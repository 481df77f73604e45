// DceGuidLess: the order of every GUID-keyed table of the module
// (zelDceGuidCompare, which is also the order of the GUIDs' text), for use as
// the comparator of std::map and std::set. Stateless; safe for any thread.
#pragma once

#include "comrt/types.h"
#include "zelutils/zelutils.h"

namespace zelxml {

struct DceGuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return zelDceGuidCompare(&a, &b) < 0; }
};

}  // namespace zelxml
