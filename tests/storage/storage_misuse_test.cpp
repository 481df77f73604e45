// The persistent storage and everything it hands out, called the wrong way:
// objects it did not make where it would own an object, a null pointer for
// every out argument and for the in arguments that name things, and
// classes, objects, meta-attributes, enumerations and enumerators that
// outlive their storage. Each call gives a status and nothing crashes or
// leaks (the sanitizer build catches a touch of freed memory).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comrt/runtime.h"
#include "temporary/temporary_storage.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/client_object.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

// Three kinds of misuse are tried on a small store that HolderStore builds afresh for each test,
// with ClassOf fetching its classes. The wrong calls are listed in tables and run one at a time
// with their name in the trace, so a failure points at its entry. A class is also an object here,
// so many calls are made both on Holder and on an instance. Status alone is not enough: the first
// two tests then check that the store still holds what it owned, and the last that the survivors
// still work.
const GUID kHolder = Guid("c0000000-0000-0000-0000-0000000000a1");
const GUID kItem = Guid("c0000000-0000-0000-0000-0000000000a2");
const GUID kColors = Guid("e0000000-0000-0000-0000-0000000000a3");
const GUID kClientId = Guid("f0000000-0000-0000-0000-00000000000f");
// Attribute ids of the sample classes. Holder has all three and Item only kCount, so kOne and
// kMany on an Item name attributes that do not exist.
constexpr ULONG kOne = 1;    // a reference
constexpr ULONG kMany = 2;   // a reference array
constexpr ULONG kCount = 3;  // an i32

// The call takes no arguments, so methods with quite different signatures fit in one table. Its
// lambdas run later than they are written, and whatever they capture by reference must still be
// alive then.
struct Case {
  const char* name;
  std::function<HRESULT()> call;
};

// A store of two classes: Holder, whose values refer to Items, and Item.
ComPtr<IzelStorageEx> HolderStore() {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> item = Define(storage.Get(), kItem, 20, "Item");
  DefineAttribute(item.Get(), kCount, "Count", zelI32Type);
  ComPtr<IzelClassEx> holder = Define(storage.Get(), kHolder, 22, "Holder");
  DefineAttribute(holder.Get(), kOne, "One", zelReferenceType);
  DefineAttribute(holder.Get(), kMany, "Many", zelReferenceArrayType);
  DefineAttribute(holder.Get(), kCount, "Count", zelI32Type);
  ComPtr<IzelEnumerationEx> colors;
  // The local reference ends with this function, but the storage keeps the enumeration, and the
  // tests fetch it again by id.
  EXPECT_EQ(storage->DefineEnumeration(kColors, u"Colors", colors.Out()), S_OK);
  return storage;
}

// GetClass hands out the plain class interface, and As then asks the same object for the extended
// one that can set values and define attributes. The result is empty if either step fails, and
// callers use it without a check.
ComPtr<IzelClassEx> ClassOf(IzelStorageEx* storage, const GUID& id) {
  ComPtr<IzelClass> clazz;
  EXPECT_EQ(storage->GetClass(id, clazz.Out()), S_OK);
  ComPtr<IzelClassEx> ex;
  // After a failed GetClass there is no object to ask, so the query is skipped and the empty
  // result is returned.
  if (clazz) {
    EXPECT_EQ(clazz.As(&ex), S_OK);
  }
  return ex;
}

