// FinderSource: what a storage offers to the queries of its object finder
// (model/object_query.h), so that one query implementation serves the
// persistent and the temporary storage: its classes, the attributes they
// define, and a walk over its objects' value lists.
//
// A class is named by a key, the pointer that its objects' class links
// hold; the key is only compared and handed back, never followed by the
// query. The storage that implements the interface outlives every call (a
// query holds a counted reference to it). Used on the storage's thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/value_list.h"
#include "zelxml/interfaces.h"

namespace zelxml {

// One class of a scope, with the id and name that messages give it (no
// name in the temporary storage).
struct ScopeClass {
  const void* key = nullptr;
  GUID class_id = GUID_NULL;
  std::u16string name;
};

// The attribute a class defines for a predicate.
struct ScopeAttribute {
  ULONG aid = 0;
  zelAttributeType type = zelUnspecifiedType;
};

class FinderSource {
 public:
  // Reads whatever the walks need (every class file not read yet). The
  // first read failure, with an error object naming the class.
  virtual HRESULT LoadForWalk() = 0;
  // The classes of a scope: every class (clsid null), or the class clsid
  // with, when deep, those derived from it at any depth; each class once.
  // ZEL_E_CLASSNOTFOUND; E_OUTOFMEMORY. May be called after LoadForWalk
  // only.
  virtual HRESULT ScopeClasses(REFGUID clsid, bool deep, std::vector<ScopeClass>* classes) = 0;
  // The base class of the class key, or null. The chains of bases never
  // return to a class.
  virtual const void* BaseOf(const void* key) = 0;
  // The attribute aid among the class key's own definitions (not its
  // bases'): true with its type when defined.
  virtual bool OwnAttributeById(const void* key, ULONG aid, ScopeAttribute* attribute) = 0;
  // The first of the class key's own definitions called name: *found, with
  // its id and type. E_INVALIDARG (with an error object) from a storage
  // whose attributes have no names.
  virtual HRESULT OwnAttributeByName(const void* key, std::u16string_view name,
                                     ScopeAttribute* attribute, bool* found) = 0;
  // Calls visit(id, class key, values) for every object the finder sees;
  // the values are valid during the call only.
  using ObjectVisit = std::function<void(const GUID&, const void*, const ValueList&)>;
  virtual void VisitScopeObjects(const ObjectVisit& visit) = 0;
  // Whether VisitScopeObjects comes in id order with each id once (one object
  // table); else the caller sorts what it keeps and drops repeats.
  virtual bool WalkInIdOrder() const = 0;
  // The class id and interface id that error objects name.
  virtual const CLSID& ErrorSource() const = 0;

 protected:
  ~FinderSource() = default;
};

// FindObject's answer in both storages: found's one IzelObject (as its
// query for IzelObject gives it) and, when home is asked for and holder is
// not null, holder's IzelClass; each with a reference for the caller.
template <class Found, class Holder>
HRESULT HandOutFound(Found* found, Holder* holder, IzelObject** object, IzelClass** home) {
  found->AddRef();
  *object = found;
  if (home && holder) holder->QueryInterface(IID_IzelClass, reinterpret_cast<void**>(home));
  return S_OK;
}

}  // namespace zelxml
