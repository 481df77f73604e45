/*
 * Finds a string by scanning a constant table for its id.
 */
#include "server/string_resources.h"

namespace zelxml {
namespace {

struct StringResource {
  unsigned id;
  std::string_view text;
};

constexpr StringResource kStrings[] = {
    {kIdsInvalidPointer, "invalid pointer"},
    {kIdsProjectName, "ZelXml"},
};

}  // namespace

// The view returned points at a string literal, so it never expires.
std::optional<std::string_view> LoadStringResource(unsigned id) {
  for (const StringResource& entry : kStrings) {
    if (entry.id == id) return entry.text;
  }
  return std::nullopt;
}

}  // namespace zelxml
