// A persistent store saved as a whole: a save that fails at any call (the
// disk filling) leaves one generation, in place and as a save-as over an
// existing store; two processes saving the same store are never mixed and
// the second is told it would overwrite the first; the overwrite setting;
// a class read after another writer saved; and what a save-as copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "persist/store_journal.h"
#include "server/xml_document.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"
#include "zelxml/save_options.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
namespace fs = std::filesystem;

constexpr int kClasses = 4;
constexpr ULONG kGeneration = 1;

GUID ClassId(int index) {
  char text[37];
  std::snprintf(text, sizeof text, "c1000000-0000-4000-8000-%012x", static_cast<unsigned>(index));
  return Guid(text);
}

std::string ClassName(int index) { return "Class" + std::to_string(index); }

ComPtr<IzelClassEx> ClassAt(IzelStorageEx* storage, int index) {
  ComPtr<IzelClass> clazz;
  ComPtr<IzelClassEx> ex;
  if (SUCCEEDED(storage->GetClass(ClassId(index), clazz.Out()))) clazz.As(&ex);
  return ex;
}

// Gives the classes first to last and the storage's version the
// generation. Runs in child processes too, so it reports a status.
HRESULT SetGeneration(IzelStorageEx* storage, LONG generation, int first = 0,
                      int last = kClasses - 1) {
  HRESULT hr = storage->SetVersion(generation);
  for (int i = first; SUCCEEDED(hr) && i <= last; ++i) {
    ComPtr<IzelClassEx> clazz = ClassAt(storage, i);
    hr = clazz ? clazz->SetI32(kGeneration, generation) : E_FAIL;
  }
  return hr;
}

// A store of kClasses classes of the generation, saved at index.
void SaveStore(const std::string& index, LONG generation) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  for (int i = 0; i < kClasses; ++i) {
    ComPtr<IzelClassEx> clazz = Define(storage.Get(), ClassId(i), 100 + i, ClassName(i));
    ASSERT_TRUE(clazz);
    DefineAttribute(clazz.Get(), kGeneration, "Generation", zelI32Type);
  }
  ASSERT_EQ(SetGeneration(storage.Get(), generation), S_OK);
  ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
}

// The generation that the index and every class of a loaded storage hold;
// -1 when they differ, a class cannot be read, or (out_status) the status
// of the first read that failed.
LONG GenerationOf(IzelStorageEx* storage, HRESULT* out_status = nullptr) {
  LONG version = -1;
  HRESULT hr = storage->GetVersion(&version);
  for (int i = 0; SUCCEEDED(hr) && i < kClasses; ++i) {
    ComPtr<IzelClassEx> clazz = ClassAt(storage, i);
    LONG generation = -1;
    hr = clazz ? clazz->GetI32(kGeneration, &generation) : E_FAIL;
    if (SUCCEEDED(hr) && generation != version) version = -1;
  }
  if (out_status) *out_status = hr;
  return SUCCEEDED(hr) ? version : -1;
}

// Loads the store at index into a new storage: its one generation, or -1.
LONG GenerationAt(const std::string& index) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  if (FAILED(LoadFrom(storage.Get(), index))) return -1;
  return GenerationOf(storage.Get());
}

// The exit code of a child process that runs work: 0 when it gives S_OK, 1
// otherwise, -1 when it has not ended within seconds (it is then killed) or
// could not be made.
int ExitCodeOfChild(unsigned seconds, const std::function<HRESULT()>& work) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    alarm(seconds);
    _exit(work() == S_OK ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return "";
  BSTR text = nullptr;
  info->GetDescription(&text);
  std::string description = text ? comrt::Utf16ToUtf8(std::u16string_view(text)) : "";
  SysFreeString(text);
  return description;
}

