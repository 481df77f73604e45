/*
 * Checks the enumerators that walk a live collection of ids, running one set of cases over a
 * vector of records, a map keyed by number and a map keyed by GUID. Each form supplies the
 * collection, the enumerator and the id for number n, so the cases speak only of numbers. The
 * fixture holds an owner with the collection inside it; a case fills it, makes enumerators over
 * it, changes it between calls and compares what is handed out. Two further cases use hand-picked
 * keys where the map's order matters, and the last covers the maker's argument checks.
 */
#include "model/cursor_enumerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/dce_guid_less.h"
#include "model/id_enumerators.h"
#include "tests/model/test_owner.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zelxml::MakeCursorEnumerator;

// The three kinds of collection an id enumerator walks. Each form knows how
// to add and remove the element with number n; adding in ascending n keeps
// list order and key order the same.
struct Record {
  ULONG aid;
};
// Tells the enumerator how to get an id out of a vector element; the map forms need no such
// functor because their key is the id.
struct RecordId {
  ULONG operator()(const std::unique_ptr<Record>& record) const { return record->aid; }
};

struct RecordListForm {
  static constexpr const char* kName = "RecordList";
  using Collection = std::vector<std::unique_ptr<Record>>;
  using Enumerator = zelxml::ZelXmlEnumMetaAttributeID<Collection, RecordId>;
  static ULONG Id(int n) { return 100 + n; }
  static void Add(Collection& records, int n) {
    records.push_back(std::make_unique<Record>(Record{Id(n)}));
  }
  // Erasing closes the gap: later records move down one place and vector iterators from there on
  // become invalid. A map leaves its other elements where they are, so removal cases press this
  // form hardest.
  static void Remove(Collection& records, int n) {
    std::erase_if(records, [n](const auto& record) { return record->aid == Id(n); });
  }
};

struct IdTableForm {
  static constexpr const char* kName = "IdTable";
  using Collection = std::map<ULONG, int>;
  using Enumerator = zelxml::ZelXmlEnumMetaAttributeID<Collection>;
  static ULONG Id(int n) { return 100 + n; }
  static void Add(Collection& table, int n) { table.emplace(Id(n), n); }
  static void Remove(Collection& table, int n) { table.erase(Id(n)); }
};

struct GuidTableForm {
  static constexpr const char* kName = "GuidTable";
  using Collection = std::map<GUID, int, zelxml::DceGuidLess>;
  using Enumerator = zelxml::ZelXmlEnumID<Collection>;
  // The number goes into the first field, so n = 2 gives 0x1002 there and ascending n stays
  // ascending in the table.
  static GUID Id(int n) {
    return GUID{0x1000u + static_cast<ULONG>(n), 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
  }
  static void Add(Collection& table, int n) { table.emplace(Id(n), n); }
  static void Remove(Collection& table, int n) { table.erase(Id(n)); }
};

template <class Form>
class CursorEnumeratorTest : public zeltest::ModuleTest {
 protected:
  using Collection = typename Form::Collection;
  using Enumerator = typename Form::Enumerator;
  using Interface = typename Enumerator::Interface;
  using Element = typename Enumerator::Element;

  // The owner is a fixture member and would otherwise live until the fixture is destroyed, which
  // is after the base TearDown has run.
  void TearDown() override {
    owner_.Reset();
    zeltest::ModuleTest::TearDown();
  }

  // Adds numbers 0 to count - 1 without clearing first. A second call would append duplicates to
  // the vector but change nothing in the maps, so a case calls it once.
  void Fill(int count) {
    for (int n = 0; n < count; ++n) Form::Add(owner_->items, n);
  }
  // Passes the address of the owner's collection, so later changes to items are made to the very
  // collection being walked. EXPECT is used because ASSERT cannot return from a function with a
  // result.
  ComPtr<Interface> Make() {
    ComPtr<Interface> made;
    EXPECT_EQ(MakeCursorEnumerator<Enumerator>(owner_->Identity(), &owner_->items, made.Out()),
              S_OK);
    return made;
  }
  static std::vector<Element> Ids(std::initializer_list<int> numbers) {
    std::vector<Element> ids;
    for (int n : numbers) ids.push_back(Form::Id(n));
    return ids;
  }
  // Everything left, one Next(1) at a time.
  static std::vector<Element> Drain(Interface* enumerator) {
    // Stops at the first result other than S_OK, so a failure looks like the end here. The
    // enumerator is left at its end; a case that reads it again must Reset it.
    std::vector<Element> ids;
    Element id{};
    while (enumerator->Next(1, &id, nullptr) == S_OK) ids.push_back(id);
    return ids;
  }
  // A value that no form hands out, to see that nothing was written.
  static Element Untouched() {
    Element id{};
    std::memset(&id, 0xEE, sizeof id);
    return id;
  }

