// `zelxml diagram`: DOT that Graphviz accepts, and its output options.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace zeltest {
namespace {

// Checks the DOT text that the diagram command writes for imported and demo stores, and the files
// it makes from that text with -o. The tests search the output for whole nodes and edges, since
// their order is not part of what is promised. Checks that need Graphviz stand last in their
// tests, behind a skip, so the others run without it.
class DiagramTest : public ToolTest {};

TEST_F(DiagramTest, DrawsClassesInheritanceReferencesAndEnumerations) {
  const ToolResult diagram = RunTool({"diagram", MakeDemoStore()});
  ASSERT_EQ(diagram.status, 0) << diagram.err;
  const std::string& dot = diagram.out;
  // The 48 characters are the keyword with its space and quote (9), the id of the store (36), the
  // closing quote (1) and the space and brace (2).
  EXPECT_EQ(dot.substr(0, 48), "digraph \"5a0e0000-0000-4000-8000-000000000001\" {");
  const std::string equipment = "\"class:c0000000-0000-4000-8000-000000000001\"";
  const std::string pump = "\"class:c0000000-0000-4000-8000-000000000002\"";
  const std::string plant = "\"class:c0000000-0000-4000-8000-000000000004\"";
  // An edge for inheritance runs from the derived class to its base, as from Pump to Equipment,
  // while one for a reference runs from the class that holds it to the class it names. The last
  // edge stops after its style, which leaves its other attributes open.
  for (const std::string& part : std::vector<std::string>{
           pump + " -> " + equipment + " [arrowhead=empty];",
           plant + " -> " + pump + " [style=dashed, arrowhead=vee, label=\"main pump\"];",
           plant + " -> " + equipment + " [style=dashed, arrowhead=crow, label=\"equipment\"];",
           "\"class:c0000000-0000-4000-8000-000000000003\" -> "
           "\"enumeration:e0000000-0000-4000-8000-000000000001\" [style=dotted",
           "<b>Pump</b>",
           "10 flow : f64<br/>11 speeds : f64-array",
           "20 state : ValveState (i32)",
           "Closed = 0<br/>Open = 1",
       }) {
    EXPECT_NE(dot.find(part), std::string::npos) << part;
  }
  // The closing brace shows that the graph was written to its end.
  EXPECT_EQ(dot.substr(dot.size() - 2), "}\n");

  const std::string dot_program = FindOnPath("dot");
  if (dot_program.empty()) GTEST_SKIP() << "Graphviz is not installed";
  ASSERT_TRUE(WriteFile(Path("plant.dot"), dot));
  // No file is named among the arguments, so dot reads the graph from standard input, which the
  // last argument supplies.
  const ToolResult svg = RunProgram(dot_program, {"-Tsvg"}, Path("plant.dot"));
  EXPECT_EQ(svg.status, 0) << svg.err;
  // Graphviz can warn on standard error and still exit with 0, so the text is compared as well as
  // the status.
  EXPECT_EQ(svg.err, "");
  EXPECT_NE(svg.out.find("<svg"), std::string::npos);
}

// Graphviz draws the labels of several loops on a node in one spot.
TEST_F(DiagramTest, SeveralReferencesOfAClassToItselfShareOneLoopWithALabelLineEach) {
  const ToolResult import =
      RunTool({"import", DataFile("tools/self_references.json"), Path("tree")});
  ASSERT_EQ(import.status, 0) << import.err;
  const ToolResult diagram = RunTool({"diagram", Path("tree/index.xml")});
  ASSERT_EQ(diagram.status, 0) << diagram.err;
  const std::string node = "\"class:c0000000-0000-4000-8000-0000000000a1\"";
  // In the output this is \l, the DOT escape that ends a label line and aligns it to the left;
  // both references therefore stand in one label, each on its own line.
  const std::string loop = "  " + node + " -> " + node +
                           " [style=dashed, arrowhead=vee, label=\"parent\\lchildren [ ]\\l\"];\n";
  EXPECT_NE(diagram.out.find(loop), std::string::npos) << diagram.out;
  // The first and the last arrow are the same one. Output without an arrow would pass as well, so
  // this builds on the search for the loop above.
  EXPECT_EQ(diagram.out.find(" -> "), diagram.out.rfind(" -> ")) << "one edge only";
}

TEST_F(DiagramTest, ChosenClassesAreDrawnWithTheirNeighboursUpToTheDepth) {
  const std::string index = MakeDemoStore();
  const std::string equipment = "\"class:c0000000-0000-4000-8000-000000000001\"";
  const std::string pump = "\"class:c0000000-0000-4000-8000-000000000002\"";
  const std::string valve = "\"class:c0000000-0000-4000-8000-000000000003\"";
  const std::string plant = "\"class:c0000000-0000-4000-8000-000000000004\"";
  const std::string state = "\"enumeration:e0000000-0000-4000-8000-000000000001\"";
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> drawn;
    // Must not appear even as the end of an edge. With Valve at depth 1, Equipment is drawn, but
    // Pump and Plant, which link to Equipment, are two steps away and stay out.
    std::vector<std::string> left_out;
  } kCases[] = {
      {{"--class", "Pump", "--depth", "0"}, {pump}, {equipment, valve, plant, state}},
      // Its base class and the class that references it.
      {{"--class", "Pump"}, {pump, equipment, plant}, {valve, state}},
      // Two steps reach Valve through Equipment, and with it its enumeration.
      {{"--class", "Pump", "--depth", "2"}, {pump, equipment, plant, valve, state}, {}},
      {{"--class", "Valve", "--depth", "1"}, {valve, equipment, state}, {pump, plant}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> arguments = {"diagram", index};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // Four options mean that a depth is given, at index 3. With two, the trace shows 1, the depth
    // that the tool is expected to use by default.
    SCOPED_TRACE(c.options[1] + " " + (c.options.size() > 2 ? c.options[3] : "1"));
    const ToolResult diagram = RunTool(arguments);
    ASSERT_EQ(diagram.status, 0) << diagram.err;
    for (const std::string& node : c.drawn) {
      // The indent and the label tell the line that defines the node from an edge that merely
      // mentions it.
      EXPECT_NE(diagram.out.find("  " + node + " [label="), std::string::npos) << node;
    }
    for (const std::string& node : c.left_out) {
      EXPECT_EQ(diagram.out.find(node), std::string::npos) << node << " (node or edge)";
    }
  }
  const ToolResult unknown = RunTool({"diagram", index, "--class", "Nothing"});
  EXPECT_EQ(unknown.status, 1);
  // The unknown name must be found before any of the graph is written.
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "zelxml: no class named \"Nothing\" in store: " + index +
                             ": 0x80070057 E_INVALIDARG\n");
}

