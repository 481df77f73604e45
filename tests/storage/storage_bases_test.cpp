// Base storages: AddStorage and RemoveStorage, the refusal of storages that
// would make the base-storage relation a cycle, and ZelXmlEnumStorageEx.
#include <gtest/gtest.h>

#include "temporary/temporary_storage.h"
#include "tests/storage/storage_test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

// Checks the list of base storages a storage keeps: entries are added and removed, additions that
// would close a loop are refused, and an enumerator steps over the list. Each test builds its own
// small graph of storages, so no test depends on the state another leaves. The order of calls
// inside a test matters, as later expectations count on the entries and the enumerator position
// that earlier calls left.
TEST_F(StorageTest, AddAndRemoveStorage) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelStorageEx> base = NewStorage();
  ComPtr<IzelStorage> temporary;
  // A valid IzelStorage of another class, so the E_NOINTERFACE results below come from its type
  // and not from a null pointer.
  ASSERT_EQ(zelxml::CreateInstanceOf<zelxml::ZelXmlTemporaryStorage>(nullptr, IID_IzelStorage,
                                                                     temporary.OutVoid()),
            S_OK);

  EXPECT_EQ(storage->AddStorage(nullptr), E_POINTER);
  EXPECT_EQ(storage->AddStorage(temporary.Get()), E_NOINTERFACE);
  EXPECT_EQ(storage->RemoveStorage(nullptr), E_POINTER);
  EXPECT_EQ(storage->RemoveStorage(temporary.Get()), E_NOINTERFACE);
  EXPECT_EQ(storage->RemoveStorage(base.Get()), E_FAIL) << "never added";

  EXPECT_EQ(storage->AddStorage(base.Get()), S_OK);
  EXPECT_EQ(storage->AddStorage(base.Get()), S_OK) << "a storage may be listed twice";
  // Each removal takes out one entry: two adds allow two removals, and the third finds nothing.
  EXPECT_EQ(storage->RemoveStorage(base.Get()), S_OK);
  EXPECT_EQ(storage->RemoveStorage(base.Get()), S_OK);
  EXPECT_EQ(storage->RemoveStorage(base.Get()), E_FAIL);
}

TEST_F(StorageTest, AddStorageRefusesCycles) {
  ComPtr<IzelStorageEx> top = NewStorage();
  ComPtr<IzelStorageEx> middle = NewStorage();
  ComPtr<IzelStorageEx> bottom = NewStorage();
  ASSERT_EQ(top->AddStorage(middle.Get()), S_OK);
  ASSERT_EQ(middle->AddStorage(bottom.Get()), S_OK);

  EXPECT_EQ(top->AddStorage(top.Get()), E_INVALIDARG) << "itself";
  EXPECT_EQ(middle->AddStorage(top.Get()), E_INVALIDARG) << "directly";
  EXPECT_EQ(bottom->AddStorage(top.Get()), E_INVALIDARG) << "through another";
  // Top now reaches bottom both directly and through middle. All links still lead downwards, so a
  // check that merely refused storages already reachable would be too strict.
  EXPECT_EQ(top->AddStorage(bottom.Get()), S_OK) << "a second way down is no cycle";

  // Every search still ends.
  IzelClass* clazz = nullptr;
  // No class here has the id GUID_NULL, so the search must go through all reachable storages
  // before it gives up. Had a refused link been kept, it would run in circles.
  EXPECT_EQ(bottom->GetClass(GUID_NULL, &clazz), ZEL_E_CLASSNOTFOUND);
  EXPECT_EQ(top->GetClass(GUID_NULL, &clazz), ZEL_E_CLASSNOTFOUND);
}

// Drops each reference at once and returns bare pointers, good for comparing identity; the caller
// must hold the storages itself.
std::vector<IzelStorageEx*> TakeAll(IzelEnumStorageEx* storages) {
  std::vector<IzelStorageEx*> all;
  IzelStorageEx* one = nullptr;
  while (storages->Next(1, &one, nullptr) == S_OK) {
    all.push_back(one);
    one->Release();
  }
  return all;
}

TEST_F(StorageTest, EnumBaseStorageExWalksTheListInOrder) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelStorageEx> a = NewStorage();
  ComPtr<IzelStorageEx> b = NewStorage();
  ComPtr<IzelStorageEx> c = NewStorage();
  for (IzelStorageEx* base : {a.Get(), b.Get(), c.Get()})
    ASSERT_EQ(storage->AddStorage(base), S_OK);

  ComPtr<IzelEnumStorageEx> storages;
  EXPECT_EQ(storage->EnumBaseStorageEx(nullptr), E_POINTER);
  ASSERT_EQ(storage->EnumBaseStorageEx(storages.Out()), S_OK);

  ULONG fetched = 99;
  EXPECT_EQ(storages->Next(0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u) << "count 0 tells how many remain";
  // With count 0 the remaining number is the whole answer, so there must be somewhere to put it.
  EXPECT_EQ(storages->Next(0, nullptr, nullptr), E_POINTER);

  IzelStorageEx* two[2] = {nullptr, nullptr};
  EXPECT_EQ(storages->Next(2, two, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(two[0], a.Get());
  EXPECT_EQ(two[1], b.Get());
  for (IzelStorageEx* each : two) each->Release();
  EXPECT_EQ(storages->Next(0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u) << "count 0 does not move";
  EXPECT_EQ(storages->Next(1, nullptr, &fetched), E_POINTER);

  ComPtr<IzelEnumStorageEx> clone;
  // The clone starts at the current position: a and b are consumed, so it yields c alone, even
  // after the original has run to its end.
  ASSERT_EQ(storages->Clone(clone.Out()), S_OK);
  EXPECT_EQ(storages->Clone(nullptr), E_POINTER);
  IzelStorageEx* rest[2] = {nullptr, nullptr};
  EXPECT_EQ(storages->Next(2, rest, &fetched), S_OK) << "fewer than asked, but some";
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(rest[0], c.Get());
  rest[0]->Release();
  EXPECT_EQ(storages->Next(1, rest, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(TakeAll(clone.Get()), (std::vector<IzelStorageEx*>{c.Get()}));

  EXPECT_EQ(storages->Reset(), S_OK);
  EXPECT_EQ(storages->Skip(0), S_OK);
  EXPECT_EQ(storages->Skip(2), S_OK);
  // From position 2 of 3 just one entry is left. The failed skip still moves to the end, as the
  // next call shows.
  EXPECT_EQ(storages->Skip(2), E_FAIL) << "the end came first";
  EXPECT_EQ(storages->Next(1, rest, nullptr), S_FALSE);

  // The enumerator walks the live list and keeps the storage alive.
  ASSERT_EQ(storage->RemoveStorage(a.Get()), S_OK);
  EXPECT_EQ(storages->Reset(), S_OK);
  storage = nullptr;
  EXPECT_EQ(TakeAll(storages.Get()), (std::vector<IzelStorageEx*>{b.Get(), c.Get()}));
}

}  // namespace
}  // namespace zeltest