// The disk fills at the nth call of a save, for every n: in place (every
// class of generation 1 rewritten as 2), and as a save-as over an existing
// store of generation 1 in another directory, from a store of generation 2
// of which half the classes are written from memory and half copied from
// their files. After each failure the target loads as exactly one of the
// two generations, the storage stays changed, and its next save writes the
// new one.
TEST_F(StorageTest, ADiskFillingAtAnyCallOfASaveLeavesOneGeneration) {
  for (const bool save_as : {false, true}) {
    SCOPED_TRACE(save_as ? "save-as over an existing store" : "in place");
    TempDir source;
    TempDir dir;
    const std::string index = dir.File("index.xml");
    SaveStore(index, 1);
    if (save_as) SaveStore(source.File("index.xml"), 2);
    ASSERT_FALSE(HasFatalFailure());
    const auto old_files = Snapshot(dir.path());
    auto prepare = [&] {
      Restore(dir.path(), old_files);
      ComPtr<IzelStorageEx> storage = LoadedStorage(save_as ? source.File("index.xml") : index);
      if (storage) {
        EXPECT_EQ(save_as ? SetGeneration(storage.Get(), 2, 0, kClasses / 2 - 1)
                          : SetGeneration(storage.Get(), 2),
                  S_OK);
      }
      return storage;
    };
    auto save = [&](IzelStorageEx* storage) {
      return save_as ? SaveTo(storage, index, true) : SaveInPlace(storage, false);
    };
    FaultyFileSystem files;
    files.SkipSyncs(true);
    int failures = 0;
    int new_after_failure = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " fails");
      ASSERT_LT(n, 1000);
      ComPtr<IzelStorageEx> storage = prepare();
      ASSERT_TRUE(storage);
      files.FailCall(n, ENOSPC);
      const HRESULT hr = save(storage.Get());
      const bool injected = files.injected();
      files.FailCall(0, 0);
      const LONG generation = GenerationAt(index);
      if (!injected) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(generation, 2);
        break;
      }
      EXPECT_TRUE(generation == 1 || generation == 2) << "generation " << generation;
      if (FAILED(hr)) {
        ++failures;
        EXPECT_EQ(hr, STG_E_MEDIUMFULL);
        if (generation == 2) ++new_after_failure;
        EXPECT_EQ(IsDirty(storage.Get()), S_OK);
        ASSERT_EQ(save(storage.Get()), S_OK);
        EXPECT_EQ(GenerationAt(index), 2);
      }
    }
    EXPECT_GT(failures, 2 * kClasses) << "every file written and renamed";
    EXPECT_GT(new_after_failure, 0) << "failures after the commit point";
    const std::string prefix = save_as ? "save_as_" : "in_place_";
    RecordProperty(prefix + "failures", failures);
    RecordProperty(prefix + "new_after_failure", new_after_failure);
  }
}

