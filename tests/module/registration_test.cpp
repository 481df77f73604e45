// Registration of the module: the keys of the three classes and of the type
// library, ForceRemove and NoRemove, module paths written unchanged,
// unregistration, and registrations racing from two processes.
#include "server/module/registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "comrt/platform.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "server/module/registry_keys.h"
#include "tests/support/test_support.h"
#include "zelxml/ids.h"
#include "zelxml/module.h"

namespace {

using zelxml::BracedGuid;

// Holds a pointer to the CLSID constant, not a copy, because the address of a global can go into a
// constexpr table.
struct RegisteredClass {
  const CLSID* clsid;
  const char* display_name;
  const char* prog_id;
  const char* version_independent_prog_id;
};

// Order matters: the test that hands Zel.Storage to another class expects the class key of
// kClasses[1] to be gone, so that row has to stay second.
constexpr RegisteredClass kClasses[] = {
    {&CLSID_ZelXmlClass, "Tarn XML Storage Class", "Zel.Class.1", "Zel.Class"},
    {&CLSID_ZelXmlStorage, "Tarn XML Storage", "Zel.Storage.1", "Zel.Storage"},
    {&CLSID_ZelXmlTemporaryStorage, "Tarn XML Temporary Storage", "Zel.TemporaryStorage.1",
     "Zel.TemporaryStorage"},
};

// Returned for a failed read, so an absent value compares unequal to an empty one and is readable
// in a failure message.
const char kMissing[] = "<missing>";

std::string DefaultOf(const std::string& path) {
  std::string value;
  return SUCCEEDED(comrt::RegistryReadDefault(path, &value)) ? value : kMissing;
}

std::string ValueOf(const std::string& path, const char* name) {
  std::string value;
  return SUCCEEDED(comrt::RegistryReadValue(path, name, &value)) ? value : kMissing;
}

// Gives false for an unreadable registry as well as for an absent key, so an expected false needs
// another check beside it that a surviving key can still be read.
bool KeyExists(const std::string& path) {
  comrt::RegistryImage image;
  return SUCCEEDED(comrt::ReadRegistry(&image)) && image.Find(path) != nullptr;
}

std::string ClassKey(const RegisteredClass& entry) { return "CLSID\\" + BracedGuid(*entry.clsid); }

std::string TypeLibraryKey() { return "TypeLib\\" + BracedGuid(LIBID_ZelXmlLib); }

// Drops the status of the lookup: a ProgID that does not resolve shows as a GUID unequal to the
// expected one, and the test goes on to the remaining keys.
GUID ClsidOfProgId(const char* prog_id) {
  std::u16string wide = comrt::Utf8ToUtf16(prog_id);
  GUID clsid = GUID_NULL;
  CLSIDFromProgID(wide.c_str(), &clsid);
  return clsid;
}

std::string ProgramFile() {
  char buffer[4096];
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure (-1) gives an empty path.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : "";
}

HRESULT Change(const std::function<void(comrt::RegistryImage&)>& change) {
  return comrt::UpdateRegistry([&change](comrt::RegistryImage& image) {
    change(image);
    return S_OK;
  });
}

// Every key of one registration of a module at module_path.
void ExpectRegisteredAt(const std::string& module_path) {
  for (const RegisteredClass& entry : kClasses) {
    SCOPED_TRACE(entry.version_independent_prog_id);
    const std::string class_key = ClassKey(entry);
    // Goes through the runtime's lookup for both ProgIDs, so their CLSID subkeys are checked by
    // their effect; the lines below read raw keys.
    EXPECT_EQ(ClsidOfProgId(entry.version_independent_prog_id), *entry.clsid);
    EXPECT_EQ(ClsidOfProgId(entry.prog_id), *entry.clsid);
    EXPECT_EQ(DefaultOf(std::string(entry.version_independent_prog_id) + "\\CurVer"),
              entry.prog_id);
    EXPECT_EQ(DefaultOf(entry.prog_id), entry.display_name);
    EXPECT_EQ(DefaultOf(entry.version_independent_prog_id), entry.display_name);
    EXPECT_EQ(DefaultOf(class_key), entry.display_name);
    EXPECT_EQ(DefaultOf(class_key + "\\ProgID"), entry.prog_id);
    EXPECT_EQ(DefaultOf(class_key + "\\VersionIndependentProgID"),
              entry.version_independent_prog_id);
    EXPECT_EQ(DefaultOf(class_key + "\\InprocServer32"), module_path);
    EXPECT_EQ(ValueOf(class_key + "\\InprocServer32", "ThreadingModel"), "Free");
    EXPECT_EQ(DefaultOf(class_key + "\\TypeLib"), BracedGuid(LIBID_ZelXmlLib));
  }
  const std::string version_key = TypeLibraryKey() + "\\1.0";
  EXPECT_EQ(DefaultOf(version_key), "ZelXmlLib");
  EXPECT_EQ(DefaultOf(version_key + "\\0\\linux64"), module_path);
  EXPECT_EQ(DefaultOf(version_key + "\\FLAGS"), "0");
  // The help directory keeps its final slash: "/opt/new/libzelmsxml.so" gives "/opt/new/", and
  // "/libzelmsxml.so" gives "/". For a path without a slash, rfind returns npos, npos + 1 wraps to
  // 0, and an empty string is expected.
  EXPECT_EQ(DefaultOf(version_key + "\\HELPDIR"),
            module_path.substr(0, module_path.rfind('/') + 1));
}

class RegistrationTest : public ::testing::Test {
 protected:
  // Lives as long as one test, since gtest builds a new fixture object for each; path() names the
  // registry file for tests that look at its bytes.
  zeltest::ScopedRegistry registry_;
};

TEST_F(RegistrationTest, RegisterServerWritesEveryKeyForTheModuleFile) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Linked into the test program, the module is the program's file.
  ExpectRegisteredAt(ProgramFile());
  // Looking up from CLSID to name yields the versioned ProgID, in a task allocator string that the
  // caller frees.
  LPOLESTR prog_id = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_ZelXmlTemporaryStorage, &prog_id), S_OK);
  EXPECT_EQ(comrt::Utf16ToUtf8(prog_id), "Zel.TemporaryStorage.1");
  CoTaskMemFree(prog_id);
}

