// Helpers of the persistent storage tests: a fixture that checks that the
// module can unload once a test has let go of everything, and short ways to
// make storages through the module's class object, define classes and
// attributes, read strings and ids back, and save and load through
// IPersistFile. Everything goes through the public interfaces.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "tests/support/module_test.h"
#include "zelxml/interfaces.h"

namespace zeltest {

// Every test of the persistent storage: no object and no lock may be left
// once the test body has released what it made.
class StorageTest : public ModuleTest {
 protected:
  void TearDown() override;
};

// A new storage from the module's class object for "Zel.Storage".
comrt::ComPtr<IzelStorageEx> NewStorage();
// A new storage loaded from path; null (with a test failure) when Load fails.
comrt::ComPtr<IzelStorageEx> LoadedStorage(const std::string& path);

GUID Guid(const char* text);
std::u16string U16(const std::string& utf8);
// Takes a string handed out by the module and frees it; null gives "(null)".
std::string Take(LPOLESTR text);

// DefineClass with a name in UTF-8; null when it fails (with a test failure).
comrt::ComPtr<IzelClassEx> Define(IzelStorageEx* storage, const GUID& id, LONG neoid,
                                  const std::string& name, const GUID& base = GUID_NULL,
                                  LONG ver = 0);
// DefineAttribute; S_OK expected.
void DefineAttribute(IzelClassEx* clazz, ULONG aid, const std::string& name, zelAttributeType type);

// The ids an enumerator hands out, in order, until it runs out.
std::vector<GUID> AllIds(IzelEnumID* ids);
std::vector<GUID> ClassIds(IzelStorage* storage);

HRESULT IsDirty(IUnknown* storage);
HRESULT SaveTo(IUnknown* storage, const std::string& path, bool remember);
// Save(null, remember).
HRESULT SaveInPlace(IUnknown* storage, bool remember);
HRESULT LoadFrom(IUnknown* storage, const std::string& path);
std::string CurFile(IUnknown* storage);

// The bytes of every file of a directory, by name; Restore puts a directory
// back to such a snapshot, removing whatever else it holds.
std::map<std::string, std::string> Snapshot(const std::string& directory);
void Restore(const std::string& directory, const std::map<std::string, std::string>& files);

// The inode of the file at path: a file that a Save replaced has a new one.
ino_t InodeOf(const std::string& path);

// A registry file (the one ScopedRegistry points at) that registers each
// storage id of ids under the index path of the same position.
void RegisterStorages(const std::string& registry_path, const std::vector<GUID>& ids,
                      const std::vector<std::string>& index_paths);

}  // namespace zeltest
