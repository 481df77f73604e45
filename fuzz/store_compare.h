// The comparer of the store_calls fuzz target: reads a whole storage back
// through the public interfaces and compares it with its model
// (fuzz/store_model.h).
//
// Persistent: the classes (ids, names, base classes, meta-attributes in
// definition order with name, type, storage kind and description, the
// class description), every class-level value of each class's chain, every
// object reached through reference values (its class and every value of its
// chain), the enumerations with their members, the version and the
// generator settings. Temporary: the objects in table order, each with its
// class, its attribute ids and values, and the classes with the attributes
// and types they learnt.
//
// found receives, at the index of each model object reached, the store's
// object, so that the runner can go on with it. Each returns an empty string
// when everything matched, else what differed. Stale values and uncertain
// objects are left out.
#pragma once

#include <string>

#include "fuzz/store_model.h"
#include "fuzz/value_io.h"
#include "zelxml/interfaces.h"

namespace zelfuzz {

std::string ComparePersistent(IzelStorageEx* storage, const PersistentModel& model,
                              ObjectRefs* found);
std::string CompareTemporary(IzelStorage* storage, const TempModel& model, ObjectRefs* found);

// One value of holder against expected: read with expected's type, S_OK
// required, references matched by model id. The objects read are appended
// to objects when given. Empty when equal.
std::string CompareValue(IzelObject* holder, ULONG aid, const ModelValue& expected,
                         const std::vector<GUID>& model_ids, ObjectRefs* objects = nullptr);

// The model ids of a model's objects, by index.
std::vector<GUID> ModelIds(const PersistentModel& model);
std::vector<GUID> ModelIds(const TempModel& model);

}  // namespace zelfuzz
