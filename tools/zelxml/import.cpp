// `zelxml import JSON DIR` and the building of a store from the pieces a
// source hands on.
//
// The order of the steps keeps what each store operation copies: a class is
// defined once its base class is (a derived class copies its base's value
// records first, as DefineClass does for every store) and gets its
// meta-attributes at once; an object is made as soon as its class exists,
// with its values other than references; class-level values are set only
// after every object is made, so that new objects copy initial values and no
// reference (CreateInstance copies the objects that class-level references
// name). When a class ends, its objects' references are set from the
// objects that the class's values name downwards, while none of them has a
// home yet; setting the class's values at the end adopts each of those
// objects with everything below it.
#include "import.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <type_traits>
#include <variant>

#include "commands.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "dump.h"
#include "file_io.h"
#include "input_files.h"
#include "progress.h"
#include "store_json_reader.h"
#include "store_reader.h"
#include "values.h"
#include "zelutils/zelutils.h"
#include "zelxml/enumeration_description.h"
#include "zelxml/object_creation.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

constexpr size_t kMaxDifferences = 20;
// Checking this many objects of the new store gets a progress bar.
constexpr size_t kProgressMinObjects = 20000;
// Reading this much JSON gets a progress bar.
constexpr size_t kProgressMinBytes = 16u << 20;
// The member name beside an enumeration-typed value explains the value; the
// model read from JSON does not keep it, so the comparison leaves it out.
constexpr const char* kValueMemberKey = "member";

// text with every occurrence of from (not empty) replaced by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Splits values into the two groups that WriteValues handles in separate passes.
bool IsReference(zelAttributeType type) {
  return type == zelReferenceType || type == zelReferenceArrayType;
}

bool Equal(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// A reference value of an object, kept until its class ends: the ids it
// names, the null GUID for a null element.
struct ReferenceValue {
  ULONG id = 0;
  zelAttributeType type = zelReferenceType;
  std::vector<GUID> ids;
};

// The object ids that a value names (none for other types).
std::vector<GUID> ReferencedIds(const ValueModel& value) {
  if (value.type == zelReferenceType) {
    const GUID& id = std::get<GUID>(value.data);
    return IsNullGuid(id) ? std::vector<GUID>{} : std::vector<GUID>{id};
  }
  std::vector<GUID> ids;
  if (value.type == zelReferenceArrayType) {
    for (const GUID& id : std::get<std::vector<GUID>>(value.data)) {
      // A null GUID is an empty slot and names no object, so callers may look up each returned id
      // without testing for null.
      if (!IsNullGuid(id)) ids.push_back(id);
    }
  }
  return ids;
}

// The value that a ReferenceValue stands for.
ValueModel ReferenceModel(const ReferenceValue& reference) {
  ValueModel value;
  value.id = reference.id;
  value.type = reference.type;
  if (reference.type == zelReferenceType) {
    value.data = reference.ids.empty() ? GUID_NULL : reference.ids[0];
  } else {
    value.data = reference.ids;
  }
  return value;
}

// A 64-bit digest of what an object's JSON says, with the same equality as
// the JSON's: the member names beside values are left out, and zero and
// negative zero (equal numbers) and every NaN ("nan") digest alike. It takes
// eight bytes at a time (a multiply, with the high half folded down so that
// every bit of a word reaches every bit of the digest); it is only compared
// with digests made by the same program.
class Digest {
 public:
  void Bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (; size >= sizeof(uint64_t); size -= sizeof(uint64_t), bytes += sizeof(uint64_t)) {
      uint64_t word = 0;
      std::memcpy(&word, bytes, sizeof word);
      Word(word);
    }
    if (size > 0) {  // callers digest a text's or an array's length before it
      uint64_t word = 0;
      std::memcpy(&word, bytes, size);
      Word(word);
    }
  }
  template <class T>
  void Plain(const T& value) {
    Bytes(&value, sizeof value);
  }
  void Text(const std::string& text) {
    Plain(text.size());
    Bytes(text.data(), text.size());
  }
  void Double(double value) {
    if (value != value) value = std::numeric_limits<double>::quiet_NaN();
    if (value == 0) value = 0;
    Plain(value);
  }
  uint64_t value() const { return hash_; }

 private:
  void Word(uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ull;
    hash_ ^= hash_ >> 32;
  }

  uint64_t hash_ = 0xcbf29ce484222325ull;
};

uint64_t ObjectDigest(const ObjectModel& object) {
  Digest digest;
  digest.Plain(object.id);
  digest.Plain(object.class_id);
  digest.Text(object.error);
  digest.Plain(object.values.size());
  for (const ValueModel& value : object.values) {
    digest.Plain(value.id);
    digest.Plain(value.type);
    digest.Text(value.error);
    digest.Plain(value.data.index());
    std::visit(
        [&digest](const auto& data) {
          using T = std::decay_t<decltype(data)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
          } else if constexpr (std::is_same_v<T, double>) {
            digest.Double(data);
          } else if constexpr (std::is_same_v<T, std::string>) {
            digest.Text(data);
          } else if constexpr (std::is_same_v<T, std::vector<double>>) {
            digest.Plain(data.size());
            for (double element : data) digest.Double(element);
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            digest.Plain(data.size());
            for (const std::string& element : data) digest.Text(element);
          } else if constexpr (std::is_same_v<T, LONG> || std::is_same_v<T, ULONG> ||
                               std::is_same_v<T, GUID>) {
            digest.Plain(data);
          } else {
            digest.Plain(data.size());
            digest.Bytes(data.data(), data.size() * sizeof(data[0]));
          }
        },
        value.data);
  }
  return digest.value();
}

