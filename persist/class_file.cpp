/*
 * Reads one class's XML file into a ZelXmlClass and writes it out again. Reading goes down from
 * the root element to the class element, its meta-attributes and its own attributes, and then on
 * to the objects, which the split document gives separately. The class must already hold its id,
 * name and base class name, since the file is checked against them and the other fields are filled
 * from it. Each step returns an HRESULT, the first failure ends the reading, and a SkipLog takes
 * notes on where the file did not fit. Writing follows the same nesting line by line, in
 * lower-case tags that the reader asks for in upper case.
 */
#include "persist/class_file.h"

#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "comrt/platform.h"
#include "model/class.h"
#include "model/meta_attribute.h"
#include "persist/object_records.h"
#include "persist/xml_primitives.h"
#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

// The text of the child with the tag, absent when there is none. S_OK or
// E_OUTOFMEMORY.
HRESULT ReadOptionalText(const XmlChildren& children, std::u16string_view upper_tag,
                         std::optional<std::u16string>* text) {
  // Callers use one variable for several tags in a row, so the text of the previous tag must go
  // before this one is looked up.
  text->reset();
  std::u16string found;
  HRESULT hr = ReadCollectionText(children, upper_tag, &found);
  if (hr == E_OUTOFMEMORY) return hr;
  // Any failure except E_OUTOFMEMORY counts as an absent element: the text stays empty and the
  // result is S_OK.
  if (SUCCEEDED(hr)) *text = std::move(found);
  return S_OK;
}

// The zelutils readers take narrow text, or null for an absent one.
class NarrowText {
 public:
  explicit NarrowText(const std::optional<std::u16string>& text) : text_(WideToAnsi(text)) {}
  // The pointer is good only while this object lives. The temporaries made in the calls below last
  // until the end of the full expression, so the reader can use the text but a caller must not
  // keep the pointer.
  const char* get() const { return text_ ? text_->c_str() : nullptr; }

 private:
  std::optional<std::string> text_;
};

// Versions added of -1 are kept as 0.
LONG VersionAdded(const std::optional<std::u16string>& text) {
  const LONG version = zelI32FromString(NarrowText(text).get());
  return version == -1 ? 0 : version;
}

// Decides both when REFERENCE-TYPE is read and when it is written; a change here alters both sides
// together.
bool IsReferenceType(zelAttributeType type) {
  return type == zelReferenceType || type == zelReferenceArrayType;
}

// The counterpart of IsReferenceType for ENUMERATION-TYPE. No type is in both groups, so a
// meta-attribute has at most one of the two elements read or written.
bool IsEnumerableType(zelAttributeType type) {
  return type == zelI32Type || type == zelU32Type || type == zelI32ArrayType ||
         type == zelU32ArrayType;
}

// The client set of a meta-attribute element: the texts of the children of
// CLIENTS, whatever their tags. An empty child (the line written for a
// client that has no text) is the unknown client, as any text that names no
// client is. Without CLIENTS, the programmatic client.
HRESULT ReadClients(const XmlElement& element, std::set<zelClient>* clients) {
  XmlElement list;
  HRESULT hr = FindChildElement(element, u"CLIENTS", &list);
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) {
    clients->insert(zelProgrammaticClient);
    return S_OK;
  }
  // Equal clients collapse in the set, so two children that both give the unknown client leave one
  // entry. A CLIENTS element without children adds nothing, not even the programmatic client.
  for (XmlElement child : list.Children()) {
    const std::optional<std::u16string> text = child.Text();
    clients->insert(zelClientFromString(NarrowText(text).get()));
  }
  return S_OK;
}

