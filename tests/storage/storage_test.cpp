// ZelXmlStorage: its fixed answers, its object table, its generator
// settings, version and id, and which operations set the dirty flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "comrt/runtime.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"
#include "zelutils/zelutils.h"
#include "zelxml/ids.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

// The class id that almost every storage here defines or asks for. kMissing differs from it in the
// last byte alone and is never defined as a class, so a lookup with it must fail.
const GUID kPump = Guid("c0000000-0000-0000-0000-000000000001");
const GUID kMissing = Guid("c0000000-0000-0000-0000-0000000000ff");
constexpr ULONG kChild = 7;

// A pointer value that no operation may write over.
template <class T>
T* Sentinel() {
  // The value is neither null nor a real object, so a check can tell an out pointer that was set
  // to null from one that was left alone. It must not be dereferenced or released.
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(0x5E5E5E5E));
}

struct StatusCase {
  const char* name;
  std::function<HRESULT()> call;
  HRESULT expected;
  // Runs after call and looks at the variables the call was given. Null means that the status
  // alone is checked.
  std::function<bool()> outs_as_expected;
};

// Cases run in table order and may share variables captured by reference, so each check sees what
// the call just before it left behind, and a later case starts from there.
void RunCases(const std::vector<StatusCase>& cases) {
  for (const StatusCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.call(), entry.expected);
    if (entry.outs_as_expected) {
      EXPECT_TRUE(entry.outs_as_expected());
    }
  }
}

