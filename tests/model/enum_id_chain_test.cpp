/*
 * Tests an IzelEnumID that joins a list of other id enumerators into one sequence. The tests build
 * sub-enumerators over small tables, or use one that fails, pass them to MakeEnumIDChain and check
 * the ids, counts and statuses that come back. Two positions matter: the chain remembers which
 * sub-enumerator it is on, while the place within a sub-enumerator belongs to that sub-enumerator
 * and is shared with any clone of the chain. The fixture holds the table owners until TearDown, so
 * the tables last as long as a test runs.
 */
#include "model/enum_id_chain.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "model/dce_guid_less.h"
#include "model/id_enumerators.h"
#include "tests/model/test_owner.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zelxml::MakeEnumIDChain;
using Table = std::map<GUID, int, zelxml::DceGuidLess>;
using Owner = zeltest::TestOwner<Table>;
using SubEnumerators = zelxml::ZelXmlEnumIDChain::SubEnumerators;

constexpr GUID kA = {0xA, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr GUID kB = {0xB, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr GUID kC = {0xC, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// A sub-enumerator that fails every call with E_UNEXPECTED and counts them.
class FailingEnum final : public zelxml::ComObject<FailingEnum, IzelEnumID> {
 public:
  static constexpr zelxml::InterfaceEntry<FailingEnum> kInterfaces[] = {
      zelxml::Expose<FailingEnum, IzelEnumID>()};
  HRESULT Next(ULONG, GUID*, ULONG*) override { return Failed(); }
  HRESULT Skip(ULONG) override { return Failed(); }
  HRESULT Reset() override { return Failed(); }
  HRESULT Clone(IzelEnumID**) override { return Failed(); }
  int calls = 0;

 private:
  HRESULT Failed() {
    ++calls;
    return E_UNEXPECTED;
  }
};

class EnumIDChainTest : public zeltest::ModuleTest {
 protected:
  // The owners are let go before the base TearDown runs; left to the destructor of owners_, they
  // would still be held while it does its work.
  void TearDown() override {
    owners_.clear();
    zeltest::ModuleTest::TearDown();
  }

  // An id enumerator over a new table holding ids; the test keeps the table's
  // owner so that it can change the table.
  ComPtr<IzelEnumID> Sub(std::initializer_list<GUID> ids) {
    owners_.push_back(zeltest::MakeOwner<Table>());
    Owner* owner = owners_.back().Get();
    // The map sorts by DceGuidLess and drops duplicates, so the ids come out in key order, not in
    // the order of the list.
    for (const GUID& id : ids) owner->items.emplace(id, 0);
    ComPtr<IzelEnumID> sub;
    EXPECT_EQ(zelxml::MakeCursorEnumerator<zelxml::ZelXmlEnumID<Table>>(owner->Identity(),
                                                                        &owner->items, sub.Out()),
              S_OK);
    return sub;
  }
  static ComPtr<IzelEnumID> Chain(SubEnumerators subs) {
    ComPtr<IzelEnumID> chain;
    EXPECT_EQ(MakeEnumIDChain(std::move(subs), chain.Out()), S_OK);
    return chain;
  }
  // Any status but S_OK ends the loop, so a failure looks like the end here. The ids read are used
  // up: draining moves the shared sub-enumerators.
  static std::vector<GUID> Drain(IzelEnumID* chain) {
    std::vector<GUID> ids;
    GUID id{};
    while (chain->Next(1, &id, nullptr) == S_OK) ids.push_back(id);
    return ids;
  }

  std::vector<ComPtr<Owner>> owners_;
};

TEST_F(EnumIDChainTest, HandsOutEverySubEnumeratorsIdsInListOrder) {
  auto chain = Chain({Sub({kA, kB}), Sub({kC})});
  GUID ids[5] = {};
  ULONG fetched = 0;
  // Five are asked for and three exist: two from the first sub-enumerator, one from the second.
  // S_FALSE reports the shortfall and fetched the real count.
  EXPECT_EQ(chain->Next(5, ids, &fetched), S_FALSE);
  EXPECT_EQ(std::vector(ids, ids + fetched), (std::vector{kA, kB, kC}));
  EXPECT_EQ(chain->Next(1, ids, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  EXPECT_EQ(chain->Reset(), S_OK);
  EXPECT_EQ(chain->Next(3, ids, nullptr), S_OK);  // fetched may be null for any count
  EXPECT_EQ(std::vector(ids, ids + 3), (std::vector{kA, kB, kC}));
}

TEST_F(EnumIDChainTest, EmptySubEnumeratorsArePassedOver) {
  auto chain = Chain({Sub({}), Sub({kC}), Sub({})});
  EXPECT_EQ(Drain(chain.Get()), std::vector{kC});
  auto empty = Chain({});
  GUID id{};
  // The start value 99 shows that Next writes the zero itself.
  ULONG fetched = 99;
  EXPECT_EQ(empty->Next(1, &id, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(empty->Skip(1), S_FALSE);
}

TEST_F(EnumIDChainTest, NextChecksCountBeforeIds) {
  auto chain = Chain({Sub({kA})});
  GUID id{};
  ULONG fetched = 99;
  EXPECT_EQ(chain->Next(0, &id, &fetched), E_INVALIDARG);
  // Both the count and the pointer are bad here, and the count decides the status.
  EXPECT_EQ(chain->Next(0, nullptr, &fetched), E_INVALIDARG);
  EXPECT_EQ(chain->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(fetched, 99u);
  EXPECT_EQ(chain->Next(1, &id, nullptr), S_OK);
  // Getting A shows that the refused calls above did not move the position.
  EXPECT_EQ(id, kA);
}

TEST_F(EnumIDChainTest, SkipCrossesSubEnumerators) {
  struct Case {
    ULONG count;
    HRESULT expected;
    std::vector<GUID> left;
  };
  // Skip(2) stops exactly where the first sub-enumerator ends, so C is left. Skip(4) runs out
  // after three, answers S_FALSE and still leaves the chain at its end.
  const Case kCases[] = {
      {0, S_OK, {kA, kB, kC}},
      {2, S_OK, {kC}},
      {3, S_OK, {}},
      {4, S_FALSE, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    auto chain = Chain({Sub({kA, kB}), Sub({kC})});
    EXPECT_EQ(chain->Skip(c.count), c.expected);
    EXPECT_EQ(Drain(chain.Get()), c.left);
  }
}

TEST_F(EnumIDChainTest, FailingSubEnumeratorEndsNextAndIsPassedOnBySkip) {
  ComPtr<FailingEnum> failing;
  ASSERT_EQ(zelxml::CreateObject(&failing), S_OK);
  auto chain = Chain({Sub({kA}), ComPtr<IzelEnumID>(failing.Get()), Sub({kC})});

  GUID ids[3] = {};
  ULONG fetched = 0;
  // Next does not pass on E_UNEXPECTED: it keeps the one id it already has and answers S_FALSE, as
  // at a normal end.
  EXPECT_EQ(chain->Next(3, ids, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(ids[0], kA);
  // The position stays on the failing sub-enumerator: it is asked again.
  EXPECT_EQ(chain->Next(1, ids, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(failing->calls, 2);
  // Unlike Next, Skip returns the sub-enumerator's own error.
  EXPECT_EQ(chain->Skip(1), E_UNEXPECTED);

  // Reset asks every sub-enumerator, whatever the failing one answers.
  EXPECT_EQ(chain->Reset(), S_OK);
  // Two calls from Next, one from Skip and one from Reset make four.
  EXPECT_EQ(failing->calls, 4);
  EXPECT_EQ(chain->Skip(2), E_UNEXPECTED);
}

TEST_F(EnumIDChainTest, CloneSharesTheSubEnumeratorsAndKeepsItsOwnPosition) {
  auto chain = Chain({Sub({kA, kB}), Sub({kC})});
  GUID id{};
  ASSERT_EQ(chain->Next(1, &id, nullptr), S_OK);  // A
  ComPtr<IzelEnumID> clone;
  ASSERT_EQ(chain->Clone(clone.Out()), S_OK);
  ASSERT_TRUE(clone);

  ASSERT_EQ(clone->Next(1, &id, nullptr), S_OK);
  EXPECT_EQ(id, kB);  // the shared first sub-enumerator moved on for both
  ASSERT_EQ(chain->Next(1, &id, nullptr), S_OK);
  // The clone used up the first sub-enumerator, so the chain finds it empty and moves on to C.
  // That in turn leaves nothing for the clone.
  EXPECT_EQ(id, kC);
  EXPECT_EQ(clone->Next(1, &id, nullptr), S_FALSE);

  // The clone's Reset rewinds the shared sub-enumerators but not the
  // chain's position, which stays on the second one.
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(Drain(chain.Get()), std::vector{kC});
  // The clone stands on the first sub-enumerator, rewound and untouched since, and gets A and B. C
  // is missing because the chain has just drained the second one.
  EXPECT_EQ(Drain(clone.Get()), (std::vector{kA, kB}));

  EXPECT_EQ(chain->Clone(nullptr), E_POINTER);
}

TEST_F(EnumIDChainTest, MakerRefusesNullSubEnumerators) {
  // Any non-null start value will do; it is never followed, and shows that the maker sets the
  // result to null when it refuses.
  IzelEnumID* out = reinterpret_cast<IzelEnumID*>(this);
  EXPECT_EQ(MakeEnumIDChain({Sub({kA}), nullptr}, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  // An empty list is valid, so the null result pointer alone causes this status.
  EXPECT_EQ(MakeEnumIDChain({}, nullptr), E_POINTER);
}

TEST_F(EnumIDChainTest, AnswersOnlyIzelEnumID) {
  auto chain = Chain({});
  ComPtr<IUnknown> identity;
  ASSERT_EQ(chain->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(identity.Get()), static_cast<void*>(chain.Get()));
  void* other = &other;
  EXPECT_EQ(chain->QueryInterface(IzelEnumAttributeID::kIid, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
