/*
 * Copies UTF-16 text into zelAlloc memory for callers to free; the list copy calls the
 * single-string copy per line and undoes its work on failure.
 */
#include "server/string_out.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zelutils/zelutils.h"

namespace zelxml {

HRESULT CopyStringOut(std::u16string_view text, LPOLESTR* out) {
  if (!out) return E_POINTER;
  // Keeps the size computation below, terminator included, from wrapping around.
  if (text.size() >= SIZE_MAX / sizeof(OLECHAR)) return E_OUTOFMEMORY;
  auto* copy = static_cast<LPOLESTR>(zelAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return E_OUTOFMEMORY;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size() * sizeof(OLECHAR));
  copy[text.size()] = u'\0';
  *out = copy;
  return S_OK;
}

HRESULT CopyLinesOut(const std::vector<std::u16string>& lines, ULONG count, LPOLESTR* out,
                     ULONG* fetched) {
  if (!fetched || (count != 0 && !out)) return E_POINTER;
  const ULONG total = static_cast<ULONG>(lines.size());
  const ULONG copied = std::min(count, total);
  for (ULONG i = 0; i < copied; ++i) {
    HRESULT hr = CopyStringOut(lines[i], &out[i]);
    if (FAILED(hr)) {
      // Entry i was left untouched by the failed copy, so only those before it are freed.
      for (ULONG j = 0; j < i; ++j) {
        zelFree(out[j]);
        out[j] = nullptr;
      }
      return hr;
    }
  }
  *fetched = total;
  return S_OK;
}

}  // namespace zelxml
