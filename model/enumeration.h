// ZelXmlEnumerationEx: a named set of members, each a name with a 32-bit
// signed value, kept by a persistent storage and saved in its index file.
// Clients reach it through IzelEnumerationEx (which is also its identity);
// tools that copy a store reach its description through the internal
// IzelEnumerationDescription (zelxml/enumeration_description.h).
//
// The id and the name are set by whoever makes the enumeration (the storage's
// DefineEnumeration, the index reader) and never change afterwards: they are
// the keys under which the storage keeps it. The description is read from and
// written to the index file, and set through IzelEnumerationDescription. Member names are unique
// and kept in code-unit order, compared exactly. Nothing here marks the storage changed.
//
// The enumeration holds no reference to its storage; the storage's table and
// the clients hold references to it. Used on the thread of its storage.
#pragma once

#include <string>
#include <string_view>

#include "model/enum_names.h"
#include "server/com_object.h"
#include "zelxml/enumeration_description.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlEnumerationEx final
    : public ComObject<ZelXmlEnumerationEx, IzelEnumerationEx, IzelEnumerationDescription> {
 public:
  static constexpr InterfaceEntry<ZelXmlEnumerationEx> kInterfaces[] = {
      Expose<ZelXmlEnumerationEx, IzelEnumerationEx>(),
      Expose<ZelXmlEnumerationEx, IzelEnumerationDescription>()};

  ZelXmlEnumerationEx() = default;

  // --- Fields for the storage and the record reader and writer ------------

  const GUID& Id() const { return id_; }
  void SetId(const GUID& id) { id_ = id; }
  const std::u16string& Name() const { return name_; }
  const std::u16string& Description() const { return description_; }
  // May throw std::bad_alloc.
  void SetName(std::u16string_view name) { name_ = name; }
  void SetDescription(std::u16string_view description) { description_ = description; }
  const EnumerationMembers& Members() const { return members_; }
  EnumerationMembers& MutableMembers() { return members_; }
  zelLocality Locality() const { return locality_; }
  // The enumeration was handed out through a base storage; never undone.
  void MarkExternal() { locality_ = zelExternal; }

  // --- IzelEnumerationEx ---------------------------------------------------

  HRESULT GetID(GUID* eid) override;
  HRESULT GetName(LPOLESTR* name) override;
  HRESULT GetLocality(zelLocality* locality) override;
  HRESULT AddMember(LPCOLESTR name, LONG value) override;
  HRESULT RemoveMember(LPCOLESTR name) override;
  HRESULT GetMemberValue(LPCOLESTR name, LONG* value) override;
  HRESULT SetMemberValue(LPCOLESTR name, LONG value) override;
  HRESULT EnumNames(IEnumString** names) override;

  // --- IzelEnumerationDescription -----------------------------------------

  HRESULT GetDescription(LPOLESTR* text) override;
  HRESULT SetDescription(LPCOLESTR text) override;

 private:
  // The member named name: E_POINTER for null, E_INVALIDARG when there is
  // none, E_OUTOFMEMORY.
  HRESULT FindMember(LPCOLESTR name, EnumerationMembers::iterator* found);
  // E_INVALIDARG, with an error object that names the member already there.
  HRESULT MemberAlreadyDefined(const std::u16string& name, LONG value) const;

  GUID id_ = GUID_NULL;
  std::u16string name_;
  std::u16string description_;
  EnumerationMembers members_;
  zelLocality locality_ = zelInternal;
};

}  // namespace zelxml
