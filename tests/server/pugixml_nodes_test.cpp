/*
 * Checks the functions that read pugixml's internal node and attribute structures directly, by
 * comparing them with the library's public accessors. The first test parses several documents and
 * walks every node and attribute, taking the raw pointer behind each handle and reading the same
 * field both ways. The second checks the search for the next element among siblings of other
 * kinds.
 */
#include "server/pugixml_nodes.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

namespace zelxml::pugixml_nodes {
namespace {

// The node readers against the library's own accessors, for every node and
// attribute of documents that hold each kind of node the parser makes
// (with the options that keep comments, instructions, the declaration and
// the doctype, as well as the adapter's own).
TEST(PugixmlNodesTest, EveryFieldReadsAsTheLibraryGivesIt) {
  struct Case {
    const char* text;
    unsigned options;
  };
  // parse_full alone drops text made only of blanks. The added option keeps it where it is an only
  // child: the two spaces in b become a node, while the line break after b does not.
  constexpr unsigned kAll = pugi::parse_full | pugi::parse_ws_pcdata_single;
  const Case cases[] = {
      {"<a/>", pugi::parse_default},
      {"<a x='1' y=\"\" Z='&amp;'>text<b/><![CDATA[c]]><c>t</c></a>",
       pugi::parse_default | pugi::parse_ws_pcdata_single},
      {"<?xml version='1.0'?><!DOCTYPE a><!--c--><a><?pi data?><!----><b q='v'>  </b>\n</a>", kAll},
      {"<a><b><c><d>deep</d></c></b><e/>tail</a>", kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(c.text, c.options));
    // A stack of nodes still to visit, starting with the document node itself so that its fields
    // are compared too. The order of the visit does not matter.
    std::vector<pugi::xml_node> pending{document};
    std::size_t nodes = 0;
    while (!pending.empty()) {
      const pugi::xml_node node = pending.back();
      pending.pop_back();
      ++nodes;
      const Node* raw = node.internal_object();
      EXPECT_EQ(static_cast<unsigned>(Type(raw)), static_cast<unsigned>(node.type()));
      // The library gives an empty string for a missing name or value. The reader must do so as
      // well, since a std::string cannot be built from null.
      EXPECT_EQ(std::string(Name(raw)), node.name());
      EXPECT_EQ(std::string(Value(raw)), node.value());
      // Where there is no such node, the library's empty handle holds a null pointer, so the
      // readers must return null there, as for the parent of the document node.
      EXPECT_EQ(Parent(raw), node.parent().internal_object());
      EXPECT_EQ(FirstChild(raw), node.first_child().internal_object());
      EXPECT_EQ(NextSibling(raw), node.next_sibling().internal_object());
      EXPECT_EQ(FirstAttribute(raw), node.first_attribute().internal_object());
      for (pugi::xml_attribute attribute : node.attributes()) {
        const Attribute* raw_attribute = attribute.internal_object();
        EXPECT_EQ(std::string(Name(raw_attribute)), attribute.name());
        EXPECT_EQ(std::string(Value(raw_attribute)), attribute.value());
        EXPECT_EQ(NextAttribute(raw_attribute), attribute.next_attribute().internal_object());
      }
      for (pugi::xml_node child : node.children()) pending.push_back(child);
    }
    // Guards against a walk that compared almost nothing: each text yields at least the document
    // node and its root.
    EXPECT_GT(nodes, 1u);
  }
}

// The children of a are text, comment, b, text, c. The search from the first passes two nodes to
// reach b, and from the one after b it passes the text to reach c. Nothing follows c, so the
// search starts from null and must return null.
TEST(PugixmlNodesTest, FirstElementFromSkipsOtherNodes) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<a>t<!--c--><b/>u<c/></a>", pugi::parse_full));
  const pugi::xml_node a = document.document_element();
  EXPECT_EQ(FirstElementFrom(FirstChild(a.internal_object())), a.child("b").internal_object());
  EXPECT_EQ(FirstElementFrom(NextSibling(a.child("b").internal_object())),
            a.child("c").internal_object());
  EXPECT_EQ(FirstElementFrom(NextSibling(a.child("c").internal_object())), nullptr);
  EXPECT_EQ(FirstElementFrom(nullptr), nullptr);
}

}  // namespace
}  // namespace zelxml::pugixml_nodes
