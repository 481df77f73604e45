// A persistent store read from a failing disk and then saved: whichever file
// call fails while the index and the class files are read, a later Save (in
// place or into another directory) never writes an incomplete class over
// its good file. Loading the store afterwards from a sound disk gives the
// whole sample store back.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "comrt/runtime.h"
#include "tests/storage/sample_store.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
namespace fs = std::filesystem;

// Loads every class of the store (and so reads its file), whatever fails.
void TouchEveryClass(IzelStorageEx* storage) {
  for (const GUID& id : ClassIds(storage)) {
    ComPtr<IzelClass> clazz;
    if (FAILED(storage->GetClass(id, clazz.Out()))) continue;
    ComPtr<IzelEnumAttributeID> metas;
    clazz->EnumMetaAttributes(metas.Out());
  }
}

// Changes every class the way a client would, without changing what the
// sample store holds: each class gets its own values set again.
void ChangeEveryClass(IzelStorageEx* storage) {
  for (const GUID& id : ClassIds(storage)) {
    ComPtr<IzelClass> clazz;
    if (FAILED(storage->GetClass(id, clazz.Out()))) continue;
    ComPtr<IzelClassEx> ex;
    if (FAILED(clazz.As(&ex))) continue;
    LPOLESTR text = nullptr;
    if (SUCCEEDED(ex->GetDescription(&text))) ex->SetDescription(text);
    CoTaskMemFree(text);
  }
  ComPtr<IzelClassEx> pump;
  if (SUCCEEDED(storage->GetClassByName(u"Pump", pump.Out()))) {
    pump->SetF64(kSampleFlow, kSampleFlowValue);
  }
}

class StorageFaultsTest : public StorageTest, public ::testing::WithParamInterface<bool> {};

// The parameter: whether the Save moves the store into another directory.
TEST_P(StorageFaultsTest, AFailedReadNeverLetsASaveLoseData) {
  const bool relocate = GetParam();
  TempDir dir;
  const std::string index = dir.File("store/index.xml");
  fs::create_directory(dir.File("store"));
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    BuildSampleStore(storage.Get());
    ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
  }
  const auto sample = Snapshot(dir.File("store"));
  const std::string target = relocate ? dir.File("moved/index.xml") : dir.File("store/index.xml");

  FaultyFileSystem files;
  files.SkipSyncs(true);
  int calls = 0;
  {
    files.FailCall(0, 0);
    ComPtr<IzelStorageEx> storage = NewStorage();
    ASSERT_EQ(LoadFrom(storage.Get(), index), S_OK);
    TouchEveryClass(storage.Get());
    calls = files.calls();
    ASSERT_GE(calls, 10) << "the index and four class files are read";
  }
  for (int n = 1; n <= calls; ++n) {
    Restore(dir.File("store"), sample);
    fs::remove_all(dir.File("moved"));
    if (relocate) fs::create_directory(dir.File("moved"));
    ComPtr<IzelStorageEx> storage = NewStorage();
    files.FailCall(n, n % 2 ? EIO : EACCES);
    const HRESULT loaded = LoadFrom(storage.Get(), index);
    TouchEveryClass(storage.Get());
    SCOPED_TRACE("call " + std::to_string(n) + " (" + files.failed_call() + ") fails");
    ASSERT_TRUE(files.injected());
    files.FailCall(0, 0);

    ChangeEveryClass(storage.Get());
    const HRESULT saved = SaveTo(storage.Get(), target, true);
    if (FAILED(loaded)) continue;  // a store that did not load has nothing to lose
    // Whether or not the Save went through, the files hold the whole store.
    ComPtr<IzelStorageEx> check = NewStorage();
    ASSERT_EQ(LoadFrom(check.Get(), SUCCEEDED(saved) ? target : index), S_OK);
    ExpectSampleStore(check.Get());
    if (relocate && FAILED(saved)) {
      EXPECT_EQ(Snapshot(dir.File("store")), sample) << "the old directory stays as it was";
    }
  }
  RecordProperty("faults", calls);
}

