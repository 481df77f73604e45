#include "tests/client/client_test.h"

#include <dlfcn.h>

#include "zelxml/module.h"

namespace zeltest {
namespace {

using EntryPoint = HRESULT (*)();

// The shared module's entry point, when the module is loaded.
EntryPoint LoadedEntryPoint(const char* name) {
  void* module = dlopen(ZEL_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
  if (!module) return nullptr;
  auto entry = reinterpret_cast<EntryPoint>(dlsym(module, name));
  dlclose(module);
  return entry;
}

}  // namespace

HRESULT RegisteredModuleCanUnloadNow() {
  EntryPoint can_unload = LoadedEntryPoint("DllCanUnloadNow");
  return can_unload ? can_unload() : S_OK;
}

void ClientTest::SetUp() {
  // What a registration tool does: load the module and let it register.
  void* module = dlopen(ZEL_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto register_server = reinterpret_cast<EntryPoint>(dlsym(module, "DllRegisterServer"));
  ASSERT_NE(register_server, nullptr);
  ASSERT_EQ(register_server(), S_OK);
  dlclose(module);
}

void ClientTest::TearDown() {
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the linked module still holds objects";
  EXPECT_EQ(RegisteredModuleCanUnloadNow(), S_OK) << "the registered module still holds objects";
  ModuleTest::TearDown();
}

}  // namespace zeltest
