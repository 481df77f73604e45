// A persistent store whose process is killed while it saves. A child saves a
// store of many classes over and over; before each save it gives every class
// and the storage the next generation (a class-level value, a description and
// the storage's version), so that each save rewrites every class file and the
// index. The child is killed with SIGKILL at a random moment. After each kill
// every file of the store parses, what the writer left behind can never be
// read as a file of the store, and the store loads with every class of the
// generation the index holds or of the next one (class files are written
// before the index).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comrt/runtime.h"
#include "server/xml_document.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/killed_child.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
namespace fs = std::filesystem;

constexpr int kClasses = 20;
constexpr int kObjectsPerClass = 40;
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
void BuildStore(IzelStorageEx* storage) {
  for (int i = 0; i < kClasses; ++i) {
    ComPtr<IzelClassEx> clazz = Define(storage, ClassId(i), 100 + i, ClassName(i));
    ASSERT_TRUE(clazz);
    DefineAttribute(clazz.Get(), kGeneration, "Generation", zelI32Type);
    DefineAttribute(clazz.Get(), kParts, "Parts", zelReferenceArrayType);
    DefineAttribute(clazz.Get(), kLabel, "Label", zelStringType);
    DefineAttribute(clazz.Get(), kWeights, "Weights", zelF64ArrayType);
    std::vector<ComPtr<IzelObject>> parts(kObjectsPerClass);
    std::vector<IzelObject*> raw;
    for (int j = 0; j < kObjectsPerClass; ++j) {
      ASSERT_EQ(storage->CreateInstance(ClassId(i), 0, parts[j].Out()), S_OK);
      ASSERT_EQ(parts[j]->SetString(kLabel, Label(i, j).c_str()), S_OK);
      const double weights[] = {j / 3.0, -1.5, 1e-300};
      ASSERT_EQ(parts[j]->SetF64Array(kWeights, 3, weights), S_OK);
      raw.push_back(parts[j].Get());
    }
    ASSERT_EQ(clazz->SetReferenceArray(kParts, kObjectsPerClass, raw.data()), S_OK);
  }
}

// Gives the storage and every class the generation. Runs in the child too,
// so it reports a status instead of test failures.
HRESULT SetGeneration(IzelStorageEx* storage, LONG generation) {
  HRESULT hr = storage->SetVersion(generation);
  if (FAILED(hr)) return hr;
  const std::u16string description = Description(generation);
  for (int i = 0; i < kClasses; ++i) {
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
void ExpectParts(IzelStorageEx* storage, int index) {
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(storage->GetClass(ClassId(index), clazz.Out()), S_OK);
  std::vector<IzelObject*> parts(kObjectsPerClass + 1);
  ULONG fetched = 0;
  ASSERT_EQ(clazz->GetReferenceArray(kParts, kObjectsPerClass + 1, parts.data(), &fetched), S_OK);
  EXPECT_EQ(fetched, static_cast<ULONG>(kObjectsPerClass));
  for (ULONG j = 0; j < fetched; ++j) {
    ComPtr<IzelObject> part;
    part.Attach(parts[j]);
    LPOLESTR text = nullptr;
    EXPECT_EQ(part ? part->GetString(kLabel, &text) : E_POINTER, S_OK);
    EXPECT_EQ(U16(Take(text)), Label(index, static_cast<int>(j)));
  }
}

// What one kill left: how the classes stood against the index.
struct Outcome {
  int unchanged = 0;     // every class of the index's generation
  int between = 0;       // some classes of the next generation already
  int before_index = 0;  // every class of the next, the index not yet
};

TEST_F(StorageTest, KilledWhileSavingLeavesEveryClassOldOrNew) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  std::set<std::string> store_files = {"index.xml"};
  for (int i = 0; i < kClasses; ++i) store_files.insert(ClassName(i) + ".xml");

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
  Outcome outcome;
  int leftovers = 0;
  for (int kill_index = 0; kill_index < kKills; ++kill_index) {
    SCOPED_TRACE("kill " + std::to_string(kill_index));
    const LONG first = generation + 1;
    ASSERT_TRUE(KillAfter(delays.Next(), [&](int i) { SaveGeneration(storage.Get(), first + i); }));
    storage.Reset();

    // Every file of the store is whole. A kill between creating and renaming
    // a temporary file leaves it behind: ".<name>.tmp-<random>", which no
    // class file name can be, as those all end in ".xml".
    std::set<std::string> found;
    std::vector<std::string> temporary;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (store_files.contains(name)) {
        found.insert(name);
        std::unique_ptr<zelxml::XmlDocument> document;
        EXPECT_EQ(zelxml::XmlDocument::Open(U16(entry.path().string()), &document), S_OK) << name;
      } else {
        temporary.push_back(name);
        EXPECT_TRUE(name.starts_with(".") && name.find(".tmp-") != std::string::npos &&
                    !name.ends_with(".xml"))
            << "a file the writer does not make: " << name;
      }
    }
    EXPECT_EQ(found, store_files) << "a file of the store is missing";

    // The store loads, the temporary files beside it, with every class of the
    // index's generation or the next.
    storage = LoadedStorage(index);
    ASSERT_TRUE(storage);
    LONG index_generation = -1;
    ASSERT_EQ(storage->GetVersion(&index_generation), S_OK);
    EXPECT_GE(index_generation, generation);
    int newer = 0;
    for (int i = 0; i < kClasses; ++i) {
      SCOPED_TRACE(ClassName(i));
      const LONG class_generation = GenerationOf(storage.Get(), i);
      EXPECT_TRUE(class_generation == index_generation || class_generation == index_generation + 1)
          << "class of generation " << class_generation << ", index of " << index_generation;
      if (class_generation == index_generation + 1) ++newer;
      ExpectParts(storage.Get(), i);
    }
    (newer == 0 ? outcome.unchanged : newer == kClasses ? outcome.before_index : outcome.between)++;
    // The next child starts again with the generation after the index's,
    // which some classes may hold already.
    generation = index_generation;

    for (const std::string& name : temporary) fs::remove(dir.File(name));
    leftovers += static_cast<int>(temporary.size());
    if (HasFailure()) break;
  }
  RecordProperty("kills", kKills);
  RecordProperty("save_ms", static_cast<int>(save_time / std::chrono::milliseconds(1)));
  RecordProperty("generations", static_cast<int>(generation));
  RecordProperty("unchanged", outcome.unchanged);
  RecordProperty("between", outcome.between);
  RecordProperty("before_index", outcome.before_index);
  RecordProperty("temporary_files_left", leftovers);
}

}  // namespace
}  // namespace zeltest
