// The class file's definition part: the exact bytes the writer makes, what
// the reader takes back (and where the two differ on purpose), and what the
// reader does with files that are not what it expects.
#include "persist/class_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "model/class.h"
#include "model/meta_attribute.h"
#include "tests/persist/class_file_fixture.h"

namespace {

using comrt::ComPtr;
using zeltest::HasLine;
using zeltest::StorageDouble;
using zelxml::MetaAttributeFields;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlMetaAttribute;

// The ids are constants because they end up in the files that are compared byte for byte.
constexpr GUID kValveId = {
    0x3F2504E0, 0x4F89, 0x11D3, {0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01}};
// ReaderStatusesOnHandMadeFiles spells this id out as text, and the two must stay equal, or its
// files would all be refused for their class id.
constexpr GUID kPumpId = {
    0x8D2C0A51, 0x77B3, 0x4E0F, {0xA1, 0xC2, 0x5B, 0x6D, 0x7E, 0x8F, 0x9A, 0x0B}};
constexpr GUID kTarget = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
constexpr GUID kModesId = {
    0x1B4E28BA, 0x2FA1, 0x11D2, {0x88, 0x3F, 0x00, 0x16, 0xD3, 0xCC, 0xA4, 0x27}};

// Adds what the tests share on top of the storages and the directory: a way to enter raw
// meta-attribute fields, and a class named Pump that can be loaded from any bytes.
class ClassFileTest : public zeltest::ClassFileFixture {
 protected:
  // A meta-attribute with exactly these fields, as the reader enters one.
  static void AddMeta(ZelXmlClass* clazz, const MetaAttributeFields& fields) {
    ComPtr<ZelXmlMetaAttribute> meta;
    ASSERT_EQ(zelxml::CreateObject(&meta), S_OK);
    // Assigning the whole field set lets a test enter values outside the enumerations and ranges.
    meta->MutableFields() = fields;
    ASSERT_EQ(clazz->AddMetaAttribute(meta.Get()), S_OK);
  }

  // Loads bytes as the file of a new shell named Pump with the id kPumpId.
  ComPtr<ZelXmlClass> LoadPump(const std::string& bytes, HRESULT* status) {
    // Each call uses a new storage and overwrites Pump.xml, so one test can load many files in
    // turn without an earlier shell getting in the way.
    ComPtr<ZelXmlClass> pump = Shell(AddStorage(), u"Pump");
    // The id must be set before loading, because the reader refuses a file whose class id differs
    // from the one of the shell.
    pump->MutableFields().class_id = kPumpId;
    WriteClassFile("Pump", bytes);
    *status = pump->Load(comrt::Utf8ToUtf16(ClassFile("Pump")).c_str(), 0);
    // The shell is returned even when loading failed, so that a test can look at its report and at
    // what it still holds.
    return pump;
  }

