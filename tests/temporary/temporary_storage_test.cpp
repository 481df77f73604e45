// ZelXmlTemporaryStorage: its table of fixed statuses, objects and classes
// by id, the storage version, Load and Save as operations of the store, and
// what is left of objects and classes that outlive their storage. The file
// format itself is tested in temporary_file_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "comrt/runtime.h"
#include "tests/support/test_support.h"
#include "tests/temporary/temporary_test_support.h"
#include "zelutils/zelutils.h"
#include "zelxml/module.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using TemporaryStorageTest = TemporaryTest;

// In DCE order GUID_NULL comes first, then kClassA, then kClassB; the enumeration checks below
// rest on that. kClassB also serves as a plain object id and as a marker value.
const GUID kClassA = Guid("a0000000-0000-0000-0000-00000000000a");
const GUID kClassB = Guid("b0000000-0000-0000-0000-00000000000b");

// A pointer value no operation may write over.
template <class T>
T* Sentinel() {
  // Non-null on purpose, so a method that clears its out parameter is caught as well as one that
  // fills it. It may be compared but not dereferenced or released, which is why the tests hold it
  // in raw pointers instead of a ComPtr.
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(0x5E5E5E5E));
}

// Runs a table of calls against one storage. The lambdas capture the outs by reference, so a
// single set of checks after the loop covers all the calls together.
TEST_F(TemporaryStorageTest, UnsupportedOperationsAnswerTheirFixedStatusesAndLeaveOutsAlone) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IPersistFile> file;
  ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  ComPtr<IzelObject> object;
  // With a real object in the store, the calls that take an id name something that exists, so
  // E_NOTIMPL can't be mistaken for a failed lookup.
  ASSERT_EQ(storage->CreateInstance(kClassA, FALSE, object.Out()), S_OK);
  GUID id;
  ASSERT_EQ(object->GetID(&id), S_OK);

  LPOLESTR text = Sentinel<OLECHAR>();
  zelLocale locale = zelGerman;
  IzelQuery* query = Sentinel<IzelQuery>();
  IzelError* error = Sentinel<IzelError>();
  IzelObject* found = Sentinel<IzelObject>();
  LONG i32 = 17;
  ULONG u32 = 17;
  double f64 = 17;
  GUID guid = kClassB;

  struct Case {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  // The rows run in order on the same storage. Commit and Revert succeed without doing anything,
  // and S_OK from IsDirty means "changed", not merely that the call worked.
  const Case cases[] = {
      {"GetURL", [&] { return storage->GetURL(&text); }, E_NOTIMPL},
      {"SetLocale", [&] { return storage->SetLocale(zelFrench); }, E_NOTIMPL},
      {"GetLocale", [&] { return storage->GetLocale(&locale); }, E_NOTIMPL},
      {"CreateClassQuery",
       [&] { return storage->CreateClassQuery(kClassA, TRUE, zelAndOperator, &query); }, E_NOTIMPL},
      {"CreateObjectQuery",
       [&] { return storage->CreateObjectQuery(kClassA, TRUE, zelOrOperator, &query); }, E_NOTIMPL},
      {"AddObserver", [&] { return storage->AddObserver(1, kClassA, nullptr); }, E_NOTIMPL},
      {"RemoveObserver", [&] { return storage->RemoveObserver(nullptr); }, E_NOTIMPL},
      {"Commit", [&] { return storage->Commit(0, &error); }, S_OK},
      {"Revert", [&] { return storage->Revert(); }, S_OK},
      {"ExportToFile", [&] { return storage->ExportToFile(1, &id, u"x.xml"); }, E_NOTIMPL},
      {"ImportFromFile", [&] { return storage->ImportFromFile(u"x.xml"); }, E_NOTIMPL},
      {"ReserveSpace", [&] { return storage->ReserveSpace(kClassA, 3); }, E_NOTIMPL},
      {"CreateInstances", [&] { return storage->CreateInstances(kClassA, 1, &found); }, E_NOTIMPL},
      {"AddObjectAsRemote", [&] { return storage->AddObjectAsRemote(object.Get()); }, E_NOTIMPL},
      {"RemoveObjects", [&] { return storage->RemoveObjects(1, &id); }, E_NOTIMPL},
      {"GetObjects", [&] { return storage->GetObjects(1, &id, &found); }, E_NOTIMPL},
      {"GetObjectI32Value", [&] { return storage->GetObjectI32Value(id, 1, &i32); }, E_NOTIMPL},
      {"GetObjectU32Value", [&] { return storage->GetObjectU32Value(id, 1, &u32); }, E_NOTIMPL},
      {"GetObjectF64Value", [&] { return storage->GetObjectF64Value(id, 1, &f64); }, E_NOTIMPL},
      {"GetObjectStringValue", [&] { return storage->GetObjectStringValue(id, 1, &text); },
       E_NOTIMPL},
      {"GetObjectGuidValue", [&] { return storage->GetObjectGuidValue(id, 1, &guid); }, E_NOTIMPL},
      {"GetObjectReferenceValue", [&] { return storage->GetObjectReferenceValue(id, 1, &found); },
       E_NOTIMPL},
      {"AddIndex", [&] { return storage->AddIndex(kClassA, 1); }, E_NOTIMPL},
      {"RemoveIndex", [&] { return storage->RemoveIndex(kClassA, 1); }, E_NOTIMPL},
      {"UpdateIndices", [&] { return storage->UpdateIndices(); }, E_NOTIMPL},
      {"IsDirty", [&] { return file->IsDirty(); }, S_OK},
      {"SaveCompleted", [&] { return file->SaveCompleted(u"x.xml"); }, E_NOTIMPL},
      {"GetCurFile", [&] { return file->GetCurFile(&text); }, E_NOTIMPL},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace names
  // the row that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
  }
  EXPECT_EQ(text, Sentinel<OLECHAR>());
  EXPECT_EQ(locale, zelGerman);
  EXPECT_EQ(query, Sentinel<IzelQuery>());
  EXPECT_EQ(error, Sentinel<IzelError>());
  EXPECT_EQ(found, Sentinel<IzelObject>());
  EXPECT_EQ(i32, 17);
  EXPECT_EQ(u32, 17u);
  EXPECT_EQ(f64, 17);
  EXPECT_EQ(guid, kClassB);
  // The count of 1 is the object made at the top: Revert has not undone it, RemoveObjects has not
  // dropped it and CreateInstances has not added another.
  EXPECT_EQ(ObjectIds(storage.Get()).size(), 1u) << "the unsupported operations change nothing";
}

