// OpenStorage and CreateStorage, the bodies of zelOpenStorage and
// zelCreateStorage.
#include "storage/open_storage.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

const GUID kPump = Guid("c0000000-0000-0000-0000-000000000001");

using Opener = HRESULT (*)(const char16_t*, ULONG, IzelStorageEx**);

// Both functions share one signature, so one loop holds them to the same argument rules.
TEST_F(StorageTest, OpenAndCreateCheckTheirArguments) {
  for (Opener open : {&zelxml::OpenStorage, &zelxml::CreateStorage}) {
    // A pointer that is not null and is only compared, never followed. It shows that a failing
    // call clears the out parameter rather than leaving it alone.
    IzelStorageEx* storage = reinterpret_cast<IzelStorageEx*>(std::uintptr_t{1});
    EXPECT_EQ(open(nullptr, 0, &storage), E_POINTER);
    EXPECT_EQ(storage, nullptr);
    EXPECT_EQ(open(u"/tmp/index.xml", 0, nullptr), E_POINTER);
    storage = reinterpret_cast<IzelStorageEx*>(std::uintptr_t{1});
    // The path is the same as before, so it is the nonzero second argument that is refused.
    EXPECT_EQ(open(u"/tmp/index.xml", 1, &storage), E_INVALIDARG);
    EXPECT_EQ(storage, nullptr);
    EXPECT_EQ(open(u"", 0, &storage), E_FAIL);
    EXPECT_EQ(storage, nullptr);
  }
}

TEST_F(StorageTest, CreateNamesTheFileThatTheFirstSaveWritesAndOpenLoadsIt) {
  TempDir dir;
  const std::string path = dir.File("plant.xml");
  ComPtr<IzelStorageEx> missing;
  EXPECT_EQ(zelxml::OpenStorage(U16(path).c_str(), 0, missing.Out()), HRESULT_FILE_NOT_FOUND);
  EXPECT_FALSE(missing);

  {
    ComPtr<IzelStorageEx> created;
    // The extra "/./" in the path must be gone from the name the storage reports, which is
    // compared with the plain path.
    ASSERT_EQ(zelxml::CreateStorage(U16(dir.path() + "/./plant.xml").c_str(), 0, created.Out()),
              S_OK);
    EXPECT_EQ(CurFile(created.Get()), path);
    EXPECT_EQ(IsDirty(created.Get()), S_FALSE);
    EXPECT_TRUE(ReadFile(path).empty()) << "nothing is written before Save";
    // Gives the file something to recognize it by when it is loaded again.
    Define(created.Get(), kPump, 20, "Pump");
    ASSERT_EQ(SaveInPlace(created.Get(), false), S_OK);
  }
  ComPtr<IzelStorageEx> opened;
  // The created storage went out of scope with the block above, so the class found below has to
  // come from the file.
  ASSERT_EQ(zelxml::OpenStorage(U16(path).c_str(), 0, opened.Out()), S_OK);
  EXPECT_EQ(CurFile(opened.Get()), path);
  EXPECT_EQ(ClassIds(opened.Get()), std::vector<GUID>{kPump});
}

}  // namespace
}  // namespace zeltest
