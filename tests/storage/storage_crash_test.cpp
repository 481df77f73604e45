// A persistent store whose process is killed while it saves. A child saves a
// store of many classes; before each save it gives every class and the
// storage the next generation (a class-level value, a description and the
// storage's version), so that each save rewrites every class file and the
// index. The child is killed with SIGKILL, at a random moment of saves over
// and over, or at each file call of one save in turn. After each kill the
// store loads (finishing a committed save) with every class of the
// generation its index holds, every file of it parses, and what the writer
// left behind can never be read as a file of the store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comrt/runtime.h"
#include "server/xml_document.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/killed_child.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
namespace fs = std::filesystem;

constexpr int kClasses = 20;
constexpr int kObjectsPerClass = 40;
// The store of the test that kills at every call: a save of it makes fewer
// calls.
constexpr int kFewClasses = 5;
constexpr int kFewObjects = 4;
// Attributes of every class: the class-level generation and the objects it
// owns, and the values of those objects.
constexpr ULONG kGeneration = 1;
constexpr ULONG kParts = 2;
constexpr ULONG kLabel = 3;
constexpr ULONG kWeights = 4;

GUID ClassId(int index) {
  char text[37];
  std::snprintf(text, sizeof text, "c0000000-0000-4000-8000-%012x", static_cast<unsigned>(index));
  return Guid(text);
}

std::string ClassName(int index) { return "Class" + std::to_string(index); }

std::u16string Description(LONG generation) {
  return u"generation " + U16(std::to_string(generation));
}

std::u16string Label(int class_index, int object_index) {
  return u"object " + U16(std::to_string(object_index)) + u" of " + U16(ClassName(class_index)) +
         u" \u00E9 <&>";
}

// Fills the store: every class owns its objects through a class-level
// reference array.
void BuildStore(IzelStorageEx* storage, int classes = kClasses, int objects = kObjectsPerClass) {
  for (int i = 0; i < classes; ++i) {
    ComPtr<IzelClassEx> clazz = Define(storage, ClassId(i), 100 + i, ClassName(i));
    ASSERT_TRUE(clazz);
    DefineAttribute(clazz.Get(), kGeneration, "Generation", zelI32Type);
    DefineAttribute(clazz.Get(), kParts, "Parts", zelReferenceArrayType);
    DefineAttribute(clazz.Get(), kLabel, "Label", zelStringType);
    DefineAttribute(clazz.Get(), kWeights, "Weights", zelF64ArrayType);
    std::vector<ComPtr<IzelObject>> parts(objects);
    std::vector<IzelObject*> raw;
    for (int j = 0; j < objects; ++j) {
      ASSERT_EQ(storage->CreateInstance(ClassId(i), 0, parts[j].Out()), S_OK);
      ASSERT_EQ(parts[j]->SetString(kLabel, Label(i, j).c_str()), S_OK);
      const double weights[] = {j / 3.0, -1.5, 1e-300};
      ASSERT_EQ(parts[j]->SetF64Array(kWeights, 3, weights), S_OK);
      raw.push_back(parts[j].Get());
    }
    ASSERT_EQ(clazz->SetReferenceArray(kParts, objects, raw.data()), S_OK);
  }
}

