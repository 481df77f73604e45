// A store with a class file that cannot be read (truncated, deleted, not
// well-formed) is never shown as a store with an empty class: `dump`,
// `dump --json`, `export` and `diagram` name the file and the reason and
// exit with 1, the JSON carries the "error" members, and `import` refuses
// that JSON. The store is tests/data/tools/small; Pipe.xml is broken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

class UnreadableClassTest : public ToolTest {
 protected:
  // The small store in Path(name) with Pipe.xml replaced by pipe (removed
  // when null); returns its index file.
  std::string BrokenStore(const std::string& name, const char* pipe) {
    std::filesystem::copy(DataFile("tools/small"), Path(name));
    const std::string file = Path(name + "/Pipe.xml");
    if (pipe) {
      EXPECT_TRUE(WriteFile(file, pipe));
    } else {
      EXPECT_EQ(std::remove(file.c_str()), 0);
    }
    return Path(name + "/index.xml");
  }
};

TEST_F(UnreadableClassTest, EveryCommandNamesTheFileAndExitsWithOne) {
  const std::string pipe = ReadFile(DataFile("tools/small/Pipe.xml"));
  const std::string truncated = pipe.substr(0, pipe.size() / 2);
  const struct {
    const char* name;
    const char* pipe;
    const char* reason;  // what the tool says after the file's path
  } kCases[] = {
      {"truncated", truncated.c_str(),
       "0x8007000D HRESULT_INVALID_DATA: Not well-formed XML in DIR/Pipe.xml at line 7, column "
       "20: Error parsing start element tag"},
      {"deleted", nullptr, "0x80070002 HRESULT_FILE_NOT_FOUND"},
      {"not well-formed", "this is <not xml",
       "0x8007000D HRESULT_INVALID_DATA: Not well-formed XML in DIR/Pipe.xml at line 1, column "
       "17: Error parsing element attribute"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Path("store" + std::to_string(n++));
    const std::string index = BrokenStore(dir.substr(dir.rfind('/') + 1), c.pipe);
    const std::string reason = ReplaceAll(c.reason, "DIR", dir);
    const std::string line = "zelxml: cannot read class file: " + dir + "/Pipe.xml: " + reason +
                             "; class Pipe is shown without its content\n";
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"dump", index}, {"dump", index, "--json"}, {"export", index}, {"diagram", index}}) {
      SCOPED_TRACE(arguments.back());
      const ToolResult result = RunTool(arguments);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, line);
      if (arguments[0] != "diagram") {
        EXPECT_NE(result.out.find("its file cannot be read: " + reason), std::string::npos)
            << result.out;
      }
    }
    const ToolResult check = RunTool({"check", index});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(dir + "/Pipe.xml: class Pipe: its file cannot be read: " + reason),
              std::string::npos)
        << check.out;

    // The export of the broken store does not import into a store that
    // check would call clean.
    const ToolResult exported = RunTool({"export", index});
    ASSERT_TRUE(WriteFile(dir + ".json", exported.out));
    const ToolResult import = RunTool({"import", dir + ".json", dir + "-copy"});
    EXPECT_EQ(import.status, 1);
    EXPECT_EQ(import.out, "");
    EXPECT_EQ(
        import.err.rfind("zelxml: cannot read JSON: " + dir +
                             ".json: classes[1].errors: the exported store could not be read here",
                         0),
        0u)
        << import.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "-copy/index.xml"));
  }
}

// A class file that the module cannot open is named with the reason, which
// the module's status alone does not give.
TEST_F(UnreadableClassTest, AClassFileThatCannotBeOpenedIsNamedWithTheReason) {
  const struct {
    const char* name;
    int (*replace)(const char* path);
    const char* reason;
  } kCases[] = {
      {"FIFO", [](const char* path) { return mkfifo(path, 0600); },
       "0x80004005 E_FAIL: it is not a regular file"},
      {"directory", [](const char* path) { return mkdir(path, 0700); },
       "0x80070005 E_ACCESSDENIED: it is a directory"},
      {"loop of links", [](const char* path) { return symlink("Pipe.xml", path); },
       "0x80004005 E_FAIL: Too many levels of symbolic links"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Path("special" + std::to_string(n++));
    const std::string index = BrokenStore(dir.substr(dir.rfind('/') + 1), nullptr);
    ASSERT_EQ(c.replace((dir + "/Pipe.xml").c_str()), 0);
    const ToolResult result = RunTool({"dump", index});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zelxml: cannot read class file: " + dir + "/Pipe.xml: " + c.reason +
                              "; class Pipe is shown without its content\n");
  }
}

