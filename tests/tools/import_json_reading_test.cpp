// `zelxml import` reads a regular file with a scanner of its own and a
// decoder of objects written as export writes them, and a pipe with
// nlohmann's parser: both must accept the same documents, build the same
// store from them and refuse the others with the same message.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

class ImportJsonReadingTest : public ToolTest {
 protected:
  void SetUp() override { good_ = ReadFile(DataFile("tools/demo_dump.json")); }

  // Imports text from a file into Path(name + "_file") and through a pipe
  // into Path(name + "_pipe"); expects the same status and, but for the
  // name of the input, the same messages.
  ToolResult ImportBoth(const std::string& name, const std::string& text) {
    const std::string file = Path(name + ".json");
    EXPECT_TRUE(WriteFile(file, text));
    const ToolResult from_file = RunTool({"import", file, Path(name + "_file")});
    const ToolResult from_pipe = RunProgram("/bin/sh", {"-c", "cat \"$0\" | \"$1\" import - \"$2\"",
                                                        file, ZELXML_TOOL, Path(name + "_pipe")});
    EXPECT_EQ(from_file.status, from_pipe.status) << from_file.err << from_pipe.err;
    EXPECT_EQ(ReplaceAll(from_file.err, file, "-"), from_pipe.err);
    return from_file;
  }

  std::string Export(const std::string& dir) {
    const ToolResult exported = RunTool({"export", Path(dir + "/index.xml")});
    EXPECT_EQ(exported.status, 0) << exported.err;
    return exported.out;
  }

  std::string Replaced(const std::string& from, const std::string& to) const {
    EXPECT_NE(good_.find(from), std::string::npos) << from;
    return ReplaceAll(good_, from, to);
  }

  std::string good_;
};

