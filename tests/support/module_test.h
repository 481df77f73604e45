// The base fixture of every test that creates objects of the module: when
// the test ends, every object must be gone and every lock given back, which
// catches each leaked reference.
#pragma once

#include <gtest/gtest.h>

#include "server/module_state.h"

namespace zeltest {

class ModuleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(zelxml::ModuleLockCount(), 0) << "objects or locks leaked by this test";
  }
};

}  // namespace zeltest
