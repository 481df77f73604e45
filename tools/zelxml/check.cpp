// `zelxml check INDEX`: loads every class of a store and reports, one line
// each with the file and the reason: what the index could not give (a
// missing section, an item that names no class), class files that are missing or fail
// to load, elements of class files that were skipped (objects of unknown
// classes and repeated object ids among them, as the classes' load reports
// tell), values that cannot be read (references that name no owned object
// among them), what only the whole store shows (store_findings.h), and base
// storages that cannot be loaded. Exit status 0 when clean, 1 with problems,
// 2 when the store cannot be opened.
//
// What the classes' files could not give comes from the store reader
// (store_reader.h). The store is not saved afterwards.
#include "commands.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "dump.h"
#include "module_client.h"
#include "progress.h"
#include "store_findings.h"
#include "store_reader.h"
#include "zelxml/load_report.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

// The progress bar appears from this many classes on.
constexpr size_t kProgressMinClasses = 20;

class Checker {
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
    const HRESULT read = ReadStore(storage.Get(), options, &store, &failure);
    progress.Clear();
    if (FAILED(read)) {
      ReportFailure(failure);
      return kExitUsageOrIo;
    }
    for (const ClassModel& clazz : store.classes) CheckClass(clazz);
    for (std::string& line : StoreFindings(storage.Get(), index_, store)) problems_.push_back(line);
    return Finish(&store);
  }

 private:
  void Problem(const std::string& file, const std::string& text) {
    problems_.push_back(file + ": " + text);
  }

  void CheckValues(const std::string& file, const std::string& holder,
                   const std::vector<ValueModel>& values) {
    for (const ValueModel& value : values) {
      if (value.error.empty()) continue;
      std::string attribute = std::to_string(value.id);
      if (!value.name.empty()) attribute += " " + value.name;
      Problem(file, holder + ", attribute " + attribute + ": " + value.error);
    }
  }

  void CheckClass(const ClassModel& clazz) {
    for (const std::string& line : clazz.skipped) problems_.push_back(line);
    for (const std::string& error : clazz.errors) {
      Problem(clazz.file, "class " + clazz.name + ": " + error);
    }
    CheckValues(clazz.file, "class " + clazz.name, clazz.values);
    for (const ObjectModel& object : clazz.objects) {
      const std::string holder = "object " + GuidText(object.id);
      if (!object.error.empty()) Problem(clazz.file, holder + ": " + object.error);
      CheckValues(clazz.file, holder, object.values);
    }
  }

  int Finish(const StoreModel* store = nullptr) {
    std::string out;
    for (const std::string& problem : problems_) out += problem + "\n";
    if (problems_.empty() && store) {
      size_t objects = 0;
      for (const ClassModel& clazz : store->classes) objects += clazz.objects.size();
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
  std::vector<std::string> problems_;
};

}  // namespace

int RunCheck(const std::string& index) { return Checker(index).Run(); }

}  // namespace zelxml_tool
