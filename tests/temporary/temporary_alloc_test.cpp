// The temporary storage with each allocation of an operation failing in
// turn (tests/support/faulty_allocator.h): Load, CreateInstance, SetString,
// GetString, and making, stepping and cloning its enumerators. Every failure
// must give E_OUTOFMEMORY, leak nothing (the sanitizer build and the module
// lock count check it) and leave the storage as it was, so that a retry
// succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comrt/runtime.h"
#include "tests/support/edit_faults.h"
#include "tests/support/enumerator_faults.h"
#include "tests/support/faulty_allocator.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"
#include "tests/temporary/temporary_test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using TemporaryAllocTest = TemporaryTest;

const GUID kClassA = Guid("a2000000-0000-0000-0000-00000000000a");
const GUID kClassB = Guid("b2000000-0000-0000-0000-00000000000b");
constexpr ULONG kText = 3;
constexpr ULONG kNewText = 9;

// A storage of count objects with fixed ids and values of several types.
ComPtr<IzelStorage> StorageOf(int first, int count, ULONG version) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  for (int i = first; i < first + count; ++i) {
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-0000-0000-000000000002", static_cast<unsigned>(i));
    ComPtr<IzelObject> object = AddObjectWithId(storage.Get(), i % 2 ? kClassA : kClassB, Guid(id));
    EXPECT_EQ(object->SetI32(1, -i), S_OK);
    EXPECT_EQ(object->SetF64(2, i / 7.0), S_OK);
    const std::u16string text = u"object " + U16(std::to_string(i)) + u" \u00E9]]>\r";
    EXPECT_EQ(object->SetString(kText, text.c_str()), S_OK);
    const ULONG items[] = {1, 2, static_cast<ULONG>(i)};
    EXPECT_EQ(object->SetU32Array(4, 3, items), S_OK);
    EXPECT_EQ(object->SetGuid(5, kClassA), S_OK);
  }
  ComPtr<IzelStorageVersion> numbered;
  EXPECT_EQ(storage->QueryInterface(IID_IzelStorageVersion, numbered.OutVoid()), S_OK);
  EXPECT_EQ(numbered->SetStorageVersion(version), S_OK);
  return storage;
}

// The bytes a storage saves, written through a scratch file whose syncs
// need not reach the disk. Only ever called unarmed: the faulty file system
// allocates for its own bookkeeping.
std::string SavedBytes(IzelStorage* storage, const TempDir& dir) {
  FaultyFileSystem files;
  files.SkipSyncs(true);
  const std::string scratch = dir.File("scratch.xml");
  EXPECT_EQ(SaveTo(storage, scratch), S_OK);
  std::string bytes = ReadFile(scratch);
  std::filesystem::remove(scratch);
  return bytes;
}

// Load with each allocation failing: the storage keeps its objects, values
// and version, and loading again gives the whole file.
TEST_F(TemporaryAllocTest, LoadFailingAtAnyAllocationLeavesTheStorageAsItWas) {
  TempDir dir;
  const std::string path = dir.File("store.xml");
  ASSERT_EQ(SaveTo(StorageOf(100, 12, 9).Get(), path), S_OK);
  const std::string file_bytes = ReadFile(path);
  const std::string before_bytes = SavedBytes(StorageOf(1, 3, 5).Get(), dir);

  const std::u16string wide_path = U16(path);
  ComPtr<IzelStorage> storage;
  ComPtr<IPersistFile> file;
  std::int64_t failures = 0;
  const HRESULT hr = FailEachAllocationInTurn(
      [&] {
        file.Reset();
        storage = StorageOf(1, 3, 5);
        ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
      },
      [&] { return file->Load(wide_path.c_str(), 0); },
      [&](std::int64_t n, HRESULT failed, const char* kind) {
        SCOPED_TRACE(FailedAllocation(n, kind));
        if (failed == S_OK) {
          EXPECT_EQ(SavedBytes(storage.Get(), dir), file_bytes) << "a success loads it all";
          return;
        }
        EXPECT_EQ(failed, E_OUTOFMEMORY) << StatusText(failed);
        EXPECT_EQ(SavedBytes(storage.Get(), dir), before_bytes) << "objects, values, version";
        ASSERT_EQ(file->Load(wide_path.c_str(), 0), S_OK);
        EXPECT_EQ(SavedBytes(storage.Get(), dir), file_bytes);
      },
      &failures);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(SavedBytes(storage.Get(), dir), file_bytes);
  EXPECT_GT(failures, 50);
  RecordProperty("allocation_faults", static_cast<int>(failures));
}

