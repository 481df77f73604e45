// ZelXmlClass: one class of the schema, and at the same time an object that
// holds the class-level values of its attributes. Creatable as "Zel.Class".
//
// The interface groups: IzelObject/IzelClass/IzelClassEx (the identity),
// IPersist/IPersistFile, ISupportErrorInfo, IzelGeneratorInfo, IzelNumericID,
// IzelUpgradeCode. A class and everything reached from it must be used from
// one thread at a time.
#pragma once

#include "server/com_object.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlClass final
    : public CreatableComObject<ZelXmlClass, IzelClassEx, IPersistFile, ISupportErrorInfo,
                                IzelGeneratorInfo, IzelNumericID, IzelUpgradeCode> {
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
  };

  // IzelObject
  HRESULT GetID(GUID* id) override;
  HRESULT GetClass(IzelClass** clazz) override;
  HRESULT IsType(ULONG count, const GUID* types, ULONG* index) override;
  HRESULT Check(IzelError** error) override;
  HRESULT Commit(IzelError** error) override;
  HRESULT Revert() override;
  HRESULT EnumAttributes(IzelEnumAttributeID** ids) override;
  HRESULT SetI32(ULONG aid, LONG value) override;
  HRESULT SetU32(ULONG aid, ULONG value) override;
  HRESULT SetF64(ULONG aid, double value) override;
  HRESULT SetString(ULONG aid, LPCOLESTR value) override;
  HRESULT SetReference(ULONG aid, IzelObject* object) override;
  HRESULT SetGuid(ULONG aid, REFGUID value) override;
  HRESULT SetBlob(ULONG aid, IzelBlob* blob) override;
  HRESULT SetI32Array(ULONG aid, ULONG count, const LONG* values) override;
  HRESULT SetU32Array(ULONG aid, ULONG count, const ULONG* values) override;
  HRESULT SetF64Array(ULONG aid, ULONG count, const double* values) override;
  HRESULT SetStringArray(ULONG aid, ULONG count, const LPCOLESTR* values) override;
  HRESULT SetReferenceArray(ULONG aid, ULONG count, IzelObject* const* objects) override;
  HRESULT SetGuidArray(ULONG aid, ULONG count, const GUID* values) override;
  HRESULT GetI32(ULONG aid, LONG* value) override;
  HRESULT GetU32(ULONG aid, ULONG* value) override;
  HRESULT GetF64(ULONG aid, double* value) override;
  HRESULT GetString(ULONG aid, LPOLESTR* value) override;
  HRESULT GetReference(ULONG aid, IzelObject** object) override;
  HRESULT GetGuid(ULONG aid, GUID* value) override;
  HRESULT GetBlob(ULONG aid, IzelBlob** blob) override;
  HRESULT GetI32Array(ULONG aid, ULONG count, LONG* values, ULONG* fetched) override;
  HRESULT GetU32Array(ULONG aid, ULONG count, ULONG* values, ULONG* fetched) override;
  HRESULT GetF64Array(ULONG aid, ULONG count, double* values, ULONG* fetched) override;
  HRESULT GetStringArray(ULONG aid, ULONG count, LPOLESTR* values, ULONG* fetched) override;
  HRESULT GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects, ULONG* fetched) override;
  HRESULT GetGuidArray(ULONG aid, ULONG count, GUID* values, ULONG* fetched) override;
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
  HRESULT DefineAttribute(ULONG aid, LPCOLESTR name, zelAttributeType type, zelAttributeStorage storage, LONG ver, IzelMetaAttributeEx** meta) override;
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
  // IzelNumericID
  HRESULT SetNumericID(LONG value) override;
  // IzelUpgradeCode
  HRESULT SetGenerateUpgradeCode(ULONG value) override;
  HRESULT IsGenerateUpgradeCode() override;

 private:
  GUID class_id_ = GUID_NULL;
};

}  // namespace zelxml