// The optional parts of a meta-attribute element.
HRESULT FillMetaAttribute(const XmlElement& element, const XmlChildren& children,
                          MetaAttributeFields* fields) {
  // The caller must have set fields->type, which selects the GUID element to look for. An
  // allocation that throws in here is caught by ReadMetaAttribute.
  std::optional<std::u16string> id_text;
  HRESULT hr = ReadXmlAttribute(element, u"ID", &id_text);
  if (FAILED(hr)) return hr;
  fields->id = zelU32FromString(NarrowText(id_text).get());

  std::optional<std::u16string> text;
  hr = ReadOptionalText(children, u"INDEXED", &text);
  if (FAILED(hr)) return hr;
  // Unlike the parts below, which keep the value already in fields when their element is absent,
  // this one is always assigned: no INDEXED element means false.
  fields->indexed = text && zelBoolFromString(NarrowText(text).get()) != 0;
  if (IsReferenceType(fields->type)) {
    hr = ReadOptionalText(children, u"REFERENCE-TYPE", &text);
    if (FAILED(hr)) return hr;
    if (text) fields->reference_type = zelGuidFromString(NarrowText(text).get());
  } else if (IsEnumerableType(fields->type)) {
    hr = ReadOptionalText(children, u"ENUMERATION-TYPE", &text);
    if (FAILED(hr)) return hr;
    if (text) fields->enumeration_type = zelGuidFromString(NarrowText(text).get());
  }
  hr = ReadOptionalText(children, u"VERSION-ADDED", &text);
  if (FAILED(hr)) return hr;
  if (text) fields->version_added = VersionAdded(text);
  hr = ReadOptionalText(children, u"VERSION-REMOVED", &text);
  if (FAILED(hr)) return hr;
  // Kept as read, without the change of -1 that VersionAdded makes: a negative value stays
  // negative, and WriteMetaAttribute then leaves the element out.
  if (text) fields->version_removed = zelI32FromString(NarrowText(text).get());
  // Written unsigned, read back through the signed reader: the same 32 bits.
  hr = ReadOptionalText(children, u"POSSIBILITIES", &text);
  if (FAILED(hr)) return hr;
  if (text) fields->possibilities = static_cast<ULONG>(zelI32FromString(NarrowText(text).get()));
  hr = ReadOptionalText(children, u"DEFAULT", &text);
  if (FAILED(hr)) return hr;
  // Cast like POSSIBILITIES: a signed result of -1 is kept as 4294967295.
  if (text) fields->default_id = static_cast<ULONG>(zelI32FromString(NarrowText(text).get()));
  return ReadClients(element, &fields->clients);
}

}  // namespace

bool IsClassFileName(std::u16string_view name) { return ClassFileNameFault(name) == nullptr; }

// Returns the first fault in the order of the tests, as text to complete a message, or null for a
// usable name. The size test comes last because it has to convert the name.
const char* ClassFileNameFault(std::u16string_view name) {
  if (name.empty()) return "it is empty";
  if (name == u"." || name == u"..") return "it names a directory";
  for (char16_t c : name) {
    if (c == u'/' || c == u'\\') return "it holds a path separator";
    // Refuses U+0000 to U+001F and U+007F to U+009F; a space (U+0020) and U+00A0 pass.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return "it holds a control character";
  }
  // The file name "<name>.xml" must fit the file system's limit, or every
  // save of the store would fail on it.
  if (comrt::Utf16ToUtf8(name).size() + std::string_view(".xml").size() > NAME_MAX) {
    // The size is counted in UTF-8 bytes, not in UTF-16 units. With a limit of 255 and 4 bytes for
    // the suffix, 251 bytes are left: 125 letters of two bytes each (250) fit, 126 (252) do not.
    return "its file name would be longer than 255 bytes";
  }
  return nullptr;
}

// Compares without building the file name. For the path "store/index.xml" and the name "index",
// the file part has 9 units, which is 5 + 4, and begins and ends as required. The size test makes
// the match exact: "index.old.xml" has the same start and end but 13 units. Case counts.
bool IsIndexFileName(std::u16string_view name, std::u16string_view index_path) {
  const std::size_t slash = index_path.rfind(u'/');
  const std::u16string_view index_file =
      slash == std::u16string_view::npos ? index_path : index_path.substr(slash + 1);
  constexpr std::u16string_view kSuffix = u".xml";
  return index_file.size() == name.size() + kSuffix.size() && index_file.starts_with(name) &&
         index_file.ends_with(kSuffix);
}

// --- Reading -------------------------------------------------------------------

