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

namespace zelfuzz {

void WalkStorage(IzelStorage* storage);

}  // namespace zelfuzz
