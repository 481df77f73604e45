// CopyStringOut: the copy of a string that an interface hands to its caller.
#pragma once

#include <string_view>

#include "comrt/types.h"

namespace zelxml {

// E_POINTER for a null out; otherwise a zelAlloc copy of text with its
// terminator in *out, which the receiver frees with zelFree (or
// CoTaskMemFree). E_OUTOFMEMORY when the allocation fails. *out is left
// untouched on failure.
HRESULT CopyStringOut(std::u16string_view text, LPOLESTR* out);

}  // namespace zelxml
