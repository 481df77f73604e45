// The XML object model the store reads its files with: a parsed document and
// cheap handles to its elements. Writing does not use it.
//
// What readers rely on:
//   - Tag names are reported in upper case (ASCII letters only), so readers
//     compare them with constants such as "OBJECT" whatever case the file
//     uses; child lookups by tag compare against the upper-cased tag.
//   - Children are element children only, in document order.
//   - Attribute names match without regard to ASCII letter case.
//   - Text is the element's character data with entities resolved and CDATA
//     sections included (see XmlElement::Text).
//
// Opening a file decodes it first (server/xml_decoding.h); a document that is
// not well-formed gives HRESULT_INVALID_DATA and leaves an error object on the
// thread whose description names the file, the line and column (1-based, in
// characters) and the parser's message.
//
// Two forms of each query: UTF-16 (TagName, Text, GetAttribute, the
// char16_t tags) for texts the store keeps, and UTF-8 views into the tree
// (the std::string_view tags, FindAttribute, TextView) for the readers of
// the store's files, which parse most texts as numbers and GUIDs and so need
// no conversion. Both forms give the same texts.
//
// Ownership: XmlDocument owns the parsed tree and the decoded text it was
// parsed from in place. XmlElement and XmlChildren are plain handles into
// it, and the views they return point into it: all are valid only while
// their document lives. A document never changes after parsing, so several
// threads may read it at once. TagName, Text and a gathered TextView build
// strings and may throw std::bad_alloc; code behind an interface catches it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "comrt/types.h"
#include "server/pugixml_nodes.h"
#include "server/xml_decoding.h"

namespace zelxml {

class SplitText;

class XmlElement;

// The element children of one element, in document order. Iterating is one
// pass; At and size walk the children from the first one.
class XmlChildren {
 public:
  class Iterator {
   public:
    XmlElement operator*() const;
    Iterator& operator++() {
      node_ = pugixml_nodes::FirstElementFrom(pugixml_nodes::NextSibling(node_));
      return *this;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

   private:
    friend class XmlChildren;
    explicit Iterator(pugixml_nodes::Node* node) : node_(node) {}
    pugixml_nodes::Node* node_;
  };

  Iterator begin() const {
    return Iterator(parent_ ? pugixml_nodes::FirstElementFrom(pugixml_nodes::FirstChild(parent_))
                            : nullptr);
  }
  Iterator end() const { return Iterator(nullptr); }
  bool empty() const { return begin() == end(); }
  std::size_t size() const;
  // The child at index; a null element when there are fewer children.
  XmlElement At(std::size_t index) const;
  // The first child whose upper-cased tag equals upper_tag exactly; a null
  // element when there is none.
  XmlElement Find(std::u16string_view upper_tag) const;
  // The same for an ASCII tag given in upper case.
  XmlElement Find(std::string_view upper_tag) const;

 private:
  friend class XmlElement;
  friend class XmlSplitDocument;
  explicit XmlChildren(pugixml_nodes::Node* parent) : parent_(parent) {}
  pugixml_nodes::Node* parent_;  // null for the children of a null element
};

class XmlElement {
 public:
  XmlElement() = default;

  bool IsNull() const { return node_ == nullptr; }
  // The tag name with ASCII letters upper-cased; empty for a null element.
  std::u16string TagName() const;
  // The tag name as the file writes it, in UTF-8, followed by a NUL; empty
  // for a null element. For readers that compare it without regard to case.
  std::string_view WrittenTagName() const;
  // Whether TagName() equals upper_tag, without building the name.
  bool HasTag(std::u16string_view upper_tag) const;
  // The same for an ASCII tag given in upper case ("OBJECT").
  bool HasTag(std::string_view upper_tag) const;
  // The same for a string literal, compared inline (NameMatchesLiteral),
  // since the readers test the tag of every element they meet.
  template <std::size_t N>
  bool HasTag(const char (&upper_tag)[N]) const {
    return node_ && NameMatchesLiteral(NameData(), upper_tag);
  }

