// The module's lock count: live objects, outside references to class
// objects and server locks. DllCanUnloadNow answers S_OK only at 0.
// Changed only atomically; safe for any thread.
#pragma once

#include "comrt/types.h"

namespace zelxml {

void ModuleLock();
void ModuleUnlock();
LONG ModuleLockCount();

}  // namespace zelxml
