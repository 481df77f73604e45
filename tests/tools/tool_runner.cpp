/*
 * Starts a program with posix_spawn, waits for it and hands back its exit status and everything it
 * wrote. The tool tests reach this through RunTool, which fills in the path of the built tool, and
 * MakeDemoStore builds on that in turn. The remaining helpers search PATH and replace text in
 * captured output.
 */
#include "tests/tools/tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

extern char** environ;

namespace zeltest {

ToolResult RunTool(const std::vector<std::string>& arguments) {
  return RunProgram(ZELXML_TOOL, arguments);
}

ToolResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input_file,
                      const std::vector<std::pair<std::string, std::string>>& extra_env) {
  TempDir capture;
  // Output goes to files instead of pipes, so the parent can simply wait: a child with much to
  // print never blocks on a full pipe.
  const std::string out_path = capture.File("out");
  const std::string err_path = capture.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(
      &actions, 0, input_file.empty() ? "/dev/null" : input_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  // The pointers refer into argv_strings, which must not grow after this point, since a
  // reallocation would leave them dangling. The null pointer ends the list, as exec requires.
  std::vector<char*> argv;
  for (std::string& argument : argv_strings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The map keeps one entry per name, so extra_env replaces an inherited variable instead of
  // adding a second one. Each entry is split at its first equals sign: A=b=c gives the name A and
  // the value b=c.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra_env) variables[name] = value;
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : variables) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  ToolResult result;
  pid_t child = 0;
  // posix_spawn takes a path and does not search PATH. It returns the error number; on failure the
  // status stays at -1.
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = "cannot start " + program;
    return result;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

std::string ToolTest::MakeDemoStore(const std::string& name) {
  const ToolResult demo = RunTool({"demo", Path(name)});
  // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(demo.status, 0) << demo.err;
  return Path(name) + "/index.xml";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so replacing a with aa ends. from must not be
  // empty, as an empty string matches at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "";
  size_t start = 0;
  for (;;) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    // An empty entry, as in /bin::/usr/bin or when PATH is unset, stands for the current
    // directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

}  // namespace zeltest
