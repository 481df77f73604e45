/*
 * Builds the name enumerator and the string copies it hands out, sized to include the terminator.
 */
#include "model/enum_names.h"

#include <cstring>

namespace zelxml {

HRESULT CopyMemberName(const std::u16string& name, void* (*allocate)(std::size_t), LPOLESTR* out) {
  // For "abc" this is (3 + 1) * 2 = 8 bytes.
  const std::size_t bytes = (name.size() + 1) * sizeof(char16_t);
  *out = static_cast<LPOLESTR>(allocate(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, name.c_str(), bytes);
  return S_OK;
}

HRESULT MakeEnumNames(IUnknown* owner, const EnumerationMembers* members, IEnumString** out) {
  return MakeCursorEnumerator<ZelXmlEnumNames>(owner, members, out);
}

}  // namespace zelxml
