// Class loading and saving: the reconciliation of definitions and values,
// the discarding of a rejected file's content, the class file's path, the
// lazy load of shells, and saving that never loses a file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "model/class.h"
#include "model/meta_attribute.h"
#include "server/xml_document.h"
#include "tests/model/model_helpers.h"
#include "tests/persist/class_file_fixture.h"
#include "tests/support/module_test.h"
#include "zelutils/zelutils.h"

namespace {

using comrt::ComPtr;
using zeltest::StorageDouble;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlMetaAttribute;

// Builds a class with no storage behind it and flags it as loaded by hand, so a test can enter
// definitions and values directly without a class file.
ComPtr<ZelXmlClass> MakeLoadedClass() {
  ComPtr<ZelXmlClass> clazz;
  zelxml::CreateObject(&clazz);
  clazz->SetLoaded(true);
  return clazz;
}

// A definition as the class file reader enters it.
void AddDefinition(ZelXmlClass* clazz, ULONG aid, zelAttributeType type) {
  ComPtr<ZelXmlMetaAttribute> meta;
  zelxml::CreateObject(&meta);
  meta->MutableFields().id = aid;
  meta->MutableFields().type = type;
  // A failed ASSERT returns only from this helper, not from the calling test; the test is marked
  // as failed but runs on with the definition absent.
  ASSERT_EQ(clazz->AddMetaAttribute(meta.Get()), S_OK);
}

// Ids come out in the order the class holds its values, so a comparison with this list checks the
// order as well as the content.
std::vector<ULONG> ValueIds(const ZelXmlClass& clazz) {
  std::vector<ULONG> ids;
  for (const auto& record : clazz.Values()) ids.push_back(record->AttributeId());
  return ids;
}

using ClassPersistenceTest = zeltest::ModuleTest;

// The derived class holds one case of each kind: id 1 clashes with the base in type, id 3 repeats
// it with the same type, id 2 is its own, and id 9 has a value but no definition.
TEST_F(ClassPersistenceTest, ReconcileKeepsOneDefinitionAndOneValuePerAttribute) {
  ComPtr<ZelXmlClass> base = MakeLoadedClass();
  AddDefinition(base.Get(), 1, zelI32Type);
  ComPtr<ZelXmlClass> derived = MakeLoadedClass();
  ASSERT_EQ(derived->SetBaseClass(base.Get()), S_OK);
  // Added after the link to the base was made, so reconciliation has to work from the base's
  // definitions as they stand when it runs.
  AddDefinition(base.Get(), 3, zelF64Type);
  AddDefinition(derived.Get(), 1, zelStringType);  // repeats the base's id with another type
  AddDefinition(derived.Get(), 2, zelU32Type);
  AddDefinition(derived.Get(), 3, zelF64Type);  // and with the same type
  ASSERT_EQ(derived->AddValue(zelxml::ValueRecord(1, zelStringType)), S_OK);
  ASSERT_EQ(derived->AddValue(zelxml::ValueRecord(3, zelF64Type)), S_OK);
  ASSERT_EQ(derived->SetF64(3, 2.5), S_OK);
  ASSERT_EQ(derived->AddValue(zelxml::ValueRecord(9, zelI32Type)), S_OK);  // defined nowhere
  // Clears the flag set up to here, so that the IsDirty check at the end shows a change made by
  // the reconciliation itself.
  derived->MarkDirty(false);

  std::vector<std::u16string> report;
  ASSERT_EQ(derived->ReconcileValues(&report), S_OK);
  EXPECT_EQ(report.size(), 2u);
  EXPECT_TRUE(zeltest::HasLine(report,
                               u"with another type, whose definition holds; this one is "
                               u"dropped, with its class-level value"));
  double kept = 0;
  EXPECT_EQ(derived->GetF64(3, &kept), S_OK);  // the same type: the value stays
  EXPECT_EQ(kept, 2.5);
  // Ids 1 and 3 belong to the base, so only 2 remains defined here.
  ASSERT_EQ(derived->DefinitionList().size(), 1u);
  EXPECT_EQ(derived->DefinitionList()[0]->Fields().id, 2u);
  zelxml::ZelXmlMetaAttribute* meta = nullptr;
  ASSERT_EQ(derived->FindMetaAttribute(1, true, &meta), S_OK);
  // The lookup reaches the base's own object, not a copy, which is why pointers are compared.
  EXPECT_EQ(meta, base->DefinitionList()[0].Get());
  // The values started as 1, 3, 9. The string value 1 goes because the base says i32, and 9 goes
  // because nothing defines it, which leaves 3. The definitions without a value then get one:
  // first the class's own 2, then the base's 1.
  EXPECT_EQ(ValueIds(*derived), (std::vector<ULONG>{3, 2, 1}));
  // Starts at a value other than the expected 0, so a call that succeeds without writing its
  // result is caught.
  LONG value = 5;
  EXPECT_EQ(derived->GetI32(1, &value), S_OK);  // the base's type, initial value
  EXPECT_EQ(value, 0);
  EXPECT_EQ(derived->IsDirty(), S_OK);
}

// Only the name outlives the reset. The path of the class file is built from it, so a class
// emptied this way can still find its file and be read again.
TEST_F(ClassPersistenceTest, ResetContentForgetsWhatTheFileGave) {
  ComPtr<ZelXmlClass> clazz = MakeLoadedClass();
  clazz->MutableFields().name = u"Pump";
  clazz->MutableFields().neo_id = 20;
  clazz->MutableFields().description = u"pumps";
  AddDefinition(clazz.Get(), 1, zelI32Type);
  // This extra reference keeps the meta-attribute alive after the class drops it, so that its
  // owner can still be examined at the end.
  ComPtr<IzelMetaAttribute> kept;
  ASSERT_EQ(clazz->GetMetaAttribute(1, kept.Out()), S_OK);
  ASSERT_EQ(clazz->SetI32(1, 4), S_OK);

  ASSERT_EQ(clazz->ResetContent(), S_OK);
  EXPECT_FALSE(clazz->IsLoaded());
  EXPECT_EQ(clazz->IsDirty(), S_FALSE);
  EXPECT_TRUE(clazz->DefinitionList().empty());
  EXPECT_TRUE(clazz->Values().empty());
  EXPECT_EQ(clazz->Fields().neo_id, 0);
  EXPECT_EQ(clazz->Fields().description, u"");
  EXPECT_EQ(clazz->Fields().name, u"Pump");
  // The dropped meta-attribute no longer reaches the class.
  EXPECT_EQ(static_cast<ZelXmlMetaAttribute*>(kept.Get())->Owner(), nullptr);
}

// Having no storage means having no path, yet loading on demand succeeds and leaves an empty,
// unchanged class. An explicit Load or a Commit on such a class fails instead.
TEST_F(ClassPersistenceTest, ClassWithoutStorageLoadsAsAnEmptyClass) {
  ComPtr<ZelXmlClass> clazz;
  zelxml::CreateObject(&clazz);
  EXPECT_FALSE(clazz->IsLoaded());
  std::u16string path;
  EXPECT_EQ(clazz->ClassFilePath(&path), E_FAIL);
  EXPECT_EQ(clazz->EnsureLoaded(), S_OK);
  EXPECT_TRUE(clazz->IsLoaded());
  EXPECT_EQ(clazz->IsDirty(), S_FALSE);
}

// Used both for the shell and in the text of its file, so the two agree on the id unless a test
// changes one of them.
constexpr GUID kPumpId = {0x9E1D0C3B, 0x1A2B, 0x4C5D, {0x8E, 0x9F, 0, 1, 2, 3, 4, 5}};

class ClassLoadingTest : public zeltest::ClassFileFixture {
 protected:
  ComPtr<ZelXmlClass> PumpShell() {
    ComPtr<ZelXmlClass> pump = Shell(u"Pump");
    pump->MutableFields().class_id = kPumpId;
    return pump;
  }

