// The enumeration tables of a storage: DefineEnumeration,
// UndefineEnumeration, GetEnumeration through base storages and
// EnumEnumerations.
#include <gtest/gtest.h>

#include "tests/storage/storage_test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

// For defining and finding, a storage and the storages added to it act as one pool of enumeration
// ids and names, while removal reaches only what the storage owns itself. The tests check this by
// filling storages through DefineEnum, linking them with AddStorage and then making the calls
// under test. Finding an enumeration is not a pure read: one found in a base storage is marked
// external, and holders of earlier references see the mark.
const GUID kColors = Guid("e0000000-0000-0000-0000-000000000001");
const GUID kSizes = Guid("e0000000-0000-0000-0000-000000000002");
const GUID kInBase = Guid("e0000000-0000-0000-0000-0000000000b1");
const GUID kInSecond = Guid("e0000000-0000-0000-0000-0000000000b2");
const GUID kNowhere = Guid("e0000000-0000-0000-0000-0000000000ff");

// Gives an empty pointer when the definition fails, with the failure already recorded. Callers may
// drop the result, since the storage keeps its enumeration and later lookups by id still find it.
ComPtr<IzelEnumerationEx> DefineEnum(IzelStorageEx* storage, const GUID& id, const char16_t* name) {
  ComPtr<IzelEnumerationEx> enumeration;
  EXPECT_EQ(storage->DefineEnumeration(id, name, enumeration.Out()), S_OK);
  return enumeration;
}

TEST_F(StorageTest, DefineEnumerationRefusesKeysInUseHereOrInBaseStorages) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelStorageEx> base = NewStorage();
  DefineEnum(base.Get(), kInBase, u"Remote");
  ASSERT_EQ(storage->AddStorage(base.Get()), S_OK);
  ComPtr<IzelEnumerationEx> colors = DefineEnum(storage.Get(), kColors, u"Colors");

  // The first four cases clash on one key only. For example, kColors with "Other" has a used id
  // and a free name, while kSizes with "Colors" is the reverse, so each check is proved by itself.
  const struct {
    const char* name;
    GUID id;
    const char16_t* enum_name;
    HRESULT expected;
  } kCases[] = {
      {"existing id", kColors, u"Other", E_FAIL},
      {"existing name", kSizes, u"Colors", E_FAIL},
      {"id of a base storage", kInBase, u"Other", E_FAIL},
      {"name of a base storage", kSizes, u"Remote", E_FAIL},
      {"null name", kSizes, nullptr, E_POINTER},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    IzelEnumerationEx* made = nullptr;
    // A refused call must not register anything, because later cases use kSizes again and expect
    // it to be free.
    EXPECT_EQ(storage->DefineEnumeration(entry.id, entry.enum_name, &made), entry.expected);
    EXPECT_EQ(made, nullptr);
  }
  EXPECT_EQ(storage->DefineEnumeration(kSizes, u"Sizes", nullptr), E_POINTER);

  GUID id = GUID_NULL;
  EXPECT_EQ(colors->GetID(&id), S_OK);
  EXPECT_EQ(id, kColors);
  // GetName answers through an out parameter, so the lambda turns it into a value that can be
  // passed to Take.
  EXPECT_EQ(Take([&] {
              LPOLESTR name = nullptr;
              colors->GetName(&name);
              return name;
            }()),
            "Colors");
}

TEST_F(StorageTest, GetEnumerationSearchesBaseStoragesAndMarksWhatItFindsThere) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelStorageEx> first = NewStorage();
  ComPtr<IzelStorageEx> second = NewStorage();
  ComPtr<IzelEnumerationEx> own = DefineEnum(storage.Get(), kColors, u"Colors");
  ComPtr<IzelEnumerationEx> remote = DefineEnum(first.Get(), kInBase, u"Remote");
  DefineEnum(second.Get(), kInSecond, u"Second");
  ASSERT_EQ(storage->AddStorage(first.Get()), S_OK);
  ASSERT_EQ(storage->AddStorage(second.Get()), S_OK);

  const struct {
    GUID id;
    zelLocality locality;
  } kCases[] = {{kColors, zelInternal}, {kInBase, zelExternal}, {kInSecond, zelExternal}};
  for (const auto& entry : kCases) {
    ComPtr<IzelEnumerationEx> found;
    ASSERT_EQ(storage->GetEnumeration(entry.id, found.Out()), S_OK);
    // The start value is zelInternal, so the two external cases pass only if GetLocality really
    // writes its answer.
    zelLocality locality = zelInternal;
    EXPECT_EQ(found->GetLocality(&locality), S_OK);
    EXPECT_EQ(locality, entry.locality);
  }
  zelLocality locality = zelInternal;
  // remote was obtained before any lookup. Reading zelExternal through it shows that the lookup
  // changed the shared object and did not hand out a marked copy.
  EXPECT_EQ(remote->GetLocality(&locality), S_OK);
  EXPECT_EQ(locality, zelExternal) << "marked in place";

  IzelEnumerationEx* none = reinterpret_cast<IzelEnumerationEx*>(1);
  EXPECT_EQ(storage->GetEnumeration(kNowhere, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  // With no base storages to search, a lookup that finds nothing ends in the same status.
  EXPECT_EQ(NewStorage()->GetEnumeration(kNowhere, &none), E_FAIL);
  EXPECT_EQ(storage->GetEnumeration(kColors, nullptr), E_POINTER);

  // Own ids, then those of the first base storage only.
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(storage->EnumEnumerations(ids.Out()), S_OK);
  // kInSecond is absent although GetEnumeration found it above, so this list is not the full set
  // of ids that a lookup can resolve.
  EXPECT_EQ(AllIds(ids.Get()), (std::vector<GUID>{kColors, kInBase}));
  EXPECT_EQ(storage->EnumEnumerations(nullptr), E_POINTER);
}

TEST_F(StorageTest, UndefineEnumerationRemovesOnlyOwnEnumerations) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelStorageEx> base = NewStorage();
  DefineEnum(base.Get(), kInBase, u"Remote");
  ASSERT_EQ(storage->AddStorage(base.Get()), S_OK);
  ComPtr<IzelEnumerationEx> colors = DefineEnum(storage.Get(), kColors, u"Colors");

  EXPECT_EQ(storage->UndefineEnumeration(kNowhere), E_INVALIDARG);
  // An id that belongs to a base storage gets the same answer as an unknown one, even though
  // GetEnumeration would find it.
  EXPECT_EQ(storage->UndefineEnumeration(kInBase), E_INVALIDARG);
  EXPECT_EQ(storage->UndefineEnumeration(kColors), S_OK);
  ComPtr<IzelEnumerationEx> found;
  EXPECT_EQ(storage->GetEnumeration(kColors, found.Out()), E_FAIL);
  EXPECT_EQ(storage->UndefineEnumeration(kColors), E_INVALIDARG);
  // Id and name are free again; the client's reference still works.
  EXPECT_TRUE(DefineEnum(storage.Get(), kColors, u"Colors"));
  // colors is the removed object and not the one just defined under the same id, so two live
  // enumerations now carry kColors.
  EXPECT_EQ(colors->AddMember(u"Red", 1), S_OK);
}

}  // namespace
}  // namespace zeltest
