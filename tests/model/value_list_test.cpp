#include "model/value_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/model/value_test_support.h"
#include "tests/support/module_test.h"

namespace {

using zelxml::RecordView;
using zelxml::ReferenceCell;
using zelxml::ShapeRef;
using zelxml::ValueList;
using zelxml::ValueRecord;
using zelxml::ValueShape;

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

std::u16string TextOf(const RecordView& record) {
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
      RecordView added;
      ASSERT_EQ(list.Append(StringRecord(aid), &added), S_OK);
      EXPECT_TRUE(added == list.back());
    }
    ASSERT_EQ(list.Erase(c.erased), S_OK);
    EXPECT_EQ(Ids(list), c.left);
    for (ULONG aid : c.left) EXPECT_EQ(TextOf(list.Find(aid)), TextOf(StringRecord(aid)));
    EXPECT_FALSE(list.Find(42));
    EXPECT_EQ(list.PositionOf(42), list.size());
    ValueList moved;
    moved = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Ids(moved), c.left);
    list = std::move(moved);
    EXPECT_EQ(Ids(list), c.left);
  }
}

// Records of every size and alignment keep their values when an earlier one
// goes (the later ones move to the offsets of the shape without it) and when
// one is renumbered.
TEST(ValueListTest, ErasingAndRenumberingKeepTheOtherValues) {
  const auto fill = [](ValueList* list) {
    RecordView added;
    ASSERT_EQ(list->Emplace(1, zelI32Type, &added), S_OK);
    ASSERT_EQ(added.StoreI32(-7), S_OK);
    ASSERT_EQ(list->Emplace(2, zelF64Type, &added), S_OK);
    ASSERT_EQ(added.StoreF64(2.5), S_OK);
    ASSERT_EQ(list->Emplace(3, zelU32Type, &added), S_OK);
    ASSERT_EQ(added.StoreU32(9), S_OK);
    ASSERT_EQ(list->Emplace(4, zelGuidType, &added), S_OK);
    ASSERT_EQ(added.StoreGuid(zeltest::TestGuid(4)), S_OK);
    ASSERT_EQ(list->Append(StringRecord(5)), S_OK);
    ASSERT_EQ(list->Emplace(6, zelI32Type, &added), S_OK);
    ASSERT_EQ(added.StoreI32(6), S_OK);
  };
  const auto describe = [](const ValueList& list) {
    std::vector<std::string> values;
    for (const auto& record : list) values.push_back(zeltest::Describe(*record));
    return values;
  };
  ValueList full;
  fill(&full);
  const std::vector<std::string> all = describe(full);
  for (std::size_t position = 0; position < all.size(); ++position) {
    SCOPED_TRACE(position);
    ValueList list;
    fill(&list);
    ASSERT_EQ(list.Erase(position), S_OK);
    std::vector<std::string> expected = all;
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(position));
    EXPECT_EQ(describe(list), expected);

    ValueList renumbered;
    fill(&renumbered);
    ASSERT_EQ(renumbered.Renumber(position, 40), S_OK);
    EXPECT_EQ(renumbered[position].AttributeId(), 40u);
    EXPECT_EQ(describe(renumbered), all);
    EXPECT_TRUE(renumbered.Find(40) == renumbered[position]);
  }
}

// Lists of one root filled in the same order share a shape, also after the
// same erase or renumbering; a list keeps its shape alive after the root's
// holder let go.
TEST(ValueListTest, ListsOfOneRootShareShapes) {
  ShapeRef root = ValueShape::NewRoot();
  ASSERT_TRUE(root);
  ValueList first(root);
  ValueList second(root);
  for (ValueList* list : {&first, &second}) {
    RecordView added;
    ASSERT_EQ(list->Emplace(1, zelI32Type, &added), S_OK);
    ASSERT_EQ(list->Append(StringRecord(2)), S_OK);
    ASSERT_EQ(list->Emplace(3, zelReferenceType, &added), S_OK);
  }
  EXPECT_EQ(&first.Shape(), &second.Shape());
  ASSERT_EQ(first.Erase(1), S_OK);
  ASSERT_EQ(second.Erase(1), S_OK);
  EXPECT_EQ(&first.Shape(), &second.Shape());
  ASSERT_EQ(first.Renumber(0, 7), S_OK);
  ASSERT_EQ(second.Renumber(0, 7), S_OK);
  EXPECT_EQ(&first.Shape(), &second.Shape());
  EXPECT_EQ(first.Root(), root.get());

  ValueList apart;  // no root: a root of its own
  RecordView added;
  ASSERT_EQ(apart.Emplace(7, zelI32Type, &added), S_OK);
  EXPECT_NE(apart.Root(), root.get());

  root = ShapeRef();
  EXPECT_EQ(Ids(first), (std::vector<ULONG>{7, 3}));
  first.clear();
  EXPECT_EQ(first.Root(), second.Root());  // clear keeps the root
}

