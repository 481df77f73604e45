// Loading and saving a storage: IPersistFile and GetURL, what Load keeps
// and replaces, Save with and without remembering, base storages named in
// the index, and what a Save leaves on disk when it cannot write.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "comrt/types.h"
#include "tests/storage/sample_store.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"
#include "zelutils/zelutils.h"
#include "zelxml/load_report.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
namespace fs = std::filesystem;

const GUID kPumpId = Guid("c0000000-0000-0000-0000-000000000001");
const GUID kValveId = Guid("c0000000-0000-0000-0000-000000000002");
const GUID kInA = Guid("a0000000-0000-0000-0000-000000000001");
const GUID kInB = Guid("b0000000-0000-0000-0000-000000000001");
const GUID kColors = Guid("e0000000-0000-0000-0000-000000000001");
// Both classes of these tests define this same attribute id, so the rating helpers below work for
// either class name.
constexpr ULONG kRating = 1;

// Holds all five child elements, empty, so a load of an index built with it has a generator
// section to read; an index without that section is reported by the loader, as a later test shows.
constexpr char kGenerator[] =
    " <generator><header/><source/><constants/><library/><prefix/></generator>\r\n";

// An index file with the given paths and items (pieces of XML).
std::string IndexText(const std::string& paths, const std::string& items,
                      const std::string& extra = "") {
  // The version and the storage id are fixed, so indexes made here differ in paths, items and
  // extra alone. extra goes after the items, where the enumerations test puts its section.
  return "<?xml version='1.0'?>\r\n<index version='1' id='5e000000-0000-0000-0000-000000000001'>"
         "\r\n" +
         std::string(kGenerator) + " <paths>" + paths + "</paths>\r\n <items>" + items +
         "</items>\r\n" + extra + "</index>\r\n";
}

// Writes the index entry but no class file. A load still succeeds with such an entry, because a
// class file is read when a value of the class is first asked for.
std::string Item(const std::string& name, const char* id, const std::string& base = "") {
  return "<item><name>" + name + "</name><id>" + id + "</id><base>" + base + "</base></item>";
}

// A store of two classes with a value each, saved at path.
void SaveTwoClassStore(const std::string& path) {
  // Leaves index, Pump.xml and Valve.xml in the directory of path, with the ratings 40 and 7 that
  // later tests compare against. An ASSERT that fails here ends this helper, not the calling test,
  // which then goes on with whatever was written.
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> pump = Define(storage.Get(), kPumpId, 20, "Pump");
  DefineAttribute(pump.Get(), kRating, "Rating", zelI32Type);
  ASSERT_EQ(pump->SetI32(kRating, 40), S_OK);
  ComPtr<IzelClassEx> valve = Define(storage.Get(), kValveId, 22, "Valve");
  DefineAttribute(valve.Get(), kRating, "Rating", zelI32Type);
  ASSERT_EQ(valve->SetI32(kRating, 7), S_OK);
  ASSERT_EQ(SaveTo(storage.Get(), path, true), S_OK);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On a failure it
// returns 0, a rating that no test here expects, so the caller's own comparison fails as well.
LONG RatingOf(IzelStorageEx* storage, const char16_t* name) {
  ComPtr<IzelClassEx> clazz;
  EXPECT_EQ(storage->GetClassByName(name, clazz.Out()), S_OK);
  LONG rating = 0;
  if (clazz) {
    EXPECT_EQ(clazz->GetI32(kRating, &rating), S_OK);
  }
  return rating;
}

// Changes the value in memory and leaves the class file as it is, which lets a test tell kept
// contents from contents read again.
void SetRating(IzelStorageEx* storage, const char16_t* name, LONG rating) {
  ComPtr<IzelClassEx> clazz;
  ASSERT_EQ(storage->GetClassByName(name, clazz.Out()), S_OK);
  ASSERT_EQ(clazz->SetI32(kRating, rating), S_OK);
}

// The names of the entries of a directory, sorted.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // The order in which directory_iterator yields entries is unspecified, so without the sort the
  // comparisons with fixed lists could fail at random.
  std::sort(names.begin(), names.end());
  return names;
}

// --- IPersistFile ---------------------------------------------------------------

