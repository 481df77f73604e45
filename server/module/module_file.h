// The full file name of the module: the file that holds this code, as the
// dynamic loader reports it for a symbol of the module (dladdr), made
// absolute and folded lexically. When the module is linked into a program
// rather than loaded as libzelmsxml.so (the tests), that is the program's
// file. Any thread.
#pragma once

#include <string>

#include "comrt/types.h"

namespace zelxml {

// E_FAIL when the loader knows no file for the module or the name cannot be
// made absolute; E_OUTOFMEMORY when memory runs out.
HRESULT ModuleFileName(std::string* path);

}  // namespace zelxml
