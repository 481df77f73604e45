/*
 * Writes and removes the type library's registry keys, with VersionKey and LibraryKey giving both
 * directions the same paths, and with removal going from the version key up to the library key.
 */
#include "server/module/type_library.h"

#include <string>

#include "server/module/registry_keys.h"
#include "zelxml/ids.h"

namespace zelxml {
namespace {

constexpr TypeLibrary kZelXmlLib = {
    &LIBID_ZelXmlLib, kZelXmlLibMajorVersion, kZelXmlLibMinorVersion, 0, 0, "ZelXmlLib"};

constexpr const char* kSystemKind = sizeof(void*) == 8 ? "linux64" : "linux32";

std::string LibraryKey(const TypeLibrary& library) {
  return "TypeLib\\" + BracedGuid(*library.library_id);
}

std::string VersionKey(const TypeLibrary& library) {
  return LibraryKey(library) + "\\" + std::to_string(library.major_version) + "." +
         std::to_string(library.minor_version);
}

// The module's path up to and including its last "/".
std::string_view HelpDirectory(std::string_view module_path) {
  std::size_t slash = module_path.rfind('/');
  // For "/opt/zel/a.so" the last slash is at 8, so the result is "/opt/zel/"; a path without a
  // slash gives an empty text.
  return slash == std::string_view::npos ? std::string_view() : module_path.substr(0, slash + 1);
}

}  // namespace

const TypeLibrary& ZelXmlLibTypeLibrary() { return kZelXmlLib; }

void RegisterTypeLibrary(const TypeLibrary& library, std::string_view module_path,
                         comrt::RegistryImage* image) {
  const std::string version = VersionKey(library);
  SetDefaultValue(image, version, library.name);
  SetDefaultValue(image, version + "\\" + std::to_string(library.locale_id) + "\\" + kSystemKind,
                  module_path);
  SetDefaultValue(image, version + "\\FLAGS", std::to_string(library.flags));
  SetDefaultValue(image, version + "\\HELPDIR", HelpDirectory(module_path));
}

bool UnregisterTypeLibrary(const TypeLibrary& library, comrt::RegistryImage* image) {
  bool deleted = image->DeleteTree(VersionKey(library));
  const std::string library_key = LibraryKey(library);
  const comrt::RegistryKey* key = image->Find(library_key);
  // Registration sets no default value on this key, so one that is present came from elsewhere and
  // keeps the key; RemoveKeyIfEmpty would not notice it.
  if (key && key->default_value) return deleted;
  // The call stands left of || so that it runs even when deleted is already true.
  return RemoveKeyIfEmpty(image, library_key) || deleted;
}

}  // namespace zelxml
