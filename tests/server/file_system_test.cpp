// The file-system seam: the POSIX table is the default and can be put back,
// and opening a document survives every failing file call with a failure
// status (or, where the call does not matter, the same document).
#include "server/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "comrt/platform.h"
#include "server/xml_document.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace zelxml {
namespace {

TEST(FileSystemTest, PosixIsTheDefaultAndIsPutBack) {
  EXPECT_EQ(&FileSystem(), &PosixFileSystem());
  {
    zeltest::FaultyFileSystem faulty;
    EXPECT_NE(&FileSystem(), &PosixFileSystem());
  }
  EXPECT_EQ(&FileSystem(), &PosixFileSystem());
  const FileSystemCalls* previous = SetFileSystem(nullptr);
  EXPECT_EQ(previous, &PosixFileSystem());
  EXPECT_EQ(&FileSystem(), &PosixFileSystem());
}

// The text of the root element's first child, which tells two documents
// apart.
std::u16string FirstChildText(const XmlDocument& document) {
  return document.Root().ChildAt(0).Text();
}

TEST(FileSystemTest, OpenFailsCleanlyWhereverAFileCallFails) {
  zeltest::TempDir dir;
  const std::string path = dir.File("doc.xml");
  // Larger than one read, so that reading takes several calls.
  const std::string body(200000, 'x');
  ASSERT_TRUE(zeltest::WriteFile(path, "<doc><a>" + body + "</a></doc>"));
  const std::u16string name = comrt::Utf8ToUtf16(path);

  zeltest::FaultyFileSystem files;
  std::unique_ptr<XmlDocument> document;
  files.FailCall(0, 0);
  ASSERT_EQ(XmlDocument::Open(name, &document), S_OK);
  const int clean_calls = files.calls();
  ASSERT_GE(clean_calls, 4) << "open, fstat, reads and close go through the seam";

  int failures = 0;
  for (int n = 1; n <= clean_calls; ++n) {
    files.FailCall(n, EIO);
    document.reset();
    const HRESULT hr = XmlDocument::Open(name, &document);
    SCOPED_TRACE("call " + std::to_string(n) + " (" + files.failed_call() + ") fails");
    ASSERT_TRUE(files.injected());
    if (FAILED(hr)) {
      ++failures;
      EXPECT_EQ(document, nullptr);
    } else {
      // Only the closing of a file that was read whole may fail unnoticed.
      EXPECT_EQ(files.failed_call(), "close");
      ASSERT_NE(document, nullptr);
      EXPECT_EQ(FirstChildText(*document), comrt::Utf8ToUtf16(body));
    }
  }
  EXPECT_EQ(failures, clean_calls - 1);
  RecordProperty("faults", clean_calls);
}

TEST(FileSystemTest, OpenGivesTheStatusOfTheFailingCall) {
  zeltest::TempDir dir;
  const std::string path = dir.File("doc.xml");
  ASSERT_TRUE(zeltest::WriteFile(path, "<doc/>"));
  struct Case {
    int call;  // 1: open, 2: fstat, 3: the first read
    int error;
    HRESULT expected;
  };
  const Case cases[] = {
      {1, ENOENT, HRESULT_FILE_NOT_FOUND},
      {1, EACCES, E_ACCESSDENIED},
      {1, EMFILE, MakeStatus(0x80070004u)},
      {1, ENOMEM, E_OUTOFMEMORY},
      {2, EIO, STG_E_READFAULT},
      {3, EIO, STG_E_READFAULT},
      {3, EACCES, E_ACCESSDENIED},
  };
  zeltest::FaultyFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE("call " + std::to_string(c.call) + " errno " + std::to_string(c.error));
    files.FailCall(c.call, c.error);
    std::unique_ptr<XmlDocument> document;
    EXPECT_EQ(XmlDocument::Open(comrt::Utf8ToUtf16(path), &document), c.expected);
    EXPECT_TRUE(files.injected());
  }
}

TEST(FileSystemTest, InterruptedReadsAreRetried) {
  zeltest::TempDir dir;
  const std::string path = dir.File("doc.xml");
  const std::string body(100000, 'y');
  ASSERT_TRUE(zeltest::WriteFile(path, "<doc><a>" + body + "</a></doc>"));
  zeltest::FaultyFileSystem files;
  files.InterruptEvery(true);
  std::unique_ptr<XmlDocument> document;
  ASSERT_EQ(XmlDocument::Open(comrt::Utf8ToUtf16(path), &document), S_OK);
  EXPECT_EQ(FirstChildText(*document), comrt::Utf8ToUtf16(body));
}

// A file that grew after its size was taken is read to its end: the
// reader sizes its buffer from fstat and must grow it, keeping what it read.
struct ShrunkenSize {
  static inline off_t reported = 0;
  static int Fstat(int fd, struct stat* info) {
    const int result = ::fstat(fd, info);
    if (result == 0) info->st_size = reported;
    return result;
  }
};

TEST(FileSystemTest, AFileLongerThanItsReportedSizeIsReadWhole) {
  zeltest::TempDir dir;
  const std::string path = dir.File("doc.xml");
  const std::string body(150000, 'z');
  const std::string text = "<doc><a>" + body + "</a></doc>";
  ASSERT_TRUE(zeltest::WriteFile(path, text));
  FileSystemCalls calls = PosixFileSystem();
  calls.fstat = &ShrunkenSize::Fstat;
  const FileSystemCalls* previous = SetFileSystem(&calls);
  const off_t sizes[] = {
      0, 1, 65535, 65536, static_cast<off_t>(text.size()) - 1, static_cast<off_t>(text.size())};
  for (off_t size : sizes) {
    SCOPED_TRACE(size);
    ShrunkenSize::reported = size;
    std::unique_ptr<XmlDocument> document;
    ASSERT_EQ(XmlDocument::Open(comrt::Utf8ToUtf16(path), &document), S_OK);
    EXPECT_EQ(FirstChildText(*document), comrt::Utf8ToUtf16(body));
  }
  SetFileSystem(previous);
}

}  // namespace
}  // namespace zelxml
