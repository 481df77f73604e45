// ZelXmlStorage: the persistent store, creatable as "Zel.Storage". Keeps the
// classes, objects, enumerations and base storages of a store kept in an
// index file and one file per class.
//
// The interface groups: ISupportErrorInfo (the identity), IPersist/
// IPersistFile, IzelStorage/IzelStorageEx, IzelGeneratorInfo, the class id of
// ZelXmlStorage (the implementation object itself), IzelIdAllocator. A
// storage and everything reached from it must be used from one thread at a
// time.
#pragma once

#include "server/com_object.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlStorage final
    : public CreatableComObject<ZelXmlStorage, ISupportErrorInfo, IPersistFile, IzelStorageEx,
                                IzelGeneratorInfo, IzelIdAllocator> {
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
  };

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
  HRESULT CreateClassQuery(REFGUID clsid, BOOL deep, zelQueryOperator op, IzelQuery** query) override;
  HRESULT CreateObjectQuery(REFGUID clsid, BOOL deep, zelQueryOperator op, IzelQuery** query) override;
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
  HRESULT DefineClass(REFGUID clsid, LONG neoid, LPCOLESTR name, REFGUID base_class_id, LONG ver, IzelClassEx** clazz) override;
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
};

}  // namespace zelxml