// Gives every class a new description and Pump a new flow.
void ChangeEveryClassForReal(IzelStorageEx* storage) {
  for (const GUID& id : ClassIds(storage)) {
    ComPtr<IzelClass> clazz;
    ComPtr<IzelClassEx> ex;
    ASSERT_EQ(storage->GetClass(id, clazz.Out()), S_OK);
    ASSERT_EQ(clazz.As(&ex), S_OK);
    ASSERT_EQ(ex->SetDescription(u"changed"), S_OK);
  }
  ASSERT_EQ(ClassNamed(storage, u"Pump")->SetF64(kSampleFlow, 99.5), S_OK);
}

// Whether a loaded sample store holds the changes of ChangeEveryClassForReal.
void ExpectChangedSampleStore(IzelStorageEx* storage) {
  for (const GUID& id : ClassIds(storage)) {
    ComPtr<IzelClass> clazz;
    ComPtr<IzelClassEx> ex;
    ASSERT_EQ(storage->GetClass(id, clazz.Out()), S_OK);
    ASSERT_EQ(clazz.As(&ex), S_OK);
    LPOLESTR text = nullptr;
    ASSERT_EQ(ex->GetDescription(&text), S_OK);
    EXPECT_EQ(Take(text), "changed");
  }
  double flow = 0;
  ASSERT_EQ(ClassNamed(storage, u"Pump")->GetF64(kSampleFlow, &flow), S_OK);
  EXPECT_EQ(flow, 99.5);
}

// Each file call of a Save of the sample store, with every class changed,
// fails once in turn: the target holds the old store (nothing at all in a
// new directory) or the new one file for file with no temporary file left,
// or, when a rename after the commit point failed, the journal that the next
// load completes into the new store; the old directory of a moving Save is never
// touched, the store stays changed, and the next Save writes it all.
TEST_P(StorageFaultsTest, ASaveFailingAtAnyCallKeepsOldOrNewFilesAndItsChanges) {
  const bool relocate = GetParam();
  TempDir dir;
  const std::string store = dir.File("store");
  const std::string moved = dir.File("moved");
  fs::create_directory(store);
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    BuildSampleStore(storage.Get());
    ASSERT_EQ(SaveTo(storage.Get(), store + "/index.xml", true), S_OK);
  }
  const auto old_files = Snapshot(store);
  const std::string target = (relocate ? moved : store) + "/index.xml";
  auto prepare = [&] {
    Restore(store, old_files);
    fs::remove_all(moved);
    fs::create_directory(moved);
    ComPtr<IzelStorageEx> storage = LoadedStorage(store + "/index.xml");
    if (storage) ChangeEveryClassForReal(storage.Get());
    return storage;
  };

  FaultyFileSystem files;
  files.SkipSyncs(true);
  std::map<std::string, std::string> new_files;
  int calls = 0;
  {
    ComPtr<IzelStorageEx> storage = prepare();
    ASSERT_TRUE(storage);
    files.FailCall(0, 0);
    ASSERT_EQ(SaveTo(storage.Get(), target, true), S_OK);
    calls = files.calls();
    new_files = Snapshot(relocate ? moved : store);
    ASSERT_EQ(new_files.size(), old_files.size());
  }
  int failures = 0;
  int committed = 0;
  for (int n = 1; n <= calls; ++n) {
    ComPtr<IzelStorageEx> storage = prepare();
    ASSERT_TRUE(storage);
    files.FailCall(n, n % 3 ? ENOSPC : EIO);
    const HRESULT hr = SaveTo(storage.Get(), target, true);
    SCOPED_TRACE("call " + std::to_string(n) + " (" + files.failed_call() + ") fails");
    ASSERT_TRUE(files.injected());
    files.FailCall(0, 0);
    const auto now = Snapshot(relocate ? moved : store);
    if (relocate) {
      EXPECT_EQ(Snapshot(store), old_files) << "the old directory stays as it was";
    }
    if (FAILED(hr) && now.contains("index.xml.journal")) {
      ++committed;
      ComPtr<IzelStorageEx> loaded = LoadedStorage(target);
      ASSERT_TRUE(loaded);
      ExpectChangedSampleStore(loaded.Get());
      EXPECT_EQ(Snapshot(relocate ? moved : store), new_files) << "the load finished the save";
    } else if (FAILED(hr)) {
      // Before the commit point nothing changed but the lock file; after the
      // last rename only syncs can fail.
      auto old_target = relocate ? std::map<std::string, std::string>() : old_files;
      if (now.contains("index.xml.lock")) old_target["index.xml.lock"] = "";
      EXPECT_TRUE(now == old_target || now == new_files) << "a store of two generations";
    }
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(now, new_files);
      continue;
    }
    ++failures;
    EXPECT_EQ(IsDirty(storage.Get()), S_OK);
    ASSERT_EQ(SaveTo(storage.Get(), target, true), S_OK);
    EXPECT_EQ(Snapshot(relocate ? moved : store), new_files) << "the next Save writes it all";
  }
  EXPECT_GT(failures, 8) << "the loop reached the writes of every file";
  EXPECT_GT(committed, 1) << "the loop reached the renames after the commit point";
  RecordProperty("faults", calls);
}

