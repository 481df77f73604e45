/*
 * Exercises the typed record that stores one attribute value, from construction and filling
 * through moves, typed access, string storage and object references. Most checks compare a result
 * code and then the text that Describe makes of the record, such as "4:\"kept\"", so a changed
 * type and a changed value both show. The later tests use a fixture whose counter follows the
 * lifetime of fake objects. They combine that counter with reference counts to show when a record
 * keeps an object alive, which it does only between TakeCellReferences and DropCellReferences or
 * its own end.
 */
#include "model/value_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comrt/runtime.h"
#include "model/value_operations.h"
#include "tests/model/value_test_support.h"
#include "tests/support/module_test.h"

namespace {

using zeltest::Describe;
using zeltest::FakeObject;
using zeltest::FakeOwner;
using zeltest::MakeFake;
using zeltest::TestGuid;
using zelxml::ReferenceCell;
using zelxml::ValueRecord;

// Must not be all zero: a new GUID record starts as zeros, so storing this value leaves a visible
// change.
const GUID kSampleGuid = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

// The id is a fixed 7 because the tests that use this helper look only at type and value.
ValueRecord Make(zelAttributeType type) { return ValueRecord(7, type); }

TEST(ValueRecordTest, CreateGivesTheInitialValueOfEachType) {
  const struct {
    zelAttributeType type;
    // Expected Describe text: the numeric type code, a colon, then the value. An unsigned zero
    // reads "2:0u" and an array without elements "8:[]".
    std::string value;
  } kCases[] = {
      {zelUnspecifiedType, "0:nothing"},
      {zelI32Type, "1:0"},
      {zelU32Type, "2:0u"},
      {zelF64Type, "3:0"},
      {zelStringType, "4:\"\""},
      {zelReferenceType, "5:00000000-0000-0000-0000000000000000/-"},
      {zelGuidType, "6:00000000-0000-0000-0000000000000000"},
      {zelBlobType, "7:nothing"},
      {zelI32ArrayType, "8:[]"},
      {zelU32ArrayType, "9:[]"},
      {zelF64ArrayType, "10:[]"},
      {zelStringArrayType, "11:[]"},
      {zelReferenceArrayType, "12:[]"},
      {zelGuidArrayType, "13:[]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    ValueRecord record(42, c.type);
    EXPECT_EQ(record.AttributeId(), 42u);
    EXPECT_EQ(Describe(record), c.value);
    // Holding references is a separate state that starts off for the reference types too, until
    // TakeCellReferences is called.
    EXPECT_FALSE(record.HoldsCellReferences());
  }
}

TEST(ValueRecordTest, UnknownTypeCodeMakesAnUnspecifiedRecord) {
  // The highest type code is 13, so 14 is the first one past the end. The next case, 257, would
  // turn into 1, the I32 code, if it were cut to one byte before the range check, and -1 covers
  // the side below zero.
  EXPECT_EQ(ValueRecord(1, static_cast<zelAttributeType>(14)).Type(), zelUnspecifiedType);
  EXPECT_EQ(ValueRecord(1, static_cast<zelAttributeType>(257)).Type(), zelUnspecifiedType);
  EXPECT_EQ(ValueRecord(1, static_cast<zelAttributeType>(-1)).Type(), zelUnspecifiedType);
}

TEST(ValueRecordTest, BlankRecordIsFilledOnce) {
  // A default-constructed record has id 0 and no type, and gets both later through Fill.
  ValueRecord record;
  EXPECT_EQ(record.AttributeId(), 0u);
  EXPECT_EQ(record.Type(), zelUnspecifiedType);
  // Fill reports an unknown code, where the constructor quietly makes an unspecified record. The
  // refusal must leave the record blank, or the valid Fill further down would fail.
  EXPECT_EQ(record.Fill(3, static_cast<zelAttributeType>(99)), E_INVALIDARG);
  EXPECT_EQ(record.Type(), zelUnspecifiedType);
  ASSERT_EQ(record.Fill(3, zelStringArrayType), S_OK);
  ASSERT_EQ(record.WriteArray(std::vector<std::u16string>{u"a", u"b"}), S_OK);
  EXPECT_EQ(record.AttributeId(), 3u);
  EXPECT_EQ(Describe(record), "11:[\"a\",\"b\"]");
  // The second Fill asks for a valid type, so the refusal comes from the record being filled
  // already. The id, type and strings of the first Fill have to survive it.
  EXPECT_EQ(record.Fill(4, zelI32Type), E_UNEXPECTED);
  EXPECT_EQ(Describe(record), "11:[\"a\",\"b\"]");
}

TEST(ValueRecordTest, MoveTransfersTheValue) {
  ValueRecord source = Make(zelStringType);
  ASSERT_EQ(source.StoreString(u"kept"), S_OK);
  ValueRecord moved(std::move(source));
  EXPECT_EQ(Describe(moved), "4:\"kept\"");
  // The target starts with another type and a sequence of its own, so the move assignment has to
  // replace the type along with the value and let the old sequence go.
  ValueRecord target = Make(zelI32ArrayType);
  ASSERT_EQ(target.WriteArray(std::vector<LONG>{1, 2}), S_OK);
  target = std::move(moved);
  EXPECT_EQ(target.Type(), zelStringType);
  EXPECT_EQ(Describe(target), "4:\"kept\"");
}

// Every typed record operation against every type: S_OK only for its own
// type, ZEL_E_TYPEMISMATCH otherwise with the value untouched. No operation
// converts, so a U32 array is neither readable nor writable as I32.
TEST(ValueRecordTest, EveryOperationRefusesEveryOtherType) {
  using Run = std::function<HRESULT(ValueRecord&)>;
  const struct {
    // More than a label for the trace: with_sample below finds the writing operations by the
    // prefixes "Store" and "Write", so a new writer needs one of them.
    const char* name;
    // The single type on which the operation must succeed; on the other thirteen it must be
    // refused.
    zelAttributeType type;
    // Takes the record by reference, so that a write stays visible to the Describe call after it.
    Run run;
  } kOperations[] = {
      {"StoreI32", zelI32Type, [](ValueRecord& r) { return r.StoreI32(-1); }},
      {"StoreU32", zelU32Type, [](ValueRecord& r) { return r.StoreU32(1); }},
      {"StoreF64", zelF64Type, [](ValueRecord& r) { return r.StoreF64(1.5); }},
      {"StoreGuid", zelGuidType, [](ValueRecord& r) { return r.StoreGuid(kSampleGuid); }},
      {"StoreString", zelStringType, [](ValueRecord& r) { return r.StoreString(u"x"); }},
      {"ReadI32", zelI32Type,
       [](ValueRecord& r) {
         // Only the result code is checked here, so the value read is left unused. The same goes
         // for the other readers in this table.
         LONG v;
         return r.ReadI32(&v);
       }},
      {"ReadU32", zelU32Type,
       [](ValueRecord& r) {
         ULONG v;
         return r.ReadU32(&v);
       }},
      {"ReadF64", zelF64Type,
       [](ValueRecord& r) {
         double v;
         return r.ReadF64(&v);
       }},
      {"ReadGuid", zelGuidType,
       [](ValueRecord& r) {
         GUID v;
         return r.ReadGuid(&v);
       }},
      {"ReadString", zelStringType,
       [](ValueRecord& r) {
         zelxml::StoredText v;
         return r.ReadString(&v);
       }},
      {"WriteReferenceCell", zelReferenceType,
       [](ValueRecord& r) {
         // The id is not null, so the written cell differs from the initial one even without an
         // object.
         return r.WriteReferenceCell({TestGuid(9), nullptr});
       }},
      {"ReadReferenceCell", zelReferenceType,
       [](ValueRecord& r) {
         // With a null owner the read looks nothing up, so it cannot alter the record it is
         // checked on.
         ReferenceCell c;
         return r.ReadReferenceCell(nullptr, &c);
       }},
      {"WriteArray<LONG>", zelI32ArrayType,
       [](ValueRecord& r) { return r.WriteArray(std::vector<LONG>{5}); }},
      {"WriteArray<ULONG>", zelU32ArrayType,
       [](ValueRecord& r) { return r.WriteArray(std::vector<ULONG>{5}); }},
      {"WriteArray<double>", zelF64ArrayType,
       [](ValueRecord& r) { return r.WriteArray(std::vector<double>{5}); }},
      {"WriteArray<string>", zelStringArrayType,
       [](ValueRecord& r) { return r.WriteArray(std::vector<std::u16string>{u"5"}); }},
      {"WriteArray<cell>", zelReferenceArrayType,
       [](ValueRecord& r) { return r.WriteArray(std::vector<ReferenceCell>{{}}); }},
      {"WriteArray<GUID>", zelGuidArrayType,
       [](ValueRecord& r) { return r.WriteArray(std::vector<GUID>{kSampleGuid}); }},
      {"ReadArray<LONG>", zelI32ArrayType,
       [](ValueRecord& r) {
         std::vector<LONG> v;
         return r.ReadArray(&v);
       }},
      {"ReadArray<ULONG>", zelU32ArrayType,
       [](ValueRecord& r) {
         std::vector<ULONG> v;
         return r.ReadArray(&v);
       }},
      {"ReadArray<double>", zelF64ArrayType,
       [](ValueRecord& r) {
         std::vector<double> v;
         return r.ReadArray(&v);
       }},
      {"ReadArray<string>", zelStringArrayType,
       [](ValueRecord& r) {
         std::vector<std::u16string> v;
         return r.ReadArray(&v);
       }},
      {"ReadArray<cell>", zelReferenceArrayType,
       [](ValueRecord& r) {
         std::vector<ReferenceCell> v;
         return r.ReadArray(nullptr, &v);
       }},
      {"ReadArray<GUID>", zelGuidArrayType,
       [](ValueRecord& r) {
         std::vector<GUID> v;
         return r.ReadArray(&v);
       }},
      {"ViewArray<LONG>", zelI32ArrayType,
       [](ValueRecord& r) {
         std::span<const LONG> v;
         return r.ViewArray(&v);
       }},
      {"ViewArray<ULONG>", zelU32ArrayType,
       [](ValueRecord& r) {
         std::span<const ULONG> v;
         return r.ViewArray(&v);
       }},
      {"ViewArray<double>", zelF64ArrayType,
       [](ValueRecord& r) {
         std::span<const double> v;
         return r.ViewArray(&v);
       }},
      {"ViewArray<string>", zelStringArrayType,
       [](ValueRecord& r) {
         std::span<const std::u16string> v;
         return r.ViewArray(&v);
       }},
      {"ViewArray<cell>", zelReferenceArrayType,
       [](ValueRecord& r) {
         std::span<const ReferenceCell> v;
         return r.ViewArray(&v);
       }},
      {"ViewArray<GUID>", zelGuidArrayType,
       [](ValueRecord& r) {
         std::span<const GUID> v;
         return r.ViewArray(&v);
       }},
  };
  // A value that differs from the initial one, so that a change would show.
  auto with_sample = [&](zelAttributeType type) {
    // Runs whichever writers match the type on a new record. For I32 that is StoreI32(-1), which
    // turns "1:0" into "1:-1"; for a reference array it is one empty cell, which already differs
    // from "12:[]". The unspecified and blob types have no operation in the table, so their
    // records stay at "nothing" and must refuse all of them.
    ValueRecord record = Make(type);
    for (const auto& op : kOperations) {
      const std::string name = op.name;
      if (op.type == type && (name.starts_with("Store") || name.starts_with("Write"))) {
        EXPECT_EQ(op.run(record), S_OK);
      }
    }
    return record;
  };
  // Relies on the type codes running from 0 to 13 without a gap, as the strings of the first test
  // show.
  for (int t = zelUnspecifiedType; t <= zelGuidArrayType; ++t) {
    const auto type = static_cast<zelAttributeType>(t);
    for (const auto& op : kOperations) {
      SCOPED_TRACE(std::string(op.name) + " on type " + std::to_string(t));
      // Built anew for each operation, so a wrongly accepted write cannot affect the checks that
      // follow it.
      ValueRecord record = with_sample(type);
      const std::string before = Describe(record);
      if (op.type == type) {
        EXPECT_EQ(op.run(record), S_OK);
      } else {
        EXPECT_EQ(op.run(record), ZEL_E_TYPEMISMATCH);
        // The code alone would not reveal an operation that changes the value first and reports
        // the mismatch afterwards.
        EXPECT_EQ(Describe(record), before);
      }
    }
  }
}

TEST(ValueRecordTest, ReadArrayCopiesTheSequence) {
  ValueRecord record = Make(zelStringArrayType);
  ASSERT_EQ(record.WriteArray(std::vector<std::u16string>{u"a&b", u"<c>"}), S_OK);
  // Starts with an element of its own to show that ReadArray replaces the contents of the target
  // and does not append to them.
  std::vector<std::u16string> copy = {u"old"};
  ASSERT_EQ(record.ReadArray(&copy), S_OK);
  // Changing the copy and then describing the record shows that the two share no storage.
  copy[0] = u"changed";
  EXPECT_EQ(Describe(record), "11:[\"a&b\",\"<c>\"]");
  EXPECT_EQ(copy, (std::vector<std::u16string>{u"changed", u"<c>"}));
}

TEST(ValueRecordTest, NullTextIsRefused) {
  ValueRecord record = Make(zelStringType);
  ASSERT_EQ(record.StoreString(u"kept"), S_OK);
  // The cast gives the null the type of a text pointer. The refusal comes before the stored string
  // is touched, so "kept" is still there.
  EXPECT_EQ(record.StoreString(static_cast<LPCOLESTR>(nullptr)), E_POINTER);
  EXPECT_EQ(Describe(record), "4:\"kept\"");
}

// A string is kept whole whatever it holds, and each store replaces the
// whole of the last one, whether longer or shorter; moving the record takes
// the string along. A text that is ASCII throughout is held in the ASCII
// form, any other in UTF-16, however it was stored. A terminator follows
// every view, the unstored string's too: GetString copies it along.
TEST(ValueRecordTest, StringsComeBackExactlyInTheirForm) {
  const struct {
    // The explicit length 11 keeps the inner nul and also takes the literal's own terminator as an
    // eleventh unit, so the text ends in a nul as well. Long and short texts alternate near the
    // end: 1000 units, then 1000 again, then one.
    std::u16string text;
    // The boundary lies between 0x7F and 0x80. In the text of 999 x's only the last unit, 0xFF, is
    // outside ASCII, so the whole text has to be looked at before the form is chosen.
    bool ascii;
  } kCases[] = {
      {u"", true},
      {u"a", true},
      {u"sixteen units ..", true},
      {std::u16string(u"nul\0inside", 11), true},
      {u"\x7F and \x01", true},
      {u"\u0080", false},
      {u"latin \u00E9", false},
      {u"\U0001F600 pair", false},
      {std::u16string(1000, u'x'), true},
      {std::u16string(999, u'x') + u'\u00FF', false},
      {u"b", true},
  };
  // One record serves all the cases, so each store has to replace what the case before it left
  // behind.
  ValueRecord record = Make(zelStringType);
  // HasString tells a string that was never stored from an empty one that was: reading works in
  // both states and gives empty text, but after storing u"" in the first case HasString is true.
  EXPECT_FALSE(record.HasString());
  zelxml::StoredText unstored;
  ASSERT_EQ(record.ReadString(&unstored), S_OK);
  EXPECT_TRUE(unstored.empty());
  EXPECT_EQ(zeltest::WideText(unstored), u"");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.size());
    ASSERT_EQ(record.StoreString(std::u16string_view(c.text)), S_OK);
    // Moving out and back covers both the move constructor and assignment to a record that has
    // just been moved from.
    ValueRecord moved(std::move(record));
    record = std::move(moved);
    EXPECT_TRUE(record.HasString());
    zelxml::StoredText read;
    ASSERT_EQ(record.ReadString(&read), S_OK);
    EXPECT_EQ(read.IsAscii(), c.ascii);
    EXPECT_EQ(zeltest::WideText(read), c.text);
    LPOLESTR copy = nullptr;
    ASSERT_EQ(zelxml::value_ops::GetString(record, &copy), S_OK);
    // Comparing size + 1 units takes in the terminator, and giving the length keeps a nul inside
    // the text from ending the comparison early.
    EXPECT_EQ(std::u16string(copy, c.text.size() + 1), c.text + u'\0');
    // GetString hands over a buffer from the COM task allocator, which the caller has to free.
    CoTaskMemFree(copy);

    // A copy of the view keeps the text and its form.
    ValueRecord copied = Make(zelStringType);
    ASSERT_EQ(copied.StoreString(read), S_OK);
    zelxml::StoredText again;
    ASSERT_EQ(copied.ReadString(&again), S_OK);
    EXPECT_EQ(again.IsAscii(), c.ascii);
    EXPECT_EQ(zeltest::WideText(again), c.text);
  }
  // Both forms of stored text are tried, since the type check must come first whichever form is
  // passed in.
  ValueRecord number = Make(zelI32Type);
  EXPECT_EQ(number.StoreString(zelxml::StoredText::Ascii("text")), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(number.StoreString(zelxml::StoredText::Wide(u"\u00E9")), ZEL_E_TYPEMISMATCH);
}

class ValueRecordReferenceTest : public zeltest::ModuleTest {
 protected:
  // Number of fake objects now alive. Each fake gets this address and updates the count, so it
  // reaches 0 only when the last reference to the last fake is gone.
  int live_ = 0;
};

// Resolution asks the owner only for cells that have an id and no object,
// fills what it finds, and leaves everything else as it was.
TEST_F(ValueRecordReferenceTest, ResolutionFillsOnlyCellsWithIdAndNoObject) {
  auto owned = MakeFake(TestGuid(1), &live_);
  auto cached = MakeFake(TestGuid(2), &live_);
  // The owner is given only the first object. The second is known to its cell alone, so a needless
  // lookup for it would show up in the owner's list.
  FakeOwner owner;
  owner.Own(owned.Get());
  ValueRecord record = Make(zelReferenceArrayType);
  // One cell for each case: no id, an id the owner can find, an id with its object already
  // present, and an id that nobody knows.
  ASSERT_EQ(record.WriteArray(std::vector<ReferenceCell>{{GUID_NULL, nullptr},
                                                         {TestGuid(1), nullptr},
                                                         {TestGuid(2), cached.Get()},
                                                         {TestGuid(3), nullptr}}),
            S_OK);

  std::vector<ReferenceCell> cells;
  ASSERT_EQ(record.ReadArray(nullptr, &cells), S_OK);  // no owner: nothing resolves
  EXPECT_EQ(cells[1].object, nullptr);

  ASSERT_EQ(record.ReadArray(&owner, &cells), S_OK);
  // The order of the lookups follows the order of the cells, and the null id and the cell with an
  // object are passed over.
  EXPECT_EQ(owner.lookups, (std::vector<GUID>{TestGuid(1), TestGuid(3)}));
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_TRUE(IsNullGuid(cells[0].object_id));
  EXPECT_EQ(cells[0].object, nullptr);
  EXPECT_EQ(cells[1].object, static_cast<IzelObject*>(owned.Get()));
  EXPECT_EQ(cells[2].object, static_cast<IzelObject*>(cached.Get()));
  EXPECT_EQ(cells[3].object_id, TestGuid(3));
  EXPECT_EQ(cells[3].object, nullptr);
  // The cache sits in the record: a second read asks only for the missing id.
  owner.lookups.clear();
  ASSERT_EQ(record.ReadArray(&owner, &cells), S_OK);
  EXPECT_EQ(owner.lookups, (std::vector<GUID>{TestGuid(3)}));
  // Resolution takes no reference: the test's and the owner's only.
  EXPECT_EQ(owned->References(), 2u);
}

TEST_F(ValueRecordReferenceTest, SingleCellResolvesOnRead) {
  auto owned = MakeFake(TestGuid(1), &live_);
  FakeOwner owner;
  owner.Own(owned.Get());
  ValueRecord record = Make(zelReferenceType);
  ASSERT_EQ(record.WriteReferenceCell({TestGuid(1), nullptr}), S_OK);
  ReferenceCell cell;
  ASSERT_EQ(record.ReadReferenceCell(&owner, &cell), S_OK);
  EXPECT_EQ(cell.object_id, TestGuid(1));
  EXPECT_EQ(cell.object, static_cast<IzelObject*>(owned.Get()));
  // Writing an empty cell must also clear the object cached by the read before it; otherwise the
  // next read would still return it.
  ASSERT_EQ(record.WriteReferenceCell({}), S_OK);
  ASSERT_EQ(record.ReadReferenceCell(&owner, &cell), S_OK);
  EXPECT_TRUE(IsNullGuid(cell.object_id));
  EXPECT_EQ(cell.object, nullptr);
}

// A record that holds cell references keeps its objects alive through every
// write, resolution and move, and releases them when it is destroyed.
TEST_F(ValueRecordReferenceTest, HeldReferencesFollowTheCells) {
  auto first = MakeFake(TestGuid(1), &live_);
  auto second = MakeFake(TestGuid(2), &live_);
  FakeOwner owner;
  owner.Own(second.Get());
  {
    // The inner block ends the life of both the record and the one moved from it, so the count
    // after the block shows what their destruction gives back.
    ValueRecord record = Make(zelReferenceType);
    ASSERT_EQ(record.WriteReferenceCell({TestGuid(1), first.Get()}), S_OK);
    record.TakeCellReferences();
    record.TakeCellReferences();  // a second take adds nothing
    // One reference belongs to the test and one to the record, although the take was called twice.
    EXPECT_EQ(first->References(), 2u);
    // The new cell has an id but no object yet, so the write only releases the first object. The
    // second is picked up when it is resolved below.
    ASSERT_EQ(record.WriteReferenceCell({TestGuid(2), nullptr}), S_OK);
    EXPECT_EQ(first->References(), 1u);
    record.ResolveReferences(&owner);
    EXPECT_EQ(second->References(), 3u);  // test, owner, record
    // The reference goes over with the cell: a move that added one would give 4, and one that lost
    // it would give 2.
    ValueRecord moved(std::move(record));
    EXPECT_EQ(second->References(), 3u);
  }
  EXPECT_EQ(second->References(), 2u);

  first.Reset();  // the record gave its reference back when the cell changed
  EXPECT_EQ(live_, 1);
  ValueRecord array = Make(zelReferenceArrayType);
  // Taken while the array is still empty. From here on each write takes references for its cells
  // by itself.
  array.TakeCellReferences();
  {
    auto named = MakeFake(TestGuid(3), &live_);
    ASSERT_EQ(array.WriteArray(std::vector<ReferenceCell>{{TestGuid(3), named.Get()}}), S_OK);
  }
  EXPECT_EQ(live_, 2);  // the record alone keeps the named object alive
  // Replacing the sequence with an empty one releases the objects of the old cells, here the last
  // reference to the named one.
  ASSERT_EQ(array.WriteArray(std::vector<ReferenceCell>{}), S_OK);
  EXPECT_EQ(live_, 1);
  {
    auto named = MakeFake(TestGuid(4), &live_);
    ASSERT_EQ(array.WriteArray(std::vector<ReferenceCell>{{TestGuid(4), named.Get()}}), S_OK);
  }
  // Assigning over the record must release its cells like destruction does, even though the new
  // value has no references. The object still counted is the second one.
  array = Make(zelI32Type);
  EXPECT_EQ(live_, 1);
}

// Dropping hands the references back and forgets the cached objects (the
// ids stay), so a cell never points at an object it no longer keeps alive.
TEST_F(ValueRecordReferenceTest, DropReleasesAndForgetsTheObjects) {
  ValueRecord record = Make(zelReferenceArrayType);
  record.TakeCellReferences();
  {
    auto named = MakeFake(TestGuid(1), &live_);
    // The named object leaves scope right after this write, so only the record's reference keeps
    // the count at 1 below.
    ASSERT_EQ(record.WriteArray(std::vector<ReferenceCell>{{TestGuid(1), named.Get()}, {}}), S_OK);
  }
  EXPECT_EQ(live_, 1);
  record.DropCellReferences();
  // With the flag off and the pointers cleared, the ids alone remain, and a later read with an
  // owner can look them up again.
  EXPECT_FALSE(record.HoldsCellReferences());
  EXPECT_EQ(live_, 0);
  EXPECT_EQ(Describe(record),
            "12:[00000001-0000-0000-0000000000000000/-,00000000-0000-0000-0000000000000000/-]");
}

// One element in or out: a held cell takes its reference on the way in and
// gives it back on the way out; the other elements keep their order, and a
// sequence of another type or an index past the end is refused.
TEST_F(ValueRecordReferenceTest, AppendAndEraseOneElementAtATime) {
  ValueRecord record = Make(zelReferenceArrayType);
  record.TakeCellReferences();
  {
    auto named = MakeFake(TestGuid(1), &live_);
    ASSERT_EQ(record.AppendElement(ReferenceCell{TestGuid(1), named.Get()}), S_OK);
    ASSERT_EQ(record.AppendElement(ReferenceCell{}), S_OK);
    ASSERT_EQ(record.AppendElement(ReferenceCell{TestGuid(2), nullptr}), S_OK);
    // The test holds one reference and the appended cell the other.
    EXPECT_EQ(named->References(), 2u);
  }
  EXPECT_EQ(live_, 1);  // kept by its cell
  // The array has three elements, so 3 is the first index past the end.
  EXPECT_EQ(record.EraseElement<ReferenceCell>(3), E_INVALIDARG);
  // Erasing the first cell drops the last reference to its object. The empty cell and the cell
  // with id 2 move up and keep their order.
  ASSERT_EQ(record.EraseElement<ReferenceCell>(0), S_OK);
  EXPECT_EQ(live_, 0);
  EXPECT_EQ(Describe(record),
            "12:[00000000-0000-0000-0000000000000000/-,00000002-0000-0000-0000000000000000/-]");
  // The element type given must match the record's array type exactly, for adding and erasing
  // alike.
  EXPECT_EQ(record.AppendElement(LONG{5}), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(record.EraseElement<GUID>(0), ZEL_E_TYPEMISMATCH);

  ValueRecord numbers = Make(zelI32ArrayType);
  EXPECT_EQ(numbers.EraseElement<LONG>(0), E_INVALIDARG);  // no sequence yet
  // The first append starts the sequence that was absent a moment ago. Erasing index 1 then
  // removes the 5 and leaves 4 and 6.
  for (LONG value : {4, 5, 6}) ASSERT_EQ(numbers.AppendElement(value), S_OK);
  ASSERT_EQ(numbers.EraseElement<LONG>(1), S_OK);
  std::vector<LONG> read;
  ASSERT_EQ(numbers.ReadArray(&read), S_OK);
  EXPECT_EQ(read, (std::vector<LONG>{4, 6}));
}

}  // namespace