// One storage answers the whole table. The out parameters matter as much as the statuses: some
// operations clear theirs before failing, others leave them as they were, and a null out pointer
// gives E_POINTER even where the operation is otherwise E_NOTIMPL.
TEST_F(StorageTest, UnsupportedOperationsAnswerTheirFixedStatuses) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  zelLocale locale = zelGerman;
  IzelQuery* query = Sentinel<IzelQuery>();
  IzelError* error = Sentinel<IzelError>();
  IzelObject* object = Sentinel<IzelObject>();
  IzelEnumID* ids = Sentinel<IzelEnumID>();
  LPOLESTR text = Sentinel<OLECHAR>();
  // The numbers start at 17 because zero is itself an answer: GetObjectU32Value and
  // GetObjectF64Value write 0 although they fail, while GetObjectI32Value leaves the 17 in place.
  LONG i32 = 17;
  ULONG u32 = 17;
  double f64 = 17;
  GUID guid = kMissing;
  const GUID ids_in[] = {kPump};

  RunCases({
      {"SetLocale", [&] { return storage->SetLocale(zelFrench); }, E_NOTIMPL, nullptr},
      {"GetLocale", [&] { return storage->GetLocale(&locale); }, E_NOTIMPL,
       [&] { return locale == zelGerman; }},
      {"GetLocale null", [&] { return storage->GetLocale(nullptr); }, E_POINTER, nullptr},
      {"CreateClassQuery",
       [&] { return storage->CreateClassQuery(kPump, 1, zelAndOperator, &query); }, E_NOTIMPL,
       [&] { return query == nullptr; }},
      {"CreateClassQuery null",
       [&] { return storage->CreateClassQuery(kPump, 1, zelAndOperator, nullptr); }, E_POINTER,
       nullptr},
      {"CreateObjectQuery",
       [&] {
         // CreateClassQuery has already set query to null. Without putting the sentinel back, the
         // null check would pass even if CreateObjectQuery wrote nothing.
         query = Sentinel<IzelQuery>();
         return storage->CreateObjectQuery(kPump, 0, zelOrOperator, &query);
       },
       E_NOTIMPL, [&] { return query == nullptr; }},
      {"AddObserver", [&] { return storage->AddObserver(1, kPump, nullptr); }, E_NOTIMPL, nullptr},
      {"RemoveObserver", [&] { return storage->RemoveObserver(nullptr); }, E_NOTIMPL, nullptr},
      {"Commit", [&] { return storage->Commit(0, &error); }, S_OK,
       [&] { return error == Sentinel<IzelError>(); }},
      {"Revert", [&] { return storage->Revert(); }, S_OK, nullptr},
      {"ExportToFile", [&] { return storage->ExportToFile(1, ids_in, u"x"); }, E_NOTIMPL, nullptr},
      {"ImportFromFile", [&] { return storage->ImportFromFile(u"x"); }, E_NOTIMPL, nullptr},
      {"ReserveSpace", [&] { return storage->ReserveSpace(kPump, 3); }, E_NOTIMPL, nullptr},
      {"AddObjectAsRemote", [&] { return storage->AddObjectAsRemote(nullptr); }, E_NOTIMPL,
       nullptr},
      {"RemoveObjects", [&] { return storage->RemoveObjects(1, ids_in); }, E_NOTIMPL, nullptr},
      {"GetObjects", [&] { return storage->GetObjects(1, ids_in, &object); }, E_NOTIMPL,
       [&] { return object == Sentinel<IzelObject>(); }},
      {"GetObject", [&] { return storage->GetObject(kPump, &object); }, E_FAIL,
       [&] { return object == nullptr; }},
      {"GetObject null", [&] { return storage->GetObject(kPump, nullptr); }, E_POINTER, nullptr},
      {"GetObjectI32Value", [&] { return storage->GetObjectI32Value(kPump, 1, &i32); }, E_NOTIMPL,
       [&] { return i32 == 17; }},
      {"GetObjectU32Value", [&] { return storage->GetObjectU32Value(kPump, 1, &u32); }, E_NOTIMPL,
       [&] { return u32 == 0; }},
      {"GetObjectU32Value null", [&] { return storage->GetObjectU32Value(kPump, 1, nullptr); },
       E_POINTER, nullptr},
      {"GetObjectF64Value", [&] { return storage->GetObjectF64Value(kPump, 1, &f64); }, E_NOTIMPL,
       [&] { return f64 == 0.0; }},
      {"GetObjectStringValue", [&] { return storage->GetObjectStringValue(kPump, 1, &text); },
       E_NOTIMPL, [&] { return text == nullptr; }},
      {"GetObjectGuidValue", [&] { return storage->GetObjectGuidValue(kPump, 1, &guid); },
       E_NOTIMPL, [&] { return guid == kMissing; }},
      {"GetObjectGuidValue null", [&] { return storage->GetObjectGuidValue(kPump, 1, nullptr); },
       E_POINTER, nullptr},
      {"GetObjectReferenceValue",
       [&] {
         // GetObject left object null, so it is set again to show that this call, unlike
         // GetObject, does not touch its out parameter.
         object = Sentinel<IzelObject>();
         return storage->GetObjectReferenceValue(kPump, 1, &object);
       },
       E_NOTIMPL, [&] { return object == Sentinel<IzelObject>(); }},
      {"EnumObjects without query", [&] { return storage->EnumObjects(nullptr, &ids); }, E_POINTER,
       [&] { return ids == nullptr; }},
      {"EnumObjects", [&] { return storage->EnumObjects(Sentinel<IzelQuery>(), &ids); }, E_FAIL,
       [&] { return ids == nullptr; }},
      {"AddIndex", [&] { return storage->AddIndex(kPump, 1); }, E_NOTIMPL, nullptr},
      {"RemoveIndex", [&] { return storage->RemoveIndex(kPump, 1); }, E_NOTIMPL, nullptr},
      {"UpdateIndices", [&] { return storage->UpdateIndices(); }, E_NOTIMPL, nullptr},
  });

  // The remaining fixed answers belong to other interfaces of the same storage object, reached
  // through QueryInterface.
  ComPtr<IzelIdAllocator> allocator;
  ASSERT_EQ(storage->QueryInterface(IID_IzelIdAllocator, allocator.OutVoid()), S_OK);
  EXPECT_EQ(allocator->Reserved1(5), S_OK);
  EXPECT_EQ(allocator->Reserved2(5, 6), S_OK);
  ComPtr<ISupportErrorInfo> errors;
  ASSERT_EQ(storage->QueryInterface(IID_ISupportErrorInfo, errors.OutVoid()), S_OK);
  // Error info is claimed for the base interface but not for the extended one, although the
  // storage implements both.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IzelStorage), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IzelStorageEx), S_FALSE);
  ComPtr<IPersistFile> file;
  ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  // Starts as GUID_NULL so that the comparison below proves that GetClassID wrote the id.
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(file->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ZelXmlStorage);
  EXPECT_EQ(file->GetClassID(nullptr), E_POINTER);
  // The argument check comes before the fixed answer: a name gives E_NOTIMPL, null gives
  // E_POINTER.
  EXPECT_EQ(file->SaveCompleted(u"x"), E_NOTIMPL);
  EXPECT_EQ(file->SaveCompleted(nullptr), E_POINTER);
}