HRESULT ReadClassDocument(ZelXmlClass* clazz, XmlSplitDocument* document, SkipLog* log) {
  // The paths made for the elements below point to this one, so it must outlive the calls that
  // take them.
  const ElementPath root{nullptr, document->Root(), 0};
  if (!root.element.HasTag(u"ZEL")) {
    log->Note(root, u"the root is not a zel element");
    return E_FAIL;
  }
  if (root.element.Children().empty()) {
    log->Note(root, u"the root has no children");
    return E_FAIL;
  }
  XmlElement found;
  HRESULT hr = FindChildElement(root.element, u"CLASS", &found);
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) {
    log->Note(root, u"no class element");
    return hr;
  }
  hr = ReadClassElement(clazz, ElementPath{&root, found, 0}, log);
  // The objects come after the class element, so ReadObjects gets a class whose definitions are in
  // place. If the class element failed, objects stays null and ReadObjects is skipped, but control
  // still reaches EndReading.
  const XmlElement objects = SUCCEEDED(hr) ? document->SplitElement() : XmlElement();
  if (!objects.IsNull()) hr = ReadObjects(clazz, ElementPath{&root, objects, 0}, document, log);
  // The ids that the file's references named are needed only while it is
  // read; those named twice stay with the class.
  clazz->Naming().EndReading();
  return hr;
}

