// `zelxml check` on a table of broken stores, each a small hand-written
// store (an index and two class files) with one fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <tuple>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

// Runs the zelxml program on stores written to disk and compares its exit status, standard output
// and standard error with fixed text. The constants make up a small clean store; WriteStore puts a
// copy into a directory, and a test then edits, overwrites or removes files there before it runs
// check. The edits are plain text replacements, so the constants and the search patterns in the
// case table must change together, down to quotes and spaces. The tests expect status 0 for a
// clean store, 1 for a store with problems and 2 for an index that cannot be opened.
const char kIndex[] = R"(<?xml version='1.0'?>
<index version='1' id='5a0e0000-0000-4000-8000-0000000000aa'>
 <generator><header></header><source></source><constants></constants><library></library><prefix></prefix></generator>
 <paths></paths>
 <enumerations></enumerations>
 <items>
  <item><name>Tank</name><id>c0000000-0000-4000-8000-0000000000a1</id><base></base></item>
  <item><name>Pipe</name><id>c0000000-0000-4000-8000-0000000000a2</id><base></base></item>
 </items>
</index>
)";

// Tank owns object ...01 through its class-level reference "inlet".
const char kTank[] = R"(<?xml version='1.0'?>
<zel>
 <class id='c0000000-0000-4000-8000-0000000000a1' neoid='20'>
  <name>Tank</name>
  <base></base>
  <meta-attributes>
   <meta-attribute id='1'><name>level</name><storage>dynamic</storage><comment></comment><type>i32</type></meta-attribute>
   <meta-attribute id='2'><name>inlet</name><storage>dynamic</storage><comment></comment><type>reference</type></meta-attribute>
  </meta-attributes>
  <attributes>
   <attribute id='2'><reference>0b000000-0000-4000-8000-000000000001</reference></attribute>
  </attributes>
 </class>
 <objects>
  <object id='0b000000-0000-4000-8000-000000000001' class='c0000000-0000-4000-8000-0000000000a1'><attributes><attribute id='1'><i32>5</i32></attribute></attributes></object>
 </objects>
</zel>
)";

// Pipe's attribute 1 is a reference while Tank's attribute 1 is an i32. The two do not clash while
// the classes are unrelated; one case below makes Tank the base of Pipe, and then the same id with
// another type is the fault. The empty base element and the bare type element are search patterns
// of the cases.
const char kPipe[] = R"(<?xml version='1.0'?>
<zel>
 <class id='c0000000-0000-4000-8000-0000000000a2' neoid='22'>
  <name>Pipe</name>
  <base></base>
  <meta-attributes>
   <meta-attribute id='1'><name>to</name><storage>dynamic</storage><comment></comment><type>reference</type></meta-attribute>
  </meta-attributes>
 </class>
 <objects>
 </objects>
</zel>
)";

// An enumeration for the index's enumerations element.
const char kColor[] =
    "<enumerations><enumeration id='e0000000-0000-4000-8000-000000000001'><name>Color</name>"
    "<description></description><members><member><name>Red</name><value>1</value></member>"
    "</members></enumeration></enumerations>";

// Takes the place of " </objects>" in Tank.xml, so it has to end with that closing tag again or
// the file would no longer be XML. The id is that of the object already there, which makes this
// one object[2]; its attributes are empty so that it brings no other fault.
const char kSecondObject[] =
    "  <object id='0b000000-0000-4000-8000-000000000001' "
    "class='c0000000-0000-4000-8000-0000000000a1'><attributes></attributes></object>\n"
    " </objects>";

