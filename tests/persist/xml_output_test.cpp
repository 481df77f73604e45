/*
 * Checks that XmlOutput produces exact bytes and that CommitFile either replaces a file as a whole
 * or leaves it as it was. The formatting tests append pieces to an output in memory and compare
 * bytes() with literals or with the text that zelutils, std::to_string or the escaping routines
 * give for the same value. The commit tests work in a temporary directory of their own, and
 * several compare its listing as well as the file, so that a leftover temporary file is noticed.
 * An output in memory is committed to a path given at the end, while a streamed one needs OpenFile
 * first and then Commit without a path. Some tests change the umask, the file size limit or a
 * signal handler for the whole process and put it back afterwards.
 */
#include "persist/xml_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "comrt/platform.h"
#include "persist/xml_primitives.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"
#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

// The first byte is below 0x10, so its text must keep the leading zero: 0a1b2c3d.
constexpr GUID kClassId = {
    0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// Lists names only, hidden files included and without the entries for the directory itself and its
// parent. An exact comparison of the set therefore finds any extra file.
std::set<std::string> DirectoryEntries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
  return info.st_mode & 07777;
}

TEST(XmlOutputTest, WritesExactBytes) {
  XmlOutput out;
  out.Line("<?xml version='1.0'?>");
  // The braces choose the type and with it the signed form; a ULONG could not hold -20.
  out.Line(" <class id='", kClassId, "' neoid='", LONG{-20}, "'>");
  out.Line("  <name>", DataText(u"A<B & caf\u00E9\r"), "</name>");
  out.Line("  <base>", DataText(u""), "</base>");
  // A line can also be built piece by piece: Append adds no line end, and the CRLF comes only with
  // EndLine.
  out.Append("   <default>");
  out.Append(ULONG{4294967295u});
  out.Append(std::string_view("</default>"));
  out.EndLine();
  // INT32_MIN has the magnitude 2147483648, which does not fit a LONG, so the formatter cannot
  // simply negate the value as it stands.
  out.Line("  <range>", LONG{INT32_MIN}, " ", LONG{INT32_MAX}, " ", ULONG{0}, "</range>");
  EXPECT_EQ(out.status(), S_OK);
  EXPECT_EQ(out.bytes(),
            "<?xml version='1.0'?>\r\n"
            " <class id='0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9' neoid='-20'>\r\n"
            "  <name>A&lt;B &amp; caf&#xE9;&#13;</name>\r\n"
            "  <base></base>\r\n"
            "   <default>4294967295</default>\r\n"
            "  <range>-2147483648 2147483647 0</range>\r\n");
}

// Small ids take paths of their own; every length meets its neighbours.
TEST(XmlOutputTest, IntegersAreTheirDecimalText) {
  std::vector<long long> values = {0, 9, 10, 42, 99, 100, INT32_MIN, INT32_MAX, UINT32_MAX};
  // For each power of ten this adds the values where the number of digits changes, such as 99, 100
  // and 101, and one in the middle, 500. The type is long long because the last round reaches
  // 5000000000, beyond 32 bits.
  for (long long power = 1; power <= 1'000'000'000; power *= 10) {
    for (long long value : {power - 1, power, power + 1, 5 * power}) values.push_back(value);
  }
  for (long long value : values) {
    SCOPED_TRACE(value);
    // Values outside the range of ULONG, such as 5000000000 and INT32_MIN, are left out here, as
    // the cast would change them.
    if (value <= UINT32_MAX && value >= 0) {
      XmlOutput out;
      out.Append(static_cast<ULONG>(value));
      EXPECT_EQ(out.bytes(), std::to_string(value));
    }
    // Each value is tried with both signs. Negating INT32_MIN is defined in long long and gives
    // 2147483648, which the range check then skips for LONG.
    for (long long signed_value : {value, -value}) {
      if (signed_value < INT32_MIN || signed_value > INT32_MAX) continue;
      XmlOutput out;
      out.Append(static_cast<LONG>(signed_value));
      EXPECT_EQ(out.bytes(), std::to_string(signed_value));
    }
  }
}

