// The class tables of a storage: DefineClass and UndefineClass, lookups by
// id and name through base storages, and EnumClasses.
#include <gtest/gtest.h>

#include <algorithm>

#include "comrt/platform.h"
#include "tests/storage/storage_test_support.h"
#include "zelutils/zelutils.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

const GUID kBase = Guid("c0000000-0000-0000-0000-000000000001");
const GUID kDerived = Guid("c0000000-0000-0000-0000-000000000002");
const GUID kOther = Guid("c0000000-0000-0000-0000-000000000003");
const GUID kInA = Guid("a0000000-0000-0000-0000-000000000001");
const GUID kInB = Guid("b0000000-0000-0000-0000-000000000001");
// No test defines this id, so a lookup, a base class or a removal that names it has to fail.
const GUID kNowhere = Guid("f0000000-0000-0000-0000-000000000000");

// The base storage is joined before the calls under test, so its class counts when ids and names
// are checked for being taken. The number 20 is given to several classes here, even within one
// storage, so it is no part of what makes a definition a duplicate.
TEST_F(StorageTest, DefineClassChecksItsArguments) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelStorageEx> base_storage = NewStorage();
  Define(base_storage.Get(), kInA, 20, "Remote");
  ASSERT_EQ(storage->AddStorage(base_storage.Get()), S_OK);
  Define(storage.Get(), kBase, 20, "Pump");

  // Each row differs in exactly one argument from the call with kOther, "Other" and GUID_NULL, so
  // the expected status can only come from that argument.
  const struct {
    const char* name;
    GUID id;
    const char16_t* class_name;
    GUID base;
    HRESULT expected;
  } kCases[] = {
      {"existing id", kBase, u"Other", GUID_NULL, E_FAIL},
      {"existing name", kOther, u"Pump", GUID_NULL, E_FAIL},
      {"id of a base storage's class", kInA, u"Other", GUID_NULL, E_FAIL},
      {"name of a base storage's class", kOther, u"Remote", GUID_NULL, E_FAIL},
      {"unknown base class", kOther, u"Other", kNowhere, ZEL_E_CLASSNOTFOUND},
      {"null name", kOther, nullptr, GUID_NULL, E_POINTER},
      {"empty name", kOther, u"", GUID_NULL, E_INVALIDARG},
      {"dot", kOther, u".", GUID_NULL, E_INVALIDARG},
      {"dot dot", kOther, u"..", GUID_NULL, E_INVALIDARG},
      {"slash", kOther, u"a/b", GUID_NULL, E_INVALIDARG},
      {"backslash", kOther, u"a\\b", GUID_NULL, E_INVALIDARG},
      {"control character", kOther, u"a\tb", GUID_NULL, E_INVALIDARG},
      {"delete character", kOther, u"a\x7F", GUID_NULL, E_INVALIDARG},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    // The pointer starts as a non-null value that is never dereferenced. Starting from null, the
    // check below could not tell a refused call that clears its result from one that leaves it
    // alone.
    IzelClassEx* clazz = reinterpret_cast<IzelClassEx*>(1);
    EXPECT_EQ(storage->DefineClass(entry.id, 20, entry.class_name, entry.base, 0, &clazz),
              entry.expected);
    EXPECT_EQ(clazz, nullptr);
  }
  // The other arguments are the acceptable ones that the rows start from, which leaves the null
  // result pointer as the reason for the refusal.
  EXPECT_EQ(storage->DefineClass(kOther, 20, u"Other", GUID_NULL, 0, nullptr), E_POINTER);
  // None of the refused calls may leave a class behind: the list is still the own class followed
  // by the base storage's.
  EXPECT_EQ(ClassIds(storage.Get()), (std::vector<GUID>{kBase, kInA}));
  // Names that are only unusual are taken.
  EXPECT_TRUE(Define(storage.Get(), kOther, 20, "Ventil \xC3\xA9 & <1>..."));
}

