// The store journal and its recovery: a committed save is finished whatever
// part of its renames was done; a journal that is not whole, or that names
// anything but store temporaries of their own targets, is removed without
// moving a file; a failing commit leaves no journal and no temporary.
#include "persist/store_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "persist/store_commit.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
using zelxml::JournalEntry;

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A directory holding an old store (index.xml, A.xml) and, as temporaries,
// its new files, with the journal of those written.
struct CommittedSave {
  TempDir dir;
  std::string index = dir.File("index.xml");
  std::vector<JournalEntry> entries = {
      {dir.File(".A.xml.tmp-0123456789ab"), dir.File("A.xml")},
      {dir.File(".index.xml.tmp-ba9876543210"), index},
  };
  CommittedSave() {
    EXPECT_TRUE(WriteFile(dir.File("A.xml"), "old A"));
    EXPECT_TRUE(WriteFile(index, "old index"));
    EXPECT_TRUE(WriteFile(entries[0].temporary, "new A"));
    EXPECT_TRUE(WriteFile(entries[1].temporary, "new index"));
    EXPECT_EQ(zelxml::WriteJournal(index, entries), S_OK);
  }
  std::string Journal() const { return ReadFile(index + ".journal"); }
};

TEST(StoreJournalTest, RecoveryFinishesACommittedSaveWhereverItStopped) {
  for (int renamed = 0; renamed <= 2; ++renamed) {
    SCOPED_TRACE(std::to_string(renamed) + " renamed before the crash");
    CommittedSave save;
    for (int i = 0; i < renamed; ++i) {
      ASSERT_EQ(std::rename(save.entries[i].temporary.c_str(), save.entries[i].target.c_str()), 0);
    }
    bool recovered = false;
    ASSERT_EQ(zelxml::RecoverStore(save.index, &recovered), S_OK);
    EXPECT_TRUE(recovered);
    EXPECT_EQ(ReadFile(save.dir.File("A.xml")), "new A");
    EXPECT_EQ(ReadFile(save.index), "new index");
    EXPECT_EQ(Entries(save.dir.path()), (std::vector<std::string>{"A.xml", "index.xml"}));
    // Nothing more to do the next time.
    ASSERT_EQ(zelxml::RecoverStore(save.index, &recovered), S_OK);
    EXPECT_FALSE(recovered);
  }
}