TEST_F(TemporaryStorageTest, IdentifiesItselfAndSupportsErrorInfoForIzelStorageOnly) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IPersistFile> file;
  ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  // Starts out as the null id, so the match below has to come from the call.
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(file->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ZelXmlTemporaryStorage);
  EXPECT_EQ(file->GetClassID(nullptr), E_POINTER);

  ComPtr<ISupportErrorInfo> errors;
  ASSERT_EQ(storage->QueryInterface(IID_ISupportErrorInfo, errors.OutVoid()), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IzelStorage), S_OK);
  // S_FALSE is a success code, so a SUCCEEDED test would not tell it from S_OK; the exact value
  // has to be compared.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IPersistFile), S_FALSE);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IzelStorageVersion), S_FALSE);
}

// Follows one class id from unknown to known, because the answer to a null out pointer changes on
// the way: the lookup comes before the pointer check.
TEST_F(TemporaryStorageTest, CreateInstanceMakesTheClassOnFirstUseAndOneClassPerId) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelClass> clazz;
  EXPECT_EQ(storage->GetClass(kClassA, clazz.Out()), ZEL_E_CLASSNOTFOUND);
  EXPECT_EQ(storage->GetClass(kClassA, nullptr), ZEL_E_CLASSNOTFOUND)
      << "an absent class is not found, whatever the out pointer";
  // Here the pointer is checked before anything is made; otherwise the refused call would leave an
  // empty class behind.
  EXPECT_EQ(storage->CreateInstance(kClassA, FALSE, nullptr), E_POINTER);
  EXPECT_EQ(storage->GetClass(kClassA, clazz.Out()), ZEL_E_CLASSNOTFOUND)
      << "a refused CreateInstance makes no class";

  ComPtr<IzelObject> first, second, of_null_class;
  ASSERT_EQ(storage->CreateInstance(kClassA, FALSE, first.Out()), S_OK);
  ASSERT_EQ(storage->CreateInstance(kClassA, TRUE, second.Out()), S_OK);
  // The null id is accepted as a class id like any other and gets its own entry in the class
  // table.
  ASSERT_EQ(storage->CreateInstance(GUID_NULL, FALSE, of_null_class.Out()), S_OK);
  GUID first_id, second_id;
  ASSERT_EQ(first->GetID(&first_id), S_OK);
  ASSERT_EQ(second->GetID(&second_id), S_OK);
  EXPECT_NE(first_id, second_id);
  EXPECT_FALSE(IsNullGuid(first_id));

  ASSERT_EQ(storage->GetClass(kClassA, clazz.Out()), S_OK);
  // The same call answered ZEL_E_CLASSNOTFOUND above; now that the class exists, the null pointer
  // is what fails.
  EXPECT_EQ(storage->GetClass(kClassA, nullptr), E_POINTER);
  GUID class_id;
  ASSERT_EQ(clazz->GetID(&class_id), S_OK);
  EXPECT_EQ(class_id, kClassA);
  ComPtr<IzelClass> of_second;
  ASSERT_EQ(second->GetClass(of_second.Out()), S_OK);
  EXPECT_EQ(of_second.Get(), clazz.Get()) << "both objects share one class";

  ComPtr<IzelEnumID> classes;
  ASSERT_EQ(storage->EnumClasses(nullptr, classes.Out()), S_OK);
  // GUID_NULL was used last but is listed first, so the classes come in id order, not in order of
  // creation. Two objects of kClassA still give one entry.
  EXPECT_EQ(AllIds(classes.Get()), (std::vector<GUID>{GUID_NULL, kClassA}));

  ComPtr<IzelObject> again;
  ASSERT_EQ(storage->GetObject(second_id, again.Out()), S_OK);
  EXPECT_EQ(again.Get(), second.Get());
  EXPECT_EQ(storage->GetObject(second_id, nullptr), E_POINTER);
}

