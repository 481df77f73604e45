// The index file: the writer's exact bytes (golden file) and what the
// reader hands to its target for each shape of file, including the damaged
// ones.
#include "persist/index_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "tests/support/module_test.h"
#include "tests/support/test_support.h"
#include "zelutils/zelutils.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using zelxml::BaseStorageLine;
using zelxml::GeneratorSettings;
using zelxml::IndexContents;
using zelxml::XmlDocument;
using zelxml::XmlOutput;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlEnumerationEx;

GUID Guid(const char* text) { return zelGuidFromString(text); }
std::string U8(std::u16string_view text) { return comrt::Utf16ToUtf8(text); }

// These ids also stand as text in the test inputs, and the golden file is compared with output
// written from them, so changing one means changing those texts and that file as well.
const GUID kStorageId = Guid("5e000000-0000-0000-0000-000000000001");
const GUID kBaseId = Guid("5e000000-0000-0000-0000-0000000000b1");
const GUID kColors = Guid("e0000000-0000-0000-0000-000000000001");
const GUID kPump = Guid("c0000000-0000-0000-0000-000000000001");
const GUID kBigPump = Guid("c0000000-0000-0000-0000-000000000002");

using IndexFileTest = ModuleTest;

// Makes a class object with just the three fields set here: its id, its name and the name of its
// base class. The check is EXPECT because the ASSERT macros need a function that returns void.
ComPtr<ZelXmlClass> Shell(const GUID& id, const std::u16string& name,
                          const std::u16string& base_name) {
  ComPtr<ZelXmlClass> clazz;
  EXPECT_EQ(zelxml::CreateObject(&clazz), S_OK);
  clazz->MutableFields().class_id = id;
  clazz->MutableFields().name = name;
  clazz->MutableFields().base_class_name = base_name;
  return clazz;
}

// Fills every part of an IndexContents by hand, writes it to an XmlOutput that was never given a
// file, and compares the collected bytes with the stored ones. Any change of spacing, order or
// escaping in the writer shows up here.
TEST_F(IndexFileTest, WriterGivesTheGoldenBytes) {
  // The texts carry an ampersand, angle brackets, a letter outside ASCII, a carriage return and an
  // empty string, so the golden bytes also fix how each of these is written.
  GeneratorSettings generator{u"plant.h", u"plant & co.cpp", u"<constants>.h", u"", u"Zel\u00E9\r"};
  zelxml::EnumerationsById enumerations;
  ComPtr<ZelXmlEnumerationEx> colors;
  ASSERT_EQ(zelxml::CreateObject(&colors), S_OK);
  colors->SetId(kColors);
  colors->SetName(u"Colors");
  colors->MutableMembers() = {{u"Red", 1}, {u"Blue", -2}};
  enumerations.emplace(kColors, colors);
  zelxml::ClassesById classes;
  // Entered against the order of their ids, the derived class before its base, so that the golden
  // bytes also settle the order in which the two are written.
  classes.emplace(kBigPump, Shell(kBigPump, u"BigPump", u"Pump"));
  classes.emplace(kPump, Shell(kPump, u"Pump", u""));

  IndexContents contents;
  contents.version = -3;
  contents.storage_id = kStorageId;
  // Contents takes the generator, enumerations and classes by pointer, so these locals have to
  // live until WriteIndexFile has returned.
  contents.generator = &generator;
  // The two forms of a base storage line: one known by its id with an empty location, the other
  // with the null id and a location that needs escaping.
  contents.base_storages = {BaseStorageLine{kBaseId, u""},
                            BaseStorageLine{GUID_NULL, u"lib/valves & fittings.xml"}};
  contents.enumerations = &enumerations;
  contents.classes = &classes;
  XmlOutput out;
  zelxml::WriteIndexFile(contents, &out);
  // The result of the writing is taken from the output's status, so it is checked before the bytes
  // are compared.
  ASSERT_EQ(out.status(), S_OK);
  EXPECT_EQ(out.bytes(), ReadFile(DataFile("storage/index_golden.xml")));
}

