// Builds a new store from a StoreModel through the store's interfaces:
// storage fields, base storages, enumerations, classes with their
// meta-attributes, objects (with their ids, through the module's internal
// IzelObjectCreation), class-level and object values. Then opens the new
// store again and compares what it reads with the model.
//
// Used by `zelxml import` and `zelxml demo`. Runs on the tool's thread.
#pragma once

#include <string>
#include <vector>

#include "json_model.h"
#include "module_client.h"

namespace zelxml_tool {

// The index file of a store that import or demo creates in dir.
std::string IndexPathIn(const std::string& dir);

// dir by a name whose last part is the directory's name in its parent (a
// name ending in "." or ".." as an absolute path), so that a directory can
// be made beside it and moved over it; otherwise dir as it is.
std::string PlaceOf(const std::string& dir);

// Checks that the model describes a store that can be built: unique ids and
// names, bases without cycles, and objects that each class reaches exactly
// once through its references. False with a message otherwise.
bool ValidateModel(const StoreModel& model, std::string* error);

// Creates the store in dir, which must be empty or absent. Failure: nothing
// usable was written and failure says why. S_FALSE: the store was written,
// but differences lists what it could not carry or what reads back
// differently; S_OK: the new store reads back as the model.
HRESULT ImportStore(const StoreModel& model, const std::string& dir,
                    std::vector<std::string>* differences, Failure* failure);

}  // namespace zelxml_tool
