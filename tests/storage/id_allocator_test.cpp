// IzelIdAllocator: free neo ids and attribute ids.
#include <gtest/gtest.h>

#include "tests/storage/storage_test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

GUID ClassId(int n) {
  GUID id = Guid("c0000000-0000-0000-0000-000000000000");
  id.Data4[7] = static_cast<unsigned char>(n);
  return id;
}

ComPtr<IzelIdAllocator> AllocatorOf(IzelStorageEx* storage) {
  ComPtr<IzelIdAllocator> allocator;
  EXPECT_EQ(storage->QueryInterface(IID_IzelIdAllocator, allocator.OutVoid()), S_OK);
  return allocator;
}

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
      ++n;
      Define(storage.Get(), ClassId(n), neoid, "C" + std::to_string(n));
    }
    LONG neoid = 0;
    EXPECT_EQ(AllocatorOf(storage.Get())->GetNextNeoID(0, 0, &neoid), S_OK);
    EXPECT_EQ(neoid, entry.expected);
  }
  EXPECT_EQ(AllocatorOf(NewStorage().Get())->GetNextNeoID(0, 0, nullptr), E_POINTER);
}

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
    ULONG aid = 77;
    EXPECT_EQ(allocator->GetNextAttributeID(0, entry.neoid, &aid), entry.status);
    EXPECT_EQ(aid, entry.expected);
  }
  EXPECT_EQ(allocator->GetNextAttributeID(0, 22, nullptr), E_POINTER);
}

}  // namespace
}  // namespace zeltest
