// The temporary storage file: the exact bytes the writer produces (golden
// files in tests/data/temporary), what Save and Load carry over, and how the
// reader treats files it was not written for.
#include "temporary/temporary_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "comrt/runtime.h"
#include "tests/support/test_support.h"
#include "tests/temporary/temporary_test_support.h"
#include "zelutils/zelutils.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using TemporaryFileTest = TemporaryTest;

// The hand-written XML below spells out the object and class ids as text, so a change here has to
// be made there too. kObject1 sorts before kObject2 and kClass1 before kClass2, which the expected
// enumeration orders rely on.
const GUID kObject1 = Guid("01000000-0000-0000-0000-000000000001");
const GUID kObject2 = Guid("02000000-0000-0000-0000-000000000002");
const GUID kClass1 = Guid("c1000000-0000-0000-0000-0000000000c1");
const GUID kClass2 = Guid("c2000000-0000-0000-0000-0000000000c2");
const GUID kGuid = Guid("0123abcd-4567-89ef-0123-456789abcdef");

// A failed ASSERT returns from this helper alone; the calling test carries on.
void SetVersion(IzelStorage* storage, ULONG version) {
  ComPtr<IzelStorageVersion> versions;
  ASSERT_EQ(storage->QueryInterface(IID_IzelStorageVersion, versions.OutVoid()), S_OK);
  ASSERT_EQ(versions->SetStorageVersion(version), S_OK);
}

// Uses EXPECT because the fatal ASSERT forms need a function returning void.
ULONG VersionOf(IzelStorage* storage) {
  ComPtr<IzelStorageVersion> versions;
  EXPECT_EQ(storage->QueryInterface(IID_IzelStorageVersion, versions.OutVoid()), S_OK);
  ULONG version = 0;
  EXPECT_EQ(versions->GetStorageVersion(&version), S_OK);
  return version;
}

// Appends a record as the reader does; the only way to a blob record or a
// string record that never received a string.
void AppendRecord(IzelStorage* storage, const GUID& object_id, ULONG aid, zelAttributeType type) {
  ASSERT_EQ(ObjectImpl(storage, object_id)->AppendValue(zelxml::ValueRecord(aid, type)), S_OK);
}

// Gives object 1 the attributes 1 to 15 in rising order, one for each kind of record under test.
// The golden test fixes the bytes this produces and the load test expects the same ids, types and
// values, so a change here must be carried into every_type.xml and into the load test's checks.
void BuildEveryType(IzelStorage* storage) {
  SetVersion(storage, 12);
  ComPtr<IzelObject> o1 = AddObjectWithId(storage, kClass1, kObject1);
  ComPtr<IzelObject> o2 = AddObjectWithId(storage, kClass2, kObject2);
  ASSERT_EQ(o1->SetI32(1, std::numeric_limits<LONG>::min()), S_OK);
  ASSERT_EQ(o1->SetU32(2, std::numeric_limits<ULONG>::max()), S_OK);
  ASSERT_EQ(o1->SetF64(3, 0.1), S_OK);
  ASSERT_EQ(o1->SetString(4, U16("é中\r").c_str()), S_OK);
  // Attribute 5 points at the other object, and the array in attribute 13 at the other object and
  // at its own owner, so references across objects and back to the holder are both covered.
  ASSERT_EQ(o1->SetReference(5, o2.Get()), S_OK);
  ASSERT_EQ(o1->SetGuid(6, kGuid), S_OK);
  AppendRecord(storage, kObject1, 7, zelBlobType);
  // Asking for an attribute that was never set answers with a type mismatch and still leaves a
  // record behind. That is how attribute 8 comes to exist without a type; the load test finds it
  // again as an unspecified record.
  ULONG unread;
  ASSERT_EQ(o1->GetU32(8, &unread), ZEL_E_TYPEMISMATCH);
  const LONG i32s[] = {1, -2};
  ASSERT_EQ(o1->SetI32Array(9, 2, i32s), S_OK);
  const ULONG u32s[] = {0, 4294967295u};
  ASSERT_EQ(o1->SetU32Array(10, 2, u32s), S_OK);
  // Three values that a plain number comparison handles badly: -0.0 equals 0.0, infinity has no
  // digits to write, and NaN is unequal to itself.
  const double f64s[] = {-0.0, INFINITY, NAN};
  ASSERT_EQ(o1->SetF64Array(11, 3, f64s), S_OK);
  // The empty string stands between two others so that dropping it would shift " y " forward, and
  // the blanks around y show whether items are trimmed.
  const LPCOLESTR strings[] = {u"x", u"", u" y "};
  ASSERT_EQ(o1->SetStringArray(12, 3, strings), S_OK);
  IzelObject* refs[] = {o2.Get(), o1.Get()};
  ASSERT_EQ(o1->SetReferenceArray(13, 2, refs), S_OK);
  ASSERT_EQ(o1->SetGuidArray(14, 1, &GUID_NULL), S_OK);
  AppendRecord(storage, kObject1, 15, zelStringType);
}

