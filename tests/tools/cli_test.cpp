// The command line itself: help with an example on every command, the
// version, usage errors, and the one-line error reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

// Runs the tool with good and bad command lines and checks the exit status and which stream the
// text goes to. Help and version are printed on standard output with status 0. Usage errors give
// status 2, and the commands that fail on their files here give status 1, in both cases with
// standard output empty and a message on the error stream.
class CliTest : public ToolTest {};

TEST_F(CliTest, EveryCommandHasHelpWithAnExample) {
  const std::vector<std::vector<std::string>> kCommands = {
      {"demo"},   {"show"}, {"dump"},         {"check"},    {"diagram"},    {"export"},
      {"import"}, {"temp"}, {"temp", "dump"}, {"register"}, {"unregister"}, {"register-storage"}};
  for (std::vector<std::string> command : kCommands) {
    // The trace takes the last word before "--help" is appended. The loop copies each command
    // because it changes it.
    SCOPED_TRACE(command.back());
    command.push_back("--help");
    const ToolResult help = RunTool(command);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("Example:\n  zelxml "), std::string::npos) << help.out;
  }
  const ToolResult version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zelxml 1.0.0\n");
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"show"}, {"dump", "a", "--bad"}}) {
    const ToolResult result = RunTool(arguments);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
  // A bound is told as the number it is.
  const ToolResult depth = RunTool({"diagram", "a", "--class", "A", "--depth", "-1"});
  EXPECT_EQ(depth.status, 2);
  EXPECT_EQ(depth.err.rfind("--depth: Value -1 not in range 0 to 2147483647\n", 0), 0u)
      << depth.err;
}

// Every command that reads a file gives the same status and exit status
// for the same wrong path, on one line that names the path.
TEST_F(CliTest, AWrongPathGetsTheSameAnswerFromEveryCommand) {
  const std::string index = MakeDemoStore();
  // A FIFO without a writer would block an open for reading, and a device
  // such as /dev/zero never ends: the module reads neither.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // A store under a name that is not UTF-8, which the module's file names
  // are converted from.
  const std::string not_utf8 = Path("st\xFFore");
  std::filesystem::copy(Path("demo"), not_utf8);
  const struct {
    const char* name;
    std::string path;
    std::string reason;  // after the path
    int status;
  } kPaths[] = {
      {"missing file", Path("none.xml"),
       "0x80070002 HRESULT_FILE_NOT_FOUND: No such file or directory", 2},
      {"missing directory", Path("no/index.xml"),
       "0x80070003 HRESULT_PATH_NOT_FOUND: No such file or directory", 2},
      {"directory", Path("demo"),
       "0x80070005 E_ACCESSDENIED: it is a directory; did you mean " + index + "?", 2},
      {"class file", Path("demo/Pump.xml"),
       "0x8007000D HRESULT_INVALID_DATA: not an index file (root element <zel>)", 1},
      {"FIFO", Path("fifo"), "0x80004005 E_FAIL: it is not a regular file", 2},
      {"device", "/dev/zero", "0x80004005 E_FAIL: it is not a regular file", 2},
      {"path not UTF-8", not_utf8 + "/index.xml",
       "0x80070057 E_INVALIDARG: the path is not UTF-8, which the module's file names must be", 2},
  };
  const struct {
    std::vector<std::string> arguments;  // PATH is replaced
    const char* what;
  } kCommands[] = {
      {{"show", "PATH"}, "cannot open store"},
      {{"dump", "PATH"}, "cannot open store"},
      {{"dump", "PATH", "--json"}, "cannot open store"},
      {{"export", "PATH"}, "cannot open store"},
      {{"check", "PATH"}, "cannot open store"},
      {{"diagram", "PATH"}, "cannot open store"},
      {{"register-storage", "PATH"}, "cannot open store"},
  };
  for (const auto& p : kPaths) {
    for (const auto& c : kCommands) {
      std::vector<std::string> arguments;
      for (const std::string& argument : c.arguments) {
        arguments.push_back(argument == "PATH" ? p.path : argument);
      }
      SCOPED_TRACE(std::string(p.name) + ": " + arguments[0]);
      const ToolResult result = RunTool(arguments);
      EXPECT_EQ(result.status, p.status);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                "zelxml: " + std::string(c.what) + ": " + p.path + ": " + p.reason + "\n");
    }
  }
  // The other kinds of input: the same status for the same missing file.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } kOthers[] = {
      {{"temp", "dump", Path("none.xml")},
       "zelxml: cannot load temporary storage file: " + Path("none.xml") +
           ": 0x80070002 HRESULT_FILE_NOT_FOUND: No such file or directory\n"},
      {{"import", Path("none.xml"), Path("out")},
       "zelxml: cannot open: " + Path("none.xml") +
           ": 0x80070002 HRESULT_FILE_NOT_FOUND: No such file or directory\n"},
      {{"temp", "dump", Path("fifo")},
       "zelxml: cannot load temporary storage file: " + Path("fifo") +
           ": 0x80004005 E_FAIL: it is not a regular file\n"},
      {{"import", "/dev/zero", Path("out")},
       "zelxml: cannot open: /dev/zero: 0x80004005 E_FAIL: it is not a regular file\n"},
      // An empty name names no directory: the store would be written to "/".
      {{"import", DataFile("tools/demo_dump.json"), ""},
       "zelxml: no directory named for the new store: 0x80070057 E_INVALIDARG\n"},
  };
  for (const auto& c : kOthers) {
    SCOPED_TRACE(c.arguments[0]);
    const ToolResult result = RunTool(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.error);
  }
}