// A child process that runs commands from the parent: one byte in, one
// byte out, over two pipes; 'Q' (sent when the Child goes) ends it.
class Child {
 public:
  template <class Serve>
  explicit Child(Serve serve) {
    int to_child[2];
    int from_child[2];
    EXPECT_EQ(pipe(to_child), 0);
    EXPECT_EQ(pipe(from_child), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(from_child[0]);
      char command = 0;
      while (read(to_child[0], &command, 1) == 1 && command != 'Q') {
        const char answer = serve(command);
        if (write(from_child[1], &answer, 1) != 1) break;
      }
      _exit(0);
    }
    close(to_child[0]);
    close(from_child[1]);
    to_ = to_child[1];
    from_ = from_child[0];
  }
  ~Child() {
    Send('Q');
    close(to_);
    close(from_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  void Send(char command) { EXPECT_EQ(write(to_, &command, 1), 1); }
  char Answer() {
    char answer = 0;
    EXPECT_EQ(read(from_, &answer, 1), 1);
    return answer;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// Two writer processes load the store, and are then let go together: each
// gives every class its own next generation and saves in place, while a
// third process loads the store and reads every class. In every round one
// writer saves and the other is told that the store changed since it read
// it; the reader sees one whole generation (or is told that the store
// changed under it); the store holds the winner's generation.
TEST_F(StorageTest, TwoWritersNeverMixAndTheSecondIsToldItWouldOverwrite) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  SaveStore(index, 0);
  ASSERT_FALSE(HasFatalFailure());
  constexpr int kRounds = 200;
  int round = 0;  // the children's copy counts on its own, in step

  auto writer = [&](int k) {
    return [&, k](char command) -> char {
      static FaultyFileSystem* files = nullptr;
      if (!files) {
        files = new FaultyFileSystem;  // lives as long as the child
        files->SkipSyncs(true);
      }
      static ComPtr<IzelStorageEx> storage;
      if (command == 'L') {
        // Every class is read now, before the other writer may save.
        storage = NewStorage();
        return SUCCEEDED(LoadFrom(storage.Get(), index)) && GenerationOf(storage.Get()) >= 0 ? 'l'
                                                                                             : 'x';
      }
      const LONG generation = 1 + 2 * round++ + k;
      if (FAILED(SetGeneration(storage.Get(), generation))) return 'x';
      const HRESULT hr = SaveInPlace(storage.Get(), false);
      return hr == S_OK ? 'o' : hr == ZEL_E_STORECHANGED ? 'c' : 'f';
    };
  };
  auto reader = [&](char) -> char {
    ComPtr<IzelStorageEx> storage = NewStorage();
    if (FAILED(LoadFrom(storage.Get(), index))) return 'f';
    HRESULT hr = S_OK;
    const LONG generation = GenerationOf(storage.Get(), &hr);
    if (hr == ZEL_E_STORECHANGED) return 's';
    return generation >= 0 ? 'o' : 'm';
  };
  std::map<char, int> answers;
  {
    Child first(writer(0));
    Child second(writer(1));
    Child third(reader);
    for (; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      first.Send('L');
      second.Send('L');
      ASSERT_EQ(first.Answer(), 'l');
      ASSERT_EQ(second.Answer(), 'l');
      first.Send('S');
      second.Send('S');
      third.Send('R');
      const char a = first.Answer();
      const char b = second.Answer();
      const char r = third.Answer();
      ++answers[r];
      EXPECT_TRUE((a == 'o' && b == 'c') || (a == 'c' && b == 'o')) << a << b;
      EXPECT_TRUE(r == 'o' || r == 's') << "the reader saw " << r;
      const LONG winner = 1 + 2 * round + (a == 'o' ? 0 : 1);
      EXPECT_EQ(GenerationAt(index), winner);
      if (HasFailure()) break;
    }
  }
  EXPECT_EQ(answers['o'] + answers['s'], kRounds);
  RecordProperty("rounds", round);
  RecordProperty("conflicts_told", round);
  RecordProperty("reader_told_changed", answers['s']);
}

TEST_F(StorageTest, ASaveOverAnotherWritersSaveFailsUnlessItOverwrites) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  SaveStore(index, 1);
  ASSERT_FALSE(HasFatalFailure());
  ComPtr<IzelStorageEx> first = LoadedStorage(index);
  ComPtr<IzelStorageEx> second = LoadedStorage(index);
  ASSERT_TRUE(first && second);
  LONG value = 0;
  ASSERT_EQ(ClassAt(second.Get(), 0)->GetI32(kGeneration, &value), S_OK);  // read before
  ASSERT_EQ(SetGeneration(first.Get(), 2), S_OK);
  ASSERT_EQ(SaveInPlace(first.Get(), false), S_OK);

  // A class the second storage reads now would be of the other save.
  ComPtr<IzelClassEx> unread = ClassAt(second.Get(), 1);
  EXPECT_EQ(unread->GetI32(kGeneration, &value), ZEL_E_STORECHANGED);
  EXPECT_NE(ErrorDescription().find("saved by another writer"), std::string::npos);

  // Its save changes nothing and says why.
  ASSERT_EQ(ClassAt(second.Get(), 0)->SetI32(kGeneration, 3), S_OK);
  const auto files = Snapshot(dir.path());
  EXPECT_EQ(SaveInPlace(second.Get(), false), ZEL_E_STORECHANGED);
  EXPECT_EQ(ErrorDescription(),
            "the store " + index +
                " was saved by another writer since this storage read it; reload it, or save "
                "with overwrite");
  EXPECT_EQ(Snapshot(dir.path()), files);
  EXPECT_EQ(IsDirty(second.Get()), S_OK);

  // With overwriting on, it saves.
  ComPtr<IzelStorageSaveOptions> options;
  ASSERT_EQ(
      second->QueryInterface(IID_IzelStorageSaveOptions, reinterpret_cast<void**>(options.Out())),
      S_OK);
  BOOL overwrite = TRUE;
  EXPECT_EQ(options->GetOverwrite(nullptr), E_POINTER);
  ASSERT_EQ(options->GetOverwrite(&overwrite), S_OK);
  EXPECT_EQ(overwrite, FALSE);
  ASSERT_EQ(options->SetOverwrite(TRUE), S_OK);
  ASSERT_EQ(options->GetOverwrite(&overwrite), S_OK);
  EXPECT_EQ(overwrite, TRUE);
  ASSERT_EQ(SaveInPlace(second.Get(), false), S_OK);
  ComPtr<IzelStorageEx> check = LoadedStorage(index);
  ASSERT_TRUE(check);
  ASSERT_EQ(ClassAt(check.Get(), 0)->GetI32(kGeneration, &value), S_OK);
  EXPECT_EQ(value, 3);
  // The first storage is now the one that is behind.
  ASSERT_EQ(SetGeneration(first.Get(), 4), S_OK);
  EXPECT_EQ(SaveInPlace(first.Get(), false), ZEL_E_STORECHANGED);
  // Loading again catches up.
  ASSERT_EQ(LoadFrom(first.Get(), index), S_OK);
  ASSERT_EQ(SetGeneration(first.Get(), 4), S_OK);
  ASSERT_EQ(SaveInPlace(first.Get(), false), S_OK);
  EXPECT_EQ(GenerationAt(index), 4);

  // A storage that never read the store saves over it as before.
  ComPtr<IzelStorageEx> fresh = NewStorage();
  ASSERT_TRUE(Define(fresh.Get(), ClassId(0), 100, ClassName(0)));
  EXPECT_EQ(SaveTo(fresh.Get(), index, true), S_OK);
}

// A store whose lock file cannot be made (a read-only directory: EROFS) loads
// without the lock. One whose last save was committed but not finished
// loads only where the save can be finished: otherwise the load fails with
// the status of the step that failed and says why, and the storage is
// unchanged.
TEST_F(StorageTest, AStoreThatCannotBeLockedOrRecoveredHereLoadsOrSaysWhy) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  SaveStore(index, 1);
  ASSERT_FALSE(HasFatalFailure());
  fs::remove(index + ".lock");
  FaultyFileSystem files;
  files.SkipSyncs(true);
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    files.FailCall(1, EROFS);  // creating the lock file
    EXPECT_EQ(LoadFrom(storage.Get(), index), S_OK);
    EXPECT_EQ(files.failed_call(), "open");
    files.FailCall(0, 0);
    EXPECT_EQ(GenerationOf(storage.Get()), 1);
  }

