#include "model/value_operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "comrt/runtime.h"
#include "tests/model/value_test_support.h"
#include "zelutils/zelutils.h"

namespace {

namespace ops = zelxml::value_ops;
using zeltest::Describe;
using zelxml::ValueRecord;

const GUID kSampleGuid = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
// "&", "<", U+00E9, U+4E2D and U+1F600 as a surrogate pair.
const char16_t kAwkwardText[] = u"a&b<c\u00e9\u4e2d\U0001F600";

ValueRecord Make(zelAttributeType type) { return ValueRecord(7, type); }

TEST(ValueOperationsTest, NewStringReadsAsAFreshEmptyString) {
  ValueRecord record = Make(zelStringType);
  LPOLESTR first = nullptr;
  LPOLESTR second = nullptr;
  ASSERT_EQ(ops::GetString(record, &first), S_OK);
  ASSERT_EQ(ops::GetString(record, &second), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::u16string(first), u"");
  CoTaskMemFree(first);
  CoTaskMemFree(second);
}

TEST(ValueOperationsTest, ScalarsRoundTrip) {
  ValueRecord i32 = Make(zelI32Type);
  LONG i32_out = 0;
  ASSERT_EQ(ops::SetI32(i32, std::numeric_limits<LONG>::min()), S_OK);
  ASSERT_EQ(ops::GetI32(i32, &i32_out), S_OK);
  EXPECT_EQ(i32_out, std::numeric_limits<LONG>::min());

  ValueRecord u32 = Make(zelU32Type);
  ULONG u32_out = 0;
  ASSERT_EQ(ops::SetU32(u32, 0xFFFFFFFFu), S_OK);
  ASSERT_EQ(ops::GetU32(u32, &u32_out), S_OK);
  EXPECT_EQ(u32_out, 0xFFFFFFFFu);

  ValueRecord f64 = Make(zelF64Type);
  double f64_out = 0;
  ASSERT_EQ(ops::SetF64(f64, -0.0), S_OK);
  ASSERT_EQ(ops::GetF64(f64, &f64_out), S_OK);
  EXPECT_TRUE(std::signbit(f64_out));

  ValueRecord guid = Make(zelGuidType);
  GUID guid_out = GUID_NULL;
  ASSERT_EQ(ops::SetGuid(guid, kSampleGuid), S_OK);
  ASSERT_EQ(ops::GetGuid(guid, &guid_out), S_OK);
  EXPECT_EQ(guid_out, kSampleGuid);

  ValueRecord text = Make(zelStringType);
  LPOLESTR text_out = nullptr;
  ASSERT_EQ(ops::SetString(text, kAwkwardText), S_OK);
  ASSERT_EQ(ops::GetString(text, &text_out), S_OK);
  EXPECT_EQ(std::u16string(text_out), kAwkwardText);
  CoTaskMemFree(text_out);
}

// The edge case of a value of the wrong type: refused, the value stays, and
// the right setter then stores it.
TEST(ValueOperationsTest, WrongTypeLeavesTheValue) {
  ValueRecord record = Make(zelU32Type);
  EXPECT_EQ(ops::SetI32(record, 5), ZEL_E_TYPEMISMATCH);
  ASSERT_EQ(ops::SetU32(record, 6), S_OK);
  LONG as_signed = 99;
  EXPECT_EQ(ops::GetI32(record, &as_signed), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(as_signed, 99);
  EXPECT_EQ(Describe(record), "2:6u");

  ValueRecord array = Make(zelU32ArrayType);
  const ULONG values[] = {1, 2};
  ASSERT_EQ(ops::SetU32Array(array, 2, values), S_OK);
  LONG buffer[2] = {};
  ULONG fetched = 99;
  EXPECT_EQ(ops::GetI32Array(array, 2, buffer, &fetched), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(fetched, 99u);
}

TEST(ValueOperationsTest, BlobsAreNeverStored) {
  for (int t = zelUnspecifiedType; t <= zelGuidArrayType; ++t) {
    SCOPED_TRACE(t);
    ValueRecord record = Make(static_cast<zelAttributeType>(t));
    const HRESULT expected = t == zelUnspecifiedType ? E_NOTIMPL : ZEL_E_TYPEMISMATCH;
    EXPECT_EQ(ops::SetBlob(record), expected);
    auto* sentinel = reinterpret_cast<IzelBlob*>(0x1);
    IzelBlob* blob = sentinel;
    EXPECT_EQ(ops::GetBlob(record, &blob), expected);
    EXPECT_EQ(blob, sentinel);
  }
}

TEST(ValueOperationsTest, ArraysRoundTrip) {
  ValueRecord i32 = Make(zelI32ArrayType);
  const LONG i32_in[] = {1, -2, 3};
  ASSERT_EQ(ops::SetI32Array(i32, 3, i32_in), S_OK);
  EXPECT_EQ(Describe(i32), "8:[1,-2,3]");

  ValueRecord u32 = Make(zelU32ArrayType);
  const ULONG u32_in[] = {0xFFFFFFFFu, 0};
  ULONG u32_out[2] = {};
  ASSERT_EQ(ops::SetU32Array(u32, 2, u32_in), S_OK);
  ASSERT_EQ(ops::GetU32Array(u32, 2, u32_out, nullptr), S_OK);
  EXPECT_EQ(u32_out[0], 0xFFFFFFFFu);

  ValueRecord f64 = Make(zelF64ArrayType);
  const double f64_in[] = {0.5, -1e300};
  double f64_out[2] = {};
  ASSERT_EQ(ops::SetF64Array(f64, 2, f64_in), S_OK);
  ASSERT_EQ(ops::GetF64Array(f64, 2, f64_out, nullptr), S_OK);
  EXPECT_EQ(f64_out[1], -1e300);

  ValueRecord guid = Make(zelGuidArrayType);
  const GUID guid_in[] = {kSampleGuid, GUID_NULL};
  GUID guid_out[2] = {GUID_NULL, kSampleGuid};
  ASSERT_EQ(ops::SetGuidArray(guid, 2, guid_in), S_OK);
  ASSERT_EQ(ops::GetGuidArray(guid, 2, guid_out, nullptr), S_OK);
  EXPECT_EQ(guid_out[0], kSampleGuid);
  EXPECT_EQ(guid_out[1], GUID_NULL);

  // Setting copies: the caller's buffer changing afterwards changes nothing.
  LONG changing[] = {4, 5};
  ASSERT_EQ(ops::SetI32Array(i32, 2, changing), S_OK);
  changing[0] = 40;
  EXPECT_EQ(Describe(i32), "8:[4,5]");
  ASSERT_EQ(ops::SetI32Array(i32, 0, nullptr), S_OK);
  EXPECT_EQ(Describe(i32), "8:[]");
}

// Array getters copy min(count, n) elements and report n, the total.
TEST(ValueOperationsTest, ArrayGetterCountsAndFetched) {
  ValueRecord record = Make(zelI32ArrayType);
  const LONG values[] = {1, -2, 3};
  ASSERT_EQ(ops::SetI32Array(record, 3, values), S_OK);
  const struct {
    const char* name;
    ULONG count;
    bool with_buffer;
    bool with_fetched;
    std::vector<LONG> buffer;  // after the call; 77 marks entries left alone
    ULONG fetched;
  } kCases[] = {
      {"fewer than stored", 2, true, true, {1, -2, 77, 77, 77}, 3},
      {"size query", 0, false, true, {77, 77, 77, 77, 77}, 3},
      {"more than stored", 5, true, false, {1, -2, 3, 77, 77}, 55},
      {"exactly stored", 3, true, true, {1, -2, 3, 77, 77}, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<LONG> buffer(5, 77);
    ULONG fetched = 55;
    EXPECT_EQ(ops::GetI32Array(record, c.count, c.with_buffer ? buffer.data() : nullptr,
                               c.with_fetched ? &fetched : nullptr),
              S_OK);
    EXPECT_EQ(buffer, c.buffer);
    EXPECT_EQ(fetched, c.fetched);
  }
  ASSERT_EQ(ops::SetI32Array(record, 0, nullptr), S_OK);
  ULONG fetched = 55;
  EXPECT_EQ(ops::GetI32Array(record, 0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
}

// Null arrays with a positive count and null strings are refused, never read,
// and leave the value as it was.
TEST(ValueOperationsTest, NullInputsAreRefused) {
  ValueRecord numbers = Make(zelI32ArrayType);
  const LONG values[] = {1};
  ASSERT_EQ(ops::SetI32Array(numbers, 1, values), S_OK);
  EXPECT_EQ(ops::SetI32Array(numbers, 2, nullptr), E_POINTER);
  ULONG fetched = 55;
  EXPECT_EQ(ops::GetI32Array(numbers, 1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(fetched, 55u);
  EXPECT_EQ(Describe(numbers), "8:[1]");

  ValueRecord text = Make(zelStringType);
  ASSERT_EQ(ops::SetString(text, u"kept"), S_OK);
  EXPECT_EQ(ops::SetString(text, nullptr), E_POINTER);
  EXPECT_EQ(ops::GetString(text, nullptr), E_POINTER);
  EXPECT_EQ(Describe(text), "4:\"kept\"");

  ValueRecord strings = Make(zelStringArrayType);
  const LPCOLESTR kept[] = {u"kept"};
  ASSERT_EQ(ops::SetStringArray(strings, 1, kept), S_OK);
  const LPCOLESTR with_null[] = {u"a", nullptr};
  EXPECT_EQ(ops::SetStringArray(strings, 2, with_null), E_POINTER);
  EXPECT_EQ(ops::SetStringArray(strings, 1, nullptr), E_POINTER);
  EXPECT_EQ(ops::GetStringArray(strings, 1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(Describe(strings), "11:[\"kept\"]");
}

TEST(ValueOperationsTest, StringArraysAreCopiedBothWays) {
  ValueRecord record = Make(zelStringArrayType);
  const LPCOLESTR values[] = {kAwkwardText, u"", u"third"};
  ASSERT_EQ(ops::SetStringArray(record, 3, values), S_OK);

  ULONG fetched = 0;
  EXPECT_EQ(ops::GetStringArray(record, 0, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(ops::GetStringArray(record, 0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);

  LPOLESTR out[3] = {nullptr, nullptr, nullptr};
  fetched = 0;
  ASSERT_EQ(ops::GetStringArray(record, 2, out, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  ASSERT_NE(out[0], nullptr);
  ASSERT_NE(out[1], nullptr);
  EXPECT_EQ(std::u16string(out[0]), kAwkwardText);
  EXPECT_EQ(std::u16string(out[1]), u"");
  EXPECT_EQ(out[2], nullptr);
  // The copies are the caller's: changing one leaves the record alone.
  out[0][0] = u'Z';
  zelFree(out[0]);
  zelFree(out[1]);
  LPOLESTR again = nullptr;
  ASSERT_EQ(ops::GetStringArray(record, 1, &again, &fetched), S_OK);
  EXPECT_EQ(std::u16string(again), kAwkwardText);
  zelFree(again);
}

}  // namespace
