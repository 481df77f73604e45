#include "model/value_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/model/value_test_support.h"
#include "tests/support/module_test.h"

namespace {

using zelxml::ReferenceCell;
using zelxml::ValueList;
using zelxml::ValueRecord;

std::vector<ULONG> Ids(const ValueList& list) {
  std::vector<ULONG> ids;
  for (const auto& record : list) ids.push_back(record->AttributeId());
  return ids;
}

ValueRecord StringRecord(ULONG aid) {
  ValueRecord record(aid, zelStringType);
  record.StoreString(u"text " + std::u16string(aid, u'x'));
  return record;
}

std::u16string TextOf(const ValueRecord& record) {
  zelxml::StoredText text;
  record.ReadString(&text);
  return zeltest::WideText(text);
}

// Appends keep the list order and every value through the moves of growth;
// erasing keeps the order of the rest; Find and PositionOf give the first
// record of an id.
TEST(ValueListTest, KeepsOrderAndValuesThroughGrowthAndErase) {
  const struct {
    std::size_t erased;
    std::vector<ULONG> left;
  } kCases[] = {
      {0, {2, 3, 4, 5, 6, 7, 8, 9}},
      {4, {1, 2, 3, 4, 6, 7, 8, 9}},
      {8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // beyond the end: nothing
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.erased);
    ValueList list;
    for (ULONG aid = 1; aid <= 9; ++aid) {
      ValueRecord* added = nullptr;
      ASSERT_EQ(list.Append(StringRecord(aid), &added), S_OK);
      EXPECT_EQ(added, &list.back());
    }
    list.Erase(c.erased);
    EXPECT_EQ(Ids(list), c.left);
    for (ULONG aid : c.left) EXPECT_EQ(TextOf(*list.Find(aid)), TextOf(StringRecord(aid)));
    EXPECT_EQ(list.Find(42), nullptr);
    EXPECT_EQ(list.PositionOf(42), list.size());
    ValueList moved;
    moved = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Ids(moved), c.left);
    list = std::move(moved);
    EXPECT_EQ(Ids(list), c.left);
  }
}

TEST(ValueListTest, ReservedRoomKeepsRecordsInPlace) {
  ValueList list;
  ASSERT_EQ(list.Reserve(3), S_OK);
  ValueRecord* first = nullptr;
  ASSERT_EQ(list.Append(StringRecord(1), &first), S_OK);
  ASSERT_EQ(list.Append(StringRecord(2)), S_OK);
  ASSERT_EQ(list.Append(StringRecord(3)), S_OK);
  EXPECT_EQ(&list[0], first);
  EXPECT_EQ(list.Reserve(2), S_OK);  // already room: nothing moves
  EXPECT_EQ(&list[0], first);
  EXPECT_EQ(list.Reserve(std::size_t{1} << 40), E_OUTOFMEMORY);
  EXPECT_EQ(Ids(list), (std::vector<ULONG>{1, 2, 3}));
}

// A list with an area keeps its first records there, allocating nothing;
// past the area's room it moves them all into a block of its own, values
// intact, and leaves the area alone. Assigning a list to an empty one with
// an area moves the records into the area when they fit.
TEST(ValueListTest, AreaHoldsTheFirstRecords) {
  alignas(ValueRecord) std::byte area[3 * sizeof(ValueRecord)];
  const auto* area_start = reinterpret_cast<const std::byte*>(area);
  const auto in_area = [&](const ValueRecord* record) {
    const auto* at = reinterpret_cast<const std::byte*>(record);
    return at >= area_start && at < area_start + sizeof area;
  };
  {
    ValueList list(reinterpret_cast<ValueRecord*>(area), 3);
    for (ULONG aid = 1; aid <= 3; ++aid) {
      ValueRecord* added = nullptr;
      ASSERT_EQ(list.Append(StringRecord(aid), &added), S_OK);
      EXPECT_TRUE(in_area(added));
    }
    ASSERT_EQ(list.Reserve(3), S_OK);
    EXPECT_TRUE(in_area(&list[0]));
    ASSERT_EQ(list.Append(StringRecord(4)), S_OK);
    EXPECT_FALSE(in_area(&list[0]));
    EXPECT_EQ(Ids(list), (std::vector<ULONG>{1, 2, 3, 4}));
    for (ULONG aid = 1; aid <= 4; ++aid) {
      EXPECT_EQ(TextOf(*list.Find(aid)), TextOf(StringRecord(aid)));
    }
  }
  const struct {
    ULONG count;
    bool into_area;
  } kAssignments[] = {{0, true}, {2, true}, {3, true}, {4, false}};
  for (const auto& c : kAssignments) {
    SCOPED_TRACE(c.count);
    ValueList from;
    for (ULONG aid = 1; aid <= c.count; ++aid) ASSERT_EQ(from.Append(StringRecord(aid)), S_OK);
    ValueList list(reinterpret_cast<ValueRecord*>(area), 3);
    list = std::move(from);
    EXPECT_TRUE(from.empty());
    ASSERT_EQ(list.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(in_area(&list[0]), c.into_area);
    }
    for (ULONG aid = 1; aid <= c.count; ++aid) {
      EXPECT_EQ(TextOf(*list.Find(aid)), TextOf(StringRecord(aid)));
    }
  }
}

class ValueListReferenceTest : public zeltest::ModuleTest {
 protected:
  int live_ = 0;
};

// Records that hold cell references release them exactly once, whether they
// leave by Erase, by clear or with the list, after any number of moves.
TEST_F(ValueListReferenceTest, HeldObjectsAreReleasedOnce) {
  {
    ValueList list;
    for (ULONG aid = 1; aid <= 5; ++aid) {
      auto object = zeltest::MakeFake(zeltest::TestGuid(aid), &live_);
      ValueRecord record(aid, zelReferenceType);
      record.TakeCellReferences();
      ASSERT_EQ(record.WriteReferenceCell({zeltest::TestGuid(aid), object.Get()}), S_OK);
      ASSERT_EQ(list.Append(std::move(record)), S_OK);
    }
    EXPECT_EQ(live_, 5);
    list.Erase(1);
    EXPECT_EQ(live_, 4);
    ValueList other;
    other = std::move(list);
    EXPECT_EQ(live_, 4);
    other.Erase(0);
    EXPECT_EQ(live_, 3);
  }
  EXPECT_EQ(live_, 0);
}

}  // namespace