  // A committed save of generation 2, none of its renames done.
  TempDir new_store;
  SaveStore(new_store.File("index.xml"), 2);
  std::vector<zelxml::JournalEntry> entries;
  for (const auto& entry : fs::directory_iterator(new_store.path())) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".xml")) continue;
    const std::string temporary = dir.File("." + name + ".tmp-00000000abcd");
    fs::rename(entry.path(), temporary);
    entries.push_back({temporary, dir.File(name)});
  }
  ASSERT_EQ(zelxml::WriteJournal(index, entries), S_OK);
  const auto committed = Snapshot(dir.path());
  bool refused = false;
  for (int n = 1; !refused; ++n) {
    ASSERT_LT(n, 100);
    Restore(dir.path(), committed);
    ComPtr<IzelStorageEx> storage = NewStorage();
    files.FailCall(n, EROFS);
    const HRESULT hr = LoadFrom(storage.Get(), index);
    ASSERT_TRUE(files.injected());
    if (files.failed_call() != "rename") continue;
    refused = true;
    EXPECT_EQ(hr, STG_E_ACCESSDENIED);
    EXPECT_NE(ErrorDescription().find("was interrupted"), std::string::npos);
    EXPECT_EQ(CurFile(storage.Get()), "");
  }
  files.FailCall(0, 0);
  EXPECT_EQ(GenerationAt(index), 2) << "the next load finishes the save";
  EXPECT_FALSE(fs::exists(index + ".journal"));
}

