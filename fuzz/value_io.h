// Reading and writing one attribute value of any type through IzelObject,
// for the store_calls fuzz target: a ModelValue in, a ModelValue out.
//
// References travel as objects beside the value: WriteValue takes the
// object of each element of value.refs from objects (null for -1), and
// ReadValue hands back the objects read, one per element, with value.refs
// left -1 throughout; MatchReferences then says which model objects they
// are. Strings read are freed here.
#pragma once

#include <functional>
#include <vector>

#include "comrt/com_ptr.h"
#include "fuzz/call_program.h"
#include "fuzz/store_model.h"
#include "zelxml/interfaces.h"

namespace zelfuzz {

// Every type a value can be stored with (blob values are never stored).
inline constexpr zelAttributeType kStoredTypes[] = {
    zelI32Type,
    zelU32Type,
    zelF64Type,
    zelStringType,
    zelReferenceType,
    zelGuidType,
    zelI32ArrayType,
    zelU32ArrayType,
    zelF64ArrayType,
    zelStringArrayType,
    zelReferenceArrayType,
    zelGuidArrayType,
};

using ObjectRefs = std::vector<comrt::ComPtr<IzelObject>>;

// The setter of value.type.
HRESULT WriteValue(IzelObject* holder, ULONG aid, const ModelValue& value,
                   const std::vector<IzelObject*>& objects);
// The getter of type: arrays by size first, then whole.
HRESULT ReadValue(IzelObject* holder, ULONG aid, zelAttributeType type, ModelValue* value,
                  ObjectRefs* objects);

// Fills read->refs from objects: the element of expected at the same place
// when the object read has that model object's id, -1 for a null object,
// -2 for any other.
void MatchReferences(const std::vector<GUID>& model_ids, const ModelValue& expected,
                     const ObjectRefs& objects, ModelValue* read);

GUID IdOf(IzelObject* object);

// The value of type that a seed gives: count elements for an array, the
// first for a scalar. ref_of turns an element's number into a model object
// (-1 for none).
ModelValue SeedValue(zelAttributeType type, const ValueSeed& seed,
                     const std::function<int(std::uint32_t)>& ref_of);

}  // namespace zelfuzz