TEST_F(DiagramTest, WritesTheFileThatTheOutputNames) {
  const std::string index = MakeDemoStore();
  const ToolResult dot = RunTool({"diagram", index, "-o", Path("plant.dot")});
  ASSERT_EQ(dot.status, 0) << dot.err;
  EXPECT_EQ(dot.out, "");
  // The file must hold the same bytes that the command prints without -o.
  EXPECT_EQ(ReadFile(Path("plant.dot")), RunTool({"diagram", index}).out);

  const ToolResult unknown = RunTool({"diagram", index, "-o", Path("plant.bmp")});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "zelxml: cannot write diagram: " + Path("plant.bmp") +
                             ": unknown format; name the file .dot, .gv, .svg, .png or .pdf\n");

  // Without Graphviz on PATH the tool says how to get it.
  const ToolResult missing = RunProgram(ZELXML_TOOL, {"diagram", index, "-o", Path("plant.svg")},
                                        "", {{"PATH", dir_.path()}});
  // PATH holds just the test directory, which has a plant.dot but no program named dot, so the
  // lookup fails even where Graphviz is installed.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Graphviz's dot was not found on PATH; install Graphviz (Debian: "
                             "apt-get install graphviz)"),
            std::string::npos)
      << missing.err;

  if (FindOnPath("dot").empty()) GTEST_SKIP() << "Graphviz is not installed";
  const ToolResult svg = RunTool({"diagram", index, "-o", Path("plant.svg")});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(ReadFile(Path("plant.svg")).find("<svg"), std::string::npos);

  // A relative name that starts with '-' is a file name for dot too.
  const ToolResult dashed =
      RunProgram("/bin/sh", {"-c", "cd '" + dir_.path() + "' && '" + ZELXML_TOOL + "' diagram '" +
                                       index + "' -o -plant.svg"});
  ASSERT_EQ(dashed.status, 0) << dashed.err;
  // The shell changed into the test directory first, so the bare name -plant.svg ends up there.
  // Passed on to dot unchanged, it would be read as an option and not as a file name.
  EXPECT_NE(ReadFile(Path("-plant.svg")).find("<svg"), std::string::npos);
}

}  // namespace
}  // namespace zeltest
