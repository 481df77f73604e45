// ZelXmlClass: one class of the schema, and at the same time an object that
// holds the class-level values of its attributes. Creatable as "Zel.Class".
//
// The interface groups: IzelObject/IzelClass/IzelClassEx (the identity),
// IPersist/IPersistFile, ISupportErrorInfo, IzelGeneratorInfo, IzelNumericID,
// IzelUpgradeCode, the private IzelLoadReport (zelxml/load_report.h) and the
// extension IzelReferenceArrayEdit (zelxml/reference_array_edit.h).
//
// Ownership: the class holds one reference to each meta-attribute of its
// definition list, one to its base class (resolved from the base class name
// on first need) and one to each object of its owned-object table; it owns
// its value records. Its link to its storage is weak (StorageLink), and so
// are the links that its meta-attributes and objects keep back to it (through
// Anchor()). Base links never form a cycle: a base whose chain comes back to
// the class is refused.
//
// The owned-object table holds the objects that the class's reference values
// and those of its owned objects name (model/ownership.cpp). A class made by
// a client through its class id has no storage: it works in memory, and
// whatever needs the storage (its file, adoption of objects, the generator
// settings) answers E_FAIL.
//
// Where the code lives: class.cpp (identity, properties, the value list and
// the lookups), model/value_methods.h (the IzelObject value methods but the
// reference ones), class_values.cpp (reference values and the rest of
// IzelObject), class_schema.cpp (defining and undefining attributes),
// ownership.cpp (the owned-object table), persist/class_persistence.cpp
// (loading and saving).
//
// A class and everything reached from it must be used from one thread at a
// time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/object_table.h"
#include "model/reference_naming.h"
#include "model/storage_link.h"
#include "model/value_list.h"
#include "model/value_methods.h"
#include "model/value_record.h"
#include "server/com_object.h"
#include "server/weak_link.h"
#include "zelxml/interfaces.h"
#include "zelxml/load_report.h"
#include "zelxml/reference_array_edit.h"

