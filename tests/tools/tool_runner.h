// Runs the built zelxml tool (or another program) as a child process and
// collects its exit status, standard output and standard error. Standard
// input is /dev/null. The child inherits the environment, so a
// zeltest::ScopedRegistry of the test applies to it too.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace zeltest {

struct ToolResult {
  int status = -1;  // the exit status; -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs zelxml with the arguments.
ToolResult RunTool(const std::vector<std::string>& arguments);

// Runs program (a path) with the arguments, standard input read from
// input_file when it is not empty, and the variables of extra_env set.
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input_file = "",
                      const std::vector<std::pair<std::string, std::string>>& extra_env = {});

// text with every occurrence of from replaced by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// The first executable named name on PATH; empty when there is none.
std::string FindOnPath(const std::string& name);

// A fixture with a fresh directory and a registry of its own, so that the
// tool never reads or writes the registry of the user who runs the tests.
class ToolTest : public ::testing::Test {
 protected:
  // path inside the fresh directory.
  std::string Path(const std::string& name) const { return dir_.File(name); }
  // Runs `zelxml demo` into Path(name) and returns its index file.
  std::string MakeDemoStore(const std::string& name = "demo");

  ScopedRegistry registry_;
  TempDir dir_;
};

}  // namespace zeltest
