#include "temporary/temporary_storage.h"

namespace zelxml {

// Operations of the temporary storage that are not built yet answer E_NOTIMPL.

HRESULT ZelXmlTemporaryStorage::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IID_IzelStorage ? S_OK : S_FALSE;
}

HRESULT ZelXmlTemporaryStorage::GetClassID(CLSID*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::IsDirty() { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::Load(LPCOLESTR, DWORD) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::Save(LPCOLESTR, BOOL) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::SaveCompleted(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetCurFile(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetURL(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::SetLocale(zelLocale) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetLocale(zelLocale*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::CreateClassQuery(REFGUID, BOOL, zelQueryOperator, IzelQuery**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::CreateObjectQuery(REFGUID, BOOL, zelQueryOperator, IzelQuery**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetClass(REFGUID, IzelClass**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::EnumClasses(IzelQuery*, IzelEnumID**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::AddObserver(ULONG, REFGUID, IzelStorageObserver*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::RemoveObserver(IzelStorageObserver*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::Commit(ULONG, IzelError**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::Revert() { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::ExportToFile(ULONG, const GUID*, LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::ImportFromFile(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::ReserveSpace(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::CreateInstance(REFGUID, BOOL, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::CreateInstances(REFGUID, ULONG, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::AddObjectAsRemote(IzelObject*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::RemoveObject(REFGUID, IzelError**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::RemoveObjects(ULONG, const GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObject(REFGUID, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjects(ULONG, const GUID*, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectI32Value(REFGUID, ULONG, LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectU32Value(REFGUID, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectF64Value(REFGUID, ULONG, double*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectStringValue(REFGUID, ULONG, LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectGuidValue(REFGUID, ULONG, GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetObjectReferenceValue(REFGUID, ULONG, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::EnumObjects(IzelQuery*, IzelEnumID**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::AddIndex(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::RemoveIndex(REFGUID, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::UpdateIndices() { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::SetStorageVersion(ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryStorage::GetStorageVersion(ULONG*) { return E_NOTIMPL; }

}  // namespace zelxml
