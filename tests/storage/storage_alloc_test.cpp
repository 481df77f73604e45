// The persistent storage with each allocation of an operation failing in
// turn (tests/support/faulty_allocator.h): Load with every class read,
// DefineClass, DefineAttribute, CreateInstance, SetString, GetString, and
// making, stepping and cloning the enumerators. Every failure must give
// E_OUTOFMEMORY, leak nothing (the sanitizer build and the module lock count
// check it) and leave the store as it was, so that a retry succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "comrt/runtime.h"
#include "tests/storage/sample_store.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/edit_faults.h"
#include "tests/support/enumerator_faults.h"
#include "tests/support/faulty_allocator.h"
#include "tests/support/test_support.h"
#include "zelutils/zelutils.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using StorageAllocTest = StorageTest;

const GUID kBase = Guid("a1000000-0000-0000-0000-000000000001");
const GUID kDerived = Guid("a1000000-0000-0000-0000-000000000002");
const GUID kNew = Guid("a1000000-0000-0000-0000-000000000003");
const GUID kStatus = Guid("e1000000-0000-0000-0000-000000000001");
constexpr ULONG kLabel = 1;
constexpr ULONG kCount = 2;
constexpr ULONG kNames = 3;
constexpr ULONG kNewAid = 7;

// A small store: Base with a string, a number and a string array, with
// class-level values, Derived from it with its own object, and an
// enumeration.
struct SmallStore {
  ComPtr<IzelStorageEx> storage;
  ComPtr<IzelClassEx> base;
  ComPtr<IzelClassEx> derived;
  ComPtr<IzelObject> object;

  SmallStore() {
    storage = NewStorage();
    base = Define(storage.Get(), kBase, 1, "Base");
    DefineAttribute(base.Get(), kLabel, "Label", zelStringType);
    DefineAttribute(base.Get(), kCount, "Count", zelU32Type);
    DefineAttribute(base.Get(), kNames, "Names", zelStringArrayType);
    EXPECT_EQ(base->SetString(kLabel, u"base label"), S_OK);
    EXPECT_EQ(base->SetU32(kCount, 4), S_OK);
    derived = Define(storage.Get(), kDerived, 2, "Derived", kBase);
    EXPECT_EQ(storage->CreateInstance(kDerived, FALSE, object.Out()), S_OK);
    EXPECT_EQ(object->SetString(kLabel, u"old value of the object"), S_OK);
    const LPCOLESTR names[] = {u"first name", u"second name", u"third name"};
    EXPECT_EQ(object->SetStringArray(kNames, 3, names), S_OK);
    ComPtr<IzelEnumerationEx> status;
    EXPECT_EQ(storage->DefineEnumeration(kStatus, u"Status", status.Out()), S_OK);
    for (const char16_t* name : {u"Open", u"Closed", u"Broken"}) {
      EXPECT_EQ(status->AddMember(name, 1), S_OK);
    }
  }
};