  XmlChildren Children() const { return XmlChildren(node_); }
  std::size_t ChildCount() const { return Children().size(); }
  XmlElement ChildAt(std::size_t index) const { return Children().At(index); }
  XmlElement FindChild(std::u16string_view upper_tag) const { return Children().Find(upper_tag); }
  XmlElement FindChild(std::string_view upper_tag) const { return Children().Find(upper_tag); }
  // The same for a string literal, its tags compared inline (HasTag).
  template <std::size_t N>
  XmlElement FindChild(const char (&upper_tag)[N]) const {
    for (XmlElement child : Children()) {
      if (child.HasTag(upper_tag)) return child;
    }
    return XmlElement();
  }

  // The value of the first attribute whose name equals name without regard
  // to ASCII case: S_OK and *value set; S_FALSE and *value untouched when
  // there is none (also for a null element); E_POINTER for a null value;
  // E_OUTOFMEMORY.
  HRESULT GetAttribute(std::u16string_view name, std::u16string* value) const;
  // The UTF-8 value of the first attribute whose name equals upper_name (an
  // ASCII name given in upper case) without regard to ASCII case: true and
  // *value set, or false (also for a null element) and *value untouched.
  // The view points into the document and is followed by a NUL.
  bool FindAttribute(std::string_view upper_name, std::string_view* value) const;
  // The same value as a NUL-terminated text, null when there is none, for
  // the readers that take C strings and so need no length.
  const char* FindAttributeText(std::string_view upper_name) const;
  // The same for a string literal, its names compared inline (HasTag).
  template <std::size_t N>
  const char* FindAttributeText(const char (&upper_name)[N]) const {
    if (!node_) return nullptr;
    for (const pugixml_nodes::Attribute* attribute = pugixml_nodes::FirstAttribute(node_);
         attribute; attribute = pugixml_nodes::NextAttribute(attribute)) {
      if (NameMatchesLiteral(pugixml_nodes::Name(attribute), upper_name)) {
        return pugixml_nodes::Value(attribute);
      }
    }
    return nullptr;
  }
  template <std::size_t N>
  bool FindAttribute(const char (&upper_name)[N], std::string_view* value) const {
    const char* text = FindAttributeText(upper_name);
    if (!text) return false;
    *value = text;
    return true;
  }

  // The element's text: the character data and CDATA sections of the element
  // and of its descendants, in document order (the string value of the
  // element). White space-only character data is kept when it is the only
  // content of its element and dropped when it sits beside other nodes, so an
  // element holding one CDATA section between line breaks and indentation
  // gives exactly the CDATA content, and "<a>  </a>" gives two spaces.
  // Entities and character references are resolved; line ends in the file
  // read as LF, while a CR written as "&#13;" stays a CR. Empty for a null
  // element.
  std::u16string Text() const;
  // Text in UTF-8: a view into the document when the text is one node (the
  // common case), otherwise the gathered text in *scratch (overwritten) and
  // a view of it. Either way the view is followed by a NUL, so it can go to
  // the text-form readers of zelutils as it is.
  std::string_view TextView(std::string* scratch) const {
    const pugixml_nodes::Node* first = node_ ? pugixml_nodes::FirstChild(node_) : nullptr;
    if (!first) return "";
    if (!pugixml_nodes::NextSibling(first) && IsTextNode(first)) return pugixml_nodes::Value(first);
    return GatheredText(scratch);
  }
  // Whether one of the element's own children is a CDATA section, which
  // tells a value written in CDATA (even an empty or white space one) from
  // layout white space.
  bool HasCData() const;

