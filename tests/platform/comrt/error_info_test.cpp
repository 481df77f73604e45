/*
 * Exercises the COM error object and the per-thread slot that SetErrorInfo fills and GetErrorInfo
 * empties. The slot tests build an object through ICreateErrorInfo, query it for IErrorInfo and
 * post it; where they read it back, they compare pointers rather than text to tell which error was
 * stored. The slot outlasts a single test on the main thread, so the fixture clears it before and
 * after each one. Two tests start a second thread to show that slots are separate and give up
 * their reference when the thread ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "comrt/com_ptr.h"
#include "comrt/runtime.h"

namespace {

using comrt::ComPtr;

constexpr GUID kSomeIid = {0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}};

// Takes ownership of the BSTR and frees it after copying, so the caller must not use or free it
// again. The length comes from SysStringLen, not from a search for a terminator.
std::u16string TakeBstr(BSTR text) {
  std::u16string copy(text, SysStringLen(text));
  SysFreeString(text);
  return copy;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. `create` lets go of
// its reference on return, which leaves the result as the sole owner; ThreadExitReleasesItsError
// counts on that.
ComPtr<IErrorInfo> MakeError(const char16_t* description) {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.Out()), S_OK);
  EXPECT_EQ(create->SetDescription(description), S_OK);
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(create.As(&info), S_OK);
  return info;
}

// Clears the calling thread's error around each test.
class ErrorInfoTest : public testing::Test {
 protected:
  void SetUp() override { SetErrorInfo(0, nullptr); }
  void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorInfoTest, FieldsComeBackAsSet) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.Out()), S_OK);
  EXPECT_EQ(create->SetGUID(kSomeIid), S_OK);
  EXPECT_EQ(create->SetSource(u"Zel.Class.1"), S_OK);
  EXPECT_EQ(create->SetDescription(u"invalid \u00E9 pointer"), S_OK);
  EXPECT_EQ(create->SetHelpFile(nullptr), S_OK);
  EXPECT_EQ(create->SetHelpContext(42), S_OK);

  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  GUID iid;
  EXPECT_EQ(info->GetGUID(&iid), S_OK);
  EXPECT_EQ(iid, kSomeIid);
  BSTR text = nullptr;
  ASSERT_EQ(info->GetSource(&text), S_OK);
  EXPECT_EQ(TakeBstr(text), u"Zel.Class.1");
  ASSERT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(TakeBstr(text), u"invalid \u00E9 pointer");
  ASSERT_EQ(info->GetHelpFile(&text), S_OK);
  EXPECT_EQ(TakeBstr(text), u"");
  DWORD context = 0;
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 42u);

  EXPECT_EQ(info->GetDescription(nullptr), E_POINTER);
  EXPECT_EQ(info->GetGUID(nullptr), E_POINTER);
  EXPECT_EQ(info->GetHelpContext(nullptr), E_POINTER);
}

TEST_F(ErrorInfoTest, BothInterfacesShareOneIdentity) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.Out()), S_OK);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  // COM identity is judged on IUnknown alone: asking either interface for it must give the same
  // pointer.
  ComPtr<IUnknown> from_create, from_info;
  ASSERT_EQ(create.As(&from_create), S_OK);
  ASSERT_EQ(info.As(&from_info), S_OK);
  EXPECT_EQ(from_create.Get(), from_info.Get());

  // Starts non-null so that the null check below proves a failed query clears its output.
  void* other = &other;
  EXPECT_EQ(info->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(info->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(CreateErrorInfo(nullptr), E_POINTER);
}

TEST_F(ErrorInfoTest, GetHandsOutTheCurrentErrorOnce) {
  ComPtr<IErrorInfo> posted = MakeError(u"first");
  ASSERT_EQ(SetErrorInfo(0, posted.Get()), S_OK);

  ComPtr<IErrorInfo> got;
  EXPECT_EQ(GetErrorInfo(0, got.Out()), S_OK);
  EXPECT_EQ(got.Get(), posted.Get());

  // A borrowed, non-null start value: the null afterwards can only come from the S_FALSE path
  // writing it.
  IErrorInfo* again = posted.Get();
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
  EXPECT_EQ(again, nullptr);
}

TEST_F(ErrorInfoTest, SetReplacesAndNullClears) {
  // The temporary ComPtr dies at the end of this statement, so the slot has to hold a reference of
  // its own.
  ASSERT_EQ(SetErrorInfo(0, MakeError(u"first").Get()), S_OK);
  ComPtr<IErrorInfo> second = MakeError(u"second");
  ASSERT_EQ(SetErrorInfo(0, second.Get()), S_OK);
  ComPtr<IErrorInfo> got;
  ASSERT_EQ(GetErrorInfo(0, got.Out()), S_OK);
  EXPECT_EQ(got.Get(), second.Get());

  ASSERT_EQ(SetErrorInfo(0, second.Get()), S_OK);
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, got.Out()), S_FALSE);
}

TEST_F(ErrorInfoTest, ReservedArgumentMustBeZero) {
  ComPtr<IErrorInfo> posted = MakeError(u"kept");
  ASSERT_EQ(SetErrorInfo(0, posted.Get()), S_OK);
  // The rejected calls sit between the post and the last read. Had one of them cleared or consumed
  // the slot, the final GetErrorInfo would return S_FALSE.
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
  ComPtr<IErrorInfo> got;
  EXPECT_EQ(GetErrorInfo(1, got.Out()), E_INVALIDARG);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
  EXPECT_EQ(GetErrorInfo(0, got.Out()), S_OK);
  EXPECT_EQ(got.Get(), posted.Get());
}

TEST_F(ErrorInfoTest, EachThreadHasItsOwnError) {
  ComPtr<IErrorInfo> mine = MakeError(u"main");
  ASSERT_EQ(SetErrorInfo(0, mine.Get()), S_OK);

  // Both start at a value that neither check accepts, so a result that was never written fails the
  // test.
  HRESULT other_before = E_FAIL, other_after = E_FAIL;
  std::thread other([&] {
    ComPtr<IErrorInfo> seen;
    other_before = GetErrorInfo(0, seen.Out());
    SetErrorInfo(0, MakeError(u"other").Get());
    other_after = GetErrorInfo(0, seen.Out());
  });
  other.join();
  EXPECT_EQ(other_before, S_FALSE);
  EXPECT_EQ(other_after, S_OK);

  ComPtr<IErrorInfo> got;
  ASSERT_EQ(GetErrorInfo(0, got.Out()), S_OK);
  EXPECT_EQ(got.Get(), mine.Get());
}

TEST_F(ErrorInfoTest, ThreadExitReleasesItsError) {
  // Detach leaves one reference in the raw pointer. Posting makes it two, thread exit takes it
  // back to one, and the Release below reaches zero.
  IErrorInfo* info = MakeError(u"left behind").Detach();
  std::thread other([info] { SetErrorInfo(0, info); });
  other.join();
  EXPECT_EQ(info->Release(), 0u);  // the thread's slot gave its reference back
}

}  // namespace
