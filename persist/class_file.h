// The class file: one class's definition, meta-attributes, class-level values
// and owned objects, in both directions. The values and objects are
// persist/object_records.h; this file reads and writes the rest.
//
//   <?xml version='1.0'?>
//   <zel>
//    <class id='{class id}' neoid='20'>
//     <name>, <base>, <generate-upgrade-code>, <version-added>,
//     <version-removed>, <comment>,
//     <meta-attributes> one <meta-attribute id='7'> per definition </meta-attributes>
//     <attributes> the class-level values </attributes>
//     </class>
//    <objects> the owned objects </objects>
//   </zel>
//
// Reading changes the class in place: it adds meta-attributes, values and
// objects to what the class has and overwrites the properties it reads. A
// file that is not this class's file (root, class id, name or base class
// name do not match) or whose meta-attributes cannot all be read is rejected
// with E_FAIL, and the caller forgets what was read (ResetContent); the
// reason is noted in the SkipLog. Values and objects that cannot be read are
// skipped one by one (persist/object_records.h).
//
// Writing builds the whole file in an XmlOutput; the class is not changed.
// Names, comments and string values survive exactly: characters above
// U+007F are written as character references and CR as "&#13;"
// (persist/xml_primitives.h).
//
// Used on the thread of the class and its storage.
#pragma once

#include <string_view>

#include "comrt/com_ptr.h"
#include "persist/skip_log.h"
#include "persist/xml_output.h"
#include "server/xml_document.h"

namespace zelxml {

class ZelXmlClass;
class ZelXmlMetaAttribute;

// Whether name may name a class file: not empty, not "." or "..", and
// without "/", "\", NUL or control characters (U+0000 to U+001F, U+007F to
// U+009F), so that the file stays inside the storage's directory; and short
// enough that "<name>.xml" fits a file name (255 bytes of UTF-8).
bool IsClassFileName(std::u16string_view name);
// Why IsClassFileName refuses name, in a few words ("it is empty"); null
// when it takes it.
const char* ClassFileNameFault(std::u16string_view name);
// Whether the file of a class named name, beside the index file at
// index_path, is that index file: the two would overwrite each other.
bool IsIndexFileName(std::u16string_view name, std::u16string_view index_path);

// --- Reading ----------------------------------------------------------------

// The root must be "zel" with children; then its CLASS child (E_FAIL when
// there is none) and its OBJECTS child (optional; the document's split
// element, whose children come a run at a time). S_OK, E_FAIL for a
// rejected file, the status of a run that does not parse (E_ABORT when the
// document is to be read again: XmlSplitDocument::ReadAgain),
// E_OUTOFMEMORY.
HRESULT ReadClassDocument(ZelXmlClass* clazz, XmlSplitDocument* document, SkipLog* log);
// The CLASS element at where: checks id, name and base class name against
// the class, then reads the neo id, the meta-attributes, the class-level
// values and the optional properties.
HRESULT ReadClassElement(ZelXmlClass* clazz, const ElementPath& where, SkipLog* log);
// Every child of META-ATTRIBUTES, added to the definition list in order; the
// first one that cannot be read rejects the file (its E_FAIL).
HRESULT ReadMetaAttributes(ZelXmlClass* clazz, const ElementPath& where, SkipLog* log);
// One META-ATTRIBUTE element into a new meta-attribute (reference count 1 in
// *meta, no owner yet). E_FAIL when the tag is another or NAME, TYPE, STORAGE
// or COMMENT is missing (noted); E_OUTOFMEMORY.
HRESULT ReadMetaAttribute(const ElementPath& where, SkipLog* log,
                          comrt::ComPtr<ZelXmlMetaAttribute>* meta);
// Every child of the class's ATTRIBUTES, each readable one added as a
// class-level value. S_OK, E_OUTOFMEMORY.
HRESULT ReadClassAttributes(ZelXmlClass* clazz, const ElementPath& where, SkipLog* log);

// --- Writing ----------------------------------------------------------------
// S_OK, or E_OUTOFMEMORY when a text that the output does not make itself
// cannot be made (the output's own failures stay in its status).

HRESULT WriteClassDocument(const ZelXmlClass& clazz, XmlOutput* out);
HRESULT WriteClassElement(const ZelXmlClass& clazz, XmlOutput* out);
HRESULT WriteMetaAttributes(const ZelXmlClass& clazz, XmlOutput* out);
HRESULT WriteMetaAttribute(const ZelXmlMetaAttribute& meta, XmlOutput* out);

}  // namespace zelxml
