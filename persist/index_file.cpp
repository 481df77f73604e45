#include "persist/index_file.h"

#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "persist/class_file.h"
#include "persist/enumeration_records.h"
#include "persist/skip_log.h"
#include "persist/xml_primitives.h"
#include "zelutils/zelutils.h"

namespace zelxml {

// --- Writing ----------------------------------------------------------------

void WriteIndexFile(const IndexContents& contents, XmlOutput* out) {
  const GeneratorSettings& generator = *contents.generator;
  out->Line("<?xml version='1.0'?>");
  out->Line("<index version='", contents.version, "' id='", contents.storage_id, "'>");
  out->Line(" <generator>");
  // ReadGenerator looks these five texts up by tag, so their order is free, but it fails when one
  // of them cannot be read.
  out->Line("  <header>", DataText(generator.header), "</header>");
  out->Line("  <source>", DataText(generator.source), "</source>");
  out->Line("  <constants>", DataText(generator.constants), "</constants>");
  out->Line("  <library>", DataText(generator.library), "</library>");
  out->Line("  <prefix>", DataText(generator.prefix), "</prefix>");
  out->Line(" </generator>");
  out->Line(" <paths>");
  for (const BaseStorageLine& line : contents.base_storages) {
    // Path and id share the same element. On reading, PathResolver tells them apart by trying the
    // text as a storage id first.
    if (line.path.empty()) {
      out->Line("  <path>", line.id, "</path>");
    } else {
      out->Line("  <path>", DataText(line.path), "</path>");
    }
  }
  out->Line(" </paths>");
  out->Line(" <enumerations>");
  for (const auto& [id, enumeration] : *contents.enumerations) {
    WriteEnumerationRecord(*enumeration, out);
  }
  out->Line(" </enumerations>");
  out->Line(" <items>");
  for (const auto& [id, clazz] : *contents.classes) {
    const ClassFields& fields = clazz->Fields();
    out->Line("  <item>");
    out->Line("   <name>", DataText(fields.name), "</name>");
    out->Line("   <id>", fields.class_id, "</id>");
    out->Line("   <base>", DataText(fields.base_class_name), "</base>");
    out->Line("  </item>");
  }
  out->Line(" </items>");
  out->Line("</index>");
}

// Succeeds with an empty path when the record has none, so a caller must test the path as well as
// the status, as PathResolver does.
HRESULT RegisteredIndexPath(IzelStorageRegistrar* registrar, const GUID& id, std::u16string* path) {
  zelStorageRecord record{};
  record.size = sizeof record;
  HRESULT hr = registrar->LookupStorage(id, &record);
  if (FAILED(hr)) return hr;
  // The record's strings are freed here. The guard is set up only after a successful lookup and
  // also covers an exception thrown by the assignment to path.
  struct Strings {
    zelStorageRecord* record;
    ~Strings() {
      CoTaskMemFree(record->name);
      CoTaskMemFree(record->description);
      CoTaskMemFree(record->index_path);
      CoTaskMemFree(record->owner);
    }
  } strings{&record};
  *path = record.index_path ? record.index_path : u"";
  return S_OK;
}

// --- Reading ----------------------------------------------------------------

namespace {

// The version text as strtoul reads it into 32 bits: leading white space,
// an optional sign, decimal digits up to the first other character; no
// digits give 0, a magnitude beyond 32 bits the largest 32-bit value, and a
// minus sign negates modulo 2^32. Each character counts by its low byte.
LONG ParseVersion(std::u16string_view text) {
  std::size_t at = 0;
  auto low = [&](std::size_t i) { return static_cast<unsigned char>(text[i] & 0xFF); };
  while (at < text.size() && (low(at) == ' ' || (low(at) >= '\t' && low(at) <= '\r'))) ++at;
  bool negative = false;
  // At most one sign is consumed: in "+-5" the minus is then no digit, and the result is 0.
  if (at < text.size() && (low(at) == '+' || low(at) == '-')) negative = low(at++) == '-';
  std::uint64_t magnitude = 0;
  bool saturated = false;
  for (; at < text.size() && low(at) >= '0' && low(at) <= '9'; ++at) {
    // Further digits are passed over once the value is too large. The product is thus formed only
    // from values up to 0xFFFFFFFF, which cannot overflow 64 bits.
    if (saturated) continue;
    magnitude = magnitude * 10 + (low(at) - '0');
    saturated = magnitude > 0xFFFFFFFFu;
  }
  const auto low_bits = static_cast<std::uint32_t>(magnitude);
  // Saturation goes before the sign: "-5" gives 4294967291, while "4294967296" and "-4294967296"
  // both give 0xFFFFFFFF.
  const std::uint32_t value = saturated ? 0xFFFFFFFFu : negative ? 0u - low_bits : low_bits;
  return static_cast<LONG>(value);
}

GUID GuidOfText(std::u16string_view text) {
  const std::optional<std::string> narrow = WideToAnsi(text);
  return zelGuidFromString(narrow->c_str());
}

// Memory running out is no fault of the file: it ends the whole read, which
// ReadIndexFile reports as E_OUTOFMEMORY, instead of being taken for a
// missing or bad element and skipped.
HRESULT ThrowIfOutOfMemory(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  return hr;
}

// Keeps the first failure of a run of steps.
class FirstFailure {
 public:
  // Success codes are not kept, so a run that gives S_FALSE and no failure ends as S_OK.
  void Note(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(status_)) status_ = hr;
  }
  HRESULT status() const { return status_; }