// Holds the one step the tests share. A store has to be written whole before it is damaged,
// because the edits work on the files that WriteStore leaves.
class CheckTest : public ToolTest {
 protected:
  // Writes the clean store into Path(name) and returns its index file.
  std::string WriteStore(const std::string& name) {
    std::filesystem::create_directories(Path(name));
    // The order in which the map yields the files does not matter, since the tool runs after all
    // three are written. The temporary map lives until the loop ends, so the references bound to
    // its entries stay valid.
    for (const auto& [file, text] : std::map<std::string, std::string>{
             {"index.xml", kIndex}, {"Tank.xml", kTank}, {"Pipe.xml", kPipe}}) {
      // EXPECT and not ASSERT: a failing ASSERT returns from the function without a value, which
      // does not compile in one that returns a string.
      EXPECT_TRUE(WriteFile(Path(name + "/" + file), text));
    }
    return Path(name + "/index.xml");
  }
};

// The baseline for the broken stores: the unedited text must give no problem, or a case below
// could pass for a reason other than its edit. The two stores also pin the plural forms, as in "1
// object" beside "0 enumerations" and "5 objects" beside "1 enumeration".
TEST_F(CheckTest, CleanStoresPass) {
  const ToolResult hand_written = RunTool({"check", WriteStore("clean")});
  EXPECT_EQ(hand_written.status, 0) << hand_written.out << hand_written.err;
  EXPECT_EQ(hand_written.out,
            Path("clean/index.xml") + ": no problems (2 classes, 1 object, 0 enumerations)\n");

  const std::string demo = MakeDemoStore();
  const ToolResult checked = RunTool({"check", demo});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, demo + ": no problems (4 classes, 5 objects, 1 enumeration)\n");
}