  // A Pump file with a neo id and one i32 meta-attribute, id 1.
  std::string PumpFile(const std::string& name, int neo_id) {
    // The string is allocated for the caller and must be released with zelFree; its text is copied
    // into the file first.
    char* id = zelGuidToString(kPumpId);
    // The name is a parameter so that a test can write a file that disagrees with its class. Tests
    // splice extra markup in at the base element and at the closing tags of meta-attributes, class
    // and zel. If one of those marks is no longer in this text, find returns npos and replace
    // throws.
    std::string file = "<zel><class id='" + std::string(id) + "' neoid='" + std::to_string(neo_id) +
                       "'><name>" + name +
                       "</name><base/><meta-attributes><meta-attribute id='1'><name>Flow</name>"
                       "<type>i32</type><storage>dynamic</storage><comment/></meta-attribute>"
                       "</meta-attributes></class></zel>";
    zelFree(id);
    return file;
  }

  // PumpFile with count objects of the class in its objects element, then
  // the markup more.
  std::string PumpFileWithObjects(int count, const std::string& more) {
    char* id = zelGuidToString(kPumpId);
    std::string objects = "<objects>";
    for (int i = 0; i < count; ++i) {
      char object_id[40];
      // Zero padding to twelve digits gives each object its own id of the usual length: i = 7 ends
      // in 000000000007. The 36 characters and the terminator fit in the 40 bytes.
      std::snprintf(object_id, sizeof object_id, "0a0a0a0a-0000-4000-8000-%012d", i);
      objects +=
          "<object id='" + std::string(object_id) + "' class='" + id +
          "'><attributes><attribute id='1'><i32>1</i32></attribute></attributes></object>\r\n";
    }
    zelFree(id);
    std::string file = PumpFile("Pump", 3);
    // The objects follow the class element, and the extra markup comes after all of them, so
    // whatever is wrong in it is met last.
    file.replace(file.find("</zel>"), 0, objects + more + "</objects>");
    return file;
  }