// An I/O error of the device names the direction it happened in: while the
// index is read (Load) and while a Save into another directory reads the
// class files it copies, the read status; while a Save writes, the write
// status.
TEST_F(StorageTest, AnIoErrorIsAReadFaultWhileReadingAndAWriteFaultWhileWriting) {
  TempDir dir;
  const std::string index = dir.File("store/index.xml");
  fs::create_directory(dir.File("store"));
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    BuildSampleStore(storage.Get());
    ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
  }
  FaultyFileSystem files;
  files.SkipSyncs(true);
  struct Seen {
    int reads = 0;
    int writes = 0;
  };
  // Runs step with each of its file calls failing with EIO in turn.
  auto each_call = [&](const char* what, auto prepare, auto step) {
    SCOPED_TRACE(what);
    Seen seen;
    for (int n = 1;; ++n) {
      auto subject = prepare();
      files.FailCall(n, EIO);
      const HRESULT hr = step(subject.Get());
      if (!files.injected()) break;
      const std::string call = files.failed_call();
      files.FailCall(0, 0);
      SCOPED_TRACE("call " + std::to_string(n) + " (" + call + ") fails");
      if (call == "read" || call == "fstat") {
        EXPECT_EQ(hr, STG_E_READFAULT);
        ++seen.reads;
      } else if (call == "write" || call == "fsync" || call == "fchmod" || call == "rename") {
        EXPECT_EQ(hr, STG_E_WRITEFAULT);
        ++seen.writes;
      }
    }
    return seen;
  };
  const Seen load = each_call(
      "Load", [] { return NewStorage(); },
      [&](IzelStorageEx* storage) { return LoadFrom(storage, index); });
  EXPECT_GE(load.reads, 2);
  const Seen save = each_call(
      "Save into another directory",
      [&] {
        fs::remove_all(dir.File("moved"));
        fs::create_directory(dir.File("moved"));
        return LoadedStorage(index);
      },
      [&](IzelStorageEx* storage) { return SaveTo(storage, dir.File("moved/index.xml"), true); });
  EXPECT_GE(save.reads, 4) << "the four unchanged class files are read to be copied";
  EXPECT_GE(save.writes, 10);
}

INSTANTIATE_TEST_SUITE_P(InPlaceAndMoved, StorageFaultsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "SaveAs" : "SaveInPlace";
                         });

}  // namespace
}  // namespace zeltest
