// Builds a new store through the store's interfaces from the pieces a
// source hands on (store_parts.h): storage fields, base storages,
// enumerations, classes with their meta-attributes, objects (with their
// ids, through the module's internal IzelObjectCreation), class-level and
// object values. Objects are made as they arrive; what is kept until the
// end is what references need (the ids they name and the objects not yet
// owned), a digest of each object, and the classes. Then opens the new
// store again and compares what it reads with what was handed on.
//
// Used by `zelxml import` and `zelxml demo`. Builds on the tool's thread (a JSON
// source reads ahead on a thread of its own: store_json_reader.h).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "json_model.h"
#include "module_client.h"
#include "store_parts.h"

namespace zelxml_tool {

// The index file of a store that import or demo creates in dir.
std::string IndexPathIn(const std::string& dir);

// dir by a name whose last part is the directory's name in its parent (a
// name ending in "." or ".." as an absolute path, a symbolic link as the
// path of the directory it names), so that a directory can be made beside
// it and moved over it; otherwise dir as it is.
std::string PlaceOf(const std::string& dir);

// Hands the store to parts; false when it stopped before the end (because
// parts stopped it, or for a reason of its own that its caller knows).
using StoreSource = std::function<bool(StoreParts* parts)>;

// An object's place in the store as handed on: its class's index and its
// own index in that class's objects.
using ObjectPosition = std::pair<size_t, size_t>;
// Fills in the objects at the positions that *wanted holds as keys, when
// the new store reads back differently there; may leave out those it cannot
// give again (a document read from standard input).
using WantedObjects = std::function<void(std::map<ObjectPosition, ObjectModel>* wanted)>;

// Creates the store in dir, which must be empty or absent. Failure: nothing
// usable was written and failure says why; E_ABORT with *failure untouched
// when the source stopped for a reason of its own. S_FALSE: the store was
// written, but differences lists what it could not carry or what reads back
// differently; S_OK: the new store reads back as the source gave it.
HRESULT ImportStore(const StoreSource& source, const WantedObjects& wanted, const std::string& dir,
                    std::vector<std::string>* differences, Failure* failure);

// ImportStore of a model held in memory.
HRESULT ImportStore(const StoreModel& model, const std::string& dir,
                    std::vector<std::string>* differences, Failure* failure);

}  // namespace zelxml_tool
