// `zelxml export`, `import` and `export` again give the same JSON, and the
// copy holds the very files of the store it was exported from: for the demo
// store, and for a store with every value type, non-ASCII text, an
// enumeration with a description and a base storage
// (tests/data/tools/every_type.json, whose base storage is
// tests/data/tools/base_store.json). And what import refuses.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <map>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

// The files of a directory by name, with their bytes.
std::map<std::string, std::string> FilesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

// What `diff -r a b` checks: the same names with the same bytes.
void ExpectSameFiles(const std::string& a, const std::string& b) {
  const std::map<std::string, std::string> in_a = FilesIn(a), in_b = FilesIn(b);
  EXPECT_FALSE(in_a.empty());
  for (const auto& [name, bytes] : in_a) {
    auto other = in_b.find(name);
    if (other == in_b.end()) {
      ADD_FAILURE() << name << " is only in " << a;
    } else {
      EXPECT_EQ(bytes, other->second) << name << " differs between " << a << " and " << b;
    }
  }
  for (const auto& [name, bytes] : in_b) {
    if (!in_a.count(name)) ADD_FAILURE() << name << " is only in " << b;
  }
}

class ImportTest : public ToolTest {
 protected:
  // Exports index, imports the JSON into Path(copy), exports the copy and
  // expects the same JSON; returns it.
  std::string RoundTrip(const std::string& index, const std::string& copy) {
    const ToolResult first = RunTool({"export", index});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(WriteFile(Path(copy + ".json"), first.out));
    const ToolResult import = RunTool({"import", Path(copy + ".json"), Path(copy)});
    EXPECT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(import.out, "created store " + Path(copy) + "/index.xml\n");
    const ToolResult second = RunTool({"export", Path(copy + "/index.xml")});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    const std::string dir = index.substr(0, index.rfind('/'));
    ExpectSameFiles(dir, Path(copy));
    return first.out;
  }
};

TEST_F(ImportTest, TheDemoStoreSurvivesExportAndImport) {
  EXPECT_EQ(RoundTrip(MakeDemoStore(), "copy"), ReadFile(DataFile("tools/demo_dump.json")));
}

TEST_F(ImportTest, DemoAndImportWriteTheSameFilesOnEveryRun) {
  MakeDemoStore("first");
  MakeDemoStore("second");
  ExpectSameFiles(Path("first"), Path("second"));
  for (const char* copy : {"a", "b"}) {
    const ToolResult import = RunTool({"import", DataFile("tools/demo_dump.json"), Path(copy)});
    ASSERT_EQ(import.status, 0) << import.err;
  }
  ExpectSameFiles(Path("a"), Path("b"));
  ExpectSameFiles(Path("a"), Path("first"));
}

TEST_F(ImportTest, EveryValueTypeNonAsciiTextAndABaseStorageSurviveExportAndImport) {
  const ToolResult base = RunTool({"import", DataFile("tools/base_store.json"), Path("base")});
  ASSERT_EQ(base.status, 0) << base.err;
  // Registered, the base storage is named by its id in the new index.
  const ToolResult registered = RunTool({"register-storage", Path("base/index.xml")});
  ASSERT_EQ(registered.status, 0) << registered.err;

  const std::string wanted =
      ReplaceAll(ReadFile(DataFile("tools/every_type.json")), "@BASE@", Path("base/index.xml"));
  ASSERT_TRUE(WriteFile(Path("every_type.json"), wanted));
  const ToolResult import = RunTool({"import", Path("every_type.json"), Path("store")});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_NE(ReadFile(Path("store/index.xml"))
                .find("  <path>5a0e0000-0000-4000-8000-0000000000b0</path>\r\n"),
            std::string::npos);

  EXPECT_EQ(RoundTrip(Path("store/index.xml"), "copy"), wanted);
}