// What a save into another directory copies of the classes it did not
// read: a regular file, through a link too, with no wider permission bits
// than it has; anything else, or a file larger than a class file may be, is
// refused before any file of the new store is written.
TEST_F(StorageTest, ASaveAsCopiesOnlyRegularFilesAndNeverWidensTheirBits) {
  TempDir dir;
  TempDir secret;
  const std::string index = dir.File("index.xml");
  SaveStore(index, 1);
  ASSERT_FALSE(HasFatalFailure());
  const std::string victim = dir.File(ClassName(kClasses - 1) + ".xml");
  const std::string bytes = ReadFile(victim);
  const std::string hidden = secret.File("only-mine.xml");
  ASSERT_TRUE(WriteFile(hidden, bytes));
  ASSERT_EQ(chmod(hidden.c_str(), 0600), 0);
  fs::remove(victim);
  fs::create_symlink(hidden, victim);
  {
    TempDir moved;
    ComPtr<IzelStorageEx> storage = LoadedStorage(index);
    ASSERT_TRUE(storage);
    ASSERT_EQ(SaveTo(storage.Get(), moved.File("index.xml"), true), S_OK);
    const std::string copy = moved.File(ClassName(kClasses - 1) + ".xml");
    struct stat status;
    ASSERT_EQ(lstat(copy.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(copy), bytes);
    EXPECT_EQ(GenerationAt(moved.File("index.xml")), 1);
  }

  struct Case {
    const char* what;
    HRESULT status;
  };
  const Case cases[] = {{"a FIFO", E_FAIL},
                        {"a link to /dev/zero", E_FAIL},
                        {"a directory", E_ACCESSDENIED},
                        {"a file over the size limit", E_OUTOFMEMORY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(victim);
    const std::string what = c.what;
    if (what == "a FIFO") {
      ASSERT_EQ(mkfifo(victim.c_str(), 0644), 0);
    }
    if (what == "a link to /dev/zero") fs::create_symlink("/dev/zero", victim);
    if (what == "a directory") fs::create_directory(victim);
    // The limit is lowered below the file (and above the index and the other
    // class files) for the while of the save.
    const bool too_large = what == "a file over the size limit";
    if (too_large) {
      ASSERT_TRUE(WriteFile(victim, bytes + std::string(4096, ' ')));
    }
    TempDir moved;
    ComPtr<IzelStorageEx> storage = LoadedStorage(index);
    ASSERT_TRUE(storage);
    const std::size_t limit = zelxml::XmlDocument::SetMaxBytes(too_large ? bytes.size() + 100 : 0);
    EXPECT_EQ(SaveTo(storage.Get(), moved.File("index.xml"), true), c.status);
    zelxml::XmlDocument::SetMaxBytes(limit);
    EXPECT_NE(ErrorDescription().find(victim), std::string::npos);
    for (const auto& entry : fs::directory_iterator(moved.path())) {
      EXPECT_EQ(entry.path().filename(), "index.xml.lock") << "written: " << entry.path();
    }
    EXPECT_EQ(CurFile(storage.Get()), index);
  }
}

// A store reached through a linked directory is one store: a save through
// the link, as a copy or remembered, waits for no lock that it holds itself
// under the other path, and writes the store.
TEST_F(StorageTest, AStoreReachedThroughALinkedDirectoryIsOneStore) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("store").c_str(), 0700), 0);
  const std::string index = dir.File("store/index.xml");
  SaveStore(index, 1);
  ASSERT_FALSE(HasFatalFailure());
  fs::create_directory_symlink(dir.File("store"), dir.File("link"));
  const std::string linked = dir.File("link/index.xml");
  for (const bool remember : {false, true}) {
    SCOPED_TRACE(remember ? "remembered" : "a copy");
    const LONG generation = remember ? 3 : 2;
    EXPECT_EQ(ExitCodeOfChild(10,
                              [&] {
                                ComPtr<IzelStorageEx> storage = LoadedStorage(index);
                                HRESULT hr =
                                    storage ? SetGeneration(storage.Get(), generation) : E_FAIL;
                                return SUCCEEDED(hr) ? SaveTo(storage.Get(), linked, remember) : hr;
                              }),
              0);
    EXPECT_EQ(GenerationAt(index), generation);
  }
}