namespace zelxml {

class FileReplacement;
class ZelXmlMetaAttribute;
class ZelXmlObject;

// The recorded properties of a class; the class and index files keep them.
struct ClassFields {
  GUID class_id = GUID_NULL;
  LONG neo_id = 0;
  std::u16string name;
  std::u16string base_class_name;  // empty: no base class
  std::u16string description;
  LONG version_added = 0;
  LONG version_removed = -1;  // -1 while the class is defined
  ULONG access = 3;           // 3 read and write, 1 read only
  zelLocality locality = zelInternal;
  ULONG generate_upgrade_code = 0;  // tested for non-zero
};

class ZelXmlClass final
    : public CreatableComObject<ZelXmlClass, ValueMethods<ZelXmlClass, IzelClassEx>, IPersistFile,
                                ISupportErrorInfo, IzelGeneratorInfo, IzelNumericID,
                                IzelUpgradeCode, IzelLoadReport, IzelReferenceArrayEdit>,
      public ReferenceOwner {
 public:
  static constexpr InterfaceEntry<ZelXmlClass> kInterfaces[] = {
      Expose<ZelXmlClass, IzelObject, IzelClassEx>(),
      Expose<ZelXmlClass, IzelClass, IzelClassEx>(),
      Expose<ZelXmlClass, IzelClassEx>(),
      Expose<ZelXmlClass, IPersist, IPersistFile>(),
      Expose<ZelXmlClass, IPersistFile>(),
      Expose<ZelXmlClass, ISupportErrorInfo>(),
      Expose<ZelXmlClass, IzelGeneratorInfo>(),
      Expose<ZelXmlClass, IzelNumericID>(),
      Expose<ZelXmlClass, IzelUpgradeCode>(),
      Expose<ZelXmlClass, IzelLoadReport>(),
      Expose<ZelXmlClass, IzelReferenceArrayEdit>(),
  };

  using Definitions = std::vector<comrt::ComPtr<ZelXmlMetaAttribute>>;
  using OwnedObjects = ObjectTable;

  ZelXmlClass();
  ~ZelXmlClass();

  // --- Fields that the storage and the class file reader set --------------

  const ClassFields& Fields() const { return fields_; }
  // For writers of the fields; counts as a change of the schema.
  ClassFields& MutableFields() {
    NoteSchemaChange();
    return fields_;
  }
  // The owning storage, or null (none, or gone).
  StorageLink* Storage() const { return storage_.Get(); }
  // E_OUTOFMEMORY when the link cannot be made.
  HRESULT SetStorage(StorageLink* storage);
  // Takes a reference to base as the resolved base class (DefineClass).
  // E_FAIL, and no link, when base's chain comes back to this class or when
  // the class keeps a base link already (a kept link is never replaced:
  // the chain hints below rely on it); E_INVALIDARG for null.
  HRESULT SetBaseClass(ZelXmlClass* base);
  // Read-only access and external locality: the class was found through a
  // base storage.
  void MarkExternal();
  bool IsLoaded() const { return loaded_; }
  // A class that DefineClass made complete in memory: no file of its own
  // was read. A shell whose base name finds such a class was written
  // against another class of that name (undefined since), so it does not
  // load against this one (LoadBaseChain).
  bool IsMadeInMemory() const { return made_in_memory_; }
  void MarkMadeInMemory() { made_in_memory_ = true; }
  void SetLoaded(bool loaded) {
    NoteSchemaChange();
    if (loaded) {
      loaded_ = true;
    } else {
      MarkShell();
    }
  }
  // Tells the storage that something the id allocator reads of this class
  // (its id, neo id, definitions, base class, load state) changes.
  void NoteSchemaChange() {
    if (StorageLink* storage = Storage()) storage->NoteSchemaChange();
  }
  bool IsChanged() const { return changed_; }
  const Definitions& DefinitionList() const { return definitions_; }
  const ValueList& Values() const { return values_; }
  const OwnedObjects& Owned() const { return owned_; }
  // The target of the weak links that meta-attributes and objects keep.
  WeakAnchor<ZelXmlClass>& Anchor() { return anchor_; }

  // --- Internal operations -------------------------------------------------

  // The meta-attribute with that id, without a reference added; with
  // search_bases the base chain is searched after the class's own list.
  // Each class of the chain is loaded first. ZEL_E_ATTRIBUTENOTDEFINED.
  HRESULT FindMetaAttribute(ULONG aid, bool search_bases, ZelXmlMetaAttribute** meta);
  // Drops the index of the definitions by id: for every change of the list
  // or of a definition's id other than AddMetaAttribute's append.
  void ForgetDefinitionIndex() {
    definition_index_.clear();
    definition_index_built_ = false;
  }
  // S_OK with the base class (no reference added), S_FALSE with null when
  // there is none, E_FAIL when the name matches no class, when the storage
  // is gone or when the base chain would come back to this class.
  HRESULT ResolveBaseClass(ZelXmlClass** base);
  // The class-level record of aid, created (and the class marked changed)
  // when missing. ZEL_E_ATTRIBUTENOTDEFINED when aid is not defined in the
  // base chain (a record left over from an undefined attribute is dropped).
  HRESULT FindOrCreateValue(ULONG aid, RecordView* record);
  // Posts an error object that names aid and this class for a value method
  // of IzelObject on an object of class source, and returns
  // ZEL_E_ATTRIBUTENOTDEFINED.
  HRESULT AttributeNotDefined(ULONG aid, const CLSID& source) const;
  // Appends record and indexes it under its attribute id (replacing the
  // index entry of an earlier record with that id). The record must hold no
  // cell references: the class's table owns what its values name.
  // E_OUTOFMEMORY.
  HRESULT AddValue(ValueRecord record);
  // Drops the record of aid, releasing the objects that its references own,
  // and marks the class changed. S_OK also when there is none;
  // E_OUTOFMEMORY when the list's shape without it cannot be made (the
  // record then stays, emptied of its references).
  HRESULT RemoveValue(ULONG aid);
  // Makes this class the owner of meta, takes a reference to it and appends
  // it to the definition list. E_OUTOFMEMORY.
  HRESULT AddMetaAttribute(ZelXmlMetaAttribute* meta);
  // Takes the first meta-attribute with that id out of the list, unlinks it
  // from this class, releases it and marks the class changed. Always S_OK.
  HRESULT RemoveMetaAttribute(ULONG aid);
  // Moves the first record of old_aid to new_aid. S_OK when there is none;
  // E_INVALIDARG when another record already uses new_aid. Nothing marked.
  HRESULT RenumberValue(ULONG old_aid, ULONG new_aid);
  // The root of the value shapes of the class's objects, made on first need
  // (null when it cannot be had: the objects then grow roots of their own).
  ShapeRef ObjectRoot();
  // Remembers the bytes of the payload of an object just read, so that the
  // next object made has an area of that size.
  void NoteObjectPayload(std::uint32_t bytes) { object_area_ = bytes; }
  // changed: sets the storage's changed flag, then the class's. Not
  // changed: clears the class's flag only. S_OK.
  HRESULT MarkDirty(bool changed);

  // Owned-object table (model/ownership.cpp).

  // A new object of this class (loads first): id, or a new one for the null
  // GUID; with copy_values, deep copies of the class-level values. One
  // reference for the caller; in no table.
  HRESULT MakeObject(REFGUID id, bool copy_values, comrt::ComPtr<ZelXmlObject>* object);
  // Enters every object of roots into the table with everything that it
  // names, or none of them: E_FAIL when one has a home class, is in the
  // table already, is named twice, belongs to another storage, or when this
  // class has no storage; the storage's AddObject status when it refuses.
  HRESULT AdoptObjects(std::span<ZelXmlObject* const> roots);
  HRESULT AdoptObject(ZelXmlObject* object);
  // Takes the object with that id out of the table and the storage, and
  // hands it what it names: the objects that its references own leave the
  // table with it and are then kept alive by its values, recursively. The
  // holder whose value named the object (stays) never leaves with it, even
  // when the references of a file lead back to it. S_OK when an object
  // left, S_FALSE otherwise.
  // An object that the file names from two references (ReferenceNaming)
  // stays in the table, with what it names, while the class's values or an
  // owned object that stays still lead to it. Never throws: when memory
  // runs out, the objects that have not left yet stay in the table, so a
  // caller that has already changed its value need not undo it.
  HRESULT ReleaseOwnedObject(REFGUID id, const ZelXmlObject* stays = nullptr);
  // The objects that the references of the class's file name more than once;
  // the readers of the file fill it.
  ReferenceNaming& Naming() { return naming_; }

  // The object that the table holds under id, or null; does not load.
  ZelXmlObject* LookupOwned(REFGUID id) const;
  // Changes whenever an object enters or leaves the owned-object table. No
  // two tables, and no two states of one table, share a value, and it is
  // never 0; so a reference record verified at the current value
  // (RecordView::VerifiedGeneration) may use its cached objects without
  // looking them up again.
  std::uint64_t OwnedGeneration() const { return owned_generation_; }
  // Adds deep copies of base's class-level values in list order, as a new
  // class takes them from its base class: the objects they name are copied
  // and owned by this class. E_INVALIDARG for a null base or this class.
  HRESULT CopyValuesOf(ZelXmlClass* base);

  // ReferenceOwner: FindOwnedObject loads first (E_FAIL when the id is not
  // in the table); AdoptObject takes module objects only (E_FAIL otherwise).
  HRESULT FindOwnedObject(REFGUID id, IzelObject** object) override;
  HRESULT AdoptObject(IzelObject* object) override;

  // Loading (persist/class_persistence.cpp).

  // Reads the class file once, after the base chain's. S_OK, or the failure
  // of resolving or loading the base chain.
  HRESULT EnsureLoaded();
  // Drops definitions that repeat the base chain and values without a
  // definition, and creates the missing values. A class-level value of a
  // dropped definition stays when its type is the chain's. With report, one
  // load-report line per dropped definition is appended to it. S_OK, or
  // E_OUTOFMEMORY.
  HRESULT ReconcileValues(std::vector<std::u16string>* report = nullptr);
  // Forgets what a rejected class file put into the class: its neo id,
  // values, definitions, description and owned objects; clears the changed
  // and loaded flags. S_OK.
  HRESULT ResetContent();
  // The storage directory, "/", the name and ".xml". E_FAIL without storage,
  // when the storage has no file name yet, or when the name cannot be a file
  // name (persist/class_file.h, IsClassFileName).
  HRESULT ClassFilePath(std::u16string* path) const;
  // IPersistFile Save's work: the class file at file_name, put in place, or
  // (sealed not null) left sealed as a temporary beside it for the caller
  // to put in place (a store save, persist/store_commit.h). Clears the
  // changed flag on success.
  HRESULT WriteFile(LPCOLESTR file_name, std::unique_ptr<FileReplacement>* sealed);
  // The status of the last load that found a class file it could not read
  // (not a missing file) or a base chain it could not resolve or load, or
  // S_OK once a load has succeeded since. While it is a failure, Save and
  // Commit return it and write nothing, so that a class left empty by a
  // broken file or a missing base never replaces its file.
  HRESULT LoadFailure() const { return load_failure_; }
  // The first load failure of this class or of a class on its base chain,
  // with *failed (when given) set to that class; S_OK when every file of the
  // chain was read.
  HRESULT ChainLoadFailure(const ZelXmlClass** failed = nullptr);
  // The classes of this class's storage (its own tables) that derive from
  // it, directly or further down, each with a reference: those whose kept
  // base link or whose base class name leads to it. A class that kept the
  // link to a base undefined since, and whose base name now finds this
  // class, counts: its next load binds to this class. Nothing is loaded.
  // E_OUTOFMEMORY.
  HRESULT DerivedClasses(std::vector<comrt::ComPtr<ZelXmlClass>>* derived);

  // --- COM interfaces ------------------------------------------------------

  // IzelObject
  HRESULT GetID(GUID* id) override;
  HRESULT GetClass(IzelClass** clazz) override;
  HRESULT IsType(ULONG count, const GUID* types, ULONG* index) override;
  HRESULT Check(IzelError** error) override;
  HRESULT Commit(IzelError** error) override;
  HRESULT Revert() override;
  HRESULT EnumAttributes(IzelEnumAttributeID** ids) override;
  // The other value methods come from ValueMethods (model/value_methods.h).
  HRESULT SetReference(ULONG aid, IzelObject* object) override;
  HRESULT SetReferenceArray(ULONG aid, ULONG count, IzelObject* const* objects) override;
  HRESULT GetReference(ULONG aid, IzelObject** object) override;
  HRESULT GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects, ULONG* fetched) override;
  HRESULT AddToReferenceArray(ULONG aid, IzelObject* reference) override;
  HRESULT RemoveFromReferenceArray(ULONG aid, IzelObject* reference) override;
  HRESULT GetReferenceArrayAsEnum(IzelQuery* query, ULONG aid, IzelEnumID** refs) override;
  HRESULT Clone(BOOL differential, IzelObject** clone) override;
  HRESULT GetAccess(ULONG* access) override;
  HRESULT SetAccess(ULONG access) override;
  HRESULT GetStorage(IzelStorage** storage) override;
  // IzelClass
  HRESULT GetName(LPOLESTR* name) override;
  HRESULT GetBaseClass(IzelClass** clazz) override;
  HRESULT GetMetaAttribute(ULONG aid, IzelMetaAttribute** meta) override;
  HRESULT EnumMetaAttributes(IzelEnumAttributeID** metas) override;
  // IzelClassEx
  HRESULT SetDescription(LPCOLESTR text) override;
  HRESULT GetDescription(LPOLESTR* text) override;
  HRESULT GetNeoID(LONG* neoid) override;
  HRESULT GetVersionAdded(LONG* ver) override;
  HRESULT GetVersionRemoved(LONG* ver) override;
  HRESULT GetLocality(zelLocality* locality) override;
  HRESULT DefineAttribute(ULONG aid, LPCOLESTR name, zelAttributeType type,
                          zelAttributeStorage storage, LONG ver,
                          IzelMetaAttributeEx** meta) override;
  HRESULT UndefineAttribute(ULONG aid, LONG ver) override;
  // IPersist
  HRESULT GetClassID(CLSID* clsid) override;
  // IPersistFile
  HRESULT IsDirty() override;
  HRESULT Load(LPCOLESTR file_name, DWORD mode) override;
  HRESULT Save(LPCOLESTR file_name, BOOL remember) override;
  HRESULT SaveCompleted(LPCOLESTR file_name) override;
  HRESULT GetCurFile(LPOLESTR* file_name) override;
  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
  // IzelGeneratorInfo: the storage's settings, read through; never set here.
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
  // IzelNumericID: the neo id.
  HRESULT SetNumericID(LONG value) override;
  // IzelUpgradeCode
  HRESULT SetGenerateUpgradeCode(ULONG value) override;
  HRESULT IsGenerateUpgradeCode() override;
  // IzelLoadReport
  HRESULT GetSkippedElements(ULONG count, LPOLESTR* lines, ULONG* fetched) override;
  // IzelReferenceArrayEdit: class-level reference arrays, through the
  // class's own table (class_values.cpp).
  HRESULT AppendReference(ULONG aid, IzelObject* object) override;
  HRESULT RemoveReference(ULONG aid, IzelObject* object) override;