  std::u16string Path(const std::string& name) const { return comrt::Utf8ToUtf16(dir_.File(name)); }

  std::vector<std::string> DirectoryEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator has no fixed order. Sorting makes exact comparisons possible, and these
    // also reveal any stray file that a save leaves behind.
    std::sort(names.begin(), names.end());
    return names;
  }

  // GetAccess as a process without the powers of root, which may write any
  // file whatever its mode.
  static ULONG AccessUnprivileged(ZelXmlClass* clazz) {
    if (geteuid() != 0) {
      ULONG access = 0;
      EXPECT_EQ(clazz->GetAccess(&access), S_OK);
      return access;
    }
    // Giving up root cannot be undone in this process, and later tests may need it, so only a
    // child does so.
    pid_t child = fork();
    if (child == 0) {
      // The group has to change first, because after setuid the process may no longer change it.
      // The child leaves through _exit so that it does not run the exit handlers inherited from
      // the test program.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
      ULONG access = 0;
      // The exit status carries the access value back to the parent. 100 means the identity could
      // not be changed, 101 that GetAccess failed, and 102 below that the child did not exit
      // normally; each then shows up as the value the caller compares.
      _exit(clazz->GetAccess(&access) == S_OK ? static_cast<int>(access) : 101);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? static_cast<ULONG>(WEXITSTATUS(status)) : 102;
  }
};

TEST_F(ClassLoadingTest, ClassFilePathRefusesNamesOutsideTheDirectory) {
  struct Case {
    std::u16string name;
    HRESULT status;
  };
  // Letters beyond ASCII are accepted. The empty name, the dot names, both kinds of slash and
  // control characters, U+009F among them, are refused. The name with an embedded NUL needs its
  // explicit length of 3; built from the bare literal it would end at the NUL and become the
  // acceptable name "a".
  const Case kCases[] = {
      {u"Pump", S_OK},   {u"Pump \u00E9", S_OK}, {u"", E_FAIL},
      {u".", E_FAIL},    {u"..", E_FAIL},        {u"../Pump", E_FAIL},
      {u"a/b", E_FAIL},  {u"a\\b", E_FAIL},      {std::u16string(u"a\0b", 3), E_FAIL},
      {u"a\rb", E_FAIL}, {u"\u009F", E_FAIL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(c.name));
    ComPtr<ZelXmlClass> clazz = storage().Define(c.name);
    std::u16string path;
    EXPECT_EQ(clazz->ClassFilePath(&path), c.status);
    LPOLESTR current = nullptr;
    EXPECT_EQ(clazz->GetCurFile(&current), c.status);
    if (SUCCEEDED(c.status)) {
      EXPECT_EQ(path, Path("") + c.name + u".xml");  // the directory, "/", name, ".xml"
      EXPECT_EQ(zeltest::Take(current), path);
    } else {
      EXPECT_EQ(clazz->Commit(nullptr), E_FAIL);
    }
  }
  // The accepted names were only asked for their path and the refused ones failed to commit, so
  // nothing may have been written.
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{}));
  // A storage without a file yet has no directory for its classes.
  StorageDouble& unsaved = AddStorage();
  unsaved.file_name.clear();
  ComPtr<ZelXmlClass> clazz = unsaved.Define(u"Pump");
  std::u16string path;
  EXPECT_EQ(clazz->ClassFilePath(&path), E_FAIL);
  EXPECT_EQ(clazz->Commit(nullptr), E_FAIL);
  ULONG access = 0;
  // Access is still read-write when there is no path to look at, although Commit fails.
  EXPECT_EQ(clazz->GetAccess(&access), S_OK);
  EXPECT_EQ(access, kZelAccessReadWrite);
}

