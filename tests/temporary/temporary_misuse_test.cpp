// The temporary storage and everything it hands out, called the wrong way:
// a null pointer for every pointer argument, objects of other storages and
// objects the client made itself where objects are expected, and objects,
// classes, meta-attributes and enumerators that outlive their storage. Each
// call gives its documented status and nothing crashes or leaks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comrt/runtime.h"
#include "tests/support/client_object.h"
#include "tests/support/test_support.h"
#include "tests/temporary/temporary_test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using TemporaryMisuseTest = TemporaryTest;

// Every instance in these tests is made of class kClass. No object created by a storage gets
// kForeignId: it serves as the unknown id for RemoveObject and as the id the client's own objects
// are built with.
const GUID kClass = Guid("a0000000-0000-0000-0000-00000000000a");
const GUID kForeignId = Guid("f0000000-0000-0000-0000-00000000000f");

// One row of a status table. The call is a closure, so building the table runs nothing. It
// captures the test's locals by reference, so those must be declared before the table, and a row
// sees whatever earlier rows changed.
struct Case {
  const char* name;
  std::function<HRESULT()> call;
  HRESULT expected;
};

// Runs the rows strictly from first to last, which the tables rely on: a row may read what an
// earlier one stored. EXPECT rather than ASSERT lets the rest run after a mismatch.
void ExpectStatuses(const Case* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The trace lives for one pass of the loop, so a failure names its own row, including one
    // raised by an EXPECT inside the closure itself.
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].call(), cases[i].expected);
  }
}

// Deduces the row count from the array, so a table can grow without a number to keep in step. The
// two-argument call inside picks the pointer overload above, not this template again.
template <std::size_t N>
void ExpectStatuses(const Case (&cases)[N]) {
  ExpectStatuses(cases, N);
}

