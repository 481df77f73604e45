// The fields of pugixml's parsed nodes, read in place, for the XML adapter
// (server/xml_document.h) alone.
//
// pugixml keeps every member function of its handles out of line, so each
// step through a tree (first child, next sibling, name, value, attribute)
// is a call into the library. The readers of the store's files take a dozen
// such steps per element, and those calls cost about as much as the rest of
// the reading. The adapter therefore reads the few fields it needs from the
// nodes themselves: the module links pugixml statically, so the node layout
// is the one of the library version compiled in: xml_document.cpp, the one
// file that includes pugixml's header, checks the version and the type
// numbers at compile time, and tests/server/pugixml_nodes_test.cpp checks
// every field against the library's own accessors.
//
// The layout (pugixml 1.13 without PUGIXML_COMPACT): a node is eight
// pointer-sized words, header (its low four bits the node type), name,
// value, parent, first child, previous sibling (cyclic), next sibling, first
// attribute; an attribute is five, header, name, value, previous (cyclic),
// next. A name or value the parser did not set is null, read here as "" as
// the library's accessors do. Fields are read as bytes of the object
// (std::memcpy), which the compiler turns into one load each.
//
// Every function takes a node of a parsed document, never null unless said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

namespace zelxml::pugixml_nodes {

using Node = pugi::xml_node_struct;
using Attribute = pugi::xml_attribute_struct;

// The node types the adapter tells apart (pugi::xml_node_type's numbers).
enum class NodeType : unsigned { kElement = 2, kPcdata = 3, kCdata = 4 };

namespace detail {

// Word index of each field.
enum NodeField : std::size_t {
  kHeader = 0,
  kName = 1,
  kValue = 2,
  kParent = 3,
  kFirstChild = 4,
  kNextSibling = 6,
  kFirstAttribute = 7,
};
enum AttributeField : std::size_t { kNextAttribute = 4 };

template <class T, class Object>
inline T Field(const Object* object, std::size_t index) {
  static_assert(sizeof(T) == sizeof(std::uintptr_t));
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(object) + index * sizeof(T),
              sizeof(T));
  return value;
}

template <class Object>
inline const char* Text(const Object* object, std::size_t index) {
  const char* text = Field<const char*>(object, index);
  return text ? text : "";
}

}  // namespace detail

inline NodeType Type(const Node* node) {
  return static_cast<NodeType>(detail::Field<std::uintptr_t>(node, detail::kHeader) & 15);
}
inline const char* Name(const Node* node) { return detail::Text(node, detail::kName); }
inline const char* Value(const Node* node) { return detail::Text(node, detail::kValue); }
inline Node* Parent(const Node* node) { return detail::Field<Node*>(node, detail::kParent); }
inline Node* FirstChild(const Node* node) {
  return detail::Field<Node*>(node, detail::kFirstChild);
}
inline Node* NextSibling(const Node* node) {
  return detail::Field<Node*>(node, detail::kNextSibling);
}
inline Attribute* FirstAttribute(const Node* node) {
  return detail::Field<Attribute*>(node, detail::kFirstAttribute);
}

inline const char* Name(const Attribute* attribute) {
  return detail::Text(attribute, detail::kName);
}
inline const char* Value(const Attribute* attribute) {
  return detail::Text(attribute, detail::kValue);
}
inline Attribute* NextAttribute(const Attribute* attribute) {
  return detail::Field<Attribute*>(attribute, detail::kNextAttribute);
}

// The first element among node and the siblings after it; node may be null,
// and null is returned when there is none.
inline Node* FirstElementFrom(Node* node) {
  while (node && Type(node) != NodeType::kElement) node = NextSibling(node);
  return node;
}

}  // namespace zelxml::pugixml_nodes