TEST_F(ClassLoadingTest, ShellReadsItsFileOnFirstNeedAfterItsBase) {
  ComPtr<ZelXmlClass> machine = Shell(u"Machine");
  ComPtr<ZelXmlClass> pump = Shell(u"Pump", u"Machine");
  pump->MutableFields().class_id = kPumpId;
  char* machine_id = zelGuidToString(machine->Fields().class_id);
  WriteClassFile("Machine", "<zel><class id='" + std::string(machine_id) +
                                "'><name>Machine</name><base/><meta-attributes>"
                                "<meta-attribute id='1'><name>Flow</name><type>i32</type>"
                                "<storage>dynamic</storage><comment/></meta-attribute>"
                                "</meta-attributes></class></zel>");
  zelFree(machine_id);
  // Pump repeats the base's attribute 1 (with a class-level value of its
  // type, which stays) and adds 2.
  std::string pump_file = PumpFile("Pump", 30);
  // The 7 is the length of the text "<base/>", which is replaced whole.
  pump_file.replace(pump_file.find("<base/>"), 7, "<base>Machine</base>");
  pump_file.replace(pump_file.find("</meta-attributes>"), 0,
                    "<meta-attribute id='2'><name>Speed</name><type>f64</type>"
                    "<storage>dynamic</storage><comment/></meta-attribute>");
  pump_file.replace(pump_file.find("</class>"), 0,
                    "<attributes><attribute id='1'><i32>7</i32></attribute></attributes>");
  WriteClassFile("Pump", pump_file);

  // The shell already knows its id, name, locality and base, so these four calls must answer
  // without reading either file.
  GUID id = GUID_NULL;
  EXPECT_EQ(pump->GetID(&id), S_OK);
  LPOLESTR name = nullptr;
  EXPECT_EQ(pump->GetName(&name), S_OK);
  EXPECT_EQ(zeltest::Take(name), u"Pump");
  zelLocality locality = zelExternal;
  EXPECT_EQ(pump->GetLocality(&locality), S_OK);
  ComPtr<IzelClass> base;
  EXPECT_EQ(pump->GetBaseClass(base.Out()), S_OK);
  EXPECT_FALSE(pump->IsLoaded());
  EXPECT_FALSE(machine->IsLoaded());

  LONG neo_id = 0;
  // This is the first call that needs the file. The base is loaded along with it, since the
  // definitions in Pump's file are checked against those of Machine.
  EXPECT_EQ(pump->GetNeoID(&neo_id), S_OK);
  EXPECT_EQ(neo_id, 30);
  EXPECT_TRUE(machine->IsLoaded());
  ASSERT_EQ(pump->DefinitionList().size(), 1u);  // the repeated definition is dropped
  EXPECT_EQ(pump->DefinitionList()[0]->Fields().id, 2u);
  ComPtr<IzelMetaAttribute> flow;
  ASSERT_EQ(pump->GetMetaAttribute(1, flow.Out()), S_OK);
  EXPECT_EQ(static_cast<ZelXmlMetaAttribute*>(flow.Get()), machine->DefinitionList()[0].Get());
  EXPECT_EQ(zeltest::AttributeIds(pump.Get()), (std::vector<ULONG>{1, 2}));
  LONG flow_value = 0;
  EXPECT_EQ(pump->GetI32(1, &flow_value), S_OK);
  // The value comes from Pump's file although its definition of attribute 1 was dropped: the base
  // has the same type, i32, so the value still fits.
  EXPECT_EQ(flow_value, 7);
  EXPECT_TRUE(zeltest::HasLine(Report(pump.Get()),
                               u"Pump.xml: metaattribute Flow: attribute 1 repeats the id of an "
                               u"attribute of its base class Machine, whose definition holds; this "
                               u"one is dropped"));
  // Loading leaves the class unchanged even though a repeated definition was dropped, whereas a
  // direct call to ReconcileValues marks it as changed.
  EXPECT_EQ(pump->IsDirty(), S_FALSE);
}

// The class's file is not read without its base chain, and every loading
// operation fails until the base is there; the file is never written over.
TEST_F(ClassLoadingTest, BaseThatCannotBeFoundFailsEveryLoadUntilItIsThere) {
  ComPtr<ZelXmlClass> pump = PumpShell();
  pump->MutableFields().base_class_name = u"Nowhere";
  const std::string file = PumpFile("Pump", 3);
  WriteClassFile("Pump", file);
  LONG neo_id = -1;
  // The second round shows that the first failure did not count as a load; otherwise the class
  // would answer as an empty one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(pump->GetNeoID(&neo_id), E_FAIL);
    EXPECT_FALSE(pump->IsLoaded());
    EXPECT_EQ(pump->LoadFailure(), E_FAIL);
  }
  EXPECT_EQ(pump->Load(Path("Pump.xml").c_str(), 0), E_FAIL);  // nor when asked directly
  EXPECT_TRUE(pump->DefinitionList().empty());
  EXPECT_TRUE(zeltest::HasLine(Report(pump.Get()), u"base class Nowhere cannot be loaded"));
  // An unchanged class is refused by Commit anyway, so it is marked as changed to show that the
  // failed load alone blocks the write.
  pump->MarkDirty(true);
  EXPECT_EQ(pump->Commit(nullptr), E_FAIL);
  EXPECT_EQ(zeltest::ReadFile(ClassFile("Pump")), file);

  // Once the storage has a class of that name, the next getter tries the load again and succeeds,
  // with no reset in between.
  storage().Define(u"Nowhere");
  EXPECT_EQ(pump->GetNeoID(&neo_id), S_OK);
  EXPECT_EQ(neo_id, 3);
  EXPECT_EQ(pump->LoadFailure(), S_OK);
}