// Every array type empty (each keeps its item tag), ids of several digits
// and the largest version.
void BuildEmptyArrays(IzelStorage* storage) {
  SetVersion(storage, 4294967295u);
  ComPtr<IzelObject> o1 = AddObjectWithId(storage, kClass1, kObject1);
  // A count of 0 goes with a null item pointer; the setter alone decides the type of the record.
  // The ids range from two digits (10) to ten (4294967295, the largest ULONG).
  ASSERT_EQ(o1->SetI32Array(4294967295u, 0, nullptr), S_OK);
  ASSERT_EQ(o1->SetU32Array(10, 0, nullptr), S_OK);
  ASSERT_EQ(o1->SetF64Array(123, 0, nullptr), S_OK);
  ASSERT_EQ(o1->SetStringArray(4567, 0, nullptr), S_OK);
  ASSERT_EQ(o1->SetReferenceArray(89012, 0, nullptr), S_OK);
  ASSERT_EQ(o1->SetGuidArray(345678, 0, nullptr), S_OK);
  // Here the empty string was really set, unlike attribute 15 of BuildEveryType, whose string
  // record never received one.
  ASSERT_EQ(o1->SetString(1000000, u""), S_OK);
}

// Each case is checked in two directions. A storage built through the interface must save to the
// golden bytes, which tests the writer; then the golden file is loaded into a fresh storage and
// saved again, which tests that the reader lost or reordered nothing. A deliberate change of the
// format therefore needs new golden files as well.
TEST_F(TemporaryFileTest, SavesExactlyTheGoldenBytesAndReadsThemBackUnchanged) {
  struct Case {
    const char* golden;
    std::function<void(IzelStorage*)> build;
  };
  const Case cases[] = {
      {"empty_store.xml", [](IzelStorage*) {}},
      {"i32_attribute.xml",
       [](IzelStorage* s) {
         // The pointer AddObjectWithId returns lives only to the end of this statement; the
         // storage keeps the object itself.
         ASSERT_EQ(AddObjectWithId(s, kClass1, kObject1)->SetI32(5, -3), S_OK);
       }},
      {"empty_i32_array.xml",
       [](IzelStorage* s) {
         ASSERT_EQ(AddObjectWithId(s, kClass1, kObject1)->SetI32Array(2, 0, nullptr), S_OK);
       }},
      {"string_with_terminator.xml",
       [](IzelStorage* s) {
         ASSERT_EQ(AddObjectWithId(s, kClass1, kObject1)->SetString(1, u"a]]>b"), S_OK);
       }},
      {"read_only_attribute.xml",
       [](IzelStorage* s) {
         LONG value;
         // The failed read is the whole point of the case: it makes a record for attribute 7 that
         // has no type, and that record must reach the file.
         ASSERT_EQ(AddObjectWithId(s, kClass1, kObject1)->GetI32(7, &value), ZEL_E_TYPEMISMATCH);
       }},
      {"every_type.xml", BuildEveryType},
      {"empty_arrays.xml", BuildEmptyArrays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    TempDir dir;
    const std::string golden = ReadFile(DataFile(std::string("temporary/") + c.golden));
    // ReadFile answers an unreadable file with an empty string, so a missing golden file is
    // reported here and not as a difference in bytes.
    ASSERT_FALSE(golden.empty());
    {
      ComPtr<IzelStorage> storage = NewTemporaryStorage();
      c.build(storage.Get());
      ASSERT_EQ(SaveTo(storage.Get(), dir.File("saved.xml")), S_OK);
    }
    EXPECT_EQ(ReadFile(dir.File("saved.xml")), golden);

    ComPtr<IzelStorage> loaded = NewTemporaryStorage();
    ASSERT_EQ(LoadFrom(loaded.Get(), DataFile(std::string("temporary/") + c.golden)), S_OK);
    ASSERT_EQ(SaveTo(loaded.Get(), dir.File("again.xml")), S_OK);
    EXPECT_EQ(ReadFile(dir.File("again.xml")), golden) << "the reader keeps every record as it was";
  }
}

// Saves the storage of BuildEveryType with one attribute added to object 2, loads it into a new
// storage and checks that copy through its interface: first version, ids and order, then the
// values one by one, and last what each class knows of its attributes.
TEST_F(TemporaryFileTest, LoadGivesBackIdsTypesValuesOrderAndWhatTheClassesLearnt) {
  TempDir dir;
  {
    ComPtr<IzelStorage> storage = NewTemporaryStorage();
    BuildEveryType(storage.Get());
    // The second object learns 4 as a string only after the first made it a
    // string; its own first record, 99, is an I32.
    ComPtr<IzelObject> o2;
    ASSERT_EQ(storage->GetObject(kObject2, o2.Out()), S_OK);
    ASSERT_EQ(o2->SetI32(99, 5), S_OK);
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("store.xml")), S_OK);
  }
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ASSERT_EQ(LoadFrom(storage.Get(), dir.File("store.xml")), S_OK);
  EXPECT_EQ(VersionOf(storage.Get()), 12u);
  EXPECT_EQ(ObjectIds(storage.Get()), (std::vector<GUID>{kObject1, kObject2}));
  ComPtr<IzelEnumID> classes;
  ASSERT_EQ(storage->EnumClasses(nullptr, classes.Out()), S_OK);
  EXPECT_EQ(AllIds(classes.Get()), (std::vector<GUID>{kClass1, kClass2}));

  ComPtr<IzelObject> o1, o2;
  ASSERT_EQ(storage->GetObject(kObject1, o1.Out()), S_OK);
  ASSERT_EQ(storage->GetObject(kObject2, o2.Out()), S_OK);
  // The attribute ids are listed before any value is read, since a getter called for an absent id
  // can add a record and so change the list.
  ComPtr<IzelEnumAttributeID> ids;
  ASSERT_EQ(o1->EnumAttributes(ids.Out()), S_OK);
  EXPECT_EQ(AllIds(ids.Get()),
            (std::vector<ULONG>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

  LONG i32 = 0;
  EXPECT_EQ(o1->GetI32(1, &i32), S_OK);
  EXPECT_EQ(i32, std::numeric_limits<LONG>::min());
  ULONG u32 = 0;
  EXPECT_EQ(o1->GetU32(2, &u32), S_OK);
  EXPECT_EQ(u32, std::numeric_limits<ULONG>::max());
  double f64 = 0;
  EXPECT_EQ(o1->GetF64(3, &f64), S_OK);
  // Exact equality is intended. 0.1 has no finite binary form, so the saved text must carry enough
  // digits to find the same double again.
  EXPECT_EQ(f64, 0.1);
  std::u16string text;
  EXPECT_EQ(ReadString(o1.Get(), 4, &text), S_OK);
  EXPECT_EQ(text, U16("é中\r"));
  ComPtr<IzelObject> referenced;
  EXPECT_EQ(o1->GetReference(5, referenced.Out()), S_OK);
  // Compares pointers, not ids: a loaded reference must lead to the very object that GetObject
  // hands out.
  EXPECT_EQ(referenced.Get(), o2.Get());
  GUID guid = GUID_NULL;
  EXPECT_EQ(o1->GetGuid(6, &guid), S_OK);
  EXPECT_EQ(guid, kGuid);
  // SetBlob serves as a probe for the type of a record. With a null argument it answers
  // ZEL_E_TYPEMISMATCH for the blob record and E_NOTIMPL for the unspecified one, which tells the
  // two apart. The test of hand-written values uses the same probe for unknown tags.
  EXPECT_EQ(o1->SetBlob(7, nullptr), ZEL_E_TYPEMISMATCH) << "blob reads back as a blob record";
  EXPECT_EQ(o1->SetBlob(8, nullptr), E_NOTIMPL) << "error reads back as an unspecified record";

  // One slot more than the two items stored, so that fetched has to report the real length and not
  // the capacity passed in.
  LONG i32s[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(o1->GetI32Array(9, 3, i32s, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(i32s[0], 1);
  EXPECT_EQ(i32s[1], -2);
  ULONG u32s[2] = {};
  EXPECT_EQ(o1->GetU32Array(10, 2, u32s, &fetched), S_OK);
  EXPECT_EQ(u32s[1], 4294967295u);
  double f64s[3] = {};
  EXPECT_EQ(o1->GetF64Array(11, 3, f64s, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  // The sign bit needs its own check, because -0.0 == 0 holds for either zero.
  EXPECT_TRUE(std::signbit(f64s[0]) && f64s[0] == 0);
  EXPECT_EQ(f64s[1], INFINITY);
  EXPECT_TRUE(std::isnan(f64s[2]));
  LPOLESTR strings[3] = {};
  EXPECT_EQ(o1->GetStringArray(12, 3, strings, &fetched), S_OK);
  ASSERT_EQ(fetched, 3u) << "the empty string stays in its place";
  EXPECT_EQ(std::u16string(strings[0]), u"x");
  EXPECT_EQ(std::u16string(strings[1]), u"");
  EXPECT_EQ(std::u16string(strings[2]), u" y ");
  // The caller owns the strings an array getter hands out. The ASSERT on fetched above ensures
  // that all three slots were filled before they are read and freed.
  for (LPOLESTR s : strings) zelFree(s);
  IzelObject* refs[2] = {};
  EXPECT_EQ(o1->GetReferenceArray(13, 2, refs, &fetched), S_OK);
  EXPECT_EQ(refs[0], o2.Get());
  EXPECT_EQ(refs[1], o1.Get());
  // Each pointer from GetReferenceArray carries a reference of its own, given back here once the
  // comparisons are done.
  for (IzelObject* r : refs) r->Release();
  // Starts with a GUID that is not null, so that GUID_NULL afterwards can only have come from the
  // getter.
  GUID guids[1] = {kGuid};
  EXPECT_EQ(o1->GetGuidArray(14, 1, guids, &fetched), S_OK);
  EXPECT_EQ(guids[0], GUID_NULL);
  // A string record that never received a string is still a string after loading, and reads as
  // empty text with success.
  EXPECT_EQ(ReadString(o1.Get(), 15, &text), S_OK);
  EXPECT_EQ(text, u"");

  // What the classes learnt, each attribute with the type of its first record.
  const std::pair<ULONG, zelAttributeType> learnt[] = {
      {1, zelI32Type},
      {2, zelU32Type},
      {3, zelF64Type},
      {4, zelStringType},
      {5, zelReferenceType},
      {6, zelGuidType},
      {7, zelBlobType},
      {8, zelUnspecifiedType},
      {9, zelI32ArrayType},
      {10, zelU32ArrayType},
      {11, zelF64ArrayType},
      {12, zelStringArrayType},
      {13, zelReferenceArrayType},
      {14, zelGuidArrayType},
      {15, zelStringType},
  };
  ComPtr<IzelClass> class1, class2;
  ASSERT_EQ(storage->GetClass(kClass1, class1.Out()), S_OK);
  ASSERT_EQ(storage->GetClass(kClass2, class2.Out()), S_OK);
  for (const auto& [aid, type] : learnt) {
    SCOPED_TRACE(aid);
    ComPtr<IzelMetaAttribute> meta;
    ASSERT_EQ(class1->GetMetaAttribute(aid, meta.Out()), S_OK);
    zelAttributeType got = zelUnspecifiedType;
    EXPECT_EQ(meta->GetType(&got), S_OK);
    EXPECT_EQ(got, type);
  }
  ComPtr<IzelEnumAttributeID> metas;
  // Object 2 has the single attribute 99, so its class must know that one alone: what object 1
  // taught kClass1 does not pass to kClass2.
  ASSERT_EQ(class2->EnumMetaAttributes(metas.Out()), S_OK);
  EXPECT_EQ(AllIds(metas.Get()), std::vector<ULONG>{99});
}

// Each value is stored twice, once as a single attribute with its index as the id and once as an
// item of array 101, so that both ways through the file are compared. The table holds both zeros,
// both infinities, the largest and smallest magnitudes and the double next above 1.
TEST_F(TemporaryFileTest, DoublesComeBackBitForBit) {
  const double values[] = {0.0,
                           -0.0,
                           1.0 / 3.0,
                           -2.5e-300,
                           DBL_MAX,
                           -DBL_MAX,
                           DBL_MIN,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           INFINITY,
                           -INFINITY,
                           std::nextafter(1.0, 2.0)};
  const ULONG count = static_cast<ULONG>(std::size(values));
  TempDir dir;
  {
    ComPtr<IzelStorage> storage = NewTemporaryStorage();
    ComPtr<IzelObject> object = AddObjectWithId(storage.Get(), kClass1, kObject1);
    for (ULONG i = 0; i < count; ++i) ASSERT_EQ(object->SetF64(i, values[i]), S_OK);
    // NaN is kept out of the table because many bit patterns are NaN; this test asks only that
    // some NaN comes back, not the same bits.
    ASSERT_EQ(object->SetF64(100, NAN), S_OK);
    ASSERT_EQ(object->SetF64Array(101, count, values), S_OK);
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("doubles.xml")), S_OK);
  }
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ASSERT_EQ(LoadFrom(storage.Get(), dir.File("doubles.xml")), S_OK);
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->GetObject(kObject1, object.Out()), S_OK);
  double array[std::size(values)] = {};
  ULONG fetched = 0;
  ASSERT_EQ(object->GetF64Array(101, count, array, &fetched), S_OK);
  ASSERT_EQ(fetched, count);
  for (ULONG i = 0; i < count; ++i) {
    SCOPED_TRACE(values[i]);
    // 1 is not in the table, so a getter that wrote nothing could not pass, not even for 0.0.
    double value = 1;
    ASSERT_EQ(object->GetF64(i, &value), S_OK);
    // Comparing the bits separates 0.0 from -0.0, which == would accept as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(values[i]));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(array[i]), std::bit_cast<std::uint64_t>(values[i]));
  }
  double nan = 0;
  ASSERT_EQ(object->GetF64(100, &nan), S_OK);
  EXPECT_TRUE(std::isnan(nan));
}

// A text larger than the writer's block, with every kind of split in it.
std::u16string TextLargerThanABlock() {
  // The repeated piece has 9 UTF-16 units, or 11 bytes in UTF-8, so the loop stops after 33334
  // rounds with 300006 units, which are 366674 bytes. Unless a block's size is a multiple of 11,
  // its end falls at a different place in the piece each time: within "]]>", between CR and LF, or
  // inside the three-byte character.
  std::u16string text;
  while (text.size() < 300000) text += U16("ab]]>\r\n\xE4\xB8\xAD ");
  return text;
}

TEST_F(TemporaryFileTest, StringsComeBackExactly) {
  // Chosen for what XML would change or misread. A parser turns CR LF and a lone CR into LF, "]]>"
  // ends a CDATA section, text of white space alone passes for layout, and a character beyond
  // U+FFFF takes two UTF-16 units.
  const std::u16string values[] = {
      U16("é"),
      U16("中文"),
      U16("\xF0\x9F\x98\x80 beyond U+FFFF"),
      u"CR LF\r\nLF\nCR\r",
      u"\r",
      u"a]]>b]]>",
      u"]]]>",
      u"  leading and trailing  ",
      u"   ",
      u"\n  \n",
      u"<tag attr=\"v\">&amp;</tag>",
      u"tab\there",
      u"",
      TextLargerThanABlock(),
  };
  TempDir dir;
  // Holds borrowed pointers into values, which must stay alive and unchanged while the array is in
  // use.
  std::vector<LPCOLESTR> array;
  for (const auto& value : values) array.push_back(value.c_str());
  const ULONG count = static_cast<ULONG>(array.size());
  {
    ComPtr<IzelStorage> storage = NewTemporaryStorage();
    ComPtr<IzelObject> object = AddObjectWithId(storage.Get(), kClass1, kObject1);
    for (ULONG i = 0; i < count; ++i) ASSERT_EQ(object->SetString(i, array[i]), S_OK);
    ASSERT_EQ(object->SetStringArray(100, count, array.data()), S_OK);
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("strings.xml")), S_OK);
  }
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ASSERT_EQ(LoadFrom(storage.Get(), dir.File("strings.xml")), S_OK);
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->GetObject(kObject1, object.Out()), S_OK);
  std::vector<LPOLESTR> read(count);
  ULONG fetched = 0;
  ASSERT_EQ(object->GetStringArray(100, count, read.data(), &fetched), S_OK);
  // Has to stop the test on a mismatch: the loop below builds a string from each slot of read, and
  // a slot never filled is null.
  ASSERT_EQ(fetched, count);
  for (ULONG i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    std::u16string text;
    ASSERT_EQ(ReadString(object.Get(), i, &text), S_OK);
    EXPECT_EQ(text, values[i]);
    EXPECT_EQ(std::u16string(read[i]), values[i]);
    zelFree(read[i]);
  }
}