// Compares the id, name and base class name with those in clazz and never overwrites them. Nothing
// is rolled back on failure: neo_id is set even before the id is checked, and definitions already
// added stay.
HRESULT ReadClassElement(ZelXmlClass* clazz, const ElementPath& where, SkipLog* log) {
  const XmlElement& element = where.element;
  std::optional<std::u16string> neo_text;
  std::optional<std::u16string> id_text;
  HRESULT hr = ReadXmlAttribute(element, u"NEOID", &neo_text);
  if (FAILED(hr)) return hr;
  hr = ReadXmlAttribute(element, u"ID", &id_text);
  if (FAILED(hr)) return hr;
  ClassFields& fields = clazz->MutableFields();
  try {
    fields.neo_id = zelI32FromString(NarrowText(neo_text).get());
    // An ID that is present but empty is refused without being parsed, so it cannot match whatever
    // GUID the reader would make of it. An absent one goes to the reader as null.
    if ((id_text && id_text->empty()) ||
        zelGuidFromString(NarrowText(id_text).get()) != fields.class_id) {
      log->Note(where, u"the class id is not ", fields.class_id);
      return E_FAIL;
    }
    const XmlChildren children = element.Children();
    std::optional<std::u16string> text;
    hr = ReadOptionalText(children, u"NAME", &text);
    if (FAILED(hr)) return hr;
    if (!text || text->empty() || *text != fields.name) {
      log->Note(where, u"the name is missing or is not ", fields.name);
      return E_FAIL;
    }
    hr = ReadOptionalText(children, u"BASE", &text);
    if (FAILED(hr)) return hr;
    // The element must be there, but an empty one passes whatever the class's base is. For a base
    // class "Shape", empty text and "Shape" pass, and "Circle" fails.
    if (!text || (!text->empty() && *text != fields.base_class_name)) {
      log->Note(where, u"the base class name is missing or is not '", fields.base_class_name, u"'");
      return E_FAIL;
    }

    XmlElement part;
    hr = FindChildElement(element, u"META-ATTRIBUTES", &part);
    if (hr == E_OUTOFMEMORY) return hr;
    if (SUCCEEDED(hr)) {
      // The definitions are added to the class before ReadClassAttributes gets it, so they are
      // there when the class's own attributes are read.
      hr = ReadMetaAttributes(clazz, ElementPath{&where, part, 0}, log);
      if (FAILED(hr)) return hr;
    }
    hr = FindChildElement(element, u"ATTRIBUTES", &part);
    if (hr == E_OUTOFMEMORY) return hr;
    if (SUCCEEDED(hr)) {
      hr = ReadClassAttributes(clazz, ElementPath{&where, part, 0}, log);
      if (FAILED(hr)) return hr;
    }

    hr = ReadOptionalText(children, u"COMMENT", &text);
    if (FAILED(hr)) return hr;
    // The moved-from string stays in text only until the next ReadOptionalText, which resets it.
    if (text) fields.description = std::move(*text);
    hr = ReadOptionalText(children, u"GENERATE-UPGRADE-CODE", &text);
    if (FAILED(hr)) return hr;
    // Text other than "true", such as "1", gives 0; only an absent element keeps the present
    // value.
    if (text) fields.generate_upgrade_code = TextEqualsAnsi(*text, "true") ? 1 : 0;
    hr = ReadOptionalText(children, u"VERSION-ADDED", &text);
    if (FAILED(hr)) return hr;
    if (text) fields.version_added = VersionAdded(text);
    hr = ReadOptionalText(children, u"VERSION-REMOVED", &text);
    if (FAILED(hr)) return hr;
    if (text) fields.version_removed = zelI32FromString(NarrowText(text).get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ReadMetaAttributes(ZelXmlClass* clazz, const ElementPath& where, SkipLog* log) {
  std::size_t position = 0;
  for (XmlElement child : where.element.Children()) {
    // Counted from 1 for the notes in the log; elements found by their tag are given 0 instead.
    ++position;
    comrt::ComPtr<ZelXmlMetaAttribute> meta;
    HRESULT hr = ReadMetaAttribute(ElementPath{&where, child, position}, log, &meta);
    if (FAILED(hr)) return hr;
    // The ComPtr drops its reference at the end of each pass, so a class that keeps the definition
    // needs a reference of its own.
    hr = clazz->AddMetaAttribute(meta.Get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Sets *meta only when the whole element has been read; after a failure it is as the caller passed
// it.
HRESULT ReadMetaAttribute(const ElementPath& where, SkipLog* log,
                          comrt::ComPtr<ZelXmlMetaAttribute>* meta) {
  const XmlElement& element = where.element;
  if (!element.HasTag(u"META-ATTRIBUTE")) {
    log->Note(where, u"not a meta-attribute element");
    return E_FAIL;
  }
  try {
    const XmlChildren children = element.Children();
    struct Required {
      std::u16string_view tag;
      const char* name;
      std::u16string text;
    };
    // The texts are taken out by index further down, so the order here and the uses of required[0]
    // to required[3] must change together.
    Required required[] = {{u"NAME", "name", {}},
                           {u"TYPE", "type", {}},
                           {u"STORAGE", "storage", {}},
                           {u"COMMENT", "comment", {}}};
    for (Required& item : required) {
      HRESULT hr = ReadCollectionText(children, item.tag, &item.text);
      if (hr == E_OUTOFMEMORY) return hr;
      if (FAILED(hr)) {
        log->Note(where, u"no ", item.name, u" element");
        return E_FAIL;
      }
    }
    comrt::ComPtr<ZelXmlMetaAttribute> made;
    HRESULT hr = CreateObject(&made);
    if (FAILED(hr)) return hr;
    MetaAttributeFields& fields = made->MutableFields();
    fields.name = std::move(required[0].text);
    fields.type = zelAttributeTypeFromString(WideToAnsi(required[1].text)->c_str());
    fields.storage = zelAttributeStorageFromString(WideToAnsi(required[2].text)->c_str());
    fields.description = std::move(required[3].text);
    // Must follow the assignment of fields.type, which decides between REFERENCE-TYPE and
    // ENUMERATION-TYPE.
    hr = FillMetaAttribute(element, children, &fields);
    if (FAILED(hr)) return hr;
    *meta = std::move(made);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ReadClassAttributes(ZelXmlClass* clazz, const ElementPath& where, SkipLog* log) {
  try {
    AttributeIds seen;
    // Starts with the ids of the values the class already has, so ReadClassAttribute is given
    // those as well as the ones met in this file.
    for (const auto& record : clazz->Values()) seen.Insert(record->AttributeId());
    std::size_t position = 0;
    for (XmlElement child : where.element.Children()) {
      ++position;
      std::optional<ValueRecord> record;
      HRESULT hr =
          ReadClassAttribute(clazz, ElementPath{&where, child, position}, &seen, log, &record);
      if (FAILED(hr)) return hr;
      // A success code other than S_OK means that there is no value to add: the child is passed
      // over, record is not dereferenced, and reading goes on.
      if (hr != S_OK) continue;
      hr = clazz->AddValue(std::move(*record));
      if (FAILED(hr)) return hr;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// --- Writing -------------------------------------------------------------------

HRESULT WriteClassDocument(const ZelXmlClass& clazz, XmlOutput* out) {
  out->Line("<?xml version='1.0'?>");
  out->Line("<zel>");
  HRESULT hr = WriteClassElement(clazz, out);
  if (FAILED(hr)) return hr;
  hr = WriteObjects(clazz, out);
  if (FAILED(hr)) return hr;
  out->Line("</zel>");
  return S_OK;
}

HRESULT WriteClassElement(const ZelXmlClass& clazz, XmlOutput* out) {
  const ClassFields& fields = clazz.Fields();
  out->Line(" <class id='", fields.class_id, "' neoid='", fields.neo_id, "'>");
  out->Line("  <name>", DataText(fields.name), "</name>");
  // Written even when empty, because ReadClassElement fails on a class without a BASE element.
  out->Line("  <base>", DataText(fields.base_class_name), "</base>");
  out->Line("  <generate-upgrade-code>", fields.generate_upgrade_code != 0 ? "true" : "false",
            "</generate-upgrade-code>");
  out->Line("  <version-added>", fields.version_added, "</version-added>");
  out->Line("  <version-removed>", fields.version_removed, "</version-removed>");
  out->Line("  <comment>", DataText(fields.description), "</comment>");
  HRESULT hr = WriteMetaAttributes(clazz, out);
  if (FAILED(hr)) return hr;
  hr = WriteClassAttributes(clazz, out);
  if (FAILED(hr)) return hr;
  out->Line("  </class>");
  return S_OK;
}

HRESULT WriteMetaAttributes(const ZelXmlClass& clazz, XmlOutput* out) {
  out->Line("  <meta-attributes>");
  for (const auto& meta : clazz.DefinitionList()) {
    HRESULT hr = WriteMetaAttribute(*meta, out);
    if (FAILED(hr)) return hr;
  }
  out->Line("  </meta-attributes>");
  return S_OK;
}

// Writes the four elements that ReadMetaAttribute requires in every case, and the others only when
// they say something: a null GUID, a zero default or an empty client set leaves no line.
HRESULT WriteMetaAttribute(const ZelXmlMetaAttribute& meta, XmlOutput* out) {
  const MetaAttributeFields& fields = meta.Fields();
  out->Line("   <meta-attribute id='", fields.id, "'>");
  out->Line("    <name>", DataText(fields.name), "</name>");
  out->Line("    <storage>", zelAttributeStorageToString(fields.storage), "</storage>");
  out->Line("    <comment>", DataText(fields.description), "</comment>");
  out->Line("    <type>", zelAttributeTypeToString(fields.type), "</type>");
  if (IsReferenceType(fields.type) && !IsNullGuid(fields.reference_type)) {
    out->Line("    <reference-type>", fields.reference_type, "</reference-type>");
  } else if (IsEnumerableType(fields.type) && !IsNullGuid(fields.enumeration_type)) {
    out->Line("    <enumeration-type>", fields.enumeration_type, "</enumeration-type>");
  }
  if (fields.indexed) out->Line("    <indexed>", zelBoolToString(TRUE), "</indexed>");
  if (fields.version_added > 0) {
    out->Line("    <version-added>", fields.version_added, "</version-added>");
  }
  // Here 0 is a value to write and only negatives are left out, whereas version_added is left out
  // at 0 too.
  if (fields.version_removed >= 0) {
    out->Line("    <version-removed>", fields.version_removed, "</version-removed>");
  }
  if (fields.default_id != 0) out->Line("    <default>", fields.default_id, "</default>");
  if (fields.possibilities != 0) {
    out->Line("    <possibilities>", fields.possibilities, "</possibilities>");
  }
  if (!fields.clients.empty()) {
    out->Line("    <clients>");
    try {
      // The set is walked in ascending order of the client codes, so equal sets give equal lines
      // whatever order they were read in.
      for (zelClient client : fields.clients) {
        const char* name = zelClientToString(client);
        out->Line("     <client>", DataText(comrt::Utf8ToUtf16(name ? name : "")), "</client>");
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    out->Line("    </clients>");
  }
  out->Line("   </meta-attribute>");
  return S_OK;
}

}  // namespace zelxml
