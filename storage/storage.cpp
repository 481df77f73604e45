#include "storage/storage.h"

namespace zelxml {

// Operations of the storage that are not built yet answer E_NOTIMPL.

HRESULT ZelXmlStorage::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IID_IzelStorage ? S_OK : S_FALSE;
}

HRESULT ZelXmlStorage::GetClassID(CLSID*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::IsDirty() { return E_NOTIMPL; }
HRESULT ZelXmlStorage::Load(LPCOLESTR, DWORD) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::Save(LPCOLESTR, BOOL) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::SaveCompleted(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetCurFile(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetURL(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::SetLocale(zelLocale) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetLocale(zelLocale*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::CreateClassQuery(REFGUID, BOOL, zelQueryOperator, IzelQuery**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::CreateObjectQuery(REFGUID, BOOL, zelQueryOperator, IzelQuery**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetClass(REFGUID, IzelClass**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::EnumClasses(IzelQuery*, IzelEnumID**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::AddObserver(ULONG, REFGUID, IzelStorageObserver*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::RemoveObserver(IzelStorageObserver*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::Commit(ULONG, IzelError**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::Revert() { return E_NOTIMPL; }
HRESULT ZelXmlStorage::ExportToFile(ULONG, const GUID*, LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::ImportFromFile(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::ReserveSpace(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::CreateInstance(REFGUID, BOOL, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::CreateInstances(REFGUID, ULONG, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::AddObjectAsRemote(IzelObject*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::RemoveObject(REFGUID, IzelError**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::RemoveObjects(ULONG, const GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObject(REFGUID, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObjects(ULONG, const GUID*, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObjectI32Value(REFGUID, ULONG, LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObjectU32Value(REFGUID, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObjectF64Value(REFGUID, ULONG, double*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObjectStringValue(REFGUID, ULONG, LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObjectGuidValue(REFGUID, ULONG, GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetObjectReferenceValue(REFGUID, ULONG, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::EnumObjects(IzelQuery*, IzelEnumID**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::AddIndex(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::RemoveIndex(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::UpdateIndices() { return E_NOTIMPL; }
HRESULT ZelXmlStorage::DefineClass(REFGUID, LONG, LPCOLESTR, REFGUID, LONG, IzelClassEx**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::UndefineClass(REFGUID, LONG) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetClassByName(LPCOLESTR, IzelClassEx**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::AddStorage(IzelStorage*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::RemoveStorage(IzelStorage*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::EnumBaseStorageEx(IzelEnumStorageEx**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::DefineEnumeration(REFGUID, LPCOLESTR, IzelEnumerationEx**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::UndefineEnumeration(REFGUID) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetEnumeration(REFGUID, IzelEnumerationEx**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::EnumEnumerations(IzelEnumID**) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::SetVersion(LONG) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetVersion(LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::SetID(REFGUID) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetID(GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::SetSourceFilename(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetSourceFilename(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::SetHeaderFilename(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetHeaderFilename(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::SetConstantsFilename(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetConstantsFilename(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::SetLibraryFilename(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetLibraryFilename(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::SetPrefix(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetPrefix(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetNextNeoID(ULONG, ULONG, LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::GetNextAttributeID(ULONG, LONG, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::Reserved1(ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlStorage::Reserved2(ULONG, ULONG) { return E_NOTIMPL; }

}  // namespace zelxml
