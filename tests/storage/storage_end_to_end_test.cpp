// A whole store through the public interfaces: defined, filled, saved,
// loaded into a new storage and read back; then changed and saved again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/storage/sample_store.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"
#include "zelxml/module.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

TEST_F(StorageTest, AStoreSavedAndLoadedReadsBackIdentical) {
  TempDir dir;
  const std::string index = dir.File("plant.xml");
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    BuildSampleStore(storage.Get());
    ExpectSampleStore(storage.Get());
    ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
    EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  }
  ASSERT_EQ(DllCanUnloadNow(), S_OK);

  ComPtr<IzelStorageEx> loaded = LoadedStorage(index);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(IsDirty(loaded.Get()), S_FALSE);
  EXPECT_EQ(CurFile(loaded.Get()), index);
  ExpectSampleStore(loaded.Get());

  // One changed value rewrites the index and that class's file only.
  const std::vector<std::string> files = {"plant.xml", "Equipment.xml", "Pump.xml", "Part.xml",
                                          "Spare.xml"};
  std::vector<std::string> bytes_before;
  std::vector<ino_t> inodes_before;
  for (const std::string& file : files) {
    bytes_before.push_back(ReadFile(dir.File(file)));
    inodes_before.push_back(InodeOf(dir.File(file)));
  }
  ASSERT_EQ(ClassNamed(loaded.Get(), u"Pump")->SetF64(kSampleFlow, 13.0), S_OK);
  ASSERT_EQ(SaveInPlace(loaded.Get(), false), S_OK);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const bool rewritten = files[i] == "plant.xml" || files[i] == "Pump.xml";
    EXPECT_EQ(InodeOf(dir.File(files[i])) != inodes_before[i], rewritten);
    EXPECT_EQ(ReadFile(dir.File(files[i])) != bytes_before[i], files[i] == "Pump.xml");
  }
  ComPtr<IzelStorageEx> again = LoadedStorage(index);
  ASSERT_TRUE(again);
  double flow = 0;
  EXPECT_EQ(ClassNamed(again.Get(), u"Pump")->GetF64(kSampleFlow, &flow), S_OK);
  EXPECT_EQ(flow, 13.0);
}

}  // namespace
}  // namespace zeltest