TEST_F(StorageTest, FileNamesOfANewStorage) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IPersistFile> file;
  ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, file.OutVoid()), S_OK);
  LPOLESTR url = nullptr;
  EXPECT_EQ(storage->GetURL(&url), S_OK);
  EXPECT_EQ(Take(url), "") << "an empty string, not null";
  EXPECT_EQ(CurFile(storage.Get()), "");
  EXPECT_EQ(storage->GetURL(nullptr), E_POINTER);
  EXPECT_EQ(file->GetCurFile(nullptr), E_POINTER);
  EXPECT_EQ(file->Load(nullptr, 0), E_POINTER);
  // A null name means the storage's own file when nothing is to be remembered, and is a pointer
  // error when the name is to be remembered, since there is then no name to keep. The next line
  // shows the first meaning failing for want of a file.
  EXPECT_EQ(file->Save(nullptr, TRUE), E_POINTER);
  EXPECT_EQ(file->Save(nullptr, FALSE), E_FAIL) << "there is no file to save to";
  // None of the refused calls above may mark the storage as changed.
  EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
}

TEST_F(StorageTest, LoadWithARelativeNameRemembersTheFullPath) {
  TempDir dir;
  SaveTwoClassStore(dir.File("index.xml"));
  // The working directory belongs to the whole process, so it is kept here and put back before any
  // result is checked.
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ComPtr<IzelStorageEx> storage = NewStorage();
  // No directory sub exists, so opening this name as it stands would fail on a POSIX system. The
  // load succeeds because the name is first reduced to the index.xml of the current directory.
  const HRESULT hr = LoadFrom(storage.Get(), "./sub/../index.xml");
  // Comes before the check of hr on purpose: a failing ASSERT returns at once and would leave the
  // tests that follow in a temporary directory that is gone.
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(CurFile(storage.Get()), dir.File("index.xml"));
  LPOLESTR url = nullptr;
  EXPECT_EQ(storage->GetURL(&url), S_OK);
  EXPECT_EQ(Take(url), dir.File("index.xml"));
  EXPECT_EQ(IsDirty(storage.Get()), S_FALSE) << "registering the classes set it while reading";
  // The class file is read at this point, with the old working directory back in place, so
  // Pump.xml must be found through the remembered full path.
  EXPECT_EQ(RatingOf(storage.Get(), u"Pump"), 40);
}

TEST_F(StorageTest, ALoadThatCannotParseKeepsThePreviousStore) {
  TempDir dir;
  SaveTwoClassStore(dir.File("index.xml"));
  ASSERT_TRUE(WriteFile(dir.File("broken.xml"), "<index><items>"));
  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(storage);
  // The file on disk says 40. Reading 41 after a failed load therefore shows that the contents in
  // memory were kept, not fetched again from the old index.
  SetRating(storage.Get(), u"Pump", 41);
  // A status of its own is expected for a missing file and for a missing directory, so callers can
  // tell the two apart.
  const struct {
    const char* name;
    std::string path;
    HRESULT status;
  } kCases[] = {
      {"missing file", dir.File("missing.xml"), HRESULT_FILE_NOT_FOUND},
      {"missing directory", dir.File("nowhere/index.xml"), HRESULT_PATH_NOT_FOUND},
      {"not well-formed", dir.File("broken.xml"), HRESULT_INVALID_DATA},
      {"a directory", dir.path(), E_ACCESSDENIED},
      {"empty name", "", E_FAIL},
  };
  // One storage goes through all the cases in turn, so a failure that damaged its contents or its
  // file name would also show in the cases after it.
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(LoadFrom(storage.Get(), entry.path), entry.status);
    EXPECT_EQ(CurFile(storage.Get()), dir.File("index.xml"));
    EXPECT_EQ(RatingOf(storage.Get(), u"Pump"), 41);
  }
}

TEST_F(StorageTest, AFileWithAnotherRootLoadsAsAnEmptyStore) {
  TempDir dir;
  SaveTwoClassStore(dir.File("index.xml"));
  ASSERT_TRUE(WriteFile(dir.File("other.xml"), "<?xml version='1.0'?><catalog><items/></catalog>"));
  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(storage);
  // Unlike text that is not well-formed, a well-formed document with an unknown root counts as a
  // successful load: the two classes are gone, and the storage now belongs to other.xml.
  EXPECT_EQ(LoadFrom(storage.Get(), dir.File("other.xml")), S_OK);
  EXPECT_TRUE(ClassIds(storage.Get()).empty());
  EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  EXPECT_EQ(CurFile(storage.Get()), dir.File("other.xml"));
}