TEST(XmlOutputTest, GuidTextIsTheUtilityLibrarys) {
  const GUID guids[] = {
      GUID_NULL,
      kClassId,
      {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x00000001, 0x0020, 0x0300, {0x04, 0x50, 0x06, 0x70, 0x08, 0x90, 0x0A, 0xB0}},
      {0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}},
      {0x9FA0AF09, 0xA99A, 0x0FF0, {0x00, 0x0F, 0xF0, 0x9A, 0xA9, 0x5C, 0xC5, 0xFF}},
  };
  auto expect_utility_text = [](const GUID& guid) {
    XmlOutput out;
    out.Append(guid);
    // The library's text is allocated for the caller and has to be given back with zelFree. The
    // ASSERT after it returns from the lambda only, with nothing to free.
    char* expected = zelGuidToString(guid);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(out.bytes(), expected);
    zelFree(expected);
  };
  for (const GUID& guid : guids) expect_utility_text(guid);
  // Every nibble value in every digit position, many times over.
  std::mt19937 random(20261222);
  // The generator has a fixed seed, so the round number in a failure message stands for the same
  // GUID in every run.
  for (int i = 0; i < 2000; ++i) {
    GUID guid;
    unsigned char bytes[sizeof guid];
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
    // The bytes are copied rather than reached through a cast pointer, which would break the
    // aliasing rules. Any pattern of bytes is a valid GUID.
    std::memcpy(&guid, bytes, sizeof guid);
    SCOPED_TRACE(i);
    expect_utility_text(guid);
  }
}

// The pieces that XmlOutput formats itself give the texts of zelutils and of
// the escaping routines, byte for byte.
TEST(XmlOutputTest, DoublesAreTheTextOfTheUtilityLibrary) {
  using Limits = std::numeric_limits<double>;
  // Includes both zeros, subnormal numbers such as 1e-310, the ends of the range, infinities and
  // NaN of either sign. 9007199254740993 is 2^53 + 1, which no double holds, so the literal itself
  // is already rounded to 9007199254740992.
  const double values[] = {0.0,
                           -0.0,
                           0.1,
                           0.3,
                           4.35,
                           1.0 / 3.0,
                           12345678.0 / 7.0,
                           100.0,
                           1e6,
                           1e15,
                           1e16,
                           1e21,
                           1e22,
                           123456789012345680000.0,
                           9007199254740993.0,
                           1e-5,
                           1e-310,
                           Limits::max(),
                           Limits::lowest(),
                           Limits::min(),
                           Limits::denorm_min(),
                           -Limits::denorm_min(),
                           Limits::epsilon(),
                           Limits::infinity(),
                           -Limits::infinity(),
                           Limits::quiet_NaN(),
                           -Limits::quiet_NaN()};
  for (double value : values) {
    SCOPED_TRACE(value);
    XmlOutput out;
    out.Append(value);
    char* expected = zelF64ToString(value);
    ASSERT_NE(expected, nullptr);
    // The comparison is between texts. Comparing numbers would take 0.0 and -0.0 as equal and
    // would never find two NaNs equal.
    EXPECT_EQ(out.bytes(), expected);
    zelFree(expected);
  }
}

