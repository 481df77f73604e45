#include "model/meta_attribute.h"

#include <new>
#include <string>

#include "model/class.h"
#include "server/error_info.h"
#include "server/string_out.h"
#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

bool IsReferenceType(zelAttributeType type) {
  return type == zelReferenceType || type == zelReferenceArrayType;
}

// Just the 32-bit integer types, signed or unsigned, single or array, can name an enumeration.
bool IsEnumerableType(zelAttributeType type) {
  return type == zelI32Type || type == zelU32Type || type == zelI32ArrayType ||
         type == zelU32ArrayType;
}

}  // namespace

HRESULT ZelXmlMetaAttribute::RefuseProperty(const char* property, const char* types) const try {
  return PostFailure(CLSID_ZelXmlClass, IID_IzelMetaAttributeEx, E_FAIL,
                     "the attribute " + std::to_string(fields_.id) + " \"" +
                         NameForMessage(fields_.name) + "\" is of type " +
                         zelAttributeTypeToString(fields_.type) + ", which takes no " + property +
                         " (only " + types + " do)");
} catch (const std::bad_alloc&) {
  return E_FAIL;
}

ZelXmlClass* ZelXmlMetaAttribute::Owner() const { return owner_.Get(); }

HRESULT ZelXmlMetaAttribute::SetOwner(ZelXmlClass* owner) {
  if (!owner) {
    owner_.Reset();
    return S_OK;
  }
  try {
    // The right-hand side is built in full before the assignment, so an exception while making it
    // leaves owner_ as it was.
    owner_ = WeakLink<ZelXmlClass>(owner->Anchor());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void ZelXmlMetaAttribute::MarkOwnerChanged() {
  // The link is read anew on each call, since the class may have been destroyed after the last
  // one.
  if (ZelXmlClass* owner = Owner()) owner->MarkDirty(true);
}

HRESULT ZelXmlMetaAttribute::GetID(ULONG* id) {
  if (!id) return E_POINTER;
  *id = fields_.id;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::GetName(LPOLESTR* name) { return CopyStringOut(fields_.name, name); }

HRESULT ZelXmlMetaAttribute::GetType(zelAttributeType* type) {
  if (!type) return E_POINTER;
  *type = fields_.type;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::GetStorage(zelAttributeStorage* storage) {
  if (!storage) return E_POINTER;
  *storage = fields_.storage;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::SetStorage(zelAttributeStorage storage) {
  fields_.storage = storage;
  MarkOwnerChanged();
  return S_OK;
}

// The reference and enumeration types and the class's value records stay as
// they are: a value record never changes its type.
HRESULT ZelXmlMetaAttribute::SetType(zelAttributeType type) {
  // Ids stored for the former type stay in fields_ but are out of reach: after a change from
  // zelReferenceType to zelI32Type, GetReferenceType answers E_FAIL, and the old class id shows
  // again if the type is set back.
  fields_.type = type;
  MarkOwnerChanged();
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::SetReferenceType(REFGUID clsid) {
  if (!IsReferenceType(fields_.type)) {
    return RefuseProperty("reference type", "reference and reference-array");
  }
  fields_.reference_type = clsid;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::GetReferenceType(GUID* clsid) {
  if (!clsid) return E_POINTER;
  if (!IsReferenceType(fields_.type)) return E_FAIL;
  *clsid = fields_.reference_type;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::SetEnumerationType(REFGUID eid) {
  if (!IsEnumerableType(fields_.type)) {
    return RefuseProperty("enumeration type", "i32, u32, i32-array and u32-array");
  }
  fields_.enumeration_type = eid;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::GetEnumerationType(GUID* eid) {
  if (!eid) return E_POINTER;
  if (!IsEnumerableType(fields_.type)) return E_FAIL;
  *eid = fields_.enumeration_type;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::SetDescription(LPCOLESTR text) {
  if (!text) return E_POINTER;
  try {
    fields_.description = text;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Reached only once the text is stored, so a failed assignment does not mark the owner.
  MarkOwnerChanged();
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::GetDescription(LPOLESTR* text) {
  return CopyStringOut(fields_.description, text);
}

HRESULT ZelXmlMetaAttribute::SetIndexed(BOOL indexable) {
  fields_.indexed = indexable != 0;
  MarkOwnerChanged();
  return S_OK;
}

// S_FALSE is a success code too: callers must compare with S_OK, as SUCCEEDED holds for both
// answers.
HRESULT ZelXmlMetaAttribute::IsIndexed() { return fields_.indexed ? S_OK : S_FALSE; }

HRESULT ZelXmlMetaAttribute::GetPossibilities(ULONG* aid) {
  if (!aid) return E_POINTER;
  *aid = fields_.possibilities;
  return fields_.possibilities != 0 ? S_OK : S_FALSE;
}

// Possibilities and default exclude each other; neither can be cleared.
HRESULT ZelXmlMetaAttribute::SetPossibilities(ULONG aid) {
  if (aid == 0) return E_POINTER;
  // After SetDefault(7), SetPossibilities(9) answers E_FAIL. Without a default, a later call may
  // still replace 9 by another nonzero id.
  if (fields_.default_id != 0) return E_FAIL;
  fields_.possibilities = aid;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::GetDefault(ULONG* aid) {
  if (!aid) return E_POINTER;
  *aid = fields_.default_id;
  return fields_.default_id != 0 ? S_OK : S_FALSE;
}

HRESULT ZelXmlMetaAttribute::SetDefault(ULONG aid) {
  if (aid == 0) return E_POINTER;
  if (fields_.possibilities != 0) return E_FAIL;
  fields_.default_id = aid;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::GetVersionAdded(LONG* ver) {
  if (!ver) return E_POINTER;
  *ver = fields_.version_added;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::GetVersionRemoved(LONG* ver) {
  if (!ver) return E_POINTER;
  *ver = fields_.version_removed;
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::AddClient(zelClient client) {
  try {
    // Inserting a client that is already in the set changes nothing and still answers S_OK,
    // whereas RemoveClient answers E_FAIL for an absent one.
    fields_.clients.insert(client);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ZelXmlMetaAttribute::RemoveClient(zelClient client) {
  return fields_.clients.erase(client) != 0 ? S_OK : E_FAIL;
}

HRESULT ZelXmlMetaAttribute::GetClients(ULONG count, zelClient* clients, ULONG* fetched) {
  if (!clients || !fetched) return E_POINTER;
  ULONG copied = 0;
  // Each call starts again at the lowest client. With three clients, a count of 2 copies two and
  // answers S_OK, while a count of 5 copies three and answers S_FALSE.
  for (auto it = fields_.clients.begin(); copied < count && it != fields_.clients.end(); ++it) {
    clients[copied++] = *it;
  }
  *fetched = copied;
  return copied == count ? S_OK : S_FALSE;
}

// The id moves only when the owner has moved its class-level value with it,
// so the value and its definition never part.
HRESULT ZelXmlMetaAttribute::SetNumericID(LONG value) {
  ZelXmlClass* owner = Owner();
  if (!owner) return E_FAIL;
  const auto new_id = static_cast<ULONG>(value);
  HRESULT hr = owner->RenumberValue(fields_.id, new_id);
  if (FAILED(hr)) return hr;
  owner->NoteSchemaChange();
  owner->ForgetDefinitionIndex();
  fields_.id = new_id;
  return hr;
}

}  // namespace zelxml