TEST_F(RegistrationTest, ModulePathsAreWrittenUnchanged) {
  // Quotes, spaces and backslashes could be taken for syntax, the backslash also being the
  // separator in key paths; \xC3\xA9 is one character in two UTF-8 bytes. Each round registers
  // over the one before, so the earlier path has to be replaced too.
  const std::string paths[] = {
      "/opt/it's/lib'zelmsxml.so",
      "/opt/with space/and \"quotes\"/libzelmsxml.so",
      "/opt/back\\slash/caf\xC3\xA9/libzelmsxml.so.1",
      "/libzelmsxml.so",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_EQ(zelxml::RegisterModule(path), S_OK);
    ExpectRegisteredAt(path);
  }
}

TEST_F(RegistrationTest, RegisteringAgainReplacesTheClassKeysWhole) {
  ASSERT_EQ(zelxml::RegisterModule("/opt/old/libzelmsxml.so"), S_OK);
  const std::string class_key = ClassKey(kClasses[1]);
  const std::string other_class = "CLSID\\{00000000-1111-2222-3333-444444444444}";
  // Plants a nested subkey and an extra value, which a mere merge of old and new keys would leave
  // behind. The neighbour under CLSID shows that the replacement stops at the module's own class
  // keys.
  ASSERT_EQ(Change([&](comrt::RegistryImage& image) {
              image.Create(class_key + "\\Stale\\Deeper").default_value = "old";
              image.Create(class_key).values["Extra"] = "old";
              image.Create(other_class).default_value = "someone else";
            }),
            S_OK);

  ASSERT_EQ(zelxml::RegisterModule("/opt/new/libzelmsxml.so"), S_OK);
  EXPECT_FALSE(KeyExists(class_key + "\\Stale"));
  EXPECT_EQ(ValueOf(class_key, "Extra"), kMissing);
  EXPECT_EQ(DefaultOf(other_class), "someone else");
  ExpectRegisteredAt("/opt/new/libzelmsxml.so");
}

TEST_F(RegistrationTest, UnregisterRemovesTheKeysAndKeepsClsidAndOthersKeys) {
  const std::string other_class = "CLSID\\{00000000-1111-2222-3333-444444444444}";
  ASSERT_EQ(Change([&](comrt::RegistryImage& image) {
              image.Create(other_class + "\\InprocServer32").default_value = "/opt/other.so";
              image.Create("Other.ProgID\\CLSID").default_value = "{x}";
            }),
            S_OK);
  ASSERT_EQ(DllRegisterServer(), S_OK);

  EXPECT_EQ(DllUnregisterServer(), S_OK);
  for (const RegisteredClass& entry : kClasses) {
    SCOPED_TRACE(entry.version_independent_prog_id);
    EXPECT_FALSE(KeyExists(ClassKey(entry)));
    EXPECT_FALSE(KeyExists(entry.prog_id));
    EXPECT_FALSE(KeyExists(entry.version_independent_prog_id));
  }
  EXPECT_FALSE(KeyExists(TypeLibraryKey()));
  // The shared parents stay, even TypeLib, under which this test put nothing of its own.
  EXPECT_TRUE(KeyExists("CLSID"));
  EXPECT_TRUE(KeyExists("TypeLib"));
  EXPECT_EQ(DefaultOf(other_class + "\\InprocServer32"), "/opt/other.so");
  EXPECT_EQ(DefaultOf("Other.ProgID\\CLSID"), "{x}");
}

