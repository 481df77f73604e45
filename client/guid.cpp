/*
 * Makes, parses, prints, orders and hashes GUIDs with the help of the platform and zelutils.
 */
#include "zelxml/client/guid.h"

#include <cstring>
#include <new>

#include "comrt/runtime.h"
#include "zelutils/zelutils.h"
#include "zelxml/client/error.h"

namespace zel {

Guid Guid::New() {
  GUID guid;
  detail::Check(CoCreateGuid(&guid), "Guid::New");
  return guid;
}

Guid Guid::Parse(std::string_view text) {
  GUID guid;
  const std::string terminated(text);
  // The length is tested first: 32 digits and 4 hyphens make 36, so a form in braces, with 38, is
  // refused.
  if (text.size() != 36 || UuidFromStringA(terminated.c_str(), &guid) != 0) {
    detail::Throw(E_INVALIDARG, "Guid::Parse(" + terminated + ")",
                  "not a GUID of the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx");
  }
  return guid;
}

std::string Guid::ToString() const {
  char* text = zelGuidToString(guid_);
  if (!text) throw std::bad_alloc();
  std::string result(text);
  // The text was allocated by zelutils, so it goes back through zelFree once copied.
  zelFree(text);
  return result;
}

std::strong_ordering operator<=>(const Guid& a, const Guid& b) {
  return zelDceGuidCompare(&a.get(), &b.get()) <=> 0;
}

}  // namespace zel

std::size_t std::hash<zel::Guid>::operator()(const zel::Guid& guid) const noexcept {
  std::uint64_t halves[2];
  std::memcpy(halves, &guid.get(), sizeof halves);
  // With a plain XOR, each GUID with two equal halves would hash as 0.
  return std::hash<std::uint64_t>()(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
}