// A storage of three objects of two classes, the first one at hand.
struct SmallStore {
  ComPtr<IzelStorage> storage = StorageOf(1, 3, 0);
  ComPtr<IzelObject> object;

  SmallStore() {
    const std::vector<GUID> ids = ObjectIds(storage.Get());
    EXPECT_EQ(storage->GetObject(ids.front(), object.Out()), S_OK);
    EXPECT_EQ(object->SetString(kText, u"old value of the object"), S_OK);
  }
};

std::u16string StringValue(IzelObject* object, ULONG aid) {
  std::u16string text;
  EXPECT_EQ(ReadString(object, aid, &text), S_OK);
  return text;
}

// Edits of the temporary store's objects, each with what must hold after it
// failed.
const AllocationEdit<SmallStore> kObjectEdits[] = {
    {"CreateInstance",
     [](SmallStore& store) {
       ComPtr<IzelObject> made;
       HRESULT hr = store.storage->CreateInstance(kClassB, FALSE, made.Out());
       if (FAILED(hr) && made) return E_UNEXPECTED;  // a failure hands out nothing
       return hr;
     },
     [](SmallStore& store) { EXPECT_EQ(ObjectIds(store.storage.Get()).size(), 3u); }},
    {"SetString over an older value",
     [](SmallStore& store) {
       return store.object->SetString(kText, u"a new value long enough to need memory");
     },
     [](SmallStore& store) {
       EXPECT_EQ(StringValue(store.object.Get(), kText), u"old value of the object");
     }},
    {"SetString of a new attribute",
     [](SmallStore& store) { return store.object->SetString(kNewText, u"the first value"); },
     // The record may have been made, holding the initial value, as a getter
     // makes it; no other attribute changes. (Reading it here would make it
     // with no type at all.)
     [](SmallStore& store) {
       ComPtr<IzelEnumAttributeID> ids;
       ASSERT_EQ(store.object->EnumAttributes(ids.Out()), S_OK);
       std::vector<ULONG> aids = AllIds(ids.Get());
       if (aids.size() == 6) {
         EXPECT_EQ(aids.back(), kNewText);
       }
       aids.resize(5);
       EXPECT_EQ(aids, (std::vector<ULONG>{1, 2, kText, 4, 5}));
     },
     // The class learns the attribute on a best-effort basis; the value
     // itself is stored.
     [](SmallStore& store) {
       EXPECT_EQ(StringValue(store.object.Get(), kNewText), u"the first value");
     }},
    {"GetString",
     [](SmallStore& store) {
       // A failing getter leaves its out argument unwritten.
       OLECHAR unwritten[] = u"unwritten";
       LPOLESTR text = unwritten;
       HRESULT hr = store.object->GetString(kText, &text);
       if (FAILED(hr)) return text == unwritten ? hr : E_UNEXPECTED;
       CoTaskMemFree(text);
       return hr;
     },
     [](SmallStore&) {}},
};

TEST_F(TemporaryAllocTest, ObjectEditsFailingAtAnyAllocationChangeNothing) {
  RecordProperty("allocation_faults",
                 static_cast<int>(ExpectEditsSurviveAllocationFailures<SmallStore>(kObjectEdits)));
}

TEST_F(TemporaryAllocTest, EnumeratorsFailingAtAnyAllocationHandOutNothing) {
  SmallStore store;
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(store.object->GetClass(clazz.Out()), S_OK);
  std::int64_t failures = 0;
  {
    SCOPED_TRACE("objects");
    ExpectEnumeratorSurvivesAllocationFailures<IzelEnumID>(
        [&](IzelEnumID** out) { return store.storage->EnumObjects(nullptr, out); }, &failures);
  }
  {
    SCOPED_TRACE("classes");
    ExpectEnumeratorSurvivesAllocationFailures<IzelEnumID>(
        [&](IzelEnumID** out) { return store.storage->EnumClasses(nullptr, out); }, &failures);
  }
  {
    SCOPED_TRACE("attributes of an object");
    ExpectEnumeratorSurvivesAllocationFailures<IzelEnumAttributeID>(
        [&](IzelEnumAttributeID** out) { return store.object->EnumAttributes(out); }, &failures);
  }
  {
    SCOPED_TRACE("meta-attributes of a class");
    ExpectEnumeratorSurvivesAllocationFailures<IzelEnumAttributeID>(
        [&](IzelEnumAttributeID** out) { return clazz->EnumMetaAttributes(out); }, &failures);
  }
  RecordProperty("allocation_faults", static_cast<int>(failures));
}

}  // namespace
}  // namespace zeltest
