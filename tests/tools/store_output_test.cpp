// What `demo`, `show`, `dump` and `temp dump` print, against golden files
// in tests/data/tools/. Paths of the fresh directory read as DIR there.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

// Runs the built tool as a child process and compares its exit status and both output streams with
// exact text, mostly golden files. Stores are created or copied under the fixture's own directory,
// whose path changes from run to run, so that path is replaced by DIR before a comparison. The
// demo dump is checked against one golden file in two ways: as demo prints it, and as a separate
// dump of the saved store prints it.
class StoreOutputTest : public ToolTest {};

TEST_F(StoreOutputTest, DemoBuildsItsStoreInAFreshDirectoryAndPrintsItsDump) {
  // Neither new nor plant exists yet, so the command has to create both levels.
  const std::string dir = Path("new/plant");
  const ToolResult demo = RunTool({"demo", dir});
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_EQ(demo.err, "");
  const std::string head =
      "saved the sample store to " + dir + "/index.xml and loaded it again:\n\n";
  // This has to be an ASSERT: substr(head.size()) below throws std::out_of_range when the output
  // is shorter than the head.
  ASSERT_EQ(demo.out.substr(0, head.size()), head);
  EXPECT_EQ(ReplaceAll(demo.out.substr(head.size()), dir, "DIR"),
            ReadFile(DataFile("tools/demo_dump.txt")));
  for (const char* file : {"index.xml", "Equipment.xml", "Pump.xml", "Valve.xml", "Plant.xml"}) {
    EXPECT_FALSE(ReadFile(dir + "/" + file).empty()) << file;
  }
}

TEST_F(StoreOutputTest, DemoRefusesADirectoryThatIsNotEmpty) {
  std::filesystem::create_directories(Path("full"));
  // The file makes the directory non-empty and, by its unchanged content at the end, shows that
  // the refusal left it alone.
  ASSERT_TRUE(WriteFile(Path("full/keep.txt"), "x"));
  const ToolResult demo = RunTool({"demo", Path("full")});
  EXPECT_EQ(demo.status, 1);
  EXPECT_EQ(demo.out, "");
  EXPECT_EQ(demo.err, "zelxml: the directory is not empty; a new store needs an empty one: " +
                          Path("full") + ": 0x80070050 HRESULT_FILE_EXISTS\n");
  EXPECT_EQ(ReadFile(Path("full/keep.txt")), "x");
}

TEST_F(StoreOutputTest, ShowAndDumpOfTheDemoStoreMatchTheirGoldenFiles) {
  const std::string index = MakeDemoStore();
  // Must be the directory MakeDemoStore uses by default, or the replacement by DIR below finds
  // nothing.
  const std::string dir = Path("demo");
  // dump --json and export share one golden file, so both commands have to print the same bytes.
  const struct {
    std::vector<std::string> arguments;
    const char* golden;
  } kCases[] = {
      {{"show", index}, "tools/demo_show.txt"},
      {{"dump", index}, "tools/demo_dump.txt"},
      {{"dump", index, "--json"}, "tools/demo_dump.json"},
      {{"export", index}, "tools/demo_dump.json"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.golden);
    const ToolResult result = RunTool(c.arguments);
    // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace tells
    // which case it was.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReplaceAll(result.out, dir, "DIR"), ReadFile(DataFile(c.golden)));
  }
}

// A store written by another writer (lower-case tags, single quotes, CR LF,
// Latin-1 bytes, no encoding declaration), from the storage tests.
TEST_F(StoreOutputTest, ShowAndDumpOfAStoreFromAnotherWriterMatchTheirGoldenFiles) {
  const std::string dir = Path("foreign");
  // Without options, copy creates the target directory and copies the files directly inside the
  // source, but no subdirectories.
  std::filesystem::copy(DataFile("storage/foreign"), dir);
  const std::string index = dir + "/index.xml";
  const struct {
    std::vector<std::string> arguments;
    const char* golden;
  } kCases[] = {
      {{"show", index}, "tools/foreign_show.txt"},
      {{"dump", index}, "tools/foreign_dump.txt"},
      {{"dump", index, "--json"}, "tools/foreign_dump.json"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.golden);
    const ToolResult result = RunTool(c.arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReplaceAll(result.out, dir, "DIR"), ReadFile(DataFile(c.golden)));
  }
}

TEST_F(StoreOutputTest, DumpOfChosenClassesListsOnlyThose) {
  const std::string index = MakeDemoStore();
  const ToolResult dump = RunTool({"dump", index, "--class", "Valve", "--class", "Pump"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The newline and the trailing space tie the match to a line that starts with the whole class
  // name. Both classes must be found before their order is compared, because a missing Valve would
  // give npos, which is greater than the position of Pump and would pass.
  EXPECT_NE(dump.out.find("\nclass Pump "), std::string::npos);
  EXPECT_NE(dump.out.find("\nclass Valve "), std::string::npos);
  EXPECT_EQ(dump.out.find("\nclass Plant "), std::string::npos);
  // The store's order, not the order of the options.
  EXPECT_LT(dump.out.find("\nclass Pump "), dump.out.find("\nclass Valve "));

  const ToolResult unknown = RunTool({"dump", index, "--class", "Nothing"});
  EXPECT_EQ(unknown.status, 1);
  // One unknown class name must keep the command from printing even a partial dump.
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "zelxml: no class named \"Nothing\" in store: " + index +
                             ": 0x80070057 E_INVALIDARG\n");
}

TEST_F(StoreOutputTest, TemporaryDumpListsTheObjectsOfATemporaryFile) {
  const std::string file = DataFile("tools/temporary.xml");
  const ToolResult text = RunTool({"temp", "dump", file});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, ReadFile(DataFile("tools/temp_dump.txt")));

  const ToolResult json = RunTool({"temp", "dump", file, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const std::string head =
      "{\n  \"format\": \"zelxml-temporary-store\",\n  \"format_version\": 1,\n  \"version\": "
      "12,\n";
  EXPECT_EQ(json.out.substr(0, head.size()), head);
  // These values sit at the edges of their types, such as the smallest 32-bit integer. JSON has no
  // literal for infinity or NaN, so those are expected as strings, while -0.0 stays a number and
  // keeps its sign. The two non-ASCII characters are expected as raw UTF-8, the carriage return as
  // a backslash and an r.
  for (const char* value :
       {"{\"id\": 1, \"type\": \"i32\", \"value\": -2147483648}",
        "{\"id\": 4, \"type\": \"string\", \"value\": \"\xC3\xA9\xE4\xB8\xAD\\r\"}",
        "{\"id\": 11, \"type\": \"f64-array\", \"value\": [-0.0, \"inf\", \"nan\"]}",
        "{\"id\": 8, \"type\": \"unspecified\", \"value\": null}"}) {
    EXPECT_NE(json.out.find(value), std::string::npos) << value;
  }
}

}  // namespace
}  // namespace zeltest
