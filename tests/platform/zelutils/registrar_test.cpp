/*
 * Checks the registrar that finds a storage by its id in the registry and fills a record with its
 * strings. A lookup test first puts a ScopedRegistry in place, then writes the key with Register,
 * and only then asks for the registrar and looks up. The strings of a filled record belong to the
 * caller, so TakeTexts copies and frees them; after a failed lookup there is nothing to free. The
 * last tests cover null arguments, interface queries and the reference count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "tests/support/test_support.h"
#include "zelutils/zelutils.h"

namespace {

constexpr GUID kStorageId = {
    0x5A1C3E77, 0x0B2D, 0x4F19, {0x8C, 0x3A, 0x6E, 0x2F, 0x90, 0x41, 0xD7, 0x0B}};
// Spells kStorageId in registry form, so the two must change together: the first two bytes of the
// array, 8C and 3A, make the fourth group, and the other six make the last.
constexpr char kStorageKey[] = "Zel.Storages\\{5A1C3E77-0B2D-4F19-8C3A-6E2F9041D70B}";

struct StorageEntry {
  const char* index_path;  // the default value; null for none
  const char* name;        // the named values; null to leave them out
  const char* description;
  const char* owner;
};

// The key is created even when every field of the entry is null. ASSERT_EQ needs a void function
// and leaves only this one, so a failed write does not stop the calling test.
void Register(const std::string& key, const StorageEntry& entry) {
  ASSERT_EQ(comrt::UpdateRegistry([&](comrt::RegistryImage& image) {
              comrt::RegistryKey& written = image.Create(key);
              if (entry.index_path) written.default_value = entry.index_path;
              if (entry.name) written.values["Name"] = entry.name;
              if (entry.description) written.values["Description"] = entry.description;
              if (entry.owner) written.values["Owner"] = entry.owner;
              return S_OK;
            }),
            S_OK);
}

// The marker keeps a null pointer apart from an empty string, which lets a test demand a real
// empty string.
std::string Utf8(LPCOLESTR text) { return text ? comrt::Utf16ToUtf8(text) : "<null>"; }

// Takes the strings out of a filled record and frees them.
struct RecordTexts {
  std::string name, description, index_path, owner;
};
// The texts are copied before the memory is freed. The record keeps its old pointers afterwards,
// so it can be taken only once.
RecordTexts TakeTexts(zelStorageRecord* record) {
  RecordTexts texts{Utf8(record->name), Utf8(record->description), Utf8(record->index_path),
                    Utf8(record->owner)};
  CoTaskMemFree(record->name);
  CoTaskMemFree(record->description);
  CoTaskMemFree(record->index_path);
  CoTaskMemFree(record->owner);
  return texts;
}

comrt::ComPtr<IzelStorageRegistrar> GetRegistrar() {
  comrt::ComPtr<IzelStorageRegistrar> registrar;
  // EXPECT is used because ASSERT cannot return from a function with a result; on failure the
  // caller still receives the pointer, which may be null.
  EXPECT_EQ(zelGetRegistrar(registrar.Out()), S_OK);
  EXPECT_NE(registrar.Get(), nullptr);
  return registrar;
}

TEST(RegistrarTest, LooksUpARegisteredStorage) {
  zeltest::ScopedRegistry registry;
  // The two escaped bytes are one UTF-8 letter, so the name also tests the way to UTF-16 in the
  // record and back through Utf8.
  Register(kStorageKey, {"/data/store/index.xml", "Plant m\xC3\xA4in", "The main plant", "ops"});
  auto registrar = GetRegistrar();
  zelStorageRecord record = {};
  // A nonzero start shows that the lookup itself sets the flags to 0.
  record.flags = 99;
  ASSERT_EQ(registrar->LookupStorage(kStorageId, &record), S_OK);
  EXPECT_EQ(record.size, sizeof(zelStorageRecord));
  EXPECT_EQ(record.storage_id, kStorageId);
  EXPECT_EQ(record.flags, 0u);
  const RecordTexts texts = TakeTexts(&record);
  EXPECT_EQ(texts.index_path, "/data/store/index.xml");
  EXPECT_EQ(texts.name, "Plant m\xC3\xA4in");
  EXPECT_EQ(texts.description, "The main plant");
  EXPECT_EQ(texts.owner, "ops");
}

TEST(RegistrarTest, AbsentOptionalValuesGiveEmptyStrings) {
  zeltest::ScopedRegistry registry;
  Register(kStorageKey, {"/data/store/index.xml", nullptr, nullptr, nullptr});
  auto registrar = GetRegistrar();
  zelStorageRecord record = {};
  ASSERT_EQ(registrar->LookupStorage(kStorageId, &record), S_OK);
  const RecordTexts texts = TakeTexts(&record);
  EXPECT_EQ(texts.index_path, "/data/store/index.xml");
  EXPECT_EQ(texts.name, "");
  EXPECT_EQ(texts.description, "");
  EXPECT_EQ(texts.owner, "");
}

// The second case differs from kStorageId only in its last digit, C for B. The third has a key and
// a name but no default value, which counts as not registered.
TEST(RegistrarTest, UnregisteredStorageLeavesTheRecordUntouched) {
  struct {
    const char* what;
    const char* key;  // null: nothing registered
    StorageEntry entry;
  } const kCases[] = {
      {"empty registry", nullptr, {nullptr, nullptr, nullptr, nullptr}},
      {"another id",
       "Zel.Storages\\{5A1C3E77-0B2D-4F19-8C3A-6E2F9041D70C}",
       {"/other.xml", nullptr, nullptr, nullptr}},
      {"key without index path", kStorageKey, {nullptr, "Named", nullptr, nullptr}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    zeltest::ScopedRegistry registry;
    if (c.key) Register(c.key, c.entry);
    auto registrar = GetRegistrar();
    zelStorageRecord record;
    // With a fill that is not zero, the comparison also catches a lookup that clears the record
    // before failing. The pointers are garbage here, so TakeTexts must not be called.
    std::memset(&record, 0xA5, sizeof record);
    zelStorageRecord before = record;
    EXPECT_EQ(registrar->LookupStorage(kStorageId, &record), REGDB_E_KEYMISSING);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  }
}

TEST(RegistrarTest, NullArgumentsAndInterfaces) {
  EXPECT_EQ(zelGetRegistrar(nullptr), E_POINTER);
  auto registrar = GetRegistrar();
  EXPECT_EQ(registrar->LookupStorage(kStorageId, nullptr), E_POINTER);

  comrt::ComPtr<IUnknown> unknown;
  EXPECT_EQ(registrar.As(&unknown), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(registrar.Get()), unknown.Get());
  // Starts as its own address, so that null afterwards proves the refused query cleared it.
  void* other = &other;
  EXPECT_EQ(registrar->QueryInterface(IClassFactory::kIid, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(registrar->QueryInterface(IUnknown::kIid, nullptr), E_POINTER);
}

TEST(RegistrarTest, ReferenceCountReachesZero) {
  IzelStorageRegistrar* registrar = nullptr;
  ASSERT_EQ(zelGetRegistrar(&registrar), S_OK);
  // The raw pointer already owns the one reference zelGetRegistrar handed out, so the first AddRef
  // gives 2 and two releases are due.
  EXPECT_EQ(registrar->AddRef(), 2u);
  EXPECT_EQ(registrar->Release(), 1u);
  EXPECT_EQ(registrar->Release(), 0u);  // destroyed; the leak checker sees any miss
}

}  // namespace
