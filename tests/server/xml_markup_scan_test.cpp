/*
 * Tests a scan that finds one element among the root's children in XML text and reports the range
 * of its content and of its child elements. The scan has two steps: FindSplitElement reads up to
 * where the content starts, and FindSplitContentFrom goes on from that offset with the tag name
 * the first step returned, calling a visitor for the children. Results are offsets into the
 * caller's text, so that text must stay alive until they are turned back into strings. Tables of
 * small documents cover what is accepted, what gets no answer, and what the first step yields
 * alone.
 */
#include "server/xml_markup_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelxml {
namespace {

// Copies the reported children out of the text as strings, in the order of the calls, so that a
// test can compare whole lists. It holds only a view of the text, which must outlive the visitor.
class ChildTexts final : public MarkupChildVisitor {
 public:
  explicit ChildTexts(std::string_view text) : text_(text) {}
  void Child(MarkupRange child) override {
    // A range is half open, so its length is end minus begin. In the "mixed case" document below,
    // the child runs from 12 to 16, which gives 4 characters.
    texts.emplace_back(text_.substr(child.begin, child.end - child.begin));
  }
  std::vector<std::string> texts;

 private:
  std::string_view text_;
};

// The whole pass: where the element starts, then its content from there.
std::optional<MarkupRange> FindSplitContent(std::string_view text, std::string_view upper_tag,
                                            MarkupChildVisitor* children) {
  // An empty result means that no usable start was found, and the second step must not run then,
  // since it needs the offset and the name from here.
  const std::optional<SplitElementStart> start = FindSplitElement(text, upper_tag);
  if (!start) return std::nullopt;
  // The second step begins after the start tag, so it has to be told the name of the element whose
  // end tag it looks for.
  return FindSplitContentFrom(text, start->content_begin, start->name, children);
}

struct SplitCase {
  const char* name;
  std::string text;
  std::string content;                // the content found
  std::vector<std::string> children;  // the children found
};

// Children are reported only at the first level: markup nested in a child stays part of that
// child's text, and comments, PIs and CDATA between children count as content but not as children.
// The last case has unbalanced tags after the element and still succeeds, because the scan stops
// at its end tag.
TEST(XmlMarkupScanTest, FindsTheContentAndTheChildrenOfTheFirstMatchingChild) {
  const SplitCase cases[] = {
      {"plain",
       "<zel><class/><objects>\r\n <o a='1'/>\r\n <o><x/></o>\r\n</objects></zel>",
       "\r\n <o a='1'/>\r\n <o><x/></o>\r\n",
       {"<o a='1'/>", "<o><x/></o>"}},
      {"tag in any case, attributes on it",
       "<Zel><OBJECTS n=\"2\"><a></a ></OBJECTS></Zel>",
       "<a></a >",
       {"<a></a >"}},
      {"mixed case", "<z><oBjEcTs><a/></oBjEcTs></z>", "<a/>", {"<a/>"}},
      {"empty content", "<z><objects></objects></z>", "", {}},
      {"text and markup between the children",
       "<z><objects>t<!-- <b> --><?pi <c>?><![CDATA[<d>]]]]>&amp;<a/></objects></z>",
       "t<!-- <b> --><?pi <c>?><![CDATA[<d>]]]]>&amp;<a/>",
       {"<a/>"}},
      {"'>' and '<' in attribute values",
       "<z><objects><a v='>' w=\"</a>\"><b u='/>'/></a></objects></z>",
       "<a v='>' w=\"</a>\"><b u='/>'/></a>",
       {"<a v='>' w=\"</a>\"><b u='/>'/></a>"}},
      {"CDATA with ']]' inside a child",
       "<z><objects><a><![CDATA[x]]y]]></a></objects></z>",
       "<a><![CDATA[x]]y]]></a>",
       {"<a><![CDATA[x]]y]]></a>"}},
      {"second objects element ignored",
       "<z><objects><a/></objects><objects><b/></objects></z>",
       "<a/>",
       {"<a/>"}},
      {"objects deeper than the root's children ignored",
       "<z><class><objects><x/></objects></class><objects><a/></objects></z>",
       "<a/>",
       {"<a/>"}},
      {"deep nesting inside a child",
       "<z><objects><a><b><c><d><e/></d></c></b></a></objects></z>",
       "<a><b><c><d><e/></d></c></b></a>",
       {"<a><b><c><d><e/></d></c></b></a>"}},
      {"prolog: declaration, comment, PI, DOCTYPE with a subset",
       "<?xml version='1.0'?><!-- c --><?pi x?>"
       "<!DOCTYPE z [<!ELEMENT z ANY><!ENTITY e '>'><!-- > --><?p >?><![IGNORE[<!x>]]>]>"
       "<z><objects><a/></objects></z>",
       "<a/>",
       {"<a/>"}},
      {"text before the root, white space in the tags",
       "junk\r\n<z\r\n><objects\tx = 'y' ><a\n/></objects\n></z>",
       "<a\n/>",
       {"<a\n/>"}},
      {"what follows the element is not read",
       "<z><objects><a/></objects><b></c>",
       "<a/>",
       {"<a/>"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChildTexts children(c.text);
    // The tag to look for is given in upper case, while the documents spell it in upper, lower and
    // mixed case.
    const std::optional<MarkupRange> content = FindSplitContent(c.text, "OBJECTS", &children);
    // A fatal check, because the next lines dereference the result.
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(c.text.substr(content->begin, content->end - content->begin), c.content);
    EXPECT_EQ(children.texts, c.children);
  }
}

// The answer is empty both when the element is not there in a usable form and when the text breaks
// a rule on the way to its end tag. Either step can be the one that gives up.
TEST(XmlMarkupScanTest, AnswersNoSplitForWhatItDoesNotFollow) {
  // The NUL case passes its length of 31 explicitly, since a string built from the bare literal
  // would stop at the NUL byte after 16 characters.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no objects element", "<z><class/></z>"},
      {"empty-element objects", "<z><objects/></z>"},
      {"objects as the root", "<objects><a/></objects>"},
      {"empty document", ""},
      {"no root", "<!-- c -->"},
      {"empty-element root", "<z/>"},
      {"mismatched end of a child", "<z><objects><a></b></objects></z>"},
      {"mismatched end of the root's child before", "<z><class></klass><objects/></z>"},
      {"end tag of another case", "<z><objects><a></A></objects></z>"},
      {"unbalanced: objects never ends", "<z><objects><a/>"},
      {"unbalanced: the root ends inside", "<z><objects><a></objects></z>"},
      {"end tag at the top", "</z><z><objects/></z>"},
      {"unterminated comment", "<z><objects><!-- x</objects></z>"},
      {"unterminated CDATA", "<z><objects><![CDATA[x</objects></z>"},
      {"unterminated PI", "<z><objects><?pi x</objects></z>"},
      {"PI without a target", "<z><objects><? x?></objects></z>"},
      {"unterminated attribute value", "<z><objects><a v='x/></objects></z>"},
      {"unterminated start tag", "<z><objects><a"},
      {"'<' inside a tag", "<z><objects><a <b/></objects></z>"},
      {"'/' not before '>'", "<z><objects><a / ></a></objects></z>"},
      {"bad character after a name", "<z><objects><a\"x\"/></objects></z>"},
      {"'<' before a space", "<z><objects>< a/></objects></z>"},
      {"DOCTYPE inside the content", "<z><objects><!DOCTYPE a><a/></objects></z>"},
      {"other markup declaration", "<z><objects><!ELEMENT a><a/></objects></z>"},
      {"CDATA at the top", "<![CDATA[x]]><z><objects/></z>"},
      {"unterminated DOCTYPE", "<!DOCTYPE z [<!ELEMENT z ANY>"},
      {"'<' in a DOCTYPE", "<!DOCTYPE z <z>><z><objects><a/></objects></z>"},
      {"declaration among the children", "<z><objects><a/><?XmL version='1.0'?></objects></z>"},
      {"NUL byte in the content", std::string("<z><objects><a/>\0</objects></z>", 31)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildTexts children(c.text);
    // Only the missing result is checked. The texts gathered by the visitor are not compared, so
    // nothing here says whether children are reported before a failure.
    EXPECT_FALSE(FindSplitContent(c.text, "OBJECTS", &children).has_value());
  }
}

// Calls the first step alone. In the first case the content begins at offset 22, and three white
// space characters and a comment of 12 put the first child at 37. The tag inside the comment is
// not taken for a child.
TEST(XmlMarkupScanTest, FindsWhereTheElementAndItsFirstChildStart) {
  const struct {
    const char* name;
    std::string text;
    std::string before_content;
    std::string name_written;
    std::string from_first_child;  // empty when there is no child
  } cases[] = {
      {"children", "<z><c/><Objects a='>'>\r\n <!-- <x> --><o id='1'/><o/></Objects></z>",
       "<z><c/><Objects a='>'>", "Objects", "<o id='1'/><o/></Objects></z>"},
      {"no children", "<z><objects> t </objects><o/></z>", "<z><objects>", "objects", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SplitElementStart> start = FindSplitElement(c.text, "OBJECTS");
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(c.text.substr(0, start->content_begin), c.before_content);
    // The name keeps the spelling of the document, here Objects, although the search was for
    // OBJECTS.
    EXPECT_EQ(start->name, c.name_written);
    if (c.from_first_child.empty()) {
      // An empty name is the sign for no child, so first_child is not looked at in this branch.
      // The o element in that case comes after the end tag and must not be taken.
      EXPECT_TRUE(start->first_child_name.empty());
    } else {
      EXPECT_EQ(start->first_child_name, "o");
      EXPECT_EQ(c.text.substr(start->first_child), c.from_first_child);
    }
  }
  // What follows the first child's start is not read; what comes before is.
  EXPECT_TRUE(FindSplitElement("<z><objects><o></p></objects></z>", "OBJECTS").has_value());
  // The wrong end tag stands before the element here, so the first step has to read it and gives
  // up.
  EXPECT_FALSE(FindSplitElement("<z><class></klass><objects/></z>", "OBJECTS").has_value());
}

}  // namespace
}  // namespace zelxml