TEST_F(StorageTest, ASecondLoadReplacesClassesAndKeepsEnumerationsAndBaseStorages) {
  TempDir dir;
  SaveTwoClassStore(dir.File("index.xml"));
  ComPtr<IzelStorageEx> base = NewStorage();
  // This class reaches the storage through the base added below, so it must still be listed after
  // the second load, although one.xml names no path.
  Define(base.Get(), kInA, 20, "InA");
  ASSERT_TRUE(WriteFile(dir.File("one.xml"),
                        IndexText("", Item("Only", "c0000000-0000-0000-0000-0000000000aa"))));

  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(storage);
  ComPtr<IzelEnumerationEx> colors;
  ASSERT_EQ(storage->DefineEnumeration(kColors, u"Colors", colors.Out()), S_OK);
  ASSERT_EQ(storage->AddStorage(base.Get()), S_OK);
  // Held across the second load to see what becomes of a class that a client still refers to when
  // its storage drops it.
  ComPtr<IzelClass> old_pump;
  ASSERT_EQ(storage->GetClass(kPumpId, old_pump.Out()), S_OK);

  ASSERT_EQ(LoadFrom(storage.Get(), dir.File("one.xml")), S_OK);
  // The storage's own classes come first and those of the base after them: the id starting with c0
  // precedes the one starting with a0, so this is not an order by id.
  EXPECT_EQ(ClassIds(storage.Get()),
            (std::vector<GUID>{Guid("c0000000-0000-0000-0000-0000000000aa"), kInA}));
  // one.xml has no enumerations, so this one can only be the definition made before the load.
  ComPtr<IzelEnumerationEx> kept;
  EXPECT_EQ(storage->GetEnumeration(kColors, kept.Out()), S_OK);
  // A class of the earlier contents no longer belongs to the storage.
  ComPtr<IzelStorage> owner;
  EXPECT_EQ(old_pump->GetStorage(owner.Out()), E_FAIL);
}

TEST_F(StorageTest, AnIndexThatFailsToReadLeavesNoFileToSaveOver) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  // Two items share a name under different ids. The first is registered before the second clashes
  // with it, so the load fails half way, with one class already in place.
  const std::string text = IndexText("", Item("Pump", "c0000000-0000-0000-0000-000000000001") +
                                             Item("Pump", "c0000000-0000-0000-0000-000000000002"));
  ASSERT_TRUE(WriteFile(index, text));
  ComPtr<IzelStorageEx> storage = NewStorage();
  EXPECT_EQ(LoadFrom(storage.Get(), index), ZEL_E_CLASSALREADYDEFINED);
  EXPECT_EQ(ClassIds(storage.Get()), std::vector<GUID>{kPumpId}) << "what was read stays";
  // The storage now holds less than the index does. It forgets the file name and counts as
  // changed, so a save in place fails and cannot overwrite the fuller index with the partial
  // contents.
  EXPECT_EQ(CurFile(storage.Get()), "");
  EXPECT_EQ(IsDirty(storage.Get()), S_OK);
  EXPECT_EQ(SaveInPlace(storage.Get(), false), E_FAIL);
  EXPECT_EQ(ReadFile(index), text);
}

TEST_F(StorageTest, RepeatedEnumerationRecordsReplaceTheEarlierOnesInBothTables) {
  TempDir dir;
  // The third record has the id of the first and replaces it, turning Colors into Shades. The
  // fourth has the name of the second under a new id and replaces it too. Of four records two
  // remain: id 1 as Shades and id 3 as Sizes.
  const std::string records =
      " <enumerations>"
      "<enumeration id='e0000000-0000-0000-0000-000000000001'><name>Colors</name></enumeration>"
      "<enumeration id='e0000000-0000-0000-0000-000000000002'><name>Sizes</name></enumeration>"
      "<enumeration id='e0000000-0000-0000-0000-000000000001'><name>Shades</name></enumeration>"
      "<enumeration id='e0000000-0000-0000-0000-000000000003'><name>Sizes</name></enumeration>"
      "</enumerations>\r\n";
  ASSERT_TRUE(WriteFile(dir.File("index.xml"), IndexText("", "", records)));
  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(storage);
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(storage->EnumEnumerations(ids.Out()), S_OK);
  EXPECT_EQ(AllIds(ids.Get()),
            (std::vector<GUID>{kColors, Guid("e0000000-0000-0000-0000-000000000003")}));
  ComPtr<IzelEnumerationEx> found;
  ASSERT_EQ(storage->GetEnumeration(kColors, found.Out()), S_OK);
  LPOLESTR name = nullptr;
  ASSERT_EQ(found->GetName(&name), S_OK);
  EXPECT_EQ(Take(name), "Shades");
  // The names of the replaced records are free again.
  ComPtr<IzelEnumerationEx> made;
  // Colors was the name of id 1 until Shades replaced it, so it can be given to a new id. Sizes,
  // tried next, still belongs to id 3 and is refused; a name left behind by a replaced record
  // would make the first call fail.
  EXPECT_EQ(storage->DefineEnumeration(Guid("e0000000-0000-0000-0000-000000000004"), u"Colors",
                                       made.Out()),
            S_OK);
  EXPECT_EQ(storage->DefineEnumeration(Guid("e0000000-0000-0000-0000-000000000005"), u"Sizes",
                                       made.Out()),
            E_FAIL);

  // A member added to an enumeration of a loaded store does not make the
  // store dirty, and is saved all the same.
  ASSERT_EQ(found->AddMember(u"Teal", 12), S_OK);
  EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
  EXPECT_NE(ReadFile(dir.File("index.xml")).find("<name>Teal</name><value>12</value>"),
            std::string::npos);
}