 private:
  friend class XmlChildren;
  friend class XmlDocument;
  friend class XmlSplitDocument;
  explicit XmlElement(pugixml_nodes::Node* node) : node_(node) {}
  // The tag name as the file writes it, followed by a NUL; for an element
  // that is not null.
  const char* NameData() const { return pugixml_nodes::Name(node_); }
  static bool IsTextNode(const pugixml_nodes::Node* node) {
    const pugixml_nodes::NodeType type = pugixml_nodes::Type(node);
    return type == pugixml_nodes::NodeType::kPcdata || type == pugixml_nodes::NodeType::kCdata;
  }
  // TextView's text when it is not one text node, gathered in *scratch.
  std::string_view GatheredText(std::string* scratch) const;
  // Whether a byte of a name, its ASCII letter upper-cased, is upper.
  static constexpr bool TagByteMatches(char byte, char upper) {
    if (upper < 'A' || upper > 'Z') return byte == upper;
    return (static_cast<unsigned char>(byte) & 0xDF) == static_cast<unsigned char>(upper);
  }
  // Whether a name, its ASCII letters upper-cased, equals a literal given in
  // upper case: compared byte by byte against the literal's constant bytes.
  // A shorter name fails at its terminator, so nothing past it is read.
  template <std::size_t N>
  static bool NameMatchesLiteral(const char* name, const char (&upper)[N]) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (TagByteMatches(name[I], upper[I]) && ...) && name[N - 1] == '\0';
    }
    (std::make_index_sequence<N - 1>());
  }
  pugixml_nodes::Node* node_ = nullptr;
};

inline XmlElement XmlChildren::Iterator::operator*() const { return XmlElement(node_); }

class XmlDocument {
 public:
  // Converts the file name to UTF-8, expands it to a full path (a failure
  // gives the expansion's status) and parses the file. Missing file
  // 0x80070002, missing directory 0x80070003, no read permission or a
  // directory 0x80070005, any other file that is not a regular file (a FIFO
  // is never waited on) the status comrt gives EINVAL, a file above
  // MaxBytes() or one whose bytes cannot be allocated E_OUTOFMEMORY (with an
  // error object), an encoding that is not supported, bytes that are not
  // the UTF-8 they declare or a document that is not well-formed
  // HRESULT_INVALID_DATA (with an error object). No error object is posted
  // for files that cannot be opened: callers decide whether a missing file
  // is an error. undeclared says how a document that declares no encoding
  // and is not UTF-8 is read (server/xml_decoding.h). *out is set only on
  // success.
  static HRESULT Open(std::u16string_view file_name, std::unique_ptr<XmlDocument>* out,
                      UndeclaredEncoding undeclared = UndeclaredEncoding::kLatin1);
  // Parses bytes as the content of a file; source_name stands for the file
  // in error descriptions.
  static HRESULT Parse(std::string_view bytes, std::string_view source_name,
                       std::unique_ptr<XmlDocument>* out,
                       UndeclaredEncoding undeclared = UndeclaredEncoding::kLatin1);

  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The document element; never null in a parsed document.
  XmlElement Root() const;

  // The largest text a document is parsed from whole, since its bytes and
  // its tree are held at once: the machine's physical memory. Larger files
  // are refused before they are read. XmlSplitDocument holds a window of a
  // file, not its text, and has no such limit unless it parses whole.
  static std::size_t MaxBytes();
  // Puts limit in place of the machine's (0 restores it) and returns the
  // limit set before (0 for the machine's). For tests, which read files
  // above a lowered limit instead of files above physical memory; set while
  // no other thread reads documents.
  static std::size_t SetMaxBytes(std::size_t limit);

 private:
  struct Tree;
  // Gives the file's bytes again, for the description of a fault.
  using Original = std::function<HRESULT(std::string*)>;
  explicit XmlDocument(std::unique_ptr<Tree> tree);
  // Decodes the size bytes at bytes and parses the text in place.
  static HRESULT ParseBytes(std::unique_ptr<char[]> bytes, std::size_t size,
                            UndeclaredEncoding undeclared, std::string_view source_name,
                            const Original& original, std::unique_ptr<XmlDocument>* out);
  // Parses the decoded text of tree in place. A document that is not
  // well-formed is described from the bytes that original gives again,
  // since the parse has written over the first ones.
  static HRESULT ParseDecoded(std::unique_ptr<Tree> tree, UndeclaredEncoding undeclared,
                              std::string_view source_name, const Original& original,
                              std::unique_ptr<XmlDocument>* out);