// Everything called here is real and working, so a null argument is what each row puts to the
// test. The expected values also pin which check comes first: an unimplemented method answers
// E_NOTIMPL even for null, and a few rows report another condition before the null pointer.
TEST_F(TemporaryMisuseTest, NullForEveryPointerArgumentGivesItsDocumentedStatus) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->CreateInstance(kClass, FALSE, object.Out()), S_OK);
  // This one value feeds several later steps: the class learns attribute 1, so GetMetaAttribute(1)
  // succeeds; the attribute enumerator has one id to give; and SetBlob on attribute 1 meets an
  // i32, hence ZEL_E_TYPEMISMATCH rather than E_POINTER.
  ASSERT_EQ(object->SetI32(1, 5), S_OK);
  GUID id;
  ASSERT_EQ(object->GetID(&id), S_OK);
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(storage->GetClass(kClass, clazz.Out()), S_OK);
  ComPtr<IzelMetaAttribute> meta;
  ASSERT_EQ(clazz->GetMetaAttribute(1, meta.Out()), S_OK);
  ComPtr<IPersistFile> file;
  ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  ComPtr<IzelStorageVersion> version;
  ASSERT_EQ(storage->QueryInterface(IID_IzelStorageVersion, version.OutVoid()), S_OK);
  ComPtr<IzelEnumID> ids;
  // Null is accepted as the first argument here, so the E_POINTER expected of EnumObjects(nullptr,
  // nullptr) in the table comes from the missing output alone.
  ASSERT_EQ(storage->EnumObjects(nullptr, ids.Out()), S_OK);
  ComPtr<IzelEnumAttributeID> aids;
  ASSERT_EQ(object->EnumAttributes(aids.Out()), S_OK);
  // Passed in the "attribute ids Next" row so that the id buffer is the only null there.
  ULONG fetched = 0;

  // Null is not an error everywhere: Commit(0, nullptr) on the storage gives S_OK while
  // Commit(nullptr) on the object gives E_POINTER. RemoveObject with an unknown id reports the id
  // as not found although its second argument is null too.
  const Case cases[] = {
      // IUnknown, on every kind of object
      {"storage QueryInterface", [&] { return storage->QueryInterface(IID_IzelStorage, nullptr); },
       E_POINTER},
      {"object QueryInterface", [&] { return object->QueryInterface(IID_IzelObject, nullptr); },
       E_POINTER},
      {"class QueryInterface", [&] { return clazz->QueryInterface(IID_IzelClass, nullptr); },
       E_POINTER},
      {"meta QueryInterface", [&] { return meta->QueryInterface(IID_IzelMetaAttribute, nullptr); },
       E_POINTER},
      {"enumerator QueryInterface", [&] { return ids->QueryInterface(IID_IzelEnumID, nullptr); },
       E_POINTER},
      // IzelStorage
      {"GetURL", [&] { return storage->GetURL(nullptr); }, E_NOTIMPL},
      {"GetLocale", [&] { return storage->GetLocale(nullptr); }, E_NOTIMPL},
      {"CreateClassQuery",
       [&] { return storage->CreateClassQuery(kClass, FALSE, zelAndOperator, nullptr); },
       E_NOTIMPL},
      {"CreateObjectQuery",
       [&] { return storage->CreateObjectQuery(kClass, FALSE, zelAndOperator, nullptr); },
       E_NOTIMPL},
      {"GetClass", [&] { return storage->GetClass(kClass, nullptr); }, E_POINTER},
      {"EnumClasses", [&] { return storage->EnumClasses(nullptr, nullptr); }, E_POINTER},
      {"AddObserver", [&] { return storage->AddObserver(0, kClass, nullptr); }, E_NOTIMPL},
      {"RemoveObserver", [&] { return storage->RemoveObserver(nullptr); }, E_NOTIMPL},
      {"Commit", [&] { return storage->Commit(0, nullptr); }, S_OK},
      {"ExportToFile", [&] { return storage->ExportToFile(1, nullptr, nullptr); }, E_NOTIMPL},
      {"ImportFromFile", [&] { return storage->ImportFromFile(nullptr); }, E_NOTIMPL},
      {"CreateInstance", [&] { return storage->CreateInstance(kClass, FALSE, nullptr); },
       E_POINTER},
      {"CreateInstances", [&] { return storage->CreateInstances(kClass, 2, nullptr); }, E_NOTIMPL},
      {"AddObjectAsRemote", [&] { return storage->AddObjectAsRemote(nullptr); }, E_NOTIMPL},
      {"RemoveObject of an unknown id", [&] { return storage->RemoveObject(kForeignId, nullptr); },
       ZEL_E_OBJECTNOTFOUND},
      {"RemoveObjects", [&] { return storage->RemoveObjects(2, nullptr); }, E_NOTIMPL},
      {"GetObject", [&] { return storage->GetObject(id, nullptr); }, E_POINTER},
      {"GetObjects", [&] { return storage->GetObjects(2, nullptr, nullptr); }, E_NOTIMPL},
      {"GetObjectI32Value", [&] { return storage->GetObjectI32Value(id, 1, nullptr); }, E_NOTIMPL},
      {"GetObjectU32Value", [&] { return storage->GetObjectU32Value(id, 1, nullptr); }, E_NOTIMPL},
      {"GetObjectF64Value", [&] { return storage->GetObjectF64Value(id, 1, nullptr); }, E_NOTIMPL},
      {"GetObjectStringValue", [&] { return storage->GetObjectStringValue(id, 1, nullptr); },
       E_NOTIMPL},
      {"GetObjectGuidValue", [&] { return storage->GetObjectGuidValue(id, 1, nullptr); },
       E_NOTIMPL},
      {"GetObjectReferenceValue", [&] { return storage->GetObjectReferenceValue(id, 1, nullptr); },
       E_NOTIMPL},
      {"EnumObjects", [&] { return storage->EnumObjects(nullptr, nullptr); }, E_POINTER},
      // IPersistFile, IzelStorageVersion
      {"GetClassID", [&] { return file->GetClassID(nullptr); }, E_POINTER},
      {"Load", [&] { return file->Load(nullptr, 0); }, E_POINTER},
      {"Save", [&] { return file->Save(nullptr, TRUE); }, E_POINTER},
      {"SaveCompleted", [&] { return file->SaveCompleted(nullptr); }, E_NOTIMPL},
      {"GetCurFile", [&] { return file->GetCurFile(nullptr); }, E_NOTIMPL},
      {"GetStorageVersion", [&] { return version->GetStorageVersion(nullptr); }, E_POINTER},
      // IzelObject: what the value tests do not cover already
      {"object IsType", [&] { return object->IsType(1, nullptr, nullptr); }, E_FAIL},
      {"object Check", [&] { return object->Check(nullptr); }, E_POINTER},
      {"object Commit", [&] { return object->Commit(nullptr); }, E_POINTER},
      {"object GetBlob", [&] { return object->GetBlob(1, nullptr); }, E_POINTER},
      {"object SetBlob of an i32", [&] { return object->SetBlob(1, nullptr); }, ZEL_E_TYPEMISMATCH},
      {"object AddToReferenceArray", [&] { return object->AddToReferenceArray(1, nullptr); },
       E_POINTER},
      {"object RemoveFromReferenceArray",
       [&] { return object->RemoveFromReferenceArray(1, nullptr); }, E_POINTER},
      {"object GetReferenceArrayAsEnum",
       [&] { return object->GetReferenceArrayAsEnum(nullptr, 1, nullptr); }, E_NOTIMPL},
      {"object Clone", [&] { return object->Clone(FALSE, nullptr); }, E_NOTIMPL},
      // IzelClass
      {"class GetID", [&] { return clazz->GetID(nullptr); }, E_POINTER},
      {"class GetClass", [&] { return clazz->GetClass(nullptr); }, E_POINTER},
      {"class EnumAttributes", [&] { return clazz->EnumAttributes(nullptr); }, E_POINTER},
      {"class EnumMetaAttributes", [&] { return clazz->EnumMetaAttributes(nullptr); }, E_POINTER},
      {"class GetMetaAttribute", [&] { return clazz->GetMetaAttribute(1, nullptr); }, E_POINTER},
      {"class GetStorage", [&] { return clazz->GetStorage(nullptr); }, E_POINTER},
      {"class GetName", [&] { return clazz->GetName(nullptr); }, E_NOTIMPL},
      {"class GetBaseClass", [&] { return clazz->GetBaseClass(nullptr); }, E_NOTIMPL},
      {"class GetString", [&] { return clazz->GetString(1, nullptr); }, E_NOTIMPL},
      {"class SetReference", [&] { return clazz->SetReference(1, nullptr); }, E_NOTIMPL},
      {"class GetReferenceArray", [&] { return clazz->GetReferenceArray(1, 1, nullptr, nullptr); },
       E_NOTIMPL},
      {"class Check", [&] { return clazz->Check(nullptr); }, E_NOTIMPL},
      {"class Clone", [&] { return clazz->Clone(FALSE, nullptr); }, E_NOTIMPL},
      {"class GetAccess", [&] { return clazz->GetAccess(nullptr); }, E_NOTIMPL},
      // IzelMetaAttribute
      {"meta GetID", [&] { return meta->GetID(nullptr); }, E_POINTER},
      {"meta GetName", [&] { return meta->GetName(nullptr); }, E_NOTIMPL},
      {"meta GetType", [&] { return meta->GetType(nullptr); }, E_POINTER},
      {"meta GetStorage", [&] { return meta->GetStorage(nullptr); }, E_POINTER},
      // Enumerators
      {"ids Next", [&] { return ids->Next(1, nullptr, nullptr); }, E_POINTER},
      {"ids Next of two without fetched",
       [&] {
         // The buffer is valid, so the missing count is what gets refused. With one object in the
         // storage, a request for two could yield only one, and the caller could not tell how many
         // slots were filled. For a request of one the status says enough, which is why Next(1,
         // &only, nullptr) further down is allowed.
         GUID two[2];
         return ids->Next(2, two, nullptr);
       },
       E_POINTER},
      {"ids Clone", [&] { return ids->Clone(nullptr); }, E_POINTER},
      {"attribute ids Next", [&] { return aids->Next(1, nullptr, &fetched); }, E_POINTER},
      {"attribute ids Clone", [&] { return aids->Clone(nullptr); }, E_POINTER},
  };
  ExpectStatuses(cases);

  // None of it left a trace: the object still has its one value.
  ULONG only = 0;
  // The table has already called this enumerator, so it is rewound before its content is counted.
  ASSERT_EQ(aids->Reset(), S_OK);
  EXPECT_EQ(aids->Next(1, &only, nullptr), S_OK);
  EXPECT_EQ(only, 1u);
  // S_FALSE on the second request shows the end comes right after attribute 1.
  EXPECT_EQ(aids->Next(1, &only, nullptr), S_FALSE);
  // Still one object: CreateInstance with a null output left no unreachable instance behind, and
  // the failed RemoveObject took nothing away.
  EXPECT_EQ(ObjectIds(storage.Get()).size(), 1u);
}

