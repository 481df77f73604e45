// ZelXmlMetaAttribute: the definition of one typed attribute of a class (its
// id, name, value type, storage kind and descriptive properties), answered
// as IzelMetaAttribute/IzelMetaAttributeEx (one pointer) and IzelNumericID.
//
// Ownership: the defining class's definition list holds one reference and
// each client pointer one more. The link back to the owner class is weak: it
// holds no reference, reads as null once the class is destroyed, and is
// cleared when the class drops the meta-attribute from its definition list.
// Without an owner the marking setters mark nothing and SetNumericID answers
// E_FAIL. Creators (the class, the class file reader) fill the fields through
// MutableFields before handing the object out; the class file writer reads
// them through Fields.
//
// Not thread-safe: used on the thread of its class and storage.
#pragma once

#include <set>
#include <string>

#include "server/com_object.h"
#include "server/weak_link.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlClass;

// Everything a meta-attribute records; the class file keeps all of it.
struct MetaAttributeFields {
  ULONG id = 0;
  std::u16string name;
  zelAttributeType type = zelUnspecifiedType;
  zelAttributeStorage storage = zelDynamicStorage;
  std::u16string description;
  bool indexed = false;
  LONG version_added = 0;
  LONG version_removed = -1;  // -1 while the attribute is defined
  ULONG possibilities = 0;    // a related attribute id; 0 for none
  ULONG default_id = 0;       // a related attribute id; 0 for none
  GUID reference_type = GUID_NULL;
  GUID enumeration_type = GUID_NULL;
  std::set<zelClient> clients;  // ascending by signed value
};

class ZelXmlMetaAttribute final
    : public ComObject<ZelXmlMetaAttribute, IzelMetaAttributeEx, IzelNumericID> {
 public:
  static constexpr InterfaceEntry<ZelXmlMetaAttribute> kInterfaces[] = {
      Expose<ZelXmlMetaAttribute, IzelMetaAttribute, IzelMetaAttributeEx>(),
      Expose<ZelXmlMetaAttribute, IzelMetaAttributeEx>(),
      Expose<ZelXmlMetaAttribute, IzelNumericID>(),
  };

  ZelXmlMetaAttribute() = default;

  const MetaAttributeFields& Fields() const { return fields_; }
  MetaAttributeFields& MutableFields() { return fields_; }

  // The class that holds this meta-attribute in its definition list, or null
  // (never set, dropped from the list, or destroyed).
  ZelXmlClass* Owner() const;
  // Links to owner, or unlinks with null. E_OUTOFMEMORY when the link cannot
  // be made (the old link is then kept).
  HRESULT SetOwner(ZelXmlClass* owner);

  // IzelMetaAttribute
  HRESULT GetID(ULONG* id) override;
  HRESULT GetName(LPOLESTR* name) override;
  HRESULT GetType(zelAttributeType* type) override;
  HRESULT GetStorage(zelAttributeStorage* storage) override;
  // IzelMetaAttributeEx
  HRESULT SetStorage(zelAttributeStorage storage) override;
  HRESULT SetType(zelAttributeType type) override;
  HRESULT SetReferenceType(REFGUID clsid) override;
  HRESULT GetReferenceType(GUID* clsid) override;
  HRESULT SetEnumerationType(REFGUID eid) override;
  HRESULT GetEnumerationType(GUID* eid) override;
  HRESULT SetDescription(LPCOLESTR text) override;
  HRESULT GetDescription(LPOLESTR* text) override;
  HRESULT SetIndexed(BOOL indexable) override;
  HRESULT IsIndexed() override;
  HRESULT GetPossibilities(ULONG* aid) override;
  HRESULT SetPossibilities(ULONG aid) override;
  HRESULT GetDefault(ULONG* aid) override;
  HRESULT SetDefault(ULONG aid) override;
  HRESULT GetVersionAdded(LONG* ver) override;
  HRESULT GetVersionRemoved(LONG* ver) override;
  HRESULT AddClient(zelClient client) override;
  HRESULT RemoveClient(zelClient client) override;
  HRESULT GetClients(ULONG count, zelClient* clients, ULONG* fetched) override;
  // IzelNumericID: moves the owner's class-level value along with the id.
  HRESULT SetNumericID(LONG value) override;

 private:
  // Sets the owner's changed flag and its storage's, when there is an owner.
  void MarkOwnerChanged();
  // E_FAIL, with an error object that says that this attribute's type takes
  // no property and which types do.
  HRESULT RefuseProperty(const char* property, const char* types) const;

  MetaAttributeFields fields_;
  WeakLink<ZelXmlClass> owner_;
};

}  // namespace zelxml