// What XML 1.0 cannot carry at all is saved as U+FFFD, so that every XML
// reader takes the file; files that carry such characters as references
// still load them.
TEST_F(TemporaryFileTest, CharactersXmlCannotCarryAreSavedAsReplacements) {
  // saved is what SetString receives and loaded is what a new storage must return after a save and
  // a load; they differ just where a character was replaced.
  struct Case {
    const char* name;
    std::u16string saved;
    std::u16string loaded;
  };
  // The literals are split after \x01 because a hexadecimal escape takes in every hex digit that
  // follows: written together, \x01b would be the one character U+001B. In the first case the five
  // characters a, 01, b, 1F, 08 come back as a, FFFD, b, FFFD, FFFD, one replacement for each.
  const Case cases[] = {
      {"C0 controls",
       u"a\x01"
       u"b\x1F\x08",
       u"a\uFFFD"
       u"b\uFFFD\uFFFD"},
      {"non-characters", u"\uFFFE!\uFFFF", u"\uFFFD!\uFFFD"},
      {"beside what stays", u"\t\x0B\r\n", u"\t\uFFFD\r\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("replaced.xml");
    {
      ComPtr<IzelStorage> storage = NewTemporaryStorage();
      ComPtr<IzelObject> object = AddObjectWithId(storage.Get(), kClass1, kObject1);
      ASSERT_EQ(object->SetString(1, c.saved.c_str()), S_OK);
      ASSERT_EQ(SaveTo(storage.Get(), path), S_OK);
    }
    const std::string bytes = ReadFile(path);
    for (char byte : bytes) {
      // char may be signed, which would make the bytes of U+FFFD in UTF-8 (EF BF BD) negative and
      // fail the test b >= 0x20.
      const unsigned char b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 0x20 || b == '\t' || b == '\n' || b == '\r') << "byte " << int{b};
    }
    // A reference such as &#x1; is itself not allowed in XML 1.0, so writing the character that
    // way would not do instead of replacing it.
    EXPECT_EQ(bytes.find("&#x"), std::string::npos) << bytes;
    ComPtr<IzelStorage> storage = NewTemporaryStorage();
    ASSERT_EQ(LoadFrom(storage.Get(), path), S_OK);
    ComPtr<IzelObject> object;
    ASSERT_EQ(storage->GetObject(kObject1, object.Out()), S_OK);
    std::u16string text;
    ASSERT_EQ(ReadString(object.Get(), 1, &text), S_OK);
    EXPECT_EQ(text, c.loaded);
  }

  // References are not recognised inside CDATA, so the section closes before each one and a new
  // one opens after it. The reader has to join a, U+0001, b, U+FFFE and an empty section into one
  // text of four characters, and leave out the line breaks next to the string tags. It thus
  // accepts characters that Save would replace.
  const std::string earlier_form =
      "<?xml version=\"1.0\"?>\r\n<tarn version=\"0\">\r\n<objects>\r\n"
      "<object id=\"01000000-0000-0000-0000-000000000001\" "
      "class=\"c1000000-0000-0000-0000-0000000000c1\">\r\n<attributes>\r\n"
      "<attribute id=\"1\">\r\n<string>\r\n"
      "<![CDATA[a]]>&#x1;<![CDATA[b]]>&#xFFFE;<![CDATA[]]>\r\n"
      "</string>\r\n</attribute>\r\n</attributes>\r\n</object>\r\n</objects>\r\n</tarn>\r\n";
  const std::string path = dir.File("earlier.xml");
  ASSERT_TRUE(WriteFile(path, earlier_form));
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ASSERT_EQ(LoadFrom(storage.Get(), path), S_OK);
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->GetObject(kObject1, object.Out()), S_OK);
  std::u16string text;
  ASSERT_EQ(ReadString(object.Get(), 1, &text), S_OK);
  EXPECT_EQ(text,
            u"a\x01"
            u"b\uFFFE");
}