void DiffJson(const Json& wanted, const Json& got, const std::string& path,
              std::vector<std::string>* differences) {
  if (differences->size() >= kMaxDifferences) return;
  const std::string where = path.empty() ? "document" : path;
  if (wanted.type() != got.type()) {
    differences->push_back(where + ": the JSON has " + wanted.dump() + ", the new store " +
                           got.dump());
    return;
  }
  if (wanted.is_object()) {
    for (const auto& [key, value] : wanted.items()) {
      if (key == kValueMemberKey) continue;
      const std::string member = path.empty() ? key : path + "." + key;
      if (!got.contains(key)) {
        differences->push_back(member + ": missing in the new store");
      } else {
        DiffJson(value, got[key], member, differences);
      }
    }
    for (const auto& [key, value] : got.items()) {
      if (key != kValueMemberKey && !wanted.contains(key)) {
        differences->push_back((path.empty() ? key : path + "." + key) +
                               ": only in the new store: " + value.dump());
      }
    }
    return;
  }
  if (wanted.is_array()) {
    const size_t common = std::min(wanted.size(), got.size());
    for (size_t i = 0; i < common; ++i) {
      DiffJson(wanted[i], got[i], path + "[" + std::to_string(i) + "]", differences);
    }
    if (wanted.size() != got.size()) {
      differences->push_back(where + ": the JSON has " + std::to_string(wanted.size()) +
                             " elements, the new store " + std::to_string(got.size()));
    }
    return;
  }
  if (wanted != got) {
    differences->push_back(where + ": the JSON has " + wanted.dump() + ", the new store " +
                           got.dump());
  }
}

// The document's members as the new store should give them back: the
// header and each class without its objects, and a digest of each object in
// the order the objects were handed on.
struct Expected {
  struct Class {
    Json json;
    std::vector<uint64_t> objects;
  };
  Json header;
  std::vector<Class> classes;
};

Json HeaderJson(const StoreModel& store) {
  StoreModel header;
  header.id = store.id;
  header.version = store.version;
  header.generator = store.generator;
  header.base_storages = store.base_storages;
  header.enumerations = store.enumerations;
  return StoreToJson(header);
}

// A class's members other than its objects, and an object, as the document
// holds them.
Json ClassJsonOf(const ClassModel& clazz) {
  StoreModel store;
  store.classes.push_back(clazz);
  store.classes.back().objects.clear();
  return StoreToJson(store)["classes"][0];
}

Json ObjectJsonOf(const ObjectModel& object) {
  TemporaryStoreModel store;
  store.objects.push_back(object);
  return TemporaryStoreToJson(store)["objects"][0];
}

std::string ClassPath(size_t index) { return "classes[" + std::to_string(index) + "]"; }
std::string ObjectPath(const ObjectPosition& at) {
  return ClassPath(at.first) + ".objects[" + std::to_string(at.second) + "]";
}

// Compares the new store, as it is read back, with what was handed on: the
// header and each class as JSON, each object by its digest at the same
// place. The objects that differ are compared member by member at the end,
// with the objects that the source gives again, so that neither side is
// held whole.
class ReadBack : public StoreSink {
 public:
  ReadBack(const Expected& expected, size_t notes)
      : expected_(expected),
        count_(notes),
        progress_("checking the new store", kProgressMinObjects) {
    for (const Expected::Class& clazz : expected.classes) total_ += clazz.objects.size();
  }

  void BeginClasses(const StoreModel& store, size_t) override {
    Compare(expected_.header, HeaderJson(store), "");
  }
  void BeginClass(const ClassModel& clazz) override {
    objects_ = 0;
    if (classes_ < expected_.classes.size()) {
      Compare(expected_.classes[classes_].json, ClassJsonOf(clazz), ClassPath(classes_));
    }
  }
  void Object(const ClassModel&, const ObjectModel& object) override {
    progress_.Step(++done_, total_);
    const size_t j = objects_++;
    if (classes_ >= expected_.classes.size()) return;
    const std::vector<uint64_t>& digests = expected_.classes[classes_].objects;
    if (j < digests.size() && digests[j] != ObjectDigest(object) && count_ < kMaxDifferences) {
      ++count_;
      entries_.push_back({{}, true, {classes_, j}, object});
    }
  }
  void EndClass(const ClassModel& clazz) override {
    if (classes_ < expected_.classes.size()) {
      CompareCounts(expected_.classes[classes_].objects.size(), clazz.object_count,
                    ClassPath(classes_) + ".objects");
    }
    ++classes_;
  }

  // After the reading: the number of classes, then the objects that differ.
  void Finish(const StoreModel& read, const WantedObjects& wanted,
              std::vector<std::string>* differences) {
    progress_.Clear();
    CompareCounts(expected_.classes.size(), read.classes.size(), "classes");
    std::map<ObjectPosition, ObjectModel> objects;
    for (const Entry& entry : entries_) {
      if (entry.object) objects[entry.at];
    }
    if (!objects.empty() && wanted) wanted(&objects);
    for (const Entry& entry : entries_) {
      if (!entry.object) {
        differences->push_back(entry.text);
        continue;
      }
      const auto found = objects.find(entry.at);
      if (found == objects.end() || IsNullGuid(found->second.id)) {
        differences->push_back(ObjectPath(entry.at) + ": the new store has " +
                               ObjectJsonOf(entry.got).dump() + ", which differs from the JSON");
        continue;
      }
      std::vector<std::string> found_differences;
      DiffJson(ObjectJsonOf(found->second), ObjectJsonOf(entry.got), ObjectPath(entry.at),
               &found_differences);
      for (std::string& text : found_differences) differences->push_back(std::move(text));
    }
    if (differences->size() > kMaxDifferences) differences->resize(kMaxDifferences);
  }

