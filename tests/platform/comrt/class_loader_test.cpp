// Creating objects of registered in-process servers: the built module is
// loaded by path from the registry into this program (which does not link
// it), reused, and unloaded once nothing of it is in use; unregistered
// classes, missing or broken modules and files that others may write are
// refused.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "tests/support/test_support.h"
#include "zelxml/interfaces.h"

namespace {

using comrt::ComPtr;

// Set by the build: the module's file and a library without DllGetClassObject.
const std::string kModuleFile = ZEL_MODULE_FILE;
const std::string kComrtFile = ZEL_COMRT_FILE;

// A class id the module does not serve. What happens on creating it depends only on what a test
// has registered for it.
const CLSID kTestClass = {
    0x5D1C2B3A, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process. That handle counts
  // as a use, so it must be closed again or the question itself would keep the module loaded.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

std::string ClassKey(const CLSID& clsid) {
  // The braced form has 38 characters, and one more unit is needed for the terminator.
  OLECHAR braced[39];
  StringFromGUID2(clsid, braced, 39);
  return "CLSID\\" + comrt::Utf16ToUtf8(braced);
}

// Stores the path as the default value of the InprocServer32 key without looking at the file, so
// tests can register missing or unsuitable ones. Registering the same class again replaces its
// path.
HRESULT RegisterServer(const CLSID& clsid, const std::string& module_path) {
  return comrt::UpdateRegistry([&](comrt::RegistryImage& image) {
    image.Create(ClassKey(clsid) + "\\InprocServer32").default_value = module_path;
    return S_OK;
  });
}

// Registers the module through its own DllRegisterServer and unloads it again.
void RegisterTheModule() {
  void* module = dlopen(kModuleFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto register_server = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
  ASSERT_NE(register_server, nullptr);
  EXPECT_EQ(register_server(), S_OK);
  dlclose(module);
  // If the module stayed loaded after its only handle was closed, the later checks for unloading
  // could not tell anything.
  ASSERT_FALSE(IsLoaded(kModuleFile)) << "the module cannot be unloaded at all";
}

// The object is released on return, so only the status leaves this function and nothing keeps a
// module in use.
HRESULT CreateTestClass() {
  ComPtr<IUnknown> object;
  return CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          object.OutVoid());
}

class ClassLoaderTest : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone and before the registry and the directory are
  // removed. At this point nothing may hold the module any more, so freeing unused libraries must
  // unload it. Each test is thereby also a check for leaked references.
  void TearDown() override {
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(kModuleFile)) << "the module stayed loaded";
  }

  zeltest::ScopedRegistry registry_;
  zeltest::TempDir dir_;
};

TEST_F(ClassLoaderTest, CreatesTheModulesClassesByProgIdAndUnloadsItWhenUnused) {
  RegisterTheModule();
  struct Creatable {
    const char16_t* prog_id;
    const CLSID* clsid;
    const IID* iid;
  };
  const Creatable creatable[] = {
      {u"Zel.Class", &CLSID_ZelXmlClass, &IID_IzelClass},
      {u"Zel.Storage", &CLSID_ZelXmlStorage, &IID_IzelStorage},
      {u"Zel.TemporaryStorage", &CLSID_ZelXmlTemporaryStorage, &IID_IzelStorage},
  };
  std::string server;
  ASSERT_EQ(comrt::RegistryReadDefault(ClassKey(CLSID_ZelXmlClass) + "\\InprocServer32", &server),
            S_OK);
  EXPECT_EQ(server, kModuleFile) << "the module registers the path it was loaded by";
  // Kept outside the loop so that the objects of all classes are alive together when unloading is
  // tried.
  ComPtr<IUnknown> objects[std::size(creatable)];
  for (std::size_t i = 0; i < std::size(creatable); ++i) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(creatable[i].prog_id));
    CLSID clsid;
    // The first step goes from the ProgID to the class id, the second from the class id to the
    // module's path. Both rest on the entries that the module wrote itself.
    ASSERT_EQ(CLSIDFromProgID(creatable[i].prog_id, &clsid), S_OK);
    EXPECT_EQ(clsid, *creatable[i].clsid);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, *creatable[i].iid,
                               objects[i].OutVoid()),
              S_OK);
    ComPtr<IPersistFile> persist;
    EXPECT_EQ(objects[i]->QueryInterface(IID_IPersistFile, persist.OutVoid()), S_OK);
  }
  EXPECT_TRUE(IsLoaded(kModuleFile));

  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(kModuleFile)) << "unloaded under live objects";
  // Releasing the objects does not unload the module; that happens only in the
  // CoFreeUnusedLibraries call that follows.
  for (ComPtr<IUnknown>& object : objects) object = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(kModuleFile));

  // Loaded again on demand; a held class object keeps it loaded.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_ZelXmlStorage, CLSCTX_ALL, nullptr, IID_IClassFactory,
                             factory.OutVoid()),
            S_OK);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(kModuleFile)) << "unloaded under a held class object";
  // There is no unload check here because TearDown makes it: with the factory released, the module
  // must go.
  factory = nullptr;
}