TEST_F(StorageTest, ObjectsTheStoreDidNotMakeAreNeverTakenIntoIt) {
  ComPtr<IzelStorageEx> storage = HolderStore();
  ComPtr<IzelStorageEx> other = HolderStore();
  ComPtr<IzelStorage> temporary;
  // No class is defined in the temporary storage, yet it makes an object for kItem below. That
  // object carries a class id this store knows, so the id alone cannot justify taking it in.
  ASSERT_EQ(zelxml::CreateInstanceOf<zelxml::ZelXmlTemporaryStorage>(nullptr, IID_IzelStorage,
                                                                     temporary.OutVoid()),
            S_OK);
  ComPtr<IzelClassEx> holder = ClassOf(storage.Get(), kHolder);
  ComPtr<IzelObject> item, owned, other_item, temporary_object;
  ASSERT_EQ(storage->CreateInstance(kItem, 0, item.Out()), S_OK);
  ASSERT_EQ(storage->CreateInstance(kHolder, 0, owned.Out()), S_OK);
  // Holder now owns an instance of its own class. The loop needs this to try a cycle, both as
  // owned referring to itself and as owned referring to the class that owns it.
  ASSERT_EQ(holder->SetReference(kOne, owned.Get()), S_OK) << "owned by the class";
  // The other store has the same layout and this object has the same class id as item, so a
  // refusal has to rest on which storage made the object.
  ASSERT_EQ(other->CreateInstance(kItem, 0, other_item.Out()), S_OK);
  ASSERT_EQ(temporary->CreateInstance(kItem, 0, temporary_object.Out()), S_OK);
  // Both client objects live on the stack. A reference kept by the store would still point at them
  // after they are gone, which is why their counts are compared with 1 after the loop.
  ClientObject client(S_OK, kClientId);
  ClientObject failing(E_ACCESSDENIED, kClientId);

  struct Foreign {
    const char* name;
    IzelObject* object;
  };
  const Foreign foreigners[] = {
      {"a client's object", &client},
      {"a client's object that cannot tell its id", &failing},
      {"an object of a temporary storage", temporary_object.Get()},
      {"an object of another storage", other_item.Get()},
      {"a class", holder.Get()},
      {"the owner itself", owned.Get()},
  };
  for (const Foreign& foreign : foreigners) {
    SCOPED_TRACE(foreign.name);
    // The acceptable item comes first, so the array calls must fail as a whole even though their
    // first element could have been taken.
    IzelObject* pair[] = {item.Get(), foreign.object};
    // kMany + 10 is 12, an attribute Holder does not define, so this call fails whatever object is
    // passed.
    EXPECT_TRUE(FAILED(holder->SetReference(kMany + 10, foreign.object))) << "not an attribute";
    EXPECT_TRUE(FAILED(owned->SetReference(kOne, foreign.object)));
    EXPECT_TRUE(FAILED(owned->SetReferenceArray(kMany, 2, pair)));
    // Holder already refers to owned, so setting that again is not foreign to it. Only the calls
    // made on owned itself are wrong in that case.
    if (foreign.object != owned.Get()) {
      EXPECT_TRUE(FAILED(holder->SetReference(kOne, foreign.object)));
      EXPECT_TRUE(FAILED(holder->SetReferenceArray(kMany, 2, pair)));
    }
    // Appending one object and adding a remote one are further ways into the store, and they have
    // to refuse the same objects as the setters.
    EXPECT_TRUE(FAILED(owned->AddToReferenceArray(kMany, foreign.object)));
    EXPECT_TRUE(FAILED(storage->AddObjectAsRemote(foreign.object)));
  }
  EXPECT_EQ(client.references(), 1u) << "no reference to a client's object is kept";
  EXPECT_EQ(failing.references(), 1u);

  // The store is whole afterwards: it saves, loads and still refers to what
  // it owns.
  TempDir dir;
  // A foreign object that had slipped in would have to be written here, and the reference to owned
  // must survive the load.
  ASSERT_EQ(SaveTo(storage.Get(), dir.File("index.xml"), true), S_OK);
  ComPtr<IzelStorageEx> loaded = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(loaded);
  ComPtr<IzelObject> one;
  // An object comes back for kOne only if the refused calls neither replaced nor cleared the
  // reference set before the loop.
  EXPECT_EQ(ClassOf(loaded.Get(), kHolder)->GetReference(kOne, one.Out()), S_OK);
  EXPECT_TRUE(one);
}

