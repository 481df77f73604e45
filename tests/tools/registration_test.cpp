// `zelxml register`, `unregister` and `register-storage`, each against the
// test's own registry file.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

// Each test gets its own registry_ and dir_ from ToolTest, so no test sees what another one
// registered.
class RegistrationTest : public ToolTest {};

TEST_F(RegistrationTest, RegistersAndUnregistersTheModule) {
  // The closing bracket is left out on purpose: the text matches the class's own key and any key
  // below it, so its absence after unregistering shows that no subkey stayed behind either.
  const std::string storage_key = "[CLSID\\{AA67684A-9CF4-468C-8E83-6951E57D5824}";
  const ToolResult registered = RunTool({"register"});
  ASSERT_EQ(registered.status, 0) << registered.err;
  EXPECT_EQ(registered.out, "registered the module in " + registry_.path() + "\n");
  EXPECT_NE(ReadFile(registry_.path()).find(storage_key), std::string::npos);

  const ToolResult unregistered = RunTool({"unregister"});
  ASSERT_EQ(unregistered.status, 0) << unregistered.err;
  EXPECT_EQ(unregistered.out, "removed the module's registration from " + registry_.path() + "\n");
  EXPECT_EQ(ReadFile(registry_.path()).find(storage_key), std::string::npos);

  // Nothing is left to remove, and the tool says so.
  const ToolResult again = RunTool({"unregister"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out,
            "the module is not registered in " + registry_.path() + "; nothing to remove\n");
}

TEST_F(RegistrationTest, EntersAStoreIntoTheStorageRegistrar) {
  const std::string index = MakeDemoStore();
  const ToolResult registered = RunTool({"register-storage", index});
  ASSERT_EQ(registered.status, 0) << registered.err;
  EXPECT_EQ(registered.out, "registered storage 5a0e0000-0000-4000-8000-000000000001 as " + index +
                                " in " + registry_.path() + "\n");
  // The tool prints the id in lower case without braces, while the key holds it in upper case
  // within braces. Searching for the key and its default value as one text shows that the path
  // belongs to this very key.
  EXPECT_NE(
      ReadFile(registry_.path())
          .find("[Zel.Storages\\{5A0E0000-0000-4000-8000-000000000001}]\n@=\"" + index + "\"\n"),
      std::string::npos)
      << ReadFile(registry_.path());
}

TEST_F(RegistrationTest, RefusesAStoreWhoseIndexCarriesNoId) {
  const std::string index = Path("index.xml");
  // The XML is well-formed and has its sections, so the missing id is what the tool refuses.
  ASSERT_TRUE(WriteFile(index,
                        "<index><generator><header/><source/><constants/><library/><prefix/>"
                        "</generator><paths/><items/></index>"));
  const ToolResult result = RunTool({"register-storage", index});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "zelxml: cannot register storage: " + index +
                            ": its index file carries no storage id (save the store once to give "
                            "it one)\n");
  // A refusal must come before anything is written: the registry stays empty.
  EXPECT_EQ(ReadFile(registry_.path()), "");
}

}  // namespace
}  // namespace zeltest