TEST_F(ClassLoaderTest, TheModuleIsLoadedOncePerProcess) {
  // The module answers for itself: it has no class kTestClass.
  ASSERT_EQ(RegisterServer(kTestClass, kModuleFile), S_OK);
  // This status can come only from the module. The loader's own answer for a class it cannot find
  // is REGDB_E_CLASSNOTREG, so the module was loaded and asked.
  EXPECT_EQ(CreateTestClass(), CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(RegisterServer(CLSID_ZelXmlStorage, kModuleFile), S_OK);
  // Stays held while the registration changes below, so the module cannot be unloaded and loaded
  // anew between the two requests.
  ComPtr<IClassFactory> first;
  ComPtr<IClassFactory> second;
  ASSERT_EQ(CoGetClassObject(CLSID_ZelXmlStorage, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             first.OutVoid()),
            S_OK);
  // A second path to the same file finds the module already loaded.
  const std::string link = dir_.File("link.so");
  // The link has a different path but names the same file, so comparing path strings would not
  // find the module already loaded.
  ASSERT_EQ(symlink(kModuleFile.c_str(), link.c_str()), 0);
  ASSERT_EQ(RegisterServer(CLSID_ZelXmlStorage, link), S_OK);
  ASSERT_EQ(CoGetClassObject(CLSID_ZelXmlStorage, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             second.OutVoid()),
            S_OK);
  EXPECT_EQ(first.Get(), second.Get()) << "one module, one cached class object";
}

TEST_F(ClassLoaderTest, ThreadsCreatingAndFreeingAtOnceShareOneModule) {
  ASSERT_EQ(RegisterServer(CLSID_ZelXmlStorage, kModuleFile), S_OK);
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  // The threads only count their failures, and the main thread checks the sum after joining them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop goes on changing t. The counter can
    // be captured by reference because every thread is joined before it goes out of scope.
    threads.emplace_back([&failures, t] {
      for (int round = 0; round < kRounds; ++round) {
        ComPtr<IUnknown> object;
        if (CoCreateInstance(CLSID_ZelXmlStorage, nullptr, CLSCTX_INPROC_SERVER, IID_IzelStorage,
                             object.OutVoid()) != S_OK) {
          ++failures;
        }
        // Released before the attempt to unload, or this thread's own object would hold the module
        // each time. Another thread may be creating one at that very moment.
        object = nullptr;
        // Half of the threads also try to unload the module between creations.
        if (t % 2 == 0) CoFreeUnusedLibraries();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// The status tells how far the loader came: no usable entry, a file that cannot be loaded, a
// library without the entry point, or a path it will not use. A relative path gives
// E_ACCESSDENIED, not the status for a missing module.
TEST_F(ClassLoaderTest, RefusesWhatCannotBeLoaded) {
  const std::string not_a_library = dir_.File("libtext.so");
  ASSERT_TRUE(zeltest::WriteFile(not_a_library, "not a shared library\n"));
  struct Case {
    const char* name;
    std::function<HRESULT()> setup;
    HRESULT expected;
  };
  const Case cases[] = {
      {"unregistered class", [] { return S_OK; }, REGDB_E_CLASSNOTREG},
      {"class key without InprocServer32",
       [] {
         return comrt::UpdateRegistry([](comrt::RegistryImage& image) {
           image.Create(ClassKey(kTestClass)).default_value = "no server";
           return S_OK;
         });
       },
       REGDB_E_CLASSNOTREG},
      {"missing module", [&] { return RegisterServer(kTestClass, dir_.File("missing.so")); },
       CO_E_DLLNOTFOUND},
      {"not a shared library", [&] { return RegisterServer(kTestClass, not_a_library); },
       CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", [] { return RegisterServer(kTestClass, kComrtFile); },
       CO_E_ERRORINDLL},
      {"relative module path", [] { return RegisterServer(kTestClass, "libzelmsxml.so"); },
       E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A registry for this case alone, in place of the fixture's. All cases use the same class id,
    // so an entry left by one would otherwise decide the next.
    zeltest::ScopedRegistry registry;
    ASSERT_EQ(c.setup(), S_OK);
    EXPECT_EQ(CreateTestClass(), c.expected);
  }
}

TEST_F(ClassLoaderTest, RefusesFilesThatOthersMayWrite) {
  // A private copy of the module, so that its permissions can be changed.
  const std::string copy = dir_.File("libzelmsxml-copy.so");
  // The copy takes over the permissions of the module, so it can be loaded until a case changes
  // them.
  std::filesystem::copy_file(kModuleFile, copy);
  ASSERT_EQ(RegisterServer(CLSID_ZelXmlTemporaryStorage, copy), S_OK);
  auto create = [] {
    ComPtr<IUnknown> object;
    return CoCreateInstance(CLSID_ZelXmlTemporaryStorage, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IUnknown, object.OutVoid());
  };
  struct Case {
    const char* name;
    // Points at the path strings themselves, which all outlive the loop.
    const std::string* path;
    mode_t mode;
    std::string why;  // the description of the error object
  };
  const std::string& registry = registry_.path();
  // Everything before the last slash, which is the directory that holds the registry file.
  const std::string registry_directory = registry.substr(0, registry.rfind('/'));
  const std::string module_text =
      "the module file " + zeltest::RealPath(copy) + " is not trusted: ";
  const std::string registry_text =
      "the registry file " + zeltest::RealPath(registry) + " is not trusted: ";
  // Each mode opens one thing to writing. The group is looked at before the others: 0666 and 0777
  // let both write and are reported for the group, while 0757 and 0707 are closed to the group and
  // so name every user.
  const Case cases[] = {
      {"world-writable module", &copy, 0757, module_text + "it is writable by every user"},
      {"group-writable module", &copy, 0775, module_text + "it is writable by its group"},
      {"world-writable module directory", &dir_.path(), 0707,
       module_text + "its directory " + zeltest::RealPath(dir_.path()) +
           ": it is writable by every user"},
      {"world-writable registry", &registry, 0666, registry_text + "it is writable by its group"},
      {"world-writable registry directory", &registry_directory, 0777,
       registry_text + "its directory " + zeltest::RealPath(registry_directory) +
           ": it is writable by its group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds the mode to put back after the case. Without that, the next case would be refused for
    // this file and report the wrong reason.
    struct stat before;
    ASSERT_EQ(stat(c.path->c_str(), &before), 0);
    ASSERT_EQ(chmod(c.path->c_str(), c.mode), 0);
    // Clears any error object left on this thread, so the description read below belongs to this
    // attempt.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(create(), E_ACCESSDENIED);
    EXPECT_EQ(zeltest::TakeErrorDescription(), c.why);
    ASSERT_EQ(chmod(c.path->c_str(), before.st_mode & 07777), 0);
  }
  // The same files with their own permissions are loaded.
  EXPECT_EQ(create(), S_OK);
  CoFreeUnusedLibraries();
  // TearDown looks only at the module's original path, so the copy needs a check of its own. Its
  // object was already released inside create.
  EXPECT_FALSE(IsLoaded(copy));
}

TEST_F(ClassLoaderTest, ArgumentChecks) {
  ASSERT_EQ(RegisterServer(CLSID_ZelXmlStorage, kModuleFile), S_OK);
  EXPECT_EQ(CoGetClassObject(CLSID_ZelXmlStorage, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             nullptr),
            E_POINTER);
  EXPECT_EQ(
      CoCreateInstance(CLSID_ZelXmlStorage, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
      E_POINTER);
  int server_info = 0;
  // Starts as a non-null pointer, so that null afterwards proves the failing call cleared it. It
  // is set again before the next call for the same reason.
  void* out = &server_info;
  EXPECT_EQ(CoGetClassObject(CLSID_ZelXmlStorage, CLSCTX_INPROC_SERVER, &server_info,
                             IID_IClassFactory, &out),
            E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  // Asks only for a server in another process. The class is registered, but just as an in-process
  // server, so for this context it counts as not registered.
  constexpr DWORD kLocalServer = 0x4;
  out = &server_info;
  EXPECT_EQ(CoCreateInstance(CLSID_ZelXmlStorage, nullptr, kLocalServer, IID_IUnknown, &out),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
  // The module's own refusals come through unchanged.
  ComPtr<IUnknown> outer;
  // A live object that the next call passes as the outer one. The module does not support being
  // aggregated, and its status must reach the caller as it is.
  ASSERT_EQ(CoCreateInstance(CLSID_ZelXmlStorage, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             outer.OutVoid()),
            S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_ZelXmlStorage, outer.Get(), CLSCTX_INPROC_SERVER,
                             IID_IzelStorage, &out),
            CLASS_E_NOAGGREGATION);
}

}  // namespace
