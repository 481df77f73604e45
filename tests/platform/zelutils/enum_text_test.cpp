/*
 * Checks the texts of the attribute type, storage and client enumerations. Values go to text and
 * back, reading ignores letter case, and unknown or null text falls back to the first value of its
 * enumeration. Writing a value outside the enumeration is less uniform, as the last test shows.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "zelutils/zelutils.h"

namespace {

// The cast to unsigned char matters because std::toupper is undefined for negative values other
// than EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(EnumTextTest, EveryTypeHasItsOwnTextAndReadsBack) {
  std::set<std::string> seen;
  // The loop takes each integer between the two ends, so a type added after zelGuidArrayType is
  // not covered until the bound moves.
  for (int value = zelUnspecifiedType; value <= zelGuidArrayType; ++value) {
    const auto type = static_cast<zelAttributeType>(value);
    SCOPED_TRACE(value);
    const char* text = zelAttributeTypeToString(type);
    ASSERT_NE(text, nullptr);
    // The insertion fails if an earlier type already had this text, which would make reading it
    // back ambiguous.
    EXPECT_TRUE(seen.insert(text).second) << text;
    EXPECT_EQ(zelAttributeTypeFromString(text), type);
    EXPECT_EQ(zelAttributeTypeFromString(Upper(text).c_str()), type);
  }
}

TEST(EnumTextTest, TypeTextsAreTheValueTagsOfTheFiles) {
  struct {
    zelAttributeType type;
    const char* tag;
  } const kTags[] = {
      {zelI32Type, "I32"},
      {zelU32Type, "U32"},
      {zelF64Type, "F64"},
      {zelStringType, "STRING"},
      {zelReferenceType, "REFERENCE"},
      {zelGuidType, "GUID"},
      {zelBlobType, "BLOB"},
  };
  for (const auto& t : kTags) {
    SCOPED_TRACE(t.tag);
    // The function writes lower case while the tags are upper case, so only the reading direction
    // can use a tag unchanged.
    EXPECT_EQ(Upper(zelAttributeTypeToString(t.type)), t.tag);
    EXPECT_EQ(zelAttributeTypeFromString(t.tag), t.type);
  }
  // These pin the numbers behind the enumerators, so reordering the enumeration fails here even if
  // the texts still match.
  EXPECT_EQ(zelAttributeTypeFromString("I32"), 1);
  EXPECT_EQ(zelAttributeTypeFromString("GUID"), 6);
  EXPECT_STREQ(zelAttributeTypeToString(zelStringArrayType), "string-array");
}

TEST(EnumTextTest, StorageKindsAndClientsReadBack) {
  EXPECT_STREQ(zelAttributeStorageToString(zelDynamicStorage), "dynamic");
  EXPECT_STREQ(zelAttributeStorageToString(zelStaticStorage), "static");
  for (zelAttributeStorage storage : {zelDynamicStorage, zelStaticStorage}) {
    EXPECT_EQ(zelAttributeStorageFromString(zelAttributeStorageToString(storage)), storage);
  }
  EXPECT_EQ(zelAttributeStorageFromString("STATIC"), zelStaticStorage);

  EXPECT_STREQ(zelClientToString(zelUnknownClient), "unknown");
  EXPECT_STREQ(zelClientToString(zelProgrammaticClient), "programmatic");
  EXPECT_STREQ(zelClientToString(zelSpecificationClient), "specification");
  for (zelClient client : {zelUnknownClient, zelProgrammaticClient, zelSpecificationClient}) {
    EXPECT_EQ(zelClientFromString(zelClientToString(client)), client);
  }
  EXPECT_EQ(zelClientFromString("Programmatic"), zelProgrammaticClient);
}

TEST(EnumTextTest, UnknownTextReadsAsTheFirstValue) {
  // A near miss gets no partial credit: "i32 array" has a space instead of the hyphen, and "1" is
  // a type's number, not its text.
  for (const char* text : {"", "i64", "i32 array", "guids", "I32X", "1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(zelAttributeTypeFromString(text), zelUnspecifiedType);
    EXPECT_EQ(zelAttributeStorageFromString(text), zelDynamicStorage);
    EXPECT_EQ(zelClientFromString(text), zelUnknownClient);
  }
  EXPECT_EQ(zelAttributeTypeFromString(nullptr), zelUnspecifiedType);
  EXPECT_EQ(zelAttributeStorageFromString(nullptr), zelDynamicStorage);
  EXPECT_EQ(zelClientFromString(nullptr), zelUnknownClient);
}

TEST(EnumTextTest, ValuesOutsideTheEnumerations) {
  for (int value : {-1, 14, 1000}) {
    SCOPED_TRACE(value);
    EXPECT_STREQ(zelAttributeTypeToString(static_cast<zelAttributeType>(value)), "unspecified");
  }
  EXPECT_STREQ(zelAttributeStorageToString(static_cast<zelAttributeStorage>(2)), "dynamic");
  // Unlike the other two, the client function returns a null pointer for an unknown value, so its
  // result needs a check before use as a string.
  EXPECT_EQ(zelClientToString(static_cast<zelClient>(3)), nullptr);
  EXPECT_EQ(zelClientToString(static_cast<zelClient>(-1)), nullptr);
}

}  // namespace