TEST_F(CheckTest, FindsEachProblemOfABrokenStore) {
  // Color gets the id of Tank here. This string and the next must stay alive as long as kCases,
  // which keeps pointers into them from c_str().
  const std::string color_with_a_class_id = ReplaceAll(
      kColor, "e0000000-0000-4000-8000-000000000001", "c0000000-0000-4000-8000-0000000000a1");
  const std::string color_without_members =
      ReplaceAll(kColor, "<member><name>Red</name><value>1</value></member>", "");
  // One fault per case: in file, from becomes to (from null: the whole file
  // becomes to; to null: the file is removed). expected is the problem line,
  // with DIR for the store's directory.
  const struct {
    // Shown by SCOPED_TRACE when a check fails; it has no part in the outcome.
    const char* name;
    const char* file;
    // Must occur in the file as it stands when this edit is made, which for a later edit of the
    // same file is after the earlier ones.
    const char* from;
    const char* to;
    // Looked for as a part of the output, so text may stop where the rest is not fixed, as after
    // "column ", while a closing newline pins the end of the line. A number in brackets is the
    // position among all child elements, from 1: after generator, paths, enumerations and items,
    // the second items element is items[5]. For the large number, 99999999999 - 23 * 4294967296 =
    // 1215752191.
    const char* expected;
    // A second and a third edit, for faults that take more than one.
    const char* file2 = nullptr;
    // Follows the same null rules as from. The edits run in order and may name one file twice: the
    // array case first changes the type in Tank.xml to i32-array, then the value in that same
    // file, and last the index.
    const char* from2 = nullptr;
    const char* to2 = nullptr;
    const char* file3 = nullptr;
    const char* from3 = nullptr;
    const char* to3 = nullptr;
  } kCases[] = {
      {"missing class file", "Pipe.xml", nullptr, nullptr,
       "DIR/Pipe.xml: class Pipe: its file cannot be read: 0x80070002 HRESULT_FILE_NOT_FOUND\n"},
      {"class file that is not XML", "Pipe.xml", nullptr, "this is <not xml",
       "DIR/Pipe.xml: class Pipe: its file cannot be read: 0x8007000D HRESULT_INVALID_DATA: Not "
       "well-formed XML in DIR/Pipe.xml at line 1, column "},
      {"dangling reference", "Tank.xml", "<reference>0b000000-0000-4000-8000-000000000001",
       "<reference>0b000000-0000-4000-8000-000000000099",
       "DIR/Tank.xml: class Tank, attribute 2 inlet: the reference names no object that can be "
       "found (0x80004005 E_FAIL)"},
      {"unknown class id", "Tank.xml", "class='c0000000-0000-4000-8000-0000000000a1'>",
       "class='c0000000-0000-4000-8000-0000000000ff'>",
       "DIR/Tank.xml: zel/objects/object[1]: the class c0000000-0000-4000-8000-0000000000ff is "
       "not defined"},
      {"duplicate object id", "Tank.xml", " </objects>", kSecondObject,
       "DIR/Tank.xml: zel/objects/object[2]: a second object "
       "0b000000-0000-4000-8000-000000000001; the first one is kept"},
      {"skipped value", "Tank.xml", "<attribute id='1'><i32>5", "<attribute id='9'><i32>5",
       "DIR/Tank.xml: zel/objects/object[1]/attributes/attribute[1]: attribute 9 is not defined"},
      {"value text that does not parse", "Tank.xml", "<i32>5</i32>", "<i32>abc</i32>",
       "DIR/Tank.xml: zel/objects/object[1]/attributes/attribute[1]/i32[1]: the text is not a "
       "value of type i32; it reads as 0\n"},
      {"number beyond 32 bits", "Tank.xml", "<i32>5</i32>", "<i32>99999999999</i32>",
       "DIR/Tank.xml: zel/objects/object[1]/attributes/attribute[1]/i32[1]: the number is beyond "
       "32 bits; it reads as 1215752191, its value modulo 2^32\n"},
      {"unknown value tag", "Tank.xml", "<i32>5</i32>", "<int>5</int>",
       "DIR/Tank.xml: zel/objects/object[1]/attributes/attribute[1]/int[1]: an unknown value "
       "tag; not a value of type i32\n"},
      {"object named by two references", "Tank.xml", "<attributes><attribute id='1'><i32>5",
       "<attributes><attribute id='2'><reference>0b000000-0000-4000-8000-000000000001"
       "</reference></attribute><attribute id='1'><i32>5",
       "DIR/Tank.xml: zel/objects/object[1]/attributes/attribute[1]/reference[1]: the object "
       "0b000000-0000-4000-8000-000000000001 is named by an earlier reference of this file too; "
       "it stays owned while either names it\n"},
      {"missing base storage", "index.xml", "<paths></paths>",
       "<paths><path>nowhere/index.xml</path></paths>",
       "DIR/index.xml: cannot open store: DIR/index.xml: its base storage \"nowhere/index.xml\" "
       "cannot be loaded from: DIR/nowhere/index.xml: 0x80070003 HRESULT_PATH_NOT_FOUND"},
      {"index without a generator", "index.xml",
       " <generator><header></header><source></source><constants></constants><library></library>"
       "<prefix></prefix></generator>\n",
       "", "DIR/index.xml: index: no generator element; the generator settings are left empty"},
      {"index with a second items element", "index.xml", "</items>\n",
       "</items>\n <items><item><name>Pipe2</name><id>c0000000-0000-4000-8000-0000000000a3</id>"
       "<base></base></item></items>\n",
       "DIR/index.xml: index/items[5]: a second items element; only the first one is read\n"},
      {"reference type that names no class", "Pipe.xml", "<type>reference</type>",
       "<type>reference</type><reference-type>c0000000-0000-4000-8000-0000000000ff"
       "</reference-type>",
       "DIR/Pipe.xml: class Pipe, meta-attribute 1 to: its reference type "
       "c0000000-0000-4000-8000-0000000000ff names no class of the store\n"},
      {"enumeration type that names no enumeration", "Tank.xml", "<type>i32</type>",
       "<type>i32</type><enumeration-type>e0000000-0000-4000-8000-0000000000ff"
       "</enumeration-type>",
       "DIR/Tank.xml: class Tank, meta-attribute 1 level: its enumeration type "
       "e0000000-0000-4000-8000-0000000000ff names no enumeration of the store\n"},
      {"reference to an object of another class", "Tank.xml", "<name>inlet</name>",
       "<name>inlet</name><reference-type>c0000000-0000-4000-8000-0000000000a2</reference-type>",
       "DIR/Tank.xml: class Tank, attribute 2 inlet: names object "
       "0b000000-0000-4000-8000-000000000001 of class Tank, which is not its reference type Pipe "
       "nor derived from it\n"},
      {"number that is no member", "Tank.xml", "<type>i32</type>",
       "<type>i32</type><enumeration-type>e0000000-0000-4000-8000-000000000001"
       "</enumeration-type>",
       "DIR/Tank.xml: object 0b000000-0000-4000-8000-000000000001, attribute 1 level: 5 is no "
       "member of its enumeration Color\n",
       "index.xml", "<enumerations></enumerations>", kColor},
      {"number of an enumeration without members", "Tank.xml", "<type>i32</type>",
       "<type>i32</type><enumeration-type>e0000000-0000-4000-8000-000000000001"
       "</enumeration-type>",
       "DIR/Tank.xml: object 0b000000-0000-4000-8000-000000000001, attribute 1 level: 5 is no "
       "member of its enumeration Color\n",
       "index.xml", "<enumerations></enumerations>", color_without_members.c_str()},
      {"array elements that are no members", "Tank.xml", "<type>i32</type>",
       "<type>i32-array</type><enumeration-type>e0000000-0000-4000-8000-000000000001"
       "</enumeration-type>",
       "DIR/Tank.xml: object 0b000000-0000-4000-8000-000000000001, attribute 1 level: 5 "
       "(element 1) and 0 (element 2) are no members of its enumeration Color\n",
       "Tank.xml", "<i32>5</i32>", "<array><i32>1</i32><i32>5</i32><i32>0</i32></array>",
       "index.xml", "<enumerations></enumerations>", kColor},
      {"enumeration id that is a class id", "index.xml", "<enumerations></enumerations>",
       color_with_a_class_id.c_str(),
       "DIR/index.xml: enumeration Color: its id c0000000-0000-4000-8000-0000000000a1 is a "
       "class's too\n"},
      {"attribute that repeats its base class's", "Pipe.xml", "<base></base>", "<base>Tank</base>",
       "DIR/Pipe.xml: metaattribute to: attribute 1 repeats the id of an attribute of its base "
       "class Tank with another type, whose definition holds; this one is dropped\n",
       "index.xml", "a2</id><base></base>", "a2</id><base>Tank</base>"},
  };
  // Numbers the directories broken0, broken1 and so on, so that a case starts from a clean store
  // and sees no edit of the case before it.
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = "broken" + std::to_string(n++);
    const std::string index = WriteStore(name);
    // Turns the three groups of fields into one sequence, so that a single loop body serves the
    // first edit and the optional ones alike.
    for (const auto& [file_name, from, to] :
         {std::tuple{c.file, c.from, c.to}, std::tuple{c.file2, c.from2, c.to2},
          std::tuple{c.file3, c.from3, c.to3}}) {
      // The defaults of file2 and file3 are null, which marks an edit that the case does not use.
      if (!file_name) continue;
      const std::string file = Path(name + "/" + file_name);
      // Has to be tested before from. In the case of the missing class file both are null, and the
      // branch for a null from would hand a null text to WriteFile.
      if (!to) {
        ASSERT_EQ(std::remove(file.c_str()), 0);
      } else if (!from) {
        ASSERT_TRUE(WriteFile(file, to));
      } else {
        const std::string text = ReadFile(file);
        // Without this a pattern that no longer matches would leave the file as it was, and the
        // failure would show up later as a missing problem line instead of here as a stale
        // pattern.
        ASSERT_NE(text.find(from), std::string::npos);
        ASSERT_TRUE(WriteFile(file, ReplaceAll(text, from, to)));
      }
    }
    const ToolResult result = RunTool({"check", index});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // Problems in a store are the result of the command and go to standard output; standard error
    // must stay empty even though the status is 1.
    EXPECT_EQ(result.err, "");
    // The test directory is known only at run time, so the table writes DIR for it. Some lines
    // hold it more than once, as the one for the missing base storage, where the relative path
    // nowhere/index.xml is resolved against the directory of the index.
    const std::string expected = ReplaceAll(c.expected, "DIR", Path(name));
    // One fault may lead to more problem lines than the one listed, so the output is searched and
    // not compared whole.
    EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
    // Leaves out the number of problems for the same reason, but requires the closing summary with
    // the path of the index.
    EXPECT_NE(result.out.find(" found in " + index + "\n"), std::string::npos) << result.out;
  }
}

