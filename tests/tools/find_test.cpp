// `zelxml find` and `zelxml refs` on the demo store, against golden files in
// tests/data/tools/, and the errors of the --where syntax, each of which
// names its column.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

// Adds nothing to ToolTest; it only gives these tests a suite name of their own.
class FindTest : public ToolTest {};

// Output is compared whole with the golden files, so a wanted change of wording, order or spacing
// in either command means updating them too.
TEST_F(FindTest, FindAndRefsMatchTheirGoldenFiles) {
  const std::string index = MakeDemoStore();
  // Between them the two queries use or, not, and, contains, starts, len, a string with an i
  // suffix, --where given twice, and both text and JSON output.
  const struct {
    std::vector<std::string> arguments;
    const char* golden;
  } kCases[] = {
      {{"find", index, "--class", "Equipment", "--deep", "--where",
        "flow > 3 or tag contains \"v-2\"i"},
       "tools/find_equipment.txt"},
      {{"find", index, "--class", "Pump", "--where",
        "not (speeds contains 1450) and len(seals) >= 1", "--where", "tag starts \"P-\"", "--json"},
       "tools/find_pump.json"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.golden);
    const ToolResult result = RunTool(c.arguments);
    // EXPECT rather than ASSERT, so one failing case still lets the others run; the tool's own
    // message is added to the failure.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, ReadFile(DataFile(c.golden)));
  }
  std::string refs;
  // Counts through the last digit of the object id, '1' to '5', and joins the five outputs in that
  // order with nothing between them; the golden file holds them the same way.
  for (char last = '1'; last <= '5'; ++last) {
    const ToolResult result =
        RunTool({"refs", index, std::string("0b000000-0000-4000-8000-00000000000") + last});
    EXPECT_EQ(result.status, 0) << result.err;
    refs += result.out;
  }
  EXPECT_EQ(refs, ReadFile(DataFile("tools/refs_demo.txt")));
  // The registry form in braces, in capitals, names the same object.
  EXPECT_EQ(RunTool({"refs", index, "{0B000000-0000-4000-8000-000000000005}"}).out,
            RunTool({"refs", index, "0b000000-0000-4000-8000-000000000005"}).out);
}

TEST_F(FindTest, CountsWithoutListing) {
  const std::string index = MakeDemoStore();
  // Without --deep only objects of the named class itself count: Equipment gives 0, and 5 with
  // --deep, the same as the whole store. In "flow between -1 and 0" the and belongs to between and
  // joins no second condition. Backquotes may enclose a plain name and are needed for one with a
  // space.
  const struct {
    std::vector<std::string> arguments;
    const char* out;
  } kCases[] = {
      {{"find", index, "--count"}, "5\n"},
      {{"find", index, "--class", "Equipment", "--count"}, "0\n"},
      {{"find", index, "--class", "Equipment", "--deep", "--count", "--json"}, "{\"count\": 5}\n"},
      {{"find", index, "--where", "flow between -1 and 0", "--count"}, "1\n"},
      {{"find", index, "--where", "`tag` starts \"V-\"", "--count"}, "2\n"},
      // Plant defines design flow and has no objects.
      {{"find", index, "--where", "`design flow` > 0", "--count"}, "0\n"},
  };
  for (const auto& c : kCases) {
    const ToolResult result = RunTool(c.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

TEST_F(FindTest, ExpressionErrorsNameTheirColumn) {
  const std::string index = MakeDemoStore();
  // Columns count from 1, and an expression that ends too soon is reported one past its end: "flow
  // >" has 6 characters, so column 7. An unclosed string or name is reported at its opening quote,
  // and an operator that does not suit the attribute's type at the attribute, column 1.
  const struct {
    const char* where;
    const char* err;
  } kCases[] = {
      {"flow >", "column 7: expected a value of type f64 for flow"},
      {"(flow > 3", "column 10: expected ')'"},
      {"flow > 3 and", "column 13: expected an attribute name"},
      {"flow > 3 3", "column 10: expected the end of the expression"},
      {"pressure = 1", "column 1: no attribute \"pressure\" in the scope"},
      {"tag = \"x", "column 7: the string has no closing quote"},
      {"flow ~ 3", "column 6: unexpected character '~'"},
      {"`design flow > 3", "column 1: the name has no closing `"},
      {"and = 3", "column 1: expected an attribute name"},
      {"flow 3", "column 6: expected an operator after flow"},
      {"commissioned = 3.5", "column 16: expected an i32 integer"},
      {"serial = -1", "column 10: expected a u32 integer"},
      {"tag = 3", "column 7: expected a string in quotes for tag"},
      {"feeds is nothing", "column 10: expected null"},
      {"flow between 1 3", "column 16: expected and after the low end of between"},
      {"len(tag = 3", "column 9: expected ')'"},
      {"location = 12", "column 12: expected a GUID for location"},
      {"tag > \"x\"", "column 1: 0x80070057 E_INVALIDARG: the operator Greater does not apply"},
      {"flow starts \"x\"", "column 1: 0x80040306 ZEL_E_TYPEMISMATCH: attribute \"flow\""},
      {"tag = \"P-\xff\"", "column 10: the text is not UTF-8 here"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.where);
    const ToolResult result = RunTool({"find", index, "--where", c.where});
    // A faulty expression ends with status 2 and prints nothing to standard output.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Only a part of the message is looked for, so the text around it may change freely.
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
  // None of the 300 parentheses is closed, so the test also expects the depth to be reported
  // rather than a missing ')'.
  std::string deep_nesting(300, '(');
  const ToolResult nested = RunTool({"find", index, "--where", deep_nesting + "flow > 1"});
  EXPECT_EQ(nested.status, 2);
  EXPECT_NE(nested.err.find("nests too deep"), std::string::npos) << nested.err;
}

// Status 1 means the store was read but holds no such class or object; status 2 means the
// arguments are malformed or the index file is missing.
TEST_F(FindTest, RefusesWhatItCannotFind) {
  const std::string index = MakeDemoStore();
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* err;
  } kCases[] = {
      {{"find", index, "--class", "Boiler"}, 1, "no class \"Boiler\""},
      {{"find", index, "--deep"}, 2, "--deep requires --class"},
      {{"find", index, "--class", "", "--deep"}, 2, "--class: a class name is not empty"},
      {{"refs", index, "nope"}, 2, "\"nope\" is not an object id"},
      {{"refs", index, "0b000000-0000-4000-8000-000000000009"}, 1, "ZEL_E_OBJECTNOTFOUND"},
      {{"find", Path("missing.xml")}, 2, "missing.xml"},
  };
  for (const auto& c : kCases) {
    const ToolResult result = RunTool(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace zeltest
