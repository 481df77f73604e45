// ZelXmlStorage: the persistent store, creatable as "Zel.Storage". Keeps the
// classes, objects, enumerations and base storages of a store kept in an
// index file and one file per class.
//
// The interface groups: ISupportErrorInfo (the identity), IPersist/
// IPersistFile, IzelStorage/IzelStorageEx, IzelGeneratorInfo, the class id of
// ZelXmlStorage (the implementation object itself), IzelIdAllocator, the
// private IzelLoadReport (what the last Load of the index could not use),
// IzelStorageSaveOptions (the overwrite setting of a Save),
// IzelObjectCreation (zelxml/object_creation.h) and IzelObjectFinder
// (zelxml/object_finder.h, storage/object_finder.cpp). Classes
// and objects call back through StorageLink; the index reader fills the
// storage through IndexTarget.
//
// Ownership: the tables by id hold one reference to each class, object and
// enumeration; the tables by name hold none and always name the same entries
// as the tables by id. The base-storage list holds one reference per entry
// (a storage may be listed twice, but never one that reaches this storage
// through its own base storages, so every search through base storages
// ends). Classes and objects link back weakly; the destructor cuts those
// links before it releases anything.
//
// Where the code lives: storage.cpp (lifetime, objects, settings, fixed
// answers), storage_classes.cpp, storage_enumerations.cpp, storage_bases.cpp
// (with enum_storage.h, the base-storage enumerator), id_allocator.cpp, and
// storage_persistence.cpp (IPersistFile and the index); joined_ids.h builds
// the id enumerators over this storage and its first base storage.
//
// A storage and everything reached from it must be used from one thread at
// a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/class.h"
#include "model/dce_guid_less.h"
#include "model/enumeration.h"
#include "model/finder_source.h"
#include "model/object.h"
#include "model/object_id_index.h"
#include "model/object_table.h"
#include "model/storage_link.h"
#include "persist/index_file.h"
#include "persist/store_commit.h"
#include "server/com_object.h"
#include "storage/index_identity.h"
#include "zelxml/interfaces.h"
#include "zelxml/load_report.h"
#include "zelxml/object_creation.h"
#include "zelxml/object_finder.h"
#include "zelxml/save_options.h"

