/*
 * Copies a counted string view into a terminated zelAlloc block.
 */
#include "server/string_out.h"

#include <cstdint>
#include <cstring>

#include "zelutils/zelutils.h"

namespace zelxml {

HRESULT CopyStringOut(std::u16string_view text, LPOLESTR* out) {
  if (!out) return E_POINTER;
  // Keeps the byte count below, terminator included, from wrapping to a small allocation.
  if (text.size() >= SIZE_MAX / sizeof(OLECHAR)) return E_OUTOFMEMORY;
  auto* copy = static_cast<LPOLESTR>(zelAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return E_OUTOFMEMORY;
  // An empty view's data() may be null, which memcpy forbids.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size() * sizeof(OLECHAR));
  copy[text.size()] = u'\0';
  *out = copy;
  return S_OK;
}

}  // namespace zelxml
