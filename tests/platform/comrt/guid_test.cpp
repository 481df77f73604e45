/*
 * Tests the conversions between GUIDs and text, and the generation of new GUIDs. UuidFromStringA
 * takes the bare 36-character form, while CLSIDFromString takes the braced form that
 * StringFromGUID2 writes; either letter case is accepted. Parsing tests preset the output to
 * kMarker, so a failed call that wrote to it would be noticed.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "comrt/runtime.h"

namespace {

// The last two text groups are the bytes of Data4 in order: "fedc" gives FE DC, and "ba98..."
// continues with BA 98.
constexpr GUID kSample = {
    0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
constexpr GUID kMarker = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(UuidFromString, AcceptsAnyLetterCase) {
  const char* const kTexts[] = {
      "0123abcd-4567-89ef-fedc-ba9876543210",
      "0123ABCD-4567-89EF-FEDC-BA9876543210",
      "0123aBcD-4567-89eF-FeDc-bA9876543210",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    GUID guid = kMarker;
    EXPECT_EQ(UuidFromStringA(text, &guid), 0);
    EXPECT_EQ(guid, kSample);
  }
}

TEST(UuidFromString, RejectsEverythingElseAndLeavesTheGuid) {
  // Several entries are exactly 36 characters long, so a length check alone would let them
  // through: those with a space at either end, with a misplaced dash, or with "+567", whose sign a
  // general number parser might take.
  const std::string_view kTexts[] = {
      "",
      "{0123abcd-4567-89ef-fedc-ba9876543210}",
      "0123abcd-4567-89ef-fedc-ba987654321",    // 35 characters
      "0123abcd-4567-89ef-fedc-ba98765432100",  // 37 characters
      "0123abcd-4567-89ef-fedc-ba987654321 ",
      " 0123abcd-4567-89ef-fedc-ba987654321",
      "0123abcd4567-89ef-fedc-ba9876543210-",
      "0123abc-d4567-89ef-fedc-ba9876543210",
      "0123abcd-4567-89ef-fed-cba9876543210",
      "0123abcg-4567-89ef-fedc-ba9876543210",
      "0123abcd-4567-89ef-fedc-ba987654321x",
      "0123abcd-+567-89ef-fedc-ba9876543210",
      "0123abcd_4567_89ef_fedc_ba9876543210",
      "0123abcd-4567-89ef-fedc",
  };
  for (std::string_view text : kTexts) {
    SCOPED_TRACE(std::string(text));
    GUID guid = kMarker;
    EXPECT_EQ(UuidFromStringA(std::string(text).c_str(), &guid), RPC_S_INVALID_STRING_UUID);
    EXPECT_EQ(guid, kMarker);
  }
  // A terminator inside the text ends it early.
  const char kEmbeddedNul[] = "0123abcd-4567\0-89ef-fedc-ba9876543210";
  // The literal holds a NUL after 13 characters, so the parser sees just "0123abcd-4567".
  GUID guid = kMarker;
  EXPECT_EQ(UuidFromStringA(kEmbeddedNul, &guid), RPC_S_INVALID_STRING_UUID);
  EXPECT_EQ(UuidFromStringA(nullptr, &guid), RPC_S_INVALID_STRING_UUID);
  EXPECT_EQ(guid, kMarker);
}

TEST(StringFromGuid2, WritesTheUpperCaseRegistryForm) {
  OLECHAR buffer[40];
  // Two braces, 32 digits and four dashes make 38 characters. The size passed and the count
  // returned both include the terminator, hence 39, even when the buffer has room for 40.
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  EXPECT_EQ(std::u16string_view(buffer), u"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  EXPECT_EQ(StringFromGUID2(GUID_NULL, buffer, 40), 39);
  EXPECT_EQ(std::u16string_view(buffer), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(StringFromGuid2, RefusesAShortBuffer) {
  OLECHAR buffer[39] = {u'x'};
  // A size of 38 would fit the text but not its terminator. The call must refuse without writing a
  // truncated string.
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(ClsidFromString, ReadsWhatStringFromGuid2Writes) {
  OLECHAR buffer[39];
  ASSERT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  CLSID clsid = kMarker;
  EXPECT_EQ(CLSIDFromString(buffer, &clsid), S_OK);
  EXPECT_EQ(clsid, kSample);
  EXPECT_EQ(CLSIDFromString(u"{0123abcd-4567-89ef-fedc-ba9876543210}", &clsid), S_OK);
  EXPECT_EQ(clsid, kSample);
}

TEST(ClsidFromString, RequiresTheBracedForm) {
  const char16_t* const kTexts[] = {
      u"0123abcd-4567-89ef-fedc-ba9876543210",
      u"{0123abcd-4567-89ef-fedc-ba9876543210",
      u"0123abcd-4567-89ef-fedc-ba9876543210}",
      u"{0123abcd-4567-89ef-fedc-ba9876543210}x",
      u"{0123abcd-4567-89ef-fedc-ba987654321}",
      u"(0123abcd-4567-89ef-fedc-ba9876543210)",
      u"{}",
      u"",
      nullptr,
  };
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    // Traces the index, not the text, because the last entry is null.
    SCOPED_TRACE(testing::Message() << "case " << i);
    CLSID clsid = kMarker;
    EXPECT_EQ(CLSIDFromString(kTexts[i], &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, kMarker);
  }
  EXPECT_EQ(CLSIDFromString(u"{0123abcd-4567-89ef-fedc-ba9876543210}", nullptr), E_POINTER);
}

TEST(CoCreateGuid, MakesDistinctVersion4Guids) {
  // Tuples compare field by field, which gives std::set the order it needs.
  std::set<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t, std::uint64_t>> seen;
  for (int i = 0; i < 200; ++i) {
    GUID guid;
    // Even rounds use UuidCreate and odd ones CoCreateGuid; all results share one set, so a clash
    // between the two would show too.
    ASSERT_EQ(i % 2 ? CoCreateGuid(&guid) : UuidCreate(&guid), S_OK);
    // The version is the top four bits of Data3 (0x4abc >> 12 is 4), and the variant is the top
    // two bits of Data4[0], so that byte lies in 0x80 to 0xBF.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    std::uint64_t tail = 0;
    for (std::uint8_t byte : guid.Data4) tail = (tail << 8) | byte;
    seen.emplace(guid.Data1, guid.Data2, guid.Data3, tail);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

}  // namespace