// Gives the storage and every class the generation. Runs in the child too,
// so it reports a status instead of test failures.
HRESULT SetGeneration(IzelStorageEx* storage, LONG generation, int classes = kClasses) {
  HRESULT hr = storage->SetVersion(generation);
  if (FAILED(hr)) return hr;
  const std::u16string description = Description(generation);
  for (int i = 0; i < classes; ++i) {
    ComPtr<IzelClass> clazz;
    hr = storage->GetClass(ClassId(i), clazz.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IzelClassEx> ex;
    hr = clazz.As(&ex);
    if (FAILED(hr)) return hr;
    hr = ex->SetI32(kGeneration, generation);
    if (FAILED(hr)) return hr;
    hr = ex->SetDescription(description.c_str());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT SaveGeneration(IzelStorageEx* storage, LONG generation) {
  HRESULT hr = SetGeneration(storage, generation);
  return FAILED(hr) ? hr : SaveInPlace(storage, false);
}

// The generation of a loaded class, which its value and its description
// must agree on; -1 (with a test failure) when they do not.
LONG GenerationOf(IzelStorageEx* storage, int index) {
  ComPtr<IzelClass> clazz;
  EXPECT_EQ(storage->GetClass(ClassId(index), clazz.Out()), S_OK);
  ComPtr<IzelClassEx> ex;
  if (!clazz || FAILED(clazz.As(&ex))) return -1;
  LONG generation = -1;
  EXPECT_EQ(ex->GetI32(kGeneration, &generation), S_OK);
  LPOLESTR text = nullptr;
  EXPECT_EQ(ex->GetDescription(&text), S_OK);
  const std::string description = Take(text);
  EXPECT_EQ(U16(description), Description(generation)) << "a class of two generations";
  return U16(description) == Description(generation) ? generation : -1;
}

// Whether a loaded class owns all its objects, each with its label.
void ExpectParts(IzelStorageEx* storage, int index, int objects = kObjectsPerClass) {
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(storage->GetClass(ClassId(index), clazz.Out()), S_OK);
  std::vector<IzelObject*> parts(objects + 1);
  ULONG fetched = 0;
  ASSERT_EQ(clazz->GetReferenceArray(kParts, objects + 1, parts.data(), &fetched), S_OK);
  EXPECT_EQ(fetched, static_cast<ULONG>(objects));
  for (ULONG j = 0; j < fetched; ++j) {
    ComPtr<IzelObject> part;
    part.Attach(parts[j]);
    LPOLESTR text = nullptr;
    EXPECT_EQ(part ? part->GetString(kLabel, &text) : E_POINTER, S_OK);
    EXPECT_EQ(U16(Take(text)), Label(index, static_cast<int>(j)));
  }
}

// The files of a store directory after a load: the store's own (each must
// parse), and what a killed writer may leave, temporary files
// ".<name>.tmp-<random>", which no class file name can be, as those all end
// in ".xml". Returns the number of temporary files.
int CheckFilesOfStore(const std::string& directory, int classes) {
  std::set<std::string> store_files = {"index.xml", "index.xml.lock"};
  for (int i = 0; i < classes; ++i) store_files.insert(ClassName(i) + ".xml");
  std::set<std::string> found;
  int temporary = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (store_files.contains(name)) {
      found.insert(name);
      if (!name.ends_with(".xml")) continue;
      std::unique_ptr<zelxml::XmlDocument> document;
      EXPECT_EQ(zelxml::XmlDocument::Open(U16(entry.path().string()), &document), S_OK) << name;
    } else {
      ++temporary;
      EXPECT_TRUE(name.starts_with(".") && name.find(".tmp-") != std::string::npos &&
                  !name.ends_with(".xml"))
          << "a file the writer does not make: " << name;
    }
  }
  EXPECT_EQ(found, store_files) << "a file of the store is missing";
  return temporary;
}

// Loads the store at index and checks that every class is of the index's
// generation, with all its objects; the generation, or -1.
LONG CheckOneGeneration(const std::string& index, ComPtr<IzelStorageEx>* loaded,
                        int classes = kClasses, int objects = kObjectsPerClass) {
  *loaded = LoadedStorage(index);
  if (!*loaded) return -1;
  LONG index_generation = -1;
  EXPECT_EQ((*loaded)->GetVersion(&index_generation), S_OK);
  for (int i = 0; i < classes; ++i) {
    SCOPED_TRACE(ClassName(i));
    EXPECT_EQ(GenerationOf(loaded->Get(), i), index_generation) << "a store of two generations";
    ExpectParts(loaded->Get(), i, objects);
  }
  return index_generation;
}

TEST_F(StorageTest, KilledWhileSavingLeavesEveryClassOldOrNew) {
  TempDir dir;
  const std::string index = dir.File("index.xml");

  ComPtr<IzelStorageEx> storage = NewStorage();
  BuildStore(storage.Get());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(SetGeneration(storage.Get(), 0), S_OK);
  ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
  // How long one save takes here, so that the kills spread over whole saves.
  LONG generation = 0;
  const auto save_time =
      TimeOf(4, [&](int) { EXPECT_EQ(SaveGeneration(storage.Get(), ++generation), S_OK); });
  KillDelays delays(save_time, 20261222);

  constexpr int kKills = 30;
  int journals = 0;
  int leftovers = 0;
  for (int kill_index = 0; kill_index < kKills; ++kill_index) {
    SCOPED_TRACE("kill " + std::to_string(kill_index));
    const LONG first = generation + 1;
    ASSERT_TRUE(KillAfter(delays.Next(), [&](int i) { SaveGeneration(storage.Get(), first + i); }));
    storage.Reset();
    if (fs::exists(index + ".journal")) ++journals;

    const LONG index_generation = CheckOneGeneration(index, &storage);
    ASSERT_TRUE(storage);
    EXPECT_GE(index_generation, generation);
    leftovers += CheckFilesOfStore(dir.path(), kClasses);
    // The next child starts again with the generation after the index's.
    generation = index_generation;
    if (HasFailure()) break;
  }
  RecordProperty("kills", kKills);
  RecordProperty("save_ms", static_cast<int>(save_time / std::chrono::milliseconds(1)));
  RecordProperty("generations", static_cast<int>(generation));
  RecordProperty("committed_saves_finished_by_the_load", journals);
  RecordProperty("temporary_files_left", leftovers);
}

// One save, killed at each of its file calls in turn (a write is killed
// half-way): creating, writing, syncing and closing each temporary file,
// the journal's, each rename, the directory syncs and the journal's
// removal. The save is in place, or a save-as over an existing store in
// another directory. Each kill leaves a store that loads as exactly the old
// or the new generation; the kills after the commit point give the new one.
TEST_F(StorageTest, KilledAtEveryStepOfASaveLeavesOneGeneration) {
  for (const bool save_as : {false, true}) {
    SCOPED_TRACE(save_as ? "save-as over another store" : "in place");
    TempDir source;
    TempDir dir;
    const std::string index = dir.File("index.xml");
    {
      ComPtr<IzelStorageEx> storage = NewStorage();
      BuildStore(storage.Get(), kFewClasses, kFewObjects);
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_EQ(SetGeneration(storage.Get(), 1, kFewClasses), S_OK);
      ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
      if (save_as) {
        ASSERT_EQ(SaveTo(storage.Get(), source.File("index.xml"), true), S_OK);
      }
    }
    std::map<std::string, std::string> old_files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      old_files[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
    int kills = 0;
    int old_generation = 0;
    int new_generation = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("killed at call " + std::to_string(n));
      ASSERT_LT(n, 1000);
      for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
      for (const auto& [name, bytes] : old_files) ASSERT_TRUE(WriteFile(dir.File(name), bytes));
      ComPtr<IzelStorageEx> storage = LoadedStorage(save_as ? source.File("index.xml") : index);
      ASSERT_TRUE(storage);
      ASSERT_EQ(SetGeneration(storage.Get(), 2, kFewClasses), S_OK);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FaultyFileSystem files;
        files.SkipSyncs(true);
        files.DieAtCall(n);
        const HRESULT hr =
            save_as ? SaveTo(storage.Get(), index, true) : SaveInPlace(storage.Get(), false);
        _exit(SUCCEEDED(hr) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      storage.Reset();
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (!killed) {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the save fails without a kill";
      }
      ComPtr<IzelStorageEx> loaded;
      const LONG generation = CheckOneGeneration(index, &loaded, kFewClasses, kFewObjects);
      EXPECT_TRUE(generation == 1 || generation == 2) << "generation " << generation;
      (generation == 1 ? old_generation : new_generation)++;
      CheckFilesOfStore(dir.path(), kFewClasses);
      if (!killed) {
        EXPECT_EQ(generation, 2);
        break;
      }
      ++kills;
      if (HasFailure()) break;
    }
    EXPECT_GT(old_generation, kFewClasses) << "kills before the commit point";
    EXPECT_GT(new_generation, kFewClasses) << "kills after the commit point";
    const std::string prefix = save_as ? "save_as_" : "in_place_";
    RecordProperty(prefix + "kill_points", kills);
    RecordProperty(prefix + "old_generation", old_generation);
    RecordProperty(prefix + "new_generation", new_generation);
  }
}

}  // namespace
}  // namespace zeltest
