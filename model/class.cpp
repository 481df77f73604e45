#include "model/class.h"

#include "server/error_info.h"

namespace zelxml {

// Operations of the class that are not built yet answer E_NOTIMPL.

HRESULT ZelXmlClass::GetID(GUID* id) {
  if (!id) {
    return PostErrorInfo(CLSID_ZelXmlClass, u"invalid pointer", 0, nullptr, IID_IzelClass,
                         E_POINTER);
  }
  *id = class_id_;
  return S_OK;
}

HRESULT ZelXmlClass::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IID_IzelClass || iid == IID_IzelObject || iid == IID_IPersistFile ? S_OK : S_FALSE;
}

HRESULT ZelXmlClass::GetClass(IzelClass**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::IsType(ULONG, const GUID*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::Check(IzelError**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::Commit(IzelError**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::Revert() { return E_NOTIMPL; }
HRESULT ZelXmlClass::EnumAttributes(IzelEnumAttributeID**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetI32(ULONG, LONG) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetU32(ULONG, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetF64(ULONG, double) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetString(ULONG, LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetReference(ULONG, IzelObject*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetGuid(ULONG, REFGUID) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetBlob(ULONG, IzelBlob*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetI32Array(ULONG, ULONG, const LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetU32Array(ULONG, ULONG, const ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetF64Array(ULONG, ULONG, const double*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetStringArray(ULONG, ULONG, const LPCOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetReferenceArray(ULONG, ULONG, IzelObject* const*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetGuidArray(ULONG, ULONG, const GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetI32(ULONG, LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetU32(ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetF64(ULONG, double*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetString(ULONG, LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetReference(ULONG, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetGuid(ULONG, GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetBlob(ULONG, IzelBlob**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetI32Array(ULONG, ULONG, LONG*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetU32Array(ULONG, ULONG, ULONG*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetF64Array(ULONG, ULONG, double*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetStringArray(ULONG, ULONG, LPOLESTR*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetReferenceArray(ULONG, ULONG, IzelObject**, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetGuidArray(ULONG, ULONG, GUID*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::AddToReferenceArray(ULONG, IzelObject*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::RemoveFromReferenceArray(ULONG, IzelObject*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetReferenceArrayAsEnum(IzelQuery*, ULONG, IzelEnumID**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::Clone(BOOL, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetAccess(ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetAccess(ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetStorage(IzelStorage**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetName(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetBaseClass(IzelClass**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetMetaAttribute(ULONG, IzelMetaAttribute**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::EnumMetaAttributes(IzelEnumAttributeID**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetDescription(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetDescription(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetNeoID(LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetVersionAdded(LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetVersionRemoved(LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetLocality(zelLocality*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::DefineAttribute(ULONG, LPCOLESTR, zelAttributeType, zelAttributeStorage, LONG, IzelMetaAttributeEx**) { return E_NOTIMPL; }
HRESULT ZelXmlClass::UndefineAttribute(ULONG, LONG) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetClassID(CLSID*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::IsDirty() { return E_NOTIMPL; }
HRESULT ZelXmlClass::Load(LPCOLESTR, DWORD) { return E_NOTIMPL; }
HRESULT ZelXmlClass::Save(LPCOLESTR, BOOL) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SaveCompleted(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetCurFile(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetSourceFilename(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetSourceFilename(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetHeaderFilename(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetHeaderFilename(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetConstantsFilename(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetConstantsFilename(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetLibraryFilename(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetLibraryFilename(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetPrefix(LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlClass::GetPrefix(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetNumericID(LONG) { return E_NOTIMPL; }
HRESULT ZelXmlClass::SetGenerateUpgradeCode(ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlClass::IsGenerateUpgradeCode() { return E_NOTIMPL; }

}  // namespace zelxml
