// CommitFile under failing file calls: whichever call fails, the target holds
// its old bytes or its new ones, no temporary file stays, and a failure is
// reported with the status of the error. Short and interrupted writes still
// put every byte down.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "persist/xml_output.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace zelxml {
namespace {

std::vector<std::string> DirectoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class CommitFileFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("store.xml");
    ASSERT_TRUE(zeltest::WriteFile(path_, kOld));
  }

  const std::string kOld = "old content\r\n";
  const std::string kNew = std::string(100000, 'n') + "\r\n";
  zeltest::TempDir dir_;
  std::string path_;
};

TEST_F(CommitFileFaultsTest, EveryFailingCallLeavesTheOldOrTheNewFileAndNoTemporary) {
  zeltest::FaultyFileSystem files;
  files.FailCall(0, 0);
  ASSERT_EQ(CommitFile(path_, kNew), S_OK);
  const int clean_calls = files.calls();
  ASSERT_GE(clean_calls, 8) << "stat, open, fchmod, write, fsync, close, rename, directory sync";

  int failures = 0;
  for (int n = 1; n <= clean_calls; ++n) {
    ASSERT_TRUE(zeltest::WriteFile(path_, kOld));
    files.FailCall(n, EIO);
    const HRESULT hr = CommitFile(path_, kNew);
    SCOPED_TRACE("call " + std::to_string(n) + " (" + files.failed_call() + ") fails");
    ASSERT_TRUE(files.injected());
    const std::string now = zeltest::ReadFile(path_);
    EXPECT_TRUE(now == kOld || now == kNew);
    EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"store.xml"});
    if (FAILED(hr)) {
      ++failures;
      EXPECT_EQ(hr, STG_E_WRITEFAULT);
      // Only the directory sync comes after the rename.
      if (now == kNew) {
        EXPECT_EQ(files.failed_call(), "fsync");
      }
    } else {
      EXPECT_EQ(now, kNew);
    }
  }
  // Calls whose failure does not matter: the stat of the target (it then
  // gets default permission bits) and the opening and closing of the
  // directory for its sync.
  EXPECT_GE(failures, clean_calls - 3);
  RecordProperty("faults", clean_calls);
}

TEST_F(CommitFileFaultsTest, StatusNamesTheError) {
  struct Case {
    const char* call;
    int error;
    HRESULT expected;
  };
  const Case cases[] = {
      {"open", EACCES, STG_E_ACCESSDENIED},   {"open", EROFS, STG_E_ACCESSDENIED},
      {"open", ENOSPC, STG_E_MEDIUMFULL},     {"write", ENOSPC, STG_E_MEDIUMFULL},
      {"write", EDQUOT, STG_E_MEDIUMFULL},    {"write", EFBIG, STG_E_MEDIUMFULL},
      {"fsync", EIO, STG_E_WRITEFAULT},       {"close", ENOSPC, STG_E_MEDIUMFULL},
      {"rename", EACCES, STG_E_ACCESSDENIED},
  };
  zeltest::FaultyFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " errno " + std::to_string(c.error));
    // Finds the position of the named call, then fails it.
    bool found = false;
    for (int n = 1; n < 20 && !found; ++n) {
      ASSERT_TRUE(zeltest::WriteFile(path_, kOld));
      files.FailCall(n, c.error);
      const HRESULT hr = CommitFile(path_, kNew);
      if (files.failed_call() != c.call) continue;
      found = true;
      EXPECT_EQ(hr, c.expected);
      EXPECT_EQ(zeltest::ReadFile(path_), kOld);
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(CommitFileFaultsTest, ShortAndInterruptedWritesPutEveryByteDown) {
  zeltest::FaultyFileSystem files;
  files.ShortWrites(777);
  files.InterruptEvery(true);
  EXPECT_EQ(CommitFile(path_, kNew), S_OK);
  EXPECT_EQ(zeltest::ReadFile(path_), kNew);
}

// A streamed output under the same faults: a write that fails in the middle
// of the blocks stops the output, Commit reports it, and the old file stays.
TEST_F(CommitFileFaultsTest, StreamedOutputWithAnyFailingCallKeepsTheOldOrTheNewFile) {
  const auto save = [&] {
    XmlOutput out;
    HRESULT hr = out.OpenFile(path_);
    if (FAILED(hr)) return hr;
    for (int i = 0; i < 20000; ++i)
      out.Line("<line n='", LONG{i}, "'>", kNew.substr(0, 50), "</line>");
    return out.Commit();
  };
  zeltest::FaultyFileSystem files;
  files.FailCall(0, 0);
  ASSERT_EQ(save(), S_OK);
  const std::string streamed = zeltest::ReadFile(path_);
  const int clean_calls = files.calls();
  ASSERT_GE(clean_calls, 12) << "several block writes";

  for (int n = 1; n <= clean_calls; ++n) {
    ASSERT_TRUE(zeltest::WriteFile(path_, kOld));
    files.FailCall(n, ENOSPC);
    const HRESULT hr = save();
    SCOPED_TRACE("call " + std::to_string(n) + " (" + files.failed_call() + ") fails");
    ASSERT_TRUE(files.injected());
    const std::string now = zeltest::ReadFile(path_);
    EXPECT_TRUE(now == kOld || now == streamed);
    EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"store.xml"});
    if (files.failed_call() == "write") {
      EXPECT_EQ(hr, STG_E_MEDIUMFULL);
      EXPECT_EQ(now, kOld);
    }
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(now, streamed);
    }
  }
}

}  // namespace
}  // namespace zelxml