TEST_F(StorageTest, SaveWithAndWithoutRemembering) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> pump = Define(storage.Get(), kPumpId, 20, "Pump");
  DefineAttribute(pump.Get(), kRating, "Rating", zelI32Type);
  ASSERT_EQ(pump->SetI32(kRating, 40), S_OK);

  // The /./ in the name is removed before the name is remembered, which is why the current file
  // equals index exactly.
  ASSERT_EQ(SaveTo(storage.Get(), dir.path() + "/./index.xml", true), S_OK);
  EXPECT_EQ(CurFile(storage.Get()), index);
  EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  // The lock file of the store stays beside its index.
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{"Pump.xml", "index.xml", "index.xml.lock"}));
  GUID id = GUID_NULL;
  ASSERT_EQ(storage->GetID(&id), S_OK);
  EXPECT_NE(id, GUID_NULL) << "a store without an id gets one when it is saved";

  // Without remembering: the index goes to the other file, the changed class
  // beside the remembered one.
  fs::create_directory(dir.File("copy"));
  // Changes the class after the first save, so the second save has a class file to write and the
  // test can see in which directory it lands.
  ASSERT_EQ(pump->SetI32(kRating, 41), S_OK);
  // Replacing the index file would give it another inode, so an unchanged number after the save
  // shows that the remembered index was left alone.
  const ino_t index_inode = InodeOf(index);
  ASSERT_EQ(SaveTo(storage.Get(), dir.File("copy/other.xml"), false), S_OK);
  EXPECT_EQ(CurFile(storage.Get()), index);
  // Pump.xml is absent here: the changed class went to the directory of the remembered index,
  // because the storage still belongs there.
  EXPECT_EQ(Entries(dir.File("copy")), (std::vector<std::string>{"other.xml", "other.xml.lock"}));
  EXPECT_EQ(InodeOf(index), index_inode);
  // A second storage reads from disk, so the 41 below comes from the Pump.xml beside the
  // remembered index and not from the memory of the first storage.
  ComPtr<IzelStorageEx> reloaded = LoadedStorage(index);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(RatingOf(reloaded.Get(), u"Pump"), 41);

  // Save(null, false) rewrites the storage's own index.
  ASSERT_EQ(storage->SetVersion(9), S_OK);
  ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
  EXPECT_NE(ReadFile(index).find("<index version='9'"), std::string::npos);
}

TEST_F(StorageTest, ClassesNeverReadAreNotWritten) {
  TempDir dir;
  SaveTwoClassStore(dir.File("index.xml"));
  // The inodes are taken before the load and serve as marks of the files: a class file that the
  // save replaced would come back with a different number.
  const ino_t pump = InodeOf(dir.File("Pump.xml"));
  const ino_t valve = InodeOf(dir.File("Valve.xml"));
  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
  ASSERT_TRUE(storage);
  // Covers both states at once: Valve has been read and Pump has not, and neither file may be
  // replaced by the save.
  EXPECT_EQ(RatingOf(storage.Get(), u"Valve"), 7);  // read, not changed
  ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
  EXPECT_EQ(InodeOf(dir.File("Pump.xml")), pump);
  EXPECT_EQ(InodeOf(dir.File("Valve.xml")), valve);
}

// --- Base storages in the index ------------------------------------------------------

// A store of one class, saved at path, with the storage id given.
ComPtr<IzelStorageEx> SaveBaseStore(const std::string& path, const GUID& storage_id,
                                    const GUID& class_id, const std::string& class_name) {
  // Saving with the name remembered gives the returned storage a file, and that file is what an
  // index using it as a base can name. The checks are EXPECT because the function returns a value.
  ComPtr<IzelStorageEx> storage = NewStorage();
  EXPECT_EQ(storage->SetID(storage_id), S_OK);
  Define(storage.Get(), class_id, 30, class_name);
  EXPECT_EQ(SaveTo(storage.Get(), path, true), S_OK);
  return storage;
}