 private:
  // The class that the base class name names, looked up through the
  // storage without keeping it.
  HRESULT LookUpBaseByName(ZelXmlClass** base) const;
  // E_FAIL when following base links (or base names where no link is kept
  // yet) from candidate comes back to this class, which keeps no link.
  HRESULT CheckBaseChain(ZelXmlClass* candidate) const;
  // The first class up the kept base links from this one that keeps none
  // (this class when it keeps none). Kept links are never cut, so every
  // class met on the way learns the answer (kept_top_), and the next walk
  // from any of them takes one step.
  ZelXmlClass* KeptTop() const;
  // The next class whose definitions a search of the base chain reads
  // after this one: the first class up the kept links that is not loaded,
  // defines something or keeps no link (the classes passed over are loaded
  // and define nothing), or the base resolved by name; null at the end of
  // the chain. The answer for a kept link is remembered until the chain
  // epoch changes (search_next_).
  ZelXmlClass* NextToSearch();
  // A change that may turn a class passed over by NextToSearch into one it
  // must stop at: a definition added, or a class back to a shell.
  static void NoteChainChange();
  // Clears the loaded flag (a shell again).
  void MarkShell() {
    loaded_ = false;
    NoteChainChange();
  }
  // The load of this class alone, its base chain loaded or being loaded:
  // LoadBaseChain, the file, the reconciliation.
  HRESULT LoadThisClass();
  // Records status as the load failure of a class whose base chain cannot
  // be loaded, with the load report's line that says so.
  void NoteBaseChainFailure(HRESULT status, const ZelXmlClass* base);
  // True when the class or its base chain defines a meta-attribute named
  // name (*found, when given, is it); loads each class of the chain.
  bool DefinesName(const std::u16string& name, ZelXmlMetaAttribute** found = nullptr);
  // ZEL_E_ATTRIBUTEALREADYDEFINED, with an error object that names the
  // class that defines existing and whether its id or its name clashes.
  static HRESULT AttributeAlreadyDefined(const ZelXmlMetaAttribute& existing, bool id_clashes);
  // Whether a new attribute aid named name of type type on this class would
  // clash with what a derived class holds: a definition with that id or
  // name, or a value of aid of another type (left over from an attribute
  // undefined since) in a derived class or in an object of this class or a
  // derived one. Loads every derived class. ZEL_E_ATTRIBUTEALREADYDEFINED
  // on a clash, the load status of a derived class that cannot be loaded,
  // each with an error object that names the class; S_OK otherwise.
  HRESULT CheckDerivedClasses(ULONG aid, const std::u16string& name, zelAttributeType type);
  // The definition of an id that a lookup finds in the base chain.
  struct InheritedDefinition {
    const ZelXmlClass* holder;
    zelAttributeType type;
  };
  void DropRepeatedDefinitions(const std::unordered_map<ULONG, InheritedDefinition>& inherited_from,
                               std::vector<std::u16string>* report);
  // Resolves and loads the base chain before the class's file is read. A
  // failure (other than memory running out) becomes the load failure and
  // the load report's line: the file is not read, and so never written.
  HRESULT LoadBaseChain();
  // Clears the references of every value and destroys the records.
  void ClearValues();
  // The table half of destruction: every object still owned leaves.
  void ReleaseAllOwned();
  // A new value of OwnedGeneration(), drawn from one counter for all tables.
  static std::uint64_t NewOwnedGeneration();
  void OwnedTableChanged() { owned_generation_ = NewOwnedGeneration(); }
  // The generator getters' shared body.
  HRESULT ReadGeneratorSetting(HRESULT (IzelGeneratorInfo::*getter)(LPOLESTR*), LPOLESTR* out);
  // ValueMethods' hooks: the class-level record (its type comes from the
  // definition), and a change sets the class's changed flag only.
  friend class ValueMethods<ZelXmlClass, IzelClassEx>;
  static constexpr bool kChecksPointersBeforeLookup = false;
  HRESULT FindValueRecord(ULONG aid, zelAttributeType, RecordView* record) {
    const HRESULT hr = FindOrCreateValue(aid, record);
    return hr == ZEL_E_ATTRIBUTENOTDEFINED ? AttributeNotDefined(aid, CLSID_ZelXmlClass) : hr;
  }
  void MarkValueChanged() { changed_ = true; }
  using ObjectSet = std::unordered_set<const ZelXmlObject*>;
  ObjectSet StayingWith(ZelXmlObject* root, const ZelXmlObject* stays);

