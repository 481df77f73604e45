// ZelXmlEnumNames: the IEnumString enumerator over an enumeration's members,
// handing out the member names in the table's order (16-bit code units, a
// shorter name before a longer one that it begins).
//
// It is the cursor enumerator of model/cursor_enumerator.h over the members
// table, with an element policy that hands each name out as a new
// null-terminated copy. The caller owns every copy and frees it with
// CoTaskMemFree (or zelFree). A Next whose copy fails frees the copies it
// made, reports fetched 0 and returns the copy's status (E_OUTOFMEMORY).
//
// The enumerator holds a reference to the enumeration; it runs on the
// enumeration's thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "comrt/runtime.h"
#include "model/collection_cursors.h"
#include "model/cursor_enumerator.h"
#include "zelutils/zelutils.h"

namespace zelxml {

// An enumeration's members: name to value.
using EnumerationMembers = std::map<std::u16string, LONG>;

// A new copy of name from allocate; E_OUTOFMEMORY (and null) when it fails.
HRESULT CopyMemberName(const std::u16string& name, void* (*allocate)(std::size_t), LPOLESTR* out);

// Hands out a member name as a string from Allocate.
template <void* (*Allocate)(std::size_t)>
struct MemberNameCopy {
  static HRESULT Copy(const std::u16string& name, LPOLESTR* out) {
    return CopyMemberName(name, Allocate, out);
  }
  static void Discard(LPOLESTR* name) {
    CoTaskMemFree(*name);
    *name = nullptr;
  }
};

using ZelXmlEnumNames =
    CursorEnumerator<IEnumString, MapKeyCursor<EnumerationMembers>, MemberNameCopy<zelAlloc>>;

// Makes a ZelXmlEnumNames over owner's members, at the first name, into out.
// E_OUTOFMEMORY when it cannot be made.
HRESULT MakeEnumNames(IUnknown* owner, const EnumerationMembers* members, IEnumString** out);

}  // namespace zelxml
