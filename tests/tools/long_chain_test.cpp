// The tool on a store whose class owns a chain of 100,000 objects, each
// owning the next: check, dump and export walk the whole chain and end
// normally.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/long_chain_store.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

constexpr std::size_t kChain = 100000;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(ToolTest, CheckDumpAndExportWalkALongChainOfOwnedObjects) {
  const std::string index = WriteLongChainStore(dir_.path(), kChain);
  ASSERT_FALSE(index.empty());

  ToolResult check = RunTool({"check", index});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("no problems (1 class, 100000 objects, 0 enumerations)"),
            std::string::npos)
      << check.out;

  ToolResult dump = RunTool({"dump", index});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(Count(dump.out, "    object c4a20000-"), kChain);
  EXPECT_EQ(Count(dump.out, "1 Next: reference = c4a20000-"), kChain - 1);
  EXPECT_EQ(Count(dump.out, "1 Next: reference = none"), 2u) << "the last link's and the class's";

  ToolResult json = RunTool({"export", index});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(Count(json.out, "\"c4a20000-"), 2 * kChain)
      << "each link's id, the head and each Next but the last";
}

}  // namespace
}  // namespace zeltest