// A reference is stored as an id and looked up only when read. Setting therefore succeeds for any
// object that can tell its id, whoever owns it, and the failure for a foreign one appears at
// GetReference or GetReferenceArray.
TEST_F(TemporaryMisuseTest, ForeignObjectsAreTakenOnlyByTheirIds) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelStorage> other = NewTemporaryStorage();
  ComPtr<IzelObject> object, elsewhere;
  ASSERT_EQ(storage->CreateInstance(kClass, FALSE, object.Out()), S_OK);
  ASSERT_EQ(other->CreateInstance(kClass, FALSE, elsewhere.Out()), S_OK);
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(storage->GetClass(kClass, clazz.Out()), S_OK);
  // Both live on the stack and are destroyed before the storage and its object, which were
  // declared earlier. A pointer to them kept inside the storage would dangle by then, so the
  // reference counts are checked below.
  ClientObject client(S_OK, kForeignId);
  ClientObject failing(E_ACCESSDENIED, kForeignId);
  // The order matters: the storage's own object comes first, so reading the array back resolves
  // one entry before it fails on the client's object in second place.
  IzelObject* mixed[] = {object.Get(), &client, elsewhere.Get(), clazz.Get()};
  IzelObject* with_failing[] = {object.Get(), &failing};
  // A plain pointer is enough because both reads into it are expected to fail, leaving no
  // reference to release.
  IzelObject* found = nullptr;
  IzelObject* founds[4] = {};
  ULONG fetched = 0;

  // Rows build on one another: attributes 1 and 2 are set and then read, and attribute 5 is
  // filled, counted and then fetched. The status of an object that cannot tell its id,
  // E_ACCESSDENIED, comes back unchanged, also when it is the second entry of an array.
  const Case cases[] = {
      {"SetReference to a client's object", [&] { return object->SetReference(1, &client); }, S_OK},
      {"GetReference of it", [&] { return object->GetReference(1, &found); }, ZEL_E_OBJECTNOTFOUND},
      {"SetReference to another storage's object",
       [&] { return object->SetReference(2, elsewhere.Get()); }, S_OK},
      {"GetReference of that", [&] { return object->GetReference(2, &found); },
       ZEL_E_OBJECTNOTFOUND},
      {"SetReference to a class", [&] { return object->SetReference(3, clazz.Get()); }, S_OK},
      {"SetReference to an object that cannot tell its id",
       [&] { return object->SetReference(4, &failing); }, E_ACCESSDENIED},
      {"SetReferenceArray of mixed objects", [&] { return object->SetReferenceArray(5, 4, mixed); },
       S_OK},
      {"GetReferenceArray counts them",
       [&] { return object->GetReferenceArray(5, 0, nullptr, &fetched); }, S_OK},
      {"GetReferenceArray resolves the first and stops at the second",
       [&] { return object->GetReferenceArray(5, 4, founds, nullptr); }, ZEL_E_OBJECTNOTFOUND},
      {"SetReferenceArray with one that cannot tell its id",
       [&] { return object->SetReferenceArray(6, 2, with_failing); }, E_ACCESSDENIED},
      {"AddToReferenceArray of a client's object",
       [&] { return object->AddToReferenceArray(5, &client); }, E_NOTIMPL},
      {"AddObjectAsRemote of a client's object",
       [&] { return storage->AddObjectAsRemote(&client); }, E_NOTIMPL},
      {"a class's SetReference", [&] { return clazz->SetReference(1, &client); }, E_NOTIMPL},
  };
  ExpectStatuses(cases);

  // Asking with no buffer counts the stored ids without resolving them, so all four are reported
  // although fetching them fails.
  EXPECT_EQ(fetched, 4u);
  // Slot 0 is the telling one: it was resolved before the failure at slot 1, so it must be
  // released and cleared, or the caller would leak a reference it was never told about.
  for (IzelObject* placed : founds) EXPECT_EQ(placed, nullptr) << "given back on failure";
  EXPECT_EQ(client.references(), 1u) << "no reference to a client's object is kept";
  EXPECT_EQ(failing.references(), 1u);
  ComPtr<IzelObject> same;
  // The counterpart to the failures above: an id of the storage's own object resolves, and to the
  // very same pointer rather than a copy.
  ASSERT_EQ(object->SetReference(7, object.Get()), S_OK);
  ASSERT_EQ(object->GetReference(7, same.Out()), S_OK);
  EXPECT_EQ(same.Get(), object.Get());
  // Attribute 3 took the class's id without complaint in the table; the lookup searches objects
  // only, so reading it fails like any unknown id.
  ASSERT_EQ(object->GetReference(3, same.Out()), ZEL_E_OBJECTNOTFOUND)
      << "a class is not an object of the storage";

  // The storage saves and loads the ids it was given.
  TempDir dir;
  // The object now carries ids that resolve nowhere in this storage. Saving must write them as
  // they are, and loading must not insist on finding their targets.
  ASSERT_EQ(SaveTo(storage.Get(), dir.File("store.xml")), S_OK);
  ComPtr<IzelStorage> loaded = NewTemporaryStorage();
  ASSERT_EQ(LoadFrom(loaded.Get(), dir.File("store.xml")), S_OK);
  // One object comes back: the client's object, the other storage's object and the class were
  // referred to by id and do not turn into objects of the loaded storage.
  EXPECT_EQ(ObjectIds(loaded.Get()).size(), 1u);
}

