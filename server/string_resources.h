// The module's string resources: a small table compiled into the module,
// looked up by resource id.
#pragma once

#include <optional>
#include <string_view>

namespace zelxml {

// Resource ids of the module's strings.
enum StringResourceId : unsigned {
  kIdsInvalidPointer = 100,
  kIdsProjectName = 101,
};

// The narrow text of a resource, or nothing when the id is unknown.
std::optional<std::string_view> LoadStringResource(unsigned id);

}  // namespace zelxml