// A file that is not UTF-8 as it stands is found out only at the run that
// holds the first byte beyond it; the objects read before are read again
// from the whole file, once each.
TEST_F(ClassLoadingTest, FileFoundLateNotToBeUtf8IsReadWholeOnce) {
  ComPtr<ZelXmlClass> pump = PumpShell();
  char* id = zelGuidToString(kPumpId);
  // The byte E9 starts a multi-byte sequence in UTF-8, but a slash follows it, so the text is not
  // valid UTF-8. It sits behind 5000 good objects, in an element of one more object, so it is
  // reached only after earlier runs have produced objects.
  WriteClassFile("Pump", PumpFileWithObjects(5000,
                                             "<object id='0b0b0b0b-0000-4000-8000-"
                                             "000000000000' class='" +
                                                 std::string(id) + "'><caf\xE9/></object>"));
  zelFree(id);
  EXPECT_EQ(pump->Load(Path("Pump.xml").c_str(), 0), S_OK);
  EXPECT_EQ(pump->LoadFailure(), S_OK);
  // That is 5000 objects plus the one holding the odd byte. Objects kept from the first attempt
  // would make the count larger.
  EXPECT_EQ(pump->Owned().size(), 5001u);
  EXPECT_EQ(Report(pump.Get()), std::vector<std::u16string>{});
}

TEST_F(ClassLoadingTest, RejectedFileLeavesTheClassEmptyAndIsReadAgain) {
  ComPtr<ZelXmlClass> pump = PumpShell();
  // The file is well-formed but names the class Valve while the shell is called Pump, which gets
  // the whole file rejected.
  const std::string rejected = PumpFile("Valve", 3);
  WriteClassFile("Pump", rejected);
  LONG neo_id = -1;
  // The getter itself succeeds and hands out the empty class's 0; the rejection shows only in
  // LoadFailure and in the report.
  EXPECT_EQ(pump->GetNeoID(&neo_id), S_OK);
  EXPECT_EQ(neo_id, 0);
  EXPECT_FALSE(pump->IsLoaded());
  EXPECT_TRUE(pump->DefinitionList().empty());
  EXPECT_TRUE(pump->Values().empty());
  EXPECT_EQ(pump->LoadFailure(), E_FAIL);
  EXPECT_TRUE(zeltest::HasLine(Report(pump.Get()), u"file: rejected (0x80004005)"));
  EXPECT_EQ(pump->Save(Path("Pump.xml").c_str(), TRUE), E_FAIL);
  EXPECT_EQ(zeltest::ReadFile(ClassFile("Pump")), rejected);

  // The rejected class stayed unloaded, so the next getter reads the file again. Success clears
  // both the earlier failure and its report lines.
  WriteClassFile("Pump", PumpFile("Pump", 7));
  EXPECT_EQ(pump->GetNeoID(&neo_id), S_OK);
  EXPECT_EQ(neo_id, 7);
  EXPECT_TRUE(pump->IsLoaded());
  EXPECT_EQ(pump->DefinitionList().size(), 1u);
  EXPECT_EQ(pump->LoadFailure(), S_OK);
  EXPECT_EQ(Report(pump.Get()), std::vector<std::u16string>{});
}

// What a rejected load forgets includes the objects read from the file.
TEST_F(ClassLoadingTest, ResetContentReleasesTheObjectsOfTheFile) {
  ComPtr<ZelXmlClass> pump = PumpShell();
  char* id = zelGuidToString(kPumpId);
  std::string file = PumpFile("Pump", 3);
  file.replace(file.find("</zel>"), 0,
               "<objects><object id='0a0a0a0a-0000-4000-8000-000000000001' class='" +
                   std::string(id) + "'/></objects>");
  zelFree(id);
  WriteClassFile("Pump", file);
  ASSERT_EQ(pump->EnsureLoaded(), S_OK);
  ASSERT_EQ(pump->Owned().size(), 1u);
  // An object read from the file is held by its class and also entered in the storage, so the
  // reset has to take it out of both.
  ASSERT_EQ(storage().objects.size(), 1u);
  ASSERT_EQ(pump->ResetContent(), S_OK);
  EXPECT_TRUE(pump->Owned().empty());
  EXPECT_TRUE(storage().objects.empty());
}

TEST_F(ClassLoadingTest, MissingFileLeavesTheClassLoadedAndEmpty) {
  ComPtr<ZelXmlClass> pump = PumpShell();
  ComPtr<IzelMetaAttributeEx> meta;
  // Defining an attribute loads the class first. A file that does not exist is no failure: the
  // class counts as loaded and may be saved later.
  ASSERT_EQ(pump->DefineAttribute(1, u"Flow", zelI32Type, zelDynamicStorage, 0, meta.Out()), S_OK);
  EXPECT_TRUE(pump->IsLoaded());
  EXPECT_EQ(pump->LoadFailure(), S_OK);
  EXPECT_EQ(Report(pump.Get()), std::vector<std::u16string>{});
  ASSERT_EQ(pump->Commit(nullptr), S_OK);
  EXPECT_EQ(pump->IsDirty(), S_FALSE);
  // A second storage on the same directory gives a class that knows nothing of the first, so the
  // definition it finds can only come from the committed file.
  ComPtr<ZelXmlClass> read = ShellLike(AddStorage(), *pump);
  ASSERT_EQ(read->EnsureLoaded(), S_OK);
  EXPECT_EQ(read->DefinitionList().size(), 1u);
}