  // Needs only the id and name of a shell. As the base class name is empty, the text ends in
  // "<base></base>", which some tests cut off by length.
  std::string PumpHead() {
    ComPtr<ZelXmlClass> like = Shell(u"Pump");
    like->MutableFields().class_id = kPumpId;
    return Head(*like);
  }
};

TEST_F(ClassFileTest, GoldenFilesOfTheDefinitionPart) {
  ComPtr<ZelXmlClass> valve = storage().Define(u"Valve");
  zelxml::ClassFields& fields = valve->MutableFields();
  fields.class_id = kValveId;
  fields.neo_id = 20;
  fields.version_added = 1;
  // The markup character makes the golden file cover escaping as well.
  fields.description = u"A<B";
  CheckGolden("valve.xml", *valve);

  ComPtr<ZelXmlClass> pump = storage().Define(u"Pump");
  pump->MutableFields().class_id = kPumpId;
  pump->MutableFields().neo_id = 21;
  pump->MutableFields().version_added = 2;
  pump->MutableFields().generate_upgrade_code = 5;
  ComPtr<IzelMetaAttributeEx> mode;
  ASSERT_EQ(pump->DefineAttribute(7, u"Mode", zelI32Type, zelStaticStorage, 0, mode.Out()), S_OK);
  ASSERT_EQ(mode->SetDescription(u"how it runs"), S_OK);
  // Kept because the attribute is an integer type; for an f64 the reader drops the enumeration
  // type, as the round trip test below shows.
  ASSERT_EQ(mode->SetEnumerationType(kModesId), S_OK);
  ASSERT_EQ(mode->SetIndexed(TRUE), S_OK);
  ASSERT_EQ(mode->SetPossibilities(12), S_OK);
  // The clients are held in a set, so the order of these two calls leaves no trace in the fields.
  ASSERT_EQ(mode->AddClient(zelSpecificationClient), S_OK);
  ASSERT_EQ(mode->AddClient(zelProgrammaticClient), S_OK);
  CheckGolden("enumerated_meta_attribute.xml", *pump);
}

// Every field of a meta-attribute through a file, with the differences that
// the format makes on purpose.
TEST_F(ClassFileTest, MetaAttributeFieldsRoundTrip) {
  // edit changes the fields before they are written, and expect then changes the same fields into
  // what the reader should give. An empty expect therefore demands an exact round trip.
  struct Case {
    const char* name;
    void (*edit)(MetaAttributeFields*);
    void (*expect)(MetaAttributeFields*);  // what reading changes
  };
  const Case kCases[] = {
      {"every field",
       [](MetaAttributeFields* f) {
         // Lies above the signed 32-bit range, so the id must be written and read as unsigned.
         f->id = 0xFFFFFFF0u;
         f->name = u"T\u00FCr \u4E2D \U0001F600 <&>";
         // A reference type is kept only for types that refer to objects; with an i32, the case
         // further down, it is dropped.
         f->type = zelReferenceArrayType;
         f->storage = zelStaticStorage;
         // The outer spaces and the CR LF are the hard part: an XML parser turns a raw CR LF into
         // a single LF, so the writer has to protect the CR.
         f->description = u" line one\r\nline two \"q\" 'a' ";
         f->indexed = true;
         f->version_added = 3;
         f->version_removed = 5;
         f->possibilities = 8;
         f->default_id = 9;
         f->reference_type = kTarget;
         f->clients = {zelUnknownClient, zelProgrammaticClient, zelSpecificationClient};
       },
       [](MetaAttributeFields*) {}},
      {"no clients", [](MetaAttributeFields* f) { f->clients.clear(); },
       [](MetaAttributeFields* f) { f->clients = {zelProgrammaticClient}; }},
      {"clients without a text",
       [](MetaAttributeFields* f) {
         // Neither code has a text of its own. Both come back as the unknown client, and the set
         // keeps just one of them.
         f->clients = {zelClient{-1}, zelClient{7}};
       },
       [](MetaAttributeFields* f) { f->clients = {zelUnknownClient}; }},
      {"versions below range",
       [](MetaAttributeFields* f) {
         // The two fields have different lower limits: -5 becomes 0, while -7 becomes -1. The next
         // case shows that a removal version of 0 is a real value and is kept.
         f->version_added = -5;
         f->version_removed = -7;
       },
       [](MetaAttributeFields* f) {
         f->version_added = 0;
         f->version_removed = -1;
       }},
      {"version removed 0", [](MetaAttributeFields* f) { f->version_removed = 0; },
       [](MetaAttributeFields*) {}},
      {"related ids above the signed range",
       [](MetaAttributeFields* f) {
         // Both numbers would be lost by a reader that stops at the largest signed 32-bit value.
         f->possibilities = 0x80000000u;
         f->default_id = 0xFFFFFFFFu;
       },
       [](MetaAttributeFields*) {}},
      {"reference type of a type changed since",
       [](MetaAttributeFields* f) {
         f->type = zelI32Type;
         f->reference_type = kTarget;
       },
       [](MetaAttributeFields* f) { f->reference_type = GUID_NULL; }},
      {"enumeration type of a u32 array",
       [](MetaAttributeFields* f) {
         // An array of integers keeps its enumeration type just as a single integer does.
         f->type = zelU32ArrayType;
         f->enumeration_type = kTarget;
       },
       [](MetaAttributeFields*) {}},
      {"enumeration type of an f64",
       [](MetaAttributeFields* f) {
         f->type = zelF64Type;
         f->enumeration_type = kTarget;
       },
       [](MetaAttributeFields* f) { f->enumeration_type = GUID_NULL; }},
      {"codes outside the enumerations",
       [](MetaAttributeFields* f) {
         // An unknown type code reads back as unspecified and an unknown storage code as dynamic,
         // so the reader never hands on a code outside the enumerations here.
         f->type = zelAttributeType{99};
         f->storage = zelAttributeStorage{5};
       },
       [](MetaAttributeFields* f) {
         f->type = zelUnspecifiedType;
         f->storage = zelDynamicStorage;
       }},
  };
  // All cases go into one class and hence one file, so the position in the list ties each result
  // to its case.
  ComPtr<ZelXmlClass> clazz = storage().Define(u"Meter");
  std::vector<MetaAttributeFields> expected;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    MetaAttributeFields fields;
    // These starting values come before edit so that a case can replace them, as the first one
    // does with its id and name. Otherwise case 0 would be id 1 named aA, and case 1 is id 2 named
    // aB.
    fields.id = static_cast<ULONG>(i + 1);
    fields.name = u"a" + std::u16string(1, static_cast<char16_t>(u'A' + i));
    fields.type = zelI32Type;
    fields.clients = {zelProgrammaticClient};
    kCases[i].edit(&fields);
    // The class must receive the fields before expect changes them, or the test would write the
    // expected result instead of the input.
    AddMeta(clazz.Get(), fields);
    kCases[i].expect(&fields);
    expected.push_back(fields);
  }
  ASSERT_EQ(clazz->Commit(nullptr), S_OK);