std::vector<ULONG> AllAttributeIds(IzelEnumAttributeID* ids) {
  std::vector<ULONG> all;
  ULONG id = 0;
  while (ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

std::vector<ULONG> MetaIds(IzelClass* clazz) {
  ComPtr<IzelEnumAttributeID> ids;
  EXPECT_EQ(clazz->EnumMetaAttributes(ids.Out()), S_OK);
  return ids ? AllAttributeIds(ids.Get()) : std::vector<ULONG>();
}

std::vector<ULONG> ValueIds(IzelObject* object) {
  ComPtr<IzelEnumAttributeID> ids;
  EXPECT_EQ(object->EnumAttributes(ids.Out()), S_OK);
  return ids ? AllAttributeIds(ids.Get()) : std::vector<ULONG>();
}

std::u16string StringValue(IzelObject* object, ULONG aid) {
  LPOLESTR text = nullptr;
  EXPECT_EQ(object->GetString(aid, &text), S_OK);
  std::u16string value = text ? text : u"(null)";
  CoTaskMemFree(text);
  return value;
}

// Reads every class of the store from its file; the first failure.
HRESULT ReadEveryClass(IzelStorageEx* storage, const std::vector<GUID>& ids) {
  for (const GUID& id : ids) {
    ComPtr<IzelClass> clazz;
    HRESULT hr = storage->GetClass(id, clazz.Out());
    if (SUCCEEDED(hr)) hr = clazz->Revert();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Loading the sample store with every class read: a failure at any
// allocation gives E_OUTOFMEMORY, and loading again (the storage's Load, or
// the class reads when Load went through) then gives the whole store. A
// success is allowed only with the whole store.
TEST_F(StorageAllocTest, LoadFailingAtAnyAllocationCanBeRetried) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  std::vector<GUID> class_ids;
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    BuildSampleStore(storage.Get());
    ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
    class_ids = ClassIds(storage.Get());
  }
  const std::u16string path = U16(index);
  ComPtr<IzelStorageEx> storage;
  ComPtr<IPersistFile> file;
  bool index_loaded = false;
  std::int64_t failures = 0;
  const HRESULT hr = FailEachAllocationInTurn(
      [&] {
        file.Reset();
        storage = NewStorage();
        ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
      },
      [&] {
        index_loaded = false;
        HRESULT loaded = file->Load(path.c_str(), 0);
        if (FAILED(loaded)) return loaded;
        index_loaded = true;
        return ReadEveryClass(storage.Get(), class_ids);
      },
      [&](std::int64_t n, HRESULT failed, const char* kind) {
        SCOPED_TRACE(FailedAllocation(n, kind));
        if (failed == S_OK) {
          // Only what is not part of the store may be lost (the text of a
          // load report): the store must be whole at once.
          ExpectSampleStore(storage.Get());
          return;
        }
        EXPECT_EQ(failed, E_OUTOFMEMORY) << StatusText(failed);
        if (!index_loaded) {
          ASSERT_EQ(file->Load(path.c_str(), 0), S_OK);
        }
        ASSERT_EQ(ReadEveryClass(storage.Get(), class_ids), S_OK);
        ExpectSampleStore(storage.Get());
      },
      &failures);
  EXPECT_EQ(hr, S_OK);
  ExpectSampleStore(storage.Get());
  EXPECT_GT(failures, 50);
  RecordProperty("allocation_faults", static_cast<int>(failures));
}

// Schema and value edits of the persistent store, each with what must hold
// after it failed.
const AllocationEdit<SmallStore> kSchemaEdits[] = {
    {"DefineClass of a class derived from Base",
     [](SmallStore& store) {
       ComPtr<IzelClassEx> made;
       return store.storage->DefineClass(kNew, 3, u"New class", kBase, 0, made.Out());
     },
     [](SmallStore& store) {
       ComPtr<IzelClass> clazz;
       EXPECT_EQ(store.storage->GetClass(kNew, clazz.Out()), ZEL_E_CLASSNOTFOUND);
       ComPtr<IzelClassEx> by_name;
       EXPECT_EQ(store.storage->GetClassByName(u"New class", by_name.Out()), E_FAIL);
       EXPECT_EQ(ClassIds(store.storage.Get()), (std::vector<GUID>{kBase, kDerived}));
     }},
    {"DefineAttribute on a base class",
     [](SmallStore& store) {
       ComPtr<IzelMetaAttributeEx> meta;
       return store.base->DefineAttribute(kNewAid, u"New attribute", zelStringType,
                                          zelDynamicStorage, 0, meta.Out());
     },
     [](SmallStore& store) {
       EXPECT_EQ(MetaIds(store.base.Get()), (std::vector<ULONG>{kLabel, kCount, kNames}));
       EXPECT_EQ(ValueIds(store.base.Get()), (std::vector<ULONG>{kLabel, kCount, kNames}));
       EXPECT_EQ(MetaIds(store.derived.Get()), std::vector<ULONG>{});
       EXPECT_EQ(ValueIds(store.derived.Get()), (std::vector<ULONG>{kLabel, kCount, kNames}));
       ComPtr<IzelMetaAttribute> meta;
       EXPECT_EQ(store.base->GetMetaAttribute(kNewAid, meta.Out()), ZEL_E_ATTRIBUTENOTDEFINED);
     }},
    {"DefineAttribute on a derived class",
     [](SmallStore& store) {
       ComPtr<IzelMetaAttributeEx> meta;
       return store.derived->DefineAttribute(kNewAid, u"Own", zelI32ArrayType, zelDynamicStorage, 0,
                                             meta.Out());
     },
     [](SmallStore& store) {
       EXPECT_EQ(MetaIds(store.derived.Get()), std::vector<ULONG>{});
       EXPECT_EQ(ValueIds(store.derived.Get()), (std::vector<ULONG>{kLabel, kCount, kNames}));
       ComPtr<IzelMetaAttribute> meta;
       EXPECT_EQ(store.derived->GetMetaAttribute(kNewAid, meta.Out()), ZEL_E_ATTRIBUTENOTDEFINED);
     }},
    {"CreateInstance",
     [](SmallStore& store) {
       ComPtr<IzelObject> made;
       HRESULT hr = store.storage->CreateInstance(kDerived, TRUE, made.Out());
       if (FAILED(hr) && made) return E_UNEXPECTED;  // a failure hands out nothing
       return hr;
     },
     [](SmallStore&) {}},
    {"SetString over an older value",
     [](SmallStore& store) {
       return store.object->SetString(kLabel, u"a new value long enough to need memory");
     },
     [](SmallStore& store) {
       EXPECT_EQ(StringValue(store.object.Get(), kLabel), u"old value of the object");
     }},
    {"SetString of a class-level value",
     [](SmallStore& store) {
       return store.base->SetString(kLabel, u"a new class-level value that needs memory");
     },
     [](SmallStore& store) { EXPECT_EQ(StringValue(store.base.Get(), kLabel), u"base label"); }},
    {"GetString",
     [](SmallStore& store) {
       // A failing getter leaves its out argument unwritten.
       OLECHAR unwritten[] = u"unwritten";
       LPOLESTR text = unwritten;
       HRESULT hr = store.object->GetString(kLabel, &text);
       if (FAILED(hr)) return text == unwritten ? hr : E_UNEXPECTED;
       CoTaskMemFree(text);
       return hr;
     },
     [](SmallStore& store) {
       EXPECT_EQ(StringValue(store.object.Get(), kLabel), u"old value of the object");
     }},
    {"GetStringArray",
     [](SmallStore& store) {
       LPOLESTR texts[3] = {};
       ULONG fetched = 0;
       HRESULT hr = store.object->GetStringArray(kNames, 3, texts, &fetched);
       for (LPOLESTR text : texts) {
         if (FAILED(hr) && text) return E_UNEXPECTED;  // a failure hands out no string
         CoTaskMemFree(text);
       }
       if (SUCCEEDED(hr) && fetched != 3) return E_UNEXPECTED;
       return hr;
     },
     [](SmallStore&) {}},
};

TEST_F(StorageAllocTest, SchemaAndValueEditsFailingAtAnyAllocationChangeNothing) {
  RecordProperty("allocation_faults",
                 static_cast<int>(ExpectEditsSurviveAllocationFailures<SmallStore>(kSchemaEdits)));
}

// Every enumerator of the persistent storage: made, read to the end and
// cloned with each allocation failing in turn.
TEST_F(StorageAllocTest, EnumeratorsFailingAtAnyAllocationHandOutNothing) {
  SmallStore store;
  ComPtr<IzelEnumerationEx> status;
  ASSERT_EQ(store.storage->GetEnumeration(kStatus, status.Out()), S_OK);
  std::int64_t failures = 0;
  {
    SCOPED_TRACE("classes");
    ExpectEnumeratorSurvivesAllocationFailures<IzelEnumID>(
        [&](IzelEnumID** out) { return store.storage->EnumClasses(nullptr, out); }, &failures);
  }
  {
    SCOPED_TRACE("enumerations");
    ComPtr<IzelEnumerationEx> second;
    ASSERT_EQ(store.storage->DefineEnumeration(kNew, u"Second", second.Out()), S_OK);
    ExpectEnumeratorSurvivesAllocationFailures<IzelEnumID>(
        [&](IzelEnumID** out) { return store.storage->EnumEnumerations(out); }, &failures);
  }
  {
    SCOPED_TRACE("meta-attributes of a class");
    ExpectEnumeratorSurvivesAllocationFailures<IzelEnumAttributeID>(
        [&](IzelEnumAttributeID** out) { return store.base->EnumMetaAttributes(out); }, &failures);
  }
  {
    SCOPED_TRACE("attributes of a class");
    ExpectEnumeratorSurvivesAllocationFailures<IzelEnumAttributeID>(
        [&](IzelEnumAttributeID** out) { return store.derived->EnumAttributes(out); }, &failures);
  }
  {
    SCOPED_TRACE("attributes of an object");
    ExpectEnumeratorSurvivesAllocationFailures<IzelEnumAttributeID>(
        [&](IzelEnumAttributeID** out) { return store.object->EnumAttributes(out); }, &failures);
  }
  {
    SCOPED_TRACE("member names of an enumeration");
    ExpectEnumeratorSurvivesAllocationFailures<IEnumString>(
        [&](IEnumString** out) { return status->EnumNames(out); }, &failures);
  }
  RecordProperty("allocation_faults", static_cast<int>(failures));
}

}  // namespace
}  // namespace zeltest