TEST_F(StorageTest, NullPointersGiveAFailureAndNeverASuccess) {
  ComPtr<IzelStorageEx> storage = HolderStore();
  ComPtr<IzelClassEx> holder = ClassOf(storage.Get(), kHolder);
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->CreateInstance(kItem, 0, object.Out()), S_OK);
  // This gives the store a known state, and the last lines compare against this very object after
  // all the failing calls.
  ASSERT_EQ(holder->SetReference(kOne, object.Get()), S_OK);
  GUID object_id;
  // A real object id is needed so that the lookups in the table have a valid first argument and
  // only their out pointer is null.
  ASSERT_EQ(object->GetID(&object_id), S_OK);
  ComPtr<IzelMetaAttribute> meta;
  ASSERT_EQ(holder->GetMetaAttribute(kOne, meta.Out()), S_OK);
  ComPtr<IzelMetaAttributeEx> meta_ex;
  ASSERT_EQ(meta.As(&meta_ex), S_OK);
  ComPtr<IzelEnumerationEx> colors;
  ASSERT_EQ(storage->GetEnumeration(kColors, colors.Out()), S_OK);
  ComPtr<IzelGeneratorInfo> generator;
  // The generator, id allocator and file interfaces are all asked from the one storage object, so
  // their null checks are part of the storage as well.
  ASSERT_EQ(storage->QueryInterface(IID_IzelGeneratorInfo, generator.OutVoid()), S_OK);
  ComPtr<IzelIdAllocator> ids;
  ASSERT_EQ(storage->QueryInterface(IID_IzelIdAllocator, ids.OutVoid()), S_OK);
  ComPtr<IPersistFile> file;
  ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  ComPtr<IzelEnumID> classes;
  // A null first argument is accepted here. The table's EnumClasses entry therefore fails because
  // of its null out pointer and not because of the missing filter.
  ASSERT_EQ(storage->EnumClasses(nullptr, classes.Out()), S_OK);
  ComPtr<IzelEnumAttributeID> metas;
  ASSERT_EQ(holder->EnumMetaAttributes(metas.Out()), S_OK);
  ComPtr<IzelEnumStorageEx> bases;
  ASSERT_EQ(storage->EnumBaseStorageEx(bases.Out()), S_OK);
  ComPtr<IEnumString> names;
  // The enumerators are made beforehand because Next and Clone need a live one to be called on.
  ASSERT_EQ(colors->EnumNames(names.Out()), S_OK);
  // GetClients gets a valid place for its count, which leaves the null array as the wrong
  // argument.
  ULONG fetched = 0;

  // Every getter of every kind of object, for the class and for an object.
  std::vector<Case> cases = {
      {"storage GetURL", [&] { return storage->GetURL(nullptr); }},
      {"storage GetLocale", [&] { return storage->GetLocale(nullptr); }},
      {"storage GetClass", [&] { return storage->GetClass(kHolder, nullptr); }},
      {"storage EnumClasses", [&] { return storage->EnumClasses(nullptr, nullptr); }},
      {"storage CreateInstance", [&] { return storage->CreateInstance(kItem, 0, nullptr); }},
      {"storage GetObject", [&] { return storage->GetObject(object_id, nullptr); }},
      {"storage EnumObjects", [&] { return storage->EnumObjects(nullptr, nullptr); }},
      {"storage GetObjectI32Value",
       [&] { return storage->GetObjectI32Value(object_id, kCount, nullptr); }},
      {"storage GetClassByName", [&] { return storage->GetClassByName(u"Holder", nullptr); }},
      {"storage GetClassByName of null",
       [&] {
         // The out pointer is good here, so the null name has to cause the failure by itself.
         ComPtr<IzelClassEx> found;
         return storage->GetClassByName(nullptr, found.Out());
       }},
      {"storage AddStorage of null", [&] { return storage->AddStorage(nullptr); }},
      {"storage RemoveStorage of null", [&] { return storage->RemoveStorage(nullptr); }},
      {"storage EnumBaseStorageEx", [&] { return storage->EnumBaseStorageEx(nullptr); }},
      {"storage GetEnumeration", [&] { return storage->GetEnumeration(kColors, nullptr); }},
      {"storage EnumEnumerations", [&] { return storage->EnumEnumerations(nullptr); }},
      {"storage GetVersion", [&] { return storage->GetVersion(nullptr); }},
      {"storage GetID", [&] { return storage->GetID(nullptr); }},
      {"GetSourceFilename", [&] { return generator->GetSourceFilename(nullptr); }},
      {"GetHeaderFilename", [&] { return generator->GetHeaderFilename(nullptr); }},
      {"GetConstantsFilename", [&] { return generator->GetConstantsFilename(nullptr); }},
      {"GetLibraryFilename", [&] { return generator->GetLibraryFilename(nullptr); }},
      {"GetPrefix", [&] { return generator->GetPrefix(nullptr); }},
      {"GetNextNeoID", [&] { return ids->GetNextNeoID(0, 0, nullptr); }},
      {"GetNextAttributeID", [&] { return ids->GetNextAttributeID(0, 22, nullptr); }},
      {"GetClassID", [&] { return file->GetClassID(nullptr); }},
      {"GetCurFile", [&] { return file->GetCurFile(nullptr); }},
      {"Load of null", [&] { return file->Load(nullptr, 0); }},
      {"Save of null, remembered", [&] { return file->Save(nullptr, TRUE); }},
      {"class GetName", [&] { return holder->GetName(nullptr); }},
      {"class GetBaseClass", [&] { return holder->GetBaseClass(nullptr); }},
      {"class GetMetaAttribute", [&] { return holder->GetMetaAttribute(kOne, nullptr); }},
      {"class EnumMetaAttributes", [&] { return holder->EnumMetaAttributes(nullptr); }},
      {"class GetDescription", [&] { return holder->GetDescription(nullptr); }},
      {"class GetNeoID", [&] { return holder->GetNeoID(nullptr); }},
      {"class GetVersionAdded", [&] { return holder->GetVersionAdded(nullptr); }},
      {"class GetVersionRemoved", [&] { return holder->GetVersionRemoved(nullptr); }},
      {"class GetLocality", [&] { return holder->GetLocality(nullptr); }},
      {"class DefineAttribute without a name",
       [&] {
         // The id 9 is free on Holder and the type is valid, so only the missing name stands in
         // the way.
         ComPtr<IzelMetaAttributeEx> made;
         return holder->DefineAttribute(9, nullptr, zelI32Type, zelDynamicStorage, 0, made.Out());
       }},
      {"meta GetID", [&] { return meta->GetID(nullptr); }},
      {"meta GetName", [&] { return meta->GetName(nullptr); }},
      {"meta GetType", [&] { return meta->GetType(nullptr); }},
      {"meta GetStorage", [&] { return meta->GetStorage(nullptr); }},
      {"meta GetReferenceType", [&] { return meta_ex->GetReferenceType(nullptr); }},
      {"meta GetEnumerationType", [&] { return meta_ex->GetEnumerationType(nullptr); }},
      {"meta GetDescription", [&] { return meta_ex->GetDescription(nullptr); }},
      {"meta GetPossibilities", [&] { return meta_ex->GetPossibilities(nullptr); }},
      {"meta GetDefault", [&] { return meta_ex->GetDefault(nullptr); }},
      {"meta GetVersionAdded", [&] { return meta_ex->GetVersionAdded(nullptr); }},
      {"meta GetVersionRemoved", [&] { return meta_ex->GetVersionRemoved(nullptr); }},
      {"meta GetClients", [&] { return meta_ex->GetClients(2, nullptr, &fetched); }},
      {"enumeration GetID", [&] { return colors->GetID(nullptr); }},
      {"enumeration GetName", [&] { return colors->GetName(nullptr); }},
      {"enumeration GetLocality", [&] { return colors->GetLocality(nullptr); }},
      {"enumeration GetMemberValue", [&] { return colors->GetMemberValue(u"Red", nullptr); }},
      {"enumeration GetMemberValue of null",
       [&] {
         // The value needs no start value, because only its address is passed and it is never
         // read.
         LONG value;
         return colors->GetMemberValue(nullptr, &value);
       }},
      {"enumeration AddMember of null", [&] { return colors->AddMember(nullptr, 1); }},
      {"enumeration EnumNames", [&] { return colors->EnumNames(nullptr); }},
      {"class ids Next", [&] { return classes->Next(1, nullptr, nullptr); }},
      {"class ids Clone", [&] { return classes->Clone(nullptr); }},
      {"meta ids Next", [&] { return metas->Next(1, nullptr, nullptr); }},
      {"meta ids Clone", [&] { return metas->Clone(nullptr); }},
      {"base storages Next", [&] { return bases->Next(1, nullptr, nullptr); }},
      {"base storages Clone", [&] { return bases->Clone(nullptr); }},
      {"names Next", [&] { return names->Next(1, nullptr, nullptr); }},
      {"names Clone", [&] { return names->Clone(nullptr); }},
  };
  // A braced list needs elements of one type, hence the cast of the class pointer to IzelObject.
  // The same calls then run once on a class and once on an instance.
  for (IzelObject* target : {static_cast<IzelObject*>(holder.Get()), object.Get()}) {
    // These lambdas copy target, because they run after this loop has ended and a reference to the
    // loop variable would be dead by then. The entries above may capture by reference, since those
    // variables live until the end of the test.
    const std::vector<Case> per_object = {
        {"GetID", [=] { return target->GetID(nullptr); }},
        {"GetClass", [=] { return target->GetClass(nullptr); }},
        {"EnumAttributes", [=] { return target->EnumAttributes(nullptr); }},
        {"GetStorage", [=] { return target->GetStorage(nullptr); }},
        {"GetAccess", [=] { return target->GetAccess(nullptr); }},
        {"GetI32", [=] { return target->GetI32(kCount, nullptr); }},
        {"GetU32", [=] { return target->GetU32(kCount, nullptr); }},
        {"GetF64", [=] { return target->GetF64(kCount, nullptr); }},
        {"GetString", [=] { return target->GetString(kCount, nullptr); }},
        {"GetGuid", [=] { return target->GetGuid(kCount, nullptr); }},
        {"GetBlob", [=] { return target->GetBlob(kCount, nullptr); }},
        {"GetReference", [=] { return target->GetReference(kOne, nullptr); }},
        {"GetI32Array", [=] { return target->GetI32Array(kCount, 2, nullptr, nullptr); }},
        {"GetStringArray", [=] { return target->GetStringArray(kCount, 2, nullptr, nullptr); }},
        {"GetReferenceArray",
         [=] { return target->GetReferenceArray(kMany, 0, nullptr, nullptr); }},
        {"SetString of null", [=] { return target->SetString(kCount, nullptr); }},
        {"SetReference of null to an i32", [=] { return target->SetReference(kCount, nullptr); }},
        {"SetI32Array of null", [=] { return target->SetI32Array(kCount, 2, nullptr); }},
        {"SetStringArray of null", [=] { return target->SetStringArray(kCount, 2, nullptr); }},
        {"SetReferenceArray of null", [=] { return target->SetReferenceArray(kMany, 2, nullptr); }},
        {"AddToReferenceArray of null",
         [=] { return target->AddToReferenceArray(kMany, nullptr); }},
        {"Clone", [=] { return target->Clone(FALSE, nullptr); }},
        {"IsType", [=] { return target->IsType(1, nullptr, nullptr); }},
    };
    // The entries are copied into the common table, so they stay valid when per_object goes away
    // with each round.
    cases.insert(cases.end(), per_object.begin(), per_object.end());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only failure is asked for, not a certain status, because some entries are wrong in more than
    // one way. For example, GetReference of kOne on the Item names an attribute it does not have
    // and also passes null.
    EXPECT_TRUE(FAILED(c.call()));
  }
  // None of it changed the store.
  ComPtr<IzelObject> still;
  EXPECT_EQ(holder->GetReference(kOne, still.Out()), S_OK);
  // The same pointer must come back, so a call that had replaced the object with an equal one
  // would be noticed too.
  EXPECT_EQ(still.Get(), object.Get());
}