  // A shell in another storage holds no definitions yet, so all that is compared below comes from
  // the file.
  ComPtr<ZelXmlClass> read = ShellLike(AddStorage(), *clazz);
  ASSERT_EQ(read->EnsureLoaded(), S_OK);
  // Stops the test on a wrong count, since the loop below indexes both lists together.
  ASSERT_EQ(read->DefinitionList().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    const MetaAttributeFields& got = read->DefinitionList()[i]->Fields();
    const MetaAttributeFields& want = expected[i];
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.storage, want.storage);
    EXPECT_EQ(got.description, want.description);
    EXPECT_EQ(got.indexed, want.indexed);
    EXPECT_EQ(got.version_added, want.version_added);
    EXPECT_EQ(got.version_removed, want.version_removed);
    EXPECT_EQ(got.possibilities, want.possibilities);
    EXPECT_EQ(got.default_id, want.default_id);
    EXPECT_EQ(got.reference_type, want.reference_type);
    EXPECT_EQ(got.enumeration_type, want.enumeration_type);
    EXPECT_EQ(got.clients, want.clients);
    // A definition must belong to the class that read it, not to the one that wrote the file.
    EXPECT_EQ(read->DefinitionList()[i]->Owner(), read.Get());
  }
}

// Names, the base class name, comments and string values keep every
// character: non-ASCII ones, CR LF, spaces at the ends, markup characters.
TEST_F(ClassFileTest, TextsRoundTrip) {
  // Besides markup, the list holds text that XML handling tends to change: lone CR, blanks only, a
  // CDATA end mark, and text that already looks like an entity and must not be decoded twice.
  const std::u16string kTexts[] = {
      u"caf\u00E9",
      u"\u4E2D\u6587",
      u"\U0001F600 beyond U+FFFF",
      u"one\r\ntwo\rthree\n",
      u"  leading and trailing  ",
      u"   ",
      u"\t",
      u"& < > \" ' &amp;",
      u"]]> <![CDATA[",
      u"",
  };
  // The class name also names the file, so this covers a non-ASCII file name, read below under its
  // UTF-8 form.
  const std::u16string kName = u"V\u00E9ntil \u4E2D\U0001F600";
  const std::u16string kBase = u"B\u00E4se & <Co>";
  for (const std::u16string& text : kTexts) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(text));
    StorageDouble& written = AddStorage();
    ComPtr<ZelXmlClass> base = written.Define(kBase);
    ComPtr<ZelXmlClass> clazz = written.Define(kName, base.Get());
    ComPtr<IzelMetaAttributeEx> meta;
    // The leading n keeps the attribute name non-empty when the text is empty.
    ASSERT_EQ(clazz->DefineAttribute(1, (u"n" + text).c_str(), zelStringType, zelDynamicStorage, 0,
                                     meta.Out()),
              S_OK);
    ASSERT_EQ(meta->SetDescription(text.c_str()), S_OK);
    ASSERT_EQ(clazz->SetDescription(text.c_str()), S_OK);
    // Sets the value of attribute 1 on the class itself, so the file carries the text as a value
    // as well as a name and a comment.
    ASSERT_EQ(clazz->SetString(1, text.c_str()), S_OK);
    ASSERT_EQ(clazz->Commit(nullptr), S_OK);
    const std::string bytes = zeltest::ReadFile(ClassFile(comrt::Utf16ToUtf8(kName)));
    // The bytes are taken as unsigned, because with a signed char those above 0x7F would be
    // negative and pass the comparison. Characters outside ASCII must therefore appear as
    // character references.
    for (unsigned char c : bytes) ASSERT_LT(c, 0x80) << "class files are pure ASCII";

    StorageDouble& read_back = AddStorage();
    // The base class is registered first, since the derived shell names it as its base; the
    // returned pointer is not needed.
    ShellLike(read_back, *base);
    ComPtr<ZelXmlClass> read = ShellLike(read_back, *clazz);
    ASSERT_EQ(read->EnsureLoaded(), S_OK);
    EXPECT_EQ(read->Fields().description, text);
    ASSERT_EQ(read->DefinitionList().size(), 1u);
    EXPECT_EQ(read->DefinitionList()[0]->Fields().name, u"n" + text);
    EXPECT_EQ(read->DefinitionList()[0]->Fields().description, text);
    LPOLESTR value = nullptr;
    ASSERT_EQ(read->GetString(1, &value), S_OK);
    EXPECT_EQ(value, text);
    // The getter returns a copy allocated for the caller, who has to free it.
    CoTaskMemFree(value);
  }
}