TEST_F(ImportTest, RefusesJsonThatDescribesNoStore) {
  const std::string good = ReadFile(DataFile("tools/demo_dump.json"));
  // Nested far deeper than a stack of calls per level could follow.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const struct {
    const char* name;
    std::string json;
    std::string error;  // the start of the one error line
  } kCases[] = {
      {"not JSON", "{\"format\": ", "zelxml: cannot read JSON: FILE: [json.exception.parse_error"},
      {"unknown type",
       ReplaceAll(good, "\"type\": \"u32\", \"value\"", "\"type\": \"u33\", \"value\""),
       "zelxml: cannot read JSON: FILE: classes[0].values[1].type: unknown type \"u33\""},
      {"unknown member", ReplaceAll(good, "\"neo_id\": 20,", "\"neo_id\": 20, \"neo\": 1,"),
       "zelxml: cannot read JSON: FILE: classes[0].neo: unknown member"},
      {"number beyond a double", ReplaceAll(good, "\"value\": 2019", "\"value\": 1e999"),
       "zelxml: cannot read JSON: FILE: [json.exception.out_of_range.406] number overflow"},
      {"i32 out of range", ReplaceAll(good, "\"value\": 2019", "\"value\": 2147483648"),
       "zelxml: cannot read JSON: FILE: classes[3].objects[0].values[2].value: number out of "
       "range"},
      {"two values of one attribute",
       ReplaceAll(good, "{\"id\": 2, \"type\": \"u32\", \"value\": 1001}",
                  "{\"id\": 1, \"type\": \"u32\", \"value\": 1001}"),
       "zelxml: the store cannot be built: object 0b000000-0000-4000-8000-000000000001: "
       "attribute 1 has two values"},
      {"object nobody owns",
       ReplaceAll(good, "\"value\": \"0b000000-0000-4000-8000-000000000002\"", "\"value\": null"),
       "zelxml: the store cannot be built: class Plant: object "
       "0b000000-0000-4000-8000-000000000002 is not reached from the class's references"},
      {"member given twice", ReplaceAll(good, "\"neo_id\": 20,", "\"neo_id\": 20, \"neo_id\": 21,"),
       "zelxml: cannot read JSON: FILE: classes[0].neo_id: the member \"neo_id\" comes twice in "
       "one "
       "object\n"},
      {"classes given twice", ReplaceAll(good, "\"classes\": [", "\"classes\": [], \"classes\": ["),
       "zelxml: cannot read JSON: FILE: classes: the member \"classes\" comes twice in one "
       "object\n"},
      // After objects that were read without a tree, and inside a value.
      {"object member given twice",
       ReplaceAll(good, "\"P-103 (spare)\"},", "\"P-103 (spare)\", \"value\": \"P-104\"},"),
       "zelxml: cannot read JSON: FILE: classes[3].objects[2].values[0].value: the member "
       "\"value\" "
       "comes twice in one object\n"},
      {"member given twice in an error member",
       ReplaceAll(good, "\"value\": 2019}",
                  "\"value\": 2019, \"error\": [0, {\"a\": 1, \"a\": 2}]}"),
       "zelxml: cannot read JSON: FILE: classes[3].objects[0].values[2].error[1].a: the member "
       "\"a\" "
       "comes twice in one object\n"},
      {"class whose file would be the index",
       ReplaceAll(good, "\"name\": \"Valve\"", "\"name\": \"index\""),
       "zelxml: cannot save the new store: "},
      {"error member nested deeply",
       ReplaceAll(good, "\"value\": 2019}", "\"value\": 2019, \"error\": " + deep + "}"),
       "zelxml: cannot read JSON: FILE: arrays and objects nest deeper than 100 levels"},
      // Followed by more members, whose object then grows.
      {"errors member nested deeply",
       ReplaceAll(good, "\"neo_id\": 20,", "\"errors\": [\"one\", " + deep + "], \"neo_id\": 20,"),
       "zelxml: cannot read JSON: FILE: arrays and objects nest deeper than 100 levels"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.json, good);
    const std::string dir = Path("refused" + std::to_string(n++));
    ASSERT_TRUE(WriteFile(Path("input.json"), c.json));
    const ToolResult result = RunTool({"import", Path("input.json"), dir});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string error = ReplaceAll(c.error, "FILE", Path("input.json"));
    EXPECT_EQ(result.err.substr(0, error.size()), error) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/index.xml"));
  }
}