TEST(XmlOutputTest, DataTextIsTheEscapedTextInLowBytes) {
  // Includes NUL, the control characters and the units from 0x80 to 0xFF, so the text must be
  // handled by its length and not up to a terminator.
  std::u16string every_unit_below_0x100;
  for (char16_t c = 0; c < 0x100; ++c) every_unit_below_0x100 += c;
  const std::u16string cases[] = {
      u"",
      u"plain name",
      u"a & b < c > d \"quoted\" 'single'",
      u"&amp;&lt;",
      u"CR\r LF\n TAB\t",
      every_unit_below_0x100,
      u"caf\u00E9 \u4E2D \U0001F600 \uFFFD",
      std::u16string{u'a', char16_t{0xD800}},  // a high surrogate at the end
      std::u16string{char16_t{0xDC00}, char16_t{0xD800}, u'>'},
      u"\uFFFE\uFFFF",
      std::u16string(5000, u'<'),  // every unit at its longest but one
      std::u16string(5000, u'\x01'),
  };
  for (const std::u16string& text : cases) {
    // Only the first 40 units go into the trace, or the cases of 5000 units would flood a failure
    // message.
    SCOPED_TRACE(comrt::Utf16ToUtf8(text.substr(0, 40)));
    XmlOutput out;
    out.Line("<name>", DataText(text), "</name>");
    std::string expected = "<name>";
    // The expected text takes the long way: the string is escaped as a whole, and then the low
    // byte of each unit is appended. DataText must give the same bytes when written straight into
    // the output.
    WriteLowBytes(&expected, EscapeXmlText(text));
    expected += "</name>\r\n";
    EXPECT_EQ(out.bytes(), expected);
  }
}

// Views of every length up to beyond the short copies, at every offset.
TEST(XmlOutputTest, TextsOfEveryLengthAreCopiedWhole) {
  // The source has 62 characters and the furthest piece ends at 2 + 40 = 42, so substr never
  // shortens a piece.
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  XmlOutput out;
  std::string expected;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t offset = 0; offset < 3; ++offset) {
      const std::string_view piece = std::string_view(source).substr(offset, length);
      // The bar closes each group, so a byte too many or too few shifts all that follows. Length 3
      // at offset 1 gives "123", three spaces and the bar; length 0 gives the bar alone.
      out.Append(piece, Spaces{length}, "|");
      expected += std::string(piece) + std::string(length, ' ') + "|";
    }
  }
  out.Append(Spaces{100});
  expected += std::string(100, ' ');
  EXPECT_EQ(out.status(), S_OK);
  EXPECT_EQ(out.bytes(), expected);
}

class CommitFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with a directory of its
  // own.
  zeltest::TempDir dir_;
};

TEST_F(CommitFileTest, ReplacesTheFileAtomically) {
  const std::string path = dir_.File("index.xml");
  ASSERT_TRUE(zeltest::WriteFile(path, "old content"));
  // Opened before the commit, so the descriptor stays with the old file even after its name has
  // gone to the new one.
  int old_fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);

  EXPECT_EQ(CommitFile(path, "new\r\ncontent\r\n"), S_OK);
  EXPECT_EQ(zeltest::ReadFile(path), "new\r\ncontent\r\n");
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::set<std::string>{"index.xml"});
  // The old file was replaced, not rewritten: a reader that had it open
  // still sees all of its old content.
  char buffer[32] = {};
  // At most 31 bytes are read into the zeroed buffer, which leaves a terminator for the string
  // comparison. The old content is 11 bytes long.
  EXPECT_EQ(read(old_fd, buffer, sizeof buffer - 1), 11);
  EXPECT_STREQ(buffer, "old content");
  close(old_fd);

  // Empty content is a valid commit and leaves an empty file, not a missing one.
  EXPECT_EQ(CommitFile(path, ""), S_OK);
  EXPECT_EQ(zeltest::ReadFile(path), "");
}