 private:
  // A difference found, or an object whose digest differs.
  struct Entry {
    std::string text;
    bool object = false;
    ObjectPosition at;
    ObjectModel got;
  };

  void Compare(const Json& wanted, const Json& got, const std::string& path) {
    std::vector<std::string> found;
    DiffJson(wanted, got, path, &found);
    for (std::string& text : found) Add(std::move(text));
  }
  void CompareCounts(size_t wanted, size_t got, const std::string& path) {
    if (wanted != got) {
      Add(path + ": the JSON has " + std::to_string(wanted) + " elements, the new store " +
          std::to_string(got));
    }
  }
  void Add(std::string text) {
    if (count_ >= kMaxDifferences) return;
    ++count_;
    entries_.push_back({std::move(text), false, {}, {}});
  }

  const Expected& expected_;
  size_t count_;  // differences so far, with the builder's notes
  std::vector<Entry> entries_;
  size_t classes_ = 0;
  size_t objects_ = 0;
  size_t done_ = 0;
  size_t total_ = 0;
  ProgressBar progress_;
};

// The first value whose attribute an earlier value has set too is refused.
// An object has a few values: they are compared with each other, and only
// a long list is sorted through a set. where() names the holder.
template <class Name>
bool ValidateValues(const std::vector<ValueModel>& values, const Name& where, std::string* error) {
  constexpr size_t kFewValues = 16;
  std::set<ULONG> ids;
  for (size_t i = 0; i < values.size(); ++i) {
    const ULONG id = values[i].id;
    bool repeated = false;
    if (values.size() <= kFewValues) {
      for (size_t j = 0; j < i && !repeated; ++j) repeated = values[j].id == id;
    } else {
      repeated = !ids.insert(id).second;
    }
    if (repeated) {
      *error = where() + ": attribute " + std::to_string(id) + " has two values";
      return false;
    }
  }
  return true;
}

// An object of a class that has not ended yet: the references it will set
// when its class ends.
struct Listed {
  GUID id = GUID_NULL;
  ComPtr<IzelObject> object;
  std::vector<ReferenceValue> references;
};

// A class from its beginning until the store is saved.
struct ClassState {
  ClassModel head;            // without objects
  ComPtr<IzelClassEx> clazz;  // once defined
  bool ended = false;         // all its objects were handed on
  size_t waiting = 0;         // its objects waiting for their class to be defined
  std::deque<Listed> listed;  // its objects until the class ends
  // Once it has ended: the objects that its values name, which nothing else
  // holds until those values are set, by id (GuidLess).
  std::vector<std::pair<GUID, ComPtr<IzelObject>>> roots;
};

class Importer : public StoreParts {
 public:
  Importer(const std::string& dir, std::vector<std::string>* notes, Failure* failure,
           Expected* expected)
      : index_(IndexPathIn(dir)), notes_(notes), failure_(failure), expected_(expected) {}

  bool failed() const { return failed_; }

  bool Header(const StoreModel& header) override {
    header_ = header;
    if (IsNullGuid(header.id)) {
      return Invalid("storage.id: a store needs a storage id other than the null GUID");
    }
    std::set<GUID, GuidLess> ids;
    std::set<std::string> names;
    for (const EnumerationModel& enumeration : header.enumerations) {
      if (!ids.insert(enumeration.id).second || !names.insert(enumeration.name).second) {
        return Invalid("enumeration " + enumeration.name + ": its id or name is used twice");
      }
    }
    expected_->header = HeaderJson(header);
    HRESULT hr = CreateStorage(&storage_);
    if (Failed(hr, "cannot create a storage")) return false;
    hr = SetStorageFields();
    if (SUCCEEDED(hr)) hr = AddBaseStorages();
    if (SUCCEEDED(hr)) hr = DefineEnumerations();
    if (SUCCEEDED(hr)) {
      hr = storage_.As(&creation_);
      Failed(hr, "the module cannot create objects with given ids");
    }
    header_.enumerations.clear();
    return SUCCEEDED(hr);
  }

  bool BeginClass(const ClassModel& head) override {
    if (IsNullGuid(head.id) || by_id_.count(head.id) || by_name_.count(head.name)) {
      return Invalid("class " + head.name + ": its id is null or its id or name is used twice");
    }
    std::set<ULONG> meta_ids;
    for (const MetaAttributeModel& meta : head.meta_attributes) {
      if (!meta_ids.insert(meta.id).second) {
        return Invalid("class " + head.name + ": meta-attribute " + std::to_string(meta.id) +
                       " is defined twice");
      }
    }
    std::string error;
    if (!ValidateValues(
            head.values, [&head] { return "class " + head.name; }, &error))
      return Invalid(error);
    current_ = classes_.size();
    classes_.emplace_back().head = head;
    by_id_[head.id] = current_;
    by_name_[head.name] = current_;
    expected_->classes.push_back({ClassJsonOf(head), {}});
    return TryDefine(current_);
  }

  bool Object(ObjectModel&& object) override {
    expected_->classes[current_].objects.push_back(ObjectDigest(object));
    if (IsNullGuid(object.id)) return Invalid("object " + GuidText(object.id) + ": its id is null");
    std::string error;
    if (!ValidateValues(
            object.values, [&object] { return "object " + GuidText(object.id); }, &error)) {
      return Invalid(error);
    }
    if (!ClassExists(object.class_id)) {
      ++classes_[current_].waiting;
      waiting_[object.class_id].emplace_back(current_, std::move(object));
      return true;
    }
    return Make(current_, object);
  }

  bool EndClass() override {
    classes_[current_].ended = true;
    return classes_[current_].waiting || FinishClass(current_);
  }

