// IzelIdAllocator: free neo ids and attribute ids.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/storage/storage_test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

// Makes distinct class ids by putting n in the last byte. Only the low eight bits of n are kept,
// so numbers from 0 to 255 stay distinct.
GUID ClassId(int n) {
  GUID id = Guid("c0000000-0000-0000-0000-000000000000");
  id.Data4[7] = static_cast<unsigned char>(n);
  return id;
}

// Asks the storage object itself for its allocator interface, so the answers are about that
// storage.
ComPtr<IzelIdAllocator> AllocatorOf(IzelStorageEx* storage) {
  ComPtr<IzelIdAllocator> allocator;
  EXPECT_EQ(storage->QueryInterface(IID_IzelIdAllocator, allocator.OutVoid()), S_OK);
  return allocator;
}

// Odd numbers and numbers below 20 do not matter to the search. With 20, 22 and 26 in use the
// first gap is 24, and with 2, 4 and 20 in use the answer is 22.
TEST_F(StorageTest, GetNextNeoIdIsTheSmallestFreeEvenNumberFromTwenty) {
  const struct {
    const char* name;
    std::vector<LONG> used;
    LONG expected;
  } kCases[] = {
      {"empty storage", {}, 20},
      {"20 22 26", {20, 22, 26}, 24},
      {"odd ones do not count", {21, 23}, 20},
      {"below twenty", {2, 4, 20}, 22},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    ComPtr<IzelStorageEx> storage = NewStorage();
    int n = 0;
    for (LONG neoid : entry.used) {
      // Counting up first gives each used neo id a class id and a name of its own, from 1 on.
      ++n;
      Define(storage.Get(), ClassId(n), neoid, "C" + std::to_string(n));
    }
    LONG neoid = 0;
    EXPECT_EQ(AllocatorOf(storage.Get())->GetNextNeoID(0, 0, &neoid), S_OK);
    EXPECT_EQ(neoid, entry.expected);
  }
  EXPECT_EQ(AllocatorOf(NewStorage().Get())->GetNextNeoID(0, 0, nullptr), E_POINTER);
}

// The storage uses 20 and its base uses 22, so the answer is 24. A search that left out the base
// would give 22.
TEST_F(StorageTest, GetNextNeoIdCountsTheFirstBaseStorage) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelStorageEx> base = NewStorage();
  Define(storage.Get(), ClassId(1), 20, "Own");
  Define(base.Get(), ClassId(2), 22, "Remote");
  ASSERT_EQ(storage->AddStorage(base.Get()), S_OK);
  LONG neoid = 0;
  EXPECT_EQ(AllocatorOf(storage.Get())->GetNextNeoID(0, 0, &neoid), S_OK);
  EXPECT_EQ(neoid, 24);
}

// The classes form the chain Top, Middle, Bottom with attributes 3, then 1 and 2, then 5. Seen
// from any of the three, 1, 2, 3 and 5 are taken and 4 is free. The 4 on Unrelated must not count,
// or the answer would be 6; Unrelated itself gets 1.
TEST_F(StorageTest, GetNextAttributeIdAvoidsTheClassItsBasesAndItsDerivedClasses) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> top = Define(storage.Get(), ClassId(1), 20, "Top");
  ComPtr<IzelClassEx> middle = Define(storage.Get(), ClassId(2), 22, "Middle", ClassId(1));
  ComPtr<IzelClassEx> bottom = Define(storage.Get(), ClassId(3), 24, "Bottom", ClassId(2));
  ComPtr<IzelClassEx> unrelated = Define(storage.Get(), ClassId(4), 26, "Unrelated");
  DefineAttribute(top.Get(), 3, "FromBase", zelI32Type);
  DefineAttribute(middle.Get(), 1, "One", zelI32Type);
  DefineAttribute(middle.Get(), 2, "Two", zelI32Type);
  DefineAttribute(bottom.Get(), 5, "FromDerived", zelI32Type);
  DefineAttribute(unrelated.Get(), 4, "Elsewhere", zelI32Type);

  ComPtr<IzelIdAllocator> allocator = AllocatorOf(storage.Get());
  const struct {
    LONG neoid;
    HRESULT status;
    ULONG expected;
  } kCases[] = {{22, S_OK, 4}, {20, S_OK, 4}, {26, S_OK, 1}, {24, S_OK, 4}, {99, E_FAIL, 0}};
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.neoid);
    // Starts from a value that no case expects, so the 0 for the unknown neo id 99 must have been
    // written by the failing call.
    ULONG aid = 77;
    EXPECT_EQ(allocator->GetNextAttributeID(0, entry.neoid, &aid), entry.status);
    EXPECT_EQ(aid, entry.expected);
  }
  EXPECT_EQ(allocator->GetNextAttributeID(0, 22, nullptr), E_POINTER);
}

