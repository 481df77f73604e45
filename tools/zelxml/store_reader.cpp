/*
 * Builds the tool's model of a store by querying the storage's COM interfaces. ReadStore reads the
 * header and the enumerations, lists the storage's own classes and passes them one by one to a
 * single StoreReader, which reads a class's meta-attributes and values and then follows reference
 * values to the objects. That reader must serve the whole run: it caches attribute and enumeration
 * lookups and remembers visited objects, so an object goes to the first class that reaches it.
 * Failing to read the header or list the classes ends the reading with a Failure, while trouble
 * within a class, object or value is recorded in the model.
 */
#include "store_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "comrt/runtime.h"
#include "input_files.h"
#include "value_findings.h"
#include "values.h"
#include "zelxml/enumeration_description.h"
#include "zelxml/load_report.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

std::string StatusNote(HRESULT hr) { return "(" + StatusText(hr) + ")"; }

// COM gives the same IUnknown pointer whichever interface of an object is asked for it, so these
// results can be compared to tell whether two pointers mean one object. Other interface pointers
// of the same object may differ.
ComPtr<IUnknown> Identity(IUnknown* object) {
  ComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, identity.OutVoid());
  return identity;
}

// A full buffer cannot be told from a list that was cut off, so the buffer doubles until a call
// leaves room in it: 7 clients need one call, exactly 8 need a second one with room for 16. On
// failure *clients is left as it was.
HRESULT ReadClients(IzelMetaAttributeEx* meta, std::vector<zelClient>* clients) {
  std::vector<zelClient> buffer(8);
  for (;;) {
    ULONG fetched = 0;
    const HRESULT hr = meta->GetClients(static_cast<ULONG>(buffer.size()), buffer.data(), &fetched);
    if (FAILED(hr)) return hr;
    if (fetched < buffer.size()) {
      buffer.resize(fetched);
      *clients = std::move(buffer);
      return S_OK;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Appends one meta-attribute to model. When it cannot be had, or lacks the extended interface,
// only an error is recorded; when just its clients cannot be read, it is appended all the same,
// without clients, next to the error.
void ReadMetaAttribute(IzelClass* clazz, ULONG aid, ClassModel* model) {
  MetaAttributeModel meta;
  meta.id = aid;
  ComPtr<IzelMetaAttribute> plain;
  ComPtr<IzelMetaAttributeEx> ex;
  HRESULT hr = clazz->GetMetaAttribute(aid, plain.Out());
  if (SUCCEEDED(hr)) hr = plain.As(&ex);
  if (FAILED(hr)) {
    model->errors.push_back("meta-attribute " + std::to_string(aid) + " cannot be read " +
                            StatusNote(hr));
    return;
  }
  GetText([&](LPOLESTR* out) { return ex->GetName(out); }, &meta.name);
  ex->GetType(&meta.type);
  ex->GetStorage(&meta.storage);
  GetText([&](LPOLESTR* out) { return ex->GetDescription(out); }, &meta.description);
  ex->GetReferenceType(&meta.reference_type);
  ex->GetEnumerationType(&meta.enumeration_type);
  meta.indexed = ex->IsIndexed() == S_OK;
  ex->GetPossibilities(&meta.possibilities);
  ex->GetDefault(&meta.default_id);
  ex->GetVersionAdded(&meta.version_added);
  ex->GetVersionRemoved(&meta.version_removed);
  hr = ReadClients(ex.Get(), &meta.clients);
  if (FAILED(hr)) {
    model->errors.push_back("clients of meta-attribute " + std::to_string(aid) +
                            " cannot be read " + StatusNote(hr));
  }
  model->meta_attributes.push_back(std::move(meta));
}

// stat follows symbolic links, so a link to a regular file counts as one; a missing file gives
// false.
bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Fills model->skipped and model->file_error from the class's load report,
// once the class has tried to read its file. The lazy load keeps its failure
// to itself (the class then stays empty, as if its file held nothing), and
// the report only says that the file could not be used, so a class whose
// file is missing, or whose report names the file, loads it once more
// through its IPersistFile to learn the status and the error object.
void ReadLoadReport(IzelClassEx* clazz, ClassModel* model) {
  if (model->file.empty()) return;  // a class without a file of its own
  std::vector<std::string> lines;
  // A class that has no report to give cannot say whether its file was used, so it too is loaded
  // again below.
  bool unreadable = !ReportLines(clazz, &lines) || !IsRegularFile(model->file);
  // An entry about the file as a whole starts with this prefix. For a file a.xml, the line "a.xml:
  // file: bad root" leaves "bad root" in reported, while every other line goes to model->skipped.
  const std::string file_entry = model->file + ": file: ";
  std::string reported;
  for (std::string& line : lines) {
    if (line.compare(0, file_entry.size(), file_entry) == 0) {
      unreadable = true;
      reported = line.substr(file_entry.size());
    } else {
      model->skipped.push_back(std::move(line));
    }
  }
  if (!unreadable) return;
  ComPtr<IPersistFile> persist;
  HRESULT hr = clazz->QueryInterface(IID_IPersistFile, persist.OutVoid());
  if (SUCCEEDED(hr)) {
    // Drops an error object that an earlier call left on the thread, so that the description taken
    // below is not an older one.
    ClearErrorInfo();
    hr = persist->Load(Utf16(model->file).c_str(), 0);
  }
  if (SUCCEEDED(hr)) {
    model->file_error = reported;  // readable now: what the first reading said, if anything
  } else {
    // Also reached when the class does not offer IPersistFile; the status is then that of the
    // query.
    model->file_error = StatusText(hr);
    std::string description = TakeErrorDescription();
    // The module tells why a file does not parse, not why it cannot be
    // opened: a FIFO, a directory or a loop of links is named here. A
    // missing file says enough by its status.
    Failure opened;
    if (description.empty() && hr != HRESULT_FILE_NOT_FOUND &&
        FAILED(CheckInputFile("", model->file, InputKind::kStoreFile, &opened))) {
      description = opened.description;
    }
    if (!description.empty()) model->file_error += ": " + description;
  }
  // Still empty when the second load succeeds and the report had no entry for the file, which is
  // not an error.
  if (!model->file_error.empty()) {
    model->errors.push_back("its file cannot be read: " + model->file_error);
  }
}

// What the values of an attribute need from its meta-attribute: its type,
// its name, and the members of its enumeration by value.
struct AttributeInfo {
  // Covers the reading of its type as well; when this is a failure, values of the attribute are
  // not read.
  HRESULT status = S_OK;  // of finding the meta-attribute
  zelAttributeType type = zelUnspecifiedType;
  std::string name;
  // Points into StoreReader::enumerations_, so it must not outlive the reader.
  const std::map<LONG, std::string>* members = nullptr;  // null: no enumeration type
  std::string enumeration;                               // its name, when members is set
  // GUID_NULL when the attribute names no type or it cannot be read; its targets are then not
  // checked.
  GUID reference_type = GUID_NULL;
};

// The member name that value has in its enumeration, if any.
std::string MemberName(const ValueModel& value, const std::map<LONG, std::string>& members) {
  std::int64_t number = 0;
  // std::get throws when data holds another alternative, so the value must have been read without
  // error; ReadValues checks that before calling.
  if (value.type == zelI32Type) {
    number = std::get<LONG>(value.data);
  } else if (value.type == zelU32Type) {
    number = std::get<ULONG>(value.data);
  } else {
    return {};
  }
  // The number was widened to 64 bits so that a large ULONG is not wrapped into a negative LONG:
  // 4294967295 yields no name here, instead of the name of a member with value -1.
  if (number < std::numeric_limits<LONG>::min() || number > std::numeric_limits<LONG>::max()) {
    return {};
  }
  auto found = members.find(static_cast<LONG>(number));
  return found == members.end() ? std::string() : found->second;
}

class StoreReader {
 public:
  StoreReader(IzelStorageEx* storage, const ReadOptions& options)
      : storage_(storage), options_(options) {
    if (options.findings) findings_ = std::make_unique<ValueFindings>(storage);
  }

  void ReadClass(IzelClassEx* clazz, ClassModel* model) {
    clazz->GetID(&model->id);
    GetText([&](LPOLESTR* out) { return clazz->GetName(out); }, &model->name);
    clazz->GetLocality(&model->locality);
    model->file = StorageFile(clazz);
    // A class without a base gives S_FALSE, which is not a failure: model->base stays empty and no
    // error is recorded.
    HRESULT hr = BaseClassName(clazz, &model->base);
    if (FAILED(hr)) model->errors.push_back("its base class cannot be found " + StatusNote(hr));
    // The load report means something only after the class has tried to read its file, so this
    // call has to stay ahead of ReadLoadReport.
    hr = clazz->GetNeoID(&model->neo_id);
    if (FAILED(hr)) model->errors.push_back("it cannot be loaded " + StatusNote(hr));
    ReadLoadReport(clazz, model);
    GetText([&](LPOLESTR* out) { return clazz->GetDescription(out); }, &model->description);
    clazz->GetVersionAdded(&model->version_added);
    clazz->GetVersionRemoved(&model->version_removed);
    clazz->GetAccess(&model->access);
    ComPtr<IzelUpgradeCode> upgrade;
    if (SUCCEEDED(clazz->QueryInterface(IID_IzelUpgradeCode, upgrade.OutVoid()))) {
      model->generate_upgrade_code = upgrade->IsGenerateUpgradeCode() == S_OK;
    }

    ComPtr<IzelEnumAttributeID> metas_enum;
    std::vector<ULONG> meta_ids;
    hr = clazz->EnumMetaAttributes(metas_enum.Out());
    if (SUCCEEDED(hr)) hr = ListAttributeIds(metas_enum.Get(), &meta_ids);
    if (FAILED(hr))
      model->errors.push_back("its meta-attributes cannot be listed " + StatusNote(hr));
    for (ULONG aid : meta_ids) ReadMetaAttribute(clazz, aid, model);

    std::vector<ComPtr<IzelObject>> pending;
    // The class is passed twice because it is both the object that holds the values and the source
    // of their types. The objects its references name land in pending, the starting points of the
    // walk in OwnedObjects.
    ReadValues(clazz, clazz, &model->values, &pending, &model->errors);
    if (options_.objects) {
      // Calls the sink itself, with the objects between BeginClass and EndClass; without objects
      // the sink still gets that pair from the branch below.
      ReadOwnedObjects(std::move(pending), model);
    } else if (options_.sink) {
      options_.sink->BeginClass(*model);
      options_.sink->EndClass(*model);
    }
  }

 private:
  // The members of the enumeration with that id, first name in name order
  // for each value (empty for an enumeration without members); null when
  // the storage cannot give them. *enumeration_name receives the
  // enumeration's name.
  const std::map<LONG, std::string>* EnumerationMembers(const GUID& id,
                                                        std::string* enumeration_name) {
    ComPtr<IzelEnumerationEx> enumeration;
    if (FAILED(storage_->GetEnumeration(id, enumeration.Out()))) return nullptr;
    // Fetched before the cache is consulted, so that the caller gets the name on a cache hit too.
    GetText([&](LPOLESTR* out) { return enumeration->GetName(out); }, enumeration_name);
    auto [entry, added] = enumerations_.try_emplace(id);
    if (!added) return &entry->second;
    ComPtr<IEnumString> names;
    if (FAILED(enumeration->EnumNames(names.Out()))) {
      // An empty entry left behind would be taken by the next call for an enumeration that has no
      // members.
      enumerations_.erase(entry);
      return nullptr;
    }
    for (;;) {
      LPOLESTR name = nullptr;
      ULONG fetched = 0;
      if (names->Next(1, &name, &fetched) != S_OK || fetched == 0) break;
      LONG value = 0;
      if (SUCCEEDED(enumeration->GetMemberValue(name, &value))) {
        // emplace does not replace an existing key, so the first name wins: if A and then B both
        // stand for 1, the map holds 1 as A.
        entry->second.emplace(value, Utf8(name));
      }
      // The enumerator hands over ownership of each string, so it is freed whether or not its
      // value could be read.
      CoTaskMemFree(name);
    }
    // std::map does not move its entries when others are added, so this pointer can be kept in
    // AttributeInfo::members while more enumerations are cached.
    return &entry->second;
  }

  // The meta-attribute aid of clazz (searching its base chain), found once
  // per class and attribute: a store's objects share a few classes.
  const AttributeInfo& Attribute(IzelClass* clazz, ULONG aid) {
    GUID class_id = GUID_NULL;
    clazz->GetID(&class_id);
    // The entry is made before the lookups, so a failure is remembered as well and later calls
    // return the same status without asking again. The returned reference stays valid as the maps
    // grow.
    auto [entry, added] = attributes_[class_id].try_emplace(aid);
    AttributeInfo& info = entry->second;
    if (!added) return info;
    ComPtr<IzelMetaAttribute> meta;
    info.status = clazz->GetMetaAttribute(aid, meta.Out());
    if (SUCCEEDED(info.status)) info.status = meta->GetType(&info.type);
    if (FAILED(info.status)) return info;
    // An unreadable name does not make the attribute unusable: status remains a success and its
    // values are still read by type.
    if (FAILED(GetText([&](LPOLESTR* out) { return meta->GetName(out); }, &info.name))) {
      info.name.clear();
    }
    ComPtr<IzelMetaAttributeEx> ex;
    // Without the extended interface the type and name still serve; only member names and the
    // check of reference targets are lost.
    if (FAILED(meta.As(&ex))) return info;
    GUID enumeration = GUID_NULL;
    if (SUCCEEDED(ex->GetEnumerationType(&enumeration)) && !IsNullGuid(enumeration)) {
      // Null when the storage cannot give the enumeration; values of the attribute then simply
      // carry no member name.
      info.members = EnumerationMembers(enumeration, &info.enumeration);
    }
    if (FAILED(ex->GetReferenceType(&info.reference_type))) info.reference_type = GUID_NULL;
    return info;
  }

  // The values of an object or class. Types come from type_source's
  // meta-attributes; referenced receives the objects that references name.
  void ReadValues(IzelObject* object, IzelClass* type_source, std::vector<ValueModel>* values,
                  std::vector<ComPtr<IzelObject>>* referenced, std::vector<std::string>* errors) {
    ComPtr<IzelEnumAttributeID> ids_enum;
    std::vector<ULONG> ids;
    HRESULT hr = object->EnumAttributes(ids_enum.Out());
    if (SUCCEEDED(hr)) hr = ListAttributeIds(ids_enum.Get(), &ids);
    // When the list cannot be had, one error goes to errors and no value is appended, even if some
    // ids had arrived.
    if (FAILED(hr)) {
      errors->push_back("its attributes cannot be listed " + StatusNote(hr));
      return;
    }
    for (ULONG aid : ids) {
      ValueModel value;
      value.id = aid;
      // type_source is null when ReadObject could not get the object's class. Each value is then
      // still listed by its id, with an error that carries E_FAIL.
      const AttributeInfo* info = type_source ? &Attribute(type_source, aid) : nullptr;
      if (!info || FAILED(info->status)) {
        value.error = "its attribute is not defined " + StatusNote(info ? info->status : E_FAIL);
      } else {
        value.name = info->name;
        ReadValueWithFindings(object, *info, &value, referenced);
        // An unreadable value has no number to look up, so it gets neither a member name nor a
        // member finding.
        if (info->members && value.error.empty()) {
          value.member = MemberName(value, *info->members);
          if (findings_) {
            value.finding = ValueFindings::OfMember(value, *info->members, info->enumeration);
          }
        }
      }
      values->push_back(std::move(value));
    }
  }

  // ReadValue, and with findings_ the check of a reference's targets
  // against the attribute's reference type.
  void ReadValueWithFindings(IzelObject* object, const AttributeInfo& info, ValueModel* value,
                             std::vector<ComPtr<IzelObject>>* referenced) {
    const bool typed_reference =
        findings_ && !IsNullGuid(info.reference_type) &&
        (info.type == zelReferenceType || info.type == zelReferenceArrayType);
    if (!typed_reference) {
      ReadValue(object, value->id, info.type, value, referenced);
      return;
    }
    // The check must see the targets of this value alone, whereas referenced may already hold
    // those of earlier attributes; hence a separate list that is appended afterwards.
    std::vector<ComPtr<IzelObject>> targets;
    ReadValue(object, value->id, info.type, value, &targets);
    value->finding = findings_->OfReferences(info.reference_type, targets);
    // Null when ReadObject is the caller, since OwnedObjects has followed the references by then.
    if (!referenced) return;
    for (ComPtr<IzelObject>& target : targets) referenced->push_back(std::move(target));
  }

  // The objects that the class's references reach, directly or through
  // other objects, each once (an object that an earlier class reached is
  // not listed again), in id order. Only reference values are read here;
  // ReadObject reads the rest.
  std::vector<ComPtr<IzelObject>> OwnedObjects(std::vector<ComPtr<IzelObject>> pending) {
    // A depth-first walk with pending as an explicit stack, so that a long chain of references
    // does not deepen the call stack.
    std::vector<std::pair<GUID, ComPtr<IzelObject>>> found;
    // Objects are taken from the back, so the list is reversed to visit them in their original
    // order: A, B becomes B, A and A is popped first. The references pushed below are reversed for
    // the same reason.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
      ComPtr<IzelObject> object = std::move(pending.back());
      pending.pop_back();
      ComPtr<IUnknown> identity = Identity(object.Get());
      // Marking an object before its references are followed ends cycles. If A refers to B and B
      // back to A, the second A is popped, found in the set and skipped. The set outlives this
      // call, which is what keeps objects of earlier classes out.
      if (!visited_.insert(identity.Get()).second) continue;
      keep_alive_.push_back(identity);
      GUID id = GUID_NULL;
      object->GetID(&id);
      // Has to come before the next line, which moves object away.
      std::vector<ComPtr<IzelObject>> referenced = References(object.Get());
      found.emplace_back(id, std::move(object));
      for (auto it = referenced.rbegin(); it != referenced.rend(); ++it) {
        pending.push_back(std::move(*it));
      }
    }
    // The sort is stable, so objects with equal ids keep the order in which the walk found them.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return GuidLess()(a.first, b.first); });
    std::vector<ComPtr<IzelObject>> objects;
    objects.reserve(found.size());
    for (auto& [id, object] : found) objects.push_back(std::move(object));
    return objects;
  }

  // The objects that object's reference values name; nothing for what
  // cannot be read (ReadObject reports it).
  std::vector<ComPtr<IzelObject>> References(IzelObject* object) {
    std::vector<ComPtr<IzelObject>> referenced;
    ComPtr<IzelClass> clazz;
    ComPtr<IzelEnumAttributeID> ids_enum;
    std::vector<ULONG> ids;
    if (FAILED(object->GetClass(clazz.Out())) || FAILED(object->EnumAttributes(ids_enum.Out())) ||
        FAILED(ListAttributeIds(ids_enum.Get(), &ids))) {
      return referenced;
    }
    for (ULONG aid : ids) {
      const AttributeInfo& info = Attribute(clazz.Get(), aid);
      // The attribute's type decides this without reading the value, so that other values are not
      // read twice, here and again in ReadObject.
      if (FAILED(info.status) ||
          (info.type != zelReferenceType && info.type != zelReferenceArrayType)) {
        continue;
      }
      ValueModel value;
      // The value itself is dropped; only the targets that the call appends to referenced are
      // wanted.
      ReadValue(object, aid, info.type, &value, &referenced);
    }
    return referenced;
  }

  // Gives an object even when parts of it cannot be read: what fails for the object as a whole
  // goes to item.error, what fails for one value goes to that value's error.
  ObjectModel ReadObject(IzelObject* object) {
    ObjectModel item;
    object->GetID(&item.id);
    ComPtr<IzelClass> clazz;
    HRESULT hr = object->GetClass(clazz.Out());
    if (SUCCEEDED(hr)) {
      clazz->GetID(&item.class_id);
      GetText([&](LPOLESTR* out) { return clazz->GetName(out); }, &item.class_name);
    } else {
      item.error = "its class cannot be had " + StatusNote(hr);
    }
    std::vector<std::string> errors;
    // clazz may be null here, in which case ReadValues marks each value as undefined. Null for
    // referenced means that the targets are not collected again.
    ReadValues(object, clazz.Get(), &item.values, nullptr, &errors);
    for (const std::string& error : errors) {
      // Joins the messages, so an object whose class and attribute list both fail reads "its class
      // cannot be had (...); its attributes cannot be listed (...)".
      item.error += (item.error.empty() ? "" : "; ") + error;
    }
    return item;
  }

  // Reads the objects the class owns into model->objects, or hands them to
  // the sink one at a time.
  void ReadOwnedObjects(std::vector<ComPtr<IzelObject>> pending, ClassModel* model) {
    const std::vector<ComPtr<IzelObject>> objects = OwnedObjects(std::move(pending));
    // Set before BeginClass, so that the sink knows the number of objects ahead of the first one.
    model->object_count = objects.size();
    StoreSink* sink = options_.sink;
    if (sink) sink->BeginClass(*model);
    for (const ComPtr<IzelObject>& object : objects) {
      ObjectModel item = ReadObject(object.Get());
      if (!sink) {
        // Without a sink the errors stay with the kept objects, and object_errors is not counted.
        model->objects.push_back(std::move(item));
        continue;
      }
      // Counts the object's own error once and each failed value once: an object with an error and
      // two unreadable values adds 3. The sum is brought up to date before the sink sees the
      // object.
      model->object_errors += item.error.empty() ? 0 : 1;
      for (const ValueModel& value : item.values)
        model->object_errors += value.error.empty() ? 0 : 1;
      sink->Object(*model, item);
    }
    if (sink) sink->EndClass(*model);
  }

  // Neither the storage nor the options are owned; both must outlive the reader.
  IzelStorageEx* storage_;
  const ReadOptions& options_;
  std::map<GUID, std::map<ULONG, AttributeInfo>, GuidLess> attributes_;  // by class id
  // By enumeration id. AttributeInfo::members points at the inner maps, so an entry must not be
  // removed once it has been handed out.
  std::map<GUID, std::map<LONG, std::string>, GuidLess> enumerations_;
  std::unique_ptr<ValueFindings> findings_;  // when options_.findings
  // Identities of the objects reached so far, over all classes read by this reader.
  std::set<IUnknown*> visited_;
  std::vector<ComPtr<IUnknown>> keep_alive_;  // keeps visited_'s addresses unique
};

// Appends the enumerations whose locality is zelInternal to store. A single enumeration that
// cannot be had, or whose members cannot be listed, fails the whole call; those appended before it
// stay in store.
HRESULT ReadEnumerations(IzelStorageEx* storage, StoreModel* store, Failure* failure) {
  ComPtr<IzelEnumID> ids_enum;
  std::vector<GUID> ids;
  HRESULT hr = storage->EnumEnumerations(ids_enum.Out());
  if (SUCCEEDED(hr)) hr = ListIds(ids_enum.Get(), &ids);
  if (FAILED(hr)) {
    *failure = MakeFailure("cannot list the enumerations", store->file, hr);
    return hr;
  }
  for (const GUID& id : ids) {
    ComPtr<IzelEnumerationEx> enumeration;
    hr = storage->GetEnumeration(id, enumeration.Out());
    if (FAILED(hr)) {
      *failure = MakeFailure("cannot get enumeration " + GuidText(id), store->file, hr);
      return hr;
    }
    zelLocality locality = zelInternal;
    enumeration->GetLocality(&locality);
    if (locality != zelInternal) continue;
    EnumerationModel model;
    model.id = id;
    GetText([&](LPOLESTR* out) { return enumeration->GetName(out); }, &model.name);
    // The description comes from an interface of its own, and an enumeration that does not offer
    // it is kept with an empty description.
    ComPtr<IzelEnumerationDescription> description;
    if (SUCCEEDED(enumeration.As(&description))) {
      GetText([&](LPOLESTR* out) { return description->GetDescription(out); }, &model.description);
    }
    ComPtr<IEnumString> names;
    hr = enumeration->EnumNames(names.Out());
    if (FAILED(hr)) {
      *failure = MakeFailure("cannot list the members of " + model.name, store->file, hr);
      return hr;
    }
    for (;;) {
      LPOLESTR name = nullptr;
      ULONG fetched = 0;
      if (names->Next(1, &name, &fetched) != S_OK || fetched == 0) break;
      LONG value = 0;
      enumeration->GetMemberValue(name, &value);
      // Keeps each name in the enumerator's order, also when several share a value, unlike
      // EnumerationMembers, which needs just one name for a value.
      model.members.emplace_back(Utf8(name), value);
      CoTaskMemFree(name);
    }
    store->enumerations.push_back(std::move(model));
  }
  return S_OK;
}

// Appends to *classes in the order the storage lists them, which ReadStore keeps. One class that
// cannot be had, or lacks the extended interface, fails the whole listing.
HRESULT ListClasses(IzelStorageEx* storage, bool own_only, std::vector<ClassEntry>* classes,
                    Failure* failure) {
  ComPtr<IzelEnumID> ids_enum;
  std::vector<GUID> ids;
  HRESULT hr = storage->EnumClasses(nullptr, ids_enum.Out());
  if (SUCCEEDED(hr)) hr = ListIds(ids_enum.Get(), &ids);
  if (FAILED(hr)) {
    *failure = MakeFailure("cannot list the classes", StorageFile(storage), hr);
    return hr;
  }
  for (const GUID& id : ids) {
    ComPtr<IzelClass> clazz;
    ClassEntry entry;
    entry.id = id;
    hr = storage->GetClass(id, clazz.Out());
    if (SUCCEEDED(hr)) hr = clazz.As(&entry.clazz);
    if (FAILED(hr)) {
      *failure = MakeFailure("cannot get class " + GuidText(id), StorageFile(storage), hr);
      return hr;
    }
    zelLocality locality = zelInternal;
    entry.clazz->GetLocality(&locality);
    if (own_only && locality != zelInternal) continue;
    classes->push_back(std::move(entry));
  }
  return S_OK;
}

}  // namespace

// The entries of a class's load report; false when the class has none to
// give (a module without the report).
bool ReportLines(IUnknown* loaded, std::vector<std::string>* lines) {
  ComPtr<IzelLoadReport> report;
  if (FAILED(loaded->QueryInterface(IID_IzelLoadReport, report.OutVoid()))) return false;
  ULONG total = 0;
  // Asking for zero elements gives just the total, which sizes the buffer for the second call.
  if (FAILED(report->GetSkippedElements(0, nullptr, &total))) return false;
  std::vector<LPOLESTR> texts(total, nullptr);
  ULONG fetched = 0;
  // With a total of zero the second call is skipped, and an empty report counts as success.
  const HRESULT hr = total > 0 ? report->GetSkippedElements(total, texts.data(), &fetched) : S_OK;
  for (LPOLESTR text : texts) {
    if (SUCCEEDED(hr)) lines->push_back(text ? Utf8(text) : std::string());
    // Runs after a failed call too, so that strings already handed over are released;
    // CoTaskMemFree accepts the null of an unfilled slot.
    CoTaskMemFree(text);
  }
  return SUCCEEDED(hr);
}

// S_FALSE with an empty name means that the class has no base, so a caller testing FAILED takes
// that as success.
HRESULT BaseClassName(IzelClass* clazz, std::string* name) {
  name->clear();
  ComPtr<IzelClass> base;
  HRESULT hr = clazz->GetBaseClass(base.Out());
  if (FAILED(hr) || !base) return FAILED(hr) ? hr : S_FALSE;
  return GetText([&](LPOLESTR* out) { return base->GetName(out); }, name);
}

// Keeps the classes whose locality is zelInternal; ListVisibleClasses drops that condition.
HRESULT ListOwnClasses(IzelStorageEx* storage, std::vector<ClassEntry>* classes, Failure* failure) {
  return ListClasses(storage, true, classes, failure);
}

HRESULT ListVisibleClasses(IzelStorageEx* storage, std::vector<ClassEntry>* classes,
                           Failure* failure) {
  return ListClasses(storage, false, classes, failure);
}

HRESULT ReadStoreHeader(IzelStorageEx* storage, StoreModel* store, Failure* failure) {
  storage->GetID(&store->id);
  storage->GetVersion(&store->version);
  // Set early because the failures reported from here on, also those of ReadEnumerations, name
  // this file.
  store->file = StorageFile(storage);
  // The result is ignored on purpose: a storage without a load report is still readable.
  ReportLines(storage, &store->report);
  ComPtr<IzelGeneratorInfo> generator;
  // Generator settings are optional; without the interface store->generator keeps its initial
  // values.
  if (SUCCEEDED(storage->QueryInterface(IID_IzelGeneratorInfo, generator.OutVoid()))) {
    GeneratorModel& g = store->generator;
    GetText([&](LPOLESTR* out) { return generator->GetHeaderFilename(out); }, &g.header);
    GetText([&](LPOLESTR* out) { return generator->GetSourceFilename(out); }, &g.source);
    GetText([&](LPOLESTR* out) { return generator->GetConstantsFilename(out); }, &g.constants);
    GetText([&](LPOLESTR* out) { return generator->GetLibraryFilename(out); }, &g.library);
    GetText([&](LPOLESTR* out) { return generator->GetPrefix(out); }, &g.prefix);
  }
  ComPtr<IzelEnumStorageEx> bases;
  HRESULT hr = storage->EnumBaseStorageEx(bases.Out());
  if (FAILED(hr)) {
    *failure = MakeFailure("cannot list the base storages", store->file, hr);
    return hr;
  }
  for (;;) {
    ComPtr<IzelStorageEx> base;
    ULONG fetched = 0;
    if (bases->Next(1, base.Out(), &fetched) != S_OK || fetched == 0 || !base) break;
    BaseStorageModel model;
    base->GetID(&model.id);
    model.file = StorageFile(base.Get());
    store->base_storages.push_back(std::move(model));
  }
  return ReadEnumerations(storage, store, failure);
}

HRESULT ReadStore(IzelStorageEx* storage, const ReadOptions& options, StoreModel* store,
                  Failure* failure) {
  HRESULT hr = ReadStoreHeader(storage, store, failure);
  if (FAILED(hr)) return hr;
  std::vector<ClassEntry> classes;
  hr = ListOwnClasses(storage, &classes, failure);
  if (FAILED(hr)) return hr;

  if (!options.class_names.empty()) {
    // The chosen classes, in the store's order.
    std::set<std::string> wanted(options.class_names.begin(), options.class_names.end());
    std::vector<ClassEntry> chosen;
    for (ClassEntry& entry : classes) {
      std::string name;
      GetText([&](LPOLESTR* out) { return entry.clazz->GetName(out); }, &name);
      // Erasing a name as it is matched leaves in wanted exactly the names that no class has. It
      // also means that one class at most is chosen for a name.
      if (wanted.erase(name)) chosen.push_back(std::move(entry));
    }
    // Checked before any class is read, so a misspelt name fails early. The set is sorted: if both
    // "Zoo" and "Ant" are unknown, the message names "Ant".
    if (!wanted.empty()) {
      *failure = Failure{"no class named \"" + *wanted.begin() + "\" in store", store->file,
                         E_INVALIDARG, ""};
      return E_INVALIDARG;
    }
    classes = std::move(chosen);
  }

  // The count is that of the chosen classes, the same total that progress gets.
  if (options.sink) options.sink->BeginClasses(*store, classes.size());
  StoreReader reader(storage, options);
  for (size_t i = 0; i < classes.size(); ++i) {
    ClassModel model;
    reader.ReadClass(classes[i].clazz.Get(), &model);
    // Kept with a sink as well, but then without objects, since ReadOwnedObjects handed those on
    // and did not store them.
    store->classes.push_back(std::move(model));
    // Called after a class is finished, so of 3 classes it reports 1, 2 and 3, and the last call
    // has both numbers equal.
    if (options.progress) options.progress(i + 1, classes.size());
  }
  return S_OK;
}

// On success of the opening the caller holds *storage, also when the reading after it fails;
// ReadStore only borrows the pointer.
HRESULT OpenAndReadStore(const std::string& path, const ReadOptions& options,
                         comrt::ComPtr<IzelStorageEx>* storage, StoreModel* store,
                         Failure* failure) {
  HRESULT hr = OpenStore(path, storage, failure);
  if (FAILED(hr)) return hr;
  return ReadStore(storage->Get(), options, store, failure);
}

}  // namespace zelxml_tool
