/*
 * Drives the storage module through its exported entry points and COM interfaces, so tests can
 * build, save and load stores in a few lines. A storage comes from the class factory, and saving,
 * loading and file queries then reach it through IPersistFile. Save and load helpers return the
 * raw HRESULT because some tests expect failure. Snapshot and Restore work on the directory
 * itself, letting a test compare or rewind what a save left on disk.
 */
#include "tests/storage/storage_test_support.h"

#include <sys/stat.h>

#include <filesystem>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "tests/support/test_support.h"
#include "zelutils/zelutils.h"
#include "zelxml/ids.h"
#include "zelxml/module.h"

namespace zeltest {

using comrt::ComPtr;

void StorageTest::TearDown() {
  // The test body's local pointers are already released here, so anything but S_OK means a
  // reference or lock is still held.
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the module cannot unload after this test";
  ModuleTest::TearDown();
}

ComPtr<IzelStorageEx> NewStorage() {
  ComPtr<IClassFactory> factory;
  // EXPECT, not ASSERT: gtest's ASSERT macros return void and don't compile in a function that
  // returns a value.
  EXPECT_EQ(DllGetClassObject(CLSID_ZelXmlStorage, IID_IClassFactory, factory.OutVoid()), S_OK);
  ComPtr<IzelStorageEx> storage;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IzelStorageEx, storage.OutVoid()), S_OK);
  }
  return storage;
}

ComPtr<IzelStorageEx> LoadedStorage(const std::string& path) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  HRESULT hr = LoadFrom(storage.Get(), path);
  EXPECT_TRUE(SUCCEEDED(hr)) << "Load of " << path << ": " << std::hex << hr;
  // On failure the local pointer drops the storage, so callers must test the result before using
  // it.
  return SUCCEEDED(hr) ? storage : nullptr;
}

GUID Guid(const char* text) { return zelGuidFromString(text); }

std::u16string U16(const std::string& utf8) { return comrt::Utf8ToUtf16(utf8); }

std::string Take(LPOLESTR text) {
  if (!text) return "(null)";
  // Convert before freeing; the copy must not read released memory.
  std::string narrow = comrt::Utf16ToUtf8(text);
  zelFree(text);
  return narrow;
}

ComPtr<IzelClassEx> Define(IzelStorageEx* storage, const GUID& id, LONG neoid,
                           const std::string& name, const GUID& base, LONG ver) {
  ComPtr<IzelClassEx> clazz;
  EXPECT_EQ(storage->DefineClass(id, neoid, U16(name).c_str(), base, ver, clazz.Out()), S_OK)
      << name;
  return clazz;
}

void DefineAttribute(IzelClassEx* clazz, ULONG aid, const std::string& name,
                     zelAttributeType type) {
  ComPtr<IzelMetaAttributeEx> meta;
  EXPECT_EQ(clazz->DefineAttribute(aid, U16(name).c_str(), type, zelDynamicStorage, 0, meta.Out()),
            S_OK)
      << name;
}

std::vector<GUID> AllIds(IzelEnumID* ids) {
  std::vector<GUID> all;
  GUID id;
  while (ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

std::vector<GUID> ClassIds(IzelStorage* storage) {
  ComPtr<IzelEnumID> ids;
  EXPECT_EQ(storage->EnumClasses(nullptr, ids.Out()), S_OK);
  return ids ? AllIds(ids.Get()) : std::vector<GUID>();
}

namespace {

ComPtr<IPersistFile> FileOf(IUnknown* storage) {
  ComPtr<IPersistFile> file;
  EXPECT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  return file;
}

}  // namespace

HRESULT IsDirty(IUnknown* storage) { return FileOf(storage)->IsDirty(); }

HRESULT SaveTo(IUnknown* storage, const std::string& path, bool remember) {
  // The temporaries, both interface pointer and UTF-16 path, live until the full expression ends,
  // which covers the call.
  return FileOf(storage)->Save(U16(path).c_str(), remember);
}

HRESULT SaveInPlace(IUnknown* storage, bool remember) {
  return FileOf(storage)->Save(nullptr, remember);
}

HRESULT LoadFrom(IUnknown* storage, const std::string& path) {
  return FileOf(storage)->Load(U16(path).c_str(), 0);
}

std::string CurFile(IUnknown* storage) {
  LPOLESTR name = nullptr;
  EXPECT_EQ(FileOf(storage)->GetCurFile(&name), S_OK);
  return Take(name);
}

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

void RegisterStorages(const std::string& registry_path, const std::vector<GUID>& ids,
                      const std::vector<std::string>& index_paths) {
  std::string text = "Zel Registry Editor Version 1.0\n";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // A braced GUID takes 38 characters plus the terminator, 39 in all, so 40 is enough.
    OLECHAR braced[40];
    StringFromGUID2(ids[i], braced, 40);
    // Paths are written verbatim, without escaping, and index_paths needs at least as many entries
    // as ids.
    text += "\n[Zel.Storages\\" + comrt::Utf16ToUtf8(braced) + "]\n@=\"" + index_paths[i] + "\"\n";
  }
  ASSERT_TRUE(WriteFile(registry_path, text));
}

std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

void Restore(const std::string& directory, const std::map<std::string, std::string>& files) {
  // Emptying the directory first also removes journals and temporary files left by a failed save.
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::filesystem::remove_all(entry.path());
  }
  for (const auto& [name, bytes] : files) ASSERT_TRUE(WriteFile(directory + "/" + name, bytes));
}

}  // namespace zeltest
