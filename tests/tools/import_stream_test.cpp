// `zelxml import` reads its JSON as it comes: documents whose members come in
// another order than export writes them import all the same, a document that
// fails halfway leaves nothing behind, objects that read back differently
// are reported member by member (or, from standard input, whole), and the
// memory of an import stays near that of reading the store it makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

// The sanitizer's own memory hides the tool's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

extern char** environ;

namespace zeltest {
namespace {

using Json = nlohmann::ordered_json;

class ImportStreamTest : public ToolTest {
 protected:
  // Imports json into Path(name) and expects the export of the new store to
  // be the demo store's JSON.
  void ExpectImportsAsTheDemo(const Json& json, const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFile(Path(name + ".json"), json.dump(1)));
    const ToolResult import = RunTool({"import", Path(name + ".json"), Path(name)});
    ASSERT_EQ(import.status, 0) << import.err;
    const ToolResult exported = RunTool({"export", Path(name + "/index.xml")});
    EXPECT_EQ(exported.out, ReadFile(DataFile("tools/demo_dump.json")));
  }

  // The names in the directory that holds dir, other than the JSON files.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path(""))) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".json" && name != "registry.reg") names.push_back(name);
    }
    return names;
  }
};

// A class's objects before its other members, the classes before the
// storage, and the classes in reverse order (the owner of the objects
// before their classes, derived classes before their base): the reader
// keeps what it cannot place yet and builds the same store.
TEST_F(ImportStreamTest, MembersInAnotherOrderBuildTheSameStore) {
  const Json demo = Json::parse(ReadFile(DataFile("tools/demo_dump.json")));
  ASSERT_GE(demo["classes"].size(), 4u);

  Json objects_first = demo;
  for (Json& clazz : objects_first["classes"]) {
    Json reordered = {{"objects", clazz["objects"]}};
    for (const auto& [key, value] : clazz.items()) {
      if (key != "objects") reordered[key] = value;
    }
    clazz = reordered;
  }
  ExpectImportsAsTheDemo(objects_first, "objects_first");

  Json classes_first = {{"classes", demo["classes"]}};
  for (const auto& [key, value] : demo.items()) {
    if (key != "classes") classes_first[key] = value;
  }
  ExpectImportsAsTheDemo(classes_first, "classes_first");

  Json reversed = demo;
  std::reverse(reversed["classes"].begin(), reversed["classes"].end());
  ASSERT_TRUE(WriteFile(Path("reversed.json"), reversed.dump(1)));
  // The new store reads back in the store's order, which the comparison
  // reports, but its files are those of the document in its own order.
  const ToolResult import = RunTool({"import", Path("reversed.json"), Path("reversed")});
  EXPECT_EQ(import.status, 1);
  EXPECT_NE(import.err.find("was written but does not read back as the JSON"), std::string::npos)
      << import.err;
  const ToolResult straight =
      RunTool({"import", DataFile("tools/demo_dump.json"), Path("straight")});
  ASSERT_EQ(straight.status, 0) << straight.err;
  for (const auto& entry : std::filesystem::directory_iterator(Path("straight"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(ReadFile(Path("reversed/" + name)), ReadFile(entry.path().string())) << name;
  }
}

// A fault in the last class, after every object before it was made: no
// store, no directory, nothing left beside it, one line naming where.
TEST_F(ImportStreamTest, AFaultHalfwayLeavesNothingBehind) {
  const std::string good = ReadFile(DataFile("tools/demo_dump.json"));
  const size_t last_objects = good.rfind("\"objects\": [");
  ASSERT_NE(last_objects, std::string::npos);
  const struct {
    const char* name;
    std::string json;
    std::string error;  // the start of the one error line
  } kCases[] = {
      {"cut short", good.substr(0, good.size() - 40),
       "zelxml: cannot read JSON: FILE: [json.exception.parse_error.101] parse error at line "},
      {"a syntax error in the last class",
       good.substr(0, last_objects) + "\"objects\": [}" + good.substr(last_objects + 12),
       "zelxml: cannot read JSON: FILE: [json.exception.parse_error.101] parse error at line "},
      {"an error member after the objects",
       good.substr(0, good.rfind("    }")) + ", \"errors\": [\"lost\"]\n    }\n  ]\n}\n",
       "zelxml: cannot read JSON: FILE: classes[3].errors: the exported store could not be read "
       "here"},
      {"an unknown member at the end", good.substr(0, good.rfind('}')) + ", \"extra\": 1}\n",
       "zelxml: cannot read JSON: FILE: extra: unknown member"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.json, good);
    ASSERT_TRUE(WriteFile(Path("input.json"), c.json));
    const ToolResult result = RunTool({"import", Path("input.json"), Path("store")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string error = ReplaceAll(c.error, "FILE", Path("input.json"));
    EXPECT_EQ(result.err.substr(0, error.size()), error) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_EQ(Left(), std::vector<std::string>{});
  }
}

// An object listed with fewer values than its class gives it reads back
// with all of them: from a file, the difference is named member by member;
// from standard input, which cannot be read again, the object is shown.
TEST_F(ImportStreamTest, AnObjectThatReadsBackDifferentlyIsReported) {
  Json demo = Json::parse(ReadFile(DataFile("tools/demo_dump.json")));
  Json& values = demo["classes"][3]["objects"][0]["values"];
  ASSERT_GE(values.size(), 2u);
  const size_t listed = values.size();
  values.erase(values.size() - 1);
  ASSERT_TRUE(WriteFile(Path("fewer.json"), demo.dump(1)));

  const ToolResult from_file = RunTool({"import", Path("fewer.json"), Path("from_file")});
  EXPECT_EQ(from_file.status, 1);
  EXPECT_NE(from_file.err.find("zelxml: import: classes[3].objects[0].values: the JSON has " +
                               std::to_string(listed - 1) + " elements, the new store " +
                               std::to_string(listed) + "\n"),
            std::string::npos)
      << from_file.err;

  const ToolResult from_input =
      RunProgram(ZELXML_TOOL, {"import", "-", Path("from_input")}, Path("fewer.json"));
  EXPECT_EQ(from_input.status, 1);
  EXPECT_NE(from_input.err.find("zelxml: import: classes[3].objects[0]: the new store has {"),
            std::string::npos)
      << from_input.err;
  EXPECT_NE(from_input.err.find("}, which differs from the JSON\n"), std::string::npos);
}

// The JSON of a store with count objects in chains of four, owned by the
// class-level reference array of class Root; object ids in the store's order.
std::string ChainsJson(size_t count) {
  auto id = [](const char* head, size_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "\"%s-0000-4000-8000-%012zx\"", head, n);
    return std::string(text);
  };
  auto meta = [](int attribute, const char* name, const char* type, const std::string& target) {
    return "{\"id\": " + std::to_string(attribute) + ", \"name\": \"" + name + "\", \"type\": \"" +
           type +
           "\", \"storage\": \"dynamic\", \"description\": \"\", \"reference_type\": " + target +
           ", \"enumeration_type\": null, \"indexed\": false, \"possibilities\": 0, \"default\": 0,"
           " \"version_added\": 0, \"version_removed\": -1, \"clients\": [\"programmatic\"]}";
  };
  const std::string node = id("c0000000", 1), root = id("c0000000", 2);
  auto head = [](const std::string& clazz, int neo, const char* name) {
    return "{\"id\": " + clazz + ", \"neo_id\": " + std::to_string(neo) + ", \"name\": \"" + name +
           "\", \"base\": null, \"description\": \"\", \"version_added\": 0, \"version_removed\": "
           "-1, \"generate_upgrade_code\": false, ";
  };
  std::string text =
      "{\"format\": \"zelxml-store\", \"format_version\": 1, \"storage\": {\"id\": " +
      id("5a0e0000", 1) +
      ", \"version\": 1, \"generator\": {\"header\": \"\", \"source\": \"\", \"constants\": \"\", "
      "\"library\": \"\", \"prefix\": \"\"}, \"base_storages\": []}, \"enumerations\": [], "
      "\"classes\": [\n" +
      head(node, 20, "Node") + "\"meta_attributes\": [" + meta(1, "name", "string", "null") + ", " +
      meta(2, "next", "reference", node) + ", " + meta(3, "rank", "i32", "null") +
      "], \"values\": [{\"id\": 1, \"type\": \"string\", \"value\": \"\"}, {\"id\": 2, \"type\": "
      "\"reference\", \"value\": null}, {\"id\": 3, \"type\": \"i32\", \"value\": 0}], "
      "\"objects\": []},\n" +
      head(root, 21, "Root") + "\"meta_attributes\": [" +
      meta(1, "heads", "reference-array", node) +
      "], \"values\": [{\"id\": 1, \"type\": \"reference-array\", \"value\": [";
  for (size_t n = 0; n < count; n += 4) text += (n ? ", " : "") + id("0b000000", n);
  text += "]}], \"objects\": [\n";
  for (size_t n = 0; n < count; ++n) {
    const std::string next = n % 4 == 3 || n + 1 == count ? "null" : id("0b000000", n + 1);
    text += std::string(n ? ",\n" : "") + "{\"id\": " + id("0b000000", n) + ", \"class\": " + node +
            ", \"values\": [{\"id\": 1, \"type\": \"string\", \"value\": \"node " +
            std::to_string(n) + " of the chains\"}, {\"id\": 2, \"type\": \"reference\", " +
            "\"value\": " + next +
            "}, {\"id\": 3, \"type\": \"i32\", \"value\": " + std::to_string(n) + "}]}";
  }
  return text + "]}]}\n";
}

// The peak resident memory of a run of zelxml, in KiB, or -1 when it fails:
// measured in a process of its own whose only child is the tool.
long PeakMemoryOf(const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const ToolResult result = RunTool(arguments);
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const long peak = result.status == 0 ? usage.ru_maxrss : -1;
    _exit(write(pipe_ends[1], &peak, sizeof peak) == sizeof peak ? 0 : 1);
  }
  close(pipe_ends[1]);
  long peak = -1;
  if (child < 0 || read(pipe_ends[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(pipe_ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return peak;
}

// Importing keeps no tree of the document: its peak stays near that of
// `check`, which reads the new store one class at a time (12 MB of JSON:
// 24 MB against 21; with a tree of the whole document, 105 MB).
TEST_F(ImportStreamTest, ImportNeedsAboutTheMemoryOfTheStoreItMakes) {
  if (kUnderAsan) GTEST_SKIP() << "the sanitizer's own memory hides the tool's";
  const std::string json = ChainsJson(40000);
  ASSERT_TRUE(WriteFile(Path("chains.json"), json));
  const long import = PeakMemoryOf({"import", Path("chains.json"), Path("chains")});
  ASSERT_GT(import, 0);
  const long check = PeakMemoryOf({"check", Path("chains/index.xml")});
  ASSERT_GT(check, 0);
  EXPECT_LT(import, 2 * check) << "import " << import << " KiB, check " << check << " KiB";
}

// Runs zelxml with the arguments, its output discarded, and sends it signal
// after delay (SIGINT and SIGTERM at their default actions, whatever the
// test runner set); true once it has ended.
bool RunToolAndSignal(const std::vector<std::string>& arguments, std::chrono::microseconds delay,
                      int signal) {
  std::vector<std::string> words = {ZELXML_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, words[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return false;
  std::this_thread::sleep_for(delay);
  kill(child, signal);
  int status = 0;
  return waitpid(child, &status, 0) == child;
}

// An import ended by SIGINT or SIGTERM, wherever it is, leaves DIR empty or
// holding the whole store, and no directory it was building beside DIR: the
// signals wait while the store is saved and moved into place.
TEST_F(ImportStreamTest, AnInterruptedImportLeavesNoPartOfAStoreBehind) {
  ASSERT_TRUE(WriteFile(Path("chains.json"), ChainsJson(10000)));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool({"import", Path("chains.json"), Path("timed")}).status, 0);
  const auto run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(20270103);
  std::uniform_int_distribution<long> delays(0, run.count());
  for (int n = 0; n < 40; ++n) {
    const std::string dir = Path("interrupted" + std::to_string(n));
    const std::chrono::microseconds delay(delays(random));
    SCOPED_TRACE(dir + " after " + std::to_string(delay.count()) + " us");
    ASSERT_TRUE(
        RunToolAndSignal({"import", Path("chains.json"), dir}, delay, n % 2 ? SIGTERM : SIGINT));
    for (const std::string& name : Left()) {
      EXPECT_EQ(name.find("building"), std::string::npos) << name;
    }
    if (std::filesystem::exists(dir + "/index.xml")) {
      EXPECT_EQ(RunTool({"check", dir + "/index.xml"}).status, 0);
    } else if (std::filesystem::exists(dir)) {
      EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
    if (HasFailure()) break;  // what is left would be reported again by every run
  }
}

}  // namespace
}  // namespace zeltest
