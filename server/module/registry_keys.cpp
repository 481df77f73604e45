/*
 * Turns GUIDs into key text and edits the registry image passed in; the ProgID and type library
 * code build their removal rules on these functions.
 */
#include "server/module/registry_keys.h"

#include "comrt/platform.h"
#include "comrt/runtime.h"

namespace zelxml {

std::string BracedGuid(REFGUID guid) {
  // Room for 38 characters (32 digits, 4 hyphens and 2 braces) and the terminating null.
  OLECHAR braced[39];
  StringFromGUID2(guid, braced, 39);
  return comrt::Utf16ToUtf8(braced);
}

void SetDefaultValue(comrt::RegistryImage* image, std::string_view path, std::string_view value) {
  image->Create(path).default_value = std::string(value);
}

bool HoldsOtherDefault(const comrt::RegistryImage& image, std::string_view path,
                       std::string_view value) {
  const comrt::RegistryKey* key = image.Find(path);
  if (!key || !key->default_value) return false;
  comrt::CaseBlindLess less;
  return less(*key->default_value, value) || less(value, *key->default_value);
}

bool RemoveKeyIfEmpty(comrt::RegistryImage* image, const std::string& path) {
  const comrt::RegistryKey* key = image->Find(path);
  // The default value is not tested, so callers that must keep one check it first.
  if ((key && !key->values.empty()) || !image->SubkeyNames(path).empty()) return false;
  return image->DeleteTree(path);
}

}  // namespace zelxml
