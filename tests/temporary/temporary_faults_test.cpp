// The temporary storage against a failing disk: Save and Load with each of
// their file calls failing in turn, and a process killed while it saves.
// Whatever happens, the file on disk is the old or the new one and parses,
// no temporary file stays behind after a reported failure, a failed Load
// leaves the storage as it was, and nothing leaks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/faulty_file_system.h"
#include "tests/support/killed_child.h"
#include "tests/support/test_support.h"
#include "tests/temporary/temporary_test_support.h"
#include "zelutils/zelutils.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using TemporaryFaultsTest = TemporaryTest;

const GUID kClassA = Guid("a0000000-0000-0000-0000-00000000000a");
const GUID kClassB = Guid("b0000000-0000-0000-0000-00000000000b");

// Adds count objects with fixed ids (from first) and values of several types.
void AddObjects(IzelStorage* storage, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-0000-0000-000000000001", static_cast<unsigned>(i));
    ComPtr<IzelObject> object = AddObjectWithId(storage, i % 2 ? kClassA : kClassB, Guid(id));
    ASSERT_EQ(object->SetI32(1, -i), S_OK);
    ASSERT_EQ(object->SetF64(2, i / 7.0), S_OK);
    const std::u16string text = u"object " + U16(std::to_string(i)) + u" \u00E9]]>\r";
    ASSERT_EQ(object->SetString(3, text.c_str()), S_OK);
    const ULONG items[] = {1, 2, static_cast<ULONG>(i)};
    ASSERT_EQ(object->SetU32Array(4, 3, items), S_OK);
    ASSERT_EQ(object->SetGuid(5, kClassA), S_OK);
  }
}

std::vector<std::string> DirectoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The bytes a storage saves, written through a scratch file.
std::string SavedBytes(IzelStorage* storage, const TempDir& dir) {
  const std::string scratch = dir.File("scratch.xml");
  EXPECT_EQ(SaveTo(storage, scratch), S_OK);
  std::string bytes = ReadFile(scratch);
  std::filesystem::remove(scratch);
  return bytes;
}

// Whether a file loads with success into a new storage holding objects
// objects.
void ExpectLoads(const std::string& path, std::size_t objects) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  EXPECT_EQ(LoadFrom(storage.Get(), path), S_OK);
  EXPECT_EQ(ObjectIds(storage.Get()).size(), objects);
}

// Failing errors taken in turn, so that each kind meets several calls.
constexpr int kErrors[] = {EIO, ENOSPC, EACCES, EROFS, EDQUOT};

TEST_F(TemporaryFaultsTest, SaveWithAnyFileCallFailingKeepsTheOldOrTheNewFile) {
  TempDir dir;
  const std::string path = dir.File("store.xml");
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  AddObjects(storage.Get(), 1, 20);
  ASSERT_EQ(SaveTo(storage.Get(), path), S_OK);
  const std::string old_bytes = ReadFile(path);
  AddObjects(storage.Get(), 21, 20);
  const std::string new_bytes = SavedBytes(storage.Get(), dir);
  ASSERT_NE(old_bytes, new_bytes);

  FaultyFileSystem files;
  files.SkipSyncs(true);
  int clean_calls = 0;
  {
    files.FailCall(0, 0);
    ASSERT_EQ(SaveTo(storage.Get(), path), S_OK);
    clean_calls = files.calls();
    ASSERT_TRUE(WriteFile(path, old_bytes));
  }
  int faults = 0;
  for (bool short_writes : {false, true}) {
    // Short writes make the one write of a save many.
    files.ShortWrites(short_writes ? 4096 : 0);
    files.FailCall(0, 0);
    ASSERT_EQ(SaveTo(storage.Get(), path), S_OK);
    const int calls = files.calls();
    ASSERT_TRUE(WriteFile(path, old_bytes));
    for (int n = 1; n <= calls; ++n) {
      files.FailCall(n, kErrors[n % std::size(kErrors)]);
      const HRESULT hr = SaveTo(storage.Get(), path);
      SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " (" +
                   files.failed_call() + ") fails");
      ASSERT_TRUE(files.injected());
      ++faults;
      const std::string now = ReadFile(path);
      EXPECT_TRUE(now == old_bytes || now == new_bytes);
      if (FAILED(hr)) {
        EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"store.xml"});
      } else {
        EXPECT_EQ(now, new_bytes);
      }
      files.FailCall(0, 0);  // nothing fails while the file is checked
      ExpectLoads(path, now == old_bytes ? 20 : 40);
      ASSERT_TRUE(WriteFile(path, old_bytes));
    }
  }
  files.ShortWrites(0);
  files.FailCall(0, 0);
  EXPECT_EQ(SaveTo(storage.Get(), path), S_OK) << "a save after the failures writes everything";
  EXPECT_EQ(ReadFile(path), new_bytes);
  EXPECT_GE(clean_calls, 8);
  RecordProperty("faults", faults);
}

