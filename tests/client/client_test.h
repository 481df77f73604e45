// The fixture of the client layer's tests: a fresh directory, a temporary
// registry in which the shared module is registered, and the check, when
// the test ends, that both the linked module and the registered one can
// unload: every handle of the layer gave back what it held.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <string>

#include "tests/support/module_test.h"
#include "tests/support/test_support.h"
#include "zelxml/client.h"
#include "zelxml/module.h"

namespace zeltest {

// The module libzelmsxml.so as a program without the linked module reaches
// it: registered in the test's registry and loaded by CoCreateInstance.
// DllCanUnloadNow of that copy; S_OK while it is not loaded.
HRESULT RegisteredModuleCanUnloadNow();

class ClientTest : public ModuleTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Index() const { return dir_.File("store/index.xml"); }

  TempDir dir_;
  ScopedRegistry registry_;
};

// Runs body and gives back the zel::Error it threw; fails the test when it
// threw none.
template <class Body>
zel::Error ErrorOf(Body&& body) {
  try {
    body();
  } catch (const zel::Error& error) {
    return error;
  }
  ADD_FAILURE() << "no zel::Error thrown";
  return zel::Error(S_OK, "", "");
}

}  // namespace zeltest