// A file that exists but cannot be read is never replaced by the empty
// class it left, whatever that class does afterwards.
TEST_F(ClassLoadingTest, UnreadableFileIsNeverWrittenOver) {
  struct Case {
    const char* name;
    bool directory;
    std::string broken;
    HRESULT status;
  };
  // Objects are parsed a run at a time: a fault far into them comes after
  // objects of the runs before it were made.
  const std::string late_fault =
      PumpFileWithObjects(5000, "<object><attributes></attributez></object>");
  // The first 80 characters of a file end before its class element is closed. The second case
  // breaks only after 5000 good objects, and the third puts a directory where the file should be.
  const Case kCases[] = {
      {"not well-formed", false, PumpFile("Pump", 3).substr(0, 80), HRESULT_INVALID_DATA},
      {"not well-formed after many objects", false, late_fault, HRESULT_INVALID_DATA},
      {"a directory", true, "", E_ACCESSDENIED},
  };
  {
    // The fault is found when the runs before it have been read.
    std::unique_ptr<zelxml::XmlSplitDocument> document;
    // Checks the premise of the second case: at least two runs must parse before the fault
    // appears. If the run size grew until the fault fell into the first run, that case would no
    // longer test the removal of objects already made.
    ASSERT_EQ(zelxml::XmlSplitDocument::Parse(late_fault, "late.xml", "OBJECTS",
                                              zelxml::XmlSplitDocument::kRunBytes, &document),
              S_OK);
    zelxml::XmlChildren run = document->Root().Children();
    ASSERT_EQ(document->NextRun(&run), S_OK);
    ASSERT_EQ(document->NextRun(&run), S_OK);
    HRESULT hr = S_OK;
    while ((hr = document->NextRun(&run)) == S_OK) {
    }
    ASSERT_EQ(hr, HRESULT_INVALID_DATA);
    // The failed parse may leave an error object on this thread; clearing it keeps it out of the
    // cases below.
    SetErrorInfo(0, nullptr);
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own storage, so no objects or failure states carry over, while the class
    // file stays at the same path.
    StorageDouble& store = AddStorage();
    ComPtr<ZelXmlClass> pump = Shell(store, u"Pump");
    pump->MutableFields().class_id = kPumpId;
    const std::string& broken = c.broken;
    if (c.directory) {
      ASSERT_EQ(mkdir(ClassFile("Pump").c_str(), 0755), 0);
    } else {
      WriteClassFile("Pump", broken);
    }
    ComPtr<IzelMetaAttributeEx> meta;
    // The load attempted here fails, but the call still succeeds on an empty class. Unlike a
    // rejected file, an unreadable one leaves the class loaded, and LoadFailure keeps the status
    // that later blocks saving.
    ASSERT_EQ(pump->DefineAttribute(1, u"Flow", zelI32Type, zelDynamicStorage, 0, meta.Out()),
              S_OK);
    EXPECT_TRUE(pump->IsLoaded());
    LONG flow = -1;
    EXPECT_EQ(pump->GetI32(1, &flow), S_OK);
    EXPECT_EQ(pump->IsDirty(), S_OK);
    EXPECT_EQ(pump->LoadFailure(), c.status);
    EXPECT_TRUE(zeltest::HasLine(Report(pump.Get()), u"file: cannot be read"));
    EXPECT_TRUE(pump->Owned().empty());
    // Objects made from the runs before the fault must be gone from the storage as well as from
    // the class.
    EXPECT_TRUE(store.objects.empty());
    EXPECT_EQ(pump->DefinitionList().size(), 1u);  // the one defined above, kept

    // The class is loaded and changed, so the refusal comes from the remembered failure, whose
    // status is returned. Saving under another name is refused too, and the change stays marked.
    EXPECT_EQ(pump->Commit(nullptr), c.status);
    EXPECT_EQ(pump->Save(Path("Pump.xml").c_str(), TRUE), c.status);
    EXPECT_EQ(pump->Save(Path("Elsewhere.xml").c_str(), TRUE), c.status);
    EXPECT_EQ(pump->IsDirty(), S_OK);
    if (c.directory) {
      EXPECT_TRUE(std::filesystem::is_directory(ClassFile("Pump")));
    } else {
      EXPECT_EQ(zeltest::ReadFile(ClassFile("Pump")), broken);
    }
    EXPECT_FALSE(std::filesystem::exists(ClassFile("Elsewhere")));
    // Clears the path for the next case; remove also deletes a directory when it is empty, as this
    // one is.
    std::filesystem::remove(ClassFile("Pump"));
  }
}

