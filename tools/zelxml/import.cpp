// `zelxml import JSON DIR` and the building of a store from a StoreModel.
//
// The order of the steps keeps the orders of the model: each class is
// defined after its base class and gets its meta-attributes at once, so a
// derived class copies its base's value records first, as DefineClass does
// for every store; objects are created before any class-level value is set,
// so they copy initial values and no reference (CreateInstance copies the
// objects that class-level references name); references are set from the
// classes downwards, so that every object is owned (adopted) before its own
// references adopt the objects they name.
#include "import.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "commands.h"
#include "comrt/runtime.h"
#include "dump.h"
#include "file_io.h"
#include "input_files.h"
#include "progress.h"
#include "store_reader.h"
#include "values.h"
#include "zelutils/zelutils.h"
#include "zelxml/enumeration_description.h"
#include "zelxml/object_creation.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

constexpr size_t kMaxDifferences = 20;
// Creating this many objects gets a progress bar.
constexpr size_t kProgressMinObjects = 20000;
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

bool IsReference(zelAttributeType type) {
  return type == zelReferenceType || type == zelReferenceArrayType;
}

// The object ids that a value names (none for other types).
std::vector<GUID> ReferencedIds(const ValueModel& value) {
  if (value.type == zelReferenceType) {
    const GUID& id = std::get<GUID>(value.data);
    return IsNullGuid(id) ? std::vector<GUID>{} : std::vector<GUID>{id};
  }
  std::vector<GUID> ids;
  if (value.type == zelReferenceArrayType) {
    for (const GUID& id : std::get<std::vector<GUID>>(value.data)) {
      if (!IsNullGuid(id)) ids.push_back(id);
    }
  }
  return ids;
}

// Classes in an order in which each comes after its base class, when the
// base is one of the model's; empty with an error on a cycle.
std::vector<const ClassModel*> BaseFirstOrder(const StoreModel& model, std::string* error) {
  std::map<std::string, const ClassModel*> by_name;
  for (const ClassModel& clazz : model.classes) by_name[clazz.name] = &clazz;
  std::vector<const ClassModel*> order;
  std::set<const ClassModel*> placed;
  while (order.size() < model.classes.size()) {
    const size_t before = order.size();
    for (const ClassModel& clazz : model.classes) {
      if (placed.count(&clazz)) continue;
      auto base = by_name.find(clazz.base);
      if (clazz.base.empty() || base == by_name.end() || placed.count(base->second)) {
        order.push_back(&clazz);
        placed.insert(&clazz);
      }
    }
    if (order.size() == before) {
      *error = "the base classes of the remaining classes form a cycle";
      return {};
    }
  }
  return order;
}

bool ValidateValues(const std::vector<ValueModel>& values, const std::string& where,
                    std::string* error) {
  std::set<ULONG> ids;
  for (const ValueModel& value : values) {
    if (!ids.insert(value.id).second) {
      *error = where + ": attribute " + std::to_string(value.id) + " has two values";
      return false;
    }
  }
  return true;
}