TEST_F(StorageTest, DefineClassWithABaseClassStartsFromItsValues) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> base = Define(storage.Get(), kBase, 20, "Pump", GUID_NULL, 2);
  DefineAttribute(base.Get(), 1, "Rating", zelI32Type);
  // The value is set before the derived class is defined, because the test is about what a class
  // starts with.
  ASSERT_EQ(base->SetI32(1, 75), S_OK);

  ComPtr<IzelClassEx> derived = Define(storage.Get(), kDerived, 22, "BigPump", kBase, 3);
  LONG rating = 0;
  // The derived class defines no attribute of its own, so both the definition of attribute 1 and
  // the 75 must come from the base class.
  EXPECT_EQ(derived->GetI32(1, &rating), S_OK);
  EXPECT_EQ(rating, 75);
  ComPtr<IzelClass> found_base;
  ASSERT_EQ(derived->GetBaseClass(found_base.Out()), S_OK);
  // The cast brings both sides to the same interface type, so this compares identity: the base
  // class is the very object defined above, not an equal one.
  EXPECT_EQ(found_base.Get(), static_cast<IzelClass*>(base.Get()));
  ComPtr<IPersistFile> file;
  ASSERT_EQ(derived->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  // IsDirty answers S_OK for unsaved changes and S_FALSE for none, so a newly defined class counts
  // as unsaved.
  EXPECT_EQ(file->IsDirty(), S_OK);
  LONG neoid = 0;
  LONG added = 0;
  ULONG access = 0;
  // This starts as the opposite of the expected value, so a call that succeeds without writing its
  // result is noticed.
  zelLocality locality = zelExternal;
  EXPECT_EQ(derived->GetNeoID(&neoid), S_OK);
  EXPECT_EQ(derived->GetVersionAdded(&added), S_OK);
  EXPECT_EQ(derived->GetAccess(&access), S_OK);
  EXPECT_EQ(derived->GetLocality(&locality), S_OK);
  EXPECT_EQ(neoid, 22);
  EXPECT_EQ(added, 3);
  // This 3 is the access value and only happens to equal the version passed to Define: the lookup
  // test below expects 3 for an own class defined without a version, and 1 for classes of base
  // storages.
  EXPECT_EQ(access, 3u);
  EXPECT_EQ(locality, zelInternal);
}

TEST_F(StorageTest, LookupsSearchBaseStoragesDepthFirstAndMarkWhatTheyFindThere) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelStorageEx> a = NewStorage();
  ComPtr<IzelStorageEx> b = NewStorage();
  ComPtr<IzelStorageEx> below_a = NewStorage();
  Define(storage.Get(), kBase, 20, "Own");
  ComPtr<IzelClassEx> in_a = Define(a.Get(), kInA, 20, "InA");
  Define(b.Get(), kInB, 20, "InB");
  ComPtr<IzelClassEx> deep = Define(below_a.Get(), kOther, 20, "Deep");
  // The order of the calls matters: A is added to the top storage before B and so is its first
  // base, the one whose classes are listed.
  ASSERT_EQ(a->AddStorage(below_a.Get()), S_OK);
  ASSERT_EQ(storage->AddStorage(a.Get()), S_OK);
  ASSERT_EQ(storage->AddStorage(b.Get()), S_OK);

  // Own classes first, then those of A and, through A, of the storage below
  // it; B's are found but not listed.
  std::vector<GUID> expected{kBase, kInA, kOther};
  EXPECT_EQ(ClassIds(storage.Get()), expected);

  const struct {
    GUID id;
    const char16_t* name;
    ULONG access;
    zelLocality locality;
  } kCases[] = {
      {kBase, u"Own", 3, zelInternal},
      {kInA, u"InA", 1, zelExternal},
      {kInB, u"InB", 1, zelExternal},
      {kOther, u"Deep", 1, zelExternal},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(entry.name));
    ComPtr<IzelClass> by_id;
    ASSERT_EQ(storage->GetClass(entry.id, by_id.Out()), S_OK);
    ComPtr<IzelClassEx> by_name;
    ASSERT_EQ(storage->GetClassByName(entry.name, by_name.Out()), S_OK);
    // The two lookups must lead to one object, so the access and locality read through by_name
    // below hold for by_id as well.
    EXPECT_EQ(by_id.Get(), static_cast<IzelClass*>(by_name.Get()));
    ULONG access = 0;
    zelLocality locality = zelInternal;
    EXPECT_EQ(by_name->GetAccess(&access), S_OK);
    EXPECT_EQ(by_name->GetLocality(&locality), S_OK);
    EXPECT_EQ(access, entry.access);
    EXPECT_EQ(locality, entry.locality);
  }
  // The marking is made in place: the base storage's own class reports it.
  zelLocality locality = zelInternal;
  EXPECT_EQ(in_a->GetLocality(&locality), S_OK);
  EXPECT_EQ(locality, zelExternal);
  EXPECT_EQ(deep->GetLocality(&locality), S_OK);
  EXPECT_EQ(locality, zelExternal) << "marked at every level on the way back";

  IzelClass* none = reinterpret_cast<IzelClass*>(1);
  EXPECT_EQ(storage->GetClass(kNowhere, &none), ZEL_E_CLASSNOTFOUND);
  EXPECT_EQ(none, nullptr);
  // A storage with no classes and no bases gives the same status as one whose whole tree was
  // searched in vain.
  EXPECT_EQ(NewStorage()->GetClass(kNowhere, &none), ZEL_E_CLASSNOTFOUND);
  IzelClassEx* none_ex = reinterpret_cast<IzelClassEx*>(1);
  // An unknown name gives E_FAIL, unlike an unknown id, which gives ZEL_E_CLASSNOTFOUND.
  EXPECT_EQ(storage->GetClassByName(u"Nowhere", &none_ex), E_FAIL);
  EXPECT_EQ(none_ex, nullptr);
  EXPECT_EQ(storage->GetClassByName(nullptr, &none_ex), E_POINTER);
  EXPECT_EQ(storage->GetClassByName(u"Own", nullptr), E_POINTER);
  EXPECT_EQ(storage->GetClass(kBase, nullptr), E_POINTER);
  // Only the second null is at fault, since a null first argument is accepted when a result
  // pointer is given.
  EXPECT_EQ(storage->EnumClasses(nullptr, nullptr), E_POINTER);

  // An object of a base storage's class belongs to this storage.
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->CreateInstance(kInB, 0, object.Out()), S_OK);
  ComPtr<IzelStorage> home;
  ASSERT_EQ(object->GetStorage(home.Out()), S_OK);
  EXPECT_EQ(home.Get(), static_cast<IzelStorage*>(storage.Get()));
}