TEST_F(ClassLoadingTest, SaveWritesChangedLoadedClassesOnly) {
  ComPtr<ZelXmlClass> pump = storage().Define(u"Pump");  // complete and changed
  ComPtr<IPersistFile> file;
  ASSERT_EQ(pump.As(&file), S_OK);
  EXPECT_EQ(file->IsDirty(), S_OK);
  ASSERT_EQ(pump->Commit(nullptr), S_OK);
  EXPECT_EQ(file->IsDirty(), S_FALSE);
  EXPECT_EQ(pump->Commit(nullptr), E_FAIL);  // unchanged
  EXPECT_EQ(file->Save(Path("Pump.xml").c_str(), FALSE), E_FAIL);
  ASSERT_EQ(pump->SetDescription(u"changed"), S_OK);
  EXPECT_EQ(file->IsDirty(), S_OK);
  EXPECT_EQ(file->Save(Path("Copy.xml").c_str(), FALSE), S_OK);
  EXPECT_EQ(file->IsDirty(), S_FALSE);
  EXPECT_NE(zeltest::ReadFile(ClassFile("Copy")).find("<comment>changed</comment>"),
            std::string::npos);
  LPOLESTR current = nullptr;
  ASSERT_EQ(file->GetCurFile(&current), S_OK);
  EXPECT_EQ(zeltest::Take(current), Path("Pump.xml"));  // the other name is not kept

  // Revert reads nothing again once loaded.
  WriteClassFile("Pump", "not even XML");
  EXPECT_EQ(pump->Revert(), S_OK);
  EXPECT_EQ(pump->Fields().description, u"changed");

  ComPtr<ZelXmlClass> shell = Shell(u"Unsaved");
  ComPtr<IPersistFile> shell_file;
  ASSERT_EQ(shell.As(&shell_file), S_OK);
  // Marked as changed so that the refusal can only be due to the class not being loaded.
  shell->MarkDirty(true);
  EXPECT_EQ(shell_file->Save(Path("Unsaved.xml").c_str(), FALSE), E_FAIL);  // not loaded

  EXPECT_EQ(file->Load(nullptr, 0), E_POINTER);
  EXPECT_EQ(file->Save(nullptr, FALSE), E_POINTER);
  EXPECT_EQ(file->SaveCompleted(nullptr), E_POINTER);
  // The pointer is checked before the call is turned down as not implemented, so null and a valid
  // path give different codes; GetClassID does the same.
  EXPECT_EQ(file->SaveCompleted(Path("Pump.xml").c_str()), E_NOTIMPL);
  EXPECT_EQ(file->GetCurFile(nullptr), E_POINTER);
  CLSID clsid;
  EXPECT_EQ(file->GetClassID(nullptr), E_POINTER);
  EXPECT_EQ(file->GetClassID(&clsid), E_NOTIMPL);
}

TEST_F(ClassLoadingTest, ClassWithoutStorageCannotLoadAFile) {
  ComPtr<ZelXmlClass> loose;
  ASSERT_EQ(zelxml::CreateObject(&loose), S_OK);
  // A good file is in place, so the failures below come from the class and not from the file.
  WriteClassFile("Pump", PumpFile("Pump", 3));
  EXPECT_EQ(loose->Load(Path("Pump.xml").c_str(), 0), E_FAIL);  // its name is empty
  EXPECT_EQ(loose->Commit(nullptr), E_FAIL);
  LPOLESTR current = nullptr;
  EXPECT_EQ(loose->GetCurFile(&current), E_FAIL);
}

TEST_F(ClassLoadingTest, FailedWritesKeepTheFileAndTheChange) {
  // The storage's directory is a file.
  ASSERT_TRUE(zeltest::WriteFile(dir_.File("plain"), "x"));
  StorageDouble& misplaced = AddStorage();
  // One component of this path is a regular file, so nothing can be created beneath it.
  misplaced.file_name = Path("plain/index.xml");
  ComPtr<ZelXmlClass> lost = misplaced.Define(u"Pump");
  EXPECT_TRUE(FAILED(lost->Commit(nullptr)));
  EXPECT_EQ(lost->IsDirty(), S_OK);

  // The file system refuses to grow the file.
  ComPtr<ZelXmlClass> pump = storage().Define(u"Pump");
  ASSERT_EQ(pump->Commit(nullptr), S_OK);
  const std::string saved = zeltest::ReadFile(ClassFile("Pump"));
  // The description alone is 65536 characters, far beyond the 1024 bytes the child is allowed to
  // write.
  ASSERT_EQ(pump->SetDescription(std::u16string(64 * 1024, u'x').c_str()), S_OK);
  // The limit applies to a whole process and its hard part is lowered too, so it is set in a child
  // to spare the remaining tests.
  pid_t child = fork();
  if (child == 0) {
    // By default this signal ends a process that exceeds the limit. When it is ignored the write
    // returns an error instead, which Commit can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {1024, 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    const HRESULT hr = pump->Commit(nullptr);
    // Exits with 0 only if Commit reports a full medium and the class still counts as changed, so
    // that the save can be tried again.
    _exit(hr == STG_E_MEDIUMFULL && pump->IsDirty() == S_OK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The earlier content must survive in full; a save that truncated the file before writing would
  // have lost it.
  EXPECT_EQ(zeltest::ReadFile(ClassFile("Pump")), saved);
  // Besides the class file, only the file made at the start of the test may be there, so a failed
  // save leaves no partial file behind.
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"Pump.xml", "plain"}));
}

