// Reads a store through its interfaces into a StoreModel (or, with a
// StoreSink, hands the objects on as they are read): the storage's own
// fields, its base storages, its own enumerations and classes (those the
// storage reports as internal), and the objects each class owns, reached
// through the reference values of the class and, recursively, of its
// objects. Whatever cannot be read is recorded as an error next to the item
// (ValueModel::error, ObjectModel::error, ClassModel::errors, and
// ClassModel::file_error for a class file that is missing or cannot be
// read); only a failure to list the store's classes or enumerations stops
// the reading.
//
// Reading loads class files. The storage is left as reading left it; the
// tool never saves a store it has read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "json_model.h"
#include "module_client.h"
#include "open_store.h"
#include "zelxml/interfaces.h"

namespace zelxml_tool {

// Takes a store's classes and objects as they are read, for commands that
// write them out at once instead of keeping the whole store. The class
// model it is given holds everything but the objects (object_count says how
// many there are) and is kept in StoreModel::classes afterwards.
class StoreSink {
 public:
  virtual ~StoreSink() = default;
  // The store's header fields are read and `classes` classes follow.
  virtual void BeginClasses(const StoreModel& store, size_t classes) = 0;
  virtual void BeginClass(const ClassModel& clazz) = 0;
  virtual void Object(const ClassModel& clazz, const ObjectModel& object) = 0;
  virtual void EndClass(const ClassModel& clazz) = 0;
};

struct ReadOptions {
  std::vector<std::string> class_names;  // only these classes; every class when empty
  bool objects = true;                   // read the objects the classes own
  // When set, receives the objects (in id order, each class's after its
  // BeginClass), which ClassModel::objects then does not keep.
  StoreSink* sink = nullptr;
  // Look for values that were read whole but do not fit their attribute
  // (ValueModel::finding; value_findings.h).
  bool findings = false;
  // Give the names that are there for people (ObjectModel::class_name,
  // ValueModel::name); a reader that compares what it reads leaves them out.
  bool names = true;
  // Called after each class with the number read so far and the total.
  std::function<void(size_t done, size_t total)> progress;
};

HRESULT ReadStore(IzelStorageEx* storage, const ReadOptions& options, StoreModel* store,
                  Failure* failure);

// OpenStore of the index file at path, then ReadStore with options; the
// first failure is returned and described in *failure. *storage keeps the
// store open for callers that go on using it.
HRESULT OpenAndReadStore(const std::string& path, const ReadOptions& options,
                         comrt::ComPtr<IzelStorageEx>* storage, StoreModel* store,
                         Failure* failure);

// The storage fields that need no class file: id, version, file, generator
// information, base storages and own enumerations.
HRESULT ReadStoreHeader(IzelStorageEx* storage, StoreModel* store, Failure* failure);

// The ids of the store's own classes (EnumClasses, keeping those that the
// store reports as internal), with their interfaces.
struct ClassEntry {
  GUID id = GUID_NULL;
  comrt::ComPtr<IzelClassEx> clazz;
};
HRESULT ListOwnClasses(IzelStorageEx* storage, std::vector<ClassEntry>* classes, Failure* failure);

// Every class the store can see: its own and those of the base storage that
// EnumClasses lists after them.
HRESULT ListVisibleClasses(IzelStorageEx* storage, std::vector<ClassEntry>* classes,
                           Failure* failure);

// The name of a class's base class: S_OK with the name, S_FALSE with an
// empty name when it has none, or the failure of resolving it.
HRESULT BaseClassName(IzelClass* clazz, std::string* name);

// The entries of the load report of a storage or a class; false when it has
// none to give (a module without the report).
bool ReportLines(IUnknown* loaded, std::vector<std::string>* lines);

}  // namespace zelxml_tool
