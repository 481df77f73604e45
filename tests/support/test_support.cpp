/*
 * Gives tests a temporary directory and registry file that last as long as an object, plus free
 * functions for files, paths, error text, processor time and id lists. ScopedRegistry builds on
 * TempDir: its directory member exists before the path inside it is formed, and the environment is
 * restored before that member removes the directory. The environment belongs to the whole process,
 * so nested ScopedRegistry objects must end in reverse order.
 */
#include "tests/support/test_support.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"

namespace zeltest {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zeltest-XXXXXX";
  // mkdtemp writes the final name over the X characters, so path_ is taken only after the call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code, file system errors are reported rather than thrown; an exception leaving a
  // destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

ScopedRegistry::ScopedRegistry() : path_(dir_.File("registry.reg")) {
  // Copied at once, since setenv may invalidate the pointer getenv returned.
  if (const char* previous = std::getenv("ZEL_REGISTRY")) {
    had_previous_ = true;
    previous_ = previous;
  }
  setenv("ZEL_REGISTRY", path_.c_str(), 1);
}

ScopedRegistry::~ScopedRegistry() {
  if (had_previous_) {
    setenv("ZEL_REGISTRY", previous_.c_str(), 1);
  } else {
    unsetenv("ZEL_REGISTRY");
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing before the test of the stream brings out errors on bytes still buffered.
  return static_cast<bool>(out.flush());
}

std::string DataFile(const std::string& name) {
  return std::string(ZEL_TEST_DATA_DIR) + "/" + name;
}

std::string RealPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved.string();
}

std::string TakeErrorDescription() {
  comrt::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return "(no error object)";
  BSTR description = nullptr;
  info->GetDescription(&description);
  std::string text = comrt::Utf16ToUtf8(description ? description : u"");
  SysFreeString(description);
  return text;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<IdOrder> IdsInThreeOrders(std::size_t n) {
  std::vector<ULONG> ascending(n);
  for (std::size_t i = 0; i < n; ++i) ascending[i] = static_cast<ULONG>(i + 1);
  std::vector<ULONG> shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  // Must be built before ascending is moved from: n = 3 gives 1, 2, 3 and 3, 2, 1.
  std::vector<ULONG> descending(ascending.rbegin(), ascending.rend());
  return {{"ascending", std::move(ascending)},
          {"descending", std::move(descending)},
          {"shuffled", std::move(shuffled)}};
}

}  // namespace zeltest