  // After the source has handed on everything: defines the classes whose
  // base classes were not known before, makes the objects that waited for
  // them, and sets the class-level values.
  HRESULT Finish() {
    final_ = true;
    for (bool progress = true; progress;) {
      progress = false;
      for (size_t i = 0; i < classes_.size(); ++i) {
        if (classes_[i].clazz) continue;
        if (!TryDefine(i)) return Status();
        progress = progress || classes_[i].clazz;
      }
    }
    for (const ClassState& state : classes_) {
      if (!state.clazz) {
        Invalid("the base classes of the remaining classes form a cycle");
        return Status();
      }
    }
    // Objects of classes that neither the document nor the base storages
    // define: making them fails and says so.
    for (auto& [id, objects] : waiting_) {
      for (auto& [owner, object] : objects) {
        if (!Make(owner, object)) return Status();
      }
    }
    for (ClassState& state : classes_) {
      const auto name = [&state] { return "class " + state.head.name; };
      if (!WriteValues(state.clazz.Get(), name, state.head.values, false, nullptr) ||
          !WriteValues(state.clazz.Get(), name, state.head.values, true, &state.roots)) {
        return Status();
      }
      state.roots.clear();
    }
    return S_OK;
  }

  HRESULT Save(const std::string& index) {
    comrt::ComPtr<IPersistFile> file;
    HRESULT hr = storage_.As(&file);
    if (SUCCEEDED(hr)) {
      ClearErrorInfo();
      hr = file->Save(Utf16(index).c_str(), TRUE);
    }
    if (FAILED(hr)) {
      *failure_ = MakeFailure("cannot save the new store", index, hr);
      // An output that cannot be written; E_INVALIDARG is the store that
      // the JSON describes, refused as a whole (a class whose file would be
      // the index).
      if (hr != E_INVALIDARG) failure_->exit_status = kExitUsageOrIo;
    }
    return hr;
  }

 private:
  using Roots = std::vector<std::pair<GUID, ComPtr<IzelObject>>>;

  HRESULT Status() const { return failure_->status; }

  bool Failed(HRESULT hr, const std::string& what) {
    if (SUCCEEDED(hr)) return false;
    *failure_ = MakeFailure(what, index_, hr);
    failed_ = true;
    return true;
  }

  // Failed, with the message made only on a failure: the calls made for
  // each object and value would otherwise build a text each time.
  template <class Message>
  bool FailedWith(HRESULT hr, const Message& message) {
    return FAILED(hr) && Failed(hr, message());
  }

  bool Invalid(const std::string& what) {
    *failure_ = Failure{"the store cannot be built: " + what, "", E_INVALIDARG, ""};
    failed_ = true;
    return false;
  }

  // Whether objects of the class can be made now: a class of the document
  // that is defined, or one of the base storages.
  bool ClassExists(const GUID& id) {
    auto found = by_id_.find(id);
    if (found != by_id_.end()) return classes_[found->second].clazz != nullptr;
    if (outside_.count(id)) return true;
    ComPtr<IzelClass> clazz;
    if (FAILED(storage_->GetClass(id, clazz.Out()))) return false;
    outside_.insert(id);
    return true;
  }

  HRESULT SetStorageFields() {
    HRESULT hr = storage_->SetID(header_.id);
    if (SUCCEEDED(hr)) hr = storage_->SetVersion(header_.version);
    if (Failed(hr, "cannot set the storage id and version")) return hr;
    ComPtr<IzelGeneratorInfo> generator;
    hr = storage_->QueryInterface(IID_IzelGeneratorInfo, generator.OutVoid());
    const GeneratorModel& g = header_.generator;
    if (SUCCEEDED(hr)) hr = generator->SetHeaderFilename(Utf16(g.header).c_str());
    if (SUCCEEDED(hr)) hr = generator->SetSourceFilename(Utf16(g.source).c_str());
    if (SUCCEEDED(hr)) hr = generator->SetConstantsFilename(Utf16(g.constants).c_str());
    if (SUCCEEDED(hr)) hr = generator->SetLibraryFilename(Utf16(g.library).c_str());
    if (SUCCEEDED(hr)) hr = generator->SetPrefix(Utf16(g.prefix).c_str());
    Failed(hr, "cannot set the generator information");
    return hr;
  }

  // A base storage is opened from the file the model names, or else from
  // the path that the storage registrar knows for its id.
  HRESULT OpenBaseStorage(const BaseStorageModel& base_model, ComPtr<IzelStorageEx>* base) {
    // The failure is kept locally, so a first attempt that fails leaves no trace in failure_ when
    // the registered path works. If the registrar does not know the id, hr still holds the error
    // of that first attempt.
    Failure open_failure;
    HRESULT hr = OpenStore(base_model.file, base, &open_failure);
    if (SUCCEEDED(hr)) return hr;
    ComPtr<IzelStorageRegistrar> registrar;
    zelStorageRecord record = {};
    if (SUCCEEDED(zelGetRegistrar(registrar.Out())) &&
        SUCCEEDED(registrar->LookupStorage(base_model.id, &record))) {
      // The path is copied before the record's strings are freed. CoTaskMemFree accepts null, so
      // fields that were not filled in need no test.
      const std::string registered =
          record.index_path ? Utf8(std::u16string_view(record.index_path)) : std::string();
      for (LPOLESTR text : {record.name, record.description, record.index_path, record.owner}) {
        CoTaskMemFree(text);
      }
      hr = OpenStore(registered, base, &open_failure);
      if (SUCCEEDED(hr)) return hr;
    }
    open_failure.what = "cannot open base storage " + GuidText(base_model.id);
    *failure_ = open_failure;
    return hr;
  }

