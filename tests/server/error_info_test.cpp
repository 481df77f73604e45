/*
 * Checks that posting an error returns the right status and leaves a description, a source and an
 * interface id as the thread's current error. A test posts once and then calls TakeError, which
 * collects that error so that it does not linger for the next check. The source comes from the
 * registry, so the tests run under a ScopedRegistry and register a ProgID only where one is
 * expected.
 */
#include "server/error_info.h"

#include <gtest/gtest.h>

#include <string>

#include "comrt/com_ptr.h"
#include "comrt/registry.h"
#include "comrt/runtime.h"
#include "server/string_resources.h"
#include "tests/support/test_support.h"
#include "zelxml/interfaces.h"

namespace zelxml {
namespace {

struct PostedError {
  std::u16string description;
  std::u16string source;
  GUID iid = GUID_NULL;
};

// Takes ownership of the string and frees it. Null becomes empty text, so a caller cannot tell a
// missing string from an empty one.
std::u16string TakeBstr(BSTR text) {
  std::u16string result = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
  SysFreeString(text);
  return result;
}

// Takes the thread's current error; fails the test when there is none.
PostedError TakeError() {
  PostedError posted;
  comrt::ComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, info.Out()), S_OK);
  // The failed expectation above does not end the function, so this return avoids a call through
  // null; the caller gets empty texts and GUID_NULL.
  if (!info) return posted;
  BSTR text = nullptr;
  info->GetDescription(&text);
  posted.description = TakeBstr(text);
  // The first string has been freed by now. Without the reset, a GetSource that wrote nothing
  // would lead to a second free.
  text = nullptr;
  info->GetSource(&text);
  posted.source = TakeBstr(text);
  info->GetGUID(&posted.iid);
  return posted;
}

TEST(PostErrorInfoTest, PostsDescriptionInterfaceAndRegisteredProgId) {
  zeltest::ScopedRegistry registry;
  ASSERT_EQ(comrt::UpdateRegistry([](comrt::RegistryImage& image) {
              // A GUID in braces takes 38 characters, and the terminator makes 39. The key is
              // built from the first 38, all ASCII, so narrowing them loses nothing.
              char16_t clsid[39];
              StringFromGUID2(CLSID_ZelXmlClass, clsid, 39);
              std::string key = "CLSID\\" + std::string(clsid, clsid + 38) + "\\ProgID";
              image.Create(key).default_value = "Zel.Class.1";
              return S_OK;
            }),
            S_OK);

  EXPECT_EQ(PostErrorInfo(CLSID_ZelXmlClass, u"invalid pointer", 0, nullptr, IID_IzelClass,
                          E_POINTER),
            E_POINTER);
  PostedError posted = TakeError();
  EXPECT_EQ(posted.description, u"invalid pointer");
  EXPECT_EQ(posted.source, u"Zel.Class.1");
  EXPECT_EQ(posted.iid, IID_IzelClass);
}

// A status of 0 would read as success to the caller, so a text posted with it returns
// DISP_E_EXCEPTION instead.
TEST(PostErrorInfoTest, UnregisteredClassHasNoSourceAndZeroStatusBecomesException) {
  zeltest::ScopedRegistry registry;
  EXPECT_EQ(PostErrorInfo(CLSID_ZelXmlStorage, u"text", 0, nullptr, IID_IzelStorage, 0),
            DISP_E_EXCEPTION);
  PostedError posted = TakeError();
  EXPECT_EQ(posted.description, u"text");
  EXPECT_EQ(posted.source, u"");
}

// With a resource id and status 0, the status is made from the id itself, placed in the low bits
// of 0x80040000. A status that is given, such as E_FAIL, comes back unchanged even when the id has
// no text.
TEST(PostErrorInfoTest, ResourceDescriptionsAndTheirStatus) {
  zeltest::ScopedRegistry registry;
  EXPECT_EQ(PostErrorInfo(CLSID_ZelXmlClass, kIdsInvalidPointer, 0, nullptr, IID_IzelClass, 0),
            MakeStatus(0x80040000u | kIdsInvalidPointer));
  EXPECT_EQ(TakeError().description, u"invalid pointer");

  EXPECT_EQ(PostErrorInfo(CLSID_ZelXmlClass, 4242u, 0, nullptr, IID_IzelClass, E_FAIL), E_FAIL);
  EXPECT_EQ(TakeError().description, u"Unknown Error");
}

}  // namespace
}  // namespace zelxml