bool ValidateClassObjects(const ClassModel& clazz, std::string* error) {
  std::map<GUID, const ObjectModel*, GuidLess> listed;
  for (const ObjectModel& object : clazz.objects) listed[object.id] = &object;
  std::map<GUID, int, GuidLess> reached;
  std::vector<const ValueModel*> references;
  for (const ValueModel& value : clazz.values) references.push_back(&value);
  for (const ObjectModel& object : clazz.objects) {
    for (const ValueModel& value : object.values) references.push_back(&value);
  }
  for (const ValueModel* value : references) {
    for (const GUID& id : ReferencedIds(*value)) {
      if (!listed.count(id)) {
        *error = "class " + clazz.name + ": a reference names object " + GuidText(id) +
                 ", which the class does not list among its objects";
        return false;
      }
      if (++reached[id] > 1) {
        *error = "class " + clazz.name + ": object " + GuidText(id) +
                 " is named by two references; an object has one owner";
        return false;
      }
    }
  }
  // Every listed object must hang from the class's own values, directly or
  // through other objects; otherwise the store would not save it.
  std::set<GUID, GuidLess> from_class;
  std::vector<GUID> pending;
  for (const ValueModel& value : clazz.values) {
    for (const GUID& id : ReferencedIds(value)) pending.push_back(id);
  }
  while (!pending.empty()) {
    const GUID id = pending.back();
    pending.pop_back();
    if (!from_class.insert(id).second) continue;
    for (const ValueModel& value : listed[id]->values) {
      for (const GUID& next : ReferencedIds(value)) pending.push_back(next);
    }
  }
  for (const ObjectModel& object : clazz.objects) {
    if (!from_class.count(object.id)) {
      *error = "class " + clazz.name + ": object " + GuidText(object.id) +
               " is not reached from the class's references, so no store would keep it";
      return false;
    }
  }
  return true;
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

// Compares the new store, as it is read back, with the model: the header,
// then each class and each object with the model's at the same place, so
// that neither side is held as a whole JSON tree.
class ReadBack : public StoreSink {
 public:
  ReadBack(const StoreModel& model, std::vector<std::string>* differences)
      : model_(model), differences_(differences) {}

  void BeginClasses(const StoreModel& store, size_t) override {
    DiffJson(StoreToJson(Header(model_)), StoreToJson(Header(store)), "", differences_);
  }
  void BeginClass(const ClassModel& clazz) override {
    objects_ = 0;
    const size_t i = classes_;
    if (i >= model_.classes.size()) return;
    ClassModel wanted = model_.classes[i];
    wanted.objects.clear();
    DiffJson(ClassJsonOf(wanted), ClassJsonOf(clazz), Path(), differences_);
  }
  void Object(const ClassModel&, const ObjectModel& object) override {
    const size_t j = objects_++;
    if (classes_ >= model_.classes.size() || j >= model_.classes[classes_].objects.size()) return;
    DiffJson(ObjectJsonOf(model_.classes[classes_].objects[j]), ObjectJsonOf(object),
             Path() + ".objects[" + std::to_string(j) + "]", differences_);
  }
  void EndClass(const ClassModel& clazz) override {
    if (classes_ < model_.classes.size()) {
      CompareCounts(model_.classes[classes_].objects.size(), clazz.object_count,
                    Path() + ".objects");
    }
    ++classes_;
  }
  // After the reading: the number of classes.
  void Finish(const StoreModel& read) {
    CompareCounts(model_.classes.size(), read.classes.size(), "classes");
  }

 private:
  static StoreModel Header(const StoreModel& store) {
    StoreModel header;
    header.id = store.id;
    header.version = store.version;
    header.generator = store.generator;
    header.base_storages = store.base_storages;
    header.enumerations = store.enumerations;
    return header;
  }
  // A class's members other than its objects, and an object, as the
  // document holds them.
  static Json ClassJsonOf(const ClassModel& clazz) {
    StoreModel store;
    store.classes.push_back(clazz);
    store.classes.back().objects.clear();
    return StoreToJson(store)["classes"][0];
  }
  static Json ObjectJsonOf(const ObjectModel& object) {
    TemporaryStoreModel store;
    store.objects.push_back(object);
    return TemporaryStoreToJson(store)["objects"][0];
  }
  std::string Path() const { return "classes[" + std::to_string(classes_) + "]"; }
  void CompareCounts(size_t wanted, size_t got, const std::string& path) {
    if (wanted != got && differences_->size() < kMaxDifferences) {
      differences_->push_back(path + ": the JSON has " + std::to_string(wanted) +
                              " elements, the new store " + std::to_string(got));
    }
  }

  const StoreModel& model_;
  std::vector<std::string>* differences_;
  size_t classes_ = 0;
  size_t objects_ = 0;
};

class Importer {
 public:
  Importer(const StoreModel& model, const std::string& dir, std::vector<std::string>* notes,
           Failure* failure)
      : model_(model), index_(IndexPathIn(dir)), notes_(notes), failure_(failure) {}

  HRESULT Build() {
    HRESULT hr = CreateStorage(&storage_);
    if (Failed(hr, "cannot create a storage")) return hr;
    hr = SetStorageFields();
    if (SUCCEEDED(hr)) hr = AddBaseStorages();
    if (SUCCEEDED(hr)) hr = DefineEnumerations();
    if (SUCCEEDED(hr)) hr = DefineClasses();
    if (SUCCEEDED(hr)) hr = CreateObjects();
    if (SUCCEEDED(hr)) hr = SetValues();
    if (FAILED(hr)) return hr;
    comrt::ComPtr<IPersistFile> file;
    hr = storage_.As(&file);
    if (SUCCEEDED(hr)) {
      ClearErrorInfo();
      hr = file->Save(Utf16(index_).c_str(), TRUE);
    }
    if (Failed(hr, "cannot save the new store")) {
      // An output that cannot be written; E_INVALIDARG is the store that
      // the JSON describes, refused as a whole (a class whose file would be
      // the index).
      if (hr != E_INVALIDARG) failure_->exit_status = kExitUsageOrIo;
      return hr;
    }
    return S_OK;
  }

 private:
  bool Failed(HRESULT hr, const std::string& what) {
    if (SUCCEEDED(hr)) return false;
    *failure_ = MakeFailure(what, index_, hr);
    return true;
  }

  HRESULT SetStorageFields() {
    HRESULT hr = storage_->SetID(model_.id);
    if (SUCCEEDED(hr)) hr = storage_->SetVersion(model_.version);
    if (Failed(hr, "cannot set the storage id and version")) return hr;
    ComPtr<IzelGeneratorInfo> generator;
    hr = storage_->QueryInterface(IID_IzelGeneratorInfo, generator.OutVoid());
    const GeneratorModel& g = model_.generator;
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
    Failure open_failure;
    HRESULT hr = OpenStore(base_model.file, base, &open_failure);
    if (SUCCEEDED(hr)) return hr;
    ComPtr<IzelStorageRegistrar> registrar;
    zelStorageRecord record = {};
    if (SUCCEEDED(zelGetRegistrar(registrar.Out())) &&
        SUCCEEDED(registrar->LookupStorage(base_model.id, &record))) {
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
    for (const BaseStorageModel& base_model : model_.base_storages) {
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
    for (const EnumerationModel& model : model_.enumerations) {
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

  HRESULT BaseClassId(const ClassModel& clazz, GUID* id) {
    *id = GUID_NULL;
    if (clazz.base.empty()) return S_OK;
    for (const ClassModel& other : model_.classes) {
      if (other.name == clazz.base) {
        *id = other.id;
        return S_OK;
      }
    }
    ComPtr<IzelClassEx> base;
    HRESULT hr = storage_->GetClassByName(Utf16(clazz.base).c_str(), base.Out());
    if (SUCCEEDED(hr)) hr = base->GetID(id);
    Failed(hr, "class " + clazz.name + ": no class named " + clazz.base +
                   " in the JSON or its base storages");
    return hr;
  }

  HRESULT DefineMetaAttribute(IzelClassEx* clazz, const std::string& class_name,
                              const MetaAttributeModel& meta) {
    const std::string where =
        "class " + class_name + ", meta-attribute " + std::to_string(meta.id) + " " + meta.name;
    ComPtr<IzelMetaAttributeEx> ex;
    HRESULT hr = clazz->DefineAttribute(meta.id, Utf16(meta.name).c_str(), meta.type, meta.storage,
                                        meta.version_added, ex.Out());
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
      if (meta.possibilities) {
        Note(where + ": possibilities and default exclude each other; the default " +
             std::to_string(meta.default_id) + " is left out");
      } else {
        hr = ex->SetDefault(meta.default_id);
      }
    }
    for (zelClient client : meta.clients) {
      if (SUCCEEDED(hr)) hr = ex->AddClient(client);
    }
    if (Failed(hr, where + ": cannot be defined")) return hr;
    if (meta.version_removed != -1) {
      Note(where + ": its version removed " + std::to_string(meta.version_removed) +
           " cannot be set through the store's interfaces");
    }
    return S_OK;
  }

  HRESULT DefineClasses() {
    std::string error;
    const std::vector<const ClassModel*> order = BaseFirstOrder(model_, &error);
    for (const ClassModel* model : order) {
      GUID base_id = GUID_NULL;
      HRESULT hr = BaseClassId(*model, &base_id);
      if (FAILED(hr)) return hr;
      ComPtr<IzelClassEx> clazz;
      hr = storage_->DefineClass(model->id, model->neo_id, Utf16(model->name).c_str(), base_id,
                                 model->version_added, clazz.Out());
      if (SUCCEEDED(hr)) hr = clazz->SetDescription(Utf16(model->description).c_str());
      if (SUCCEEDED(hr) && model->generate_upgrade_code) {
        ComPtr<IzelUpgradeCode> upgrade;
        hr = clazz->QueryInterface(IID_IzelUpgradeCode, upgrade.OutVoid());
        if (SUCCEEDED(hr)) hr = upgrade->SetGenerateUpgradeCode(1);
      }
      if (Failed(hr, "cannot define class " + model->name)) return hr;
      if (model->version_removed != -1) {
        Note("class " + model->name + ": its version removed " +
             std::to_string(model->version_removed) +
             " cannot be set through the store's interfaces");
      }
      for (const MetaAttributeModel& meta : model->meta_attributes) {
        hr = DefineMetaAttribute(clazz.Get(), model->name, meta);
        if (FAILED(hr)) return hr;
      }
      classes_[model->id] = clazz;
    }
    return S_OK;
  }

  // Each object gets its id from the model as it is created, so the class
  // files are written as the module writes any store: objects in id order.
  HRESULT CreateObjects() {
    ComPtr<IzelObjectCreation> creation;
    HRESULT hr = storage_.As(&creation);
    if (Failed(hr, "the module cannot create objects with given ids")) return hr;
    size_t total = 0, done = 0;
    for (const ClassModel& clazz : model_.classes) total += clazz.objects.size();
    ProgressBar progress("creating objects", kProgressMinObjects);
    for (const ClassModel& clazz : model_.classes) {
      for (const ObjectModel& object : clazz.objects) {
        progress.Step(++done, total);
        ComPtr<IzelObject> instance;
        hr = creation->CreateInstanceWithID(object.class_id, object.id, instance.Out());
        if (Failed(hr, "class " + clazz.name + ": cannot create object " + GuidText(object.id) +
                           " of class " + GuidText(object.class_id))) {
          return hr;
        }
        objects_[object.id] = std::move(instance);
      }
    }
    return S_OK;
  }

  HRESULT WriteValues(IzelObject* holder, const std::string& holder_name,
                      const std::vector<ValueModel>& values, bool references) {
    const ObjectResolver resolve = [this](const GUID& id) -> IzelObject* {
      auto found = objects_.find(id);
      return found == objects_.end() ? nullptr : found->second.Get();
    };
    for (const ValueModel& value : values) {
      if (IsReference(value.type) != references) continue;
      HRESULT hr = WriteValue(holder, value, resolve);
      if (Failed(hr, holder_name + ": cannot set attribute " + std::to_string(value.id) + " (" +
                         TypeText(value.type) + ")")) {
        return hr;
      }
    }
    return S_OK;
  }

  HRESULT SetValues() {
    std::map<GUID, const ObjectModel*, GuidLess> object_models;
    for (const ClassModel& clazz : model_.classes) {
      for (const ObjectModel& object : clazz.objects) object_models[object.id] = &object;
    }
    for (const auto& [id, object] : object_models) {
      HRESULT hr = WriteValues(objects_[id].Get(), "object " + GuidText(id), object->values, false);
      if (FAILED(hr)) return hr;
    }
    for (const ClassModel& clazz : model_.classes) {
      IzelClassEx* instance = classes_[clazz.id].Get();
      HRESULT hr = WriteValues(instance, "class " + clazz.name, clazz.values, false);
      if (SUCCEEDED(hr)) hr = WriteValues(instance, "class " + clazz.name, clazz.values, true);
      if (FAILED(hr)) return hr;
      // The objects the class now owns set their references in turn.
      std::vector<GUID> pending;
      for (const ValueModel& value : clazz.values) {
        for (const GUID& id : ReferencedIds(value)) pending.push_back(id);
      }
      for (size_t i = 0; i < pending.size(); ++i) {
        const ObjectModel& object = *object_models[pending[i]];
        hr = WriteValues(objects_[object.id].Get(), "object " + GuidText(object.id), object.values,
                         true);
        if (FAILED(hr)) return hr;
        for (const ValueModel& value : object.values) {
          for (const GUID& id : ReferencedIds(value)) pending.push_back(id);
        }
      }
    }
    return S_OK;
  }

  void Note(const std::string& text) { notes_->push_back(text); }

  const StoreModel& model_;
  const std::string index_;
  std::vector<std::string>* notes_;
  Failure* failure_;
  ComPtr<IzelStorageEx> storage_;
  std::map<GUID, ComPtr<IzelClassEx>, GuidLess> classes_;
  std::map<GUID, ComPtr<IzelObject>, GuidLess> objects_;  // by wanted id
};

}  // namespace

namespace {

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
  if (last != "." && last != "..") return dir;
  std::error_code error;
  std::string place = std::filesystem::absolute(path, error).lexically_normal().string();
  if (error) return dir;
  while (place.size() > 1 && place.back() == '/') place.pop_back();
  return place;
}

std::string IndexPathIn(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/index.xml";
}

bool ValidateModel(const StoreModel& model, std::string* error) {
  std::set<GUID, GuidLess> class_ids, object_ids, enumeration_ids;
  std::set<std::string> class_names, enumeration_names;
  if (IsNullGuid(model.id)) {
    *error = "storage.id: a store needs a storage id other than the null GUID";
    return false;
  }
  for (const EnumerationModel& enumeration : model.enumerations) {
    if (!enumeration_ids.insert(enumeration.id).second ||
        !enumeration_names.insert(enumeration.name).second) {
      *error = "enumeration " + enumeration.name + ": its id or name is used twice";
      return false;
    }
  }
  for (const ClassModel& clazz : model.classes) {
    if (IsNullGuid(clazz.id) || !class_ids.insert(clazz.id).second ||
        !class_names.insert(clazz.name).second) {
      *error = "class " + clazz.name + ": its id is null or its id or name is used twice";
      return false;
    }
    std::set<ULONG> meta_ids;
    for (const MetaAttributeModel& meta : clazz.meta_attributes) {
      if (!meta_ids.insert(meta.id).second) {
        *error = "class " + clazz.name + ": meta-attribute " + std::to_string(meta.id) +
                 " is defined twice";
        return false;
      }
    }
    if (!ValidateValues(clazz.values, "class " + clazz.name, error)) return false;
    for (const ObjectModel& object : clazz.objects) {
      if (IsNullGuid(object.id) || !object_ids.insert(object.id).second) {
        *error = "object " + GuidText(object.id) + ": its id is null or used twice";
        return false;
      }
      if (!ValidateValues(object.values, "object " + GuidText(object.id), error)) return false;
    }
    if (!ValidateClassObjects(clazz, error)) return false;
  }
  return !BaseFirstOrder(model, error).empty() || model.classes.empty();
}

HRESULT ImportStore(const StoreModel& model, const std::string& dir,
                    std::vector<std::string>* differences, Failure* failure) {
  std::string error;
  if (!ValidateModel(model, &error)) {
    *failure = Failure{"the store cannot be built: " + error, "", E_INVALIDARG, ""};
    return E_INVALIDARG;
  }
  HRESULT hr = PrepareEmptyDirectory(dir, failure);
  if (FAILED(hr)) return hr;
  // Built beside dir and moved over it; where nothing can be made beside it
  // (a directory that the user may write in a parent that they may not),
  // built in dir itself, as the only place there is.
  // Nor is it moved over the directory the tool runs in: the caller would
  // be left in the empty directory it replaced.
  const std::string place = PlaceOf(dir);
  std::string building;
  Failure unused;
  const bool beside =
      !IsWorkingDirectory(place) && SUCCEEDED(MakeDirectoryBeside(place, &building, &unused));
  if (!beside) building = dir;
  std::vector<std::string> notes;
  hr = Importer(model, building, &notes, failure).Build();
  if (SUCCEEDED(hr) && beside) hr = MoveOverEmptyDirectory(building, place, failure);
  if (FAILED(hr)) {
    if (beside) {
      RemoveDirectory(building);
      // Failures name the directory the store was meant for.
      failure->what = ReplaceAll(failure->what, building, dir);
      failure->path = ReplaceAll(failure->path, building, dir);
      failure->description = ReplaceAll(failure->description, building, dir);
    }
    return hr;
  }

  ComPtr<IzelStorageEx> storage;
  hr = OpenStore(IndexPathIn(dir), &storage, failure);
  if (FAILED(hr)) {
    failure->what = "cannot open the new store again";
    return hr;
  }
  *differences = std::move(notes);
  ReadBack compare(model, differences);
  ReadOptions options;
  options.sink = &compare;
  StoreModel read;
  hr = ReadStore(storage.Get(), options, &read, failure);
  if (FAILED(hr)) return hr;
  compare.Finish(read);
  return differences->empty() ? S_OK : S_FALSE;
}

int RunImport(const std::string& json_file, const std::string& dir) {
  std::string text;
  Failure failure;
  if (json_file != "-" &&
      FAILED(CheckInputFile("cannot open", json_file, InputKind::kStream, &failure))) {
    failure.exit_status = kExitUsageOrIo;
    return ReportFailure(failure);
  }
  if (FAILED(ReadFileText(json_file, &text, &failure))) {
    return ReportFailure(failure);
  }
  // The text and its JSON tree are let go before the store is built.
  if (!JsonNestsAtMost(text, kMaxJsonNesting)) {
    ReportError("cannot read JSON: " + json_file + ": arrays and objects nest deeper than " +
                std::to_string(kMaxJsonNesting) + " levels, which no store's JSON does");
    return 1;
  }
  StoreModel model;
  {
    Json json;
    try {
      json = Json::parse(text);
    } catch (const Json::exception& e) {
      // A syntax error, or a number beyond a double (out_of_range).
      ReportError("cannot read JSON: " + json_file + ": " + e.what());
      return 1;
    }
    std::string().swap(text);
    std::string error;
    if (!StoreFromJson(json, &model, &error)) {
      ReportError("cannot read JSON: " + json_file + ": " + error);
      return 1;
    }
  }
  std::vector<std::string> differences;
  const HRESULT hr = ImportStore(model, dir, &differences, &failure);
  if (FAILED(hr)) {
    return ReportFailure(failure);
  }
  for (const std::string& difference : differences) ReportError("import: " + difference);
  if (hr == S_FALSE) {
    ReportError("import: " + IndexPathIn(dir) +
                " was written but does not read back as the JSON (see above)");
    return 1;
  }
  return WriteOut("created store " + IndexPathIn(dir) + "\n") ? 0 : kExitUsageOrIo;
}

}  // namespace zelxml_tool