// Everything is fetched inside an inner scope and used after it. What needs the storage, such as
// resolving a reference, then answers E_FAIL, while values, ids and types held by the survivors
// stay usable.
TEST_F(TemporaryMisuseTest, WhatOutlivesItsStorageAnswersWithoutTheStorage) {
  ComPtr<IzelObject> object;
  ComPtr<IzelClass> clazz;
  ComPtr<IzelMetaAttribute> meta;
  ComPtr<IzelEnumAttributeID> aids, metas;
  {
    // The only client pointer to the storage, released at the closing brace. None of the pointers
    // declared outside may keep the storage alive, which the E_FAIL from both GetStorage rows
    // confirms.
    ComPtr<IzelStorage> storage = NewTemporaryStorage();
    ASSERT_EQ(storage->CreateInstance(kClass, FALSE, object.Out()), S_OK);
    ASSERT_EQ(object->SetI32(1, 5), S_OK);
    // Refers to itself by id, so no ownership cycle arises. Reading it later fails even though the
    // target is the object being asked, because the lookup goes through the storage.
    ASSERT_EQ(object->SetReference(2, object.Get()), S_OK);
    ASSERT_EQ(storage->GetClass(kClass, clazz.Out()), S_OK);
    ASSERT_EQ(clazz->GetMetaAttribute(1, meta.Out()), S_OK);
    ASSERT_EQ(object->EnumAttributes(aids.Out()), S_OK);
    // Taken while the class knows attributes 1 and 2 only; the last row of the table depends on
    // that.
    ASSERT_EQ(clazz->EnumMetaAttributes(metas.Out()), S_OK);
  }
  ComPtr<IzelStorage> no_storage;
  ComPtr<IzelObject> no_object;
  ComPtr<IzelClass> same_class;
  ComPtr<IzelMetaAttribute> same_meta;
  ComPtr<IzelEnumAttributeID> clone;
  LONG i32 = 0;
  ULONG aid = 0, fetched = 0;
  zelAttributeType type = zelUnspecifiedType;
  GUID id = GUID_NULL;
  ClientObject client(S_OK, kForeignId);

  // Order counts here as well: attributes 3, 4 and 5 are written first, then the class is asked
  // for attribute 5 and its enumerator for three ids. GetReference gives E_FAIL, not
  // ZEL_E_OBJECTNOTFOUND as for a foreign id, since there is no storage left to search.
  const Case cases[] = {
      {"object GetStorage", [&] { return object->GetStorage(no_storage.Out()); }, E_FAIL},
      {"object GetReference", [&] { return object->GetReference(2, no_object.Out()); }, E_FAIL},
      {"object SetReference to itself", [&] { return object->SetReference(3, object.Get()); },
       S_OK},
      {"object SetReference to a client's object", [&] { return object->SetReference(4, &client); },
       S_OK},
      {"object GetI32", [&] { return object->GetI32(1, &i32); }, S_OK},
      {"object SetI32", [&] { return object->SetI32(5, 6); }, S_OK},
      {"object GetClass while a client holds it",
       [&] { return object->GetClass(same_class.Out()); }, S_OK},
      {"object GetID", [&] { return object->GetID(&id); }, S_OK},
      {"class GetStorage", [&] { return clazz->GetStorage(no_storage.Out()); }, E_FAIL},
      {"class GetID", [&] { return clazz->GetID(&id); }, S_OK},
      {"class GetMetaAttribute", [&] { return clazz->GetMetaAttribute(1, same_meta.Out()); }, S_OK},
      {"class GetMetaAttribute learnt afterwards",
       [&] { return clazz->GetMetaAttribute(5, same_meta.Out()); }, S_OK},
      {"meta GetType", [&] { return meta->GetType(&type); }, S_OK},
      {"meta GetID", [&] { return meta->GetID(&aid); }, S_OK},
      {"attribute enumerator Next", [&] { return aids->Next(1, &aid, nullptr); }, S_OK},
      {"attribute enumerator Clone", [&] { return aids->Clone(clone.Out()); }, S_OK},
      {"meta-attribute enumerator Skip", [&] { return metas->Skip(10); }, S_FALSE},
      {"meta-attribute enumerator Next of three",
       [&] {
         ULONG three[3];
         // Skip(10) in the row before ran off the end, so the enumerator must be rewound first.
         // EXPECT is required here: ASSERT returns void and would not compile in a closure that
         // returns HRESULT.
         EXPECT_EQ(metas->Reset(), S_OK);
         // The enumerator began with two ids, 1 and 2. Had it kept a fixed list, this would give
         // S_FALSE and fetched 2; S_OK with 3 shows it follows the class as that grows to five
         // attributes.
         return metas->Next(3, three, &fetched);
       },
       S_OK},
  };
  ExpectStatuses(cases);
  // The value was written while the storage existed, so it belongs to the object and not to the
  // storage.
  EXPECT_EQ(i32, 5);
  EXPECT_EQ(type, zelI32Type);
  EXPECT_EQ(fetched, 3u) << "the class, kept by the client, still learns 3, 4 and 5";

  // Once the client lets the class go too, the object has neither.
  same_class.Reset();
  // This and same_class point to the same class, so both must go. The enumerator and the
  // meta-attributes are dropped too, in case they hold the class alive; afterwards nothing but the
  // object could.
  clazz.Reset();
  metas.Reset();
  same_meta.Reset();
  meta.Reset();
  // The object does not own its class: GetClass succeeded in the table only while the client held
  // it.
  EXPECT_EQ(object->GetClass(same_class.Out()), E_FAIL);
  // Writing a new attribute still works with no class left to learn it, because the value is kept
  // in the object.
  EXPECT_EQ(object->SetI32(6, 7), S_OK);
}

}  // namespace
}  // namespace zeltest