TEST_F(RegistrationTest, UnregisterLeavesProgIdsThatHoldMoreOrNameAnotherClass) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::string other_clsid = "{00000000-1111-2222-3333-444444444444}";
  ASSERT_EQ(Change([&](comrt::RegistryImage& image) {
              image.Create("Zel.Storage\\CLSID").default_value = other_clsid;  // re-registered
              image.Create("Zel.Class.1").values["Note"] = "kept";
              image.Create("Zel.TemporaryStorage\\CurVer").default_value = "Zel.TemporaryStorage.2";
            }),
            S_OK);

  EXPECT_EQ(DllUnregisterServer(), S_OK);
  // Zel.Storage now names another class, so the whole key stays, CurVer included; Zel.Storage.1
  // still names this module's class and goes.
  EXPECT_EQ(DefaultOf("Zel.Storage\\CLSID"), other_clsid);
  EXPECT_EQ(DefaultOf("Zel.Storage\\CurVer"), "Zel.Storage.1");
  EXPECT_FALSE(KeyExists("Zel.Storage.1"));
  // The extra value keeps the key alive, but the CLSID subkey that ties it to the removed class is
  // taken out.
  EXPECT_EQ(ValueOf("Zel.Class.1", "Note"), "kept");
  EXPECT_FALSE(KeyExists("Zel.Class.1\\CLSID"));
  EXPECT_EQ(DefaultOf("Zel.TemporaryStorage\\CurVer"), "Zel.TemporaryStorage.2");
  EXPECT_FALSE(KeyExists(ClassKey(kClasses[1])));
}

TEST_F(RegistrationTest, UnregisterSucceedsWhenNothingIsRegisteredAndWritesNothing) {
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  struct stat status;
  EXPECT_NE(stat(registry_.path().c_str(), &status), 0) << "no registry file is created";

  ASSERT_EQ(Change([](comrt::RegistryImage& image) { image.Create("CLSID\\{x}"); }), S_OK);
  // Comparing bytes instead of keys also notices a file rewritten with equal content in another
  // form.
  const std::string before = zeltest::ReadFile(registry_.path());
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(zeltest::ReadFile(registry_.path()), before);
}

TEST_F(RegistrationTest, AnUnreadableRegistryFailsRegistrationAndIsLeftAlone) {
  const std::string foreign = "not a registry file\n";
  ASSERT_TRUE(zeltest::WriteFile(registry_.path(), foreign));
  EXPECT_EQ(DllRegisterServer(), REGDB_E_READREGDB);
  // Unregistration reports success here although registration fails on the same file, and neither
  // may overwrite it.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(zeltest::ReadFile(registry_.path()), foreign);
}

TEST_F(RegistrationTest, RegistrationsRacingFromTwoProcessesLeaveOneWholeRegistration) {
  const std::string paths[] = {"/opt/first/libzelmsxml.so", "/opt/second/libzelmsxml.so"};
  std::vector<pid_t> children;
  for (const std::string& path : paths) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool ok = true;
      // Each round ends with a registration, so whichever process acts last leaves one in place
      // and not an empty registry.
      for (int round = 0; round < 20; ++round) {
        // The call stands before "&& ok" so that it still runs after an earlier failure; the other
        // order would skip it.
        ok = zelxml::RegisterModule(path) == S_OK && ok;
        ok = DllUnregisterServer() == S_OK && ok;
        ok = zelxml::RegisterModule(path) == S_OK && ok;
      }
      // _exit keeps the child from returning into gtest, where it would run the fixture's cleanup
      // and further tests beside the parent.
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Each update is whole, so every key names the module of the last one.
  const std::string last = DefaultOf(ClassKey(kClasses[0]) + "\\InprocServer32");
  ASSERT_TRUE(last == paths[0] || last == paths[1]) << last;
  ExpectRegisteredAt(last);
}

}  // namespace