TEST_F(StorageTest, BaseStoragesNamedByPathLoadAgainWithoutARegistry) {
  ScopedRegistry registry;  // empty
  TempDir dir;
  TempDir elsewhere;
  fs::create_directory(dir.File("lib"));
  const GUID kIdA = Guid("5e000000-0000-0000-0000-0000000000a0");
  const GUID kIdB = Guid("5e000000-0000-0000-0000-0000000000b0");
  {
    // All three storages are let go at the end of this block, so the classes found after it must
    // come from the files.
    ComPtr<IzelStorageEx> a = SaveBaseStore(dir.File("lib/a.xml"), kIdA, kInA, "InA");
    ComPtr<IzelStorageEx> b = SaveBaseStore(elsewhere.File("b.xml"), kIdB, kInB, "InB");
    ComPtr<IzelStorageEx> storage = NewStorage();
    Define(storage.Get(), kPumpId, 20, "Pump");
    ASSERT_EQ(storage->AddStorage(a.Get()), S_OK);
    ASSERT_EQ(storage->AddStorage(b.Get()), S_OK);
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("main.xml"), true), S_OK);
  }
  const std::string text = ReadFile(dir.File("main.xml"));
  // The paths stand in the order of the AddStorage calls. The first base lies in a directory below
  // the index and is written relative to it; the second lies in another temporary directory.
  EXPECT_NE(text.find(" <paths>\r\n  <path>lib/a.xml</path>\r\n  <path>" + elsewhere.File("b.xml") +
                      "</path>\r\n </paths>"),
            std::string::npos)
      << "below the index: relative; elsewhere: absolute\n"
      << text;

  // The relative path is taken from the index's directory, not from the
  // working directory.
  ComPtr<IzelStorageEx> loaded = LoadedStorage(dir.File("main.xml"));
  ASSERT_TRUE(loaded);
  // The expected list has the storage's own class and that of the first base. InB of the second
  // base is not in it, yet the loop below finds both classes by id.
  EXPECT_EQ(ClassIds(loaded.Get()), (std::vector<GUID>{kPumpId, kInA}));
  for (const GUID& id : {kInA, kInB}) {
    ComPtr<IzelClass> found;
    ASSERT_EQ(loaded->GetClass(id, found.Out()), S_OK);
    ComPtr<IzelClassEx> found_ex;
    ASSERT_EQ(found.As(&found_ex), S_OK);
    ULONG access = 0;
    // Starts as the value that is not expected, so a call that left it untouched would fail the
    // check below.
    zelLocality locality = zelInternal;
    EXPECT_EQ(found_ex->GetAccess(&access), S_OK);
    EXPECT_EQ(found_ex->GetLocality(&locality), S_OK);
    EXPECT_EQ(access, 1u);
    EXPECT_EQ(locality, zelExternal);
  }
  ComPtr<IzelEnumStorageEx> bases;
  ASSERT_EQ(loaded->EnumBaseStorageEx(bases.Out()), S_OK);
  ULONG count = 0;
  // Asking for no items with a null array returns no storages but sets count to the number of
  // bases, here the two named in the index.
  EXPECT_EQ(bases->Next(0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 2u);
}

// The path lines of an index file, in order.
std::vector<std::string> PathLines(const std::string& index) {
  const std::string text = ReadFile(index);
  std::vector<std::string> paths;
  // The search text includes the closing bracket, so the enclosing paths element does not match.
  // Each search starts one character past the last match and so cannot find it again.
  for (std::size_t at = text.find("<path>"); at != std::string::npos;
       at = text.find("<path>", at + 1)) {
    // 6 is the length of the opening tag. For <path>index.xml</path> found at 0, the text starts
    // at 6, the closing tag is at 15, and the 9 characters between them are taken.
    const std::size_t start = at + 6;
    paths.push_back(text.substr(start, text.find("</path>", start) - start));
  }
  return paths;
}

TEST_F(StorageTest, ATreeOfStoresNamedByRelativePathsCanMove) {
  ScopedRegistry registry;  // empty
  TempDir dir;
  const fs::path old_root = dir.File("old");
  const fs::path root = dir.File("new");
  fs::create_directories(old_root / "lib");
  fs::create_directories(old_root / "app");
  // Passes a null id, since this base is to be found by its path and not by an id.
  SaveBaseStore((old_root / "lib/index.xml").string(), GUID_NULL, kInA, "InA");
  ASSERT_TRUE(WriteFile((old_root / "app/index.xml").string(),
                        IndexText("<path>../lib/index.xml</path>", Item("Pump",
                                                                        "c0000000-0000-"
                                                                        "0000-0000-"
                                                                        "000000000001"))));
  // Moves the whole tree after the indexes are written. A path stored as absolute would still name
  // the old directory, so the base is found only if the relative path is taken from where the
  // index is now.
  fs::rename(old_root, root);
  fs::create_directories(root / "other");
  fs::create_directories(root / "app/deeper");

  // Each index written keeps the base relative, seen from its own directory.
  const struct {
    const char* index;  // below root; the first is the loaded store itself
    const char* path;
  } kSaves[] = {{"app/index.xml", "../lib/index.xml"},
                {"other/index.xml", "../lib/index.xml"},
                {"app/deeper/index.xml", "../../lib/index.xml"},
                {"lib/main.xml", "index.xml"}};
  for (const auto& save : kSaves) {
    SCOPED_TRACE(save.index);
    // Loaded anew for each target, because the save below remembers its target and would otherwise
    // change the starting directory of the next case.
    ComPtr<IzelStorageEx> storage = LoadedStorage((root / "app/index.xml").string());
    ASSERT_TRUE(storage);
    const std::string target = (root / save.index).string();
    ASSERT_EQ(SaveTo(storage.Get(), target, true), S_OK);
    EXPECT_EQ(PathLines(target), std::vector<std::string>{save.path});
    ComPtr<IzelStorageEx> again = LoadedStorage(target);
    ASSERT_TRUE(again);
    ComPtr<IzelClass> base_class;
    // The text of the path alone does not prove that it leads anywhere, so a class that only the
    // base defines is fetched through the index just written.
    EXPECT_EQ(again->GetClass(kInA, base_class.Out()), S_OK);
  }
}

