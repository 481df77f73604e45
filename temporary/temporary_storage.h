// ZelXmlTemporaryStorage: the schema-free in-memory store, creatable as
// "Zel.TemporaryStorage", saved to and loaded from one file of its own.
//
// The interface groups: ISupportErrorInfo (the identity), IPersist/
// IPersistFile, IzelStorage, IzelStorageVersion, the class id of
// ZelXmlTemporaryStorage (the implementation object itself). A storage and
// everything reached from it must be used from one thread at a time.
#pragma once

#include "server/com_object.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlTemporaryStorage final
    : public CreatableComObject<ZelXmlTemporaryStorage, ISupportErrorInfo, IPersistFile,
                                IzelStorage, IzelStorageVersion> {
 public:
  static constexpr InterfaceEntry<ZelXmlTemporaryStorage> kInterfaces[] = {
      Expose<ZelXmlTemporaryStorage, ISupportErrorInfo>(),
      Expose<ZelXmlTemporaryStorage, IPersist, IPersistFile>(),
      Expose<ZelXmlTemporaryStorage, IPersistFile>(),
      Expose<ZelXmlTemporaryStorage, IzelStorage>(),
      Expose<ZelXmlTemporaryStorage, IzelStorageVersion>(),
      ExposeSelf<ZelXmlTemporaryStorage>(CLSID_ZelXmlTemporaryStorage),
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
  // IzelStorageVersion
  HRESULT SetStorageVersion(ULONG version) override;
  HRESULT GetStorageVersion(ULONG* version) override;
};

}  // namespace zelxml
