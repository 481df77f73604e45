/*
 * Tests the registry file on disk: where it is found, how it is read, and how UpdateRegistry
 * changes it. An update hands the parsed image to a callback and writes the file only if that
 * succeeds, so most checks compare the file and its directory before and after. Failed changes,
 * failed writes and unparseable files must leave the old bytes in place. The last tests run many
 * updates from threads and from processes to show that none is lost.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comrt/registry.h"
#include "tests/support/test_support.h"

namespace {

using comrt::RegistryImage;

// Sets or unsets an environment variable while it lives.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied because setenv may invalidate the
  // pointer getenv returned, and the optional keeps "was unset" apart from "was empty". `name` is
  // kept as a pointer, so it must outlive the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// Follows symlinks, and returns 0 if the path cannot be examined, which matches none of the
// expected modes.
mode_t PermissionsOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// Sorted because readdir promises no order. A directory that cannot be opened gives an empty list.
std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* directory = opendir(path.c_str())) {
    while (dirent* entry = readdir(directory)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(directory);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

HRESULT SetDefault(const std::string& path, const std::string& value) {
  return comrt::UpdateRegistry([&](RegistryImage& image) {
    image.Create(path).default_value = value;
    return S_OK;
  });
}

// Adds one to the number in the default value of "Counter".
HRESULT Increment() {
  // Reading, adding and storing happen inside one change, so no other update can come between
  // them. Reading the counter before the call would let two writers store the same number. An
  // absent counter becomes 1.
  return comrt::UpdateRegistry([](RegistryImage& image) {
    std::optional<std::string>& value = image.Create("Counter").default_value;
    value = std::to_string(value ? std::stoi(*value) + 1 : 1);
    return S_OK;
  });
}

// Increment never stores less than 1 from a fresh registry, so -1 can only mean that the read
// failed.
int ReadCounter() {
  std::string value;
  return SUCCEEDED(comrt::RegistryReadDefault("Counter", &value)) ? std::stoi(value) : -1;
}

TEST(RegistryFilePath, FollowsTheEnvironment) {
  ScopedEnv registry("ZEL_REGISTRY", "/r/registry.reg");
  ScopedEnv config("XDG_CONFIG_HOME", "/config");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(comrt::RegistryFilePath(), "/r/registry.reg");
  {
    // Each step knocks out one more source. An empty ZEL_REGISTRY counts as unset, and a relative
    // XDG_CONFIG_HOME is ignored in favour of HOME. The two guards on XDG_CONFIG_HOME unwind in
    // reverse order, back to "/config".
    ScopedEnv empty_registry("ZEL_REGISTRY", "");
    EXPECT_EQ(comrt::RegistryFilePath(), "/config/zel/registry.reg");
    ScopedEnv relative_config("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(comrt::RegistryFilePath(), "/home/someone/.config/zel/registry.reg");
    ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(comrt::RegistryFilePath(), "/home/someone/.config/zel/registry.reg");
  }
}

TEST(ReadRegistry, AbsentFileIsAnEmptyRegistry) {
  zeltest::ScopedRegistry registry;
  RegistryImage image;
  // Put there so the comparison shows that reading replaces the image instead of adding to it.
  image.Create("Stale");
  EXPECT_EQ(comrt::ReadRegistry(&image), S_OK);
  EXPECT_EQ(image, RegistryImage());

  std::string value = "stale";
  EXPECT_EQ(comrt::RegistryReadDefault("CLSID", &value), REGDB_E_KEYMISSING);
  EXPECT_EQ(value, "");
}

TEST(ReadRegistry, ReadsValuesAndReportsBadFiles) {
  zeltest::ScopedRegistry registry;
  ASSERT_TRUE(zeltest::WriteFile(registry.path(),
                                 "Zel Registry Editor Version 1.0\n"
                                 "[Zel.Class\\CLSID]\n"
                                 "@=\"{X}\"\n"
                                 "\"Name\"=\"value\"\n"));
  std::string value;
  // Key paths and value names match in any letter case.
  EXPECT_EQ(comrt::RegistryReadDefault("zel.class\\clsid", &value), S_OK);
  EXPECT_EQ(value, "{X}");
  EXPECT_EQ(comrt::RegistryReadValue("Zel.Class\\CLSID", "NAME", &value), S_OK);
  EXPECT_EQ(value, "value");
  EXPECT_EQ(comrt::RegistryReadValue("Zel.Class\\CLSID", "Other", &value), REGDB_E_KEYMISSING);
  // The parent key exists only because of its subkey. With no default value it reports the same
  // status as a missing key.
  EXPECT_EQ(comrt::RegistryReadDefault("Zel.Class", &value), REGDB_E_KEYMISSING);
  EXPECT_EQ(comrt::RegistryReadValue("Zel.Class", "Name", nullptr), E_POINTER);

  ASSERT_TRUE(zeltest::WriteFile(registry.path(), "no header\n"));
  EXPECT_EQ(comrt::RegistryReadDefault("Zel.Class\\CLSID", &value), REGDB_E_READREGDB);

  ASSERT_EQ(unlink(registry.path().c_str()), 0);
  // A directory in the file's place cannot be read as a file, even by root. Unlike an absent file,
  // it must not pass for an empty registry.
  ASSERT_EQ(mkdir(registry.path().c_str(), 0700), 0);
  RegistryImage image;
  EXPECT_EQ(comrt::ReadRegistry(&image), REGDB_E_READREGDB);
}

TEST(UpdateRegistry, CreatesDirectoriesAndAPrivateFile) {
  zeltest::TempDir temp;
  const std::string path = temp.File("a/b/registry.reg");
  ScopedEnv registry("ZEL_REGISTRY", path.c_str());
  ASSERT_EQ(SetDefault("CLSID\\{A}", "it's \"quoted\""), S_OK);

  EXPECT_EQ(PermissionsOf(temp.File("a")), 0700u);
  EXPECT_EQ(PermissionsOf(temp.File("a/b")), 0700u);
  EXPECT_EQ(PermissionsOf(path), 0600u);
  // The lock file stays behind after an update, but no temporary file may.
  EXPECT_EQ(DirectoryEntries(temp.File("a/b")),
            (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
  std::string value;
  EXPECT_EQ(comrt::RegistryReadDefault("CLSID\\{A}", &value), S_OK);
  EXPECT_EQ(value, "it's \"quoted\"");
}

TEST(UpdateRegistry, KeepsTheFilesPermissionsAndOtherKeys) {
  zeltest::ScopedRegistry registry;
  ASSERT_EQ(SetDefault("First", "1"), S_OK);
  // The file starts out private at 0600. Widening it between two updates shows that the second
  // keeps the mode it finds and does not reset it.
  ASSERT_EQ(chmod(registry.path().c_str(), 0644), 0);
  ASSERT_EQ(SetDefault("Second", "2"), S_OK);
  EXPECT_EQ(PermissionsOf(registry.path()), 0644u);
  RegistryImage image;
  ASSERT_EQ(comrt::ReadRegistry(&image), S_OK);
  EXPECT_EQ(image.SubkeyNames(""), (std::vector<std::string>{"First", "Second"}));
}

TEST(UpdateRegistry, PassesTheChangesSuccessStatusOn) {
  zeltest::ScopedRegistry registry;
  // S_FALSE is a success code, so the update goes through, and the caller still has to receive
  // S_FALSE and not a plain S_OK.
  EXPECT_EQ(comrt::UpdateRegistry(
                [](RegistryImage& image) { return image.DeleteTree("Absent") ? S_OK : S_FALSE; }),
            S_FALSE);
  EXPECT_EQ(comrt::UpdateRegistry(nullptr), E_POINTER);
}

TEST(UpdateRegistry, AnyFailureLeavesTheFileUntouched) {
  zeltest::ScopedRegistry registry;
  ASSERT_EQ(SetDefault("Kept", "old"), S_OK);
  const std::string before = zeltest::ReadFile(registry.path());

  // The image has already been edited when the change fails, so the edit must be dropped with it.
  EXPECT_EQ(comrt::UpdateRegistry([](RegistryImage& image) {
              image.DeleteTree("Kept");
              return E_ABORT;
            }),
            E_ABORT);
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  EXPECT_EQ(comrt::UpdateRegistry([](RegistryImage& image) -> HRESULT {
              image.Create("Thrown");
              throw std::runtime_error("from the change");
            }),
            E_UNEXPECTED);
  // The path holds two backslashes in a row, so it has an empty key name in the middle. The change
  // itself reports S_OK, which means UpdateRegistry has to reject the image.
  EXPECT_EQ(comrt::UpdateRegistry([](RegistryImage& image) {
              image.Create("Bad\\\\Path");
              return S_OK;
            }),
            E_INVALIDARG);
  EXPECT_EQ(zeltest::ReadFile(registry.path()), before);

  // A file that does not parse is never replaced by what was made of it.
  const std::string garbage = "not a registry\n[Kept]\n";
  ASSERT_TRUE(zeltest::WriteFile(registry.path(), garbage));
  EXPECT_EQ(SetDefault("New", "x"), REGDB_E_READREGDB);
  EXPECT_EQ(zeltest::ReadFile(registry.path()), garbage);

  EXPECT_EQ(DirectoryEntries(DirectoryOf(registry.path())),
            (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST(UpdateRegistry, FailedWriteKeepsTheOldFile) {
  zeltest::ScopedRegistry registry;
  ASSERT_EQ(SetDefault("Kept", "old"), S_OK);
  const std::string before = zeltest::ReadFile(registry.path());

  // A file-size limit makes every write past 64 bytes fail, even for root.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process. Ignored, it lets the oversized write return an error
    // that can be turned into a status. The limit is set in a child so that it does not bind the
    // test process.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    HRESULT hr = SetDefault("Large", std::string(1000, 'x'));
    // Leaves with _exit so the child does not run the parent's exit handlers or flush its copied
    // output buffers.
    _exit(hr == STG_E_MEDIUMFULL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(zeltest::ReadFile(registry.path()), before);
  EXPECT_EQ(DirectoryEntries(DirectoryOf(registry.path())),
            (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST(UpdateRegistry, ASymlinkedRegistryStaysLinked) {
  zeltest::ScopedRegistry registry;
  zeltest::TempDir elsewhere;
  const std::string real = elsewhere.File("real.reg");
  ASSERT_TRUE(zeltest::WriteFile(real, "Zel Registry Editor Version 1.0\n[Old]\n"));
  ASSERT_EQ(symlink(real.c_str(), registry.path().c_str()), 0);

  ASSERT_EQ(SetDefault("New", "x"), S_OK);
  struct stat status;
  // lstat looks at the link itself. Renaming a new file over the link's path would have left a
  // regular file here.
  ASSERT_EQ(lstat(registry.path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  RegistryImage image;
  // Parses the target directly, which proves the update was written through the link and kept the
  // old key.
  ASSERT_EQ(RegistryImage::Parse(zeltest::ReadFile(real), &image), S_OK);
  EXPECT_EQ(image.SubkeyNames(""), (std::vector<std::string>{"Old", "New"}));
}

TEST(UpdateRegistry, ConcurrentThreadsLoseNoUpdate) {
  zeltest::ScopedRegistry registry;
  constexpr int kThreads = 4;
  constexpr int kUpdates = 25;
  std::vector<std::thread> threads;
  // One element per thread, so the threads never write to the same counter.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while earlier threads may still be
    // running.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kUpdates; ++i) {
        if (FAILED(Increment())) ++failures[t];
        // Each thread also writes keys of its own, such as T0\K0 to T0\K24. A lost update would
        // leave fewer than 25 under some thread, even if the shared counter came out right at 4 *
        // 25 = 100.
        if (FAILED(SetDefault("T" + std::to_string(t) + "\\K" + std::to_string(i), "x"))) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(ReadCounter(), kThreads * kUpdates);
  RegistryImage image;
  ASSERT_EQ(comrt::ReadRegistry(&image), S_OK);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(image.SubkeyNames("T" + std::to_string(t)).size(), std::size_t{kUpdates});
  }
}

// A lock held only within one process would pass the thread test but fail here, where three
// children make 20 increments each and the counter must reach 60.
TEST(UpdateRegistry, ConcurrentProcessesLoseNoUpdate) {
  zeltest::ScopedRegistry registry;
  constexpr int kProcesses = 3;
  constexpr int kUpdates = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kUpdates; ++i) failures += FAILED(Increment());
      // The failure count is the exit status. It is at most 20, so it fits the eight bits that the
      // parent gets to see.
      _exit(failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal fails the first half, so a crash is not mistaken for zero
    // failures.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ReadCounter(), kProcesses * kUpdates);
}

}  // namespace