// Faults of the text, inside an object that the decoder reads and outside,
// and faults of the schema in such objects.
TEST_F(ImportJsonReadingTest, AFileAndAPipeRefuseTheSameDocumentsWithTheSameMessage) {
  const std::string value = "\"value\": \"P-101\"";
  const std::string cut_at = "\"value\": 2019";
  const struct {
    const char* name;
    std::string text;
    const char* message;  // a part of the message
  } kCases[] = {
      {"empty", "", "parse_error.101"},
      {"half a byte order mark", "\xEF\xBB" + good_, "invalid BOM"},
      {"cut inside an object", good_.substr(0, good_.find(cut_at) + cut_at.size() - 2),
       "unexpected end of input"},
      {"unknown escape", Replaced(value, "\"value\": \"P\\x101\""), "parse_error.101"},
      {"lone high surrogate", Replaced(value, "\"value\": \"P\\ud800-101\""), "surrogate"},
      {"lone low surrogate", Replaced(value, "\"value\": \"P\\udc00-101\""), "surrogate"},
      {"overlong UTF-8", Replaced(value, "\"value\": \"P\xC0\xAF\""), "ill-formed UTF-8"},
      {"surrogate in UTF-8", Replaced(value, "\"value\": \"P\xED\xA0\x80\""), "ill-formed UTF-8"},
      {"cut UTF-8", Replaced(value, "\"value\": \"P\xE2\x82\""), "ill-formed UTF-8"},
      {"control character", Replaced(value, "\"value\": \"P\x01\""), "control character"},
      {"leading zero", Replaced(cut_at, "\"value\": 02019"), "parse_error.101"},
      {"fraction without digits", Replaced("12.5}", "12.}"), "invalid number"},
      {"exponent without digits", Replaced("12.5}", "12.5e}"), "invalid number"},
      {"minus alone", Replaced("[-40, 0, 85]", "[-, 0, 85]"), "invalid number"},
      {"number beyond a double", Replaced("12.5}", "1e999}"), "number overflow"},
      {"literal cut short", Replaced("\"base\": null", "\"base\": nul"), "invalid literal"},
      {"missing comma", Replaced("[1450.0, 2900.0]", "[1450.0 2900.0]"), "parse_error.101"},
      {"missing colon",
       Replaced("{\"id\": 1, \"type\": \"string\"", "{\"id\" 1, \"type\": \"string\""),
       "parse_error.101"},
      {"text after the document", good_ + "x", "parse_error.101"},
      {"a second document", good_ + "{}", "parse_error.101"},
      {"fraction for an integer", Replaced(cut_at, "\"value\": 2019.0"),
       "classes[3].objects[0].values[2].value: expected an integer"},
      {"negative for an unsigned", Replaced("\"value\": 1001", "\"value\": -1001"),
       "classes[3].objects[0].values[1].value: number out of range"},
      {"unknown value member", Replaced(value, value + ", \"note\": 1"),
       "classes[3].objects[0].values[0].note: unknown member"},
      {"error member", Replaced(value, "\"value\": null, \"error\": \"lost\""),
       "classes[3].objects[0].values[0].error: the exported store could not be read here"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = ImportBoth("refused" + std::to_string(n++), c.text);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  }
}

// Documents that are the demo store written in other ways, and one object
// whose first value is longer than a block of the reader and whose last
// member makes the decoder give up: both readers build the same store.
TEST_F(ImportJsonReadingTest, AFileAndAPipeBuildTheSameStoreFromTheSameDocument) {
  const std::string value = "{\"id\": 1, \"type\": \"string\", \"value\": \"P-101\"}";
  const std::string object_head =
      "\"id\": \"0b000000-0000-4000-8000-000000000001\",\n"
      "          \"class\": \"c0000000-0000-4000-8000-000000000002\",";
  const std::string long_text(3 << 20, 'x');
  const struct {
    const char* name;
    std::string text;
    bool as_the_demo;
  } kCases[] = {
      {"byte order mark", "\xEF\xBB\xBF" + good_, true},
      {"NUL after the document", good_ + std::string(1, '\0') + "anything", true},
      {"no white space", nlohmann::ordered_json::parse(good_).dump(), true},
      {"escaped keys and text",
       Replaced(value, "{\"\\u0069d\": 1, \"type\": \"string\", \"value\": \"P\\u002d101\"}"),
       true},
      {"members in another order",
       Replaced(object_head,
                "\"class\": \"c0000000-0000-4000-8000-000000000002\",\n"
                "          \"id\": \"0b000000-0000-4000-8000-000000000001\","),
       true},
      {"numbers written otherwise", Replaced("[1450.0, 2900.0]", "[1450, 29e2]"), true},
      {"surrogate pair",
       Replaced(value, "{\"id\": 1, \"type\": \"string\", \"value\": \"\\ud83d\\ude00\"}"), false},
      {"long value and an escaped member key",
       Replaced(value, "{\"id\": 1, \"type\": \"string\", \"value\": \"" + long_text +
                           "\", \"\\u006dember\": \"m\"}"),
       false},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = "built" + std::to_string(n++);
    const ToolResult result = ImportBoth(name, c.text);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string exported = Export(name + "_file");
    EXPECT_EQ(exported, Export(name + "_pipe"));
    if (c.as_the_demo) {
      EXPECT_EQ(exported, good_);
    }
  }
  EXPECT_NE(Export("built6_file").find("\xF0\x9F\x98\x80"), std::string::npos);
  EXPECT_NE(Export("built7_file").find(long_text), std::string::npos);
}

// The document is read ahead of the building: a fault of the store found
// first in the document's order is the one reported, even when the text
// further on is no JSON.
TEST_F(ImportJsonReadingTest, TheFirstFaultInTheDocumentIsReportedWhenTheReadingIsAhead) {
  const std::string text =
      Replaced("\"id\": \"0b000000-0000-4000-8000-000000000001\",\n          \"class\"",
               "\"id\": \"00000000-0000-0000-0000-000000000000\",\n          \"class\"") +
      "x";
  const ToolResult result = ImportBoth("null_id", text);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "zelxml: the store cannot be built: object 00000000-0000-0000-0000-000000000000: its "
            "id is null: 0x80070057 E_INVALIDARG\n");
}

}  // namespace
}  // namespace zeltest