TEST_F(TemporaryStorageTest, RemoveObjectDropsTheObjectAndKeepsItsClassAndWhatItLearnt) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->CreateInstance(kClassA, FALSE, object.Out()), S_OK);
  // Setting attribute 4 also makes it known to the class, which is what the GetMetaAttribute check
  // further down relies on.
  ASSERT_EQ(object->SetI32(4, 1), S_OK);
  GUID id;
  ASSERT_EQ(object->GetID(&id), S_OK);

  IzelError* error = Sentinel<IzelError>();
  EXPECT_EQ(storage->RemoveObject(id, &error), S_OK);
  EXPECT_EQ(error, Sentinel<IzelError>());
  EXPECT_EQ(storage->RemoveObject(id, nullptr), ZEL_E_OBJECTNOTFOUND);
  IzelObject* found = Sentinel<IzelObject>();
  EXPECT_EQ(storage->GetObject(id, &found), ZEL_E_OBJECTNOTFOUND);
  // A failed lookup leaves the out parameter as it was instead of setting it to null, so callers
  // must go by the status.
  EXPECT_EQ(found, Sentinel<IzelObject>());
  EXPECT_TRUE(ObjectIds(storage.Get()).empty());

  ComPtr<IzelClass> clazz;
  // No object of kClassA is left in the store at this point, so the class is held by the storage
  // itself and not through its instances.
  ASSERT_EQ(storage->GetClass(kClassA, clazz.Out()), S_OK);
  ComPtr<IzelMetaAttribute> meta;
  EXPECT_EQ(clazz->GetMetaAttribute(4, meta.Out()), S_OK);
  LONG value = 0;
  EXPECT_EQ(object->GetI32(4, &value), S_OK) << "the client's object lives on";
  EXPECT_EQ(value, 1);
}