TEST_F(StorageTest, CreateInstanceEntersObjectsOfAnyVisibleClass) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> pump = Define(storage.Get(), kPump, 20, "Pump");
  DefineAttribute(pump.Get(), 1, "Rating", zelI32Type);
  // This sets the value on the class, not on an object. The object created below reads 40 without
  // ever being given a value of its own.
  ASSERT_EQ(pump->SetI32(1, 40), S_OK);

  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->CreateInstance(kPump, 0, object.Out()), S_OK);
  LONG rating = 0;
  EXPECT_EQ(object->GetI32(1, &rating), S_OK);
  EXPECT_EQ(rating, 40) << "a new object starts with the class's values";
  ComPtr<IzelStorage> home;
  ASSERT_EQ(object->GetStorage(home.Out()), S_OK);
  // GetStorage hands out the base interface, so the storage is converted to the same pointer type
  // before the two are compared for identity.
  EXPECT_EQ(home.Get(), static_cast<IzelStorage*>(storage.Get()));

  // An unknown class must leave the out pointer as it was; it is not cleared to null.
  IzelObject* untouched = Sentinel<IzelObject>();
  EXPECT_EQ(storage->CreateInstance(kMissing, 0, &untouched), ZEL_E_CLASSNOTFOUND);
  EXPECT_EQ(untouched, Sentinel<IzelObject>());
  EXPECT_EQ(storage->CreateInstance(kPump, 0, nullptr), E_POINTER);

  // The first slot holds the sentinel to show what a count of 0 does: the call answers S_FALSE and
  // creates nothing, yet still sets made[0] to null.
  IzelObject* made[3] = {Sentinel<IzelObject>(), nullptr, nullptr};
  EXPECT_EQ(storage->CreateInstances(kPump, 0, made), S_FALSE);
  EXPECT_EQ(made[0], nullptr);
  EXPECT_EQ(storage->CreateInstances(kPump, 3, made), S_OK);
  // The array holds raw pointers, each with a reference owned by the test. Leaving one unreleased
  // would keep an object alive and make the unload check in TearDown fail.
  for (IzelObject* each : made) {
    ASSERT_NE(each, nullptr);
    each->Release();
  }
  EXPECT_EQ(storage->CreateInstances(kMissing, 2, made), ZEL_E_CLASSNOTFOUND);
  EXPECT_EQ(storage->CreateInstances(kPump, 2, nullptr), E_POINTER);
}

TEST_F(StorageTest, RemoveObjectTakesAnObjectOutOfTheTable) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  Define(storage.Get(), kPump, 20, "Pump");
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->CreateInstance(kPump, 0, object.Out()), S_OK);
  GUID id = GUID_NULL;
  ASSERT_EQ(object->GetID(&id), S_OK);

  // RemoveObject does not write its error parameter, whether the id is unknown or the removal
  // succeeds, so the sentinel must survive both calls.
  IzelError* error = Sentinel<IzelError>();
  EXPECT_EQ(storage->RemoveObject(kMissing, &error), ZEL_E_OBJECTNOTFOUND);
  EXPECT_EQ(storage->RemoveObject(id, &error), S_OK);
  EXPECT_EQ(error, Sentinel<IzelError>());
  EXPECT_EQ(IsDirty(storage.Get()), S_OK);
  // The same id is now unknown, which shows that the first removal took the table entry away, even
  // though the object itself is still referenced here.
  EXPECT_EQ(storage->RemoveObject(id, &error), ZEL_E_OBJECTNOTFOUND);
  // The client's reference keeps the object usable.
  EXPECT_EQ(object->SetI32(99, 1), ZEL_E_ATTRIBUTENOTDEFINED);
}

