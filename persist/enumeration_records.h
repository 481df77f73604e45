// Enumeration records: the text form of one ZelXmlEnumerationEx inside the
// "enumerations" element of an index file, in both directions.
//
//   <enumeration id='I'>
//    <name>N</name>
//    <description>D</description>
//    <members>
//     <member>
//      <name>M</name><value>V</value>
//     </member>
//    </members>
//   </enumeration>
//
// (indented by two to five spaces so that it sits under " <enumerations>";
// members in the enumeration's name order). The reader looks tags up in any
// case. Plain functions; safe for any thread on objects that the caller
// owns.
#pragma once

#include "comrt/types.h"
#include "model/enumeration.h"
#include "persist/xml_output.h"
#include "server/xml_document.h"

namespace zelxml {

// Appends the record's lines to out.
void WriteEnumerationRecord(const ZelXmlEnumerationEx& enumeration, XmlOutput* out);

// Fills a new enumeration from a record element. An element whose tag is not
// "ENUMERATION" is not read and gives S_OK (the enumeration keeps its initial
// values). Otherwise the status is that of reading the "id" attribute: S_OK,
// S_FALSE when it is absent (the id then stays GUID_NULL), or a failure
// (E_OUTOFMEMORY), on which the caller discards the enumeration. Missing
// name, description or members leave their initial values; a member record
// without name or value is skipped; a repeated member name takes the later
// value.
HRESULT ReadEnumerationRecord(const XmlElement& element, ZelXmlEnumerationEx* enumeration);

}  // namespace zelxml