  ClassFields fields_;
  WeakLink<StorageLink> storage_;
  comrt::ComPtr<ZelXmlClass> base_class_;
  // Hints along the kept base links, which hold the classes they name
  // alive: see KeptTop() and NextToSearch().
  mutable ZelXmlClass* kept_top_ = nullptr;
  ZelXmlClass* search_next_ = nullptr;
  std::uint64_t search_epoch_ = 0;  // 0: search_next_ not known
  Definitions definitions_;
  // The first definition of each id of definitions_, built by the first
  // lookup that meets more than kIndexedDefinitions of them (a class file of
  // thousands of attributes is read in linear time) and kept up to date by
  // AddMetaAttribute; every other change drops it (ForgetDefinitionIndex).
  static constexpr std::size_t kIndexedDefinitions = 16;
  std::unordered_map<ULONG, ZelXmlMetaAttribute*> definition_index_;
  bool definition_index_built_ = false;
  // The own definition of aid (the first, when a file repeated the id), or
  // null.
  ZelXmlMetaAttribute* FindOwnDefinition(ULONG aid);
  ValueList values_;
  std::map<ULONG, std::size_t> value_index_;  // positions in values_
  ShapeRef object_root_;                      // see ObjectRoot()
  std::uint32_t object_area_ = 0;             // see NoteObjectPayload(); 0: none yet
  OwnedObjects owned_;
  ReferenceNaming naming_;
  std::uint64_t owned_generation_ = NewOwnedGeneration();
  bool loaded_ = false;
  bool changed_ = false;
  bool made_in_memory_ = false;              // see IsMadeInMemory()
  HRESULT load_failure_ = S_OK;              // see LoadFailure()
  std::vector<std::u16string> load_report_;  // IzelLoadReport's lines
  // Declared last so that it goes first: every link reads null before any
  // other member is torn down.
  WeakAnchor<ZelXmlClass> anchor_{this};
};

}  // namespace zelxml
