// Every input that ever made a fuzz target fail, kept in
// fuzz/regressions/<target>/, and every seed of fuzz/seeds/<target>/ runs
// through its entry function again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/module_test.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using FuzzRegressionTest = ModuleTest;

TEST_F(FuzzRegressionTest, EveryKeptInputPassesItsTarget) {
  for (const FuzzTarget& target : kFuzzTargets) {
    for (const char* kept : {"regressions", "seeds"}) {
      const std::filesystem::path directory =
          std::filesystem::path(ZEL_FUZZ_DIR) / kept / target.name;
      if (!std::filesystem::is_directory(directory)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) {
          continue;
        }
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(target.run(ReadFile(entry.path().string())), "");
      }
    }
  }
}

}  // namespace
}  // namespace zeltest