TEST_F(StorageTest, AClassWhoseFileWouldBeTheIndexIsRefused) {
  TempDir dir;
  const std::string index = dir.File("store.xml");
  // Defining it in a store that has its index file.
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    Define(storage.Get(), kPumpId, 20, "Pump");
    ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
    ComPtr<IzelClassEx> clazz;
    // The clash is found at the definition because the storage already has an index file to
    // compare with: the class store would be kept in store.xml.
    EXPECT_EQ(storage->DefineClass(kValveId, 21, u"store", GUID_NULL, 0, clazz.Out()),
              E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(),
              "the class name \"store\" is refused: its file store.xml "
              "would be the storage's index file " +
                  index);
    // Uses the id of the refused call again, so that call must have left nothing registered under
    // it.
    EXPECT_EQ(storage->DefineClass(kValveId, 21, u"index", GUID_NULL, 0, clazz.Out()), S_OK)
        << "index.xml is no index here";
  }
  // Saving, before anything is written, as the file of a class.
  {
    fs::create_directory(dir.File("two"));
    ComPtr<IzelStorageEx> storage = NewStorage();
    Define(storage.Get(), kPumpId, 20, "Pump");
    // Accepted, because this storage has no index file yet. The clash can first be seen when a
    // save names index.xml.
    Define(storage.Get(), kValveId, 21, "index");
    EXPECT_EQ(SaveTo(storage.Get(), dir.File("two/index.xml"), true), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), "cannot save the index as " + dir.File("two/index.xml") +
                                          ": that is the file of the class \"index\"");
    // The check comes before any writing, so not even the file of the harmless class Pump exists
    // after the refusal.
    EXPECT_FALSE(fs::exists(dir.File("two/index.xml")));
    EXPECT_FALSE(fs::exists(dir.File("two/Pump.xml")));
    // The refused save leaves the storage usable: under a name that no class claims, the same
    // contents are saved.
    EXPECT_EQ(SaveTo(storage.Get(), dir.File("two/other.xml"), true), S_OK);
  }
  // Reading an index whose item would be the index: not a class.
  ASSERT_TRUE(WriteFile(index, IndexText("", Item("store", "c0000000-0000-0000-0000-000000000002") +
                                                 Item("Pump",
                                                      "c0000000-0000-0000-0000-"
                                                      "000000000001"))));
  ComPtr<IzelStorageEx> storage = NewStorage();
  EXPECT_EQ(LoadFrom(storage.Get(), index), E_FAIL);
  // The refused item is skipped and the one after it is still read, so the load fails but keeps
  // Pump.
  EXPECT_EQ(ClassIds(storage.Get()), std::vector<GUID>{kPumpId});
  EXPECT_EQ(TakeErrorDescription(),
            "the index file " + index + " cannot be read whole: " + index +
                ": index/items/item[1]: the file of the class \"store\" would be this index file; "
                "no class is read from it");
}