TEST_F(CommitFileTest, KeepsPermissionBitsAndUsesTheUmaskForNewFiles) {
  // The umask belongs to the whole process, so it is put back at the end. A new file gets 0666
  // without the bits of 027, which is 0640.
  mode_t previous_umask = umask(027);
  const std::string fresh = dir_.File("fresh.xml");
  EXPECT_EQ(CommitFile(fresh, "x"), S_OK);
  EXPECT_EQ(ModeOf(fresh), 0640u);

  const std::string existing = dir_.File("existing.xml");
  // The umask 027 would turn 0604 into 0600 and 0755 into 0750. The old mode can therefore survive
  // only if it is set explicitly on the new file.
  for (mode_t mode : {mode_t{0600}, mode_t{0604}, mode_t{0755}}) {
    ASSERT_TRUE(zeltest::WriteFile(existing, "old"));
    ASSERT_EQ(chmod(existing.c_str(), mode), 0);
    EXPECT_EQ(CommitFile(existing, "new"), S_OK);
    EXPECT_EQ(ModeOf(existing), mode);
    EXPECT_EQ(zeltest::ReadFile(existing), "new");
  }
  umask(previous_umask);
}

TEST_F(CommitFileTest, ReplacesASymbolicLinkNotTheFileItNames) {
  zeltest::TempDir elsewhere;
  const std::string outside = elsewhere.File("outside.xml");
  ASSERT_TRUE(zeltest::WriteFile(outside, "outside"));
  ASSERT_EQ(chmod(outside.c_str(), 0640), 0);
  const std::string link = dir_.File("class.xml");
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);

  EXPECT_EQ(CommitFile(link, "saved"), S_OK);
  struct stat info;
  // lstat looks at the name itself; stat would follow a link and report a regular file even if the
  // link were still there.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The link is gone, but the new file takes the permissions of the file it pointed to.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(zeltest::ReadFile(link), "saved");
  EXPECT_EQ(zeltest::ReadFile(outside), "outside");
}

TEST_F(CommitFileTest, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
  ASSERT_TRUE(zeltest::WriteFile(dir_.File("plain"), "a file"));
  ASSERT_EQ(mkdir(dir_.File("subdirectory").c_str(), 0755), 0);
  ASSERT_TRUE(zeltest::WriteFile(dir_.File("subdirectory/kept"), "kept"));
  // Every case must leave this listing as it is, so one listing taken before the loop serves them
  // all.
  const std::set<std::string> before = DirectoryEntries(dir_.path());
  struct Case {
    const char* name;
    std::string path;
    HRESULT status;
  } cases[] = {
      {"missing directory", dir_.File("missing/index.xml"), comrt::WriteStatusFromErrno(ENOENT)},
      {"file used as a directory", dir_.File("plain/index.xml"),
       comrt::WriteStatusFromErrno(ENOTDIR)},
      {"target is a directory", dir_.File("subdirectory"), comrt::WriteStatusFromErrno(EISDIR)},
      {"no file name", dir_.path() + "/", E_INVALIDARG},
      {"empty path", "", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CommitFile(c.path, "new"), c.status);
    // Guards the table itself: an errno translated to a success code would make the comparison
    // above meaningless.
    EXPECT_TRUE(FAILED(c.status));
    EXPECT_EQ(DirectoryEntries(dir_.path()), before);
  }
  EXPECT_EQ(zeltest::ReadFile(dir_.File("plain")), "a file");
  EXPECT_EQ(DirectoryEntries(dir_.File("subdirectory")), std::set<std::string>{"kept"});
}

// A file size limit makes the writes themselves fail part way, for root too.
TEST_F(CommitFileTest, FailedWriteKeepsTheOldFile) {
  const std::string path = dir_.File("index.xml");
  ASSERT_TRUE(zeltest::WriteFile(path, "old content"));
  rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
  // EFBIG instead and CommitFile can report it.
  auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the soft
  // one again.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  // 100000 bytes do not fit under the limit of 4096. The result is kept and checked after the
  // limit is restored, so that the test's own output does not run into it.
  HRESULT hr = CommitFile(path, std::string(100000, 'x'));

  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(hr, comrt::WriteStatusFromErrno(EFBIG));
  EXPECT_EQ(hr, STG_E_MEDIUMFULL);
  EXPECT_EQ(zeltest::ReadFile(path), "old content");
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::set<std::string>{"index.xml"});
}