  HRESULT AddBaseStorages() {
    for (const BaseStorageModel& base_model : header_.base_storages) {
      ComPtr<IzelStorageEx> base;
      HRESULT hr = OpenBaseStorage(base_model, &base);
      if (FAILED(hr)) return hr;
      GUID id = GUID_NULL;
      base->GetID(&id);
      if (id != base_model.id) {
        *failure_ = Failure{"base storage " + base_model.file + " holds storage " + GuidText(id) +
                                ", not " + GuidText(base_model.id),
                            index_, E_INVALIDARG, ""};
        return E_INVALIDARG;
      }
      hr = storage_->AddStorage(base.Get());
      if (Failed(hr, "cannot add base storage " + base_model.file)) return hr;
    }
    return S_OK;
  }

  HRESULT DefineEnumerations() {
    for (const EnumerationModel& model : header_.enumerations) {
      ComPtr<IzelEnumerationEx> enumeration;
      HRESULT hr =
          storage_->DefineEnumeration(model.id, Utf16(model.name).c_str(), enumeration.Out());
      if (SUCCEEDED(hr) && !model.description.empty()) {
        ComPtr<IzelEnumerationDescription> description;
        hr = enumeration.As(&description);
        if (SUCCEEDED(hr)) hr = description->SetDescription(Utf16(model.description).c_str());
      }
      if (Failed(hr, "cannot define enumeration " + model.name)) return hr;
      for (const auto& [name, value] : model.members) {
        hr = enumeration->AddMember(Utf16(name).c_str(), value);
        if (Failed(hr, "cannot add member " + name + " to enumeration " + model.name)) return hr;
      }
    }
    return S_OK;
  }

  // Defines class i when its base class is known: none, a defined class of
  // the document, or a class of the base storages. Otherwise it waits for
  // its base, until Finish, where a base that is nowhere is a failure.
  bool TryDefine(size_t i) {
    const ClassModel& head = classes_[i].head;
    GUID base_id = GUID_NULL;
    if (!head.base.empty()) {
      auto named = by_name_.find(head.base);
      if (named != by_name_.end()) {
        if (!classes_[named->second].clazz) return true;
        base_id = classes_[named->second].head.id;
      } else {
        ComPtr<IzelClassEx> base;
        HRESULT hr = storage_->GetClassByName(Utf16(head.base).c_str(), base.Out());
        if (SUCCEEDED(hr)) hr = base->GetID(&base_id);
        if (FAILED(hr)) {
          if (!final_) return true;
          Failed(hr, "class " + head.name + ": no class named " + head.base +
                         " in the JSON or its base storages");
          return false;
        }
      }
    }
    if (!Define(i, base_id)) return false;
    // The classes that waited for this one, and the objects of this class.
    for (size_t k = 0; k < classes_.size(); ++k) {
      if (!classes_[k].clazz && classes_[k].head.base == head.name && !TryDefine(k)) return false;
    }
    auto waiting = waiting_.find(head.id);
    if (waiting == waiting_.end()) return true;
    std::vector<std::pair<size_t, ObjectModel>> objects = std::move(waiting->second);
    waiting_.erase(waiting);
    for (auto& [owner, object] : objects) {
      if (!Make(owner, object)) return false;
      if (--classes_[owner].waiting == 0 && classes_[owner].ended && !FinishClass(owner)) {
        return false;
      }
    }
    return true;
  }

  bool Define(size_t i, const GUID& base_id) {
    ClassState& state = classes_[i];
    const ClassModel& model = state.head;
    ComPtr<IzelClassEx> clazz;
    HRESULT hr = storage_->DefineClass(model.id, model.neo_id, Utf16(model.name).c_str(), base_id,
                                       model.version_added, clazz.Out());
    if (SUCCEEDED(hr)) hr = clazz->SetDescription(Utf16(model.description).c_str());
    if (SUCCEEDED(hr) && model.generate_upgrade_code) {
      ComPtr<IzelUpgradeCode> upgrade;
      hr = clazz->QueryInterface(IID_IzelUpgradeCode, upgrade.OutVoid());
      if (SUCCEEDED(hr)) hr = upgrade->SetGenerateUpgradeCode(1);
    }
    if (Failed(hr, "cannot define class " + model.name)) return false;
    if (model.version_removed != -1) {
      Note("class " + model.name + ": its version removed " +
           std::to_string(model.version_removed) + " cannot be set through the store's interfaces");
    }
    for (const MetaAttributeModel& meta : model.meta_attributes) {
      if (FAILED(DefineMetaAttribute(clazz.Get(), model.name, meta))) return false;
    }
    state.head.meta_attributes.clear();
    state.clazz = std::move(clazz);
    return true;
  }

  // Makes an object of class owner's list with the id it was given and its
  // values other than references; those wait until the owner ends. The
  // class files are then written as the module writes any store: objects in
  // id order.
  bool Make(size_t owner, const ObjectModel& object) {
    ComPtr<IzelObject> instance;
    HRESULT hr = creation_->CreateInstanceWithID(object.class_id, object.id, instance.Out());
    if (hr == E_FAIL) return Invalid("object " + GuidText(object.id) + ": its id is used twice");
    if (FailedWith(hr, [&] {
          return "class " + classes_[owner].head.name + ": cannot create object " +
                 GuidText(object.id) + " of class " + GuidText(object.class_id);
        })) {
      return false;
    }
    const auto name = [&object] { return "object " + GuidText(object.id); };
    if (!WriteValues(instance.Get(), name, object.values, false, nullptr)) return false;
    Listed listed{object.id, std::move(instance), {}};
    for (const ValueModel& value : object.values) {
      if (value.type == zelReferenceType && !IsNullGuid(std::get<GUID>(value.data))) {
        listed.references.push_back({value.id, value.type, {std::get<GUID>(value.data)}});
      } else if (value.type == zelReferenceArrayType) {
        listed.references.push_back(
            {value.id, value.type, std::get<std::vector<GUID>>(value.data)});
      }
    }
    classes_[owner].listed.push_back(std::move(listed));
    return true;
  }