// Lists longer than a shared shape: in any order of ids, with a duplicate
// id, every value keeps its place through the growth of the private shape,
// Find gives the first record of an id through its index, and erasing,
// renumbering and taking the last record keep the rest. Two such lists of
// one root share no shape; clear returns to the root.
TEST(ValueListTest, LongListsKeepOrderValuesAndLookups) {
  constexpr ULONG kCount = 3 * ValueShape::kMaxSharedFields + 5;
  std::vector<ULONG> ascending;
  for (ULONG aid = 1; aid <= kCount; ++aid) ascending.push_back(aid);
  std::vector<ULONG> descending(ascending.rbegin(), ascending.rend());
  std::vector<ULONG> mixed;  // odd ids up, then even ids down
  for (ULONG aid = 1; aid <= kCount; aid += 2) mixed.push_back(aid);
  for (ULONG aid = kCount - kCount % 2; aid >= 2; aid -= 2) mixed.push_back(aid);
  ShapeRef root = ValueShape::NewRoot();
  ASSERT_TRUE(root);
  for (const std::vector<ULONG>& order : {ascending, descending, mixed}) {
    SCOPED_TRACE(order.front());
    // Strings, i32s and GUIDs in turn: every alignment in the payload.
    const auto add = [&order](ValueList* list, std::size_t i) {
      RecordView added;
      if (i % 3 == 0) {
        EXPECT_EQ(list->Append(StringRecord(order[i]), &added), S_OK);
      } else if (i % 3 == 1) {
        EXPECT_EQ(list->Emplace(order[i], zelI32Type, &added), S_OK);
        EXPECT_EQ(added.StoreI32(static_cast<LONG>(i)), S_OK);
      } else {
        EXPECT_EQ(list->Emplace(order[i], zelGuidType, &added), S_OK);
        EXPECT_EQ(added.StoreGuid(zeltest::TestGuid(static_cast<std::uint32_t>(i))), S_OK);
      }
      return zeltest::Describe(*added);
    };
    ValueList list(root);
    ValueList other(root);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < order.size(); ++i) {
      expected.push_back(add(&list, i));
      add(&other, i);
    }
    ASSERT_EQ(list.Emplace(order[5], zelU32Type, nullptr), S_OK);  // a second record of an id
    expected.push_back(zeltest::Describe(*list.back()));
    EXPECT_TRUE(list.Shape().IsPrivate());
    EXPECT_NE(&list.Shape(), &other.Shape());
    EXPECT_EQ(list.Root(), root.get());
    const auto describe = [&list] {
      std::vector<std::string> values;
      for (const auto& record : list) values.push_back(zeltest::Describe(*record));
      return values;
    };
    EXPECT_EQ(describe(), expected);
    for (std::size_t i = 0; i < order.size(); ++i) {
      ASSERT_EQ(list.PositionOf(order[i]), i);
    }
    EXPECT_FALSE(list.Find(kCount + 1));

    // Erasing the first record of the duplicated id leaves the second one.
    ASSERT_EQ(list.Erase(5), S_OK);
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(describe(), expected);
    EXPECT_EQ(list.PositionOf(order[5]), list.size() - 1);
    EXPECT_EQ(list.PositionOf(order[6]), 5u);
    ASSERT_EQ(list.Erase(list.size() - 1), S_OK);  // the last one
    expected.pop_back();
    EXPECT_FALSE(list.Find(order[5]));
    ASSERT_EQ(list.Renumber(7, kCount + 1), S_OK);
    EXPECT_EQ(list.PositionOf(kCount + 1), 7u);
    EXPECT_FALSE(list.Find(order[8]));
    ASSERT_EQ(list.Append(StringRecord(order[8])), S_OK);  // the index learns a new record
    EXPECT_EQ(list.PositionOf(order[8]), list.size() - 1);
    ValueRecord taken;
    list.PopBack(&taken);
    EXPECT_EQ(taken.AttributeId(), order[8]);
    EXPECT_FALSE(list.Find(order[8]));
    EXPECT_EQ(describe(), expected);

    list.clear();
    EXPECT_EQ(&list.Shape(), root.get());
  }
}

TEST(ValueListTest, ReservedRoomKeepsRecordsInPlace) {
  ValueList list;
  ASSERT_EQ(list.Reserve(3), S_OK);
  RecordView first;
  ASSERT_EQ(list.Append(StringRecord(1), &first), S_OK);
  const void* place = first.Place();
  ASSERT_EQ(list.Append(StringRecord(2)), S_OK);
  ASSERT_EQ(list.Append(StringRecord(3)), S_OK);
  EXPECT_EQ(list[0].Place(), place);
  EXPECT_EQ(list.Reserve(2), S_OK);  // already room: nothing moves
  EXPECT_EQ(list[0].Place(), place);
  EXPECT_EQ(list.Reserve(std::size_t{1} << 40), E_OUTOFMEMORY);
  EXPECT_EQ(Ids(list), (std::vector<ULONG>{1, 2, 3}));
  ValueList like;
  ASSERT_EQ(like.ReserveLike(list), S_OK);
  for (ULONG aid = 1; aid <= 3; ++aid) {
    RecordView added;
    ASSERT_EQ(like.Append(StringRecord(aid), &added), S_OK);
    if (aid == 1) place = added.Place();
  }
  EXPECT_EQ(like[0].Place(), place);
}

