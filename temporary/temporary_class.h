// ZelXmlTemporaryClass: the class of the objects of a temporary storage.
// It has no name, no base class and no definitions of its own: it learns an
// attribute, its id and a type, the first time one of its objects gains a
// value record for that id (RegisterAttribute), and keeps what it learnt for
// as long as it lives. Answers IUnknown, IzelObject and IzelClass with one
// pointer; of their operations it supports the id, the class, the storage
// and the meta-attributes, and answers E_NOTIMPL to every other one.
//
// Ownership: the storage's class table holds one reference and each client
// pointer one more; the class holds one reference to each meta-attribute it
// learnt. Its link to the storage is weak (no reference; null once the
// storage is gone, and GetStorage then answers E_FAIL). Objects link to the
// class weakly through Anchor().
//
// Not thread-safe: used on the thread of its storage.
#pragma once

#include <cstddef>
#include <map>

#include "comrt/com_ptr.h"
#include "server/com_object.h"
#include "server/weak_link.h"
#include "temporary/temporary_meta_attribute.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlTemporaryStorage;

class ZelXmlTemporaryClass final : public ComObject<ZelXmlTemporaryClass, IzelClass> {
 public:
  static constexpr InterfaceEntry<ZelXmlTemporaryClass> kInterfaces[] = {
      Expose<ZelXmlTemporaryClass, IzelObject, IzelClass>(),
      Expose<ZelXmlTemporaryClass, IzelClass>(),
  };

  // The learnt attributes in ascending attribute id; entries are never
  // removed or changed.
  using MetaAttributeTable = std::map<ULONG, comrt::ComPtr<ZelXmlTemporaryMetaAttribute>>;

  ZelXmlTemporaryClass() = default;

  // Sets the storage (weakly) and the class id. E_OUTOFMEMORY.
  HRESULT Init(ZelXmlTemporaryStorage* storage, REFGUID id);
  // Learns aid with type unless aid is known already, in which case the
  // first type stays. E_OUTOFMEMORY.
  HRESULT RegisterAttribute(ULONG aid, zelAttributeType type);

  const GUID& ClassId() const { return id_; }
  // The number of attributes learnt so far.
  std::size_t AttributeCount() const { return metas_.size(); }
  // The type learnt for aid, or zelUnspecifiedType when none was.
  zelAttributeType AttributeType(ULONG aid) const;
  WeakAnchor<ZelXmlTemporaryClass>& Anchor() { return anchor_; }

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

 private:
  WeakLink<ZelXmlTemporaryStorage> storage_;
  GUID id_ = GUID_NULL;
  MetaAttributeTable metas_;
  WeakAnchor<ZelXmlTemporaryClass> anchor_{this};
};

}  // namespace zelxml
