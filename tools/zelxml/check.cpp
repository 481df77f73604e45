// `zelxml check INDEX`: loads every class of a store and reports, one line
// each with the file and the reason: what the index could not give (a
// missing section, an item that names no class), class files that are missing or fail
// to load, elements of class files that were skipped (objects of unknown
// classes and repeated object ids among them, as the classes' load reports
// tell), values that cannot be read (references that name no owned object
// among them), base storages that cannot be loaded, and what the store
// holds but does not fit its schema: reference and enumeration types that
// name nothing, an id that is a class's and an enumeration's, references to
// objects of another class, and numbers that are no member of their
// enumeration. Exit status 0 when clean, 1 with problems, 2 when the store
// cannot be opened.
//
// What the classes' files could not give comes from the store reader
// (store_reader.h). The store is not saved afterwards.
#include <memory>

#include "commands.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "dump.h"
#include "module_client.h"
#include "progress.h"
#include "store_reader.h"
#include "zelxml/load_report.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

// The progress bar appears from this many classes on.
constexpr size_t kProgressMinClasses = 20;
// And within a class, from this many objects on.
constexpr size_t kProgressMinObjects = 20000;

// Reads the store with itself as the sink, so that it keeps the problems
// it finds and no object.
class Checker : public StoreSink {
 public:
  explicit Checker(std::string index) : index_(std::move(index)) {}

  int Run() {
    ComPtr<IzelStorageEx> storage;
    Failure failure;
    bool base_failed = false;
    if (FAILED(OpenStore(index_, &storage, &failure, &base_failed))) {
      if (!base_failed) return ReportFailure(failure);
      Problem(index_, FailureLine(failure));
      return Finish();
    }

    // What the index itself could not give (a missing section, say).
    ReportLines(storage.Get(), &problems_);

    StoreModel store;
    ReadOptions options;
    ProgressBar progress("reading classes", kProgressMinClasses);
    options.progress = [&](size_t done, size_t total) { progress.Update(done, total); };
    options.sink = this;
    options.findings = true;
    storage_ = storage.Get();
    const HRESULT read = ReadStore(storage.Get(), options, &store, &failure);
    progress.Clear();
    if (FAILED(read)) {
      ReportFailure(failure);
      return kExitUsageOrIo;
    }
    return Finish(&store);
  }

 private:
  void Problem(const std::string& file, const std::string& text) {
    problems_.push_back(file + ": " + text);
  }

  void CheckValues(const std::string& file, const std::string& holder,
                   const std::vector<ValueModel>& values) {
    for (const ValueModel& value : values) {
      for (const std::string* text : {&value.error, &value.finding}) {
        if (text->empty()) continue;
        std::string attribute = std::to_string(value.id);
        if (!value.name.empty()) attribute += " " + value.name;
        Problem(file, holder + ", attribute " + attribute + ": " + *text);
      }
    }
  }

  bool IsClassId(const GUID& id) {
    ComPtr<IzelClass> clazz;
    return SUCCEEDED(storage_->GetClass(id, clazz.Out()));
  }
  bool IsEnumerationId(const GUID& id) {
    ComPtr<IzelEnumerationEx> enumeration;
    return SUCCEEDED(storage_->GetEnumeration(id, enumeration.Out()));
  }

  // The types that a class's meta-attributes name, against what the store
  // holds.
  void CheckSchema(const ClassModel& clazz) {
    const std::string holder = "class " + clazz.name;
    for (const MetaAttributeModel& meta : clazz.meta_attributes) {
      const std::string attribute =
          holder + ", meta-attribute " + std::to_string(meta.id) + " " + meta.name + ": its ";
      if (!IsNullGuid(meta.reference_type) && !IsClassId(meta.reference_type)) {
        Problem(clazz.file, attribute + "reference type " + GuidText(meta.reference_type) +
                                " names no class of the store");
      }
      if (!IsNullGuid(meta.enumeration_type) && !IsEnumerationId(meta.enumeration_type)) {
        Problem(clazz.file, attribute + "enumeration type " + GuidText(meta.enumeration_type) +
                                " names no enumeration of the store");
      }
    }
  }

  void BeginClasses(const StoreModel& store, size_t) override {
    for (const EnumerationModel& enumeration : store.enumerations) {
      if (IsClassId(enumeration.id)) {
        Problem(index_, "enumeration " + enumeration.name + ": its id " + GuidText(enumeration.id) +
                            " is a class's too");
      }
    }
  }
  void BeginClass(const ClassModel& clazz) override {
    objects_ = 0;
    object_progress_ = std::make_unique<ProgressBar>("checking " + clazz.name, kProgressMinObjects);
    for (const std::string& line : clazz.skipped) problems_.push_back(line);
    for (const std::string& error : clazz.errors) {
      Problem(clazz.file, "class " + clazz.name + ": " + error);
    }
    CheckSchema(clazz);
    CheckValues(clazz.file, "class " + clazz.name, clazz.values);
  }
  void Object(const ClassModel& clazz, const ObjectModel& object) override {
    object_progress_->Step(++objects_, clazz.object_count);
    const std::string holder = "object " + GuidText(object.id);
    if (!object.error.empty()) Problem(clazz.file, holder + ": " + object.error);
    CheckValues(clazz.file, holder, object.values);
  }
  void EndClass(const ClassModel&) override { object_progress_.reset(); }

  int Finish(const StoreModel* store = nullptr) {
    std::string out;
    for (const std::string& problem : problems_) out += problem + "\n";
    if (problems_.empty() && store) {
      size_t objects = 0;
      for (const ClassModel& clazz : store->classes) objects += clazz.object_count;
      out += index_ + ": no problems (" + Counted(store->classes.size(), "class", "classes") +
             ", " + Counted(objects, "object", "objects") + ", " +
             Counted(store->enumerations.size(), "enumeration", "enumerations") + ")\n";
    } else {
      out += Counted(problems_.size(), "problem", "problems") + " found in " + index_ + "\n";
    }
    if (!WriteOut(out)) return kExitUsageOrIo;
    return problems_.empty() ? 0 : kExitProblems;
  }

  std::string index_;
  IzelStorageEx* storage_ = nullptr;  // the store being read, while Run reads it
  std::vector<std::string> problems_;
  size_t objects_ = 0;                            // of the current class
  std::unique_ptr<ProgressBar> object_progress_;  // for a class with many objects
};

}  // namespace

int RunCheck(const std::string& index) { return Checker(index).Run(); }

}  // namespace zelxml_tool
