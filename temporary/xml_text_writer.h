// XmlTextWriter: writes the lines of the temporary storage file
// (temporary/temporary_file.h) into an XmlOutput. The file's structure is
// fixed, so the writer keeps no stack of open elements: each call writes a
// whole group of lines, indented by two spaces per level in its literals,
// and asks the output for room once per group, formatting the pieces in
// place as the store's other writers do (persist/xml_output.h).
//
//   XmlTextWriter writer(&output);        // <?xml version="1.0"?>
//   writer.StartDocument(version);        // <tarn version="V">, <objects>
//   writer.StartObject(id, class_id);     // <object id="G" class="C">, <attributes>
//   writer.WriteValue(aid, LONG{-3});     // <attribute id="A">, <i32>,
//                                         // <![CDATA[-3]]>, </i32>, </attribute>
//   writer.EndObject();                   // </attributes>, </object>
//   writer.EndDocument();                 // </objects>, </tarn>
//
// Values are written by their element type, which names their tag: LONG
// (i32), ULONG (u32), double (f64), GUID (guid) and ReferenceCell
// (reference, its object id) in their text forms, which need no splitting,
// and strings (StoredText for a single value, std::u16string for array
// items) as CDATA text.
//
// CDATA text is UTF-8. A CR, which XML would read as LF, leaves the
// section: the section is closed, "&#13;" written and a new section opened.
// Wherever the text holds "]]>", the section is closed after "]]" and a new
// one holds ">". Readers get the text back by joining the element's
// sections and references. What XML 1.0 cannot carry at all, neither as it
// is nor as a reference (C0 controls other than TAB, LF and CR, U+FFFE,
// U+FFFF, unpaired surrogates), is written as U+FFFD, as the store's other
// files do; files that hold such characters as references, as earlier
// versions wrote them, still read back.
//
// The writer never touches the disk. Running out of memory or a failing
// write shows in status() (the output's); after a failure nothing more is
// written. One writer belongs to one thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "comrt/types.h"
#include "model/value_record.h"
#include "persist/xml_output.h"

namespace zelxml {

class XmlTextWriter {
 public:
  // Writes the head line '<?xml version="1.0"?>'.
  explicit XmlTextWriter(XmlOutput* output);
  XmlTextWriter(const XmlTextWriter&) = delete;
  XmlTextWriter& operator=(const XmlTextWriter&) = delete;

  // The root's start tag with the version, and "<objects>".
  void StartDocument(ULONG version);
  // "</objects>" and the root's end tag.
  void EndDocument();
  // An object's start tag with its id and class id, and "<attributes>".
  void StartObject(const GUID& id, const GUID& class_id);
  // "</attributes>" and "</object>".
  void EndObject();

  // An attribute whose value element holds the CDATA line of value.
  template <class T>
  void WriteValue(ULONG aid, const T& value);
  // An attribute whose value element has no CDATA line: "blob", "error",
  // or "string" for a string record that never received a string.
  void WriteEmptyValue(ULONG aid, std::string_view tag);
  // An attribute holding "<array>" with one item element per item; an empty
  // array holds one item element without CDATA line, so that its element
  // type survives.
  template <class T>
  void WriteArray(ULONG aid, std::span<const T> items);

  // The first failure of the output; S_OK otherwise.
  HRESULT status() const { return output_->status(); }

 private:
  XmlOutput* output_;
};

}  // namespace zelxml