// "." names no place in its parent to build beside: `zelxml import x.json .`
// in an empty directory takes the store as any other name of it does.
TEST_F(ImportTest, ADirectoryNamedByItsDotTakesTheStore) {
  const struct {
    std::vector<std::string> arguments;
    std::string dir;
  } kCases[] = {
      {{"import", DataFile("tools/demo_dump.json"), Path("imported") + "/."}, Path("imported")},
      {{"import", DataFile("tools/demo_dump.json"), Path("slashed") + "/./"}, Path("slashed")},
      {{"demo", Path("demo") + "/."}, Path("demo")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments.back());
    std::filesystem::create_directories(c.dir);
    const ToolResult result = RunTool(c.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(c.dir + "/Plant.xml"));
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(Path(""))) {
      if (entry.path().filename().string().find("building") != std::string::npos) {
        beside.push_back(entry.path().string());
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(c.dir)) {
      EXPECT_EQ(entry.path().filename().string().find("building"), std::string::npos)
          << entry.path();
    }
    EXPECT_EQ(beside, std::vector<std::string>{});
  }
  // The directory the tool runs in: the store is built there, and the
  // directory stays the one the caller is in.
  std::filesystem::create_directories(Path("here"));
  const ToolResult here =
      RunProgram("/bin/sh", {"-c", "cd '" + Path("here") + "' && '" + ZELXML_TOOL + "' import '" +
                                       DataFile("tools/demo_dump.json") + "' . && ls"});
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(here.out,
            "created store ./index.xml\nEquipment.xml\nPlant.xml\nPump.xml\nValve.xml\nindex.xml\n"
            "index.xml.lock\n");
}

// A symbolic link to an empty directory takes the store in the directory
// it names, and stays the link it was.
TEST_F(ImportTest, ADirectoryNamedByASymbolicLinkTakesTheStore) {
  std::filesystem::create_directories(Path("target"));
  std::filesystem::create_directory_symlink("target", Path("link"));
  const ToolResult result = RunTool({"import", DataFile("tools/demo_dump.json"), Path("link")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "created store " + Path("link") + "/index.xml\n");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_TRUE(std::filesystem::is_regular_file(Path("target/Plant.xml")));
  for (const auto& entry : std::filesystem::directory_iterator(Path(""))) {
    EXPECT_EQ(entry.path().filename().string().find("building"), std::string::npos) << entry.path();
  }
}

// A store whose base storage holds the enumeration it defines too (the
// demo store over itself) is refused with the reason, not a bare E_FAIL.
TEST_F(ImportTest, AnEnumerationThatABaseStorageHoldsIsRefusedWithTheReason) {
  const std::string base = MakeDemoStore();
  const std::string json =
      ReplaceAll(ReadFile(DataFile("tools/demo_dump.json")), "\"base_storages\": []",
                 "\"base_storages\": [{\"id\": \"5a0e0000-0000-4000-8000-000000000001\", "
                 "\"file\": \"" +
                     base + "\"}]");
  ASSERT_TRUE(WriteFile(Path("over.json"), json));
  const ToolResult result = RunTool({"import", Path("over.json"), Path("over")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "zelxml: cannot define enumeration ValveState: " + Path("over") +
                            "/index.xml: 0x80004005 E_FAIL: the enumeration id "
                            "{E0000000-0000-4000-8000-000000000001} or the name \"ValveState\" "
                            "is used already, by this storage or a base storage\n");
}

// The store is built beside DIR and moved over it whole: an import that
// fails on a full disk leaves DIR empty, so that it can be tried again.
TEST_F(ImportTest, AnImportThatFailsLeavesTheDirectoryEmpty) {
  std::filesystem::create_directories(Path("small"));
  if (mount("tmpfs", Path("small").c_str(), "tmpfs", 0, "size=8k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  const std::string dir = Path("small/store");
  const ToolResult result = RunTool({"import", DataFile("tools/demo_dump.json"), dir});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "zelxml: cannot save the new store: " + dir +
                            "/index.xml: 0x80030070 STG_E_MEDIUMFULL\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(Path("small"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"store"});
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(umount(Path("small").c_str()), 0);
}

// Where nothing can be made beside DIR, the store is built in DIR itself; a
// failure there is told as it happened, not as a store that is missing.
TEST_F(ImportTest, AFailureWhileBuildingInTheDirectoryItselfIsTheOneReported) {
  std::filesystem::create_directories(Path("frozen"));
  if (mount("tmpfs", Path("frozen").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  const std::string dir = Path("frozen/store");
  std::filesystem::create_directories(dir);
  ASSERT_EQ(mount("tmpfs", Path("frozen").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  const ToolResult result = RunTool({"import", DataFile("tools/demo_dump.json"), dir});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "zelxml: cannot save the new store: " + dir +
                            "/index.xml: 0x80030005 STG_E_ACCESSDENIED\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(umount(Path("frozen").c_str()), 0);
}

}  // namespace
}  // namespace zeltest
