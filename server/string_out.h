// CopyStringOut: the copy of a string that an interface hands to its caller;
// CopyLinesOut: copies of a list of lines, as the array getters hand them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "comrt/types.h"

namespace zelxml {

// E_POINTER for a null out; otherwise a zelAlloc copy of text with its
// terminator in *out, which the receiver frees with zelFree (or
// CoTaskMemFree). E_OUTOFMEMORY when the allocation fails. *out is left
// untouched on failure.
HRESULT CopyStringOut(std::u16string_view text, LPOLESTR* out);

// *fetched = the number of lines; out[i] for i below min(count, that
// number) a copy as above. E_POINTER for a null fetched, or a null out with
// a non-zero count; E_OUTOFMEMORY, with nothing handed out.
HRESULT CopyLinesOut(const std::vector<std::u16string>& lines, ULONG count, LPOLESTR* out,
                     ULONG* fetched);

}  // namespace zelxml
