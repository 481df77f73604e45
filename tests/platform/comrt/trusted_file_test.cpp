// Which files the runtime trusts to name or hold code: the owner and the
// write permissions of the file and of every directory above it.
#include "platform/comrt/trusted_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "comrt/runtime.h"
#include "tests/support/test_support.h"

namespace {

// A refusal's error object names the file, the directory concerned and what
// about it is refused.
TEST(TrustedFileTest, PermissionsOfTheFileAndItsDirectory) {
  struct Case {
    const char* name;
    mode_t file_mode;
    mode_t directory_mode;
    HRESULT expected;
    const char* why;  // after "the registry file FILE is not trusted: "; DIR the directory
  };
  // The world-writable rows leave the group's write bit off (0646, 0707), so their text can only
  // come from the check of the bit for other users. Mode 01777 sets both write bits and still
  // passes: in a sticky directory an entry can be renamed or removed only by its owner, the
  // directory's owner or root.
  const Case cases[] = {
      {"private file", 0600, 0700, S_OK, ""},
      {"readable by all", 0644, 0755, S_OK, ""},
      {"group-writable file", 0660, 0700, E_ACCESSDENIED, "it is writable by its group"},
      {"world-writable file", 0646, 0700, E_ACCESSDENIED, "it is writable by every user"},
      {"group-writable directory", 0600, 0770, E_ACCESSDENIED,
       "its directory DIR: it is writable by its group"},
      {"world-writable directory", 0600, 0707, E_ACCESSDENIED,
       "its directory DIR: it is writable by every user"},
      {"sticky world-writable directory", 0600, 01777, S_OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zeltest::TempDir dir;
    const std::string path = dir.File("file");
    ASSERT_TRUE(zeltest::WriteFile(path, "content"));
    ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.directory_mode), 0);
    comrt::TrustedFile file;
    // Clears the thread's error object, so what is read below comes from this call; an accepted
    // file must leave none behind.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(comrt::OpenTrustedFile(path, "registry file", &file), c.expected);
    if (c.expected == S_OK) {
      EXPECT_TRUE(file.fd.valid());
      EXPECT_TRUE(S_ISREG(file.status.st_mode));
      EXPECT_EQ(zeltest::TakeErrorDescription(), "(no error object)");
    } else {
      std::string why = c.why;
      // The directory's name is known only at run time, so it replaces the row's DIR here; rows
      // about the file itself have none.
      if (why.find("DIR") != std::string::npos)
        why.replace(why.find("DIR"), 3, zeltest::RealPath(dir.path()));
      EXPECT_EQ(zeltest::TakeErrorDescription(),
                "the registry file " + zeltest::RealPath(path) + " is not trusted: " + why);
    }
  }
}

TEST(TrustedFileTest, AWritableDirectoryHigherUpIsRefusedToo) {
  zeltest::TempDir dir;
  const std::string inner = dir.File("inner");
  ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
  const std::string path = inner + "/file";
  ASSERT_TRUE(zeltest::WriteFile(path, "content"));
  comrt::TrustedFile file;
  // The same path is accepted first, so the later refusal can only be due to the new mode of the
  // outer directory; inner stays 0700, and 0777 lacks the sticky bit.
  ASSERT_EQ(comrt::OpenTrustedFile(path, "module file", &file), S_OK);
  // Whoever may write dir may rename inner away and put another in its place.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  EXPECT_EQ(comrt::OpenTrustedFile(path, "module file", &file), E_ACCESSDENIED);
}

TEST(TrustedFileTest, SymlinksAreResolvedAndTheTargetIsChecked) {
  zeltest::TempDir dir;
  const std::string target = dir.File("target");
  const std::string link = dir.File("link");
  ASSERT_TRUE(zeltest::WriteFile(target, "content"));
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  // The link's text is relative, so it is looked up from the link's own directory, not from the
  // working directory.
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  comrt::TrustedFile file;
  ASSERT_EQ(comrt::OpenTrustedFile(link, "module file", &file), S_OK);
  char resolved[4096];
  // realpath also resolves links in the temporary directory's own path, which target as written
  // may still contain.
  ASSERT_NE(realpath(target.c_str(), resolved), nullptr);
  EXPECT_EQ(file.real_path, resolved);

  ASSERT_EQ(chmod(target.c_str(), 0666), 0);
  EXPECT_EQ(comrt::OpenTrustedFile(link, "module file", &file), E_ACCESSDENIED);
}

TEST(TrustedFileTest, FilesOfOtherUsersAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  zeltest::TempDir dir;
  const std::string path = dir.File("file");
  ASSERT_TRUE(zeltest::WriteFile(path, "content"));
  // The id needs no account, since chown takes bare numbers. Root can open the file whoever owns
  // it, so the refusal comes from the ownership check and not from a failed open.
  ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0);
  comrt::TrustedFile file;
  EXPECT_EQ(comrt::OpenTrustedFile(path, "module file", &file), E_ACCESSDENIED);
  EXPECT_EQ(zeltest::TakeErrorDescription(),
            "the module file " + zeltest::RealPath(path) +
                " is not trusted: it is owned by user 12345, neither you nor root");
  // The file goes back to root before the directory is given away, so the second refusal is due to
  // the directory alone.
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(chown(dir.path().c_str(), 12345, 12345), 0);
  EXPECT_EQ(comrt::OpenTrustedFile(path, "module file", &file), E_ACCESSDENIED);
  EXPECT_EQ(zeltest::TakeErrorDescription(),
            "the module file " + zeltest::RealPath(path) + " is not trusted: its directory " +
                zeltest::RealPath(dir.path()) +
                ": it is owned by user 12345, neither you nor root");
}

TEST(TrustedFileTest, MissingFilesGiveTheStatusOfTheFailedLookup) {
  zeltest::TempDir dir;
  comrt::TrustedFile file;
  EXPECT_EQ(comrt::OpenTrustedFile(dir.File("missing"), "module file", &file),
            HRESULT_FILE_NOT_FOUND);
  // A regular file stands where the path needs a directory, so this lookup fails with ENOTDIR,
  // while the missing name above fails with ENOENT.
  ASSERT_TRUE(zeltest::WriteFile(dir.File("plain"), ""));
  EXPECT_EQ(comrt::OpenTrustedFile(dir.File("plain/below"), "module file", &file),
            HRESULT_PATH_NOT_FOUND);
}

}  // namespace