 private:
  HRESULT status_ = S_OK;
};

// The text of a "path" element as a location: a storage id known to the
// registrar becomes the path of that storage's index file.
class PathResolver {
 public:
  ~PathResolver() {
    if (registrar_) registrar_->Release();
  }

  // *id: the storage id that text gives, GUID_NULL for a path.
  std::u16string Resolve(const std::u16string& text, GUID* id_out) {
    const GUID id = GuidOfText(text);
    *id_out = id;
    std::u16string location;
    if (id == GUID_NULL || !Registrar() || FAILED(RegisteredIndexPath(registrar_, id, &location)) ||
        location.empty()) {
      return text;
    }
    return location;
  }

 private:
  IzelStorageRegistrar* Registrar() {
    if (!asked_) {
      // Set before the call, so that a registrar that cannot be had is asked for once and not
      // again for each path.
      asked_ = true;
      if (FAILED(zelGetRegistrar(&registrar_))) registrar_ = nullptr;
    }
    return registrar_;
  }

  bool asked_ = false;
  IzelStorageRegistrar* registrar_ = nullptr;
};

HRESULT ReadGenerator(const XmlElement& generator, IndexTarget* target) {
  GeneratorSettings settings;
  const struct {
    const char16_t* tag;
    std::u16string* text;
  } kTexts[] = {{u"PREFIX", &settings.prefix},
                {u"CONSTANTS", &settings.constants},
                {u"HEADER", &settings.header},
                {u"SOURCE", &settings.source},
                {u"LIBRARY", &settings.library}};
  for (const auto& entry : kTexts) {
    // The texts collect in a local object, so a failure here leaves the target's generator
    // settings as they were.
    if (FAILED(ThrowIfOutOfMemory(ReadChildText(generator, entry.tag, entry.text)))) return E_FAIL;
  }
  target->SetGenerator(std::move(settings));
  return S_OK;
}

HRESULT ReadPaths(const XmlElement& paths, IndexTarget* target) {
  if (paths.Children().empty()) return S_OK;
  target->ClearBaseStorages();
  PathResolver resolver;
  FirstFailure result;
  for (XmlElement path : paths.Children()) {
    if (!path.HasTag(u"PATH")) {
      result.Note(E_FAIL);
      continue;
    }
    GUID id = GUID_NULL;
    const std::u16string location = resolver.Resolve(path.Text(), &id);
    result.Note(ThrowIfOutOfMemory(target->AddBaseStorage(location, id)));
  }
  return result.status();
}

// What one index is read with: its path (for the names its items may not
// take) and the log of what it could not use.
struct IndexReading {
  std::u16string_view index_path;
  SkipLog* log;
};

// An index lists every class, so its items are read from the tree's UTF-8
// views: tags compared inline, the id parsed where it lies (up to a NUL,
// as the C-string reader would see it).
HRESULT ReadItem(const ElementPath& where, const IndexReading& reading, IndexTarget* target) {
  const XmlElement& item = where.element;
  if (!item.HasTag("ITEM")) {
    reading.log->Note(where, u"not an item");
    return E_FAIL;
  }
  const XmlElement name_element = item.FindChild("NAME");
  const XmlElement id_element = item.FindChild("ID");
  if (name_element.IsNull() || id_element.IsNull()) {
    reading.log->Note(where, u"an item needs a name and an id; no class is read from it");
    return E_FAIL;
  }
  const std::u16string name = name_element.Text();
  if (const char* fault = ClassFileNameFault(name)) {
    reading.log->Note(where, u"the class name \"", name, u"\" cannot name a class file (", fault,
                      u"); no class is read from it");
    return E_FAIL;
  }
  if (IsIndexFileName(name, reading.index_path)) {
    reading.log->Note(where, u"the file of the class \"", name,
                      u"\" would be this index file; no class is read from it");
    return E_FAIL;
  }
  std::string scratch;
  const GUID id = GuidValueFromText(id_element.TextView(&scratch).data());
  // Absent: no base class.
  const std::u16string base_name = item.FindChild("BASE").Text();
  const HRESULT hr = ThrowIfOutOfMemory(target->AddClassShell(name, id, base_name));
  if (FAILED(hr)) {
    reading.log->Note(where, u"the class \"", name, u"\" is not taken (", StatusPiece{hr}, u")");
  }
  return hr;
}

HRESULT ReadItems(const ElementPath& items, const IndexReading& reading, IndexTarget* target) {
  FirstFailure result;
  std::size_t position = 0;
  for (XmlElement item : items.element.Children()) {
    result.Note(ReadItem(ElementPath{&items, item, ++position}, reading, target));
  }
  return result.status();
}

void ReadEnumerations(const XmlElement& enumerations, IndexTarget* target) {
  for (XmlElement record : enumerations.Children()) {
    comrt::ComPtr<ZelXmlEnumerationEx> enumeration;
    ThrowIfOutOfMemory(CreateObject(&enumeration));
    if (!enumeration) continue;
    // A record that fails is dropped without a trace in the index's status, as this function
    // returns nothing. Only lack of memory gets out, as an exception.
    if (FAILED(ThrowIfOutOfMemory(ReadEnumerationRecord(record, enumeration.Get())))) continue;
    ThrowIfOutOfMemory(target->AddEnumeration(enumeration.Get()));
  }
}

// A section that comes again is not read (a file made by hand, or two
// merged): its classes, paths or settings would be lost without a word.
void NoteRepeatedSections(const ElementPath& root_path, SkipLog* log) {
  static constexpr struct {
    std::string_view tag;
    const char16_t* name;
  } kSections[] = {{"GENERATOR", u"generator"},
                   {"PATHS", u"paths"},
                   {"ITEMS", u"items"},
                   {"ENUMERATIONS", u"enumerations"}};
  bool seen[std::size(kSections)] = {};
  std::size_t position = 0;
  for (const XmlElement child : root_path.element.Children()) {
    ++position;
    for (std::size_t i = 0; i < std::size(kSections); ++i) {
      if (!child.HasTag(kSections[i].tag)) continue;
      if (seen[i]) {
        log->Note(ElementPath{&root_path, child, position}, u"a second ", kSections[i].name,
                  u" element; only the first one is read");
      }
      seen[i] = true;
      break;
    }
  }
}

HRESULT ReadIndexRoot(const XmlElement& root, const IndexReading& reading, IndexTarget* target) {
  if (!root.HasTag(u"INDEX")) return S_OK;
  const ElementPath root_path{nullptr, root, 0};

  std::optional<std::u16string> text;
  target->SetIndexVersion(ThrowIfOutOfMemory(ReadXmlAttribute(root, u"version", &text)) == S_OK
                              ? ParseVersion(*text)
                              : 0);
  text.reset();
  const HRESULT id_status = ThrowIfOutOfMemory(ReadXmlAttribute(root, u"id", &text));
  GUID id = id_status == S_OK ? GuidOfText(*text) : GUID_NULL;
  if (id == GUID_NULL) CoCreateGuid(&id);
  target->SetIndexId(id);

  // Each section is read when it is there; one that is missing leaves what
  // it would have set as it was, and the log says so.
  FirstFailure sections;
  bool all_present = true;
  XmlElement section;
  if (SUCCEEDED(ThrowIfOutOfMemory(FindChildElement(root, u"GENERATOR", &section)))) {
    sections.Note(ReadGenerator(section, target));
  } else {
    all_present = false;
    reading.log->Note(root_path, u"no generator element; the generator settings are left empty");
  }
  if (SUCCEEDED(ThrowIfOutOfMemory(FindChildElement(root, u"PATHS", &section)))) {
    sections.Note(ReadPaths(section, target));
  } else {
    all_present = false;
    reading.log->Note(root_path, u"no paths element; no base storage is read");
  }
  if (SUCCEEDED(ThrowIfOutOfMemory(FindChildElement(root, u"ITEMS", &section)))) {
    sections.Note(ReadItems(ElementPath{&root_path, section, 0}, reading, target));
  } else {
    all_present = false;
    reading.log->Note(root_path, u"no items element; no class is read");
  }
  HRESULT result = sections.status();
  if (!all_present && SUCCEEDED(result)) result = id_status;
  NoteRepeatedSections(root_path, reading.log);

  XmlElement enumerations;
  if (SUCCEEDED(ThrowIfOutOfMemory(FindChildElement(root, u"ENUMERATIONS", &enumerations)))) {
    ReadEnumerations(enumerations, target);
  }
  return result;
}

}  // namespace

HRESULT ReadIndexFile(const XmlDocument& document, std::u16string_view index_path,
                      IndexTarget* target, SkipLog* log) {
  try {
    return ReadIndexRoot(document.Root(), IndexReading{index_path, log}, target);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace zelxml