TEST_F(CheckTest, AStoreThatCannotBeOpenedExitsWithTwo) {
  const std::string index = WriteStore("bad");
  // Replaces only the index with a tag that never closes; the class files beside it stay good, so
  // the failure comes from the index.
  ASSERT_TRUE(WriteFile(index, "<index"));
  const struct {
    std::string index;
    // Compared with the start of standard error. The first case gives the whole line, the second
    // stops before the column number.
    std::string error_start;
  } kCases[] = {
      {Path("none/index.xml"), "zelxml: cannot open store: " + Path("none/index.xml") +
                                   ": 0x80070003 HRESULT_PATH_NOT_FOUND: No such file or "
                                   "directory\n"},
      {index, "zelxml: cannot open store: " + index +
                  ": 0x8007000D HRESULT_INVALID_DATA: Not well-formed XML in " + index +
                  " at line 1, column "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    const ToolResult result = RunTool({"check", c.index});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, c.error_start.size()), c.error_start);
    // The first newline must be the last character. An empty text would satisfy this too, as both
    // sides would then be npos, so it relies on the comparison of the start above.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  }
}

// A base storage that cannot be loaded is named by its id and the path it
// was looked for at; show still shows the store, and show and check count
// the store's classes alike.
TEST_F(CheckTest, ABaseStorageThatCannotBeLoadedIsNamed) {
  const std::string index = WriteStore("store");
  const std::string id = "5a0e0000-0000-4000-8000-0000000000b0";
  ASSERT_TRUE(WriteFile(
      index, ReplaceAll(kIndex, "<paths></paths>", "<paths><path>" + id + "</path></paths>")));
  // The registrar knows the id, at a path where nothing is.
  ASSERT_TRUE(WriteFile(registry_.path(),
                        "Zel Registry Editor Version 1.0\n\n[Zel.Storages]\n\n"
                        "[Zel.Storages\\{5A0E0000-0000-4000-8000-0000000000B0}]\n@=\"" +
                            Path("gone/index.xml") + "\"\n"));
  // The same message appears in two places: after "zelxml: " on standard error for show, dump,
  // export and diagram, and after the path of the index on standard output for check. The id is in
  // lower case in the index and in upper case within braces in the registry, and the expected path
  // shows that the lookup still matches them.
  const std::string named = "cannot open store: " + index + ": its base storage " + id +
                            " cannot be loaded from: " + Path("gone/index.xml") +
                            ": 0x80070003 HRESULT_PATH_NOT_FOUND: No such file or directory";

  const ToolResult show = RunTool({"show", index});
  // Status 1 and not 2, since the index itself was opened and only its base storage failed.
  EXPECT_EQ(show.status, 1);
  EXPECT_EQ(show.err, "zelxml: " + named + "\n");
  EXPECT_NE(show.out.find("classes (2)\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("  Tank "), std::string::npos) << show.out;

  for (const char* command : {"dump", "export", "diagram"}) {
    SCOPED_TRACE(command);
    const ToolResult result = RunTool({command, index});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zelxml: " + named + "\n");
  }
  const ToolResult check = RunTool({"check", index});
  EXPECT_EQ(check.status, 1);
  // Compared whole, so the missing base storage must count as exactly one problem and lead to no
  // others.
  EXPECT_EQ(check.out, index + ": " + named + "\n1 problem found in " + index + "\n");

  // With the base storage in place, both count the two classes of the
  // store itself, not those of the base.
  ASSERT_EQ(RunTool({"demo", Path("gone")}).status, 0);
  // Now names the base storage by its path instead of its id; the demo store has just been written
  // where nothing was before.
  ASSERT_TRUE(
      WriteFile(index, ReplaceAll(kIndex, "<paths></paths>",
                                  "<paths><path>" + Path("gone/index.xml") + "</path></paths>")));
  const ToolResult shown = RunTool({"show", index});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("classes (2, and 4 of base storages)\n"), std::string::npos)
      << shown.out;
  const ToolResult checked = RunTool({"check", index});
  // The demo store adds 4 classes as a base, yet the count must stay at 2, in line with the first
  // number that show gives.
  EXPECT_NE(checked.out.find("no problems (2 classes,"), std::string::npos) << checked.out;
}

TEST_F(CheckTest, ShowsAProgressBarOnATerminalOnly) {
  std::string classes;
  for (int i = 0; i < 24; ++i) {
    char id[40];
    // Pads the last group to 12 hexadecimal digits, from 000000000100 for class 0 to 000000000117
    // for class 23. An id takes 36 characters and the final zero, which fits the 40 of the buffer.
    std::snprintf(id, sizeof id, "c0000000-0000-4000-8000-%012x", 0x100 + i);
    // The comma goes before each entry but the first, as JSON allows none after the last. The
    // neo_id values run in steps of 2 from 20 to 66.
    classes += std::string(i ? ", " : "") + "{\"id\": \"" + id +
               "\", \"neo_id\": " + std::to_string(20 + 2 * i) + ", \"name\": \"C" +
               std::to_string(i) +
               "\", \"base\": null, \"description\": \"\", \"version_added\": 0, "
               "\"version_removed\": -1, \"generate_upgrade_code\": false, "
               "\"meta_attributes\": [], \"values\": [], \"objects\": []}";
  }
  ASSERT_TRUE(WriteFile(
      Path("many.json"),
      "{\"format\": \"zelxml-store\", \"format_version\": 1, \"storage\": {\"id\": "
      "\"5a0e0000-0000-4000-8000-000000000777\", \"version\": 0, \"generator\": {\"header\": "
      "\"\", \"source\": \"\", \"constants\": \"\", \"library\": \"\", \"prefix\": \"\"}, "
      "\"base_storages\": []}, \"enumerations\": [], \"classes\": [" +
          classes + "]}"));
  const ToolResult import = RunTool({"import", Path("many.json"), Path("many")});
  ASSERT_EQ(import.status, 0) << import.err;
  const std::string index = Path("many/index.xml");

  const ToolResult piped = RunTool({"check", index});
  EXPECT_EQ(piped.status, 0) << piped.out;
  // Here standard error is captured and not a terminal, so no trace of the bar may appear in it.
  EXPECT_EQ(piped.err, "");

  // script(1) gives the tool a terminal and keeps what it wrote there.
  const std::string script = FindOnPath("script");
  // Comes after the piped run, so that half of the test is checked on machines without script(1)
  // too.
  if (script.empty()) GTEST_SKIP() << "script(1) is not installed";
  const ToolResult terminal = RunProgram(
      script, {"-q", "-c", std::string(ZELXML_TOOL) + " check " + index, Path("typescript")});
  // This is the status of script, which without its -e option does not pass on that of the
  // command; the verdict of the tool is read from the recorded text below.
  EXPECT_EQ(terminal.status, 0);
  const std::string screen = ReadFile(Path("typescript"));
  EXPECT_NE(screen.find("\rreading classes [#"), std::string::npos) << screen;
  // The full bar is followed by a return to the first column and the sequence that erases to the
  // end of the line, so the result line starts clean where the bar was.
  EXPECT_NE(screen.find("] 24/24\r\033[K" + index + ": no problems (24 classes"), std::string::npos)
      << screen;
}

}  // namespace
}  // namespace zeltest
