// The module's type library ZelXmlLib. There is no binary type-library
// format here: the library is described by a table compiled into the module,
// and registering it writes its keys below the registry's root:
//
//   TypeLib\{library id}\1.0               default: the library's name
//   TypeLib\{library id}\1.0\0\linux64     default: the module's full path
//   TypeLib\{library id}\1.0\FLAGS         default: "0"
//   TypeLib\{library id}\1.0\HELPDIR       default: the module's directory
//
// "0" is the locale id (neutral), "linux64" (or "linux32") the system kind.
// docs/registry.md lists the layout. Plain functions; any thread.
#pragma once

#include <string_view>

#include "comrt/registry.h"

namespace zelxml {

struct TypeLibrary {
  const GUID* library_id;
  unsigned major_version;
  unsigned minor_version;
  unsigned locale_id;
  unsigned flags;
  const char* name;
};

const TypeLibrary& ZelXmlLibTypeLibrary();

// Writes (or overwrites) the library's keys for the module at module_path.
// Other keys below the version key, such as another system kind's, stay.
void RegisterTypeLibrary(const TypeLibrary& library, std::string_view module_path,
                         comrt::RegistryImage* image);
// Deletes the version key with everything below it, then the library id key
// when no other version or value is left in it. "TypeLib" itself stays.
// Returns whether anything was deleted.
bool UnregisterTypeLibrary(const TypeLibrary& library, comrt::RegistryImage* image);

}  // namespace zelxml
