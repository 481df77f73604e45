/*
 * Builds, fills, lists, saves and loads temporary storages for the tests. Most helpers use the
 * public COM interfaces, while AddObjectWithId and ObjectImpl go through ImplOf to the
 * implementation class, because a test sometimes has to choose an object's id itself. Failures are
 * recorded as test failures or returned as a status, never thrown on purpose. A test must have
 * released its COM pointers by its end, since TearDown expects the module to be unloadable.
 */
#include "tests/temporary/temporary_test_support.h"

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "zelutils/zelutils.h"
#include "zelxml/module.h"

namespace zeltest {

using comrt::ComPtr;
using zelxml::ZelXmlTemporaryObject;
using zelxml::ZelXmlTemporaryStorage;

// The test body has returned by now, so its local ComPtrs are already released and any object
// still alive is a leak.
void TemporaryTest::TearDown() {
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the module cannot unload after this test";
  ModuleTest::TearDown();
}

ComPtr<IzelStorage> NewTemporaryStorage() {
  ComPtr<IzelStorage> storage;
  EXPECT_EQ(
      zelxml::CreateInstanceOf<ZelXmlTemporaryStorage>(nullptr, IID_IzelStorage, storage.OutVoid()),
      S_OK);
  return storage;
}

ComPtr<ZelXmlTemporaryStorage> ImplOf(IzelStorage* storage) {
  ComPtr<ZelXmlTemporaryStorage> impl;
  // The class id stands in for an interface id here, and the storage answers it with its
  // implementation pointer.
  EXPECT_EQ(storage->QueryInterface(CLSID_ZelXmlTemporaryStorage, impl.OutVoid()), S_OK);
  return impl;
}

// An object needs its storage, class and id from Init before PutObject can enter it. An object
// already in the table under that id is replaced.
ComPtr<IzelObject> AddObjectWithId(IzelStorage* storage, const GUID& class_id,
                                   const GUID& object_id) {
  ComPtr<ZelXmlTemporaryStorage> impl = ImplOf(storage);
  ComPtr<zelxml::ZelXmlTemporaryClass> clazz;
  EXPECT_EQ(impl->FindOrCreateClass(class_id, &clazz), S_OK);
  ComPtr<ZelXmlTemporaryObject> object;
  EXPECT_EQ(zelxml::CreateObject(&object), S_OK);
  EXPECT_EQ(object->Init(impl.Get(), clazz.Get(), object_id), S_OK);
  EXPECT_EQ(impl->PutObject(object.Get()), S_OK);
  return ComPtr<IzelObject>(object.Get());
}

// The pointer is not owned by the caller and is good only while the storage keeps the object.
ZelXmlTemporaryObject* ObjectImpl(IzelStorage* storage, const GUID& object_id) {
  return ImplOf(storage)->Objects().Find(object_id);
}

GUID Guid(const char* text) { return zelGuidFromString(text); }

std::u16string U16(const std::string& utf8) { return comrt::Utf8ToUtf16(utf8); }

// This reads from the enumerator's current position and leaves it at the end.
std::vector<GUID> AllIds(IzelEnumID* ids) {
  std::vector<GUID> all;
  GUID id;
  while (ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

std::vector<ULONG> AllIds(IzelEnumAttributeID* ids) {
  std::vector<ULONG> all;
  ULONG id;
  while (ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

std::vector<GUID> ObjectIds(IzelStorage* storage) {
  ComPtr<IzelEnumID> ids;
  EXPECT_EQ(storage->EnumObjects(nullptr, ids.Out()), S_OK);
  return ids ? AllIds(ids.Get()) : std::vector<GUID>();
}

HRESULT ReadString(IzelObject* object, ULONG aid, std::u16string* text) {
  LPOLESTR value = nullptr;
  HRESULT hr = object->GetString(aid, &value);
  // The text is copied before the buffer is freed. After a failure value may still be null, which
  // CoTaskMemFree accepts.
  if (SUCCEEDED(hr)) *text = value;
  CoTaskMemFree(value);
  return hr;
}

HRESULT SaveTo(IzelStorage* storage, const std::string& path) {
  ComPtr<IPersistFile> file;
  HRESULT hr = storage->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) return hr;
  // The converted path is a temporary that lives until the call returns.
  return file->Save(comrt::Utf8ToUtf16(path).c_str(), TRUE);
}

HRESULT LoadFrom(IzelStorage* storage, const std::string& path) {
  ComPtr<IPersistFile> file;
  HRESULT hr = storage->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) return hr;
  return file->Load(comrt::Utf8ToUtf16(path).c_str(), 0);
}

}  // namespace zeltest