TEST_F(TemporaryStorageTest, EnumObjectsHandsOutIdsInDceOrder) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  // As bytes in memory the first Data1 is larger; in DCE order it is smaller.
  const GUID low = Guid("00000002-0000-0000-0000-000000000000");
  // On a little-endian machine low begins with the bytes 02 00 00 00 and high with 00 00 00 01, so
  // memcmp would put high first; compared as numbers, 2 is less than 0x01000000.
  const GUID high = Guid("01000000-0000-0000-0000-000000000000");
  // The larger id goes in first, so an enumerator that followed insertion order would fail too.
  AddObjectWithId(storage.Get(), kClassA, high);
  AddObjectWithId(storage.Get(), kClassA, low);
  for (int i = 0; i < 20; ++i) {
    ComPtr<IzelObject> object;
    ASSERT_EQ(storage->CreateInstance(kClassB, FALSE, object.Out()), S_OK);
  }
  EXPECT_EQ(storage->EnumObjects(nullptr, nullptr), E_POINTER);
  std::vector<GUID> ids = ObjectIds(storage.Get());
  ASSERT_EQ(ids.size(), 22u);
  // Comparing neighbours is enough to prove the whole order, and the strict comparison also rules
  // out duplicate ids. The loop starts at 1 because it looks back one place.
  for (std::size_t i = 1; i < ids.size(); ++i) {
    EXPECT_LT(zelDceGuidCompare(&ids[i - 1], &ids[i]), 0) << "at " << i;
  }
  EXPECT_EQ(ids.front(), low);
}

TEST_F(TemporaryStorageTest, EnumeratorsKeepTheStorageAlive) {
  // Declared outside the block so that it outlives the client's storage pointer; after the block
  // the enumerator's own reference is what keeps the table readable.
  ComPtr<IzelEnumID> objects;
  {
    ComPtr<IzelStorage> storage = NewTemporaryStorage();
    AddObjectWithId(storage.Get(), kClassA, kClassB);
    ASSERT_EQ(storage->EnumObjects(nullptr, objects.Out()), S_OK);
  }
  EXPECT_EQ(AllIds(objects.Get()), std::vector<GUID>{kClassB});
}

TEST_F(TemporaryStorageTest, StorageVersionStartsAtZeroAndIsKeptBySetStorageVersion) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelStorageVersion> version;
  ASSERT_EQ(storage->QueryInterface(IID_IzelStorageVersion, version.OutVoid()), S_OK);
  // A nonzero start value shows that the 0 is really written by the call.
  ULONG value = 99;
  EXPECT_EQ(version->GetStorageVersion(&value), S_OK);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(version->SetStorageVersion(7), S_OK);
  EXPECT_EQ(version->GetStorageVersion(&value), S_OK);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(version->GetStorageVersion(nullptr), E_POINTER);
}