// An index without one of its sections reads the others, and the next Save
// writes back the classes it lists; the load report says what was missing.
TEST_F(StorageTest, AnIndexWithoutASectionKeepsTheOthers) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  SaveTwoClassStore(index);
  const std::string whole = ReadFile(index);
  // Each case cuts from out of the intact index and puts to in its place. The generator piece ends
  // 14 characters after its closing tag begins, 12 for the tag and 2 for the line end. The items
  // case cuts everything from the items on, so the closing index tag has to be put back.
  const struct {
    const char* name;
    std::string from;
    std::string to;
    size_t classes;
    const char* report;
  } kCases[] = {
      {"no generator",
       whole.substr(whole.find(" <generator>"),
                    whole.find("</generator>\r\n") + 14 - whole.find(" <generator>")),
       "", 2, ": index: no generator element; the generator settings are left empty"},
      {"no paths", " <paths>\r\n </paths>\r\n", "", 2,
       ": index: no paths element; no base storage is read"},
      {"no items", whole.substr(whole.find(" <items>")), "</index>\r\n", 0,
       ": index: no items element; no class is read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the intact text, so one missing section does not add to the
    // next.
    std::string text = whole;
    ASSERT_NE(text.find(c.from), std::string::npos);
    text.replace(text.find(c.from), c.from.size(), c.to);
    ASSERT_TRUE(WriteFile(index, text));
    {
      ComPtr<IzelStorageEx> storage = LoadedStorage(index);
      ASSERT_TRUE(storage);
      EXPECT_EQ(ClassIds(storage.Get()).size(), c.classes);
      // The ratings are read where the items are still listed; Valve.xml remains from the first
      // save and was not touched by the cut.
      if (c.classes == 2) {
        EXPECT_EQ(RatingOf(storage.Get(), u"Valve"), 7);
      }
      ComPtr<IzelLoadReport> report;
      ASSERT_EQ(storage->QueryInterface(IID_IzelLoadReport, report.OutVoid()), S_OK);
      LPOLESTR line = nullptr;
      ULONG fetched = 0;
      // Asks for one line, the first thing that the loader reported; the missing section must be
      // it.
      ASSERT_EQ(report->GetSkippedElements(1, &line, &fetched), S_OK);
      EXPECT_EQ(fetched, 1u);
      EXPECT_EQ(Take(line), index + c.report);
      ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
    }
    // The save writes the missing section again. The generator settings and the paths were empty
    // from the start, so nothing is lost and the index is equal byte for byte. Without the items
    // the class names are unknown, so that case is left out.
    if (c.classes == 2) {
      EXPECT_EQ(ReadFile(index), whole) << "the sections come back whole";
    }
  }
}

TEST_F(StorageTest, ARegisteredBaseStorageIsWrittenByItsId) {
  ScopedRegistry registry;
  TempDir dir;
  const GUID kIdA = Guid("5e000000-0000-0000-0000-0000000000a0");
  const GUID kIdB = Guid("5e000000-0000-0000-0000-0000000000b0");
  // B's id is registered for another file: B is written by its path.
  RegisterStorages(registry.path(), {kIdA, kIdB},
                   {dir.path() + "/./a.xml", dir.File("somewhere-else.xml")});
  {
    // This base is saved as a.xml, while its id is registered under a name with /./ in it. It is
    // still written by its id, so the two names must be compared by the file they mean and not as
    // text.
    ComPtr<IzelStorageEx> a = SaveBaseStore(dir.File("a.xml"), kIdA, kInA, "InA");
    ComPtr<IzelStorageEx> b = SaveBaseStore(dir.File("b.xml"), kIdB, kInB, "InB");
    ComPtr<IzelStorageEx> storage = NewStorage();
    ASSERT_EQ(storage->AddStorage(a.Get()), S_OK);
    ASSERT_EQ(storage->AddStorage(b.Get()), S_OK);
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("main.xml"), true), S_OK);
  }
  const std::string text = ReadFile(dir.File("main.xml"));
  EXPECT_NE(
      text.find("  <path>5e000000-0000-0000-0000-0000000000a0</path>\r\n  <path>b.xml</path>"),
      std::string::npos)
      << text;
  // The registry object lives until the end of the test, so the id in the first path can be turned
  // back into a file during this load.
  ComPtr<IzelStorageEx> loaded = LoadedStorage(dir.File("main.xml"));
  ASSERT_TRUE(loaded);
  ComPtr<IzelClass> found;
  EXPECT_EQ(loaded->GetClass(kInA, found.Out()), S_OK);
  EXPECT_EQ(loaded->GetClass(kInB, found.Out()), S_OK);
}

