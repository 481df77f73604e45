// Reading and writing one attribute value of any type through IzelObject,
// and listing what the module's enumerators yield.
//
// Reading never changes a value, but the module may create a value record
// on first read (its getters do), so a store that was read is not saved.
#pragma once

#include <functional>
#include <vector>

#include "comrt/com_ptr.h"
#include "json_model.h"
#include "zelxml/interfaces.h"

namespace zelxml_tool {

// Reads the value of attribute aid, whose type is known, into value (id,
// type, data, or error when a getter fails). The objects that a reference
// or reference array names are appended to referenced when it is given.
void ReadValue(IzelObject* object, ULONG aid, zelAttributeType type, ValueModel* value,
               std::vector<comrt::ComPtr<IzelObject>>* referenced);

// A temporary object's records carry their own types, which its class may
// not know (the class keeps the first type it saw for an id): tries the
// class's type first and then every other type, and takes the one whose
// getter accepts the record. A record that no getter accepts is unspecified.
void ReadTemporaryValue(IzelObject* object, ULONG aid, zelAttributeType class_type,
                        ValueModel* value);

// The type that clazz gives attribute aid (searching its base chain), with
// the attribute's name when it has one.
HRESULT AttributeType(IzelClass* clazz, ULONG aid, zelAttributeType* type, std::string* name);

// Finds the object that a reference value names; null when it names none.
using ObjectResolver = std::function<IzelObject*(const GUID& id)>;

// Writes value into object with the setter of its type. References are
// given to the setter as the objects that resolve gives.
HRESULT WriteValue(IzelObject* object, const ValueModel& value, const ObjectResolver& resolve);

// Everything an enumerator yields, from its current position.
HRESULT ListIds(IzelEnumID* ids, std::vector<GUID>* out);
HRESULT ListAttributeIds(IzelEnumAttributeID* ids, std::vector<ULONG>* out);

// Calls visit(aid, type, name) for each meta-attribute of clazz and then of
// each class of its base chain, nearest first (the order in which a lookup
// by name or id finds them); a meta-attribute whose type cannot be read is
// left out.
void VisitChainAttributes(
    IzelClass* clazz,
    const std::function<void(ULONG aid, zelAttributeType type, const std::string& name)>& visit);

// The text of a type, a storage kind or a client ("i32", "dynamic").
std::string TypeText(zelAttributeType type);

}  // namespace zelxml_tool