// Files written by another writer: Latin-1 bytes without an encoding
// declaration, and UTF-8.
TEST_F(ClassFileTest, ReadsLatin1AndUtf8Files) {
  struct Case {
    const char* name;
    std::string comment_bytes;
    std::u16string comment;
  };
  // In the first row 0xE9 is followed by a space, which is not valid UTF-8, so the bytes must be
  // taken as Latin-1. In the second row C3 A9 is valid UTF-8 and must give one character, not two.
  const Case kCases[] = {
      {"latin-1", "caf\xE9 \xFC", u"caf\u00E9 \u00FC"},
      {"utf-8", "caf\xC3\xA9 \xE4\xB8\xAD", u"caf\u00E9 \u4E2D"},
      {"reference", "caf&#xE9; &#x1F600;", u"caf\u00E9 \U0001F600"},
  };
  const std::string head = PumpHead();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HRESULT status = E_FAIL;
    ComPtr<ZelXmlClass> pump =
        LoadPump(head + "<comment>" + c.comment_bytes + "</comment></class></zel>", &status);
    ASSERT_EQ(status, S_OK);
    EXPECT_EQ(pump->Fields().description, c.comment);
  }
}

// Files the reader refuses or reads with its defaults, by what they lack or
// carry in excess. A refused file leaves the class without content and says
// why in the load report.
TEST_F(ClassFileTest, ReaderStatusesOnHandMadeFiles) {
  // Cases that need another base cut the last 13 characters, the length of "<base></base>", and
  // append their own.
  const std::string head = PumpHead();
  const std::string id = "8d2c0a51-77b3-4e0f-a1c2-5b6d7e8f9a0b";
  const std::string meta_head = "<meta-attributes><meta-attribute id='1'>";
  // Leaves out the comment element on purpose, so that a case can either add it or test its
  // absence.
  const std::string meta_body = "<name>Flow</name><type>i32</type><storage>dynamic</storage>";
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT status;
    std::u16string reported;  // a part of one report line; empty: no report
  };
  // Tag and attribute names match in any letter case, but the class name does not: "pump" is
  // refused for Pump. Of two name elements the first counts. The number in a reported path is the
  // position among all children, from 1, so the lone attribute element after one meta-attribute is
  // attribute[2].
  const Case kCases[] = {
      {"not well-formed", "<zel><class>", HRESULT_INVALID_DATA, u"file: cannot be read"},
      {"root is another element", "<store><class/></store>", E_FAIL,
       u"store: the root is not a zel element"},
      {"root without children", "<zel/>", E_FAIL, u"root has no children"},
      {"no class element", "<zel><objects/></zel>", E_FAIL, u"no class element"},
      {"empty class id", "<zel><class id=''><name>Pump</name><base/></class></zel>", E_FAIL,
       u"zel/class: the class id"},
      {"no class id", "<zel><class><name>Pump</name><base/></class></zel>", E_FAIL,
       u"the class id"},
      {"another class id",
       "<zel><class id='8d2c0a51-77b3-4e0f-a1c2-5b6d7e8f9a0c'><name>Pump</name><base/></class>"
       "</zel>",
       E_FAIL, u"the class id"},
      {"no name", "<zel><class id='" + id + "'><base/></class></zel>", E_FAIL, u"the name"},
      {"empty name", "<zel><class id='" + id + "'><name/><base/></class></zel>", E_FAIL,
       u"the name"},
      {"another name", "<zel><class id='" + id + "'><name>pump</name><base/></class></zel>", E_FAIL,
       u"the name"},
      {"no base", "<zel><class id='" + id + "'><name>Pump</name></class></zel>", E_FAIL,
       u"the base class name"},
      {"another base", head.substr(0, head.size() - 13) + "<base>Machine</base></class></zel>",
       E_FAIL, u"the base class name"},
      {"a meta-attribute without comment",
       head + meta_head + meta_body + "</meta-attribute></meta-attributes></class></zel>", E_FAIL,
       u"zel/class/meta-attributes/meta-attribute[1]: no comment element"},
      {"a meta-attribute without name",
       head + meta_head +
           "<type>i32</type><storage>dynamic</storage><comment/></meta-attribute>"
           "</meta-attributes></class></zel>",
       E_FAIL, u"no name element"},
      {"another element among the meta-attributes",
       head + meta_head + meta_body +
           "<comment/></meta-attribute><attribute/></meta-attributes></class></zel>",
       E_FAIL, u"meta-attributes/attribute[2]: not a meta-attribute element"},
      {"tags in other letter cases",
       "<ZEL><Class ID='" + id +
           "'><NAME>Pump</NAME><Base/><META-Attributes><meta-ATTRIBUTE Id='1'><Name>Flow</Name>"
           "<TYPE>i32</TYPE><storage>dynamic</storage><COMMENT/></meta-ATTRIBUTE>"
           "</META-Attributes></Class></ZEL>",
       S_OK, u""},
      {"unknown elements and attributes",
       "<zel><extra/><class id='" + id +
           "' colour='red'><name>Pump</name><base/><size>3</size></class><more/></zel>",
       S_OK, u""},
      {"two name elements",
       head.substr(0, head.size() - 13) + "<name>Other</name><base/></class></zel>", S_OK, u""},
      {"an empty base beside a base class name",
       "<zel><class id='" + id + "'><name>Pump</name><base></base></class></zel>", S_OK, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HRESULT status = S_OK;
    ComPtr<ZelXmlClass> pump = LoadPump(c.bytes, &status);
    EXPECT_EQ(status, c.status);
    const std::vector<std::u16string> report = Report(pump.Get());
    // An empty text asks for a report without any line, so ignored elements and attributes must
    // not be reported either.
    if (c.reported.empty()) {
      EXPECT_EQ(report, std::vector<std::u16string>{});
    } else {
      EXPECT_TRUE(HasLine(report, c.reported))
          << comrt::Utf16ToUtf8(report.empty() ? u"" : report[0]);
    }
    // A refusal found late, for instance in the second child of meta-attributes, must not leave
    // behind the definitions read before it.
    if (FAILED(c.status)) {
      EXPECT_EQ(pump->LoadFailure(), c.status);
      EXPECT_TRUE(pump->DefinitionList().empty());
      EXPECT_TRUE(pump->Values().empty());
      EXPECT_EQ(pump->Fields().neo_id, 0);
    } else {
      EXPECT_EQ(pump->LoadFailure(), S_OK);
      EXPECT_TRUE(pump->IsLoaded());
    }
  }
}

