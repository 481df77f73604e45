// The command line itself: help with an example on every command, the
// version, usage errors, and the one-line error reports.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

class CliTest : public ToolTest {};

TEST_F(CliTest, EveryCommandHasHelpWithAnExample) {
  const std::vector<std::vector<std::string>> kCommands = {
      {"demo"},   {"show"}, {"dump"},         {"check"},    {"diagram"},    {"export"},
      {"import"}, {"temp"}, {"temp", "dump"}, {"register"}, {"unregister"}, {"register-storage"}};
  for (std::vector<std::string> command : kCommands) {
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
}

TEST_F(CliTest, FailuresAreReportedOnOneLineWithPathAndStatus) {
  ASSERT_TRUE(WriteFile(Path("bad.xml"), "<index>\n<oops>\n</index>\n"));
  const struct {
    std::vector<std::string> arguments;
    std::string error;  // the start of the line; DIR is the test's directory
  } kCases[] = {
      {{"show", "DIR/none.xml"},
       "zelxml: cannot open store: DIR/none.xml: 0x80070002 HRESULT_FILE_NOT_FOUND: the index file "
       "DIR/none.xml cannot be opened: The file does not exist.\n"},
      {{"dump", "DIR/no/index.xml"},
       "zelxml: cannot open store: DIR/no/index.xml: 0x80070003 HRESULT_PATH_NOT_FOUND: the index "
       "file DIR/no/index.xml cannot be opened: A directory of the path does not exist.\n"},
      {{"export", "DIR/bad.xml"},
       "zelxml: cannot open store: DIR/bad.xml: 0x8007000D HRESULT_INVALID_DATA: Not well-formed "
       "XML in DIR/bad.xml at line 3, column "},
      {{"temp", "dump", "DIR/none.xml"},
       "zelxml: cannot load temporary storage file: DIR/none.xml: 0x80070002 "
       "HRESULT_FILE_NOT_FOUND\n"},
      {{"import", "DIR/none.json", "DIR/out"},
       "zelxml: cannot open: DIR/none.json: 0x80070002 HRESULT_FILE_NOT_FOUND: No such file or "
       "directory\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(ReplaceAll(argument, "DIR", dir_.path()));
    }
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    const ToolResult result = RunTool(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string error = ReplaceAll(c.error, "DIR", dir_.path());
    EXPECT_EQ(result.err.substr(0, error.size()), error);
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  }
}

}  // namespace
}  // namespace zeltest
