// What a storage's Save leaves on disk: when a file cannot be written (a
// directory that is a file, a read-only directory, a full disk, a failure
// at any one file call), and when the store moves to another directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/storage/sample_store.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
namespace fs = std::filesystem;

const GUID kPumpId = Guid("c0000000-0000-0000-0000-000000000001");
const GUID kValveId = Guid("c0000000-0000-0000-0000-000000000002");
constexpr ULONG kRating = 1;
constexpr ULONG kNotes = 2;

// A store of two classes with a rating each, saved as dir/index.xml.
void SaveTwoClassStore(const TempDir& dir) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ASSERT_EQ(storage->SetID(Guid("5e000000-0000-0000-0000-000000000001")), S_OK);
  for (const auto& [id, name] : {std::pair{kPumpId, "Pump"}, std::pair{kValveId, "Valve"}}) {
    ComPtr<IzelClassEx> clazz = Define(storage.Get(), id, 20, name);
    DefineAttribute(clazz.Get(), kRating, "Rating", zelI32Type);
    DefineAttribute(clazz.Get(), kNotes, "Notes", zelStringArrayType);
    ASSERT_EQ(clazz->SetI32(kRating, 1), S_OK);
  }
  ASSERT_EQ(SaveTo(storage.Get(), dir.File("index.xml"), true), S_OK);
}

void SetRating(IzelStorageEx* storage, const char16_t* name, LONG rating) {
  ComPtr<IzelClassEx> clazz;
  ASSERT_EQ(storage->GetClassByName(name, clazz.Out()), S_OK);
  ASSERT_EQ(clazz->SetI32(kRating, rating), S_OK);
}

LONG RatingOf(IzelStorageEx* storage, const char16_t* name) {
  ComPtr<IzelClassEx> clazz;
  EXPECT_EQ(storage->GetClassByName(name, clazz.Out()), S_OK);
  LONG rating = 0;
  if (clazz) {
    EXPECT_EQ(clazz->GetI32(kRating, &rating), S_OK);
  }
  return rating;
}

TEST_F(StorageTest, ASaveIntoADirectoryThatIsAFileFailsAndKeepsEverything) {
  TempDir dir;
  SaveTwoClassStore(dir);
  ASSERT_TRUE(WriteFile(dir.File("plain"), "not a directory"));
  const auto before = Snapshot(dir.path());
  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(storage);
  SetRating(storage.Get(), u"Pump", 50);

  for (bool remember : {true, false}) {
    SCOPED_TRACE(remember ? "remembering" : "not remembering");
    EXPECT_TRUE(FAILED(SaveTo(storage.Get(), dir.File("plain/index.xml"), remember)));
    EXPECT_EQ(CurFile(storage.Get()), dir.File("index.xml"));
    EXPECT_EQ(IsDirty(storage.Get()), S_OK);
  }
  // Without remembering, the changed class would go beside the storage's
  // own file; as the index cannot be written, neither is it.
  EXPECT_EQ(Snapshot(dir.path()), before);

  // A new store without a file cannot put its classes there either.
  ComPtr<IzelStorageEx> fresh = NewStorage();
  Define(fresh.Get(), kPumpId, 20, "Pump");
  EXPECT_TRUE(FAILED(SaveTo(fresh.Get(), dir.File("plain/index.xml"), true)));
  EXPECT_EQ(CurFile(fresh.Get()), "");
  EXPECT_EQ(IsDirty(fresh.Get()), S_OK);
}

TEST_F(StorageTest, ASaveIntoAReadOnlyDirectoryFails) {
  TempDir dir;
  SaveTwoClassStore(dir);
  const auto before = Snapshot(dir.path());
  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(storage);
  SetRating(storage.Get(), u"Pump", 50);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  // The storage must stay dirty where the save failed, which may be a child.
  const HRESULT hr = AsUnprivileged([&] {
    const HRESULT saved = SaveInPlace(storage.Get(), false);
    return FAILED(saved) && IsDirty(storage.Get()) != S_OK ? E_UNEXPECTED : saved;
  });
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(hr, STG_E_ACCESSDENIED);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(StorageTest, ASaveOntoAFullDiskFailsAndKeepsTheOldFiles) {
  TempDir dir;
  SaveTwoClassStore(dir);
  const auto before = Snapshot(dir.path());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child fills the Pump's file far beyond the limit and saves.
    int code = 0;
    {
      ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
      ComPtr<IzelClassEx> pump;
      if (!storage || storage->GetClassByName(u"Pump", pump.Out()) != S_OK) _exit(10);
      const std::u16string note(4096, u'n');
      std::vector<LPCOLESTR> notes(16, note.c_str());
      if (pump->SetStringArray(kNotes, static_cast<ULONG>(notes.size()), notes.data()) != S_OK) {
        _exit(11);
      }
      signal(SIGXFSZ, SIG_IGN);
      rlimit small{};
      getrlimit(RLIMIT_FSIZE, &small);
      small.rlim_cur = 16 * 1024;
      if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(12);
      if (SaveInPlace(storage.Get(), false) != STG_E_MEDIUMFULL) code = 13;
      if (code == 0 && IsDirty(storage.Get()) != S_OK) code = 14;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Snapshot(dir.path()), before) << "old files intact, no temporary file left";
}

// Each file call of a Save fails once in turn. Whatever the call, the store
// is then the old one or the new one, file for file with no temporary file
// left, or its journal is there and the next load makes it the new one (a
// rename after the commit point failed); the storage stays changed, and a
// later Save writes the new store.
TEST_F(StorageTest, AFailureAtAnyFileCallLeavesOldOrWholeNewFiles) {
  TempDir dir;
  SaveTwoClassStore(dir);
  const auto old_files = Snapshot(dir.path());
  auto change = [](IzelStorageEx* storage) {
    SetRating(storage, u"Pump", 50);
    SetRating(storage, u"Valve", 60);
  };
  // The files that a Save without failures writes.
  std::map<std::string, std::string> new_files;
  {
    ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
    ASSERT_TRUE(storage);
    change(storage.Get());
    ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
    new_files = Snapshot(dir.path());
    ASSERT_NE(new_files, old_files);
  }

  int failures = 0;
  int committed = 0;
  for (int call = 1;; ++call) {
    SCOPED_TRACE(call);
    ASSERT_LT(call, 500);
    Restore(dir.path(), old_files);
    ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
    ASSERT_TRUE(storage);
    change(storage.Get());
    HRESULT hr;
    bool injected;
    {
      FaultyFileSystem files;
      files.FailCall(call, ENOSPC);
      hr = SaveInPlace(storage.Get(), false);
      injected = files.injected();
    }
    const auto now = Snapshot(dir.path());
    if (!injected) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(now, new_files);
      break;
    }
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(now, new_files);
    } else {
      ++failures;
      EXPECT_EQ(IsDirty(storage.Get()), S_OK);
      if (now.contains("index.xml.journal")) {
        ++committed;
        ASSERT_TRUE(LoadedStorage(dir.File("index.xml")));
        EXPECT_EQ(Snapshot(dir.path()), new_files) << "the load finishes the committed save";
      } else {
        // Before the commit point nothing changed; after the last rename only
        // syncs can fail.
        EXPECT_TRUE(now == old_files || now == new_files) << "a store of two generations";
      }
    }
    ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
    EXPECT_EQ(Snapshot(dir.path()), new_files);
  }
  EXPECT_GT(failures, 3) << "the loop reached the writes of every file";
  EXPECT_GT(committed, 1) << "the loop reached the renames after the commit point";
}