// A base storage that a load reads is loaded as a store is: a save of it
// that was committed but cut short (its index renamed, its classes not) is
// finished first, so that the base holds one generation.
TEST_F(StorageTest, ABaseStorageWhoseSaveWasCutShortLoadsFinished) {
  TempDir dir;
  for (const char* sub : {"base", "newer", "derived"}) {
    ASSERT_EQ(mkdir(dir.File(sub).c_str(), 0700), 0);
  }
  const std::string base = dir.File("base/index.xml");
  const std::string derived = dir.File("derived/index.xml");
  SaveStore(base, 1);
  ASSERT_FALSE(HasFatalFailure());
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    ComPtr<IzelStorageEx> loaded = LoadedStorage(base);
    ASSERT_TRUE(storage && loaded);
    ASSERT_EQ(storage->AddStorage(loaded.Get()), S_OK);
    ASSERT_EQ(SaveTo(storage.Get(), derived, true), S_OK);
    // The next generation of the base, with its storage id, elsewhere.
    ASSERT_EQ(SetGeneration(loaded.Get(), 2), S_OK);
    ASSERT_EQ(SaveTo(loaded.Get(), dir.File("newer/index.xml"), true), S_OK);
  }
  // ... and as the base's committed save that renamed its index only.
  std::vector<zelxml::JournalEntry> entries;
  int n = 0;
  for (const auto& [name, bytes] : Snapshot(dir.File("newer"))) {
    if (!name.ends_with(".xml")) continue;
    char suffix[13];
    std::snprintf(suffix, sizeof suffix, "%012x", ++n);
    entries.push_back({dir.File("base/." + name + ".tmp-" + suffix), dir.File("base/" + name)});
    ASSERT_TRUE(WriteFile(entries.back().temporary, bytes));
    if (name == "index.xml") std::swap(entries.front(), entries.back());
  }
  ASSERT_EQ(zelxml::WriteJournal(base, entries), S_OK);
  ASSERT_EQ(std::rename(entries[0].temporary.c_str(), entries[0].target.c_str()), 0);

  ComPtr<IzelStorageEx> storage = LoadedStorage(derived);
  ASSERT_TRUE(storage);
  ComPtr<IzelEnumStorageEx> bases;
  ASSERT_EQ(storage->EnumBaseStorageEx(bases.Out()), S_OK);
  ComPtr<IzelStorageEx> loaded_base;
  ASSERT_EQ(bases->Next(1, loaded_base.Out(), nullptr), S_OK);
  EXPECT_EQ(GenerationOf(loaded_base.Get()), 2);
  EXPECT_FALSE(fs::exists(base + ".journal"));
  EXPECT_EQ(GenerationAt(base), 2);
}

}  // namespace
}  // namespace zeltest
