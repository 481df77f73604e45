// The value element inside an attribute element of a class file: one value
// record in both directions.
//
//   <i32>-5</i32>          a scalar: the type's text ("i32", "string",
//                          "reference", ...) as the tag, the value's text
//   <blob></blob>          a blob: no value is ever stored
//   <array>                an array: one line per element, tagged with the
//    <f64>1.5</f64>        element type's text
//   </array>
//
// A record of zelUnspecifiedType has no value element. Numbers and GUIDs
// use the text forms of zelutils; strings are data text (escaped,
// characters above U+007F as references, CR as "&#13;"); a reference value
// is the object id of its cell (the null GUID's text for none), and reads
// back as that id without object, for the owner class to resolve.
//
// Plain functions; used on the thread of the record's holder.
#pragma once

#include <string_view>

#include "model/reference_naming.h"
#include "model/value_record.h"
#include "persist/skip_log.h"
#include "persist/xml_output.h"

namespace zelxml {

// The value element at where into record, whose type says what it must
// hold. ZEL_E_TYPEMISMATCH, and record unchanged, when the tag is not the
// one of the record's type (the upper-cased texts above, in any letter case
// in the file); an array's element of another tag ends the array there
// (noted in log, the elements before it kept). A string is the element's
// text up to its first null code unit. A text that is not a number or GUID
// reads as its conversion gives it, and is noted. Each reference id is
// counted in naming, when given (the naming of the file's class), and one
// that an earlier reference of the file named is noted. S_OK, E_OUTOFMEMORY.
HRESULT ReadValueElement(const ElementPath& where, RecordView record, SkipLog* log,
                         ReferenceNaming* naming = nullptr);

// Stores the whole UTF-8 text, converted as comrt::Utf8ToUtf16 converts it,
// as the record's string value (StoreString); the file readers share it.
// May throw std::bad_alloc.
HRESULT StoreUtf8String(RecordView record, std::string_view text);

// The value element's lines (none for zelUnspecifiedType), indented for an
// attribute element. The record is only read; its cells are not resolved.
// S_OK, or the failure of viewing an array of the record.
HRESULT WriteValueElement(RecordView record, XmlOutput* out);
// The whole attribute element of the record: "   <attribute id='A'>", the
// value element as above, "   </attribute>". A scalar's three lines ask the
// output for room once. S_OK, or the failure of viewing an array.
HRESULT WriteAttributeElement(RecordView record, XmlOutput* out);

}  // namespace zelxml