// The optional parts of the class element, and the defaults of the parts of
// a meta-attribute element.
TEST_F(ClassFileTest, OptionalPartsAndTheirDefaults) {
  const std::string head = PumpHead();
  HRESULT status = E_FAIL;
  // Built by hand instead of with LoadPump, because the fields must hold values before the file is
  // read.
  ComPtr<ZelXmlClass> pump = Shell(AddStorage(), u"Pump");
  // The reference stays bound to the shell's fields through Load, so the checks after it see what
  // the reader left there.
  zelxml::ClassFields& fields = pump->MutableFields();
  fields.class_id = kPumpId;
  fields.description = u"kept";
  fields.generate_upgrade_code = 1;
  fields.version_added = 4;
  fields.version_removed = 5;
  // Has the required head and nothing else. An absent optional element leaves the shell's value
  // alone, whereas the absent neoid attribute gives 0.
  WriteClassFile("Pump", head + "</class></zel>");
  ASSERT_EQ(pump->Load(comrt::Utf8ToUtf16(ClassFile("Pump")).c_str(), 0), S_OK);
  EXPECT_EQ(fields.description, u"kept");
  EXPECT_EQ(fields.generate_upgrade_code, 1u);
  EXPECT_EQ(fields.version_added, 4);
  EXPECT_EQ(fields.version_removed, 5);
  EXPECT_EQ(fields.neo_id, 0);  // no neoid attribute

  const std::string meta = "<type>u32</type><storage>static</storage><comment/>";
  // pump now names a new shell, so from here on the checks go through pump and no longer through
  // fields.
  pump = LoadPump(
      head +
          "<generate-upgrade-code>TRUE</generate-upgrade-code><version-added>-1</version-added>"
          "<version-removed>9</version-removed><meta-attributes>"
          "<meta-attribute id='1'><name>A</name>" +
          meta +
          "</meta-attribute>"
          "<meta-attribute id='2'><name>B</name>" +
          meta +
          "<clients/></meta-attribute>"
          "<meta-attribute><name>C</name>" +
          meta +
          "<clients><x>specification</x><client> unknown </client></clients>"
          "<version-added>-1</version-added><possibilities>-1</possibilities>"
          "<indexed>1</indexed></meta-attribute>"
          "</meta-attributes></class></zel>",
      &status);
  ASSERT_EQ(status, S_OK);
  EXPECT_EQ(pump->Fields().generate_upgrade_code, 0u);  // only "true" is true
  // The -1 in the file is raised to 0, as in the meta-attribute case with -5.
  EXPECT_EQ(pump->Fields().version_added, 0);
  EXPECT_EQ(pump->Fields().version_removed, 9);
  ASSERT_EQ(pump->DefinitionList().size(), 3u);
  const MetaAttributeFields& a = pump->DefinitionList()[0]->Fields();
  // Without a clients element the reader assumes the programmatic client; the empty clients
  // element of B means no clients at all.
  EXPECT_EQ(a.clients, std::set<zelClient>{zelProgrammaticClient});
  EXPECT_EQ(a.version_added, 0);
  EXPECT_EQ(a.version_removed, -1);
  EXPECT_FALSE(a.indexed);
  EXPECT_EQ(a.type, zelU32Type);
  EXPECT_EQ(a.storage, zelStaticStorage);
  EXPECT_EQ(pump->DefinitionList()[1]->Fields().clients, std::set<zelClient>{});
  const MetaAttributeFields& c = pump->DefinitionList()[2]->Fields();
  // A missing id attribute reads as 0 and does not refuse the file.
  EXPECT_EQ(c.id, 0u);
  // Each child of clients counts whatever its tag, and blanks around its text are ignored, so x
  // and client both add an entry.
  EXPECT_EQ(c.clients, (std::set<zelClient>{zelUnknownClient, zelSpecificationClient}));
  EXPECT_EQ(c.version_added, 0);
  // Here -1 wraps to the largest unsigned value, unlike in the version fields, where it is raised
  // to 0.
  EXPECT_EQ(c.possibilities, 0xFFFFFFFFu);
  EXPECT_TRUE(c.indexed);
}