// Builds a chain of owners: the class's own value refers to parent, and parent refers to child.
// The fixture then checks that such a chain does not keep the module loaded once the test's
// pointers are gone.
TEST_F(StorageTest, ObjectsOwnedThroughReferencesBelongToTheStorage) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> pump = Define(storage.Get(), kPump, 20, "Pump");
  DefineAttribute(pump.Get(), kChild, "Child", zelReferenceType);
  ComPtr<IzelObject> parent;
  ComPtr<IzelObject> child;
  ASSERT_EQ(storage->CreateInstance(kPump, 0, parent.Out()), S_OK);
  ASSERT_EQ(storage->CreateInstance(kPump, 0, child.Out()), S_OK);
  // A class can hold a reference value just as an object can, so here the class itself becomes the
  // owner of parent.
  ASSERT_EQ(pump->SetReference(kChild, parent.Get()), S_OK);
  ASSERT_EQ(parent->SetReference(kChild, child.Get()), S_OK);

  // An object of another storage cannot be owned here.
  ComPtr<IzelStorageEx> other = NewStorage();
  // The other storage defines the same class id, so the stranger differs from child in the storage
  // it belongs to and not in its class.
  Define(other.Get(), kPump, 20, "Pump");
  ComPtr<IzelObject> stranger;
  ASSERT_EQ(other->CreateInstance(kPump, 0, stranger.Out()), S_OK);
  EXPECT_EQ(child->SetReference(kChild, stranger.Get()), E_FAIL);

  // Reading the reference gives the very object that was set, not a copy, and the refused call on
  // child has not disturbed it.
  ComPtr<IzelObject> read_back;
  ASSERT_EQ(parent->GetReference(kChild, read_back.Out()), S_OK);
  EXPECT_EQ(read_back.Get(), child.Get());
}

TEST_F(StorageTest, GeneratorSettingsVersionAndId) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelGeneratorInfo> info;
  ASSERT_EQ(storage->QueryInterface(IID_IzelGeneratorInfo, info.OutVoid()), S_OK);
  using Setter = HRESULT (IzelGeneratorInfo::*)(LPCOLESTR);
  using Getter = HRESULT (IzelGeneratorInfo::*)(LPOLESTR*);
  // Pointers to member functions let the five setter and getter pairs share the same checks. The
  // name labels failures and also supplies the text to store.
  const struct {
    const char* name;
    Setter set;
    Getter get;
  } kSettings[] = {
      {"source", &IzelGeneratorInfo::SetSourceFilename, &IzelGeneratorInfo::GetSourceFilename},
      {"header", &IzelGeneratorInfo::SetHeaderFilename, &IzelGeneratorInfo::GetHeaderFilename},
      {"constants", &IzelGeneratorInfo::SetConstantsFilename,
       &IzelGeneratorInfo::GetConstantsFilename},
      {"library", &IzelGeneratorInfo::SetLibraryFilename, &IzelGeneratorInfo::GetLibraryFilename},
      {"prefix", &IzelGeneratorInfo::SetPrefix, &IzelGeneratorInfo::GetPrefix},
  };
  // This pass makes no successful change, so the storage must stay clean throughout, even after
  // each setter has refused null. It has to finish before the next loop, which sets the dirty
  // flag.
  for (const auto& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    LPOLESTR text = nullptr;
    ASSERT_EQ((info.Get()->*setting.get)(&text), S_OK);
    EXPECT_EQ(Take(text), "") << "a new storage gives an empty string, not null";
    EXPECT_EQ((info.Get()->*setting.get)(nullptr), E_POINTER);
    EXPECT_EQ((info.Get()->*setting.set)(nullptr), E_INVALIDARG);
    EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  }
  // All settings are written before any is read back, each with its own text, such as "source.h"
  // for source. Two settings sharing one slot would then show up as a wrong value.
  for (const auto& setting : kSettings) {
    EXPECT_EQ((info.Get()->*setting.set)(U16(std::string(setting.name) + ".h").c_str()), S_OK);
  }
  EXPECT_EQ(IsDirty(storage.Get()), S_OK);
  for (const auto& setting : kSettings) {
    LPOLESTR text = nullptr;
    ASSERT_EQ((info.Get()->*setting.get)(&text), S_OK);
    EXPECT_EQ(Take(text), std::string(setting.name) + ".h");
  }

  // Starts at 5 so that reading 0 proves that GetVersion wrote the default. Negative versions are
  // accepted and come back unchanged, as -3 shows.
  LONG version = 5;
  EXPECT_EQ(storage->GetVersion(&version), S_OK);
  EXPECT_EQ(version, 0);
  EXPECT_EQ(storage->SetVersion(-3), S_OK);
  EXPECT_EQ(storage->GetVersion(&version), S_OK);
  EXPECT_EQ(version, -3);
  // Starts as a real id, so that GUID_NULL afterwards must have come from the storage: a new one
  // has no id until SetID gives it one.
  GUID id = kPump;
  EXPECT_EQ(storage->GetID(&id), S_OK);
  EXPECT_EQ(id, GUID_NULL);
  EXPECT_EQ(storage->SetID(kMissing), S_OK);
  EXPECT_EQ(storage->GetID(&id), S_OK);
  EXPECT_EQ(id, kMissing);
  EXPECT_EQ(storage->GetVersion(nullptr), E_POINTER);
  EXPECT_EQ(storage->GetID(nullptr), E_POINTER);
}

