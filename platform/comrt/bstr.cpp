// Automation strings. One malloc block holds a 32-bit byte length, the
// characters and a terminator; a BSTR points at the first character.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "comrt/runtime.h"
#include "platform/comrt/ole_text.h"

namespace {

using LengthPrefix = std::uint32_t;

// The largest character count whose byte length fits the prefix.
constexpr ULONG kMaxLength = 0x7FFFFFFEu;

char* BlockOf(BSTR text) { return reinterpret_cast<char*>(text) - sizeof(LengthPrefix); }

}  // namespace

extern "C" {

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  std::u16string_view view = comrt::OleView(text);
  if (view.size() > kMaxLength) return nullptr;
  return SysAllocStringLen(text, static_cast<ULONG>(view.size()));
}

// With a null text the characters are zeroed, ready to be filled in.
BSTR SysAllocStringLen(LPCOLESTR text, ULONG length) {
  if (length > kMaxLength) return nullptr;
  const LengthPrefix byte_length = length * sizeof(OLECHAR);
  char* block =
      static_cast<char*>(std::malloc(sizeof(LengthPrefix) + byte_length + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::memcpy(block, &byte_length, sizeof(LengthPrefix));
  auto* characters = reinterpret_cast<BSTR>(block + sizeof(LengthPrefix));
  if (text) {
    std::memcpy(characters, text, byte_length);
  } else {
    std::memset(characters, 0, byte_length);
  }
  characters[length] = u'\0';
  return characters;
}

void SysFreeString(BSTR text) {
  if (text) std::free(BlockOf(text));
}

ULONG SysStringLen(BSTR text) {
  if (!text) return 0;
  LengthPrefix byte_length;
  std::memcpy(&byte_length, BlockOf(text), sizeof(LengthPrefix));
  return byte_length / sizeof(OLECHAR);
}

}  // extern "C"