  // Every object that class i lists must be named exactly once by the
  // references of the class or of its objects, which name nothing else, and
  // hang from the class's own values; otherwise the store would not save
  // it. Then sets the objects' references from those the class's values
  // name downwards and keeps only those.
  bool FinishClass(size_t i) {
    ClassState& state = classes_[i];
    std::deque<Listed>& listed = state.listed;
    // The objects in id order, as their ids and their places in listed: a
    // small array that sorts and searches faster than the list itself. A
    // rank is a place in it.
    std::vector<std::pair<GUID, size_t>> by_id;
    by_id.reserve(listed.size());
    for (size_t k = 0; k < listed.size(); ++k) by_id.emplace_back(listed[k].id, k);
    std::sort(by_id.begin(), by_id.end(),
              [](const auto& a, const auto& b) { return GuidLess()(a.first, b.first); });
    constexpr size_t kNone = static_cast<size_t>(-1);
    auto find = [&by_id](const GUID& id) -> size_t {
      auto at = std::lower_bound(
          by_id.begin(), by_id.end(), id,
          [](const auto& entry, const GUID& wanted) { return GuidLess()(entry.first, wanted); });
      return at != by_id.end() && Equal(at->first, id) ? static_cast<size_t>(at - by_id.begin())
                                                       : kNone;
    };
    auto object_at = [&](size_t rank) -> Listed& { return listed[by_id[rank].second]; };
    const std::string name = "class " + state.head.name;
    for (size_t k = 1; k < by_id.size(); ++k) {
      if (Equal(by_id[k - 1].first, by_id[k].first)) {
        return Invalid("object " + GuidText(by_id[k].first) + ": its id is used twice");
      }
    }
    // The objects in the order in which their references are set: those
    // the class names first, then what each names in turn.
    std::vector<Listed*> order;
    std::vector<bool> reached(by_id.size(), false);  // by rank
    auto reach = [&](const GUID& id) {
      const size_t k = find(id);
      if (k == kNone) {
        return Invalid(name + ": a reference names object " + GuidText(id) +
                       ", which the class does not list among its objects");
      }
      if (reached[k]) {
        return Invalid(name + ": object " + GuidText(id) +
                       " is named by two references; an object has one owner");
      }
      reached[k] = true;
      order.push_back(&object_at(k));
      return true;
    };
    for (const ValueModel& value : state.head.values) {
      for (const GUID& id : ReferencedIds(value)) {
        if (!reach(id)) return false;
      }
    }
    const size_t roots = order.size();
    for (size_t k = 0; k < order.size(); ++k) {
      for (const ReferenceValue& reference : order[k]->references) {
        for (const GUID& id : reference.ids) {
          if (!IsNullGuid(id) && !reach(id)) return false;
        }
      }
    }
    for (size_t k = 0; k < by_id.size(); ++k) {
      if (reached[k]) continue;
      // An object named from an object that the class does not reach is
      // reported as not reached too, as is a cycle of such objects.
      return Invalid(name + ": object " + GuidText(by_id[k].first) +
                     " is not reached from the class's references, so no store would keep it");
    }
    const ObjectResolver resolve = [&](const GUID& id) -> IzelObject* {
      const size_t k = find(id);
      return k == kNone ? nullptr : object_at(k).object.Get();
    };
    for (Listed* object : order) {
      for (const ReferenceValue& reference : object->references) {
        const HRESULT hr = WriteValue(object->object.Get(), ReferenceModel(reference), resolve);
        if (FailedWith(hr, [&] {
              return "object " + GuidText(object->id) + ": cannot set attribute " +
                     std::to_string(reference.id) + " (" + TypeText(reference.type) + ")";
            })) {
          return false;
        }
      }
    }
    for (size_t k = 0; k < roots; ++k) {
      state.roots.emplace_back(order[k]->id, std::move(order[k]->object));
    }
    std::sort(state.roots.begin(), state.roots.end(),
              [](const auto& a, const auto& b) { return GuidLess()(a.first, b.first); });
    std::deque<Listed>().swap(listed);
    return true;
  }

  // Writes the values of one kind (references or the others); references
  // name objects among roots. holder_name() names the holder in a failure.
  template <class Name>
  bool WriteValues(IzelObject* holder, const Name& holder_name,
                   const std::vector<ValueModel>& values, bool references, const Roots* roots) {
    const ObjectResolver resolve = [roots](const GUID& id) -> IzelObject* {
      if (!roots) return nullptr;
      auto at = std::lower_bound(
          roots->begin(), roots->end(), id,
          [](const auto& entry, const GUID& wanted) { return GuidLess()(entry.first, wanted); });
      return at != roots->end() && Equal(at->first, id) ? at->second.Get() : nullptr;
    };
    for (const ValueModel& value : values) {
      if (IsReference(value.type) != references) continue;
      HRESULT hr = WriteValue(holder, value, resolve);
      if (FailedWith(hr, [&] {
            return holder_name() + ": cannot set attribute " + std::to_string(value.id) + " (" +
                   TypeText(value.type) + ")";
          })) {
        return false;
      }
    }
    return true;
  }

