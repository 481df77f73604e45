#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/value_record.h"
#include "tests/model/value_test_support.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zeltest::Describe;
using zeltest::FakeCopier;
using zeltest::FakeObject;
using zeltest::FakeOwner;
using zeltest::MakeFake;
using zeltest::TestGuid;
using zelxml::CopyContext;
using zelxml::CopyValue;
using zelxml::ReferenceCell;
using zelxml::ValueRecord;

const GUID kSampleGuid = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

// A copy is deep: it equals the source, and changing the source afterwards
// leaves the copy as it was.
TEST(CopyValueTest, CopiesAreDeep) {
  using Change = std::function<HRESULT(ValueRecord&, int)>;
  const struct {
    zelAttributeType type;
    Change set;  // stores a value that depends on its second argument
  } kCases[] = {
      {zelUnspecifiedType, [](ValueRecord&, int) { return S_OK; }},
      {zelBlobType, [](ValueRecord&, int) { return S_OK; }},
      {zelI32Type, [](ValueRecord& r, int n) { return r.StoreI32(-n); }},
      {zelU32Type, [](ValueRecord& r, int n) { return r.StoreU32(n); }},
      {zelF64Type, [](ValueRecord& r, int n) { return r.StoreF64(n + 0.25); }},
      {zelGuidType, [](ValueRecord& r, int n) { return r.StoreGuid(TestGuid(n)); }},
      {zelStringType,
       [](ValueRecord& r, int n) { return r.StoreString(u"&<" + std::u16string(n, u'x')); }},
      {zelI32ArrayType,
       [](ValueRecord& r, int n) {
         return r.WriteArray(std::vector<LONG>{n, -n});
       }},
      {zelU32ArrayType,
       [](ValueRecord& r, int n) { return r.WriteArray(std::vector<ULONG>(n, 3u)); }},
      {zelF64ArrayType,
       [](ValueRecord& r, int n) { return r.WriteArray(std::vector<double>{n * 0.5}); }},
      {zelStringArrayType,
       [](ValueRecord& r, int n) {
         return r.WriteArray(std::vector<std::u16string>{u"a", std::u16string(n, u'b')});
       }},
      {zelGuidArrayType,
       [](ValueRecord& r, int n) {
         return r.WriteArray(std::vector<GUID>{kSampleGuid, TestGuid(n)});
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    ValueRecord source(31, c.type);
    ASSERT_EQ(c.set(source, 2), S_OK);
    const std::string original = Describe(source);
    ValueRecord copy;
    ASSERT_EQ(CopyValue(source, CopyContext(), &copy), S_OK);
    EXPECT_EQ(copy.AttributeId(), 31u);
    EXPECT_EQ(copy.Type(), c.type);
    EXPECT_EQ(Describe(copy), original);
    ASSERT_EQ(c.set(source, 3), S_OK);
    EXPECT_EQ(Describe(copy), original);
  }
}

class CopyValueReferenceTest : public zeltest::ModuleTest {
 protected:
  int live_ = 0;
};

// The source is resolved through its owner; a cell whose object is found is
// copied deeply (new id, new object), one that cannot be resolved becomes the
// null id, and the copies of a copy without a new owner live in its cells.
TEST_F(CopyValueReferenceTest, ReferencesAreResolvedThenCopiedDeeply) {
  auto owned = MakeFake(TestGuid(1), &live_);
  auto cached = MakeFake(TestGuid(2), &live_);
  FakeOwner owner;
  owner.Own(owned.Get());
  FakeCopier copier(100, &live_);
  ValueRecord source(5, zelReferenceArrayType);
  ASSERT_EQ(source.WriteArray(std::vector<ReferenceCell>{{GUID_NULL, nullptr},
                                                         {TestGuid(1), nullptr},
                                                         {TestGuid(9), nullptr},
                                                         {TestGuid(2), cached.Get()}}),
            S_OK);
  CopyContext context;
  context.source_owner = &owner;
  context.copier = &copier;
  {
    ValueRecord copy;
    ASSERT_EQ(CopyValue(source, context, &copy), S_OK);
    EXPECT_EQ(copier.copies, 2);
    EXPECT_EQ(live_, 4);
    EXPECT_TRUE(copy.HoldsCellReferences());
    std::vector<ReferenceCell> cells;
    ASSERT_EQ(copy.ReadArray(nullptr, &cells), S_OK);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_TRUE(IsNullGuid(cells[0].object_id));
    EXPECT_EQ(cells[1].object_id, TestGuid(100));
    ASSERT_NE(cells[1].object, nullptr);
    GUID id;
    cells[1].object->GetID(&id);
    EXPECT_EQ(id, TestGuid(100));
    EXPECT_TRUE(IsNullGuid(cells[2].object_id));  // unresolvable: not carried over
    EXPECT_EQ(cells[2].object, nullptr);
    EXPECT_EQ(cells[3].object_id, TestGuid(101));
    EXPECT_TRUE(owner.adopted.empty());
    // The source keeps its ids and gained the resolved object.
    ASSERT_EQ(source.ReadArray(nullptr, &cells), S_OK);
    EXPECT_EQ(cells[1].object, static_cast<IzelObject*>(owned.Get()));
    EXPECT_EQ(cells[2].object_id, TestGuid(9));
  }
  EXPECT_EQ(live_, 2);  // the copy's cells were the copies' only keepers
}

TEST_F(CopyValueReferenceTest, NewOwnerAdoptsTheCopies) {
  auto named = MakeFake(TestGuid(1), &live_);
  FakeCopier copier(100, &live_);
  FakeOwner new_owner;
  ValueRecord source(5, zelReferenceType);
  ASSERT_EQ(source.WriteReferenceCell({TestGuid(1), named.Get()}), S_OK);
  CopyContext context;
  context.new_owner = &new_owner;
  context.copier = &copier;
  {
    ValueRecord copy;
    ASSERT_EQ(CopyValue(source, context, &copy), S_OK);
    EXPECT_FALSE(copy.HoldsCellReferences());
    ReferenceCell cell;
    ASSERT_EQ(copy.ReadReferenceCell(nullptr, &cell), S_OK);
    EXPECT_EQ(cell.object_id, TestGuid(100));
    ASSERT_EQ(new_owner.adopted.size(), 1u);
    EXPECT_EQ(new_owner.adopted[0], cell.object);
    EXPECT_EQ(static_cast<FakeObject*>(cell.object)->References(), 1u);  // the table's
  }
  EXPECT_EQ(live_, 2);  // the owner's table keeps the copy
}

// A failure on the way leaves the target record as it was, and every copy
// made for it is released.
TEST_F(CopyValueReferenceTest, FailuresLeaveTheTargetAlone) {
  auto named = MakeFake(TestGuid(1), &live_);
  ValueRecord source(5, zelReferenceArrayType);
  ASSERT_EQ(source.WriteArray(std::vector<ReferenceCell>{{TestGuid(1), named.Get()}}), S_OK);
  ValueRecord target(8, zelI32Type);
  ASSERT_EQ(target.StoreI32(12), S_OK);

  EXPECT_EQ(CopyValue(source, CopyContext(), &target), E_POINTER);  // no copier

  FakeCopier copier(100, &live_);
  FakeOwner refusing;
  refusing.refuse_adoption = true;
  CopyContext context;
  context.new_owner = &refusing;
  context.copier = &copier;
  EXPECT_EQ(CopyValue(source, context, &target), E_FAIL);
  EXPECT_EQ(copier.copies, 1);
  EXPECT_EQ(live_, 1);
  EXPECT_EQ(Describe(target), "1:12");
  EXPECT_EQ(target.AttributeId(), 8u);
}

// Objects copied with the objects they reference, recursively; a chain that
// returns to an object being copied, or that is too deep, is refused.
TEST_F(CopyValueReferenceTest, CyclesAndDeepChainsEndWithAFailure) {
  const struct {
    const char* name;
    std::size_t objects;
    bool cycle;  // the last object names the first
    HRESULT expected;
    std::size_t copies;  // started before the copy stopped
  } kCases[] = {
      {"object naming itself", 1, true, E_FAIL, 1},
      {"two objects naming each other", 2, true, E_FAIL, 2},
      {"three in a ring", 3, true, E_FAIL, 3},
      {"chain of three", 3, false, S_OK, 3},
      {"chain at the depth limit", zelxml::CopyPath::kMaxDepth, false, S_OK,
       zelxml::CopyPath::kMaxDepth},
      {"chain past the depth limit", zelxml::CopyPath::kMaxDepth + 1, false, E_FAIL,
       zelxml::CopyPath::kMaxDepth},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<ComPtr<FakeObject>> chain;
    for (std::size_t i = 0; i < c.objects; ++i) {
      chain.push_back(MakeFake(TestGuid(static_cast<std::uint32_t>(i + 1)), &live_));
    }
    for (std::size_t i = 0; i < c.objects; ++i) {
      FakeObject* next =
          i + 1 < c.objects ? chain[i + 1].Get() : (c.cycle ? chain[0].Get() : nullptr);
      if (!next) continue;
      GUID id;
      next->GetID(&id);
      ASSERT_EQ(chain[i]->refs.WriteArray(std::vector<ReferenceCell>{{id, next}}), S_OK);
    }
    ValueRecord source(5, zelReferenceType);
    ASSERT_EQ(source.WriteReferenceCell({TestGuid(1), chain[0].Get()}), S_OK);
    FakeCopier copier(100000, &live_);
    CopyContext context;
    context.copier = &copier;
    {
      ValueRecord copy;
      EXPECT_EQ(CopyValue(source, context, &copy), c.expected);
      EXPECT_EQ(static_cast<std::size_t>(copier.copies), c.copies);
      if (c.expected == S_OK) {
        EXPECT_EQ(live_, static_cast<int>(2 * c.objects));
      }
    }
    EXPECT_EQ(live_, static_cast<int>(c.objects));  // no copy outlives its record
    for (auto& object : chain) object->refs = ValueRecord(1, zelReferenceArrayType);
  }
}

}  // namespace
