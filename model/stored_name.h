// The rule for the names a client gives to what a persistent storage keeps:
// class names, attribute names, enumeration names and enumeration members.
//
// The store's files are XML 1.0, which cannot carry the C0 controls other
// than TAB, LF and CR, nor U+FFFE and U+FFFF, not even as character
// references, and an unpaired surrogate has no code point to write. The
// writers put U+FFFD in their place, so a name holding one would never read
// back as it was set, and two names that differ only there would become one
// on reading. Where names are set, such names are refused (E_INVALIDARG)
// instead. The readers do not apply the rule: a name read from a file is
// kept as it was read, so that files written elsewhere stay readable.
//
// A plain function without state; safe for any thread.
#pragma once

#include <string_view>

namespace zelxml {

// Whether every character of name is one the store's files carry unchanged.
bool IsStorableName(std::u16string_view name);

}  // namespace zelxml