// Records what the reader hands over.
class RecordingTarget final : public zelxml::IndexTarget {
 public:
  void SetIndexVersion(LONG value) override { version = value; }
  void SetIndexId(const GUID& value) override { id = value; }
  void SetGenerator(GeneratorSettings settings) override {
    generator_set = true;
    generator = std::move(settings);
  }
  // Counted rather than flagged, so that a test can tell no call, one call, and one call for each
  // path apart.
  void ClearBaseStorages() override { ++clears; }
  // The location is recorded before the result is chosen, so a refused one still shows up in
  // bases. The name refused.xml lets a test make this step fail without any real storage.
  HRESULT AddBaseStorage(std::u16string_view location, const GUID&) override {
    bases.push_back(U8(location));
    return location == u"refused.xml" ? E_ACCESSDENIED : S_OK;
  }
  // Refuses an item whose id or name is already held, before recording anything, so a repeated
  // item leaves one entry in items. Names are compared exactly, letter case included.
  HRESULT AddClassShell(std::u16string_view name, const GUID& class_id,
                        std::u16string_view base_name) override {
    for (const Item& item : items) {
      if (item.id == class_id || item.name == U8(name)) return ZEL_E_CLASSALREADYDEFINED;
    }
    items.push_back({U8(name), class_id, U8(base_name)});
    return S_OK;
  }
  HRESULT AddEnumeration(ZelXmlEnumerationEx* enumeration) override {
    enumerations.push_back(U8(enumeration->Name()));
    return S_OK;
  }

  struct Item {
    std::string name;
    GUID id;
    std::string base;
  };
  // A start value that no test expects. A reader that never handed over a version would fail even
  // the cases that expect 0.
  LONG version = 12345;
  GUID id = GUID_NULL;
  // Tells settings that were never handed over from settings handed over with empty texts.
  bool generator_set = false;
  GeneratorSettings generator;
  int clears = 0;
  std::vector<std::string> bases;
  std::vector<Item> items;
  std::vector<std::string> enumerations;
};

// Reads text as the index /store/index.xml; *report (when given) gets the
// lines of the log joined by newlines.
HRESULT ReadText(const std::string& text, RecordingTarget* target, std::string* report = nullptr) {
  std::unique_ptr<XmlDocument> document;
  HRESULT hr = XmlDocument::Parse(text, "index.xml", &document);
  // A text that does not parse returns here, before the report is touched, so *report then keeps
  // what it held.
  if (FAILED(hr)) return hr;
  zelxml::SkipLog log(u"/store/index.xml");
  hr = zelxml::ReadIndexFile(*document, u"/store/index.xml", target, &log);
  if (report) {
    report->clear();
    // Each line gets its own newline, the last one too, which is why the expected reports in the
    // tests end with one.
    for (const std::u16string& line : log.TakeLines()) *report += U8(line) + "\n";
  }
  return hr;
}

// Five different one-letter texts, so that two swapped fields change the joined string "hsclp"
// that the whole-index test compares.
const char kGenerator[] =
    "<generator><header>h</header><source>s</source><constants>c</constants>"
    "<library>l</library><prefix>p</prefix></generator>";

TEST_F(IndexFileTest, ReaderTakesTheVersionAndTheIdOfTheRoot) {
  // Leading spaces and a plus sign are accepted and reading stops at the first character that is
  // no digit, so '  +7x' gives 7. The number 4294967295 has the 32 bits of -1. Numbers far out of
  // range give -1 for either sign; this is not plain truncation, since the low 32 bits of
  // 99999999999 would be 1215752191.
  const struct {
    const char* attributes;
    LONG version;
  } kVersions[] = {
      {"version='12'", 12},          {"version='-3'", -3},           {"", 0},
      {"version='  +7x'", 7},        {"version='abc'", 0},           {"version='4294967295'", -1},
      {"version='99999999999'", -1}, {"version='-99999999999'", -1}, {"VERSION='8'", 8},
  };
  for (const auto& entry : kVersions) {
    SCOPED_TRACE(entry.attributes);
    RecordingTarget target;
    // These documents have a root and no sections, so the S_OK comes from the reading of the id,
    // which is a valid one here.
    EXPECT_EQ(ReadText(std::string("<index ") + entry.attributes +
                           " id='5e000000-0000-0000-0000-000000000001'/>",
                       &target),
              S_OK);
    EXPECT_EQ(target.version, entry.version);
    EXPECT_EQ(target.id, kStorageId);
  }
  // Without an id, or with the null id, a new one is made; an index without
  // the three sections reports how the id was read.
  const struct {
    const char* text;
    HRESULT status;
  } kIds[] = {{"<index/>", S_FALSE},
              {"<index id='00000000-0000-0000-0000-000000000000'/>", S_OK},
              {"<index id='not a guid'/>", S_OK}};
  for (const auto& entry : kIds) {
    SCOPED_TRACE(entry.text);
    RecordingTarget target;
    EXPECT_EQ(ReadText(entry.text, &target), entry.status);
    EXPECT_NE(target.id, GUID_NULL);
  }
}

