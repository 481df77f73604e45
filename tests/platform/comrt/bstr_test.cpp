/*
 * Checks the layout and limits of BSTR texts: a four-byte prefix before the characters holds their
 * length in bytes, and a zero unit follows that the length leaves out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "comrt/runtime.h"

namespace {

// Copies the prefix out with memcpy, which needs no aligned address. Five UTF-16 units give 10.
std::uint32_t BytePrefix(BSTR text) {
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(text) - sizeof(prefix), sizeof(prefix));
  return prefix;
}

TEST(Bstr, LengthPrefixCharactersAndTerminator) {
  BSTR text = SysAllocString(u"h\u00E9llo");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(BytePrefix(text), 10u);
  EXPECT_EQ(std::u16string_view(text), u"h\u00E9llo");
  SysFreeString(text);
}

TEST(Bstr, ExplicitLengthKeepsEmbeddedNul) {
  BSTR text = SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(std::u16string_view(text, 3), std::u16string_view(u"a\0b", 3));
  EXPECT_EQ(text[3], u'\0');
  SysFreeString(text);
}

TEST(Bstr, NullTextGivesZeroedCharacters) {
  BSTR text = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 4u);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(text[i], u'\0');
  SysFreeString(text);
}

TEST(Bstr, NullIsEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Bstr, LengthBeyondThePrefixFails) {
  // 0x80000000 units of two bytes make 2^32 bytes, one more than a 32-bit prefix can express.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

}  // namespace