TEST_F(ClassLoadingTest, AccessFollowsTheFiles) {
  // The child runs under another user id and must be able to pass through the directory to see the
  // files in it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ComPtr<ZelXmlClass> pump = storage().Define(u"Pump");
  EXPECT_EQ(AccessUnprivileged(pump.Get()), kZelAccessReadWrite);  // neither file exists
  ASSERT_EQ(pump->Commit(nullptr), S_OK);
  // The child is neither the owner nor in the group, so the permissions for others decide what it
  // may do.
  ASSERT_EQ(chmod(ClassFile("Pump").c_str(), 0666), 0);
  EXPECT_EQ(AccessUnprivileged(pump.Get()), kZelAccessReadWrite);
  ASSERT_EQ(chmod(ClassFile("Pump").c_str(), 0444), 0);
  EXPECT_EQ(AccessUnprivileged(pump.Get()), kZelAccessRead);
  ASSERT_EQ(chmod(ClassFile("Pump").c_str(), 0666), 0);
  // The class file is writable again here, so the read-only index is what reduces the access to
  // reading.
  ASSERT_TRUE(zeltest::WriteFile(dir_.File("index.xml"), "<zel/>"));
  ASSERT_EQ(chmod(dir_.File("index.xml").c_str(), 0444), 0);
  EXPECT_EQ(AccessUnprivileged(pump.Get()), kZelAccessRead);

  ComPtr<ZelXmlClass> external = storage().Define(u"Library");
  external->MarkExternal();
  ULONG access = 0;
  EXPECT_EQ(external->GetAccess(&access), S_OK);
  EXPECT_EQ(access, kZelAccessRead);
  EXPECT_EQ(external->GetAccess(nullptr), E_POINTER);
}

TEST_F(ClassLoadingTest, LoadReportHandsOutItsLines) {
  ComPtr<ZelXmlClass> pump = PumpShell();
  std::string file = PumpFile("Pump", 3);
  file.replace(file.find("</class>"), 0, "<attributes><a/><b/></attributes>");
  WriteClassFile("Pump", file);
  ASSERT_EQ(pump->EnsureLoaded(), S_OK);
  ComPtr<IzelLoadReport> report;
  ASSERT_EQ(pump.As(&report), S_OK);
  ULONG n = 0;
  // The count pointer is required in every call, and asking for one or more lines also needs an
  // array. Asking for none returns just the total.
  EXPECT_EQ(report->GetSkippedElements(0, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(report->GetSkippedElements(1, nullptr, &n), E_POINTER);
  ASSERT_EQ(report->GetSkippedElements(0, nullptr, &n), S_OK);
  EXPECT_EQ(n, 2u);
  LPOLESTR lines[3] = {};
  // There is room for three lines but only one is requested. One slot is filled, the count still
  // gives the total of 2, and the second slot keeps its null.
  ASSERT_EQ(report->GetSkippedElements(1, lines, &n), S_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(zeltest::Take(lines[0]),
            Path("Pump.xml") + u": zel/class/attributes/a[1]: not an attribute element");
  EXPECT_EQ(lines[1], nullptr);

  // A file of nothing but bad elements: the first lines, then a count.
  ComPtr<ZelXmlClass> flood = Shell(AddStorage(), u"Pump");
  flood->MutableFields().class_id = kPumpId;
  std::string elements;
  // The report stops at 1000 lines and sums up the rest: 1005 bad elements give 1000 lines and a
  // last one for the other 5, hence 1001. Elements are numbered from 1, so index 999 holds
  // a[1000].
  for (int i = 0; i < 1005; ++i) elements += "<a/>";
  file = PumpFile("Pump", 3);
  file.replace(file.find("</class>"), 0, "<attributes>" + elements + "</attributes>");
  WriteClassFile("Pump", file);
  ASSERT_EQ(flood->EnsureLoaded(), S_OK);
  const std::vector<std::u16string> flooded = Report(flood.Get());
  ASSERT_EQ(flooded.size(), 1001u);
  EXPECT_EQ(flooded[999],
            Path("Pump.xml") + u": zel/class/attributes/a[1000]: not an attribute element");
  EXPECT_EQ(flooded[1000], Path("Pump.xml") + u": file: 5 more elements skipped");
}

}  // namespace