TEST_F(StorageTest, SaveAsIntoANewDirectoryWritesTheWholeStore) {
  TempDir old_dir;
  TempDir new_dir;
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    BuildSampleStore(storage.Get());
    ASSERT_EQ(SaveTo(storage.Get(), old_dir.File("plant.xml"), true), S_OK);
  }
  const auto old_files = Snapshot(old_dir.path());
  ComPtr<IzelStorageEx> storage = LoadedStorage(old_dir.File("plant.xml"));
  ASSERT_TRUE(storage);
  // Only the Pump (and, through it, its base class) is read and changed.
  ASSERT_EQ(ClassNamed(storage.Get(), u"Pump")->SetF64(kSampleFlow, 99.5), S_OK);

  ASSERT_EQ(SaveTo(storage.Get(), new_dir.File("copy.xml"), true), S_OK);
  EXPECT_EQ(CurFile(storage.Get()), new_dir.File("copy.xml"));
  EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  EXPECT_EQ(Snapshot(old_dir.path()), old_files) << "the old directory is unchanged";
  auto new_files = Snapshot(new_dir.path());
  EXPECT_EQ(new_files.size(), old_files.size());
  EXPECT_EQ(new_files["Spare.xml"], old_files.at("Spare.xml")) << "an unread class is copied";

  ComPtr<IzelStorageEx> moved = LoadedStorage(new_dir.File("copy.xml"));
  ASSERT_TRUE(moved);
  ASSERT_EQ(ClassNamed(moved.Get(), u"Pump")->SetF64(kSampleFlow, kSampleFlowValue), S_OK);
  ExpectSampleStore(moved.Get());
}

TEST_F(StorageTest, SaveAsCarriesAClassFileThatCouldNotBeRead) {
  TempDir old_dir;
  TempDir new_dir;
  SaveTwoClassStore(old_dir);
  ASSERT_TRUE(WriteFile(old_dir.File("Valve.xml"), "<zel><class"));  // not well-formed
  ComPtr<IzelStorageEx> storage = LoadedStorage(old_dir.File("index.xml"));
  ASSERT_TRUE(storage);
  SetRating(storage.Get(), u"Pump", 50);
  ComPtr<IzelClassEx> valve;
  ASSERT_EQ(storage->GetClassByName(u"Valve", valve.Out()), S_OK);
  ComPtr<IzelEnumAttributeID> ids;
  ASSERT_EQ(valve->EnumMetaAttributes(ids.Out()), S_OK);  // reads the broken file

  ASSERT_EQ(SaveTo(storage.Get(), new_dir.File("index.xml"), true), S_OK);
  EXPECT_EQ(ReadFile(new_dir.File("Valve.xml")), "<zel><class");
  ComPtr<IzelStorageEx> moved = LoadedStorage(new_dir.File("index.xml"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(RatingOf(moved.Get(), u"Pump"), 50);
}

TEST_F(StorageTest, AFailedSaveAsGivesTheClassesTheirChangesBack) {
  TempDir dir;
  TempDir other;
  SaveTwoClassStore(dir);
  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(storage);
  SetRating(storage.Get(), u"Pump", 50);
  // A directory that is not empty stands where the Valve's file would go.
  fs::create_directories(other.File("Valve.xml/keep"));

  EXPECT_TRUE(FAILED(SaveTo(storage.Get(), other.File("index.xml"), true)));
  EXPECT_EQ(CurFile(storage.Get()), dir.File("index.xml"));
  // The Pump was written into the other directory before the Valve failed,
  // and is still changed for its own directory.
  ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
  ComPtr<IzelStorageEx> reloaded = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(RatingOf(reloaded.Get(), u"Pump"), 50);
}

}  // namespace
}  // namespace zeltest