  // Must stay declared before owner_: the owner's initializer takes this flag's address, and
  // members are destroyed in reverse order, so the flag outlives the owner.
  bool owner_destroyed_ = false;
  ComPtr<zeltest::TestOwner<Collection>> owner_ = zeltest::MakeOwner<Collection>(&owner_destroyed_);
};

using Forms = ::testing::Types<RecordListForm, IdTableForm, GuidTableForm>;
// Names the cases after their form ("RecordList") rather than a number.
struct FormName {
  template <class Form>
  static std::string GetName(int) {
    return Form::kName;
  }
};
TYPED_TEST_SUITE(CursorEnumeratorTest, Forms, FormName);

TYPED_TEST(CursorEnumeratorTest, EmptyCollectionHandsOutNothing) {
  auto enumerator = this->Make();
  auto ids = std::vector(5, this->Untouched());
  // 99 is no count these calls could give, so a later 0 shows that Next wrote it.
  ULONG fetched = 99;
  EXPECT_EQ(enumerator->Next(1, ids.data(), nullptr), S_FALSE);
  EXPECT_EQ(ids[0], this->Untouched());
  EXPECT_EQ(enumerator->Next(5, ids.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(enumerator->Skip(1), S_FALSE);
  EXPECT_EQ(enumerator->Reset(), S_OK);
}

TYPED_TEST(CursorEnumeratorTest, NextChecksItsArgumentsInOrder) {
  this->Fill(3);
  struct Case {
    const char* name;
    ULONG count;
    bool with_elements;
    bool with_fetched;
    HRESULT expected;
    // Compared only when fetched is passed; 99 means that Next returned before writing to it.
    ULONG expected_fetched;
  };
  const Case kCases[] = {
      {"count 0 asks for nothing", 0, true, true, S_OK, 0},
      {"count 0 without fetched", 0, true, false, E_POINTER, 0},
      {"count 2 without fetched", 2, true, false, E_POINTER, 0},
      {"count 1 without fetched", 1, true, false, S_OK, 0},
      {"no elements", 1, false, true, E_POINTER, 99},
      {"no elements, count 2, no fetched", 2, false, false, E_POINTER, 0},
      {"count 2", 2, true, true, S_OK, 2},
  };
  // The rows show that fetched may be null only for a count of exactly 1, not for 0, and that
  // missing elements are refused before fetched is touched.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto enumerator = this->Make();
    typename TestFixture::Element ids[3] = {};
    ULONG fetched = 99;
    EXPECT_EQ(enumerator->Next(c.count, c.with_elements ? ids : nullptr,
                               c.with_fetched ? &fetched : nullptr),
              c.expected);
    if (c.with_fetched) {
      EXPECT_EQ(fetched, c.expected_fetched);
    }
  }
}

TYPED_TEST(CursorEnumeratorTest, UnattachedEnumeratorFails) {
  ComPtr<typename TestFixture::Enumerator> enumerator;
  // Created directly, without MakeCursorEnumerator, so it has no collection to walk. Calls that
  // need one give E_FAIL, while Skip(0) has nothing to move and succeeds.
  ASSERT_EQ(zelxml::CreateObject(&enumerator), S_OK);
  typename TestFixture::Element id{};
  ULONG fetched = 99;
  EXPECT_EQ(enumerator->Next(1, nullptr, &fetched), E_POINTER);  // the pointer check comes first
  EXPECT_EQ(enumerator->Next(1, &id, &fetched), E_FAIL);
  EXPECT_EQ(enumerator->Reset(), E_FAIL);
  EXPECT_EQ(enumerator->Skip(1), E_FAIL);
  EXPECT_EQ(enumerator->Skip(0), S_OK);
}

TYPED_TEST(CursorEnumeratorTest, HandsOutInOrderAndReportsShortCounts) {
  this->Fill(3);
  auto enumerator = this->Make();
  typename TestFixture::Element ids[5] = {};
  ULONG fetched = 0;
  // S_FALSE does not mean that nothing came: three of the five asked for are delivered, and only
  // fetched tells how many entries are valid.
  EXPECT_EQ(enumerator->Next(5, ids, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(std::vector(ids, ids + 3), this->Ids({0, 1, 2}));
  EXPECT_EQ(enumerator->Next(5, ids, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  EXPECT_EQ(enumerator->Reset(), S_OK);
  // Asking for exactly what is left gives S_OK; the end shows only at the following call.
  EXPECT_EQ(enumerator->Next(3, ids, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(enumerator->Next(1, ids, nullptr), S_FALSE);
}

TYPED_TEST(CursorEnumeratorTest, SkipReportsWhetherTheEndCameFirst) {
  this->Fill(3);
  struct Case {
    ULONG count;
    HRESULT expected;
    std::vector<int> left;
  };
  // With three elements, skipping 3 lands exactly on the end and is S_OK, while skipping 4 runs
  // past it and is S_FALSE. Both leave nothing to read.
  const Case kCases[] = {
      {0, S_OK, {0, 1, 2}},
      {2, S_OK, {2}},
      {3, S_OK, {}},
      {4, S_FALSE, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    auto enumerator = this->Make();
    EXPECT_EQ(enumerator->Skip(c.count), c.expected);
    std::vector<typename TestFixture::Element> left;
    for (int n : c.left) left.push_back(TypeParam::Id(n));
    EXPECT_EQ(this->Drain(enumerator.Get()), left);
  }
}

TYPED_TEST(CursorEnumeratorTest, CloneStartsAtThePositionAndMovesIndependently) {
  this->Fill(4);
  auto enumerator = this->Make();
  ASSERT_EQ(enumerator->Skip(2), S_OK);
  ComPtr<typename TestFixture::Interface> clone;
  ASSERT_EQ(enumerator->Clone(clone.Out()), S_OK);
  ASSERT_TRUE(clone);

  typename TestFixture::Element id{};
  ASSERT_EQ(clone->Next(1, &id, nullptr), S_OK);
  EXPECT_EQ(id, TypeParam::Id(2));
  // The clone has now passed 2 and 3, yet the original must still hand out both.
  ASSERT_EQ(clone->Skip(1), S_OK);
  EXPECT_EQ(this->Drain(enumerator.Get()), this->Ids({2, 3}));
  // Reset goes back to the start of the collection, not to the position where the clone was made.
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(this->Drain(clone.Get()), this->Ids({0, 1, 2, 3}));

  EXPECT_EQ(enumerator->Clone(nullptr), E_POINTER);
}

TYPED_TEST(CursorEnumeratorTest, LiveViewHandsOutElementsAddedAhead) {
  auto& items = this->owner_->items;
  // Made over an empty collection: at the end, and it stays there.
  auto late = this->Make();
  this->Fill(2);
  typename TestFixture::Element id{};
  EXPECT_EQ(late->Next(1, &id, nullptr), S_FALSE);

  auto enumerator = this->Make();
  // The position now stands on 1, so number 2 is added ahead of it and is handed out in turn.
  ASSERT_EQ(enumerator->Next(1, &id, nullptr), S_OK);
  TypeParam::Add(items, 2);
  EXPECT_EQ(this->Drain(enumerator.Get()), this->Ids({1, 2}));
  // The drain has reached the end, and an element appended after that is not picked up until
  // Reset.
  TypeParam::Add(items, 3);
  EXPECT_EQ(enumerator->Next(1, &id, nullptr), S_FALSE);

  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(this->Drain(enumerator.Get()), this->Ids({0, 1, 2, 3}));
  EXPECT_EQ(late->Reset(), S_OK);
  EXPECT_EQ(this->Drain(late.Get()), this->Ids({0, 1, 2, 3}));
}

TYPED_TEST(CursorEnumeratorTest, RemovingTheElementAtThePositionMovesOn) {
  auto& items = this->owner_->items;
  this->Fill(5);
  auto enumerator = this->Make();
  typename TestFixture::Element id{};
  ASSERT_EQ(enumerator->Next(1, &id, nullptr), S_OK);
  ComPtr<typename TestFixture::Interface> clone;
  // Both now stand on 1.
  ASSERT_EQ(enumerator->Clone(clone.Out()), S_OK);

  TypeParam::Remove(items, 1);  // the element both stand on
  typename TestFixture::Element ids[2] = {};
  // The refused call must not move the position: the next one still starts at 2.
  ASSERT_EQ(enumerator->Next(2, ids, nullptr), E_POINTER);
  ULONG fetched = 0;
  ASSERT_EQ(enumerator->Next(2, ids, &fetched), S_OK);
  EXPECT_EQ(std::vector(ids, ids + fetched), this->Ids({2, 3}));

  // Everything from the clone's position on goes, the enumerator's too.
  for (int n : {2, 3, 4}) TypeParam::Remove(items, n);
  // The clone has not been used since the first removal, so it must cope with losing 1 and
  // everything after it in a single step.
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  EXPECT_EQ(enumerator->Next(1, &id, nullptr), S_FALSE);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(this->Drain(enumerator.Get()), this->Ids({0}));
}

TYPED_TEST(CursorEnumeratorTest, EnumeratorKeepsItsOwnerAlive) {
  this->Fill(2);
  auto enumerator = this->Make();
  ComPtr<typename TestFixture::Interface> clone;
  ASSERT_EQ(enumerator->Clone(clone.Out()), S_OK);
  // From here only the enumerators' references keep the collection they read in existence.
  this->owner_.Reset();  // the client lets go of the owner
  EXPECT_FALSE(this->owner_destroyed_);
  EXPECT_EQ(this->Drain(enumerator.Get()), this->Ids({0, 1}));

  enumerator.Reset();
  EXPECT_FALSE(this->owner_destroyed_);  // the clone holds it too
  EXPECT_EQ(this->Drain(clone.Get()), this->Ids({0, 1}));
  clone.Reset();
  EXPECT_TRUE(this->owner_destroyed_);
}

TYPED_TEST(CursorEnumeratorTest, AnswersOnlyItsInterface) {
  auto enumerator = this->Make();
  ComPtr<IUnknown> identity;
  ASSERT_EQ(enumerator->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(identity.Get()), static_cast<void*>(enumerator.Get()));
  // Starts as a non-null value, so the null found afterwards shows that the failed query cleared
  // it.
  void* other = &other;
  EXPECT_EQ(enumerator->QueryInterface(IID_IPersist, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

class CursorEnumeratorKeysTest : public zeltest::ModuleTest {};

TEST_F(CursorEnumeratorKeysTest, KeysComeInTheTablesOrder) {
  using Table = std::map<GUID, int, zelxml::DceGuidLess>;
  // Field by field as unsigned values, not byte by byte.
  const GUID kLow = {0x00000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  // In little-endian memory 0x100 begins with byte 00 and kLow's 2 with byte 02, so a byte-by-byte
  // comparison would put this one first.
  const GUID kMiddle = {0x00000100, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  // Differs from kMiddle only in the last field; 0x80 taken as a signed byte would be negative and
  // sort before 0.
  const GUID kMiddleLater = {0x00000100, 0, 0, {0x80, 0, 0, 0, 0, 0, 0, 0}};
  // Would be negative as a signed 32-bit value and come first instead of last.
  const GUID kHigh = {0x80000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  auto owner = zeltest::MakeOwner<Table>();
  // Inserted out of order, so the sequence read back can come only from the table's comparison.
  for (const GUID& id : {kHigh, kMiddleLater, kLow, kMiddle}) owner->items.emplace(id, 0);

  ComPtr<IzelEnumID> enumerator;
  ASSERT_EQ(MakeCursorEnumerator<zelxml::ZelXmlEnumID<Table>>(owner->Identity(), &owner->items,
                                                              enumerator.Out()),
            S_OK);
  GUID ids[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(enumerator->Next(4, ids, &fetched), S_OK);
  EXPECT_EQ(std::vector(ids, ids + fetched), (std::vector{kLow, kMiddle, kMiddleLater, kHigh}));
}

TEST_F(CursorEnumeratorKeysTest, KeyAddedBehindThePositionWaitsForReset) {
  using Table = std::map<ULONG, int>;
  using Enumerator = zelxml::ZelXmlEnumMetaAttributeID<Table>;
  auto owner = zeltest::MakeOwner<Table>();
  for (ULONG id : {10u, 20u, 30u}) owner->items.emplace(id, 0);
  ComPtr<IzelEnumAttributeID> enumerator;
  ASSERT_EQ(MakeCursorEnumerator<Enumerator>(owner->Identity(), &owner->items, enumerator.Out()),
            S_OK);

  ULONG ids[5] = {};
  ASSERT_EQ(enumerator->Next(1, ids, nullptr), S_OK);  // 10; the position is 20
  owner->items.emplace(15, 0);                         // behind
  owner->items.emplace(25, 0);                         // ahead
  ULONG fetched = 0;
  // Five are asked for but only 20, 25 and 30 lie ahead, hence S_FALSE; 15 sorts before the
  // position and is passed over.
  EXPECT_EQ(enumerator->Next(5, ids, &fetched), S_FALSE);
  EXPECT_EQ(std::vector(ids, ids + fetched), (std::vector<ULONG>{20, 25, 30}));
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(enumerator->Next(5, ids, &fetched), S_OK);
  EXPECT_EQ(std::vector(ids, ids + fetched), (std::vector<ULONG>{10, 15, 20, 25, 30}));
}

TEST_F(CursorEnumeratorKeysTest, MakerRefusesMissingArguments) {
  using Table = std::map<ULONG, int>;
  using Enumerator = zelxml::ZelXmlEnumMetaAttributeID<Table>;
  auto owner = zeltest::MakeOwner<Table>();
  IzelEnumAttributeID* out = nullptr;
  // Each call leaves out one argument; when the collection or the owner is missing, out stays
  // null, so the caller has nothing to release.
  EXPECT_EQ(MakeCursorEnumerator<Enumerator>(owner->Identity(), &owner->items, nullptr), E_POINTER);
  EXPECT_EQ(MakeCursorEnumerator<Enumerator>(owner->Identity(), nullptr, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(MakeCursorEnumerator<Enumerator>(nullptr, &owner->items, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