// A class of many attributes finds its definitions through an index by id;
// every change of the list or of an id must show in the next lookup.
TEST_F(StorageTest, LookupsInALongListOfDefinitionsFollowEveryChange) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> clazz = Define(storage.Get(), Guid("c0000000-0000-4000-8000-000000000001"),
                                     20, "Wide");
  for (ULONG aid = 1; aid <= 40; ++aid) {
    DefineAttribute(clazz.Get(), aid, "a" + std::to_string(aid), zelI32Type);
  }
  // Each call asks the class afresh and drops the definition it gets, so no answer rests on an
  // earlier one.
  auto defined = [&](ULONG aid) {
    ComPtr<IzelMetaAttribute> meta;
    return clazz->GetMetaAttribute(aid, meta.Out()) == S_OK;
  };
  // These lookups come before the changes on purpose: an index built now would give stale answers
  // below if it were not kept up to date.
  for (ULONG aid = 1; aid <= 40; ++aid) EXPECT_TRUE(defined(aid)) << aid;
  EXPECT_FALSE(defined(41));

  DefineAttribute(clazz.Get(), 41, "a41", zelI32Type);  // appended after the index was built
  EXPECT_TRUE(defined(41));
  ASSERT_EQ(clazz->UndefineAttribute(7, 0), S_OK);
  EXPECT_FALSE(defined(7));
  ComPtr<IzelMetaAttribute> renumbered;
  // Definition 9 takes over the id 7 that was just freed, so afterwards 7 must be found again and
  // 9 must be gone.
  ASSERT_EQ(clazz->GetMetaAttribute(9, renumbered.Out()), S_OK);
  ComPtr<IzelNumericID> numeric;
  // The id is changed through the definition's own interface, without a call on the class, yet the
  // class's next lookup has to follow it.
  ASSERT_EQ(renumbered->QueryInterface(IID_IzelNumericID, numeric.OutVoid()), S_OK);
  ASSERT_EQ(numeric->SetNumericID(7), S_OK);
  EXPECT_TRUE(defined(7));
  EXPECT_FALSE(defined(9));
  // Starting from -1 shows that the 0 read for the renumbered attribute, which was never given a
  // value, was really written.
  LONG value = -1;
  EXPECT_EQ(clazz->GetI32(7, &value), S_OK);
  EXPECT_EQ(value, 0);
}

TEST_F(StorageTest, UndefineClass) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelStorageEx> base_storage = NewStorage();
  Define(base_storage.Get(), kInA, 20, "Remote");
  ASSERT_EQ(storage->AddStorage(base_storage.Get()), S_OK);
  // The class is defined at version 4, the version that the removals below have to match.
  Define(storage.Get(), kBase, 20, "Pump", GUID_NULL, 4);

  EXPECT_EQ(storage->UndefineClass(kInA, 0), ZEL_E_CLASSNOTFOUND) << "base storages stay";
  EXPECT_EQ(storage->UndefineClass(kNowhere, 4), ZEL_E_CLASSNOTFOUND);

  // Another version leaves a class that is still defined alone.
  EXPECT_EQ(storage->UndefineClass(kBase, 5), S_OK);
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(storage->GetClass(kBase, clazz.Out()), S_OK);
  ComPtr<IzelClassEx> clazz_ex;
  ASSERT_EQ(clazz.As(&clazz_ex), S_OK);
  LONG removed = 0;
  EXPECT_EQ(clazz_ex->GetVersionRemoved(&removed), S_OK);
  // A removed version of -1 means the class is still defined, so the S_OK for version 5 changed
  // nothing.
  EXPECT_EQ(removed, -1);

  EXPECT_EQ(storage->UndefineClass(kBase, 4), S_OK);
  // clazz_ex still holds the class object, so the failing lookups show that it left the tables by
  // id and by name, not that it was destroyed.
  EXPECT_EQ(storage->GetClass(kBase, clazz.Out()), ZEL_E_CLASSNOTFOUND);
  IzelClassEx* by_name = nullptr;
  EXPECT_EQ(storage->GetClassByName(u"Pump", &by_name), E_FAIL);
  // The name is free again.
  EXPECT_TRUE(Define(storage.Get(), kOther, 20, "Pump"));
}

}  // namespace
}  // namespace zeltest
