// Small helpers for writing and removing the module's registry keys in an
// image of the registry (comrt::RegistryImage). Plain functions on a value
// that the caller owns; any thread.
#pragma once

#include <string>
#include <string_view>

#include "comrt/registry.h"

namespace zelxml {

// The registry form of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string BracedGuid(REFGUID guid);

// Creates the key (and its parents) and sets its default value.
void SetDefaultValue(comrt::RegistryImage* image, std::string_view path, std::string_view value);

// Whether the key has a default value that differs, ignoring ASCII case,
// from value. A missing key or default value differs from nothing.
bool HoldsOtherDefault(const comrt::RegistryImage& image, std::string_view path,
                       std::string_view value);

// The removal of a key without a removal flag: it is deleted, with its
// default value, when it has no subkeys and no named values; a key that
// still holds more than registration gave it is kept. Returns whether a key
// was deleted.
bool RemoveKeyIfEmpty(comrt::RegistryImage* image, const std::string& path);

}  // namespace zelxml
