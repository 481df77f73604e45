// The temporary storage file: one XML document holding the storage version
// and every object of a temporary storage with its values. Class ids travel
// with the objects; there is no schema in the file.
//
//   <?xml version="1.0"?>
//   <tarn version="V">
//     <objects>
//       <object id="G" class="C">
//         <attributes>
//           <attribute id="A">
//             <i32>                  the value element: i32, u32, f64, string,
//               <![CDATA[-3]]>       reference, guid, blob, error (a record
//             </i32>                 without type), or array, holding one
//           </attribute>             item element per array element named
//         </attributes>              after its type; an empty array holds
//       </object>                    one item without CDATA line
//     </objects>
//   </tarn>
//
// Lines end in CR LF and are indented by two spaces per level. Every value
// sits in a CDATA section of its own line, in the text forms of zelutils;
// strings are UTF-8 (temporary/xml_text_writer.h says how characters that
// CDATA cannot carry are written).
//
// Reading looks tags up in upper case and attribute names in any case, so a
// file written in any letter case reads the same. A root other than "tarn"
// gives an empty storage and success. White space alone in a value element
// is layout, not a value; a CDATA section is always a value, so empty strings
// (also inside string arrays) come back as empty strings. Records keep the
// type their tag names ("blob" reads back as zelBlobType, "error" and
// unknown tags as zelUnspecifiedType), so a file reads back what was
// written.
//
// Plain functions; they run on the thread of the storage they are given.
#pragma once

#include <memory>
#include <string_view>

#include "comrt/types.h"
#include "server/xml_document.h"
#include "temporary/xml_text_writer.h"

namespace zelxml {

class ZelXmlTemporaryStorage;

// Writes the whole file after the writer's head line. The status of the
// writer: S_OK, or E_OUTOFMEMORY.
HRESULT WriteTemporaryDocument(const ZelXmlTemporaryStorage& storage, XmlTextWriter* writer);

// Opens and parses the file as XmlDocument::Open does, with the same
// statuses; a file that declares no encoding and is not UTF-8 is read as
// windows-1252, the code page its writers used.
HRESULT OpenTemporaryDocument(std::u16string_view file_name, std::unique_ptr<XmlDocument>* out);

// Reads document into storage, whose object table the caller has emptied:
// the version (0 when the root has none; S_FALSE is then the result unless
// objects are read) and the objects, each entered under its id (a later
// object replaces an earlier one of the same id) with its class found or
// created. Reading stops at the first object that cannot be read, with
// E_FAIL (an object without "attributes", an attribute element with another
// tag or without a value element) or E_OUTOFMEMORY; that object is dropped,
// the objects read before it stay.
HRESULT ReadTemporaryDocument(const XmlDocument& document, ZelXmlTemporaryStorage* storage);

}  // namespace zelxml