// The answers are kept between calls; every kind of change to the schema
// they were found in gives the answer a fresh search gives. Each case starts
// from the same store, asks once, changes it and asks again.
TEST_F(StorageTest, KeptAnswersFollowEveryChangeOfTheSchema) {
  // What a change may work on. Before the change 20 and 22 are in use and class 20 has attribute
  // 1, so the answers are 24 and 2.
  struct Store {
    ComPtr<IzelStorageEx> storage;
    ComPtr<IzelStorageEx> base;
    ComPtr<IzelClassEx> own;     // neo id 20, attribute 1
    ComPtr<IzelClassEx> remote;  // in the base storage, neo id 22
  };
  const struct {
    const char* name;
    std::function<void(Store&)> change;
    LONG next_neo_id;
    HRESULT status;  // of GetNextAttributeID for neo id 20
    ULONG next_aid;
  } kCases[] = {
      {"nothing", [](Store&) {}, 24, S_OK, 2},
      {"a class defined", [](Store& s) { Define(s.storage.Get(), ClassId(3), 24, "Third"); }, 26,
       S_OK, 2},
      {"a class undefined",
       [](Store& s) { EXPECT_EQ(s.storage->UndefineClass(ClassId(1), 1), S_OK); }, 20, E_FAIL, 0},
      {"a neo id set",
       [](Store& s) {
         // Moving the class from 20 to 24 frees 20 for the next search, and leaves no class with
         // neo id 20 to ask attributes for.
         ComPtr<IzelNumericID> numeric;
         ASSERT_EQ(s.own->QueryInterface(IID_IzelNumericID, numeric.OutVoid()), S_OK);
         ASSERT_EQ(numeric->SetNumericID(24), S_OK);
       },
       20, E_FAIL, 0},
      {"an attribute defined", [](Store& s) { DefineAttribute(s.own.Get(), 2, "Two", zelI32Type); },
       24, S_OK, 3},
      {"an attribute undefined", [](Store& s) { EXPECT_EQ(s.own->UndefineAttribute(1, 0), S_OK); },
       24, S_OK, 1},
      {"an attribute renumbered",
       [](Store& s) {
         // The change goes through the attribute's own interface, not through the class, and must
         // still be noticed. With 1 moved to 2, the smallest free id is 1 again.
         ComPtr<IzelMetaAttribute> meta;
         ASSERT_EQ(s.own->GetMetaAttribute(1, meta.Out()), S_OK);
         ComPtr<IzelNumericID> numeric;
         ASSERT_EQ(meta->QueryInterface(IID_IzelNumericID, numeric.OutVoid()), S_OK);
         ASSERT_EQ(numeric->SetNumericID(2), S_OK);
       },
       24, S_OK, 1},
      {"a derived class defined",
       [](Store& s) {
         // The derived class takes 26, which leaves 24 as the next neo id. Its attribute 2 joins
         // the inherited 1, so the class with neo id 20 now gets 3.
         ComPtr<IzelClassEx> derived =
             Define(s.storage.Get(), ClassId(3), 26, "Derived", ClassId(1));
         DefineAttribute(derived.Get(), 2, "Two", zelI32Type);
       },
       24, S_OK, 3},
      {"a class defined in the base storage",
       [](Store& s) { Define(s.base.Get(), ClassId(4), 24, "RemoteToo"); }, 26, S_OK, 2},
      {"the base storage removed",
       [](Store& s) { EXPECT_EQ(s.storage->RemoveStorage(s.base.Get()), S_OK); }, 22, S_OK, 2},
      {"another base storage added",
       [](Store& s) {
         // This storage is added below the base, not to the storage that is asked, so the change
         // happens two levels down. Its class takes 24, which moves the answer to 26.
         ComPtr<IzelStorageEx> more = NewStorage();
         Define(more.Get(), ClassId(5), 24, "Further");
         EXPECT_EQ(s.base->AddStorage(more.Get()), S_OK);
       },
       26, S_OK, 2},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    Store s;
    s.storage = NewStorage();
    s.base = NewStorage();
    s.own = Define(s.storage.Get(), ClassId(1), 20, "Own", GUID_NULL, 1);
    DefineAttribute(s.own.Get(), 1, "One", zelI32Type);
    s.remote = Define(s.base.Get(), ClassId(2), 22, "Remote");
    ASSERT_EQ(s.storage->AddStorage(s.base.Get()), S_OK);
    // The same allocator is used before and after the change, so that an answer kept from the
    // first calls would show up as a wrong one.
    ComPtr<IzelIdAllocator> allocator = AllocatorOf(s.storage.Get());
    LONG neoid = 0;
    ULONG aid = 0;
    ASSERT_EQ(allocator->GetNextNeoID(0, 0, &neoid), S_OK);
    // Fatal, because a case proves nothing about a change unless the answers before it are the
    // known ones.
    ASSERT_EQ(neoid, 24);
    ASSERT_EQ(allocator->GetNextAttributeID(0, 20, &aid), S_OK);
    ASSERT_EQ(aid, 2u);
    entry.change(s);
    for (int round = 0; round < 2; ++round) {  // found, then kept
      EXPECT_EQ(allocator->GetNextNeoID(0, 0, &neoid), S_OK);
      EXPECT_EQ(neoid, entry.next_neo_id);
      // Reset in each round, so that a failing call has to write the 0 itself both times.
      aid = 77;
      EXPECT_EQ(allocator->GetNextAttributeID(0, 20, &aid), entry.status);
      EXPECT_EQ(aid, entry.next_aid);
    }
  }
}

}  // namespace
}  // namespace zeltest