// Tags are written in mixed letter case, and the third item has its id before its name, so the
// test also shows that neither case nor child order matters to the reader.
TEST_F(IndexFileTest, ReaderOfAWholeIndex) {
  RecordingTarget target;
  EXPECT_EQ(ReadText(std::string("<Index version='2'>") + kGenerator +
                         "<paths><path>a/b.xml</path><PATH>/abs/c.xml</PATH></paths>"
                         "<enumerations><enumeration id='e0000000-0000-0000-0000-000000000001'>"
                         "<name>Colors</name></enumeration><other/></enumerations>"
                         "<items><item><name>Pump</name><id>c0000000-0000-0000-0000-000000000001"
                         "</id><base></base></item><ITEM><NAME>BigPump</NAME><ID>"
                         "c0000000-0000-0000-0000-000000000002</ID><BASE>Pump</BASE></ITEM>"
                         "<item><id>c0000000-0000-0000-0000-000000000003</id><name>NoBase</name>"
                         "</item></items></Index>",
                     &target),
            S_OK);
  EXPECT_EQ(target.version, 2);
  EXPECT_TRUE(target.generator_set);
  EXPECT_EQ(U8(target.generator.header + target.generator.source + target.generator.constants +
               target.generator.library + target.generator.prefix),
            "hsclp");
  // Two paths but one clearing: the old base storages go once for the section, not once for each
  // path.
  EXPECT_EQ(target.clears, 1);
  EXPECT_EQ(target.bases, (std::vector<std::string>{"a/b.xml", "/abs/c.xml"}));
  // An ASSERT, because the lines below index into the vector and must not run when it is shorter.
  ASSERT_EQ(target.items.size(), 3u);
  EXPECT_EQ(target.items[0].name, "Pump");
  EXPECT_EQ(target.items[0].base, "");
  EXPECT_EQ(target.items[1].id, kBigPump);
  EXPECT_EQ(target.items[1].base, "Pump");
  EXPECT_EQ(target.items[2].base, "") << "no base element: no base class";
  // A child that is not a record gives an enumeration with initial values.
  EXPECT_EQ(target.enumerations, (std::vector<std::string>{"Colors", ""}));
}

// Each row damages one section and states what still reaches the target. A fault does not stop the
// reading: for refused.xml followed by ok.xml, the target returns E_ACCESSDENIED and then S_OK,
// both paths are recorded, the items are read, and the result is still E_ACCESSDENIED.
TEST_F(IndexFileTest, ReaderSkipsWhatItCannotTakeAndReportsTheFirstFailure) {
  const std::string kItem =
      "<item><name>Good</name><id>c0000000-0000-0000-0000-0000000000aa</id></item>";
  const std::string kPaths = "<paths><path>ok.xml</path></paths>";
  const struct {
    const char* name;
    std::string body;
    HRESULT status;
    // The settings are handed over whole or not at all. A generator element without its prefix
    // leaves this false and gives E_FAIL, while a missing generator element leaves it false with
    // S_OK.
    bool generator_set;
    // Stays 0 for an empty paths element as well as for a missing one, so neither clears the base
    // storages the target has.
    int clears;
    std::vector<std::string> bases;
    std::vector<std::string> items;
    // Left empty, the log lines of that row are not compared; it does not mean that nothing was
    // logged.
    std::string report = "";
  } kCases[] = {
      {"no generator: the rest is read",
       kPaths + "<items>" + kItem + "</items>",
       S_OK,
       false,
       1,
       {"ok.xml"},
       {"Good"},
       "/store/index.xml: index: no generator element; the generator settings are left empty\n"},
      {"no items",
       kGenerator + kPaths,
       S_OK,
       true,
       1,
       {"ok.xml"},
       {},
       "/store/index.xml: index: no items element; no class is read\n"},
      {"no paths",
       std::string(kGenerator) + "<items>" + kItem + "</items>",
       S_OK,
       true,
       0,
       {},
       {"Good"},
       "/store/index.xml: index: no paths element; no base storage is read\n"},
      {"generator text missing",
       "<generator><header/><source/><constants/><library/></generator>" + kPaths + "<items>" +
           kItem + "</items>",
       E_FAIL,
       false,
       1,
       {"ok.xml"},
       {"Good"}},
      {"path of another tag",
       std::string(kGenerator) + "<paths><file>x</file><path>ok.xml</path></paths><items>" + kItem +
           "</items>",
       E_FAIL,
       true,
       1,
       {"ok.xml"},
       {"Good"}},
      {"path that cannot be loaded",
       std::string(kGenerator) + "<paths><path>refused.xml</path><path>ok.xml</path></paths>" +
           "<items>" + kItem + "</items>",
       E_ACCESSDENIED,
       true,
       1,
       {"refused.xml", "ok.xml"},
       {"Good"}},
      {"empty paths leave the base storages",
       std::string(kGenerator) + "<paths/><items/>",
       S_OK,
       true,
       0,
       {},
       {}},
      {"item of another tag",
       std::string(kGenerator) + kPaths + "<items><class/>" + kItem + "</items>",
       E_FAIL,
       true,
       1,
       {"ok.xml"},
       {"Good"},
       "/store/index.xml: index/items/class[1]: not an item\n"},
      {"item without id",
       std::string(kGenerator) + kPaths + "<items><item><name>NoId</name></item>" + kItem +
           "</items>",
       E_FAIL,
       true,
       1,
       {"ok.xml"},
       {"Good"},
       "/store/index.xml: index/items/item[1]: an item needs a name and an id; no class is read "
       "from it\n"},
      {"item without name",
       std::string(kGenerator) + kPaths +
           "<items><item><id>c0000000-0000-0000-0000-0000000000ab</id></item>" + kItem + "</items>",
       E_FAIL,
       true,
       1,
       {"ok.xml"},
       {"Good"}},
      {"repeated item",
       std::string(kGenerator) + kPaths + "<items>" + kItem + kItem + "</items>",
       ZEL_E_CLASSALREADYDEFINED,
       true,
       1,
       {"ok.xml"},
       {"Good"},
       "/store/index.xml: index/items/item[2]: the class \"Good\" is not taken (0x80040300)\n"},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    RecordingTarget target;
    std::string report;
    // The enumerations come after the body of each row, so finding "Kept" at the end proves that
    // the reader got past the fault.
    EXPECT_EQ(ReadText("<index id='5e000000-0000-0000-0000-000000000001'>" + entry.body +
                           "<enumerations><enumeration><name>Kept</name></enumeration>"
                           "</enumerations></index>",
                       &target, &report),
              entry.status);
    if (!entry.report.empty()) {
      EXPECT_EQ(report, entry.report);
    }
    EXPECT_EQ(target.generator_set, entry.generator_set);
    EXPECT_EQ(target.clears, entry.clears);
    EXPECT_EQ(target.bases, entry.bases);
    std::vector<std::string> names;
    for (const auto& item : target.items) names.push_back(item.name);
    EXPECT_EQ(names, entry.items);
    EXPECT_EQ(target.enumerations, std::vector<std::string>{"Kept"}) << "read whatever happens";
  }
}