TEST_F(TemporaryStorageTest, LoadThatCannotOpenOrParseLeavesTheStorageUnchanged) {
  TempDir dir;
  const std::string broken = dir.File("broken.xml");
  // The objects element is still open when tarn is closed, so the file opens but fails in the
  // parser.
  ASSERT_TRUE(WriteFile(broken, "<tarn version=\"3\"><objects></tarn>"));
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->CreateInstance(kClassA, FALSE, object.Out()), S_OK);
  ComPtr<IzelStorageVersion> version;
  ASSERT_EQ(storage->QueryInterface(IID_IzelStorageVersion, version.OutVoid()), S_OK);
  // The object and version 5 are the state that has to survive; a Load that emptied the store
  // before reading the file would lose them.
  ASSERT_EQ(version->SetStorageVersion(5), S_OK);

  struct Case {
    const char* name;
    std::string path;
    HRESULT expected;
    bool error_object;
  };
  // Failures to open the file give a status alone; the parse failure also leaves an error object
  // that describes it.
  const Case cases[] = {
      {"missing file", dir.File("missing.xml"), HRESULT_FILE_NOT_FOUND, false},
      {"missing directory", dir.File("none/missing.xml"), HRESULT_PATH_NOT_FOUND, false},
      {"a directory", dir.path(), E_ACCESSDENIED, false},
      {"not well-formed", broken, HRESULT_INVALID_DATA, true},
      {"empty name", "", E_FAIL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the thread's error object, so that one found after Load was set by this row and not
    // by an earlier one.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(LoadFrom(storage.Get(), c.path), c.expected);
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, info.Out()), c.error_object ? S_OK : S_FALSE);
    EXPECT_EQ(ObjectIds(storage.Get()).size(), 1u);
    ULONG value = 0;
    EXPECT_EQ(version->GetStorageVersion(&value), S_OK);
    EXPECT_EQ(value, 5u);
  }
  ComPtr<IPersistFile> file;
  ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  // A null name is told apart from the empty name in the table, which gives E_FAIL.
  EXPECT_EQ(file->Load(nullptr, 0), E_POINTER);
  EXPECT_EQ(file->Save(nullptr, FALSE), E_POINTER);
}

TEST_F(TemporaryStorageTest, LoadReplacesTheObjectsAndKeepsTheClassesMadeBefore) {
  TempDir dir;
  const std::string path = dir.File("store.xml");
  const GUID kept = Guid("c0000000-0000-0000-0000-00000000000c");
  {
    // The source storage is released before the load, so the object can reach the other storage
    // through the file alone.
    ComPtr<IzelStorage> source = NewTemporaryStorage();
    AddObjectWithId(source.Get(), kClassB, kept);
    ASSERT_EQ(SaveTo(source.Get(), path), S_OK);
  }
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> before;
  ASSERT_EQ(storage->CreateInstance(kClassA, FALSE, before.Out()), S_OK);
  ASSERT_EQ(LoadFrom(storage.Get(), path), S_OK);
  EXPECT_EQ(ObjectIds(storage.Get()), std::vector<GUID>{kept});
  ComPtr<IzelClass> clazz;
  // kClassA has no object in the table any more, yet its class stays; kClassB was added by the
  // load.
  EXPECT_EQ(storage->GetClass(kClassA, clazz.Out()), S_OK);
  EXPECT_EQ(storage->GetClass(kClassB, clazz.Out()), S_OK);
  ComPtr<IzelStorage> of_before;
  EXPECT_EQ(before->GetStorage(of_before.Out()), S_OK)
      << "an object dropped by Load still names its storage";
}

