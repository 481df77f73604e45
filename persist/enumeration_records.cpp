/*
 * Converts one enumeration between its object and its lines in an index file. The writer streams
 * the lines to an XmlOutput and passes names and descriptions through DataText. The reader fills
 * the enumeration through its setters from an element that is already parsed, and hands the member
 * list to ReadMembers. Neither direction keeps state between calls.
 */
#include "persist/enumeration_records.h"

#include <new>
#include <optional>
#include <string>

#include "persist/xml_primitives.h"
#include "zelutils/zelutils.h"

namespace zelxml {

void WriteEnumerationRecord(const ZelXmlEnumerationEx& enumeration, XmlOutput* out) {
  out->Line("  <enumeration id='", enumeration.Id(), "'>");
  out->Line("   <name>", DataText(enumeration.Name()), "</name>");
  out->Line("   <description>", DataText(enumeration.Description()), "</description>");
  out->Line("   <members>");
  for (const auto& [name, value] : enumeration.Members()) {
    out->Line("    <member>");
    out->Line("     <name>", DataText(name), "</name><value>", value, "</value>");
    out->Line("    </member>");
  }
  out->Line("   </members>");
  out->Line("  </enumeration>");
}

namespace {

void ReadMembers(const XmlElement& members, ZelXmlEnumerationEx* enumeration) {
  for (XmlElement member : members.Children()) {
    std::u16string value_text;
    std::u16string name;
    // Both texts are fetched before the map is touched, so a half-complete member leaves no entry
    // behind.
    if (FAILED(ReadChildText(member, u"VALUE", &value_text))) continue;
    if (FAILED(ReadChildText(member, u"NAME", &name))) continue;
    const std::optional<std::string> narrow = WideToAnsi(value_text);
    // Indexing overwrites: A with 1 followed by A with 2 leaves A at 2.
    enumeration->MutableMembers()[name] = zelI32FromString(narrow->c_str());
  }
}

}  // namespace

HRESULT ReadEnumerationRecord(const XmlElement& element, ZelXmlEnumerationEx* enumeration) {
  try {
    if (!element.HasTag(u"ENUMERATION")) return S_OK;
    std::optional<std::u16string> id_text;
    const HRESULT status = ReadXmlAttribute(element, u"id", &id_text);
    // S_FALSE passes this test, so a record without id is still read in full, and the final return
    // hands S_FALSE on.
    if (FAILED(status)) return status;
    const std::optional<std::string> narrow_id = WideToAnsi(id_text);
    enumeration->SetId(zelGuidFromString(narrow_id ? narrow_id->c_str() : nullptr));

    std::u16string text;
    if (SUCCEEDED(ReadChildText(element, u"NAME", &text))) enumeration->SetName(text);
    if (SUCCEEDED(ReadChildText(element, u"DESCRIPTION", &text))) {
      enumeration->SetDescription(text);
    }
    XmlElement members;
    if (SUCCEEDED(FindChildElement(element, u"MEMBERS", &members))) {
      ReadMembers(members, enumeration);
    }
    return status;
  } catch (const std::bad_alloc&) {
    // The enumeration may be partly filled here, since nothing set before the exception is undone.
    return E_OUTOFMEMORY;
  }
}

}  // namespace zelxml
