// `zelxml check INDEX`: loads every class of a store and reports, one line
// each with the file and the reason: what the index could not give (a
// missing section, an item that names no class), class files that are missing or fail
// to load, elements of class files that were skipped (objects of unknown
// classes and repeated object ids among them, as the classes' load reports
// tell), values that cannot be read (references that name no owned object
// among them), and base storages that cannot be loaded. Exit status 0 when clean, 1 with problems,
// 2 when the store cannot be opened.
//
// The lazy load of a class keeps its failure to itself (the class then
// stays empty), so for a class whose report names its file as unreadable
// the check loads the file once more through the class's IPersistFile, to
// learn the status and the error object. The store is not saved afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

constexpr int kProblemsFound = 1;
constexpr int kCannotOpen = 2;
// The progress bar appears from this many classes on.
constexpr size_t kProgressMinClasses = 20;

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// S_OK for a regular file that may be read, otherwise the errno status.
HRESULT ReadableFileStatus(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return comrt::StatusFromErrno(errno);
  struct stat info;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular ? S_OK : comrt::StatusFromErrno(EISDIR);
}

// Whether a failed Load of an index file that exists failed on one of its
// base storages: the file is missing or unreadable although the index is
// not, or the parser's complaint names another file than the index.
bool IsBaseStorageFailure(const std::string& index, const Failure& failure) {
  if (failure.status == HRESULT_FILE_NOT_FOUND || failure.status == HRESULT_PATH_NOT_FOUND ||
      failure.status == E_ACCESSDENIED) {
    return true;
  }
  if (failure.status != HRESULT_INVALID_DATA) return false;
  std::string full;
  if (FAILED(comrt::GetFullPath(index, &full))) full = index;
  return failure.description.find(full) == std::string::npos;
}

class Checker {
 public:
  explicit Checker(std::string index) : index_(std::move(index)) {}

  int Run() {
    // A failed load of an index that can be read is told apart below.
    const HRESULT readable = ReadableFileStatus(index_);
    if (FAILED(readable)) {
      ReportFailure(Failure{"cannot open store", index_, readable, ""});
      return kCannotOpen;
    }
    ComPtr<IzelStorageEx> storage;
    Failure failure;
    if (FAILED(OpenStore(index_, &storage, &failure))) {
      if (!IsBaseStorageFailure(index_, failure)) {
        ReportFailure(failure);
        return kCannotOpen;
      }
      failure.what = "a base storage cannot be loaded";
      failure.path.clear();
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
      return kCannotOpen;
    }
    CheckClassFiles(storage.Get(), store);
    for (const ClassModel& clazz : store.classes) CheckClass(clazz);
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
    if (!IsRegularFile(clazz.file)) {
      Problem(clazz.file, "the file of class " + clazz.name + " is missing");
    }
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

  // The entries of a class's load report; false when the class has none to
  // give (a module without the report).
  static bool ReportLines(IUnknown* loaded, std::vector<std::string>* lines) {
    ComPtr<IzelLoadReport> report;
    if (FAILED(loaded->QueryInterface(IID_IzelLoadReport, report.OutVoid()))) return false;
    ULONG total = 0;
    if (FAILED(report->GetSkippedElements(0, nullptr, &total))) return false;
    std::vector<LPOLESTR> texts(total, nullptr);
    ULONG fetched = 0;
    if (total > 0 && FAILED(report->GetSkippedElements(total, texts.data(), &fetched))) {
      return false;
    }
    for (LPOLESTR text : texts) {
      lines->push_back(text ? Utf8(text) : std::string());
      CoTaskMemFree(text);
    }
    return true;
  }

  // Loads the class file once more to learn why it cannot be loaded; false
  // when it loads.
  static bool LoadFailureLine(IzelClassEx* clazz, const std::string& file, std::string* line) {
    ComPtr<IPersistFile> persist;
    HRESULT hr = clazz->QueryInterface(IID_IPersistFile, persist.OutVoid());
    if (SUCCEEDED(hr)) {
      ClearErrorInfo();
      hr = persist->Load(Utf16(file).c_str(), 0);
    }
    if (SUCCEEDED(hr)) return false;
    *line = file + ": " + FailureLine(MakeFailure("the class file cannot be loaded", "", hr));
    return true;
  }

  void CheckClassFiles(IzelStorageEx* storage, const StoreModel& store) {
    std::vector<ClassEntry> classes;
    Failure failure;
    if (FAILED(ListOwnClasses(storage, &classes, &failure))) {
      Problem(store.file, FailureLine(failure));
      return;
    }
    for (const ClassEntry& entry : classes) {
      const std::string file = StorageFile(entry.clazz.Get());
      if (!IsRegularFile(file)) continue;  // reported as missing
      std::vector<std::string> lines;
      const bool reported = ReportLines(entry.clazz.Get(), &lines);
      const std::string file_entry = file + ": file: ";
      bool unreadable = !reported;
      for (const std::string& line : lines) {
        if (line.compare(0, file_entry.size(), file_entry) == 0) {
          unreadable = true;
        } else {
          problems_.push_back(line);
        }
      }
      std::string load_line;
      if (unreadable && LoadFailureLine(entry.clazz.Get(), file, &load_line)) {
        problems_.push_back(load_line);
      } else {
        for (const std::string& line : lines) {
          if (line.compare(0, file_entry.size(), file_entry) == 0) problems_.push_back(line);
        }
      }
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
    if (!WriteOut(out)) return kProblemsFound;
    return problems_.empty() ? 0 : kProblemsFound;
  }

  std::string index_;
  std::vector<std::string> problems_;
};

}  // namespace

int RunCheck(const std::string& index) { return Checker(index).Run(); }

}  // namespace zelxml_tool