TEST_F(TemporaryStorageTest, SaveReportsAFileThatCannotBeWrittenAndKeepsTheOldOne) {
  TempDir dir;
  const std::string path = dir.File("store.xml");
  ASSERT_TRUE(WriteFile(path, "old content"));
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->CreateInstance(kClassA, FALSE, object.Out()), S_OK);
  // Even at one byte per character, 20000 characters exceed the 4096-byte limit set below, so the
  // save must fail partway.
  const std::u16string long_text(20000, u'x');
  ASSERT_EQ(object->SetString(1, long_text.c_str()), S_OK);

  rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // SIGXFSZ ends the process by default. While it is ignored, a write past the limit fails with an
  // error that Save can report.
  auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  // Lowering just the soft limit lets an unprivileged process raise it again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit applies to the whole process, including any output file of the test runner. The
  // status is therefore stored, and limit and handler are put back before anything is checked.
  const HRESULT hr = SaveTo(storage.Get(), path);
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(hr, STG_E_MEDIUMFULL);
  EXPECT_EQ(ReadFile(path), "old content");
  // One entry means store.xml alone.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

  EXPECT_TRUE(FAILED(SaveTo(storage.Get(), dir.File("none/store.xml"))));
  EXPECT_FALSE(std::filesystem::exists(dir.File("none")));
  EXPECT_EQ(SaveTo(storage.Get(), ""), E_FAIL);
  // The same storage and path work once the limit is lifted, so the failed save has not harmed the
  // store.
  EXPECT_EQ(SaveTo(storage.Get(), path), S_OK);
  EXPECT_NE(ReadFile(path), "old content");
  ComPtr<IPersistFile> file;
  ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  EXPECT_EQ(file->IsDirty(), S_OK) << "the store reports possible changes after Save too";
}

TEST_F(TemporaryStorageTest, ObjectsAndClassesThatOutliveTheirStorageAnswerEFail) {
  ComPtr<IzelObject> object, target;
  ComPtr<IzelClass> clazz;
  {
    // The block drops the storage while object, target and clazz are still held outside, leaving
    // them without the store they point back to.
    ComPtr<IzelStorage> storage = NewTemporaryStorage();
    ASSERT_EQ(storage->CreateInstance(kClassA, FALSE, object.Out()), S_OK);
    ASSERT_EQ(storage->CreateInstance(kClassA, FALSE, target.Out()), S_OK);
    ASSERT_EQ(object->SetReference(1, target.Get()), S_OK);
    IzelObject* refs[] = {target.Get()};
    ASSERT_EQ(object->SetReferenceArray(2, 1, refs), S_OK);
    ASSERT_EQ(storage->GetClass(kClassA, clazz.Out()), S_OK);
  }
  ComPtr<IzelStorage> storage;
  EXPECT_EQ(object->GetStorage(storage.Out()), E_FAIL);
  EXPECT_EQ(clazz->GetStorage(storage.Out()), E_FAIL);
  IzelObject* found = Sentinel<IzelObject>();
  EXPECT_EQ(object->GetReference(1, &found), E_FAIL);
  // Unlike a failed GetObject on the storage, this failure does set the out pointer to null.
  EXPECT_EQ(found, nullptr);
  ULONG fetched = 0;
  IzelObject* objects[1] = {nullptr};
  EXPECT_EQ(object->GetReferenceArray(2, 1, objects, &fetched), E_FAIL);
  // A size of 0 with no buffer asks for the number of elements, which the object knows by itself;
  // resolving the references, as in the call before, takes the storage.
  EXPECT_EQ(object->GetReferenceArray(2, 0, nullptr, &fetched), S_OK)
      << "counting needs no storage";
  EXPECT_EQ(fetched, 1u);

  ComPtr<IzelClass> of_object;
  EXPECT_EQ(object->GetClass(of_object.Out()), S_OK) << "the client keeps the class alive";
  EXPECT_EQ(of_object.Get(), clazz.Get());
  EXPECT_EQ(object->SetI32(3, 4), S_OK) << "values need no storage";
  // Both client references to the class must go. The storage that also held it is gone and the
  // object does not own its class, so the class ends here and GetClass has nothing to return.
  clazz.Reset();
  of_object.Reset();
  EXPECT_EQ(object->GetClass(of_object.Out()), E_FAIL);
  EXPECT_EQ(object->SetI32(5, 6), S_OK) << "a value without class is still kept";
  LONG value = 0;
  EXPECT_EQ(object->GetI32(5, &value), S_OK);
  EXPECT_EQ(value, 6);
}

}  // namespace
}  // namespace zeltest
