/*
 * Tests the lookups between ProgIDs and class ids over a scoped registry filled with both sound
 * and broken entries. CLSIDFromProgID has to follow CurVer to the versioned key before reading a
 * class id, and ProgIDFromCLSID reads the ProgID key under the class. A name that cannot be
 * resolved and a registry file that cannot be parsed must give different statuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "comrt/platform.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "tests/support/test_support.h"

namespace {

using comrt::RegistryImage;

constexpr CLSID kVersioned = {
    0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
constexpr CLSID kIndependent = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr CLSID kMarker = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {1, 2, 3, 4, 5, 6, 7, 8}};

// The registry of a class whose version-independent key names a different
// class id than its versioned key, so that a lookup shows which key it read.
class ProgIdTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        comrt::UpdateRegistry([](RegistryImage& image) {
          // This key's own class id is kIndependent, but CurVer leads to Zel.Storage.1 and so to
          // kVersioned. A lookup that ignored CurVer would return the wrong one.
          image.Create("Zel.Storage\\CLSID").default_value =
              "{11111111-2222-3333-4444-555555555555}";
          image.Create("Zel.Storage\\CurVer").default_value = "Zel.Storage.1";
          image.Create("Zel.Storage.1\\CLSID").default_value =
              "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}";
          image.Create("CLSID\\{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\\ProgID").default_value =
              "Zel.Storage.1";
          // Registry text is UTF-8 while the API takes UTF-16, so the accented name checks the
          // conversion in both directions.
          image.Create("Z\xC3\xA9l.Thing.1\\CLSID").default_value =
              "{11111111-2222-3333-4444-555555555555}";
          image.Create("CLSID\\{11111111-2222-3333-4444-555555555555}\\ProgID").default_value =
              "Z\xC3\xA9l.Thing.1";
          // The broken entries: CurVer naming an absent key, CurVer naming itself, a class id that
          // does not parse, and a key with no values. The self-reference must end in an error, not
          // an endless walk.
          image.Create("Zel.Dangling\\CurVer").default_value = "Zel.Missing.1";
          image.Create("Zel.Loop\\CurVer").default_value = "Zel.Loop";
          image.Create("Zel.Garbled\\CLSID").default_value = "not a guid";
          image.Create("Zel.Bare");
          return S_OK;
        }),
        S_OK);
  }

  // Built before SetUp runs, so the keys written there go to the scoped registry.
  zeltest::ScopedRegistry registry_;
};

TEST_F(ProgIdTest, ClsidFromProgIdFollowsCurVer) {
  struct Case {
    const char16_t* prog_id;
    HRESULT status;
    CLSID clsid;
  };
  // "Zel.Storage.1\\CLSID" and "CLSID" both name keys that exist, yet neither is a ProgID, so they
  // must fail like an unknown name.
  const Case kCases[] = {
      {u"Zel.Storage", S_OK, kVersioned},
      {u"zel.STORAGE", S_OK, kVersioned},
      {u"Zel.Storage.1", S_OK, kVersioned},
      {u"Z\u00E9l.Thing.1", S_OK, kIndependent},
      {u"Zel.Unknown", CO_E_CLASSSTRING, GUID_NULL},
      {u"Zel.Dangling", CO_E_CLASSSTRING, GUID_NULL},
      {u"Zel.Loop", CO_E_CLASSSTRING, GUID_NULL},
      {u"Zel.Garbled", CO_E_CLASSSTRING, GUID_NULL},
      {u"Zel.Bare", CO_E_CLASSSTRING, GUID_NULL},
      {u"Zel.Storage.1\\CLSID", CO_E_CLASSSTRING, GUID_NULL},
      {u"CLSID", CO_E_CLASSSTRING, GUID_NULL},
      {u"", CO_E_CLASSSTRING, GUID_NULL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(comrt::Utf16ToUtf8(c.prog_id));
    // Unlike CLSIDFromString, a failed lookup overwrites the output with GUID_NULL, which the
    // marker makes visible.
    CLSID clsid = kMarker;
    EXPECT_EQ(CLSIDFromProgID(c.prog_id, &clsid), c.status);
    EXPECT_EQ(clsid, c.clsid);
  }
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_POINTER);
  EXPECT_EQ(CLSIDFromProgID(u"Zel.Storage", nullptr), E_POINTER);
}

TEST_F(ProgIdTest, ProgIdFromClsidReadsTheClassKey) {
  LPOLESTR prog_id = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kVersioned, &prog_id), S_OK);
  EXPECT_EQ(std::u16string(prog_id), u"Zel.Storage.1");
  // The string belongs to the caller, who gives it back to the task allocator.
  CoTaskMemFree(prog_id);

  ASSERT_EQ(ProgIDFromCLSID(kIndependent, &prog_id), S_OK);
  EXPECT_EQ(std::u16string(prog_id), u"Z\u00E9l.Thing.1");
  CoTaskMemFree(prog_id);

  // Any non-null value would do here; its own address is handy and is never dereferenced.
  prog_id = reinterpret_cast<LPOLESTR>(&prog_id);
  EXPECT_EQ(ProgIDFromCLSID(kMarker, &prog_id), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(prog_id, nullptr);
  EXPECT_EQ(ProgIDFromCLSID(kVersioned, nullptr), E_POINTER);
}

TEST(ProgId, UnreadableRegistryReportsItsStatus) {
  zeltest::ScopedRegistry registry;
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"Zel.Storage", &clsid), CO_E_CLASSSTRING);  // no file yet
  // An absent file counts as an empty registry, so the lookup above fails by name. A file that
  // does not parse must be reported as such.
  ASSERT_TRUE(zeltest::WriteFile(registry.path(), "garbage\n"));
  EXPECT_EQ(CLSIDFromProgID(u"Zel.Storage", &clsid), REGDB_E_READREGDB);
  LPOLESTR prog_id;
  EXPECT_EQ(ProgIDFromCLSID(kVersioned, &prog_id), REGDB_E_READREGDB);
}

}  // namespace