TEST_F(CliTest, FailuresAreReportedOnOneLineWithPathAndStatus) {
  ASSERT_TRUE(WriteFile(Path("bad.xml"), "<index>\n<oops>\n</index>\n"));
  const std::string index = MakeDemoStore();
  const struct {
    std::vector<std::string> arguments;
    std::string error;  // the start of the line
    int status;
  } kCases[] = {
      {{"export", Path("bad.xml")},
       "zelxml: cannot open store: " + Path("bad.xml") +
           ": 0x8007000D HRESULT_INVALID_DATA: Not well-formed XML in " + Path("bad.xml") +
           " at line 3, column ",
       2},
      {{"temp", "dump", index},
       "zelxml: cannot load temporary storage file: " + index +
           ": 0x8007000D HRESULT_INVALID_DATA: not a temporary storage file (root element "
           "<index>)\n",
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments[0]);
    const ToolResult result = RunTool(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, c.error.size()), c.error);
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  }
}

// An output that cannot be written is an I/O error, as an input that cannot
// be read is: exit status 2, not the 1 of a store with problems.
TEST_F(CliTest, OutputsThatCannotBeWrittenExitWithTwo) {
  const std::string index = MakeDemoStore();
  const std::string json = DataFile("tools/demo_dump.json");
  for (const std::string& command :
       {"show " + index, "dump " + index, "dump --json " + index, "export " + index,
        "check " + index, "diagram " + index, "import " + json + " " + Path("copy")}) {
    SCOPED_TRACE(command);
    const ToolResult full =
        RunProgram("/bin/sh", {"-c", "exec \"$0\" " + command + " >/dev/full", ZELXML_TOOL});
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("zelxml: cannot write to standard output\n"), std::string::npos)
        << full.err;
  }
  const ToolResult diagram = RunTool({"diagram", index, "-o", Path("none/plant.dot")});
  EXPECT_EQ(diagram.status, 2);
  const std::string error = "zelxml: cannot write: " + Path("none/plant.dot") + ": ";
  EXPECT_EQ(diagram.err.substr(0, error.size()), error);
}

TEST_F(CliTest, UnknownCommandsAndOptionsAreNamed) {
  const struct {
    std::vector<std::string> arguments;
    const char* named;
  } kCases[] = {
      {{"frobnicate"}, "zelxml: unknown command \"frobnicate\""},
      {{"temp", "frobnicate", "x"}, "zelxml: unknown command \"frobnicate\""},
      {{"dump", "a", "--bad"}, "--bad"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.named);
    const ToolResult result = RunTool(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
  }
}

TEST_F(CliTest, HelpTellsTheExitStatuses) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"dump", "--help"}}) {
    const ToolResult help = RunTool(arguments);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 when done"), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace zeltest
