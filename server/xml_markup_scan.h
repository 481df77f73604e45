// A quick pass over the markup of a decoded document (UTF-8) that finds one
// element without building a tree: the root element's first child whose tag
// equals a given tag without regard to ASCII case (the element
// XmlElement::FindChild finds), the bytes of its content, and the bytes of
// each of its element children. The XML adapter uses it to parse a large
// element's children a run at a time (server/xml_document.h).
//
// The pass knows comments, CDATA sections, processing instructions, the
// DOCTYPE with an internal subset (quoted strings, comments and processing
// instructions inside it), start tags with quoted attribute values (which
// may hold '>'), empty-element tags and end tags. It tracks the depth and
// checks the end tags of the root, of the root's children and of the found
// element's children against their start tags. It answers "no split"
// (nullopt) for anything it does not know or finds irregular: markup it
// does not read, an end tag that does not match or comes at the top, a
// construct without its end, a document without such an element. The
// caller then parses the whole document, whose parser reports the fault.
// The pass reads no further than the found element's end tag: what follows
// it is left to the parser.
//
// Plain functions without state; safe for any thread. It allocates
// nothing; exceptions thrown by the visitor pass through it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zelxml {

// Bytes [begin, end) of the scanned text.
struct MarkupRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const MarkupRange&) const = default;
};

// Told of each element child of the found element, in document order: the
// range runs from its '<' to just past its last '>'. Children may be told
// before the pass answers "no split".
class MarkupChildVisitor {
 public:
  virtual void Child(MarkupRange child) = 0;

 protected:
  ~MarkupChildVisitor() = default;
};

// Where the root's first child whose tag, its ASCII letters upper-cased,
// equals upper_tag (ASCII, given in upper case) starts.
struct SplitElementStart {
  std::size_t content_begin = 0;  // just past its start tag
  std::string_view name;          // as written, which its end tag repeats
  // Its first element child: the offset of its '<' and its name as written;
  // an empty name when the element has no element child.
  std::size_t first_child = 0;
  std::string_view first_child_name;
};

// The pass from the document's start, ended at that element's first child
// (or at its end when it has none): nullopt for "no split" in what was read,
// also for an element written as an empty-element tag, which has no content
// to cut out. What follows is for the caller to check.
std::optional<SplitElementStart> FindSplitElement(std::string_view text,
                                                  std::string_view upper_tag);

// The pass over the found element's content from begin on (its start, or a
// point between its children where a part read before ended) to its end
// tag: the children from there on, and the content's range from begin (up
// to the start of its end tag). name is the element's name as written.
std::optional<MarkupRange> FindSplitContentFrom(std::string_view text, std::size_t begin,
                                                std::string_view name,
                                                MarkupChildVisitor* children);

}  // namespace zelxml