// A list with an area keeps its first records there, allocating nothing;
// past the area's room it moves them all into a block of its own, values
// intact, and leaves the area alone. Assigning a list to an empty one with
// an area moves the records into the area when they fit.
TEST(ValueListTest, AreaHoldsTheFirstRecords) {
  // A header and three strings' block pointers.
  constexpr std::uint32_t kAreaBytes = zelxml::kPayloadHeaderSize + 3 * 8;
  alignas(8) std::byte area[kAreaBytes];
  const auto in_area = [&](const RecordView& record) {
    const auto* at = static_cast<const std::byte*>(record.Place());
    return at >= area && at < area + sizeof area;
  };
  ShapeRef root = ValueShape::NewRoot();
  ASSERT_TRUE(root);
  {
    ValueList list(root, area, kAreaBytes);
    for (ULONG aid = 1; aid <= 3; ++aid) {
      RecordView added;
      ASSERT_EQ(list.Append(StringRecord(aid), &added), S_OK);
      EXPECT_TRUE(in_area(added));
    }
    ASSERT_EQ(list.Reserve(0), S_OK);
    EXPECT_TRUE(in_area(list[0]));
    ASSERT_EQ(list.Append(StringRecord(4)), S_OK);
    EXPECT_FALSE(in_area(list[0]));
    EXPECT_EQ(Ids(list), (std::vector<ULONG>{1, 2, 3, 4}));
    for (ULONG aid = 1; aid <= 4; ++aid) {
      EXPECT_EQ(TextOf(list.Find(aid)), TextOf(StringRecord(aid)));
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
    ValueList list(root, area, kAreaBytes);
    list = std::move(from);
    EXPECT_TRUE(from.empty());
    ASSERT_EQ(list.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(in_area(list[0]), c.into_area);
    }
    for (ULONG aid = 1; aid <= c.count; ++aid) {
      EXPECT_EQ(TextOf(list.Find(aid)), TextOf(StringRecord(aid)));
    }
  }
}

class ValueListReferenceTest : public zeltest::ModuleTest {
 protected:
  // A reference record naming a new fake object, holding its reference.
  ValueRecord HeldReference(ULONG aid) {
    auto object = zeltest::MakeFake(zeltest::TestGuid(aid), &live_);
    ValueRecord record(aid, zelReferenceType);
    record.TakeCellReferences();
    EXPECT_EQ(record.WriteReferenceCell({zeltest::TestGuid(aid), object.Get()}), S_OK);
    return record;
  }

  int live_ = 0;
};

// Records of a list that holds cell references release them exactly once,
// whether they leave by Erase, by clear or with the list, after any number
// of moves.
TEST_F(ValueListReferenceTest, HeldObjectsAreReleasedOnce) {
  {
    ValueList list;
    ASSERT_EQ(list.TakeCellReferences(), S_OK);
    for (ULONG aid = 1; aid <= 5; ++aid) ASSERT_EQ(list.Append(HeldReference(aid)), S_OK);
    EXPECT_EQ(live_, 5);
    ASSERT_EQ(list.Erase(1), S_OK);
    EXPECT_EQ(live_, 4);
    ValueList other;
    other = std::move(list);
    EXPECT_EQ(live_, 4);
    ASSERT_EQ(other.Erase(0), S_OK);
    EXPECT_EQ(live_, 3);
    ValueRecord last;
    other.PopBack(&last);
    EXPECT_TRUE(last.HoldsCellReferences());
    EXPECT_EQ(live_, 3);
    other.clear();
    EXPECT_EQ(live_, 1);
  }
  EXPECT_EQ(live_, 0);
}

// The mode is the list's: a record that joins takes it (a held record gives
// its references back to a list that holds none, a plain one takes them in
// a list that holds), and switching the list switches every record.
TEST_F(ValueListReferenceTest, RecordsTakeTheModeOfTheList) {
  auto kept = zeltest::MakeFake(zeltest::TestGuid(9), &live_);
  ValueList list;
  ASSERT_EQ(list.Append(HeldReference(1)), S_OK);
  EXPECT_EQ(live_, 1);  // only kept: the appended record gave its reference back
  EXPECT_FALSE(list[0].HoldsCellReferences());
  EXPECT_EQ(list[0].StoredCell().object, nullptr);
  EXPECT_EQ(list[0].StoredCell().object_id, zeltest::TestGuid(1));

  ValueRecord plain(2, zelReferenceType);
  ASSERT_EQ(plain.WriteReferenceCell({zeltest::TestGuid(9), kept.Get()}), S_OK);
  ASSERT_EQ(list.TakeCellReferences(), S_OK);
  const ULONG before = kept->References();
  ASSERT_EQ(list.Append(std::move(plain)), S_OK);
  EXPECT_TRUE(list[1].HoldsCellReferences());
  EXPECT_EQ(kept->References(), before + 1);
  list.DropCellReferences();
  EXPECT_EQ(kept->References(), before);
  EXPECT_FALSE(list[1].HoldsCellReferences());
  EXPECT_EQ(list[1].StoredCell().object, nullptr);
}

}  // namespace
