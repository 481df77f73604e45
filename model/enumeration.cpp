/*
 * Serves client calls on one enumeration by editing its members map in place. Removing, reading
 * and changing a member all start in FindMember, so a null or absent name fails the same way in
 * each; adding relies on the map's own insert to detect a duplicate. Out-of-memory exceptions from
 * strings and the map become status codes here.
 */
#include "model/enumeration.h"

#include <new>
#include <string>

#include "model/stored_name.h"
#include "server/error_info.h"
#include "server/string_out.h"

namespace zelxml {

HRESULT ZelXmlEnumerationEx::GetID(GUID* eid) {
  if (!eid) return E_POINTER;
  *eid = id_;
  return S_OK;
}

HRESULT ZelXmlEnumerationEx::GetName(LPOLESTR* name) { return CopyStringOut(name_, name); }

HRESULT ZelXmlEnumerationEx::GetLocality(zelLocality* locality) {
  if (!locality) return E_POINTER;
  *locality = locality_;
  return S_OK;
}

HRESULT ZelXmlEnumerationEx::GetDescription(LPOLESTR* text) {
  return CopyStringOut(description_, text);
}

HRESULT ZelXmlEnumerationEx::SetDescription(LPCOLESTR text) {
  if (!text) return E_POINTER;
  try {
    // If this assignment throws, the old description stays intact.
    description_ = text;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Running out of memory while building the message still returns E_INVALIDARG, so the caller
// learns of the duplicate either way.
HRESULT ZelXmlEnumerationEx::MemberAlreadyDefined(const std::u16string& name, LONG value) const
    try {
  return PostFailure(CLSID_ZelXmlStorage, IID_IzelEnumerationEx, E_INVALIDARG,
                     "the enumeration \"" + NameForMessage(name_) + "\" already has a member \"" +
                         NameForMessage(name) + "\" (with the value " + std::to_string(value) +
                         ")");
} catch (const std::bad_alloc&) {
  return E_INVALIDARG;
}

// An existing member keeps its value.
HRESULT ZelXmlEnumerationEx::AddMember(LPCOLESTR name, LONG value) {
  if (!name) return E_POINTER;
  if (!IsStorableName(name)) return E_INVALIDARG;
  try {
    // On a duplicate, emplace returns the stored member: with "A" at 1, adding "A" with 5 fails
    // and reports 1.
    const auto [member, added] = members_.emplace(name, value);
    return added ? S_OK : MemberAlreadyDefined(member->first, member->second);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ZelXmlEnumerationEx::FindMember(LPCOLESTR name, EnumerationMembers::iterator* found) {
  if (!name) return E_POINTER;
  // The lookup builds a temporary string key, which may throw.
  try {
    *found = members_.find(name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return *found == members_.end() ? E_INVALIDARG : S_OK;
}

HRESULT ZelXmlEnumerationEx::RemoveMember(LPCOLESTR name) {
  EnumerationMembers::iterator found;
  HRESULT hr = FindMember(name, &found);
  if (FAILED(hr)) return hr;
  // Live name enumerators hold a key, not an iterator, so this erase cannot invalidate them.
  members_.erase(found);
  return S_OK;
}

HRESULT ZelXmlEnumerationEx::GetMemberValue(LPCOLESTR name, LONG* value) {
  if (!value) return E_POINTER;
  EnumerationMembers::iterator found;
  HRESULT hr = FindMember(name, &found);
  if (FAILED(hr)) return hr;
  *value = found->second;
  return S_OK;
}

// Only an existing member is changed; no member is added.
HRESULT ZelXmlEnumerationEx::SetMemberValue(LPCOLESTR name, LONG value) {
  EnumerationMembers::iterator found;
  HRESULT hr = FindMember(name, &found);
  if (FAILED(hr)) return hr;
  found->second = value;
  return S_OK;
}

HRESULT ZelXmlEnumerationEx::EnumNames(IEnumString** names) {
  if (!names) return E_POINTER;
  // The enumerator points into this object, so it takes Identity() as the owner to keep alive.
  return MakeEnumNames(Identity(), &members_, names);
}

}  // namespace zelxml
