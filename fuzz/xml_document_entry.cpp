// RunXmlDocument: the XML adapter on any bytes.
#include <memory>
#include <vector>

#include "comrt/runtime.h"
#include "fuzz/fuzz_entries.h"
#include "server/xml_document.h"

namespace zelfuzz {

using zelxml::XmlDocument;
using zelxml::XmlElement;

std::string RunXmlDocument(std::string_view bytes) {
  std::unique_ptr<XmlDocument> document;
  HRESULT hr = XmlDocument::Parse(bytes, "input.xml", &document);
  SetErrorInfo(0, nullptr);
  // Refusing the input is a valid outcome, but the out-parameter must then stay null.
  if (FAILED(hr)) return document ? "a failed parse handed out a document" : "";
  if (!document) return "a parse that succeeded handed out no document";
  if (document->Root().IsNull()) return "a parsed document has no root";

  // Every element, from an explicit stack: a deep document must not
  // exhaust the call stack.
  std::vector<XmlElement> stack{document->Root()};
  while (!stack.empty()) {
    XmlElement element = stack.back();
    stack.pop_back();
    const std::u16string tag = element.TagName();
    // Uses the tag the element itself reports, so the two calls are checked against each other.
    if (!element.HasTag(tag)) return "an element does not have its own upper-cased tag";
    std::u16string value;
    // The results are ignored; the lookups only have to cope with attributes that are missing or
    // odd.
    for (std::u16string_view name : {u"id", u"CLASS", u"version", u"NeoId"}) {
      element.GetAttribute(name, &value);
    }
    element.Text();
    element.HasCData();
    std::size_t index = 0;
    for (XmlElement child : element.Children()) {
      if (element.ChildAt(index).IsNull()) return "ChildAt misses a child the iteration gives";
      // With children A, B, A the lookup for the last one may give the first, so only a null
      // result is an error.
      XmlElement first = element.FindChild(child.TagName());
      if (first.IsNull()) return "FindChild misses a child's own tag";
      stack.push_back(child);
      ++index;
    }
    // After the loop index is the number of children iterated. For three children, ChildAt
    // answered for 0 to 2, ChildCount must be 3 and ChildAt(3) must be null.
    if (index != element.ChildCount()) return "ChildCount differs from the iteration";
    if (!element.ChildAt(index).IsNull()) return "ChildAt gives a child past the end";
  }
  return "";
}

}  // namespace zelfuzz
