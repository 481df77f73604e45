// Base storages nested deep: a line of index files each naming the next is
// loaded up to the documented depth and refused past it with a status and an
// error object, never a crash; a diamond of bases loads; and the lookups
// through base storages (classes by id and by name, enumerations, the id
// enumerators, a base class in another storage) reach a storage 10,000
// levels down a line of storages joined by AddStorage. A diamond repeated at
// every level costs a read of each index and a visit of each storage, not
// one per path.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "storage/storage.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

constexpr std::size_t kMaxDepth = zelxml::ZelXmlStorage::kMaxBaseStorageDepth;

// The id of the class that storage i defines (Class<i>), and of storage i.
std::string IdText(const char* prefix, std::size_t i) {
  char text[48];
  std::snprintf(text, sizeof text, "%s-0000-4000-8000-%012zx", prefix, i);
  return text;
}
GUID ClassIdOf(std::size_t i) { return Guid(IdText("c5b00000", i).c_str()); }

std::string IndexName(std::size_t i) { return "s" + std::to_string(i) + ".xml"; }

// An index holding one class, Class<i>, whose base class is base_name, and
// a path line for each of bases.
std::string IndexText(std::size_t i, const std::vector<std::string>& bases,
                      const std::string& base_name = "") {
  std::string text = "<?xml version='1.0'?>\r\n<index version='0' id='" + IdText("c5b10000", i) +
                     "'>\r\n <generator><header></header><source></source><constants></constants>"
                     "<library></library><prefix></prefix></generator>\r\n <paths>\r\n";
  for (const std::string& base : bases) text += "  <path>" + base + "</path>\r\n";
  text += " </paths>\r\n <enumerations></enumerations>\r\n <items>\r\n  <item><name>Class" +
          std::to_string(i) + "</name><id>" + IdText("c5b00000", i) + "</id><base>" + base_name +
          "</base></item>\r\n </items>\r\n</index>\r\n";
  return text;
}

// count index files in dir, s<i>.xml naming s<i+1>.xml; returns s0's path.
std::string WriteLine(const TempDir& dir, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::string> bases;
    if (i + 1 < count) bases.push_back(IndexName(i + 1));
    EXPECT_TRUE(WriteFile(dir.File(IndexName(i)), IndexText(i, bases)));
  }
  return dir.File(IndexName(0));
}

std::size_t CountIds(IzelEnumID* ids) { return AllIds(ids).size(); }

TEST_F(StorageTest, BaseStoragesLoadToTheDocumentedDepthAndAreRefusedBeyond) {
  const struct {
    std::size_t files;
    HRESULT status;
  } kCases[] = {
      {kMaxDepth + 1, S_OK},    // the deepest index at level kMaxDepth
      {kMaxDepth + 2, E_FAIL},  // one level too deep
      {10000, E_FAIL},          // far too deep
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.files) + " index files");
    TempDir dir;
    const std::string top = WriteLine(dir, c.files);
    ComPtr<IzelStorageEx> storage = NewStorage();
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(LoadFrom(storage.Get(), top), c.status);
    if (FAILED(c.status)) {
      const std::string error = TakeErrorDescription();
      EXPECT_NE(error.find("deeper than 256 levels"), std::string::npos) << error;
      EXPECT_NE(error.find(dir.File(IndexName(kMaxDepth + 1))), std::string::npos) << error;
      continue;
    }
    // The lookups reach the deepest storage.
    ComPtr<IzelClass> deepest;
    EXPECT_EQ(storage->GetClass(ClassIdOf(c.files - 1), deepest.Out()), S_OK);
    ComPtr<IzelClassEx> by_name;
    const std::u16string name = U16("Class" + std::to_string(c.files - 1));
    EXPECT_EQ(storage->GetClassByName(name.c_str(), by_name.Out()), S_OK);
    ComPtr<IzelEnumID> ids;
    ASSERT_EQ(storage->EnumClasses(nullptr, ids.Out()), S_OK);
    EXPECT_EQ(CountIds(ids.Get()), c.files);
  }
}