TEST_F(StorageTest, WhatOutlivesItsStorageAnswersWithoutTouchingIt) {
  // These are declared outside the block so that they outlive the storage, which is declared
  // inside it and released at its end.
  ComPtr<IzelClassEx> holder, item_class;
  ComPtr<IzelObject> object, loose;
  ComPtr<IzelMetaAttribute> meta;
  ComPtr<IzelEnumerationEx> colors;
  ComPtr<IzelEnumAttributeID> metas;
  {
    ComPtr<IzelStorageEx> storage = HolderStore();
    holder = ClassOf(storage.Get(), kHolder);
    item_class = ClassOf(storage.Get(), kItem);
    ASSERT_EQ(storage->CreateInstance(kItem, 0, object.Out()), S_OK);
    ASSERT_EQ(storage->CreateInstance(kItem, 0, loose.Out()), S_OK);
    // object is now owned by the class while loose belongs to nothing in the store, so the test
    // covers survivors of both kinds.
    ASSERT_EQ(holder->SetReference(kOne, object.Get()), S_OK);
    ASSERT_EQ(holder->GetMetaAttribute(kOne, meta.Out()), S_OK);
    ASSERT_EQ(storage->GetEnumeration(kColors, colors.Out()), S_OK);
    ASSERT_EQ(holder->EnumMetaAttributes(metas.Out()), S_OK);
  }
  ComPtr<IzelStorage> gone;
  // A survivor reports the lost storage as a failure and leaves the out pointer empty, so a caller
  // never receives a dead storage.
  EXPECT_EQ(holder->GetStorage(gone.Out()), E_FAIL);
  EXPECT_EQ(object->GetStorage(gone.Out()), E_FAIL);
  EXPECT_FALSE(gone);

  // What needs the storage fails (taking an object into it); the rest works
  // on what the objects hold themselves.
  LONG i32 = 0;
  ULONG aid = 0;
  LPOLESTR text = nullptr;
  ComPtr<IzelObject> found;
  ComPtr<IzelClass> clazz;
  ComPtr<IzelMetaAttributeEx> defined;
  // The array holds plain pointers. They stay good during the loop because object and loose still
  // hold their references.
  IzelObject* pair[] = {object.Get(), loose.Get()};
  struct Expected {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT status;
  };
  // The entries run in order and share state. Setting and reading kCount on the class, and
  // fetching its meta-attribute, must come before UndefineAttribute removes it, and GetReference
  // must come before the reference is set to nothing. Setting to nothing succeeds because it takes
  // no object in, while the two E_FAIL entries would have to.
  const Expected cases[] = {
      {"class SetI32", [&] { return holder->SetI32(kCount, 4); }, S_OK},
      {"class GetI32", [&] { return holder->GetI32(kCount, &i32); }, S_OK},
      {"class GetReference", [&] { return holder->GetReference(kOne, found.Out()); }, S_OK},
      {"class SetReference", [&] { return holder->SetReference(kOne, loose.Get()); }, E_FAIL},
      {"class SetReferenceArray", [&] { return holder->SetReferenceArray(kMany, 2, pair); },
       E_FAIL},
      {"class SetReference to nothing", [&] { return holder->SetReference(kOne, nullptr); }, S_OK},
      {"class GetBaseClass", [&] { return holder->GetBaseClass(clazz.Out()); }, S_FALSE},
      {"class GetMetaAttribute", [&] { return holder->GetMetaAttribute(kCount, meta.Out()); },
       S_OK},
      {"class DefineAttribute",
       [&] {
         // The id 8 is new to Holder, so this shows that a class can still grow after its storage
         // is gone.
         return holder->DefineAttribute(8, u"Late", zelI32Type, zelDynamicStorage, 0,
                                        defined.Out());
       },
       S_OK},
      {"class UndefineAttribute", [&] { return holder->UndefineAttribute(kCount, 0); }, S_OK},
      {"class GetName",
       [&] {
         // The text belongs to the caller, so it is freed at once, and the pointer is cleared to
         // avoid leaving it aimed at freed memory.
         HRESULT hr = holder->GetName(&text);
         CoTaskMemFree(text);
         text = nullptr;
         return hr;
       },
       S_OK},
      {"object SetI32", [&] { return object->SetI32(kCount, 5); }, S_OK},
      {"object GetClass", [&] { return object->GetClass(clazz.Out()); }, S_OK},
      {"loose object SetI32", [&] { return loose->SetI32(kCount, 6); }, S_OK},
      {"meta GetID", [&] { return meta->GetID(&aid); }, S_OK},
      {"meta-attribute enumerator Next", [&] { return metas->Next(1, &aid, nullptr); }, S_OK},
      {"enumeration AddMember", [&] { return colors->AddMember(u"Green", 3); }, S_OK},
      {"enumeration GetMemberValue", [&] { return colors->GetMemberValue(u"Green", &i32); }, S_OK},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.status);
  }
  // GetI32 earlier in the table stored 4 in the same variable, so 3 proves that the lookup of
  // Green wrote its own answer.
  EXPECT_EQ(i32, 3) << "Green";
  // Letting go in any order leaves nothing behind (the fixture checks).
  object.Reset();
  // The class goes while found, clazz and the enumerator are still held. Those are released at the
  // end of the test, so objects must cope with their class going first.
  holder.Reset();
  meta.Reset();
}

}  // namespace
}  // namespace zeltest
