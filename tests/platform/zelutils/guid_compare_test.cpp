/*
 * Checks zelDceGuidCompare against the order of the GUIDs' text, as a sorting predicate, and with
 * null pointers. A hand-made list of hard cases feeds the first two tests, and the first adds
 * random GUIDs to it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "comrt/runtime.h"
#include "zelutils/zelutils.h"

namespace {

std::string GuidText(const GUID& guid) {
  char* text = zelGuidToString(guid);
  std::string copy = text ? text : "";
  zelFree(text);
  return copy;
}

// Reduces a comparison result to -1, 0 or 1, since two comparisons may agree on the order and
// still return different numbers.
int Sign(int value) { return (value > 0) - (value < 0); }

// GUIDs that differ in one field each, chosen so that a byte-wise comparison
// of the little-endian fields, or a signed comparison, orders them wrongly.
std::vector<GUID> AwkwardGuids() {
  // Keep the list ascending and free of duplicates, because the sorting test takes it as the
  // expected result. In little-endian memory 0x00000001 starts with 01 and 0x00000100 with 00, so
  // comparing bytes would swap them; 0x80000000 would sort before 0x7FFFFFFF if taken as signed.
  return {
      GUID_NULL,
      {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x00000100, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x7FFFFFFF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0x0001, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0x0100, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0x8000, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0x8000, 0x00FF, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0x8000, 0xFF00, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0x8000, 0xFF00, {0x7F, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0x8000, 0xFF00, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {0x80000000, 0x8000, 0xFF00, {0x80, 0, 0, 0, 0, 0, 0, 0xFF}},
      {0x80000000, 0x8000, 0xFF00, {0x80, 0x01, 0, 0, 0, 0, 0, 0}},
      {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
}

TEST(GuidCompareTest, OrderIsTheOrderOfTheText) {
  std::vector<GUID> guids = AwkwardGuids();
  for (int i = 0; i < 50; ++i) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    guids.push_back(guid);
  }
  // The pairs cover both orders of two GUIDs and each GUID with itself. Text order is field order
  // because the digits are lower case and of fixed width.
  for (const GUID& a : guids) {
    for (const GUID& b : guids) {
      const std::string text_a = GuidText(a);
      const std::string text_b = GuidText(b);
      SCOPED_TRACE(text_a + " vs " + text_b);
      EXPECT_EQ(Sign(zelDceGuidCompare(&a, &b)), Sign(text_a.compare(text_b)));
    }
  }
}

TEST(GuidCompareTest, SortsAsAStrictOrder) {
  std::vector<GUID> guids = AwkwardGuids();
  std::vector<GUID> shuffled = guids;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  std::sort(shuffled.begin(), shuffled.end(),
            [](const GUID& a, const GUID& b) { return zelDceGuidCompare(&a, &b) < 0; });
  // With no two elements equal, only one sorted order exists.
  EXPECT_TRUE(std::equal(guids.begin(), guids.end(), shuffled.begin()));
}

TEST(GuidCompareTest, NullPointersOrderFirst) {
  const GUID guid = GUID_NULL;
  EXPECT_EQ(zelDceGuidCompare(nullptr, nullptr), 0);
  // Null comes before even the lowest GUID.
  EXPECT_LT(zelDceGuidCompare(nullptr, &guid), 0);
  EXPECT_GT(zelDceGuidCompare(&guid, nullptr), 0);
}

}  // namespace
