// ZelXmlTemporaryStorage: the schema-free in-memory store, creatable as
// "Zel.TemporaryStorage", saved to and loaded from one file of its own
// (temporary/temporary_file.h). Objects of any class id are created in it;
// a class (ZelXmlTemporaryClass) comes into being the first time an object
// of its id is created or read, and learns its attributes from the values
// its objects receive. Most operations of IzelStorage are not supported and
// answer fixed statuses. Nothing tracks changes and no file name is kept.
//
// The interface groups: ISupportErrorInfo (the identity), IPersist/
// IPersistFile, IzelStorage, IzelStorageVersion, the class id of
// ZelXmlTemporaryStorage (the implementation object itself).
//
// Ownership: the object table and the class table hold one reference to
// each entry; classes are never removed before the storage goes. Objects and
// classes link back to the storage weakly (Link()): once the storage is
// destroyed those links read as null, and what a client still holds answers
// E_FAIL where it needs the storage. The destructor cuts the links, then
// releases every class, then every object.
//
// A storage and everything reached from it must be used from one thread at
// a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "comrt/com_ptr.h"
#include "model/dce_guid_less.h"
#include "model/finder_source.h"
#include "model/object_id_index.h"
#include "model/object_table.h"
#include "model/value_shape.h"
#include "server/com_object.h"
#include "server/weak_link.h"
#include "temporary/temporary_class.h"
#include "temporary/temporary_object.h"
#include "zelxml/interfaces.h"
#include "zelxml/object_finder.h"

namespace zelxml {

class ZelXmlTemporaryStorage final
    : public CreatableComObject<ZelXmlTemporaryStorage, ISupportErrorInfo, IPersistFile,
                                IzelStorage, IzelStorageVersion, IzelObjectFinder>,
      private FinderSource {
 public:
  static constexpr InterfaceEntry<ZelXmlTemporaryStorage> kInterfaces[] = {
      Expose<ZelXmlTemporaryStorage, ISupportErrorInfo>(),
      Expose<ZelXmlTemporaryStorage, IPersist, IPersistFile>(),
      Expose<ZelXmlTemporaryStorage, IPersistFile>(),
      Expose<ZelXmlTemporaryStorage, IzelStorage>(),
      Expose<ZelXmlTemporaryStorage, IzelStorageVersion>(),
      ExposeSelf<ZelXmlTemporaryStorage>(CLSID_ZelXmlTemporaryStorage),
      Expose<ZelXmlTemporaryStorage, IzelObjectFinder>(),
  };

  // Keyed by object id and class id, in zelDceGuidCompare order. A file
  // lists its objects in that order, so a load appends each one to the
  // object table's array.
  using ObjectTable = SortedObjectTable<ZelXmlTemporaryObject>;
  using ClassTable = std::map<GUID, comrt::ComPtr<ZelXmlTemporaryClass>, DceGuidLess>;

  ZelXmlTemporaryStorage();
  ~ZelXmlTemporaryStorage();

  // The class with that id, created and entered into the class table when
  // the storage has none (any id, GUID_NULL included). *clazz gets one
  // reference for the caller. E_OUTOFMEMORY.
  HRESULT FindOrCreateClass(REFGUID clsid, comrt::ComPtr<ZelXmlTemporaryClass>* clazz);
  // Enters object under its id; an object already there under that id is
  // replaced and released. E_OUTOFMEMORY.
  HRESULT PutObject(ZelXmlTemporaryObject* object);

  const ObjectTable& Objects() const { return objects_; }
  // The object the table holds under id, no reference added; null when there
  // is none.
  ZelXmlTemporaryObject* FindObject(REFGUID id) const;
  // Changes whenever an object enters or leaves the object table, drawn from
  // one counter for all storages and never 0: a reference cell that cached
  // the table's object at this generation still names what the table holds.
  std::uint64_t ObjectsGeneration() const { return objects_generation_; }
  ULONG Version() const { return version_; }
  // The root of the value shapes of the storage's objects, made on first
  // need (null when it cannot be had: an object then grows a root of its
  // own).
  ShapeRef ObjectRoot() {
    if (!object_root_) object_root_ = ValueShape::NewRoot();
    return object_root_;
  }

  // A new weak link to this storage; an empty link once the destructor has
  // started. May throw std::bad_alloc.
  WeakLink<ZelXmlTemporaryStorage> Link() {
    return anchor_ ? WeakLink<ZelXmlTemporaryStorage>(*anchor_)
                   : WeakLink<ZelXmlTemporaryStorage>();
  }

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
  // IzelStorageVersion
  HRESULT SetStorageVersion(ULONG version) override;
  HRESULT GetStorageVersion(ULONG* version) override;
  // IzelObjectFinder (temporary/temporary_finder.cpp): no files to read, no
  // base classes (deep is the class alone), and every object is saved.
  HRESULT FindObject(REFGUID oid, IzelObject** object, IzelClass** home) override;
  HRESULT EnumClassObjects(REFGUID clsid, BOOL deep, IzelEnumID** ids) override;
  HRESULT CreateQuery(REFGUID clsid, BOOL deep, IzelObjectQuery** query) override;
  HRESULT EnumReferrers(REFGUID oid, IzelEnumID** classes, IzelEnumID** objects) override;
  HRESULT EnumUnownedObjects(IzelEnumID** ids) override;

 private:
  // FinderSource (temporary/temporary_finder.cpp): attributes have ids and
  // types only.
  HRESULT LoadForWalk() override { return S_OK; }
  HRESULT ScopeClasses(REFGUID clsid, bool deep, std::vector<ScopeClass>* classes) override;
  const void* BaseOf(const void*) override { return nullptr; }
  bool OwnAttributeById(const void* key, ULONG aid, ScopeAttribute* attribute) override;
  HRESULT OwnAttributeByName(const void* key, std::u16string_view name, ScopeAttribute* attribute,
                             bool* found) override;
  void VisitScopeObjects(const ObjectVisit& visit) override;
  bool WalkInIdOrder() const override { return true; }
  const CLSID& ErrorSource() const override { return CLSID_ZelXmlTemporaryStorage; }

  // Called after every change of objects_.
  void ObjectsChanged();

  std::optional<WeakAnchor<ZelXmlTemporaryStorage>> anchor_;
  ObjectTable objects_;
  std::uint64_t objects_generation_;
  ClassTable classes_;
  ShapeRef object_root_;  // see ObjectRoot()
  // FindObject's index of objects_, built anew once enough lookups follow a
  // change (model/object_id_index.h).
  ObjectIdIndex<ZelXmlTemporaryObject> finder_index_;
  ULONG version_ = 0;
};

}  // namespace zelxml