// top names a and b, both name bottom, and top's class derives from
// bottom's: bottom is read once and shared, and every lookup ends.
TEST_F(StorageTest, ADiamondOfBaseStoragesLoadsAndIsSearched) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("s0.xml"), IndexText(0, {"s1.xml", "s2.xml"}, "Class3")));
  ASSERT_TRUE(WriteFile(dir.File("s1.xml"), IndexText(1, {"s3.xml"})));
  ASSERT_TRUE(WriteFile(dir.File("s2.xml"), IndexText(2, {"s3.xml"})));
  ASSERT_TRUE(WriteFile(dir.File("s3.xml"), IndexText(3, {})));
  ComPtr<IzelStorageEx> top = LoadedStorage(dir.File("s0.xml"));
  ASSERT_TRUE(top);
  for (std::size_t i = 0; i < 4; ++i) {
    ComPtr<IzelClass> clazz;
    EXPECT_EQ(top->GetClass(ClassIdOf(i), clazz.Out()), S_OK) << i;
  }
  ComPtr<IzelClass> missing;
  EXPECT_EQ(top->GetClass(ClassIdOf(4), missing.Out()), ZEL_E_CLASSNOTFOUND);
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(top->EnumClasses(nullptr, ids.Out()), S_OK);
  EXPECT_EQ(AllIds(ids.Get()), (std::vector<GUID>{ClassIdOf(0), ClassIdOf(1), ClassIdOf(3)}))
      << "the own classes, then those down the line of first bases";
  ComPtr<IzelClass> derived;
  ASSERT_EQ(top->GetClass(ClassIdOf(0), derived.Out()), S_OK);
  ComPtr<IzelClass> base;
  EXPECT_EQ(derived->GetBaseClass(base.Out()), S_OK) << "resolved through a base storage";
}

// How many times each file of the store was opened (its lock files aside),
// from the history of files.
std::map<std::string, int> OpensByFile(const FaultyFileSystem& files) {
  std::map<std::string, int> opens;
  std::istringstream lines(files.history());
  std::string number, call, path;
  while (lines >> number >> call) {
    std::getline(lines, path);
    // The store's lock file beside an index is no read of the store.
    if (call == "open" && !path.ends_with(".lock")) ++opens[path.substr(1)];
  }
  return opens;
}

// Indexes that name the same index along many paths: every index is read
// once per Load, whatever the number of paths to it, and a failure deep down
// fails the Load as it did when each path read it again.
TEST_F(StorageTest, ADiamondRepeatedAtEveryLevelReadsEachIndexOnce) {
  constexpr std::size_t kLevels = 16;  // 2^15 paths to the deepest index
  const struct {
    const char* name;
    bool middles;  // a pair of indexes between two levels, else one index naming the next twice
    const char* deepest;  // a path that the deepest index names, or null
    HRESULT status;
  } kCases[] = {
      {"each index names the next twice", false, nullptr, S_OK},
      {"two indexes between the levels", true, nullptr, S_OK},
      {"the deepest index names a missing one", false, "missing.xml", HRESULT_FILE_NOT_FOUND},
      {"the deepest index names the top", true, "s0.xml", E_FAIL},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (std::size_t i = 0; i < kLevels; ++i) {
      const std::string next = IndexName(i + 1);
      std::vector<std::string> bases;
      if (i + 1 == kLevels) {
        if (c.deepest) bases.push_back(c.deepest);
      } else if (c.middles) {
        bases = {"a" + next, "b" + next};
        ASSERT_TRUE(WriteFile(dir.File("a" + next), IndexText(1000 + i, {next})));
        ASSERT_TRUE(WriteFile(dir.File("b" + next), IndexText(2000 + i, {next})));
      } else {
        bases = {next, next};
      }
      ASSERT_TRUE(WriteFile(dir.File(IndexName(i)), IndexText(i, bases)));
    }
    ComPtr<IzelStorageEx> storage = NewStorage();
    std::map<std::string, int> opens;
    {
      FaultyFileSystem files;
      files.FailCall(0, 0);
      ASSERT_EQ(LoadFrom(storage.Get(), dir.File(IndexName(0))), c.status);
      opens = OpensByFile(files);
    }
    for (const auto& [path, count] : opens) EXPECT_EQ(count, 1) << path;
    if (FAILED(c.status)) continue;
    ComPtr<IzelClass> deepest;
    EXPECT_EQ(storage->GetClass(ClassIdOf(kLevels - 1), deepest.Out()), S_OK);
    ComPtr<IzelClass> missing;
    EXPECT_EQ(storage->GetClass(ClassIdOf(kLevels), missing.Out()), ZEL_E_CLASSNOTFOUND);
  }
}