// Which operations set the storage's dirty flag, each on a clean new store.
TEST_F(StorageTest, DirtyFlagTransitions) {
  const GUID kEnum = Guid("e0000000-0000-0000-0000-000000000001");
  // prepare runs before the save, so what it changes is no longer counted as dirty; null means
  // that nothing is needed. operation must itself return S_OK. dirty_after is the IsDirty answer:
  // S_OK for dirty, S_FALSE for clean.
  struct Case {
    const char* name;
    std::function<void(IzelStorageEx*)> prepare;
    std::function<HRESULT(IzelStorageEx*)> operation;
    HRESULT dirty_after;
  };
  // Defining or undefining a class and creating an object set the flag. Changes to enumerations,
  // the version, the id, the added storages or a class's description succeed but leave it clear.
  const Case cases[] = {
      {"DefineClass", nullptr,
       [](IzelStorageEx* s) { return Define(s, kPump, 20, "Pump") ? S_OK : E_FAIL; }, S_OK},
      {"DefineEnumeration", nullptr,
       [&](IzelStorageEx* s) {
         ComPtr<IzelEnumerationEx> e;
         return s->DefineEnumeration(kEnum, u"Colors", e.Out());
       },
       S_FALSE},
      {"AddMember",
       [&](IzelStorageEx* s) {
         ComPtr<IzelEnumerationEx> e;
         s->DefineEnumeration(kEnum, u"Colors", e.Out());
       },
       [&](IzelStorageEx* s) {
         ComPtr<IzelEnumerationEx> e;
         s->GetEnumeration(kEnum, e.Out());
         return e->AddMember(u"Red", 1);
       },
       S_FALSE},
      {"UndefineEnumeration",
       [&](IzelStorageEx* s) {
         ComPtr<IzelEnumerationEx> e;
         s->DefineEnumeration(kEnum, u"Colors", e.Out());
       },
       [&](IzelStorageEx* s) { return s->UndefineEnumeration(kEnum); }, S_FALSE},
      {"SetVersion", nullptr, [](IzelStorageEx* s) { return s->SetVersion(4); }, S_FALSE},
      {"SetID", nullptr, [&](IzelStorageEx* s) { return s->SetID(kEnum); }, S_FALSE},
      {"AddStorage", nullptr, [](IzelStorageEx* s) { return s->AddStorage(NewStorage().Get()); },
       S_FALSE},
      {"UndefineClass", [](IzelStorageEx* s) { Define(s, kPump, 20, "Pump", GUID_NULL, 3); },
       [](IzelStorageEx* s) { return s->UndefineClass(kPump, 3); }, S_OK},
      {"CreateInstance", [](IzelStorageEx* s) { Define(s, kPump, 20, "Pump"); },
       [](IzelStorageEx* s) {
         // The object is released when the lambda returns, before the flag is read; the storage
         // must still report itself dirty.
         ComPtr<IzelObject> o;
         return s->CreateInstance(kPump, 0, o.Out());
       },
       S_OK},
      {"SetDescription", [](IzelStorageEx* s) { Define(s, kPump, 20, "Pump"); },
       [](IzelStorageEx* s) {
         // The class is fetched again by name because prepare kept no pointer to it.
         ComPtr<IzelClassEx> c;
         s->GetClassByName(u"Pump", c.Out());
         return c->SetDescription(u"only the class changes");
       },
       S_FALSE},
  };
  TempDir dir;
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // A new storage for each entry keeps the definitions and the flag of one case out of the next.
    ComPtr<IzelStorageEx> storage = NewStorage();
    if (entry.prepare) entry.prepare(storage.Get());
    // Saving with remembering leaves the store clean.
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("index.xml"), true), S_OK);
    // Stops the test if the starting state is not clean, since the flag read after the operation
    // would then say nothing about the operation.
    ASSERT_EQ(IsDirty(storage.Get()), S_FALSE);
    EXPECT_EQ(entry.operation(storage.Get()), S_OK);
    EXPECT_EQ(IsDirty(storage.Get()), entry.dirty_after);
  }
}

}  // namespace
}  // namespace zeltest
