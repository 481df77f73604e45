#include "model/dce_guid_less.h"

#include <gtest/gtest.h>

#include "zelutils/zelutils.h"

namespace {

// The inline order must be the library's order, field by field, including
// the fields compared as unsigned numbers and the last byte of Data4.
TEST(DceGuidLessTest, OrdersAsTheLibraryCompare) {
  const GUID kGuids[] = {
      {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x00000001, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0xFFFFFFFF, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x00000001, 0x8000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x00000001, 0x0001, 0xFFFF, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x00000001, 0x0001, 0x0001, {0xFF, 0, 0, 0, 0, 0, 0, 0}},
      {0x00000001, 0x0001, 0x0001, {0x01, 0, 0, 0, 0, 0, 0, 0x80}},
      {0x00000001, 0x0001, 0x0001, {0x01, 0, 0, 0, 0, 0, 0, 0x7F}},
      {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 9}},
  };
  const zelxml::DceGuidLess less;
  for (const GUID& a : kGuids) {
    for (const GUID& b : kGuids) {
      const int order = zelDceGuidCompare(&a, &b);
      SCOPED_TRACE(testing::Message()
                   << std::hex << a.Data1 << "/" << b.Data1 << " order " << order);
      EXPECT_EQ(less(a, b), order < 0);
      EXPECT_EQ(less(b, a), order > 0);
    }
  }
}

}  // namespace
