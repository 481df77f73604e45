// What only the whole store shows, found on a store read through the public
// interfaces (store_reader.h), for `zelxml check`: reference types that name
// no class, references to objects of a class that is neither the reference
// type nor derived from it, enumeration-typed values that are no member of
// their enumeration, and enumeration ids that are also class ids. The
// readers of single files cannot know these. Each finding is one line,
// "<file>: <what>: <reason>".
#pragma once

#include <string>
#include <vector>

#include "json_model.h"
#include "zelxml/interfaces.h"

namespace zelxml_tool {

// storage is the store read into store from the index file index; it
// answers for the classes of base storages, which the model does not hold.
std::vector<std::string> StoreFindings(IzelStorageEx* storage, const std::string& index,
                                       const StoreModel& store);

}  // namespace zelxml_tool