// An index shared by two paths is refused where its bases would nest deeper
// than the documented depth, though it fits where the first path met it.
TEST_F(StorageTest, AnIndexMetAgainDeeperIsHeldToTheDocumentedDepth) {
  TempDir dir;
  // s1 heads a line whose deepest index lies at level kMaxDepth below s0;
  // s0 names it directly, then again through m.xml, one level deeper.
  for (std::size_t i = 1; i <= kMaxDepth; ++i) {
    std::vector<std::string> bases;
    if (i < kMaxDepth) bases.push_back(IndexName(i + 1));
    ASSERT_TRUE(WriteFile(dir.File(IndexName(i)), IndexText(i, bases)));
  }
  ASSERT_TRUE(WriteFile(dir.File("m.xml"), IndexText(5000, {IndexName(1)})));
  ASSERT_TRUE(WriteFile(dir.File(IndexName(0)), IndexText(0, {IndexName(1)})));
  EXPECT_TRUE(LoadedStorage(dir.File(IndexName(0)))) << "the line alone fits";
  ASSERT_TRUE(WriteFile(dir.File(IndexName(0)), IndexText(0, {IndexName(1), "m.xml"})));
  ComPtr<IzelStorageEx> storage = NewStorage();
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(LoadFrom(storage.Get(), dir.File(IndexName(0))), E_FAIL);
  const std::string error = TakeErrorDescription();
  EXPECT_NE(error.find("deeper than 256 levels"), std::string::npos) << error;
}

// A storage added twice to each storage of a line: the searches and the id
// allocator's schema state visit each storage once.
TEST_F(StorageTest, AStorageAddedTwiceAtEveryLevelIsVisitedOnce) {
  constexpr std::size_t kLevels = 64;
  ComPtr<IzelStorageEx> top = NewStorage();
  {
    std::vector<ComPtr<IzelStorageEx>> line{top};
    for (std::size_t i = 1; i < kLevels; ++i) {
      line.push_back(NewStorage());
      ASSERT_EQ(line[i - 1]->AddStorage(line[i].Get()), S_OK);
      ASSERT_EQ(line[i - 1]->AddStorage(line[i].Get()), S_OK);
    }
    Define(line.back().Get(), ClassIdOf(kLevels - 1), 20, "Deepest");
  }
  ComPtr<IzelClass> missing;
  EXPECT_EQ(top->GetClass(ClassIdOf(kLevels), missing.Out()), ZEL_E_CLASSNOTFOUND);
  ComPtr<IzelIdAllocator> allocator;
  ASSERT_EQ(top->QueryInterface(IID_IzelIdAllocator, allocator.OutVoid()), S_OK);
  LONG neoid = 0;
  EXPECT_EQ(allocator->GetNextNeoID(0, 0, &neoid), S_OK);
  EXPECT_EQ(neoid, 22);
  ULONG aid = 0;
  EXPECT_EQ(allocator->GetNextAttributeID(0, 20, &aid), S_OK);
}

TEST_F(StorageTest, LookupsReachTheEndOfALongLineOfAddedStorages) {
  constexpr std::size_t kLine = 10000;
  const GUID kColors = Guid("e5b00000-0000-4000-8000-000000000001");
  ComPtr<IzelStorageEx> top = NewStorage();
  {
    std::vector<ComPtr<IzelStorageEx>> line{top};
    for (std::size_t i = 1; i < kLine; ++i) {
      line.push_back(NewStorage());
      ASSERT_EQ(line[i - 1]->AddStorage(line[i].Get()), S_OK);
    }
    Define(line.back().Get(), ClassIdOf(kLine - 1), 20, "Deepest");
    ComPtr<IzelEnumerationEx> colors;
    ASSERT_EQ(line.back()->DefineEnumeration(kColors, u"Colors", colors.Out()), S_OK);
  }
  ComPtr<IzelClass> deepest;
  EXPECT_EQ(top->GetClass(ClassIdOf(kLine - 1), deepest.Out()), S_OK);
  ComPtr<IzelClassEx> by_name;
  EXPECT_EQ(top->GetClassByName(u"Deepest", by_name.Out()), S_OK);
  ComPtr<IzelEnumerationEx> colors;
  EXPECT_EQ(top->GetEnumeration(kColors, colors.Out()), S_OK);
  ComPtr<IzelEnumerationEx> again;
  EXPECT_EQ(top->DefineEnumeration(kColors, u"Other", again.Out()), E_FAIL) << "the id is used";
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(top->EnumClasses(nullptr, ids.Out()), S_OK);
  EXPECT_EQ(AllIds(ids.Get()), std::vector<GUID>{ClassIdOf(kLine - 1)});
  ComPtr<IzelEnumID> enums;
  ASSERT_EQ(top->EnumEnumerations(enums.Out()), S_OK);
  EXPECT_EQ(AllIds(enums.Get()), std::vector<GUID>{kColors});
  ComPtr<IzelClassEx> derived;
  ASSERT_EQ(top->DefineClass(ClassIdOf(0), 22, u"Derived", ClassIdOf(kLine - 1), 0, derived.Out()),
            S_OK);
  ComPtr<IzelClass> base;
  EXPECT_EQ(derived->GetBaseClass(base.Out()), S_OK);
}

}  // namespace
}  // namespace zeltest