  HRESULT DefineMetaAttribute(IzelClassEx* clazz, const std::string& class_name,
                              const MetaAttributeModel& meta) {
    const std::string where =
        "class " + class_name + ", meta-attribute " + std::to_string(meta.id) + " " + meta.name;
    ComPtr<IzelMetaAttributeEx> ex;
    HRESULT hr = clazz->DefineAttribute(meta.id, Utf16(meta.name).c_str(), meta.type, meta.storage,
                                        meta.version_added, ex.Out());
    // Optional settings are made just when the model has a value for them; a null GUID, zero or
    // false leaves what DefineAttribute set up.
    if (SUCCEEDED(hr) && !IsNullGuid(meta.reference_type)) {
      hr = ex->SetReferenceType(meta.reference_type);
    }
    if (SUCCEEDED(hr) && !IsNullGuid(meta.enumeration_type)) {
      hr = ex->SetEnumerationType(meta.enumeration_type);
    }
    if (SUCCEEDED(hr)) hr = ex->SetDescription(Utf16(meta.description).c_str());
    if (SUCCEEDED(hr) && meta.indexed) hr = ex->SetIndexed(TRUE);
    if (SUCCEEDED(hr) && meta.possibilities) hr = ex->SetPossibilities(meta.possibilities);
    if (SUCCEEDED(hr) && meta.default_id) {
      // With possibilities 4 and default 7, the possibilities are set and the default becomes a
      // note. The build goes on, and the note later makes ImportStore return S_FALSE.
      if (meta.possibilities) {
        Note(where + ": possibilities and default exclude each other; the default " +
             std::to_string(meta.default_id) + " is left out");
      } else {
        hr = ex->SetDefault(meta.default_id);
      }
    }
    // After a failure the loop still runs but makes no more calls, so hr reaches the check below
    // with the original error.
    for (zelClient client : meta.clients) {
      if (SUCCEEDED(hr)) hr = ex->AddClient(client);
    }
    if (Failed(hr, where + ": cannot be defined")) return hr;
    // This comes after the check for failure, so the note is about an attribute that was really
    // defined.
    if (meta.version_removed != -1) {
      Note(where + ": its version removed " + std::to_string(meta.version_removed) +
           " cannot be set through the store's interfaces");
    }
    return S_OK;
  }

  void Note(const std::string& text) { notes_->push_back(text); }

  const std::string index_;  // for messages: where the store is meant to be
  std::vector<std::string>* notes_;
  Failure* failure_;
  Expected* expected_;
  bool failed_ = false;
  bool final_ = false;  // the source has handed on everything
  StoreModel header_;
  ComPtr<IzelStorageEx> storage_;
  ComPtr<IzelObjectCreation> creation_;
  std::deque<ClassState> classes_;
  size_t current_ = 0;  // the class whose objects are being handed on
  std::map<GUID, size_t, GuidLess> by_id_;
  std::map<std::string, size_t> by_name_;
  std::set<GUID, GuidLess> outside_;  // classes of the base storages seen so far
  // Objects whose class is not defined yet, with their owner's index.
  std::map<GUID, std::vector<std::pair<size_t, ObjectModel>>, GuidLess> waiting_;
};

}  // namespace

namespace {

// Holds back SIGINT, SIGTERM and SIGHUP from the time the store's directory
// is made until the store is in place or that directory is removed, so
// that an interrupted import leaves no part of a store behind; a signal
// that came meanwhile takes effect once the holder is gone. The tool runs
// no other thread then, so holding them on this one holds them for the
// process.
class HeldSignals {
 public:
  HeldSignals() {
    sigemptyset(&held_);
    for (int signal : kHeld) sigaddset(&held_, signal);
    pthread_sigmask(SIG_BLOCK, &held_, &before_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // One of them came while held (not one that the caller held already).
  bool Came() const {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal : kHeld) {
      if (sigismember(&pending, signal) == 1 && sigismember(&before_, signal) != 1) return true;
    }
    return false;
  }

 private:
  static constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP};
  sigset_t held_;
  sigset_t before_;
};

bool IsWorkingDirectory(const std::string& dir) {
  std::error_code error;
  return std::filesystem::equivalent(dir, ".", error);
}

}  // namespace

std::string PlaceOf(const std::string& dir) {
  const std::filesystem::path path(dir);
  std::filesystem::path last;
  for (const std::filesystem::path& part : path) {
    if (!part.empty()) last = part;  // a trailing slash gives an empty last part
  }
  std::error_code error;
  std::string place;
  if (last == "." || last == "..") {
    place = std::filesystem::absolute(path, error).lexically_normal().string();
  } else if (std::filesystem::is_symlink(std::filesystem::symlink_status(
                 dir.substr(0, dir.find_last_not_of('/') + 1), error))) {
    // A rename would replace the link, not the directory it names.
    place = std::filesystem::canonical(path, error).string();
  } else {
    return dir;
  }
  if (error) return dir;
  while (place.size() > 1 && place.back() == '/') place.pop_back();
  return place;
}

// Trailing slashes are dropped first, so "out", "out/" and "out//" all give "out/index.xml".
std::string IndexPathIn(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/index.xml";
}

