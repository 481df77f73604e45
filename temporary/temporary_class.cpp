/*
 * Implements the class object that temporary storage objects share: a table of attribute ids and
 * types that grows through RegisterAttribute and is read back through enumeration,
 * GetMetaAttribute and AttributeType. Init comes first, because it sets the weak storage link that
 * GetStorage follows and the id that GetID returns. All attribute queries read the one table
 * metas_, so an id shows up in each of them as soon as it is registered. The value, schema and
 * access operations of the interfaces end in E_NOTIMPL without reading their arguments.
 */
#include "temporary/temporary_class.h"

#include <new>

#include "model/id_enumerators.h"
#include "temporary/temporary_storage.h"

namespace zelxml {
namespace {

// The registered attribute ids in ascending order.
using RegisteredIds = ZelXmlEnumMetaAttributeID<ZelXmlTemporaryClass::MetaAttributeTable>;

}  // namespace

// Making the link can run out of memory, so it is done before id_ is set: a failed Init leaves the
// id as it was. A null storage is accepted and gives an empty link.
HRESULT ZelXmlTemporaryClass::Init(ZelXmlTemporaryStorage* storage, REFGUID id) {
  try {
    storage_ = storage ? storage->Link() : WeakLink<ZelXmlTemporaryStorage>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  id_ = id;
  return S_OK;
}

// A known id returns S_OK without comparing types, so success does not mean that type was taken.
// After registering 7 as zelI32Type, a call with 7 and zelStringType succeeds and the entry stays
// zelI32Type.
HRESULT ZelXmlTemporaryClass::RegisterAttribute(ULONG aid, zelAttributeType type) {
  if (metas_.contains(aid)) return S_OK;
  comrt::ComPtr<ZelXmlTemporaryMetaAttribute> meta;
  HRESULT hr = CreateObject(&meta, aid, type);
  if (FAILED(hr)) return hr;
  try {
    // The meta-attribute is complete before the table is touched, and a map insertion that throws
    // changes nothing, so E_OUTOFMEMORY leaves no half-made entry behind.
    metas_.emplace(aid, std::move(meta));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// --- IzelObject ------------------------------------------------------------

HRESULT ZelXmlTemporaryClass::GetID(GUID* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

// The class answers as its own class; the caller receives a counted reference to this same object.
HRESULT ZelXmlTemporaryClass::GetClass(IzelClass** clazz) {
  if (!clazz) return E_POINTER;
  return QueryInterface(IID_IzelClass, reinterpret_cast<void**>(clazz));
}

HRESULT ZelXmlTemporaryClass::EnumAttributes(IzelEnumAttributeID** ids) {
  // Hands over the address of the member table, which is valid only while this class lives.
  return MakeCursorEnumerator<RegisteredIds>(Identity(), &metas_, ids);
}

HRESULT ZelXmlTemporaryClass::GetStorage(IzelStorage** storage) {
  if (!storage) return E_POINTER;
  *storage = nullptr;
  // The link holds no reference, so the pointer can be null here; QueryInterface below takes the
  // reference that the caller must release.
  ZelXmlTemporaryStorage* owner = storage_.Get();
  if (!owner) return E_FAIL;
  return owner->QueryInterface(IID_IzelStorage, reinterpret_cast<void**>(storage));
}

// A class without schema holds no values and checks nothing.
HRESULT ZelXmlTemporaryClass::IsType(ULONG, const GUID*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::Check(IzelError**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::Commit(IzelError**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::Revert() { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetI32(ULONG, LONG) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetU32(ULONG, ULONG) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetF64(ULONG, double) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetString(ULONG, LPCOLESTR) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetReference(ULONG, IzelObject*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetGuid(ULONG, REFGUID) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetBlob(ULONG, IzelBlob*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetI32Array(ULONG, ULONG, const LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetU32Array(ULONG, ULONG, const ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetF64Array(ULONG, ULONG, const double*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetStringArray(ULONG, ULONG, const LPCOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetReferenceArray(ULONG, ULONG, IzelObject* const*) {
  return E_NOTIMPL;
}
HRESULT ZelXmlTemporaryClass::SetGuidArray(ULONG, ULONG, const GUID*) { return E_NOTIMPL; }
// The getters leave their output pointers unwritten, counts included, so callers must go by the
// status and not by the outputs.
HRESULT ZelXmlTemporaryClass::GetI32(ULONG, LONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetU32(ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetF64(ULONG, double*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetString(ULONG, LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetReference(ULONG, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetGuid(ULONG, GUID*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetBlob(ULONG, IzelBlob**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetI32Array(ULONG, ULONG, LONG*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetU32Array(ULONG, ULONG, ULONG*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetF64Array(ULONG, ULONG, double*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetStringArray(ULONG, ULONG, LPOLESTR*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetReferenceArray(ULONG, ULONG, IzelObject**, ULONG*) {
  return E_NOTIMPL;
}
HRESULT ZelXmlTemporaryClass::GetGuidArray(ULONG, ULONG, GUID*, ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::AddToReferenceArray(ULONG, IzelObject*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::RemoveFromReferenceArray(ULONG, IzelObject*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetReferenceArrayAsEnum(IzelQuery*, ULONG, IzelEnumID**) {
  return E_NOTIMPL;
}
HRESULT ZelXmlTemporaryClass::Clone(BOOL, IzelObject**) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetAccess(ULONG*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::SetAccess(ULONG) { return E_NOTIMPL; }

// --- IzelClass -------------------------------------------------------------

HRESULT ZelXmlTemporaryClass::GetName(LPOLESTR*) { return E_NOTIMPL; }
HRESULT ZelXmlTemporaryClass::GetBaseClass(IzelClass**) { return E_NOTIMPL; }

HRESULT ZelXmlTemporaryClass::GetMetaAttribute(ULONG aid, IzelMetaAttribute** meta) {
  if (!meta) return E_POINTER;
  *meta = nullptr;
  // Uses find because operator[] would insert an empty entry for an unknown id. An id refused now
  // can succeed later, once it is registered.
  auto found = metas_.find(aid);
  if (found == metas_.end()) return ZEL_E_ATTRIBUTENOTDEFINED;
  return found->second->QueryInterface(IID_IzelMetaAttribute, reinterpret_cast<void**>(meta));
}

HRESULT ZelXmlTemporaryClass::EnumMetaAttributes(IzelEnumAttributeID** metas) {
  // The class carries no attribute values of its own, so both enumerations list the same learnt
  // ids.
  return EnumAttributes(metas);
}

}  // namespace zelxml

namespace zelxml {

// RegisterAttribute accepts zelUnspecifiedType too, so that result can also mean a known id
// without type; GetMetaAttribute tells the two apart.
zelAttributeType ZelXmlTemporaryClass::AttributeType(ULONG aid) const {
  auto found = metas_.find(aid);
  return found == metas_.end() ? zelUnspecifiedType : found->second->Type();
}

}  // namespace zelxml
