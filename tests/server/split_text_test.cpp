#include "server/split_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "comrt/platform.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace zelxml {
namespace {

const std::string kBytes = "0123456789abcdefghijklmnopqrstuvwxyz";

SplitText OpenFile(const std::string& path, std::size_t size) {
  return SplitText::FromFile(FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), size);
}

// A window moves over the text the same way whether it comes from a file
// or from memory: what it shows is always the text at its offsets, written
// bytes stay written until read again, and the text behind it can still be
// copied out.
TEST(SplitTextTest, WindowShowsTheTextAtItsOffsets) {
  zeltest::TempDir dir;
  const std::string path = dir.File("t.xml");
  ASSERT_TRUE(zeltest::WriteFile(path, kBytes));
  for (const bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "bytes");
    SplitText text = from_file ? OpenFile(path, kBytes.size()) : SplitText::FromBytes(kBytes);
    EXPECT_EQ(text.size(), kBytes.size());
    ASSERT_EQ(text.Extend(4), S_OK);
    EXPECT_EQ(text.View(0, 4), "0123");
    ASSERT_EQ(text.Extend(20), S_OK);  // grows the window, keeping what it held
    EXPECT_EQ(text.View(2, 20), kBytes.substr(2, 18));
    *text.At(12) = '#';
    text.Forget(10);
    EXPECT_EQ(text.begin(), 10u);
    EXPECT_EQ(text.View(10, 20), "ab#defghij");
    ASSERT_EQ(text.Reread(12, 13), S_OK);
    EXPECT_EQ(text.View(10, 20), "abcdefghij");
    ASSERT_EQ(text.Extend(1000), S_OK);  // no further than the text's end
    EXPECT_EQ(text.end(), kBytes.size());
    EXPECT_EQ(text.View(30, kBytes.size()), "uvwxyz");
    std::string out = ">";
    ASSERT_EQ(text.Append(0, 3, &out), S_OK);
    EXPECT_EQ(out, ">012");
  }
}

TEST(SplitTextTest, FileThatShrankOrFailsToReadIsAFailure) {
  zeltest::TempDir dir;
  const std::string path = dir.File("t.xml");
  ASSERT_TRUE(zeltest::WriteFile(path, kBytes));
  {
    SplitText text = OpenFile(path, kBytes.size());
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    EXPECT_EQ(text.Extend(8), S_OK);
    EXPECT_EQ(text.Extend(20), E_FAIL);
  }
  ASSERT_TRUE(zeltest::WriteFile(path, kBytes));
  SplitText text = OpenFile(path, kBytes.size());
  zeltest::FaultyFileSystem files;
  files.InterruptEvery(true);  // an interrupted read is tried again
  EXPECT_EQ(text.Extend(8), S_OK);
  files.FailCall(1, EIO);
  EXPECT_EQ(text.Extend(20), comrt::StatusFromErrno(EIO));
  std::string out;
  EXPECT_EQ(text.Append(0, 8, &out), S_OK);
  EXPECT_EQ(out, "01234567");
}

}  // namespace
}  // namespace zelxml
