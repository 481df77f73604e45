#include "persist/object_records.h"

#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "model/class.h"
#include "model/meta_attribute.h"
#include "model/object.h"
#include "persist/value_element.h"
#include "persist/xml_primitives.h"
#include "platform/zelutils/number_scan.h"
#include "server/error_info.h"
#include "zelutils/zelutils.h"

namespace zelxml {

// --- Reading ---------------------------------------------------------------------

namespace {

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Object and class ids of an object element: each character's low byte (of
// its UTF-16 code unit), then the UUID parser, which takes the 36-character
// form only. An ASCII text is its own low bytes, and one that parses is
// ASCII.
bool ParseObjectElementId(std::string_view text, GUID* id) {
  if (ParseGuidText(text, id)) return true;
  if (IsAscii(text)) return false;
  std::string narrow;
  for (char16_t c : comrt::Utf8ToUtf16(text)) narrow.push_back(static_cast<char>(c & 0xFF));
  return UuidFromStringA(narrow.c_str(), id) == 0;
}

// The meta-attribute that the attribute element at each position of the
// last object named, for one class: the objects of a file mostly list the
// same ids in the same order, so those need no lookup through the class and
// its base chain. Used during one read of a file, while the definitions do
// not change; the references keep even one dropped later alive.
class MetaByPosition {
 public:
  ZelXmlMetaAttribute* Find(const ZelXmlClass* clazz, std::size_t position, ULONG aid) const {
    if (clazz != class_.Get() || position >= entries_.size()) return nullptr;
    const Entry& entry = entries_[position];
    return entry.aid == aid ? entry.meta.Get() : nullptr;
  }
  // May throw std::bad_alloc.
  void Remember(ZelXmlClass* clazz, std::size_t position, ULONG aid, ZelXmlMetaAttribute* meta) {
    if (clazz != class_.Get()) {
      entries_.clear();
      class_ = comrt::ComPtr<ZelXmlClass>(clazz);
    }
    if (position >= entries_.size()) entries_.resize(position + 1);
    entries_[position] = Entry{aid, comrt::ComPtr<ZelXmlMetaAttribute>(meta)};
  }

