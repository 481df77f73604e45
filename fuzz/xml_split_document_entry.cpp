// RunXmlSplitDocument: the same bytes read whole (XmlDocument) and in runs
// (XmlSplitDocument), which must agree on everything a reader can see.
#include <memory>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "fuzz/fuzz_entries.h"
#include "server/xml_document.h"

namespace zelfuzz {
namespace {

using zelxml::XmlChildren;
using zelxml::XmlDocument;
using zelxml::XmlElement;
using zelxml::XmlSplitDocument;

constexpr std::string_view kSplitTag = "OBJECTS";

// A status and the description of the thread's error object, which is
// taken away.
std::string Outcome(HRESULT status) {
  std::string text = std::to_string(status);
  comrt::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) == S_OK && info) {
    BSTR description = nullptr;
    info->GetDescription(&description);
    text += ": " + comrt::Utf16ToUtf8(description ? description : u"");
    SysFreeString(description);
  }
  return text;
}

// The same element has the same name in memory.
bool SameElement(const XmlElement& a, const XmlElement& b) {
  return !a.IsNull() && !b.IsNull() && a.WrittenTagName().data() == b.WrittenTagName().data();
}

// The subtree of element as text, from an explicit stack so that a deep
// document cannot exhaust the call stack: tags, the attributes the readers
// ask for, texts of elements without children, CDATA marks. Of skip only
// the tag and attributes, since the runs give its children.
void Describe(const XmlElement& element, const XmlElement& skip, std::string* out) {
  std::vector<XmlElement> stack{element};  // a null element closes the one before
  while (!stack.empty()) {
    const XmlElement current = stack.back();
    stack.pop_back();
    if (current.IsNull()) {
      *out += "</>";
      continue;
    }
    *out += "<";
    *out += current.WrittenTagName();
    for (std::string_view name : {"ID", "CLASS", "NEOID"}) {
      if (const char* value = current.FindAttributeText(name)) {
        *out += " " + std::string(name) + "='" + value + "'";
      }
    }
    if (SameElement(current, skip)) {
      *out += "/>";
      continue;
    }
    *out += current.HasCData() ? " cdata>" : ">";
    std::vector<XmlElement> children;
    for (XmlElement child : current.Children()) children.push_back(child);
    if (children.empty()) {
      std::string scratch;
      *out += current.TextView(&scratch);
    }
    stack.push_back(XmlElement());
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

// What the whole document gives: its outcome, and when it parses, the root
// without the split element's children followed by each of them.
std::string ReadWhole(std::string_view bytes) {
  std::unique_ptr<XmlDocument> document;
  const HRESULT hr = XmlDocument::Parse(bytes, "input.xml", &document);
  std::string text = Outcome(hr) + "\n";
  if (FAILED(hr)) return text;
  const XmlElement split = document->Root().FindChild(kSplitTag);
  Describe(document->Root(), split, &text);
  for (XmlElement child : split.Children()) {
    text += "\n";
    Describe(child, XmlElement(), &text);
  }
  return text;
}

// The same from the document in parts. A run that does not parse ends the
// reading with the outcome of its status, in place of what was read.
std::string ReadInRuns(std::string_view bytes, std::size_t run_bytes) {
  std::unique_ptr<XmlSplitDocument> document;
  HRESULT hr = XmlSplitDocument::Parse(bytes, "input.xml", kSplitTag, run_bytes, &document);
  if (FAILED(hr)) return Outcome(hr) + "\n";
  std::string text;
  do {
    // A document that turns out to need the whole parse is read again.
    text.clear();
    Describe(document->Root(), document->SplitElement(), &text);
    XmlChildren run = document->Root().Children();
    while ((hr = document->NextRun(&run)) == S_OK) {
      for (XmlElement child : run) {
        text += "\n";
        Describe(child, XmlElement(), &text);
      }
    }
  } while (hr == E_ABORT && document->ReadAgain());
  if (FAILED(hr)) return Outcome(hr) + "\n";
  return Outcome(S_OK) + "\n" + text;
}

}  // namespace

std::string RunXmlSplitDocument(std::string_view bytes) {
  SetErrorInfo(0, nullptr);
  const std::string whole = ReadWhole(bytes);
  // Runs of every child, of a few children, and of the whole content.
  for (std::size_t run_bytes : {std::size_t{0}, std::size_t{64}, XmlSplitDocument::kRunBytes}) {
    const std::string runs = ReadInRuns(bytes, run_bytes);
    if (runs != whole) {
      constexpr std::size_t kShown = 4000;
      return "reading in runs of " + std::to_string(run_bytes) +
             " bytes differs from reading the whole document:\nwhole: " + whole.substr(0, kShown) +
             "\nruns: " + runs.substr(0, kShown);
    }
  }
  return "";
}

}  // namespace zelfuzz