TEST_F(CommitFileTest, ReadOnlyDirectoryIsAccessDenied) {
  const std::string path = dir_.File("index.xml");
  ASSERT_TRUE(zeltest::WriteFile(path, "old content"));
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // only the directory is closed
  // Creating and renaming files needs write permission on the directory, so 0555 blocks the commit
  // although the file itself is writable by everyone.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  // Root is not held back by permission bits, so the commit runs as an unprivileged user for the
  // result to be the same whoever starts the test.
  EXPECT_EQ(zeltest::AsUnprivileged([&] { return CommitFile(path, "new"); }), STG_E_ACCESSDENIED);
  chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(zeltest::ReadFile(path), "old content");
  // With the directory open to the user, the same commit goes through.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  EXPECT_EQ(zeltest::AsUnprivileged([&] { return CommitFile(path, "new"); }), S_OK);
  chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(zeltest::ReadFile(path), "new");
}

TEST_F(CommitFileTest, XmlOutputCommits) {
  XmlOutput out;
  out.Line("<zel>");
  out.Line("</zel>");
  const std::string path = dir_.File("class.xml");
  EXPECT_EQ(out.Commit(path), S_OK);
  EXPECT_EQ(zeltest::ReadFile(path), "<zel>\r\n</zel>\r\n");
}

// A streamed output writes the bytes that the same output builds in memory,
// across many blocks and with a piece larger than a block, and puts them in
// place of the file.
TEST_F(CommitFileTest, StreamedOutputWritesWhatMemoryWouldHold) {
  const std::u16string long_text(300000, u'\u00E9');  // 2.4 MB of references
  // One function fills both outputs, so the calls are the same and any difference in the bytes
  // comes from streaming.
  const auto write = [&](XmlOutput* out) {
    out->Line("<?xml version='1.0'?>");
    for (ULONG i = 0; i < 40000; ++i) {
      out->Line("  <object id='", kClassId, "' n='", i, "'>", DataText(u"caf\u00E9 & co"),
                1.0 / (i + 1), "</object>");
    }
    out->Line("<long>", DataText(long_text), "</long>");
  };
  XmlOutput memory;
  write(&memory);
  ASSERT_EQ(memory.status(), S_OK);

  const std::string path = dir_.File("class.xml");
  ASSERT_TRUE(zeltest::WriteFile(path, "old"));
  XmlOutput streamed;
  ASSERT_EQ(streamed.OpenFile(path), S_OK);
  write(&streamed);
  // Even its own path is refused. The refusal does no harm to the stream: the target still has its
  // old content, and the Commit without a path below succeeds.
  EXPECT_EQ(streamed.Commit(path), E_UNEXPECTED) << "a streamed output commits to its own file";
  EXPECT_EQ(zeltest::ReadFile(path), "old");
  EXPECT_EQ(streamed.Commit(), S_OK);
  EXPECT_EQ(zeltest::ReadFile(path), memory.bytes());
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::set<std::string>{"class.xml"});

  XmlOutput in_memory;
  EXPECT_EQ(in_memory.Commit(), E_UNEXPECTED) << "an output in memory has no file";
}

// The failure of OpenFile stays with the output. Later lines are accepted without effect, and both
// status() and Commit() return that first error, so a caller may check once at the end. The
// missing directory is not created.
TEST_F(CommitFileTest, StreamedOutputThatCannotStartKeepsTheOldFile) {
  XmlOutput out;
  EXPECT_EQ(out.OpenFile(dir_.File("missing/class.xml")), comrt::WriteStatusFromErrno(ENOENT));
  out.Line("<zel>");
  EXPECT_EQ(out.status(), comrt::WriteStatusFromErrno(ENOENT));
  EXPECT_EQ(out.Commit(), comrt::WriteStatusFromErrno(ENOENT));
  EXPECT_TRUE(DirectoryEntries(dir_.path()).empty());
}

}  // namespace
}  // namespace zelxml