// Prefixes of a real class file, each read as a file of its own: a status,
// never a crash, and a class that either read the whole file or holds
// nothing and refuses to be saved.
TEST_F(ClassFileTest, TruncatedFilesNeverCrash) {
  const std::string whole = zeltest::ReadFile(zeltest::DataFile("class_file/values.xml"));
  ASSERT_FALSE(whole.empty());
  // The last line end takes two bytes, and without it the document is still complete, so this size
  // is the one sure to cover a successful read.
  std::vector<std::size_t> sizes = {whole.size() - 2};  // all but the last line end
  // Steps of 7 give the sizes 0, 7, 14 and so on, which cuts the file inside tags, texts and
  // references without trying every length.
  for (std::size_t size = 0; size < whole.size(); size += 7) sizes.push_back(size);
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    StorageDouble& store = AddStorage();
    ComPtr<ZelXmlClass> gauge = Shell(store, u"Gauge");
    // Must equal the class id in values.xml, or even the complete file would be refused.
    gauge->MutableFields().class_id = {0xC0FFEE00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
    WriteClassFile("Gauge", whole.substr(0, size));
    LONG neo_id = -1;
    // The first access is what loads the file. The getter succeeds even when loading fails, so the
    // outcome has to be read from LoadFailure.
    EXPECT_EQ(gauge->GetNeoID(&neo_id), S_OK);
    const HRESULT failure = gauge->LoadFailure();
    if (failure == S_OK) {
      // A cut file that passed as complete would show here by holding fewer than the four
      // definitions of the whole file.
      EXPECT_EQ(gauge->DefinitionList().size(), 4u);
      continue;
    }
    EXPECT_TRUE(failure == HRESULT_INVALID_DATA || failure == E_FAIL) << failure;
    EXPECT_TRUE(gauge->DefinitionList().empty());
    // Saving must give the same status as the failed load; otherwise an empty class would replace
    // the file.
    EXPECT_EQ(gauge->Commit(nullptr), failure);
  }
}

TEST(ClassFileNameTest, RefusesNamesThatLeaveTheDirectory) {
  struct Case {
    std::u16string name;
    bool allowed;
  };
  // Dots are refused only when they are the whole name, so ".hidden" and "a..b" pass. The length
  // limit counts UTF-8 bytes with ".xml": 125 two-byte characters make 254 bytes and pass, 126
  // make 256 and fail. The name with an embedded null needs an explicit length, or it would end at
  // the a.
  const Case kCases[] = {
      {u"Pump", true},
      {u"V\u00E9ntil \u4E2D", true},
      {u".hidden", true},
      {u"a..b", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"a/b", false},
      {u"../Pump", false},
      {u"a\\b", false},
      {std::u16string(u"a\0b", 3), false},
      {u"a\tb", false},
      {u"a\nb", false},
      {u"\u007F", false},
      {u"a\u0085", false},
      {std::u16string(251, u'a'), true},  // "<name>.xml" is 255 bytes
      {std::u16string(252, u'a'), false},
      {std::u16string(125, u'\u00E9'), true},  // two bytes each in UTF-8
      {std::u16string(126, u'\u00E9'), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(c.name));
    EXPECT_EQ(zelxml::IsClassFileName(c.name), c.allowed);
  }
}

}  // namespace
