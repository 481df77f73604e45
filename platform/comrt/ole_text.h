// Small helpers for the wide strings that cross the runtime's interfaces.
// Private to libcomrt.
#pragma once

#include <string_view>

#include "comrt/types.h"

namespace comrt {

// A view of a terminated wide string; a null pointer reads as empty.
inline std::u16string_view OleView(LPCOLESTR text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace comrt
