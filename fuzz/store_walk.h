// Reads everything a client can reach from a storage through the public
// interfaces: its classes with their meta-attributes and values, its objects
// (by enumeration where the storage offers it, and through every reference
// value), its enumerations, base storages and generator settings. Each value
// is read with every getter, so that type checks and array counts run on
// whatever a file put into the store. Statuses are ignored; what is checked
// is that nothing crashes, nothing leaks and nothing loops for ever.
//
// For the thread of the storage.
#pragma once

#include "zelxml/interfaces.h"

#include <cstddef>

namespace zelfuzz {

// What a walk reached: distinct class ids, and distinct ids walked as
// objects (the classes among them, since a class is an object too).
struct WalkCounts {
  std::size_t classes = 0;
  std::size_t objects = 0;
};

// Arrays longer than max_items_read are only counted (a file may claim any
// size); the fuzz targets keep the default.
WalkCounts WalkStorage(IzelStorage* storage, ULONG max_items_read = 4096);

}  // namespace zelfuzz