TEST_F(TemporaryFaultsTest, LoadWithAnyFileCallFailingLeavesTheStorageAsItWas) {
  TempDir dir;
  const std::string path = dir.File("store.xml");
  {
    ComPtr<IzelStorage> source = NewTemporaryStorage();
    AddObjects(source.Get(), 100, 30);
    ComPtr<IzelStorageVersion> version;
    ASSERT_EQ(source->QueryInterface(IID_IzelStorageVersion, version.OutVoid()), S_OK);
    ASSERT_EQ(version->SetStorageVersion(9), S_OK);
    ASSERT_EQ(SaveTo(source.Get(), path), S_OK);
  }
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  AddObjects(storage.Get(), 1, 3);
  const std::vector<GUID> before = ObjectIds(storage.Get());
  const std::string before_bytes = SavedBytes(storage.Get(), dir);

  FaultyFileSystem files;
  files.SkipSyncs(true);
  files.FailCall(0, 0);
  {
    ComPtr<IzelStorage> probe = NewTemporaryStorage();
    ASSERT_EQ(LoadFrom(probe.Get(), path), S_OK);
  }
  const int calls = files.calls();
  int failures = 0;
  for (int n = 1; n <= calls; ++n) {
    files.FailCall(n, kErrors[n % std::size(kErrors)]);
    const HRESULT hr = LoadFrom(storage.Get(), path);
    SCOPED_TRACE("call " + std::to_string(n) + " (" + files.failed_call() + ") fails");
    ASSERT_TRUE(files.injected());
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(files.failed_call(), "close") << "only a failing close goes unnoticed";
      EXPECT_EQ(ObjectIds(storage.Get()).size(), 30u);
      break;  // the storage now holds the file; the calls after close are none
    }
    ++failures;
    EXPECT_EQ(ObjectIds(storage.Get()), before);
    files.FailCall(0, 0);
    EXPECT_EQ(SavedBytes(storage.Get(), dir), before_bytes) << "values and version unchanged";
  }
  EXPECT_GE(failures, 3);
  RecordProperty("faults", failures + 1);
}

// A child saves two large stores in turn, over and over, and is killed at a
// random moment; the file must then hold one of the two, whole.
TEST_F(TemporaryFaultsTest, KilledWhileSavingLeavesAWholeFile) {
  TempDir dir;
  const std::string path = dir.File("store.xml");
  ComPtr<IzelStorage> first = NewTemporaryStorage();
  ComPtr<IzelStorage> second = NewTemporaryStorage();
  AddObjects(first.Get(), 1, 400);
  AddObjects(second.Get(), 1, 401);
  const std::string first_bytes = SavedBytes(first.Get(), dir);
  const std::string second_bytes = SavedBytes(second.Get(), dir);
  ASSERT_TRUE(WriteFile(path, first_bytes));

  // How long one save takes here, so that the kills spread over whole saves.
  auto save_one = [&](int i) { return SaveTo(i % 2 ? first.Get() : second.Get(), path); };
  KillDelays delays(TimeOf(4, [&](int i) { EXPECT_EQ(save_one(i), S_OK); }), 20240611);
  ASSERT_EQ(SaveTo(first.Get(), path), S_OK);

  constexpr int kKills = 50;
  int whole_first = 0, whole_second = 0;
  for (int kill_index = 0; kill_index < kKills; ++kill_index) {
    SCOPED_TRACE("kill " + std::to_string(kill_index));
    ASSERT_TRUE(KillAfter(delays.Next(), save_one));

    const std::string now = ReadFile(path);
    ASSERT_TRUE(now == first_bytes || now == second_bytes) << "a torn file of " << now.size();
    (now == first_bytes ? whole_first : whole_second)++;
    ExpectLoads(path, now == first_bytes ? 400 : 401);
    // A kill between creating and renaming the temporary file leaves it;
    // it never stands in for the store.
    for (const std::string& name : DirectoryEntries(dir.path())) {
      if (name != "store.xml") std::filesystem::remove(dir.File(name));
    }
  }
  RecordProperty("kills", kKills);
  RecordProperty("first", whole_first);
  RecordProperty("second", whole_second);
}

}  // namespace
}  // namespace zeltest
