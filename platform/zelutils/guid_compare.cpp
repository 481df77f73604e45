// The strict order of GUID-keyed tables: field by field as unsigned values,
// which is the order of the text that zelGuidToString writes. A plain memcmp
// would not do: Data1 to Data3 are stored little-endian.
#include "zelutils/zelutils.h"

namespace {

template <typename Unsigned>
int Compare(Unsigned a, Unsigned b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int zelDceGuidCompare(const GUID* a, const GUID* b) {
  if (!a || !b) return Compare(a != nullptr, b != nullptr);
  if (int order = Compare(a->Data1, b->Data1)) return order;
  if (int order = Compare(a->Data2, b->Data2)) return order;
  if (int order = Compare(a->Data3, b->Data3)) return order;
  for (int i = 0; i < 8; ++i) {
    if (int order = Compare(a->Data4[i], b->Data4[i])) return order;
  }
  return 0;
}