HRESULT ImportStore(const StoreSource& source, const WantedObjects& wanted, const std::string& dir,
                    std::vector<std::string>* differences, Failure* failure) {
  Expected expected;
  std::vector<std::string> notes;
  // Once saved, the built store is let go of on a thread of its own while
  // this one reads the new store back: the two are storages of their own,
  // which may be used from two threads at once, and releasing a large store
  // takes about as long as reading a third of it.
  std::thread release;
  struct Joiner {
    std::thread& thread;
    ~Joiner() {
      if (thread.joinable()) thread.join();
    }
  } joiner{release};
  {
    auto built = std::make_unique<Importer>(dir, &notes, failure, &expected);
    Importer& importer = *built;
    if (!source(&importer)) return importer.failed() ? failure->status : E_ABORT;
    HRESULT hr = importer.Finish();
    if (FAILED(hr)) return hr;
    hr = PrepareEmptyDirectory(dir, failure);
    if (FAILED(hr)) return hr;
    // Built beside dir and moved over it; where nothing can be made beside
    // it (a directory that the user may write in a parent that they may
    // not), built in dir itself, as the only place there is. Nor is it
    // moved over the directory the tool runs in: the caller would be left
    // in the empty directory it replaced.
    const std::string place = PlaceOf(dir);
    std::string building;
    Failure unused;
    const HeldSignals held;
    const bool beside =
        !IsWorkingDirectory(place) && SUCCEEDED(MakeDirectoryBeside(place, &building, &unused));
    if (!beside) building = dir;
    hr = importer.Save(IndexPathIn(building));
    // Interrupted: the store is not moved into place, and the signal ends
    // the tool once its directory is gone.
    if (SUCCEEDED(hr) && beside && held.Came()) hr = E_ABORT;
    if (SUCCEEDED(hr) && beside) hr = MoveOverEmptyDirectory(building, place, failure);
    if (FAILED(hr) && beside) {
      RemoveDirectory(building);
      // Failures name the directory the store was meant for.
      failure->what = ReplaceAll(failure->what, building, dir);
      failure->path = ReplaceAll(failure->path, building, dir);
      failure->description = ReplaceAll(failure->description, building, dir);
    }
    if (FAILED(hr)) return hr;
    release = std::thread([built = std::move(built)]() mutable { built.reset(); });
  }

  ComPtr<IzelStorageEx> storage;
  HRESULT hr = OpenStore(IndexPathIn(dir), &storage, failure);
  if (FAILED(hr)) {
    failure->what = "cannot open the new store again";
    return hr;
  }
  ReadBack compare(expected, notes.size());
  ReadOptions options;
  options.sink = &compare;
  options.names = false;
  StoreModel read;
  hr = ReadStore(storage.Get(), options, &read, failure);
  if (FAILED(hr)) return hr;
  *differences = std::move(notes);
  compare.Finish(read, wanted, differences);
  return differences->empty() ? S_OK : S_FALSE;
}

HRESULT ImportStore(const StoreModel& model, const std::string& dir,
                    std::vector<std::string>* differences, Failure* failure) {
  const auto source = [&model](StoreParts* parts) { return FeedStoreModel(model, parts); };
  const auto wanted = [&model](std::map<ObjectPosition, ObjectModel>* objects) {
    for (auto& [at, object] : *objects) {
      if (at.first < model.classes.size() && at.second < model.classes[at.first].objects.size()) {
        object = model.classes[at.first].objects[at.second];
      }
    }
  };
  return ImportStore(source, wanted, dir, differences, failure);
}

namespace {

// Takes the objects at the positions wanted holds from a document read
// again, and stops once it has them all.
class Picker : public StoreParts {
 public:
  explicit Picker(std::map<ObjectPosition, ObjectModel>* wanted)
      : wanted_(wanted), left_(wanted->size()) {}
  bool Header(const StoreModel&) override { return true; }
  bool BeginClass(const ClassModel&) override {
    objects_ = 0;
    return true;
  }
  bool Object(ObjectModel&& object) override {
    auto found = wanted_->find({classes_, objects_++});
    if (found != wanted_->end()) {
      found->second = std::move(object);
      --left_;
    }
    return left_ > 0;
  }
  bool EndClass() override {
    ++classes_;
    return true;
  }

 private:
  std::map<ObjectPosition, ObjectModel>* wanted_;
  size_t left_;
  size_t classes_ = 0;
  size_t objects_ = 0;
};

std::FILE* OpenInput(const std::string& json_file) {
  return json_file == "-" ? stdin : std::fopen(json_file.c_str(), "rb");
}

}  // namespace

int RunImport(const std::string& json_file, const std::string& dir) {
  Failure failure;
  if (json_file != "-" &&
      FAILED(CheckInputFile("cannot open", json_file, InputKind::kStream, &failure))) {
    failure.exit_status = kExitUsageOrIo;
    return ReportFailure(failure);
  }
  std::FILE* input = OpenInput(json_file);
  if (!input) {
    return ReportFailure(MakeFailure("cannot open", json_file, comrt::StatusFromErrno(errno)));
  }
  std::string json_error;
  const auto source = [&](StoreParts* parts) {
    struct stat status = {};
    const size_t total = fstat(fileno(input), &status) == 0 && S_ISREG(status.st_mode)
                             ? static_cast<size_t>(status.st_size)
                             : 0;
    ProgressBar progress("reading JSON", kProgressMinBytes);
    return ReadStoreJson(input, parts, &json_error,
                         [&](size_t bytes) { progress.Update(bytes, total); });
  };
  // A file is read again for the objects that read back differently.
  WantedObjects wanted;
  if (json_file != "-") {
    wanted = [&json_file](std::map<ObjectPosition, ObjectModel>* objects) {
      std::FILE* again = OpenInput(json_file);
      if (!again) return;
      Picker picker(objects);
      std::string unused;
      ReadStoreJson(again, &picker, &unused);
      std::fclose(again);
    };
  }
  std::vector<std::string> differences;
  const HRESULT hr = ImportStore(source, wanted, dir, &differences, &failure);
  if (input != stdin) std::fclose(input);
  if (FAILED(hr) && !json_error.empty()) {
    ReportError("cannot read JSON: " + json_file + ": " + json_error);
    return 1;
  }
  if (FAILED(hr)) return ReportFailure(failure);
  for (const std::string& difference : differences) ReportError("import: " + difference);
  if (hr == S_FALSE) {
    ReportError("import: " + IndexPathIn(dir) +
                " was written but does not read back as the JSON (see above)");
    return 1;
  }
  return WriteOut("created store " + IndexPathIn(dir) + "\n") ? 0 : kExitUsageOrIo;
}

}  // namespace zelxml_tool