TEST_F(StorageTest, IndexPathsThatLeadBackAreRefused) {
  TempDir dir;
  const std::string item = Item("Pump", "c0000000-0000-0000-0000-000000000001");
  // a.xml leads to b.xml and back to a.xml, a cycle of two, while self.xml below is a cycle of
  // one.
  ASSERT_TRUE(WriteFile(dir.File("a.xml"), IndexText("<path>b.xml</path>", item)));
  ASSERT_TRUE(WriteFile(dir.File("b.xml"), IndexText("<path>a.xml</path>", "")));
  ASSERT_TRUE(WriteFile(dir.File("self.xml"), IndexText("<path>self.xml</path>", "")));
  ASSERT_TRUE(WriteFile(dir.File("alias.xml"), IndexText("<path>link.xml</path>", "")));
  // alias.xml names link.xml, which is alias.xml under another name. A comparison of names alone
  // would not see the cycle at the first return; the file behind the link has to be considered.
  fs::create_symlink(dir.File("alias.xml"), dir.File("link.xml"));
  // Two ways down to one store are no cycle.
  ASSERT_TRUE(
      WriteFile(dir.File("top.xml"), IndexText("<path>left.xml</path><path>right.xml</path>", "")));
  ASSERT_TRUE(WriteFile(dir.File("left.xml"), IndexText("<path>bottom.xml</path>", "")));
  ASSERT_TRUE(WriteFile(dir.File("right.xml"), IndexText("<path>bottom.xml</path>", "")));
  // Reached through left.xml and through right.xml. Refusing every index seen before would wrongly
  // refuse this one; what counts is whether an index is still being read further up the same path.
  ASSERT_TRUE(WriteFile(dir.File("bottom.xml"), IndexText("", "")));

  const struct {
    const char* file;
    HRESULT status;
  } kCases[] = {{"a.xml", E_FAIL}, {"self.xml", E_FAIL}, {"alias.xml", E_FAIL}, {"top.xml", S_OK}};
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.file);
    ComPtr<IzelStorageEx> storage = NewStorage();
    EXPECT_EQ(LoadFrom(storage.Get(), dir.File(entry.file)), entry.status);
  }
  // The items after the refused path are still read.
  ComPtr<IzelStorageEx> storage = NewStorage();
  // Loads a.xml once more into a new storage to look at its contents: the failure comes from the
  // path, and Pump from the items that follow it.
  EXPECT_EQ(LoadFrom(storage.Get(), dir.File("a.xml")), E_FAIL);
  EXPECT_EQ(ClassIds(storage.Get()), std::vector<GUID>{kPumpId});
}

// --- Files written elsewhere ------------------------------------------------------------

TEST_F(StorageTest, LoadsAStoreWrittenInTheStyleOfAnotherWriter) {
  ComPtr<IzelStorageEx> storage = LoadedStorage(DataFile("storage/foreign/index.xml"));
  ASSERT_TRUE(storage);
  ComPtr<IzelGeneratorInfo> info;
  ASSERT_EQ(storage->QueryInterface(IID_IzelGeneratorInfo, info.OutVoid()), S_OK);
  LPOLESTR text = nullptr;
  ASSERT_EQ(info->GetPrefix(&text), S_OK);
  // Text comes back as UTF-8 here, so ü is the bytes C3 BC and ß is C3 9F, whatever form the file
  // stores them in.
  EXPECT_EQ(Take(text), "Gr\xC3\xBC\xC3\x9F");
  LONG version = 0;
  EXPECT_EQ(storage->GetVersion(&version), S_OK);
  EXPECT_EQ(version, 3);

  ComPtr<IzelEnumerationEx> colors;
  ASSERT_EQ(storage->GetEnumeration(kColors, colors.Out()), S_OK);
  LONG value = 0;
  // The interface takes UTF-16, in which é is the single unit 00E9. Finding the member shows that
  // the name was decoded before it was stored, and -2 that the sign of a value is read.
  EXPECT_EQ(colors->GetMemberValue(u"Ros\u00E9", &value), S_OK);
  EXPECT_EQ(value, -2);

  ComPtr<IzelClassEx> valve;
  ASSERT_EQ(storage->GetClassByName(u"Valve", valve.Out()), S_OK);
  ASSERT_EQ(valve->GetDescription(&text), S_OK);
  EXPECT_EQ(Take(text), "Ventil f\xC3\xBCr Wasser");
  LONG rating = 0;
  // The ratings checked in this test, 16, 25 and 99, all differ, so a value taken from the wrong
  // class or object would be noticed.
  EXPECT_EQ(valve->GetI32(kRating, &rating), S_OK);
  EXPECT_EQ(rating, 16);
  ComPtr<IzelClassEx> check;
  ASSERT_EQ(storage->GetClassByName(u"CheckValve", check.Out()), S_OK);
  EXPECT_EQ(check->GetI32(kRating, &rating), S_OK);
  EXPECT_EQ(rating, 25);
  ASSERT_EQ(check->GetString(2, &text), S_OK);
  EXPECT_EQ(Take(text), "na\xC3\xAFve");
  ComPtr<IzelObject> part;
  ASSERT_EQ(check->GetReference(3, part.Out()), S_OK);
  // A reference can be read successfully and still be null, as at the end of a chain, so the
  // pointer is checked apart from the status before it is used.
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetI32(kRating, &rating), S_OK);
  EXPECT_EQ(rating, 99);
}

}  // namespace
}  // namespace zeltest