  std::unique_ptr<Tree> tree_;
};

// A document whose largest part, the element children of one element, is
// read and parsed a run at a time, so that neither its text nor its tree is
// ever held whole: the class file with its objects. The split element is
// the root's first child whose upper-cased tag equals a given ASCII tag
// (what XmlElement::FindChild finds). The rest of the document (the head:
// the text up to the split element's content and after it, a small copy)
// is parsed when the document opens; the content is cut into runs of whole
// children, together with the text between them, each about run_bytes long
// (a run ends at a child that starts run_bytes or more after it; every run
// holds a child), and each run is read into a window of the text
// (server/split_text.h) and parsed there as a fragment in place, after the
// tree and the text of the run before it have been dropped.
//
// Readers get the same trees as from XmlDocument: the head's root has the
// split element with its attributes and no content, and the runs give the
// split element's children in document order. Only text that is UTF-8 as it
// stands is split. A document in another form, one whose markup up to the
// split element's first child the markup pass does not follow
// (server/xml_markup_scan.h), or whose head does not parse, is parsed whole
// and given as one run. When a run does not parse (or is not UTF-8), the
// whole document is parsed again: a document that is not well-formed gives
// the status and the error object of XmlDocument::Open (the runs before it
// have been given already); one that is well-formed after all (the split
// was wrong about it, or the file is in another form) makes NextRun fail
// with E_ABORT and ReadAgain() true: the document is now the whole one, and
// the reader starts again from Root().
//
// Ownership: the document owns the file, the window of its text, the head's
// copy and tree and the current run's tree. Handles into the head stay
// valid while the document lives; handles into a run, and views taken from
// them, only until the next NextRun. For the thread that opened it.
class XmlSplitDocument {
 public:
  // The run size of the store's readers.
  static constexpr std::size_t kRunBytes = 256 * 1024;

  // As XmlDocument::Open, with the same statuses and error objects; but
  // only a window of the file is held, so XmlDocument::MaxBytes() limits a
  // file only when it is parsed whole.
  static HRESULT Open(std::u16string_view file_name, std::string_view upper_tag,
                      std::size_t run_bytes, std::unique_ptr<XmlSplitDocument>* out);
  // As XmlDocument::Parse; bytes must stay as they are while the document
  // lives, since a run that does not parse is described from them.
  static HRESULT Parse(std::string_view bytes, std::string_view source_name,
                       std::string_view upper_tag, std::size_t run_bytes,
                       std::unique_ptr<XmlSplitDocument>* out);

  ~XmlSplitDocument();
  XmlSplitDocument(const XmlSplitDocument&) = delete;
  XmlSplitDocument& operator=(const XmlSplitDocument&) = delete;

  // The document element; never null.
  XmlElement Root() const;
  // The split element; a null element when the root has none.
  XmlElement SplitElement() const;
  // Whether the split element's content is read in runs (false when the
  // document was parsed whole).
  bool IsSplit() const;
  // The children of the next run: S_OK with *children set, the tree of the
  // run before freed; S_FALSE when every run has been given (none for a
  // document without a split element, or with no content in it). A run
  // that cannot be read or does not parse gives the status of the whole
  // document's Open or Parse (HRESULT_INVALID_DATA with its error object for
  // a document that is not well-formed), or E_ABORT (see above);
  // E_OUTOFMEMORY.
  HRESULT NextRun(XmlChildren* children);
  // Whether the runs turned out not to follow the document, which is now
  // parsed whole: what was read from the runs is to be read again.
  bool ReadAgain() const;

 private:
  struct Parts;
  explicit XmlSplitDocument(std::unique_ptr<Parts> parts);
  // Parses the document whole, from its bytes read again.
  using WholeParse = std::function<HRESULT(std::unique_ptr<XmlDocument>*)>;
  static HRESULT Split(SplitText text, std::string_view upper_tag, std::size_t run_bytes,
                       WholeParse parse_whole, std::unique_ptr<XmlSplitDocument>* out);

  std::unique_ptr<Parts> parts_;
};

}  // namespace zelxml