namespace zelxml {

// The full form of a wide path; E_FAIL when it cannot be expanded,
// E_OUTOFMEMORY when memory runs out. May throw std::bad_alloc
// (storage_persistence.cpp).
HRESULT FullPathOf(std::u16string_view path, std::string* full);
// After a Save failed with status: when the directory of the class files or
// of the index is missing or no directory, an error object names it
// (storage_persistence.cpp).
void ExplainMissingDirectory(HRESULT status, const std::u16string& class_directory,
                             const std::u16string& index_path);

class ZelXmlStorage final
    : public CreatableComObject<ZelXmlStorage, ISupportErrorInfo, IPersistFile, IzelStorageEx,
                                IzelGeneratorInfo, IzelIdAllocator, IzelLoadReport,
                                IzelStorageSaveOptions, IzelObjectCreation, IzelObjectFinder>,
      public StorageLink,
      private IndexTarget,
      private FinderSource {
 public:
  static constexpr InterfaceEntry<ZelXmlStorage> kInterfaces[] = {
      Expose<ZelXmlStorage, ISupportErrorInfo>(),
      Expose<ZelXmlStorage, IPersist, IPersistFile>(),
      Expose<ZelXmlStorage, IPersistFile>(),
      Expose<ZelXmlStorage, IzelStorage, IzelStorageEx>(),
      Expose<ZelXmlStorage, IzelStorageEx>(),
      Expose<ZelXmlStorage, IzelGeneratorInfo>(),
      ExposeSelf<ZelXmlStorage>(CLSID_ZelXmlStorage),
      Expose<ZelXmlStorage, IzelIdAllocator>(),
      Expose<ZelXmlStorage, IzelLoadReport>(),
      Expose<ZelXmlStorage, IzelStorageSaveOptions>(),
      Expose<ZelXmlStorage, IzelObjectCreation>(),
      Expose<ZelXmlStorage, IzelObjectFinder>(),
  };

  using BaseStorages = std::vector<comrt::ComPtr<ZelXmlStorage>>;
  using ObjectsById = ObjectTable;

  // How deep the base storages that a Load reads may nest: the storage
  // loaded is level 0, the storages its index names level 1, and so on. An
  // index that would be read at a deeper level is refused (E_FAIL, with an
  // error object naming it), which fails the Load, so that loading never
  // nests without bound.
  static constexpr unsigned kMaxBaseStorageDepth = 256;

  ZelXmlStorage() = default;
  ~ZelXmlStorage();

  // --- StorageLink -----------------------------------------------------------

  // Search this storage, then each base storage in list order, depth first.
  // A class found through a base storage is marked read-only and external.
  HRESULT FindClass(REFGUID id, ZelXmlClass** clazz) override;
  HRESULT FindClassByName(std::u16string_view name, ZelXmlClass** clazz) override;
  HRESULT AddObject(ZelXmlObject* object) override;
  HRESULT DropObject(ZelXmlObject* object) override;
  void VisitClassesNamingBase(std::u16string_view name,
                              const std::function<void(ZelXmlClass*)>& visit) override;
  void VisitObjects(const std::function<void(ZelXmlObject*)>& visit) override;
  void SetDirty(bool dirty) override { dirty_ = dirty; }
  const std::u16string& FileName() const override { return file_name_; }
  IzelGeneratorInfo* GeneratorInfo() override { return this; }
  HRESULT QueryStorage(IzelStorage** storage) override;
  // Under the store's shared lock; ZEL_E_STORECHANGED (nothing read) when
  // the index on disk is not the one this storage read or last wrote, or a
  // save of the store is unfinished (storage_persistence.cpp).
  HRESULT ReadClassFile(ZelXmlClass* clazz, const std::u16string& path, bool* read) override;

  // --- Internal operations ---------------------------------------------------

  // Enters clazz into both class tables under its id and name (an entry
  // under the same key is replaced), takes a reference and sets dirty.
  // E_OUTOFMEMORY.
  HRESULT RegisterClass(ZelXmlClass* clazz);
  // Takes the class with that id out of both tables and releases it.
  void UnregisterClass(REFGUID id);
  // A new object of the class with that id (found as FindClass finds it),
  // with copies of the class's values, entered into the object table. The
  // object gets the id oid, or a generated one for the null GUID; E_FAIL
  // when the table holds an object with that id.
  HRESULT CreateObject(REFGUID clsid, REFGUID oid, comrt::ComPtr<ZelXmlObject>* object);
  // The file name of a storage that is created for a path and not yet
  // saved: the full form of path. E_FAIL when it cannot be expanded.
  HRESULT AssignFileName(std::u16string_view path);

  const BaseStorages& BaseStorageList() const { return base_storages_; }
  // Calls visit(const ZelXmlStorage*) on the base storages, at any depth,
  // depth first in list order (the order in which the lookups search them),
  // each storage once however many lists name it, until visit returns true;
  // returns whether it did. A loop over a list of pending storages, never a
  // recursion, so that the depth of the bases costs no stack. May throw
  // std::bad_alloc.
  template <class Visit>
  bool VisitBaseStorages(Visit visit) const {
    if (base_storages_.empty()) return false;
    std::vector<const ZelXmlStorage*> pending;
    std::unordered_set<const ZelXmlStorage*> seen{this};
    auto push_bases = [&pending](const ZelXmlStorage* storage) {
      const BaseStorages& bases = storage->base_storages_;
      for (auto base = bases.rbegin(); base != bases.rend(); ++base) pending.push_back(base->Get());
    };
    push_bases(this);
    while (!pending.empty()) {
      const ZelXmlStorage* next = pending.back();
      pending.pop_back();
      if (!seen.insert(next).second) continue;
      if (visit(next)) return true;
      push_bases(next);
    }
    return false;
  }

  // --- COM interfaces --------------------------------------------------------

  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
  // IPersist
  HRESULT GetClassID(CLSID* clsid) override;
  // IPersistFile
  HRESULT IsDirty() override;
  HRESULT Load(LPCOLESTR file_name, DWORD mode) override;
  HRESULT Save(LPCOLESTR file_name, BOOL remember) override;
  HRESULT SaveCompleted(LPCOLESTR file_name) override;
  HRESULT GetCurFile(LPOLESTR* file_name) override;
  // IzelStorage
  HRESULT GetURL(LPOLESTR* url) override;
  HRESULT SetLocale(zelLocale locale) override;
  HRESULT GetLocale(zelLocale* locale) override;
  HRESULT CreateClassQuery(REFGUID clsid, BOOL deep, zelQueryOperator op,
                           IzelQuery** query) override;
  HRESULT CreateObjectQuery(REFGUID clsid, BOOL deep, zelQueryOperator op,
                            IzelQuery** query) override;
  HRESULT GetClass(REFGUID clsid, IzelClass** clazz) override;
  HRESULT EnumClasses(IzelQuery* query, IzelEnumID** classes) override;
  HRESULT AddObserver(ULONG events, REFGUID clsid, IzelStorageObserver* observer) override;
  HRESULT RemoveObserver(IzelStorageObserver* observer) override;
  HRESULT Commit(ULONG flags, IzelError** error) override;
  HRESULT Revert() override;
  HRESULT ExportToFile(ULONG count, const GUID* object_ids, LPCOLESTR file_name) override;
  HRESULT ImportFromFile(LPCOLESTR file_name) override;
  HRESULT ReserveSpace(REFGUID clsid, ULONG count) override;
  HRESULT CreateInstance(REFGUID clsid, BOOL deep, IzelObject** instance) override;
  HRESULT CreateInstances(REFGUID clsid, ULONG count, IzelObject** instances) override;
  HRESULT AddObjectAsRemote(IzelObject* object) override;
  HRESULT RemoveObject(REFGUID objid, IzelError** error) override;
  HRESULT RemoveObjects(ULONG count, const GUID* ids) override;
  HRESULT GetObject(REFGUID objid, IzelObject** object) override;
  HRESULT GetObjects(ULONG count, const GUID* ids, IzelObject** objects) override;
  HRESULT GetObjectI32Value(REFGUID objid, ULONG aid, LONG* value) override;
  HRESULT GetObjectU32Value(REFGUID objid, ULONG aid, ULONG* value) override;
  HRESULT GetObjectF64Value(REFGUID objid, ULONG aid, double* value) override;
  HRESULT GetObjectStringValue(REFGUID objid, ULONG aid, LPOLESTR* value) override;
  HRESULT GetObjectGuidValue(REFGUID objid, ULONG aid, GUID* value) override;
  HRESULT GetObjectReferenceValue(REFGUID objid, ULONG aid, IzelObject** value) override;
  HRESULT EnumObjects(IzelQuery* query, IzelEnumID** objects) override;
  HRESULT AddIndex(REFGUID clsid, ULONG aid) override;
  HRESULT RemoveIndex(REFGUID clsid, ULONG aid) override;
  HRESULT UpdateIndices() override;
  // IzelStorageEx
  HRESULT DefineClass(REFGUID clsid, LONG neoid, LPCOLESTR name, REFGUID base_class_id, LONG ver,
                      IzelClassEx** clazz) override;
  HRESULT UndefineClass(REFGUID clsid, LONG ver) override;
  HRESULT GetClassByName(LPCOLESTR name, IzelClassEx** clazz) override;
  HRESULT AddStorage(IzelStorage* storage) override;
  HRESULT RemoveStorage(IzelStorage* storage) override;
  HRESULT EnumBaseStorageEx(IzelEnumStorageEx** storages) override;
  HRESULT DefineEnumeration(REFGUID eid, LPCOLESTR name, IzelEnumerationEx** enumeration) override;
  HRESULT UndefineEnumeration(REFGUID eid) override;
  HRESULT GetEnumeration(REFGUID eid, IzelEnumerationEx** enumeration) override;
  HRESULT EnumEnumerations(IzelEnumID** enums) override;
  HRESULT SetVersion(LONG ver) override;
  HRESULT GetVersion(LONG* ver) override;
  HRESULT SetID(REFGUID stgid) override;
  HRESULT GetID(GUID* stgid) override;
  // IzelGeneratorInfo
  HRESULT SetSourceFilename(LPCOLESTR name) override;
  HRESULT GetSourceFilename(LPOLESTR* name) override;
  HRESULT SetHeaderFilename(LPCOLESTR name) override;
  HRESULT GetHeaderFilename(LPOLESTR* name) override;
  HRESULT SetConstantsFilename(LPCOLESTR name) override;
  HRESULT GetConstantsFilename(LPOLESTR* name) override;
  HRESULT SetLibraryFilename(LPCOLESTR name) override;
  HRESULT GetLibraryFilename(LPOLESTR* name) override;
  HRESULT SetPrefix(LPCOLESTR prefix) override;
  HRESULT GetPrefix(LPOLESTR* prefix) override;
  // IzelIdAllocator
  HRESULT GetNextNeoID(ULONG unused1, ULONG unused2, LONG* neoid) override;
  HRESULT GetNextAttributeID(ULONG unused, LONG neoid, ULONG* aid) override;
  HRESULT Reserved1(ULONG unused) override;
  HRESULT Reserved2(ULONG unused1, ULONG unused2) override;
  // IzelLoadReport: what the last Load of the index could not use.
  HRESULT GetSkippedElements(ULONG count, LPOLESTR* lines, ULONG* fetched) override;
  // IzelStorageSaveOptions
  HRESULT SetOverwrite(BOOL overwrite) override;
  HRESULT GetOverwrite(BOOL* overwrite) override;
  // IzelObjectCreation
  HRESULT CreateInstanceWithID(REFGUID clsid, REFGUID oid, IzelObject** instance) override;
  // IzelObjectFinder (storage/object_finder.cpp)
  HRESULT FindObject(REFGUID oid, IzelObject** object, IzelClass** home) override;
  HRESULT EnumClassObjects(REFGUID clsid, BOOL deep, IzelEnumID** ids) override;
  HRESULT CreateQuery(REFGUID clsid, BOOL deep, IzelObjectQuery** query) override;
  HRESULT EnumReferrers(REFGUID oid, IzelEnumID** classes, IzelEnumID** objects) override;
  HRESULT EnumUnownedObjects(IzelEnumID** ids) override;

 private:
  // --- FinderSource (storage/object_finder.cpp) ------------------------------
  HRESULT LoadForWalk() override;
  HRESULT ScopeClasses(REFGUID clsid, bool deep, std::vector<ScopeClass>* classes) override;
  const void* BaseOf(const void* key) override;
  bool OwnAttributeById(const void* key, ULONG aid, ScopeAttribute* attribute) override;
  HRESULT OwnAttributeByName(const void* key, std::u16string_view name, ScopeAttribute* attribute,
                             bool* found) override;
  void VisitScopeObjects(const ObjectVisit& visit) override;
  bool WalkInIdOrder() const override { return base_storages_.empty(); }
  const CLSID& ErrorSource() const override { return CLSID_ZelXmlStorage; }
  // The object of objects_by_id_ with that id, or null, through the
  // finder's index, or the table's own search while the index is stale
  // (ObjectIdIndex::Lookup) or cannot be had.
  ZelXmlObject* IndexedObject(REFGUID id);
  // This storage, then its base storages in the order of the lookups, each
  // once. May throw std::bad_alloc.
  std::vector<ZelXmlStorage*> FinderStorages();
  // Reads the class files of storage not read yet, until found() is true;
  // the first read failure, with an error object naming the class.
  template <class Found>
  HRESULT LoadClassesOf(ZelXmlStorage* storage, Found found);

  // Names are only ever looked up, never walked in order: a hash table
  // spares each lookup a dozen comparisons of whole names.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view name) const {
      return std::hash<std::u16string_view>{}(name);
    }
  };
  using ClassesByName = std::unordered_map<std::u16string, ZelXmlClass*, NameHash, std::equal_to<>>;
  using ClassesByBaseName =
      std::unordered_multimap<std::u16string, ZelXmlClass*, NameHash, std::equal_to<>>;
  using EnumerationsByName = std::map<std::u16string, ZelXmlEnumerationEx*, std::less<>>;

  // An index file being loaded, its level, and the one whose paths named it:
  // the chain of files that a base storage may not name again.
  struct LoadingFile;

  // --- IndexTarget (storage_persistence.cpp) ---------------------------------
  void SetIndexVersion(LONG version) override { version_ = version; }
  void SetIndexId(const GUID& id) override { storage_id_ = id; }
  void SetGenerator(GeneratorSettings settings) override { generator_ = std::move(settings); }
  void ClearBaseStorages() override {
    base_storages_.clear();
    relative_bases_.clear();
  }
  HRESULT AddBaseStorage(std::u16string_view location, const GUID& id) override;
  HRESULT AddClassShell(std::u16string_view name, const GUID& id,
                        std::u16string_view base_name) override;
  HRESULT AddEnumeration(ZelXmlEnumerationEx* enumeration) override;

  // Load under the store's lock, after recovering an interrupted save of
  // the store; remembers the index's identity (storage_commit.cpp). outer as
  // for LoadIndex: a base storage is loaded as a store too.
  HRESULT LoadStore(std::u16string_view file_name, const LoadingFile* outer);
  // Loading and saving (storage_persistence.cpp).
  HRESULT LoadIndex(std::u16string_view file_name, const LoadingFile* outer);
  // Takes every class and object out of the tables; they no longer name
  // this storage.
  void DropClassesAndObjects();
  // The "path" lines of the base storages for an index written to
  // target_path.
  std::vector<BaseStorageLine> BaseStorageLines(const std::u16string& target_path) const;
  // E_INVALIDARG (with an error object) when an index written to target
  // would be the file of one of the classes written into class_directory.
  HRESULT RefuseIndexOverClass(const std::u16string& target,
                               const std::u16string& class_directory) const;
  // Writes the class files of a Save into class_directory: the changed
  // classes, and when relocating (the directory is not the one of the
  // storage's file) every class. The first failure ends it.
  HRESULT WriteClassFiles(const std::u16string& class_directory, bool relocating);
  // Writes the class files of a Save into class_directory as temporaries of
  // commit: the changed classes, and when relocating (the directory is not
  // the one of the storage's file) every class. The first failure ends it,
  // but for a class that cannot be written because its file could not be
  // read: it is left out, and *unwritten gets the first such status.
  HRESULT WriteClassFiles(const std::u16string& class_directory, bool relocating,
                          StoreCommit* commit, HRESULT* unwritten);
  // Where the class files of a Save to target go. May throw std::bad_alloc.
  std::u16string ClassDirectoryOfSave(const std::u16string& target, bool remember) const;
  // Save to the full path: takes the locks of the stores it touches,
  // recovers and checks them, then SaveLocked. May throw std::bad_alloc.
  HRESULT SaveStore(const std::string& full, bool remember);
  // Save once its locks are held, the stores it writes are recovered and
  // checked: the index for full, the class files into class_directory,
  // all in one commit whose journal goes beside journal_index.
  HRESULT SaveLocked(const std::string& full, bool remember, const std::u16string& class_directory,
                     bool relocating, const std::string& journal_index);
  // The status and error object of a Save or class read that would mix
  // with, or write over, another writer's save of the store at index_path.
  static HRESULT StoreChanged(const std::string& index_path);

  // DefineClass's refusals, each with an error object that says why
  // (storage_classes.cpp): E_INVALIDARG for a name that cannot name a class
  // file beside the index, S_OK for one that can; E_FAIL for a class id or
  // name that existing already has.
  HRESULT RefuseClassName(std::u16string_view name) const;
  HRESULT ClassAlreadyDefined(REFGUID clsid, std::u16string_view name, ZelXmlClass* existing) const;

  // Whether this storage is base_candidate or lies among its base storages,
  // at any depth (storage_bases.cpp).
  bool IsReachableFrom(const ZelXmlStorage* base_candidate) const;
  // The enumeration with that id, or any with that name, in this storage or
  // its base storages (storage_enumerations.cpp). May throw std::bad_alloc.
  bool UsesEnumerationKey(REFGUID id, std::u16string_view name) const;
  HRESULT FindEnumeration(REFGUID id, ZelXmlEnumerationEx** enumeration);
  // Enters enumeration into both tables, first removing every enumeration
  // that has its id or its name, so that the tables stay in step.
  HRESULT EnterEnumeration(ZelXmlEnumerationEx* enumeration);

  // The schema epochs of this storage and of its base storages at any depth,
  // in the order of a walk from this one (storage/id_allocator.cpp).
  using SchemaState = std::vector<std::pair<const ZelXmlStorage*, std::uint64_t>>;
  SchemaState CurrentSchemaState() const;
  // What GetNextNeoID and GetNextAttributeID last found, valid while the
  // schema state is the one recorded with it.
  struct IdAllocatorAnswers {
    SchemaState state;
    std::optional<LONG> next_neo_id;
    std::map<LONG, std::pair<HRESULT, ULONG>> next_attribute_ids;  // by neo id
  };
  // The kept answers, emptied first when the schema has changed since.
  IdAllocatorAnswers& CurrentAnswers();

  // The setter and getter bodies of the generator settings.
  HRESULT SetSetting(std::u16string GeneratorSettings::*member, LPCOLESTR text);
  HRESULT GetSetting(std::u16string GeneratorSettings::*member, LPOLESTR* text) const;

  bool dirty_ = false;
  std::u16string file_name_;
  // What the index at file_name_ was when this storage last read or wrote
  // it; none for a storage that never did (or whose file name was only
  // assigned). A Save over the store checks it (storage_persistence.cpp).
  std::optional<IndexIdentity> index_identity_;
  // IzelStorageSaveOptions: a Save writes over a store changed since.
  bool overwrite_ = false;
  // Set while Save holds the store's lock exclusively: class files read
  // meanwhile need no lock of their own.
  bool saving_ = false;
  ClassesById classes_by_id_;
  ClassesByName classes_by_name_;
  // The classes of the tables that name a base class, under that name; no
  // reference of its own. Finds the classes derived from a class.
  ClassesByBaseName classes_by_base_name_;
  ObjectsById objects_by_id_;
  // Changes whenever objects_by_id_ does; the finder's index is valid at
  // the value it was built at.
  std::uint64_t objects_generation_ = 0;
  // FindObject's index of objects_by_id_, built anew once enough lookups
  // follow a change (model/object_id_index.h).
  ObjectIdIndex<ZelXmlObject> finder_index_;
  BaseStorages base_storages_;
  // The base storages that the index named by a relative path: their lines
  // stay relative, to the directory of the index that a Save writes.
  std::unordered_set<const ZelXmlStorage*> relative_bases_;
  GeneratorSettings generator_;
  LONG version_ = 0;
  GUID storage_id_ = GUID_NULL;
  EnumerationsById enumerations_by_id_;
  EnumerationsByName enumerations_by_name_;
  // Set while this storage reads its index: the file it reads.
  const LoadingFile* loading_ = nullptr;
  // The lines of IzelLoadReport, replaced by every Load.
  std::vector<std::u16string> load_report_;
  IdAllocatorAnswers id_answers_;
};

}  // namespace zelxml