TEST(StoreJournalTest, AJournalThatIsNotWholeOrNamesOtherFilesIsRemovedAndMovesNothing) {
  CommittedSave reference;
  const std::string whole = reference.Journal();
  const std::string dir_name = reference.dir.path();
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"cut before its checksum", whole.substr(0, whole.find("checksum"))},
      {"cut inside its checksum", whole.substr(0, whole.size() - 3)},
      {"a byte changed",
       [&] {
         std::string bytes = whole;
         bytes[bytes.find("A.xml")] = 'B';
         return bytes;
       }()},
      {"another header", "zelxml store journal 2" + whole.substr(whole.find('\n'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommittedSave save;
    ASSERT_TRUE(WriteFile(save.index + ".journal", c.bytes));
    bool recovered = false;
    ASSERT_EQ(zelxml::RecoverStore(save.index, &recovered), S_OK);
    EXPECT_TRUE(recovered);
    EXPECT_EQ(ReadFile(save.dir.File("A.xml")), "old A");
    EXPECT_EQ(ReadFile(save.index), "old index");
    EXPECT_FALSE(fs::exists(save.index + ".journal"));
  }

  // A whole journal that would move a file that is not a store temporary of
  // its target (here: a secret over the index, a temporary of another name).
  const std::vector<std::vector<JournalEntry>> planted = {
      {{dir_name + "/secret", dir_name + "/index.xml"}},
      {{dir_name + "/.A.xml.tmp-0123456789ab", dir_name + "/index.xml"}},
      {{dir_name + "/.A.xml.tmp-0123456789ab", "/tmp/A.xml"}},
  };
  for (const auto& entries : planted) {
    CommittedSave save;
    ASSERT_TRUE(WriteFile(save.dir.File("secret"), "secret"));
    std::vector<JournalEntry> moved = entries;
    for (JournalEntry& entry : moved) {
      if (entry.temporary.starts_with(dir_name)) {
        entry.temporary = save.dir.path() + entry.temporary.substr(dir_name.size());
      }
      if (entry.target.starts_with(dir_name)) {
        entry.target = save.dir.path() + entry.target.substr(dir_name.size());
      }
    }
    ASSERT_EQ(zelxml::WriteJournal(save.index, moved), S_OK);
    bool recovered = false;
    ASSERT_EQ(zelxml::RecoverStore(save.index, &recovered), S_OK);
    EXPECT_EQ(ReadFile(save.index), "old index");
    EXPECT_EQ(ReadFile(save.dir.File("secret")), "secret");
    EXPECT_TRUE(fs::exists(save.entries[0].temporary));
    EXPECT_FALSE(fs::exists(save.index + ".journal"));
  }
}

// A checksummed journal whose temporaries are not files a save makes: a
// link or a directory in a temporary's name, or a path relative to the
// process's working directory rather than the journal's. It moves nothing
// and is removed.
TEST(StoreJournalTest, AJournalNamingALinkADirectoryOrARelativePathMovesNothing) {
  struct Case {
    const char* what;
    void (*plant)(const CommittedSave& save);  // replaces the index's temporary
  };
  const Case cases[] = {
      {"a link to a file elsewhere",
       [](const CommittedSave& save) {
         ASSERT_TRUE(WriteFile(save.dir.File("secret"), "secret"));
         ASSERT_EQ(symlink(save.dir.File("secret").c_str(), save.entries[1].temporary.c_str()), 0);
       }},
      {"a directory",
       [](const CommittedSave& save) {
         ASSERT_EQ(mkdir(save.entries[1].temporary.c_str(), 0700), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommittedSave save;
    ASSERT_EQ(unlink(save.entries[1].temporary.c_str()), 0);
    c.plant(save);
    ASSERT_EQ(zelxml::WriteJournal(save.index, save.entries), S_OK);
    bool recovered = false;
    ASSERT_EQ(zelxml::RecoverStore(save.index, &recovered), S_OK);
    struct stat status;
    ASSERT_EQ(lstat(save.index.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(ReadFile(save.index), "old index");
    EXPECT_EQ(ReadFile(save.dir.File("A.xml")), "old A");
    EXPECT_FALSE(fs::exists(save.index + ".journal"));
  }

  // "sub/..." would name a file below whatever directory the recovering
  // process works in.
  CommittedSave save;
  TempDir elsewhere;
  ASSERT_EQ(mkdir(elsewhere.File("sub").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(elsewhere.File("sub/.A.xml.tmp-0123456789ab"), "planted"));
  ASSERT_TRUE(WriteFile(elsewhere.File("sub/A.xml"), "the user's"));
  ASSERT_EQ(zelxml::WriteJournal(save.index, {{"sub/.A.xml.tmp-0123456789ab", "sub/A.xml"}}), S_OK);
  const fs::path working = fs::current_path();
  fs::current_path(elsewhere.path());
  bool recovered = false;
  const HRESULT hr = zelxml::RecoverStore(save.index, &recovered);
  fs::current_path(working);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(ReadFile(elsewhere.File("sub/A.xml")), "the user's");
  EXPECT_FALSE(fs::exists(save.index + ".journal"));
}

// Each call of a commit of two files fails in turn: before the journal is in
// place nothing is left but the old files; after it, the journal stays until
// a recovery finishes the save.
TEST(StoreJournalTest, ACommitFailingAtAnyCallIsOldOrFinishedByRecovery) {
  FaultyFileSystem files;
  files.SkipSyncs(true);
  int committed = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    TempDir dir;
    const std::string index = dir.File("index.xml");
    ASSERT_TRUE(WriteFile(dir.File("A.xml"), "old A"));
    ASSERT_TRUE(WriteFile(index, "old index"));
    files.FailCall(n, ENOSPC);
    HRESULT hr;
    bool passed_commit_point;
    {
      zelxml::StoreCommit commit(index);
      hr = commit.AddBytes(dir.File("A.xml"), "new A");
      if (SUCCEEDED(hr)) hr = commit.AddBytes(index, "new index");
      if (SUCCEEDED(hr)) hr = commit.Commit();
      passed_commit_point = commit.committed();
    }
    const bool injected = files.injected();
    files.FailCall(0, 0);
    if (!injected) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(ReadFile(index), "new index");
      break;
    }
    if (!passed_commit_point) {
      EXPECT_EQ(hr, STG_E_MEDIUMFULL);
      EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"A.xml", "index.xml"}));
      EXPECT_EQ(ReadFile(index), "old index");
      continue;
    }
    ++committed;
    bool recovered = false;
    ASSERT_EQ(zelxml::RecoverStore(index, &recovered), S_OK);
    EXPECT_EQ(ReadFile(dir.File("A.xml")), "new A");
    EXPECT_EQ(ReadFile(index), "new index");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"A.xml", "index.xml"}));
  }
  EXPECT_GE(committed, 3) << "the renames, the syncs and the removal after the commit point";
}

}  // namespace
}  // namespace zeltest
