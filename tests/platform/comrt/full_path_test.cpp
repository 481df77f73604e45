/*
 * Checks that GetFullPath makes a path absolute and folds ".", ".." and repeated slashes by text
 * alone, without asking the file system. The fixture moves the process into a new directory,
 * because relative inputs are expected to resolve against the current one, and expected results
 * are built from cwd_ and parent_.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "comrt/platform.h"
#include "tests/support/test_support.h"

namespace {

std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

// Runs each test in a fresh directory "<temp>/work" and restores the
// previous working directory afterwards.
class FullPathTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = WorkingDirectory();
    ASSERT_EQ(mkdir(temp_.File("work").c_str(), 0700), 0);
    ASSERT_EQ(chdir(temp_.File("work").c_str()), 0);
    // Read back with getcwd instead of reusing the temp path, which may run through a symlink that
    // getcwd resolves.
    cwd_ = WorkingDirectory();
    parent_ = cwd_.substr(0, cwd_.rfind('/'));
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_.c_str()), 0); }

  zeltest::TempDir temp_;
  std::string previous_, cwd_, parent_;
};

TEST_F(FullPathTest, FoldsLexically) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Only "." and ".." are special: "..." and "..y" stay ordinary names, and ".." at the root stays
  // at the root.
  const Case kCases[] = {
      {"a", cwd_ + "/a"},
      {".", cwd_},
      {"./a/./b/.", cwd_ + "/a/b"},
      {"a/../b", cwd_ + "/b"},
      {"../x", parent_ + "/x"},
      {"a//b///c", cwd_ + "/a/b/c"},
      {"a/b/", cwd_ + "/a/b"},
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/a/b/../../../..", "/"},
      {"//x//y/", "/x/y"},
      {"/x/.../y", "/x/.../y"},
      {"/x/..y/.z", "/x/..y/.z"},
      {"/h\xC3\xA9/it's", "/h\xC3\xA9/it's"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string full;
    EXPECT_EQ(comrt::GetFullPath(c.input, &full), S_OK);
    EXPECT_EQ(full, c.expected);
  }
}

TEST_F(FullPathTest, DoesNotResolveSymlinks) {
  ASSERT_EQ(mkdir("real", 0700), 0);
  ASSERT_EQ(mkdir("real/sub", 0700), 0);
  ASSERT_EQ(symlink("real/sub", "link"), 0);
  std::string full;
  ASSERT_EQ(comrt::GetFullPath("link/../file", &full), S_OK);
  EXPECT_EQ(full, cwd_ + "/file");  // the kernel would give real/file
}

TEST_F(FullPathTest, FailsForBadInputAndOverlongResults) {
  const std::string kAtLimit = "/" + std::string(PATH_MAX - 2, 'a');  // PATH_MAX - 1 characters
  std::string full = "stale";
  EXPECT_EQ(comrt::GetFullPath(kAtLimit, &full), S_OK);
  EXPECT_EQ(full.size(), std::size_t{PATH_MAX - 1});
  // One more character makes PATH_MAX, which leaves no room for a terminator. The earlier result
  // must also be emptied.
  EXPECT_EQ(comrt::GetFullPath(kAtLimit + "b", &full), E_FAIL);
  EXPECT_EQ(full, "");
  EXPECT_EQ(comrt::GetFullPath(std::string(PATH_MAX, 'a'), &full), E_FAIL);

  // A long input whose folded form is short is fine.
  std::string winding = "/";
  // Each "d/../" cancels itself, so about five times PATH_MAX characters fold to "/". The limit
  // applies to the result, not the input.
  for (int i = 0; i < PATH_MAX; ++i) winding += "d/../";
  EXPECT_EQ(comrt::GetFullPath(winding + "x", &full), S_OK);
  EXPECT_EQ(full, "/x");

  EXPECT_EQ(comrt::GetFullPath("", &full), E_FAIL);
  // The explicit length keeps the NUL inside the view; a plain C string would end at "a", which is
  // valid.
  EXPECT_EQ(comrt::GetFullPath(std::string_view("a\0b", 3), &full), E_FAIL);
  EXPECT_EQ(comrt::GetFullPath("a", nullptr), E_POINTER);
}

}  // namespace
