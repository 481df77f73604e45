// XmlTextWriter: the indenting writer of the temporary storage file. It
// keeps a stack of open elements and indents every line by its width times
// the number of elements open around it; every line ends with CR LF.
//
//   XmlTextWriter writer(&output, 2);       // writes the head line
//   writer.StartElement("object");          // "<object"
//   writer.WriteXmlAttribute("id", id);     // ' id="..."'
//   writer.CloseStartTag();                 // ">"
//   writer.OpenElement("i32");              // "<i32>"
//   writer.WriteCData(LONG{-3});            // "<![CDATA[-3]]>"
//   writer.EndElement();                    // "</i32>"
//
// Element and attribute names are literals of the format: the writer keeps
// them by view, so they must outlive it. Attribute values are ids, numbers
// and ASCII texts, written as they are between double quotes.
//
// Text in CDATA (WriteCData of a string) is UTF-8. A CR, which XML would
// read as LF, leaves the section: the section is closed, "&#13;" written and
// a new section opened. Wherever the text holds "]]>", the section is closed
// after "]]" and a new one holds ">". Readers get the text back by joining
// the element's sections and references. What XML 1.0 cannot carry at all,
// neither as it is nor as a reference (C0 controls other than TAB, LF and
// CR, U+FFFE, U+FFFF, unpaired surrogates), is written as U+FFFD, as the
// store's other files do; files that hold such characters as references, as
// earlier versions wrote them, still read back.
//
// The writer builds into an XmlOutput and never touches the disk. It reports
// running out of memory through status(); after a failure it writes nothing
// more. One writer belongs to one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/types.h"
#include "persist/xml_output.h"

namespace zelxml {

class XmlTextWriter {
 public:
  // Writes the head line '<?xml version="1.0"?>'.
  XmlTextWriter(XmlOutput* output, ULONG width);
  XmlTextWriter(const XmlTextWriter&) = delete;
  XmlTextWriter& operator=(const XmlTextWriter&) = delete;

  // The indentation, "<" and name; the name becomes the innermost open
  // element. E_OUTOFMEMORY when the stack cannot grow (nothing written).
  HRESULT StartElement(std::string_view name);
  // ' name="value"', between StartElement and CloseStartTag.
  void WriteXmlAttribute(std::string_view name, std::string_view value);
  void WriteXmlAttribute(std::string_view name, ULONG value);
  void WriteXmlAttribute(std::string_view name, const GUID& value);
  // ">" and the end of the line.
  HRESULT CloseStartTag();
  // StartElement then CloseStartTag.
  HRESULT OpenElement(std::string_view name);
  // Closes the innermost open element on a line of its own; E_FAIL when no
  // element is open (nothing written).
  HRESULT EndElement();

  // A line "<![CDATA[" text "]]>" at the current indentation; text as
  // described at the top of this file.
  void WriteCData(std::u16string_view text);
  // The same for values in their text forms, which need no splitting: a
  // decimal, a double's text or a GUID text.
  void WriteCData(LONG value);
  void WriteCData(ULONG value);
  void WriteCData(double value);
  void WriteCData(const GUID& value);

  // Forgets every open element without writing anything.
  void Finish() { open_.clear(); }

  std::size_t OpenCount() const { return open_.size(); }
  // The first failure of the writer or its output; S_OK otherwise.
  HRESULT status() const { return FAILED(status_) ? status_ : output_->status(); }

 private:
  // Makes name the innermost open element; the status, or E_OUTOFMEMORY
  // when the stack cannot grow.
  HRESULT Push(std::string_view name);
  // The indentation of a line inside levels open elements.
  Spaces Indent(std::size_t levels) const;
  template <class Value>
  void Attribute(std::string_view name, const Value& value);
  template <class Value>
  void CDataLine(const Value& value);

  XmlOutput* output_;
  std::vector<std::string_view> open_;  // the innermost element last
  ULONG width_;
  HRESULT status_ = S_OK;
};

}  // namespace zelxml