 private:
  struct Entry {
    ULONG aid = 0;
    comrt::ComPtr<ZelXmlMetaAttribute> meta;  // null: nothing remembered here
  };
  comrt::ComPtr<ZelXmlClass> class_;
  std::vector<Entry> entries_;
};

// Whether the element's tag is one that a value element of some type has.
bool IsValueTag(const XmlElement& element) {
  for (const char* tag : {"I32", "U32", "F64", "STRING", "REFERENCE", "GUID", "BLOB", "ARRAY"}) {
    if (element.HasTag(tag)) return true;
  }
  return false;
}

// The reference naming of the class whose file holds object's values.
ReferenceNaming* NamingOf(ZelXmlObject* object) {
  ZelXmlClass* home = object->HomeClass();
  return home ? &home->Naming() : nullptr;
}

// The reading shared by class-level and object values: the attribute element
// at where, with its meta-attribute from meta_class and its base chain (or
// from memo, when given and it knows it), into a record made in place at the
// end of values. S_OK with the record there; S_FALSE (noted) or a failure
// with values as they were.
HRESULT ReadAttributeElement(ZelXmlClass* meta_class, const ElementPath& where, AttributeIds* seen,
                             SkipLog* log, MetaByPosition* memo, ReferenceNaming* naming,
                             ValueList* values) {
  const XmlElement& element = where.element;
  if (!element.HasTag("ATTRIBUTE")) {
    log->Note(where, u"not an attribute element");
    return S_FALSE;
  }
  const ULONG aid = zelutils::U32FromTerminated(element.FindAttributeText("ID"));
  const std::size_t count_before = values->size();
  HRESULT hr = S_OK;
  try {
    ZelXmlMetaAttribute* meta = memo ? memo->Find(meta_class, where.position, aid) : nullptr;
    const bool remembered = meta != nullptr;
    if (!remembered) hr = meta_class ? meta_class->FindMetaAttribute(aid, true, &meta) : E_FAIL;
    if (hr == E_OUTOFMEMORY) return hr;
    if (hr == ZEL_E_ATTRIBUTENOTDEFINED && meta_class) {
      // The class or one of its bases may define the attribute in a file
      // that could not be read: the value is not known to be obsolete, and
      // this file must not be saved without it, so the whole read fails.
      // The status is that other file's; the error object names its class,
      // so that the failure is not taken for one of this file.
      const ZelXmlClass* unreadable = nullptr;
      const HRESULT unread = meta_class->ChainLoadFailure(&unreadable);
      if (FAILED(unread)) {
        const std::u16string& name = unreadable->Fields().name;
        log->Note(where, u"attribute ", aid, u" may be defined in the file of class ", name,
                  u", which cannot be read (", StatusPiece{unread}, u")");
        return PostFailureWith(CLSID_ZelXmlClass, IID_IPersistFile, unread, [&] {
          return "attribute " + std::to_string(aid) +
                 " of a value of this file may be defined in the file of class " +
                 NameForMessage(name) + ", which cannot be read";
        });
      }
    }
    if (hr == ZEL_E_ATTRIBUTENOTDEFINED) {
      log->Note(where, u"attribute ", aid, u" is not defined for the class ",
                meta_class->Fields().name);
      return S_FALSE;
    }
    if (FAILED(hr)) {
      // Not knowing the definition is not knowing whether the value may go.
      log->Note(where, u"the definition of attribute ", aid, u" cannot be found (", StatusPiece{hr},
                u")");
      return hr;
    }
    if (memo && !remembered) memo->Remember(meta_class, where.position, aid, meta);
    if (seen->Contains(aid)) {
      log->Note(where, u"a second value of attribute ", aid, u"; the first one is kept");
      return S_FALSE;
    }
    const ElementPath value_where{&where, element.ChildAt(0), 1};
    const zelAttributeType type = meta->Fields().type;
    // A record of no known type is written without value element and reads
    // back in its place, as a record without value.
    const bool untyped = !IsKnownType(type) || type == zelUnspecifiedType;
    if (value_where.element.IsNull() && !untyped) {
      log->Note(where, u"no value element");
      return S_FALSE;
    }
    RecordView value;
    hr = values->Emplace(aid, type, &value);
    if (FAILED(hr)) return hr;
    hr = value_where.element.IsNull() ? S_OK : ReadValueElement(value_where, value, log, naming);
    if (hr == S_OK) {
      seen->Insert(aid);
      return S_OK;
    }
    if (hr == ZEL_E_TYPEMISMATCH) {
      if (IsValueTag(value_where.element)) {
        log->Note(value_where, u"not a value of type ", zelAttributeTypeToString(value->Type()));
      } else {
        log->Note(value_where, u"an unknown value tag; not a value of type ",
                  zelAttributeTypeToString(value->Type()));
      }
      hr = S_FALSE;
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (values->size() > count_before) values->Erase(count_before);  // the last: cannot fail
  return hr;
}

}  // namespace

HRESULT ReadClassAttribute(ZelXmlClass* clazz, const ElementPath& where, AttributeIds* seen,
                           SkipLog* log, std::optional<ValueRecord>* record) {
  record->reset();
  ValueList read;
  HRESULT hr = ReadAttributeElement(clazz, where, seen, log, nullptr, &clazz->Naming(), &read);
  if (hr == S_OK) read.PopBack(&record->emplace());
  return hr;
}

HRESULT ReadObjectAttribute(const ElementPath& where, ZelXmlObject* object, AttributeIds* seen,
                            SkipLog* log) {
  ValueList* values = nullptr;
  HRESULT hr = object->ValuesToFill(&values);
  if (FAILED(hr)) return hr;
  return ReadAttributeElement(object->Class(), where, seen, log, nullptr, NamingOf(object), values);
}

namespace {

HRESULT ReadAttributesOfObject(const ElementPath& where, ZelXmlObject* object, SkipLog* log,
                               MetaByPosition* memo) {
  ZelXmlClass* const meta_class = object->Class();
  ValueList* values = nullptr;  // asked for at the first element
  AttributeIds seen;
  ReferenceNaming* const naming = NamingOf(object);
  std::size_t position = 0;
  for (XmlElement child : where.element.Children()) {
    ++position;
    HRESULT hr = values ? S_OK : object->ValuesToFill(&values);
    if (FAILED(hr)) return hr;
    hr = ReadAttributeElement(meta_class, ElementPath{&where, child, position}, &seen, log, memo,
                              naming, values);
    if (FAILED(hr)) return hr;
  }
  // The next object of the class is made with room for as much.
  if (values && meta_class) meta_class->NoteObjectPayload(values->PayloadBytes());
  return S_OK;
}

}  // namespace

HRESULT ReadObjectAttributes(const ElementPath& where, ZelXmlObject* object, SkipLog* log) {
  MetaByPosition memo;
  return ReadAttributesOfObject(where, object, log, &memo);
}

namespace {

// The class that the last object element named: a file's objects mostly name
// one class, whose text then needs neither parsing nor a lookup again. The
// text points into the document read.
struct ObjectClassCache {
  std::string_view text;
  GUID class_id = GUID_NULL;
  ZelXmlClass* object_class = nullptr;  // null until a class was found
};

HRESULT ReadObjectElement(ZelXmlClass* clazz, const ElementPath& where, SkipLog* log,
                          ObjectClassCache* cache, MetaByPosition* metas) {
  const XmlElement& element = where.element;
  if (!element.HasTag("OBJECT")) {
    log->Note(where, u"not an object element");
    return S_FALSE;
  }
  std::string_view id_text;
  std::string_view class_text;
  GUID object_id = GUID_NULL;
  GUID parsed_class_id = GUID_NULL;
  try {
    if (!element.FindAttribute("ID", &id_text) || !ParseObjectElementId(id_text, &object_id)) {
      log->Note(where, u"the object id is missing or not a GUID");
      return S_FALSE;
    }
    if (!element.FindAttribute("CLASS", &class_text)) {
      log->Note(where, u"the class id is missing or not a GUID");
      return S_FALSE;
    }
    if (!cache->object_class || class_text != cache->text) {
      if (!ParseObjectElementId(class_text, &parsed_class_id)) {
        log->Note(where, u"the class id is missing or not a GUID");
        return S_FALSE;
      }
      cache->object_class = nullptr;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  StorageLink* storage = clazz->Storage();
  if (!storage) return E_FAIL;  // nothing could be adopted
  if (!cache->object_class) {
    ZelXmlClass* found = nullptr;
    HRESULT hr = storage->FindClass(parsed_class_id, &found);
    if (FAILED(hr) || !found) {
      log->Note(where, u"the class ", parsed_class_id, u" is not defined");
      return S_FALSE;
    }
    *cache = ObjectClassCache{class_text, parsed_class_id, found};
  }
  ZelXmlClass* const object_class = cache->object_class;
  const GUID& class_id = cache->class_id;
  // A second object with an id read already would replace nothing: the first
  // one stays, the second is left out. The class's table refuses it when the
  // object enters, so the id is looked up only once something has failed.
  auto is_second = [&] { return !IsNullGuid(object_id) && clazz->LookupOwned(object_id); };
  auto note_second = [&] {
    log->Note(where, u"a second object ", object_id, u"; the first one is kept");
    return S_FALSE;
  };
  comrt::ComPtr<ZelXmlObject> object;
  HRESULT hr = object_class->MakeObject(object_id, false, &object);
  if (FAILED(hr) && is_second()) return note_second();
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) {
    log->Note(where, u"an object of the class ", class_id, u" cannot be made (", StatusPiece{hr},
              u")");
    return S_FALSE;
  }
  // Entering the storage fails for an id that the storage holds already (an
  // object of another class file).
  hr = clazz->AdoptObject(object.Get());
  if (FAILED(hr) && is_second()) return note_second();
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) {
    log->Note(where, u"the object ", object->ObjectId(), u" cannot be entered (", StatusPiece{hr},
              u"); the storage may hold an object with this id already");
    return S_FALSE;
  }
  const XmlElement attributes = element.FindChild("ATTRIBUTES");
  if (attributes.IsNull()) return S_OK;  // an object without values
  return ReadAttributesOfObject(ElementPath{&where, attributes, 0}, object.Get(), log, metas);
}

}  // namespace

HRESULT ReadObject(ZelXmlClass* clazz, const ElementPath& where, SkipLog* log) {
  ObjectClassCache cache;
  MetaByPosition metas;
  return ReadObjectElement(clazz, where, log, &cache, &metas);
}

HRESULT ReadObjects(ZelXmlClass* clazz, const ElementPath& where, XmlSplitDocument* document,
                    SkipLog* log) {
  MetaByPosition metas;
  std::size_t position = 0;
  XmlChildren run = where.element.Children();
  HRESULT hr = S_OK;
  while ((hr = document->NextRun(&run)) == S_OK) {
    // The cache's text points into the run, whose tree the next run frees.
    ObjectClassCache cache;
    for (XmlElement child : run) {
      ++position;
      hr = ReadObjectElement(clazz, ElementPath{&where, child, position}, log, &cache, &metas);
      if (FAILED(hr)) return hr;
    }
  }
  return SUCCEEDED(hr) ? S_OK : hr;
}

// --- Writing ---------------------------------------------------------------------

namespace {

HRESULT WriteAttributeList(const ValueList& values, XmlOutput* out) {
  for (const auto& record : values) {
    HRESULT hr = WriteAttributeElement(*record, out);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT WriteClassAttributes(const ZelXmlClass& clazz, XmlOutput* out) {
  out->Line("  <attributes>");
  HRESULT hr = WriteAttributeList(clazz.Values(), out);
  if (FAILED(hr)) return hr;
  out->Line("  </attributes>");
  return S_OK;
}

// The object's first two lines and its last two are one room each.
HRESULT WriteObject(const ZelXmlObject& object, XmlOutput* out) {
  const ZelXmlClass* object_class = object.Class();
  out->Line("  <object id='", object.ObjectId(), "' class='",
            object_class ? object_class->Fields().class_id : GUID_NULL, "'>\r\n   <attributes>");
  HRESULT hr = WriteAttributeList(object.Values(), out);
  if (FAILED(hr)) return hr;
  out->Line("   </attributes>\r\n  </object>");
  return S_OK;
}

HRESULT WriteObjects(const ZelXmlClass& clazz, XmlOutput* out) {
  out->Line(" <objects>");
  for (const auto& [id, object] : clazz.Owned()) {
    HRESULT hr = WriteObject(*object, out);
    if (FAILED(hr)) return hr;
  }
  out->Line(" </objects>");
  return S_OK;
}

}  // namespace zelxml