// Covers the empty name, the dot names, both kinds of slash and control characters. The character
// reference &#x85; becomes a control character only when the XML is parsed, so the check has to
// look at the parsed text.
TEST_F(IndexFileTest, ReaderRefusesClassNamesThatCannotNameAFile) {
  // "index" would name /store/index.xml, the index itself.
  const char* const kNames[] = {"",          ".",       "..",       "a/b",  "..\\up",
                                "tab\there", "del\x7F", "c1&#x85;", "index"};
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    RecordingTarget target;
    // Everything but the name is in order here, so E_FAIL can come from nothing else.
    EXPECT_EQ(ReadText(std::string("<index>") + kGenerator + "<paths/><items><item><name>" + name +
                           "</name><id>c0000000-0000-0000-0000-0000000000aa</id></item></items>"
                           "</index>",
                       &target),
              E_FAIL);
    // The target would accept any of these names, so an empty list shows that the reader refused
    // them before calling AddClassShell.
    EXPECT_TRUE(target.items.empty());
  }
}

// The registry file lists the id ending in b1 and not the one ending in b2. The first path becomes
// the registered index path. The second is handed over as the text it was, and the status stays
// S_OK.
TEST_F(IndexFileTest, ReaderReplacesRegisteredStorageIdsByTheirIndexPaths) {
  ScopedRegistry registry;
  // The key has the id in braces and capital letters while the index has it bare and in small
  // ones, so the lookup must not depend on the spelling. The file has to be written before the
  // index is read.
  ASSERT_TRUE(WriteFile(registry.path(),
                        "Zel Registry Editor Version 1.0\n\n"
                        "[Zel.Storages\\{5E000000-0000-0000-0000-0000000000B1}]\n"
                        "@=\"/stores/base/index.xml\"\n"));
  RecordingTarget target;
  EXPECT_EQ(ReadText(std::string("<index>") + kGenerator +
                         "<paths><path>5e000000-0000-0000-0000-0000000000b1</path>"
                         "<path>5e000000-0000-0000-0000-0000000000b2</path></paths><items/>"
                         "</index>",
                     &target),
            S_OK);
  EXPECT_EQ(target.bases, (std::vector<std::string>{"/stores/base/index.xml",
                                                    "5e000000-0000-0000-0000-0000000000b2"}));
}

}  // namespace
}  // namespace zeltest