// A file that declares no encoding and is not UTF-8 was written in the
// writers' default code page: windows-1252, whose 0x80 to 0x9F are letters
// and punctuation (the five unassigned bytes keep their C1 controls), not
// Latin-1's C1 controls. Bytes in a declared encoding follow the declaration.
TEST_F(TemporaryFileTest, UndeclaredBytesThatAreNotUtf8AreWindows1252) {
  // Both cases hold the same fifteen bytes and differ only in the XML declaration. Byte 0x80
  // becomes U+20AC when no encoding is declared but U+0080 under ISO-8859-1, while 0xE9 and 0xFF
  // mean the same in both. The text starts with 0x80, which cannot begin a UTF-8 character, so the
  // file is certain not to pass as UTF-8.
  const struct {
    const char* head;
    std::u16string expected;
  } cases[] = {
      {"<?xml version='1.0'?>",
       u"\u20AC\u201A\u201C\u201D\u2013\u2014\u2122\u0178\u0081\u008D"
       u"\u008F\u0090\u009D\u00E9\u00FF"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?>",
       u"\u0080\u0082\u0093\u0094\u0096\u0097\u0099\u009F\u0081\u008D\u008F\u0090\u009D"
       u"\u00E9\u00FF"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    ASSERT_TRUE(WriteFile(dir.File("cp1252.xml"),
                          std::string(c.head) +
                              "<tarn version='1'><objects>"
                              "<object id='01000000-0000-0000-0000-000000000001' "
                              "class='c1000000-0000-0000-0000-0000000000c1'><attributes>"
                              "<attribute id='1'><string><![CDATA["
                              "\x80\x82\x93\x94\x96\x97\x99\x9F\x81\x8D\x8F\x90\x9D\xE9\xFF"
                              "]]></string></attribute></attributes></object></objects></tarn>"));
    ComPtr<IzelStorage> storage = NewTemporaryStorage();
    ASSERT_EQ(LoadFrom(storage.Get(), dir.File("cp1252.xml")), S_OK);
    ComPtr<IzelObject> object;
    ASSERT_EQ(storage->GetObject(kObject1, object.Out()), S_OK);
    std::u16string text;
    ASSERT_EQ(ReadString(object.Get(), 1, &text), S_OK);
    EXPECT_EQ(text, c.expected);
  }
}

// The reader's answers to files it did not write. Each file is loaded into a
// storage that already holds an object and has version 9.
TEST_F(TemporaryFileTest, ReaderTableOfHandWrittenFiles) {
  // Only the opening tag; each case adds the content and the closing tag, which lets a case leave
  // out the attributes element.
  const std::string object1 = "<object id='01000000-0000-0000-0000-000000000001' class='" +
                              std::string("c1000000-0000-0000-0000-0000000000c1") + "'>";
  const std::string object2 = "<object id='02000000-0000-0000-0000-000000000002' class='" +
                              std::string("c2000000-0000-0000-0000-0000000000c2") + "'>";
  // A well-formed attribute put ahead of a bad one, to show that an object is dropped whole even
  // when part of it could be read.
  const std::string i32_5 = "<attribute id='5'><i32>5</i32></attribute>";
  struct Case {
    const char* name;
    std::string xml;
    // S_FALSE is expected just for a root with neither version nor objects. A version alone, or
    // objects alone, is enough for S_OK, and so is a foreign root, whose content is ignored.
    HRESULT status;
    // Stays at 9 only under a foreign root; a missing version gives 0. The number is read up to
    // the first character that does not fit: ' +42abc' gives 42 and 'v2' gives 0. '-1' wraps round
    // to 4294967295, 3000000000 is kept as it is, and 99999999999 is held at 4294967295.
    ULONG version;
    // The complete list, so the object made before the load must be gone in each case, even after
    // E_FAIL. Bad content thus differs from a failing file call, which leaves the storage alone.
    // Objects finished before the error remain: object 1 stays when object 2 lacks its attributes,
    // and object 3 after it is not reached. An object with a bad attribute is not kept.
    std::vector<GUID> objects;
    // A class outlives the failure of the object that named it: kClass2 is expected although
    // object 2 was rejected. When a later object replaces an earlier one of the same id, the
    // classes of both remain.
    std::vector<GUID> classes;  // besides the class of the object made before
  };
  const Case cases[] = {
      {"another root",
       "<store version='3'><objects>" + object1 + "<attributes/></object></objects></store>",
       S_OK,
       9,
       {},
       {}},
      {"upper-case tags",
       "<TARN VERSION='3'><OBJECTS><OBJECT ID='01000000-0000-0000-0000-000000000001' "
       "CLASS='c1000000-0000-0000-0000-0000000000c1'><ATTRIBUTES/></OBJECT></OBJECTS></TARN>",
       S_OK,
       3,
       {kObject1},
       {kClass1}},
      {"mixed-case tags",
       "<Tarn Version='3'><Objects>" + object1 + "<Attributes/></object></Objects></Tarn>",
       S_OK,
       3,
       {kObject1},
       {kClass1}},
      {"no version, no objects", "<tarn/>", S_FALSE, 0, {}, {}},
      {"no version",
       "<tarn><objects>" + object1 + "<attributes/></object></objects></tarn>",
       S_OK,
       0,
       {kObject1},
       {kClass1}},
      {"version with a sign and a tail", "<tarn version=' +42abc'/>", S_OK, 42, {}, {}},
      {"negative version", "<tarn version='-1'/>", S_OK, 4294967295u, {}, {}},
      {"version above the signed range", "<tarn version='3000000000'/>", S_OK, 3000000000u, {}, {}},
      {"version beyond every range", "<tarn version='99999999999'/>", S_OK, 4294967295u, {}, {}},
      {"version without digits", "<tarn version='v2'/>", S_OK, 0, {}, {}},
      {"other children of objects are passed over",
       "<tarn version='1'><objects><note/>" + object1 +
           "<attributes/></object><note/></objects></tarn>",
       S_OK,
       1,
       {kObject1},
       {kClass1}},
      {"object without attributes stops the reading",
       "<tarn version='1'><objects>" + object1 + "<attributes/></object>" + object2 +
           "</object><object id='03000000-0000-0000-0000-000000000003'><attributes/></object>"
           "</objects></tarn>",
       E_FAIL,
       1,
       {kObject1},
       {kClass1, kClass2}},
      {"attribute with another tag",
       "<tarn version='1'><objects>" + object1 + "<attributes>" + i32_5 +
           "<value id='6'><i32>6</i32></value></attributes></object></objects></tarn>",
       E_FAIL,
       1,
       {},
       {kClass1}},
      {"attribute without value element",
       "<tarn version='1'><objects>" + object1 +
           "<attributes><attribute id='6'/></attributes>"
           "</object></objects></tarn>",
       E_FAIL,
       1,
       {},
       {kClass1}},
      {"array without items",
       "<tarn version='1'><objects>" + object1 +
           "<attributes><attribute id='6'><array/>"
           "</attribute></attributes></object></objects></tarn>",
       E_FAIL,
       1,
       {},
       {kClass1}},
      {"later object of the same id replaces the earlier",
       "<tarn version='1'><objects>" + object1 + "<attributes/></object>" +
           "<object id='01000000-0000-0000-0000-000000000001' class='c2000000-0000-0000-0000-"
           "0000000000c2'><attributes/></object></objects></tarn>",
       S_OK,
       1,
       {kObject1},
       {kClass1, kClass2}},
  };
  // Sorts after the other ids in the table, which is why its class can simply be appended to the
  // expected list below.
  const GUID made_before = Guid("ffffffff-0000-0000-0000-000000000000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("hand.xml"), c.xml));
    // A new storage for each case, because classes survive a Load and would otherwise show up in
    // the cases that follow.
    ComPtr<IzelStorage> storage = NewTemporaryStorage();
    AddObjectWithId(storage.Get(), made_before, made_before);
    SetVersion(storage.Get(), 9);
    // EXPECT lets the checks below run after a wrong status too; what the storage holds after a
    // failed load is part of what is tested.
    EXPECT_EQ(LoadFrom(storage.Get(), dir.File("hand.xml")), c.status);
    EXPECT_EQ(VersionOf(storage.Get()), c.version);
    EXPECT_EQ(ObjectIds(storage.Get()), c.objects);
    std::vector<GUID> classes = c.classes;
    classes.push_back(made_before);
    ComPtr<IzelEnumID> class_ids;
    ASSERT_EQ(storage->EnumClasses(nullptr, class_ids.Out()), S_OK);
    EXPECT_EQ(AllIds(class_ids.Get()), classes);
  }
}

// Values of hand-written files: texts with or without CDATA, the conversions
// of malformed texts, unknown tags, duplicate records, empty items.
TEST_F(TemporaryFileTest, ReaderTakesValuesAsTheirTagsAndTextsSay) {
  TempDir dir;
  // One object carries thirteen attribute elements, each with its own irregularity, and a second
  // object has no id. None of them may stop the load, so the ASSERT below expects S_OK for the
  // whole file, and the checks that follow look at how each one was taken.
  ASSERT_TRUE(
      WriteFile(dir.File("values.xml"),
                "<tarn version='1'><objects>"
                "<object id='01000000-0000-0000-0000-000000000001' "
                "class='c1000000-0000-0000-0000-0000000000c1'><attributes>"
                "<attribute id='1'><i32> 12 </i32></attribute>"
                "<attribute id='2'><u32>twelve</u32></attribute>"
                "<attribute id='3'><string>plain &amp; text</string></attribute>"
                "<attribute id='4'><string>\r\n   </string></attribute>"
                "<attribute id='5'><date>today</date></attribute>"
                "<attribute id='6'><array><date>1</date></array></attribute>"
                "<attribute id='7'><array><i32>1</i32><u32>2</u32><i32/>"
                "<i32>\r\n  </i32><i32><![CDATA[]]></i32><i32>x</i32></array></attribute>"
                "<attribute id='8'><array><string>a</string><string></string>"
                "<string><![CDATA[]]></string><string>b</string></array></attribute>"
                "<attribute id='1'><u32>99</u32></attribute>"
                "<attribute id='9'><guid>not a guid</guid><extra/></attribute>"
                "<attribute><reference>01000000-0000-0000-0000-000000000001</reference>"
                "</attribute>"
                "<attribute id='10'><reference/></attribute>"
                "<attribute id='11'><Array><I32>4</I32><i32>5</i32></Array></attribute>"
                "</attributes></object>"
                "<object class='c1000000-0000-0000-0000-0000000000c1'><attributes/></object>"
                "</objects></tarn>"));
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ASSERT_EQ(LoadFrom(storage.Get(), dir.File("values.xml")), S_OK);
  ComPtr<IzelObject> object;
  ASSERT_EQ(storage->GetObject(kObject1, object.Out()), S_OK);

  ComPtr<IzelEnumAttributeID> ids;
  ASSERT_EQ(object->EnumAttributes(ids.Out()), S_OK);
  // The list follows the file, not the numbers: the second attribute 1 sits after 8, and the
  // attribute without an id appears as 0 between 9 and 10.
  EXPECT_EQ(AllIds(ids.Get()), (std::vector<ULONG>{1, 2, 3, 4, 5, 6, 7, 8, 1, 9, 0, 10, 11}))
      << "both records of attribute 1 are kept";
  LONG i32 = 0;
  // The later record for id 1 is a u32 of 99, so both the success of GetI32 and the value 12 show
  // which one was found. The blanks around 12 are ignored.
  EXPECT_EQ(object->GetI32(1, &i32), S_OK) << "the first record of an id is the one found";
  EXPECT_EQ(i32, 12);
  // Starts at 7 so that the 0 must come from converting "twelve", which has no digits.
  ULONG u32 = 7;
  EXPECT_EQ(object->GetU32(2, &u32), S_OK);
  EXPECT_EQ(u32, 0u);
  std::u16string text;
  EXPECT_EQ(ReadString(object.Get(), 3, &text), S_OK);
  EXPECT_EQ(text, u"plain & text");
  EXPECT_EQ(ReadString(object.Get(), 4, &text), S_OK);
  EXPECT_EQ(text, u"") << "white space alone is layout";
  EXPECT_EQ(object->SetBlob(5, nullptr), E_NOTIMPL) << "an unknown tag gives an unspecified record";
  // The only item in this array has an unknown tag, so the array gets no item type and the whole
  // record is unspecified.
  EXPECT_EQ(object->SetBlob(6, nullptr), E_NOTIMPL);
  LONG items[8] = {};
  ULONG fetched = 0;
  EXPECT_EQ(object->GetI32Array(7, 8, items, &fetched), S_OK);
  // Six items go in. 1 and 2 are taken, the second although its tag is u32; the empty element, the
  // one with white space and the one with an empty CDATA are skipped; x has no digits and becomes
  // 0. What remains is 1, 2, 0.
  ASSERT_EQ(fetched, 3u) << "items without text are skipped, other tags are not compared";
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 2);
  EXPECT_EQ(items[2], 0);
  LPOLESTR strings[4] = {};
  EXPECT_EQ(object->GetStringArray(8, 4, strings, &fetched), S_OK);
  // Strings differ from numbers here: an empty CDATA counts as a value, so of the four items only
  // the plain empty element is lost, leaving "a", "" and "b".
  ASSERT_EQ(fetched, 3u) << "an item without CDATA and text is skipped, an empty CDATA kept";
  EXPECT_EQ(std::u16string(strings[0]), u"a");
  EXPECT_EQ(std::u16string(strings[1]), u"");
  EXPECT_EQ(std::u16string(strings[2]), u"b");
  for (LPOLESTR s : strings) zelFree(s);
  // Begins as a real GUID, which shows that malformed text is read as the null GUID and not left
  // unwritten. The extra element after the value does no harm.
  GUID guid = kGuid;
  EXPECT_EQ(object->GetGuid(9, &guid), S_OK);
  EXPECT_EQ(guid, GUID_NULL);
  ComPtr<IzelObject> itself;
  EXPECT_EQ(object->GetReference(0, itself.Out()), S_OK) << "an attribute without id has id 0";
  EXPECT_EQ(itself.Get(), object.Get());

  // The object without an id comes second in the file but first here, since objects are listed by
  // id and the null id is the lowest.
  EXPECT_EQ(ObjectIds(storage.Get()), (std::vector<GUID>{GUID_NULL, kObject1}))
      << "an object without id gets the null id";
  // An object with the null id does exist in this storage, so reading the empty reference as
  // GUID_NULL would find it and return success.
  EXPECT_EQ(object->GetReference(10, itself.Out()), ZEL_E_OBJECTNOTFOUND)
      << "a reference without value names no object, not the one with the null id";
  EXPECT_EQ(object->GetI32Array(11, 8, items, &fetched), S_OK)
      << "tags in any letter case, \"array\" as well";
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(items[0], 4);
  EXPECT_EQ(items[1], 5);
}

}  // namespace
}  // namespace zeltest