// Plant's file is sound, but its objects are pumps, whose definitions are
// in Pump.xml: Plant cannot be read either, and the tool says why, naming
// the class whose file is broken, where the status alone would send the
// reader to a sound Plant.xml.
TEST_F(UnreadableClassTest, AClassThatCannotBeReadForAnotherClassesFileNamesThatClass) {
  const std::string index = MakeDemoStore();
  ASSERT_TRUE(WriteFile(Path("demo/Pump.xml"), "this is <not xml"));
  const std::string plant = "zelxml: cannot read class file: " + Path("demo/Plant.xml") +
                            ": 0x8007000D HRESULT_INVALID_DATA: attribute 10 of a value of "
                            "this file may be defined in the file of class Pump, which cannot be "
                            "read; class Plant is shown without its content\n";
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"dump", index}, {"export", index}, {"diagram", index}}) {
    SCOPED_TRACE(arguments[0]);
    const ToolResult result = RunTool(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(plant), std::string::npos) << result.err;
  }
}

// An index whose items element is gone still names a store, but none of
// its classes: dump, export and diagram say so and exit with 1, as check
// does, instead of showing a store without classes as if it were whole.
TEST_F(UnreadableClassTest, AnIndexWithoutItsItemsIsNotShownAsAStoreWithoutClasses) {
  std::filesystem::copy(DataFile("tools/small"), Path("store"));
  const std::string index = Path("store/index.xml");
  const std::string text = ReadFile(index);
  const size_t items = text.find(" <items>"), end = text.find("</items>\n");
  ASSERT_NE(items, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  ASSERT_TRUE(WriteFile(index, text.substr(0, items) + text.substr(end + 9)));
  const std::string line = "zelxml: " + index + ": index: no items element; no class is read\n";
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"dump", index}, {"export", index}, {"diagram", index}, {"check", index}}) {
    SCOPED_TRACE(arguments[0]);
    const ToolResult result = RunTool(arguments);
    EXPECT_EQ(result.status, 1);
    if (arguments[0] != "check") {
      EXPECT_EQ(result.err, line);
    }
  }
}

// A class file element that the load passed over or read as something else
// (a value text that is no number) is not in the output: dump, export and
// diagram say how many there are and exit with 1, as check does.
TEST_F(UnreadableClassTest, ElementsPassedOverInAClassFileAreCounted) {
  std::filesystem::copy(DataFile("tools/small"), Path("store"));
  const std::string index = Path("store/index.xml");
  const std::string tank = ReadFile(Path("store/Tank.xml"));
  ASSERT_NE(tank.find("<i32>5</i32>"), std::string::npos);
  ASSERT_TRUE(
      WriteFile(Path("store/Tank.xml"), ReplaceAll(tank, "<i32>5</i32>", "<i32>abc</i32>")));
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"dump", index}, {"export", index}, {"diagram", index}}) {
    SCOPED_TRACE(arguments[0]);
    const ToolResult result = RunTool(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "zelxml: 1 item of " + index + " could not be read; `zelxml check` lists them\n");
  }
}

TEST_F(UnreadableClassTest, DumpAndJsonMatchTheirGoldenFiles) {
  const std::string index = BrokenStore("store", "this is <not xml");
  const struct {
    std::vector<std::string> arguments;
    const char* golden;
  } kCases[] = {
      {{"dump", index}, "tools/unreadable_dump.txt"},
      {{"dump", index, "--json"}, "tools/unreadable_dump.json"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.golden);
    const ToolResult result = RunTool(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReplaceAll(result.out, Path("store"), "DIR"), ReadFile(DataFile(c.golden)));
  }
}

}  // namespace
}  // namespace zeltest
