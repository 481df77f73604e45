// The values and objects of a class file: the exact bytes of the value
// elements, every value type through a file, the ways objects come to be in
// a file and come back from it, and what the reader skips.
#include "persist/object_records.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "model/class.h"
#include "model/object.h"
#include "persist/class_file.h"
#include "server/xml_document.h"
#include "tests/model/model_helpers.h"
#include "tests/persist/class_file_fixture.h"
#include "zelutils/zelutils.h"

namespace {

using comrt::ComPtr;
using zeltest::StorageDouble;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlObject;

constexpr GUID kGaugeId = {0xC0FFEE00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr GUID kRackId = {0xC0FFEE00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
constexpr GUID kSlotId = {0xC0FFEE00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
constexpr GUID kPlantId = {0xC0FFEE00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
constexpr GUID kPumpId = {0xC0FFEE00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};
constexpr GUID kPartId = {0x0B0E0E0F, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0A}};
constexpr GUID kObjectA = {0x0A, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0A}};
constexpr GUID kObjectB = {0x0B, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0B}};
// Used where an id must match no class, as a GUID value, and as the id of an object.
constexpr GUID kSome = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// The text from zelGuidToString belongs to the caller and has to go back through zelFree, so it is
// copied into a string before it is freed.
std::string Text(const GUID& id) {
  char* text = zelGuidToString(id);
  std::string copy = text;
  zelFree(text);
  return copy;
}

class ObjectRecordsTest : public zeltest::ClassFileFixture {
 protected:
  // Returns void because ASSERT needs that. A failed ASSERT leaves this function but not the test,
  // which goes on and shows the failure in its later checks too.
  static void Define(ZelXmlClass* clazz, ULONG aid, const char16_t* name, zelAttributeType type) {
    ComPtr<IzelMetaAttributeEx> meta;
    ASSERT_EQ(clazz->DefineAttribute(aid, name, type, zelDynamicStorage, 0, meta.Out()), S_OK);
    // As a file without a clients element reads it.
    ASSERT_EQ(meta->AddClient(zelProgrammaticClient), S_OK);
  }

  // A meta-attribute element of the file format.
  static std::string Meta(ULONG aid, const std::string& name, const std::string& type) {
    // Writes dynamic storage and no clients element, the same definition that Define makes in
    // memory.
    return "<meta-attribute id='" + std::to_string(aid) + "'><name>" + name + "</name><type>" +
           type + "</type><storage>dynamic</storage><comment/></meta-attribute>";
  }

  // The class file of a class with id and name and the given parts.
  static std::string File(const GUID& id, const std::string& name, const std::string& metas,
                          const std::string& attributes, const std::string& objects) {
    // The objects element stands beside the class element, not inside it. The positions in the
    // reports follow from this: values are under zel/class/attributes and objects under
    // zel/objects.
    return "<zel><class id='" + Text(id) + "'><name>" + name + "</name><base/><meta-attributes>" +
           metas + "</meta-attributes><attributes>" + attributes +
           "</attributes></class><objects>" + objects + "</objects></zel>";
  }

  // A Plant file whose values and objects hold one fault of each kind
  // among readable ones (the positions are those of the report in
  // SkipsWhatItCannotReadAndGoesOn).
  static std::string PlantFileWithFaults() {
    const std::string a = Text(kObjectA);
    const std::string b = Text(kObjectB);
    const std::string p = Text(kPlantId);
    // Attributes 1, 3, 4 and 6 are defined. Ids 99 and 0 are left undefined on purpose, as the
    // values below use them.
    const std::string metas = Meta(1, "Part", "reference") + Meta(3, "Count", "i32") +
                              Meta(4, "Samples", "i32-array") + Meta(6, "Loose", "unspecified");
    // The position counts the elements of the parent whatever their tag, so the fourth element is
    // attribute[4] although a value element stands before it. Element 1 gives attribute 3 its
    // value and element 5 tries to give a second. Element 7 has no value either, but its type is
    // unspecified, so it is not reported as element 6 is. Element 8 has no id, which reads as
    // attribute 0.
    const std::string attributes =
        "<attribute id='3'><i32>4</i32></attribute>"                                         // [1]
        "<value id='3'/>"                                                                    // [2]
        "<attribute id='99'><i32>1</i32></attribute>"                                        // [3]
        "<attribute id='4'><array><i32>1</i32><u32>2</u32><i32>3</i32></array></attribute>"  // [4]
        "<attribute id='3'><i32>5</i32></attribute>"                                         // [5]
        "<attribute id='1'/>"                                                                // [6]
        "<attribute id='6'/>"                                                                // [7]
        "<attribute><i32>1</i32></attribute>";                                               // [8]
    // Object 3 has the id of object 4 but an undefined class, so a skipped object must not use up
    // its id. In object 4 the first value has the wrong type and the second is good, so a failed
    // value must not count as the first one. Object 5 repeats the id of object 4. Object 6 has no
    // attributes element and is still valid. Object 7 has the null id and gets a new one, while
    // object 8 has no id at all and is skipped.
    const std::string objects =
        "<thing/>"  // [1]
        "<object id='nonsense' class='" +
        p +
        "'><attributes/></object>"  // [2]
        "<object id='" +
        a + "' class='" + Text(kSome) +
        "'/>"  // [3]
        "<object id='" +
        a + "' class='" + p +
        "'><attributes>"  // [4]
        "<attribute id='3'><u32>1</u32></attribute><attribute id='3'><i32>6</i32></attribute>"
        "</attributes></object>"
        "<object id='" +
        a + "' class='" + p +
        "'><attributes/></object>"  // [5]
        "<object id='" +
        b + "' class='" + p +
        "'/>"  // [6]
        "<object id='00000000-0000-0000-0000-000000000000' class='" +
        p +
        "'>"  // [7]
        "<attributes><attribute id='3'><i32>8</i32></attribute></attributes></object>"
        "<object class='" +
        p + "'/>";  // [8]
    return File(kPlantId, "Plant", metas, attributes, objects);
  }

  // The pointer comes back with a reference that the ComPtr releases, so callers can hold the
  // result or let it go without further care.
  static ComPtr<IzelObject> Reference(IzelObject* holder, ULONG aid) {
    ComPtr<IzelObject> object;
    EXPECT_EQ(holder->GetReference(aid, object.Out()), S_OK);
    return object;
  }

  static GUID IdOf(IzelObject* object) {
    // A null object gives the null id, so a reference that did not resolve shows as a wrong id and
    // does not crash the test.
    GUID id = GUID_NULL;
    if (object) object->GetID(&id);
    return id;
  }
};

TEST_F(ObjectRecordsTest, GoldenFilesOfValuesAndObjects) {
  ComPtr<ZelXmlClass> gauge = storage().Define(u"Gauge");
  // The golden bytes contain the class id, so it must be a fixed one.
  gauge->MutableFields().class_id = kGaugeId;
  Define(gauge.Get(), 1, u"Offset", zelI32Type);
  Define(gauge.Get(), 2, u"Limit", zelU32Type);
  Define(gauge.Get(), 3, u"Label", zelStringType);
  Define(gauge.Get(), 4, u"Scale", zelF64ArrayType);
  // The values reach for the edges of the format: a negative number, the largest 32-bit unsigned
  // one, and markup characters in a string. The two doubles below, 1.5 and -0.25, are exact in
  // binary, so their text does not depend on rounding.
  ASSERT_EQ(gauge->SetI32(1, -5), S_OK);
  ASSERT_EQ(gauge->SetU32(2, 4294967295u), S_OK);
  ASSERT_EQ(gauge->SetString(3, u"a<b&c"), S_OK);
  const double scale[] = {1.5, -0.25};
  ASSERT_EQ(gauge->SetF64Array(4, 2, scale), S_OK);
  CheckGolden("values.xml", *gauge);

  // An object of another class, without values, owned through a reference.
  ComPtr<ZelXmlClass> slot = storage().Define(u"Slot");
  slot->MutableFields().class_id = kSlotId;
  ComPtr<ZelXmlClass> rack = storage().Define(u"Rack");
  rack->MutableFields().class_id = kRackId;
  Define(rack.Get(), 1, u"Slot", zelReferenceType);
  ComPtr<ZelXmlObject> part;
  // The object is made by Slot but referred to by Rack, so Rack's file has to name a class other
  // than its own in the object element.
  ASSERT_EQ(slot->MakeObject(kPartId, false, &part), S_OK);
  ASSERT_EQ(rack->SetReference(1, part.Get()), S_OK);
  CheckGolden("object_without_values.xml", *rack);
}

// A value of unspecified type is written without value element. It reads
// back as a record in its place between the typed ones, among class values
// and an object's values alike, so that a second save writes the same bytes.
TEST_F(ObjectRecordsTest, UnspecifiedValuesKeepTheirPlaceThroughAFile) {
  ComPtr<ZelXmlClass> pump = storage().Define(u"Pump");
  pump->MutableFields().class_id = kPumpId;
  Define(pump.Get(), 1, u"Speed", zelI32Type);
  Define(pump.Get(), 2, u"Pending", zelUnspecifiedType);
  Define(pump.Get(), 3, u"Label", zelStringType);
  Define(pump.Get(), 4, u"Spare", zelReferenceType);
  ComPtr<ZelXmlObject> spare;
  ASSERT_EQ(pump->MakeObject(kPartId, false, &spare), S_OK);
  auto fill = [](auto* holder, LONG speed) {
    ASSERT_EQ(holder->SetI32(1, speed), S_OK);
    LONG untyped = 0;
    // A getter leaves a record of the attribute's type: unspecified here.
    ASSERT_EQ(holder->GetI32(2, &untyped), ZEL_E_TYPEMISMATCH);
    ASSERT_EQ(holder->SetString(3, u"x"), S_OK);
  };
  fill(pump.Get(), 7);
  fill(spare.Get(), 8);
  ASSERT_EQ(pump->SetReference(4, spare.Get()), S_OK);
  CheckGolden("unspecified_values.xml", *pump);
}

// Every value type, class-level and in an owned object, through a file.
// Reference values name objects that come back with them.
TEST_F(ObjectRecordsTest, EveryValueTypeRoundTrips) {
  struct Values {
    LONG i32;
    ULONG u32;
    double f64;
    std::u16string text;
    GUID guid;
    std::vector<LONG> i32s;
    std::vector<ULONG> u32s;
    std::vector<double> f64s;
    std::vector<std::u16string> texts;
    std::vector<GUID> guids;
  };
  // Values that are easily lost on the way through text: the ends of the integer ranges, negative
  // zero, infinity, a double near the small end, a character beyond 16 bits, blanks and line ends
  // at the end of a string, strings that are empty or blank, and a null GUID inside an array.
  const Values kClassValues = {
      INT32_MIN,
      UINT32_MAX,
      -0.0,
      u"a<b&c \"q\" 'a' caf\u00E9 \u4E2D \U0001F600\r\n  ",
      kSome,
      {INT32_MIN, 0, INT32_MAX},
      {0, UINT32_MAX},
      {0.1, -2.5e-300, INFINITY, 1e300},
      {u"", u"  ", u"&<>", u"\u00E9\r"},
      {kSome, GUID_NULL},
  };
  // Mostly empty values. The object starts with copies of the class's values, so an empty text or
  // an array of no elements must replace the copy and not be taken for "not set".
  const Values kObjectValues = {42, 7, 1e300, u"", GUID_NULL, {}, {1}, {}, {u"x"}, {kSome}};
  auto set_values = [](IzelObject* holder, const Values& v) {
    std::vector<LPCOLESTR> texts;
    // The pointers refer to the strings of v, which stay in place for the whole call. The vector
    // exists because SetStringArray takes an array of pointers.
    for (const auto& text : v.texts) texts.push_back(text.c_str());
    // The attribute id is 100 plus the number of the type, as the loop that defines them further
    // down has it. So 101 is the i32 and 108 the array of i32.
    EXPECT_EQ(holder->SetI32(101, v.i32), S_OK);
    EXPECT_EQ(holder->SetU32(102, v.u32), S_OK);
    EXPECT_EQ(holder->SetF64(103, v.f64), S_OK);
    EXPECT_EQ(holder->SetString(104, v.text.c_str()), S_OK);
    EXPECT_EQ(holder->SetGuid(106, v.guid), S_OK);
    // For an empty vector the count is 0 and data() may be null, so the setter is also tried with
    // an array of no elements.
    EXPECT_EQ(holder->SetI32Array(108, ULONG(v.i32s.size()), v.i32s.data()), S_OK);
    EXPECT_EQ(holder->SetU32Array(109, ULONG(v.u32s.size()), v.u32s.data()), S_OK);
    EXPECT_EQ(holder->SetF64Array(110, ULONG(v.f64s.size()), v.f64s.data()), S_OK);
    EXPECT_EQ(holder->SetStringArray(111, ULONG(texts.size()), texts.data()), S_OK);
    EXPECT_EQ(holder->SetGuidArray(113, ULONG(v.guids.size()), v.guids.data()), S_OK);
  };
  auto check_values = [](IzelObject* holder, const Values& v) {
    LONG i32 = 0;
    ULONG u32 = 0;
    double f64 = 0;
    LPOLESTR text = nullptr;
    GUID guid = GUID_NULL;
    EXPECT_EQ(holder->GetI32(101, &i32), S_OK);
    EXPECT_EQ(i32, v.i32);
    EXPECT_EQ(holder->GetU32(102, &u32), S_OK);
    EXPECT_EQ(u32, v.u32);
    EXPECT_EQ(holder->GetF64(103, &f64), S_OK);
    EXPECT_EQ(f64, v.f64);
    // -0.0 == 0.0 is true, so the comparison above would pass if the sign were lost. The sign bit
    // has to be compared on its own.
    EXPECT_EQ(std::signbit(f64), std::signbit(v.f64));
    EXPECT_EQ(holder->GetString(104, &text), S_OK);
    EXPECT_EQ(std::u16string(text), v.text);
    // The string was allocated for the caller, who frees it with CoTaskMemFree once it has been
    // compared.
    CoTaskMemFree(text);
    EXPECT_EQ(holder->GetGuid(106, &guid), S_OK);
    EXPECT_EQ(guid, v.guid);
    ULONG n = 0;
    // Room for 8 elements is more than the longest array here, which has 4. The call sets n to the
    // real count and the vector is cut to it, so the comparison also covers the length. The same n
    // is written anew by each call below.
    std::vector<LONG> i32s(8);
    EXPECT_EQ(holder->GetI32Array(108, 8, i32s.data(), &n), S_OK);
    i32s.resize(n);
    EXPECT_EQ(i32s, v.i32s);
    std::vector<ULONG> u32s(8);
    EXPECT_EQ(holder->GetU32Array(109, 8, u32s.data(), &n), S_OK);
    u32s.resize(n);
    EXPECT_EQ(u32s, v.u32s);
    std::vector<double> f64s(8);
    EXPECT_EQ(holder->GetF64Array(110, 8, f64s.data(), &n), S_OK);
    f64s.resize(n);
    EXPECT_EQ(f64s, v.f64s);
    std::vector<LPOLESTR> texts(8);
    EXPECT_EQ(holder->GetStringArray(111, 8, texts.data(), &n), S_OK);
    std::vector<std::u16string> strings;
    for (ULONG i = 0; i < n; ++i) strings.push_back(zeltest::Take(texts[i]));
    EXPECT_EQ(strings, v.texts);
    std::vector<GUID> guids(8);
    EXPECT_EQ(holder->GetGuidArray(113, 8, guids.data(), &n), S_OK);
    guids.resize(n);
    EXPECT_EQ(guids, v.guids);
    IzelBlob* blob = nullptr;
    EXPECT_EQ(holder->GetBlob(107, &blob), ZEL_E_TYPEMISMATCH);  // blob records hold nothing
  };

  ComPtr<ZelXmlClass> probe = storage().Define(u"Probe");
  // Defines one attribute for each type number in the range, with a name of one letter. Type 1
  // becomes attribute 101 named "b", since u'a' + 1 is u'b'. Types that set_values leaves out are
  // defined as well but get no value there.
  for (int type = zelI32Type; type <= zelGuidArrayType; ++type) {
    const std::u16string name(1, static_cast<char16_t>(u'a' + type));
    Define(probe.Get(), 100 + type, name.c_str(), static_cast<zelAttributeType>(type));
  }
  Define(probe.Get(), 200, u"Held", zelReferenceType);
  // Must come before the objects are made, because a new object copies the values its class has at
  // that moment.
  set_values(probe.Get(), kClassValues);
  ComPtr<ZelXmlObject> held = storage().NewObject(probe.Get());  // copies the class's values
  ComPtr<ZelXmlObject> inner = storage().NewObject(probe.Get());
  set_values(held.Get(), kObjectValues);
  // 9 replaces the copied INT32_MIN, so inner can be told from an object that was read with the
  // class's values.
  ASSERT_EQ(inner->SetI32(101, 9), S_OK);
  // The null cell must survive as an element of its own: after reading, the array has to have two
  // cells again and not one.
  IzelObject* const pair[] = {inner.Get(), nullptr};
  ASSERT_EQ(held->SetReferenceArray(112, 2, pair), S_OK);
  // held already refers to inner at this point, so this one reference brings both into the class's
  // ownership and with that into its file.
  ASSERT_EQ(probe->SetReference(200, held.Get()), S_OK);  // adopts held and inner
  ASSERT_EQ(probe->Commit(nullptr), S_OK);
  const std::string bytes = zeltest::ReadFile(ClassFile("Probe"));
  // Both objects must be in the file. inner is found through held alone, as the class has no
  // reference to it.
  EXPECT_NE(bytes.find("<object id='" + Text(held->ObjectId()) + "'"), std::string::npos);
  EXPECT_NE(bytes.find("<object id='" + Text(inner->ObjectId()) + "'"), std::string::npos);

  // A second storage with its own shell of the class reads the same file, so what the checks find
  // can come from the file and not from the objects made above.
  ComPtr<ZelXmlClass> read = ShellLike(AddStorage(), *probe);
  ASSERT_EQ(read->EnsureLoaded(), S_OK);
  EXPECT_EQ(Report(read.Get()), std::vector<std::u16string>{});
  // Writing what was read gives the same bytes again, which also covers what check_values does not
  // look at.
  EXPECT_EQ(Written(*read), bytes);
  check_values(read.Get(), kClassValues);
  ComPtr<IzelObject> read_held = Reference(read.Get(), 200);
  ASSERT_TRUE(read_held);
  EXPECT_EQ(IdOf(read_held.Get()), held->ObjectId());
  check_values(read_held.Get(), kObjectValues);
  IzelObject* cells[2] = {};
  ULONG n = 0;
  ASSERT_EQ(read_held->GetReferenceArray(112, 2, cells, &n), S_OK);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(IdOf(cells[0]), inner->ObjectId());
  EXPECT_EQ(cells[1], nullptr);
  LONG value = 0;
  EXPECT_EQ(cells[0]->GetI32(101, &value), S_OK);
  EXPECT_EQ(value, 9);
  // The cells are plain pointers with a reference each that the caller has to release. The second
  // cell is null, so there is one to release.
  cells[0]->Release();
  EXPECT_EQ(read->Owned().size(), 2u);
}

// Objects of one file that name each other, or themselves, resolve after
// reading, are written back as they were, and go without leaking.
TEST_F(ObjectRecordsTest, ObjectsThatNameEachOther) {
  ComPtr<ZelXmlClass> plant = Shell(u"Plant");
  plant->MutableFields().class_id = kPlantId;
  const std::string a = Text(kObjectA);
  const std::string b = Text(kObjectB);
  const std::string p = Text(kPlantId);
  WriteClassFile(
      "Plant",
      File(kPlantId, "Plant", Meta(1, "Part", "reference") + Meta(2, "Parts", "reference-array"),
           "<attribute id='1'><reference>" + a + "</reference></attribute>",
           "<object id='" + a + "' class='" + p + "'><attributes><attribute id='1'><reference>" +
               b + "</reference></attribute></attributes></object>" + "<object id='" + b +
               "' class='" + p + "'><attributes><attribute id='1'><reference>" + a +
               "</reference></attribute><attribute id='2'><array><reference>" + b +
               "</reference><reference>" + a +
               "</reference></array></attribute></attributes></object>"));
  ASSERT_EQ(plant->EnsureLoaded(), S_OK);
  // A is named by the class and by B, B by A and by itself, and A again by
  // B's array: each naming after the first is reported.
  const std::vector<std::u16string> report = Report(plant.Get());
  ASSERT_EQ(report.size(), 3u);
  for (const std::u16string& line : report) {
    EXPECT_NE(line.find(u"is named by an earlier reference of this file too"), line.npos);
  }
  ComPtr<IzelObject> object_a = Reference(plant.Get(), 1);
  ASSERT_EQ(IdOf(object_a.Get()), kObjectA);
  ComPtr<IzelObject> object_b = Reference(object_a.Get(), 1);
  ASSERT_EQ(IdOf(object_b.Get()), kObjectB);
  EXPECT_EQ(Reference(object_b.Get(), 1).Get(), object_a.Get());
  IzelObject* cells[2] = {};
  ULONG n = 0;
  ASSERT_EQ(object_b->GetReferenceArray(2, 2, cells, &n), S_OK);
  EXPECT_EQ(cells[0], object_b.Get());
  EXPECT_EQ(cells[1], object_a.Get());
  for (IzelObject* cell : cells) cell->Release();

  plant->MarkDirty(true);
  ASSERT_EQ(plant->Commit(nullptr), S_OK);
  ComPtr<ZelXmlClass> again = ShellLike(AddStorage(), *plant);
  ASSERT_EQ(again->EnsureLoaded(), S_OK);
  EXPECT_EQ(Written(*again), Written(*plant));

  // Clearing the class's reference takes both out of the table.
  ASSERT_EQ(plant->SetReference(1, nullptr), S_OK);
  EXPECT_TRUE(plant->Owned().empty());
  EXPECT_TRUE(storage().objects.empty());
}

// Whichever goes first, the storage or what a client holds of it, nothing
// leaks and nothing reaches freed memory; objects that name each other
// included.
TEST_F(ObjectRecordsTest, StorageMayGoBeforeWhatWasReadFromItsFiles) {
  ComPtr<ZelXmlClass> plant = Shell(u"Plant");
  plant->MutableFields().class_id = kPlantId;
  const std::string a = Text(kObjectA);
  const std::string p = Text(kPlantId);
  WriteClassFile("Plant", File(kPlantId, "Plant", Meta(1, "Part", "reference"),
                               "<attribute id='1'><reference>" + a + "</reference></attribute>",
                               "<object id='" + a + "' class='" + p +
                                   "'><attributes><attribute id='1'><reference>" + a +
                                   "</reference></attribute></attributes></object>"));
  // There is no EnsureLoaded before this: asking the class for a reference is enough to have its
  // file read.
  ComPtr<IzelObject> object_a = Reference(plant.Get(), 1);
  ASSERT_TRUE(object_a);
  EXPECT_EQ(Reference(object_a.Get(), 1).Get(), object_a.Get());  // names itself
  // From here on the class and the object are held by this test's pointers alone. They must notice
  // that the storage is gone and return E_FAIL instead of following a pointer to it.
  DropStorages();
  ComPtr<IzelStorage> none;
  EXPECT_EQ(object_a->GetStorage(none.Out()), E_FAIL);
  EXPECT_EQ(plant->Commit(nullptr), E_FAIL);
  plant = nullptr;  // the object outlives its class
  LONG value = 0;
  EXPECT_EQ(object_a->GetI32(2, &value), E_FAIL);  // no class to define it
}

// An object element of another class is read as an object of that class,
// which reads its own file first, owned by the class whose file holds it.
TEST_F(ObjectRecordsTest, ObjectOfAnotherClass) {
  ComPtr<ZelXmlClass> pump = Shell(u"Pump");
  // The object element names its class by id, so the shell needs the id that the file uses before
  // the loading starts.
  pump->MutableFields().class_id = kPumpId;
  ComPtr<ZelXmlClass> plant = Shell(u"Plant");
  plant->MutableFields().class_id = kPlantId;
  WriteClassFile("Pump", File(kPumpId, "Pump", Meta(5, "Speed", "f64"), "", ""));
  WriteClassFile("Plant", File(kPlantId, "Plant", "", "",
                               "<object id='" + Text(kObjectA) + "' class='" + Text(kPumpId) +
                                   "'><attributes><attribute id='5'><f64>2.5</f64></attribute>"
                                   "</attributes></object>"));
  ASSERT_EQ(plant->EnsureLoaded(), S_OK);
  // Only Plant was asked to load. Pump is loaded as a consequence, because the type of attribute 5
  // is known from its file alone.
  EXPECT_TRUE(pump->IsLoaded());
  // A plain pointer without a reference of its own. It stays good as long as plant owns the
  // object.
  ZelXmlObject* object = plant->LookupOwned(kObjectA);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Class(), pump.Get());
  // The two roles differ here. Class gives the definitions and comes from the element, HomeClass
  // owns the object and is the one whose file holds it. So Pump owns nothing, although the object
  // is one of its own.
  EXPECT_EQ(object->HomeClass(), plant.Get());
  EXPECT_TRUE(storage().Holds(object));
  EXPECT_TRUE(pump->Owned().empty());
  double speed = 0;
  EXPECT_EQ(object->GetF64(5, &speed), S_OK);
  EXPECT_EQ(speed, 2.5);
  ComPtr<IzelClass> its_class;
  ASSERT_EQ(object->GetClass(its_class.Out()), S_OK);
  // The two pointers have different types, so both are converted to the same base interface before
  // the addresses are compared.
  EXPECT_EQ(static_cast<IzelObject*>(its_class.Get()), static_cast<IzelObject*>(pump.Get()));
}

// Objects of several classes in one file, their class texts in any letter
// case, each come back as an object of the class its own element names.
TEST_F(ObjectRecordsTest, ObjectsOfSeveralClassesInOneFile) {
  ComPtr<ZelXmlClass> pump = Shell(u"Pump");
  pump->MutableFields().class_id = kPumpId;
  ComPtr<ZelXmlClass> plant = Shell(u"Plant");
  plant->MutableFields().class_id = kPlantId;
  WriteClassFile("Pump", File(kPumpId, "Pump", "", "", ""));
  std::string pump_upper = Text(kPumpId);
  // The conversion to unsigned char is needed because toupper is undefined for negative values
  // other than EOF, and char may be signed.
  for (char& c : pump_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const GUID ids[] = {kObjectA, kObjectB, kSome, kPartId};
  // The Plant object stands between Pump objects and names the class that is being read at that
  // moment. The third text is Pump's id in capitals and must lead to the same class as the first.
  const std::string classes[] = {Text(kPumpId), Text(kPlantId), pump_upper, Text(kPumpId)};
  const ZelXmlClass* expected[] = {pump.Get(), plant.Get(), pump.Get(), pump.Get()};
  std::string objects;
  for (std::size_t i = 0; i < 4; ++i) {
    objects += "<object id='" + Text(ids[i]) + "' class='" + classes[i] + "'/>";
  }
  WriteClassFile("Plant", File(kPlantId, "Plant", "", "", objects));
  ASSERT_EQ(plant->EnsureLoaded(), S_OK);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ZelXmlObject* object = plant->LookupOwned(ids[i]);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Class(), expected[i]);
  }
}

// Objects whose attribute elements come in another order, or whose classes
// define the same ids with other types, each read with their own class's
// definitions.
TEST_F(ObjectRecordsTest, EachObjectReadsWithItsOwnDefinitions) {
  ComPtr<ZelXmlClass> pump = Shell(u"Pump");
  pump->MutableFields().class_id = kPumpId;
  ComPtr<ZelXmlClass> plant = Shell(u"Plant");
  plant->MutableFields().class_id = kPlantId;
  // Attribute 5 is a double in Pump and a string in Plant. Read with the other class's definition,
  // its value would have the wrong type and be skipped.
  WriteClassFile("Pump",
                 File(kPumpId, "Pump", Meta(5, "Speed", "f64") + Meta(6, "Count", "i32"), "", ""));
  auto object = [](const GUID& id, const GUID& class_id, const std::string& attributes) {
    return "<object id='" + Text(id) + "' class='" + Text(class_id) + "'><attributes>" +
           attributes + "</attributes></object>";
  };
  const std::string f64 = "<attribute id='5'><f64>2.5</f64></attribute>";
  const std::string i32 = "<attribute id='6'><i32>7</i32></attribute>";
  const std::string text = "<attribute id='5'><string>x</string></attribute>";
  // The order is chosen to catch definitions or positions carried over from the object before. B
  // has the two attributes of A in reverse, then comes a Plant object with another type for
  // attribute 5, then a Pump object again. The empty report shows that no value was skipped on the
  // way.
  WriteClassFile("Plant",
                 File(kPlantId, "Plant", Meta(5, "Label", "string"), "",
                      object(kObjectA, kPumpId, f64 + i32) + object(kObjectB, kPumpId, i32 + f64) +
                          object(kSome, kPlantId, text) + object(kPartId, kPumpId, f64 + i32)));
  ASSERT_EQ(plant->EnsureLoaded(), S_OK);
  EXPECT_TRUE(Report(plant.Get()).empty());
  for (const GUID& id : {kObjectA, kObjectB, kPartId}) {
    ZelXmlObject* read = plant->LookupOwned(id);
    ASSERT_NE(read, nullptr);
    double speed = 0;
    LONG count = 0;
    EXPECT_EQ(read->GetF64(5, &speed), S_OK);
    EXPECT_EQ(speed, 2.5);
    EXPECT_EQ(read->GetI32(6, &count), S_OK);
    EXPECT_EQ(count, 7);
  }
  ZelXmlObject* labelled = plant->LookupOwned(kSome);
  ASSERT_NE(labelled, nullptr);
  ASSERT_EQ(labelled->Values().size(), 1u);
  // Reads the stored value itself and not through GetString, to see that a text of plain ASCII is
  // kept in that form.
  zelxml::StoredText label;
  EXPECT_EQ(labelled->Values()[0].ReadString(&label), S_OK);
  EXPECT_TRUE(label.IsAscii());
  EXPECT_EQ(label.AsciiUnits(), "x");
}

// What the reader skips, element by element, and that it goes on after each.
TEST_F(ObjectRecordsTest, SkipsWhatItCannotReadAndGoesOn) {
  ComPtr<ZelXmlClass> plant = Shell(u"Plant");
  plant->MutableFields().class_id = kPlantId;
  const std::string a = Text(kObjectA);
  WriteClassFile("Plant", PlantFileWithFaults());
  // S_OK in spite of the faults: they go into the report and do not make the load fail.
  ASSERT_EQ(plant->EnsureLoaded(), S_OK);

  const std::u16string file = comrt::Utf8ToUtf16(ClassFile("Plant")) + u": zel/";
  const std::u16string values = file + u"class/attributes/";
  const std::u16string objs = file + u"objects/";
  // The lines come in the order of the file, values before objects. A line names the innermost
  // element at fault, so the wrong type inside the array is reported at u32[2] and not at the
  // attribute. Objects 6 and 7 are missing from the list because they are readable.
  EXPECT_EQ(
      Report(plant.Get()),
      (std::vector<std::u16string>{
          values + u"value[2]: not an attribute element",
          values + u"attribute[3]: attribute 99 is not defined for the class Plant",
          values + u"attribute[4]/array[1]/u32[2]: the array ends here: not an element <i32>",
          values + u"attribute[5]: a second value of attribute 3; the first one is kept",
          values + u"attribute[6]: no value element",
          values + u"attribute[8]: attribute 0 is not defined for the class Plant",
          objs + u"thing[1]: not an object element",
          objs + u"object[2]: the object id is missing or not a GUID",
          objs + u"object[3]: the class " + comrt::Utf8ToUtf16(Text(kSome)) + u" is not defined",
          objs + u"object[4]/attributes/attribute[1]/u32[1]: not a value of type i32",
          objs + u"object[5]: a second object " + comrt::Utf8ToUtf16(a) +
              u"; the first one is kept",
          objs + u"object[8]: the object id is missing or not a GUID",
      }));

  LONG count = 0;
  EXPECT_EQ(plant->GetI32(3, &count), S_OK);
  // The first value, 4, stays, and the 5 of the repeated attribute is not taken.
  EXPECT_EQ(count, 4);
  LONG samples[3] = {};
  ULONG n = 0;
  EXPECT_EQ(plant->GetI32Array(4, 3, samples, &n), S_OK);
  // The array ends at its first bad element. The 1 before it is kept, and the 3 after it is
  // dropped although it is a proper i32.
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(samples[0], 1);
  // A, B and the object that came with the null id. The other five elements gave no object.
  ASSERT_EQ(plant->Owned().size(), 3u);
  ZelXmlObject* object_a = plant->LookupOwned(kObjectA);
  ASSERT_NE(object_a, nullptr);
  EXPECT_EQ(object_a->Values().size(), 1u);
  EXPECT_EQ(object_a->GetI32(3, &count), S_OK);
  EXPECT_EQ(count, 6);
  ZelXmlObject* object_b = plant->LookupOwned(kObjectB);
  ASSERT_NE(object_b, nullptr);
  EXPECT_TRUE(object_b->Values().empty());
  for (const auto& [id, object] : plant->Owned()) {
    // The third object is found by leaving out the two known ones, since its new id cannot be
    // predicted.
    if (object.Get() == object_a || object.Get() == object_b) continue;
    EXPECT_FALSE(IsNullGuid(id));  // the null id became a new one
    EXPECT_EQ(object->GetI32(3, &count), S_OK);
    EXPECT_EQ(count, 8);
  }
  // Reading leaves the class clean, even though elements were skipped and one object got an id
  // that is not in the file.
  EXPECT_EQ(plant->IsDirty(), S_FALSE);
}

// The ids seen are kept in two ways, the first sixteen in place and the
// rest in a set: a second value is skipped in both parts, and a second value
// of the largest id so far too.
TEST_F(ObjectRecordsTest, SecondValuesAreSkippedAmongManyAttributes) {
  ComPtr<ZelXmlClass> plant = Shell(u"Plant");
  plant->MutableFields().class_id = kPlantId;
  // Must be more than sixteen, or the set would never be used.
  constexpr ULONG kCount = 20;
  std::string metas;
  std::string values;
  for (ULONG aid = 1; aid <= kCount; ++aid) {
    metas += Meta(aid, "A" + std::to_string(aid), "i32");
    values += "<attribute id='" + std::to_string(aid) + "'><i32>" + std::to_string(aid) +
              "</i32></attribute>";
  }
  // 2 is among the first sixteen ids, 19 is among those in the set, and 20 is the largest so far.
  // They follow the 20 first values, so they stand at positions 21, 22 and 23. Their value -1
  // would show below if it replaced the first one.
  for (ULONG aid : {2u, 19u, 20u}) {
    values += "<attribute id='" + std::to_string(aid) + "'><i32>-1</i32></attribute>";
  }
  WriteClassFile("Plant", File(kPlantId, "Plant", metas, "",
                               "<object id='" + Text(kObjectA) + "' class='" + Text(kPlantId) +
                                   "'><attributes>" + values + "</attributes></object>"));
  ASSERT_EQ(plant->EnsureLoaded(), S_OK);

  const std::u16string where =
      comrt::Utf8ToUtf16(ClassFile("Plant")) + u": zel/objects/object[1]/attributes/attribute[";
  EXPECT_EQ(Report(plant.Get()),
            (std::vector<std::u16string>{
                where + u"21]: a second value of attribute 2; the first one is kept",
                where + u"22]: a second value of attribute 19; the first one is kept",
                where + u"23]: a second value of attribute 20; the first one is kept",
            }));
  ZelXmlObject* object = plant->LookupOwned(kObjectA);
  ASSERT_NE(object, nullptr);
  // The second values were neither stored in place of the first ones nor added beside them.
  EXPECT_EQ(object->Values().size(), kCount);
  for (ULONG aid = 1; aid <= kCount; ++aid) {
    LONG value = 0;
    EXPECT_EQ(object->GetI32(aid, &value), S_OK);
    EXPECT_EQ(value, static_cast<LONG>(aid));
  }
}

// An object id that another class file of the storage holds already.
TEST_F(ObjectRecordsTest, ObjectIdOfAnotherFile) {
  ComPtr<ZelXmlClass> pump = Shell(u"Pump");
  pump->MutableFields().class_id = kPumpId;
  ComPtr<ZelXmlClass> plant = Shell(u"Plant");
  plant->MutableFields().class_id = kPlantId;
  const std::string object =
      "<object id='" + Text(kObjectA) + "' class='" + Text(kPumpId) + "'><attributes/></object>";
  WriteClassFile("Pump", File(kPumpId, "Pump", "", "", object));
  WriteClassFile("Plant", File(kPlantId, "Plant", "", "", object));
  ASSERT_EQ(plant->EnsureLoaded(), S_OK);  // reads Pump's file for the object's class
  // Pump's file was read while Plant's object was being read, so Pump entered the id first.
  // Plant's object then finds it taken, and Plant ends up owning nothing.
  EXPECT_NE(pump->LookupOwned(kObjectA), nullptr);
  EXPECT_TRUE(plant->Owned().empty());
  const std::vector<std::u16string> report = Report(plant.Get());
  ASSERT_EQ(report.size(), 1u);
  // The text is searched for and not compared whole, because the line starts with the file's path.
  // The count is asserted first so that report[0] exists.
  EXPECT_NE(report[0].find(u"object[1]: the object " + comrt::Utf8ToUtf16(Text(kObjectA)) +
                           u" cannot be entered"),
            std::u16string::npos);
}

// A file whose runs turn out not to follow it is read again whole: the
// second objects element, whose end tag comes last, is not read.
TEST_F(ObjectRecordsTest, FileReadAgainWholeWhenItsRunsDoNotFollowIt) {
  ComPtr<ZelXmlClass> plant = Shell(u"Plant");
  plant->MutableFields().class_id = kPlantId;
  const std::string p = Text(kPlantId);
  std::string file =
      File(kPlantId, "Plant", Meta(3, "Count", "i32"), "",
           "<object id='" + Text(kObjectA) + "' class='" + p +
               "'><attributes><attribute id='3'><i32>1</i32></attribute></attributes></object>");
  // A replacement of length 0 inserts the text before the end tag of the root. The root then has
  // two objects elements, and the last </objects> in the file belongs to the second.
  file.replace(file.find("</zel>"), 0,
               "<objects><object id='" + Text(kObjectB) + "' class='" + p + "'/></objects>");
  WriteClassFile("Plant", file);
  ASSERT_EQ(plant->EnsureLoaded(), S_OK);
  // Reading again is not a failure of the load, and the empty report shows that it leaves no line
  // behind either.
  EXPECT_EQ(plant->LoadFailure(), S_OK);
  EXPECT_EQ(Report(plant.Get()), std::vector<std::u16string>{});
  ASSERT_EQ(plant->Owned().size(), 1u);
  ASSERT_NE(plant->LookupOwned(kObjectA), nullptr);
  LONG count = 0;
  EXPECT_EQ(plant->LookupOwned(kObjectA)->GetI32(3, &count), S_OK);
  EXPECT_EQ(count, 1);
  // Counts the storage's own table, so an object entered by a reading that was given up and not
  // taken out again would be noticed here.
  EXPECT_EQ(storage().objects.size(), 1u);
}

// Objects read a run at a time read as in one run: the same objects,
// values and skipped elements, at the same positions, whatever the run size.
TEST_F(ObjectRecordsTest, ObjectsReadInRunsAsInOne) {
  // The null id would become a random one, which would change the order.
  std::string plant_file = PlantFileWithFaults();
  const std::string null_id = "00000000-0000-0000-0000-000000000000";
  // Gives the seventh object a fixed id that no other object in the file has, so the written bytes
  // can be compared between runs.
  plant_file.replace(plant_file.find(null_id), null_id.size(), Text(kSome));
  std::string more;
  for (int i = 1; i <= 40; ++i) {
    // The fixed part has 24 characters and the number is padded to 12, so 36 characters and the
    // final zero fit in 40.
    char id[40];
    std::snprintf(id, sizeof id, "0c0c0c0c-0000-4000-8000-%012d", i);
    // Line ends, blanks and comments stand between the objects, so that the place where one run
    // ends and the next begins is not always directly between two tags.
    more += "\r\n <object id='" + std::string(id) + "' class='" + Text(kPlantId) +
            "'><attributes><attribute id='3'><i32>" + std::to_string(i) +
            "</i32></attribute></attributes></object><!-- " + std::to_string(i) + " -->";
    // An element to skip in the middle of the objects, whose reported position must count those of
    // earlier runs as well.
    if (i == 20) more += "<thing/>";
  }
  plant_file.replace(plant_file.find("</objects>"), 0, more);
  const struct {
    const char* name;
    std::string bytes;
    std::u16string class_name;
    GUID class_id;
  } cases[] = {
      {"golden object without values",
       zeltest::ReadFile(zeltest::DataFile("class_file/object_without_values.xml")), u"Rack",
       kRackId},
      {"faults among many objects", plant_file, u"Plant", kPlantId},
  };
  for (const auto& c : cases) {
    WriteClassFile(comrt::Utf16ToUtf8(c.class_name), c.bytes);
    const std::u16string path = comrt::Utf8ToUtf16(ClassFile(comrt::Utf16ToUtf8(c.class_name)));
    std::string written_in_one;
    std::vector<std::u16string> skipped_in_one;
    // The unlimited size comes first, because its result is what the other two are compared with.
    // The sizes 0 and 150 are smaller than one of the forty objects added above.
    for (std::size_t run_bytes : {SIZE_MAX, std::size_t{0}, std::size_t{150}}) {
      SCOPED_TRACE(std::string(c.name) + ", runs of " + std::to_string(run_bytes));
      // A new storage for each size. In a shared one the object ids of the round before would
      // already be taken, and the objects could not be entered.
      StorageDouble& store = AddStorage();
      // The object in the golden file is of the class Slot, so the storage must have a class with
      // that id.
      ComPtr<ZelXmlClass> slot = Shell(store, u"Slot");
      slot->MutableFields().class_id = kSlotId;
      ComPtr<ZelXmlClass> clazz = Shell(store, c.class_name);
      clazz->MutableFields().class_id = c.class_id;
      clazz->SetLoaded(true);  // as Load marks it before reading
      std::unique_ptr<zelxml::XmlSplitDocument> document;
      // The element name is given in capitals while the files have it in small letters, so finding
      // it must not depend on the letter case.
      ASSERT_EQ(zelxml::XmlSplitDocument::Open(path, "OBJECTS", run_bytes, &document), S_OK);
      // Without this check the comparison could pass for a file that was read whole each time, and
      // would say nothing about runs.
      ASSERT_TRUE(document->IsSplit());
      zelxml::SkipLog log(path);
      // Calls the reader directly and not through EnsureLoaded, so that the document opened with
      // this run size is the one that is read.
      ASSERT_EQ(zelxml::ReadClassDocument(clazz.Get(), document.get(), &log), S_OK);
      const std::string written = Written(*clazz);
      const std::vector<std::u16string> skipped = log.TakeLines();
      // The first round just keeps its results. They are declared outside this loop but inside the
      // one over the files, so each file is compared with itself.
      if (run_bytes == SIZE_MAX) {
        written_in_one = written;
        skipped_in_one = skipped;
        continue;
      }
      EXPECT_EQ(written, written_in_one);
      EXPECT_EQ(skipped, skipped_in_one);
    }
  }
}

}  // namespace

namespace {

// A text that does not parse reads as its conversion gives it and is
// reported; a value element whose tag belongs to no type is reported as
// unknown; well-formed texts with spaces around them are not reported.
TEST_F(ObjectRecordsTest, ReportsValueTextsThatDoNotParseAndUnknownTags) {
  const struct {
    const char* type;
    const char* value;
    const char16_t* line;  // after "<file>: zel/class/attributes/attribute[1]/"; null: none
  } kCases[] = {
      {"i32", "<i32>abc</i32>", u"i32[1]: the text is not a value of type i32; it reads as 0"},
      {"u32", "<u32></u32>", u"u32[1]: the text is not a value of type u32; it reads as 0"},
      {"f64", "<f64>1.5x</f64>", u"f64[1]: the text is not a value of type f64; it reads as 0"},
      {"guid", "<guid>nope</guid>",
       u"guid[1]: the text is not a value of type guid; it reads as the null GUID"},
      {"reference", "<reference>12</reference>",
       u"reference[1]: the text is not a value of type reference; it reads as the null GUID"},
      {"i32-array", "<array><i32>1</i32><i32>x</i32></array>",
       u"array[1]/i32[2]: the text is not a value of type i32; it reads as 0"},
      {"i32", "<int>5</int>", u"int[1]: an unknown value tag; not a value of type i32"},
      {"i32", "<i32> -7 </i32>", nullptr},
      {"f64", "<f64>inf</f64>", nullptr},
      {"guid", "<guid> 12345678-9abc-def0-0102-030405060708 </guid>", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    ComPtr<ZelXmlClass> plant = Shell(AddStorage(), u"Plant");
    plant->MutableFields().class_id = kPlantId;
    WriteClassFile("Plant", File(kPlantId, "Plant", Meta(1, "V", c.type),
                                 std::string("<attribute id='1'>") + c.value + "</attribute>", ""));
    ASSERT_EQ(plant->EnsureLoaded(), S_OK);
    const std::u16string where =
        comrt::Utf8ToUtf16(ClassFile("Plant")) + u": zel/class/attributes/attribute[1]/";
    EXPECT_EQ(Report(plant.Get()),
              c.line ? std::vector<std::u16string>{where + c.line} : std::vector<std::u16string>{});
    if (std::string(c.type) == "i32" && c.line && c.value[1] == 'i') {
      LONG value = 7;
      EXPECT_EQ(plant->GetI32(1, &value), S_OK);
      EXPECT_EQ(value, 0);
    }
  }
}

// A file that names object A from the class and from object B: clearing one
// reference keeps A owned, so that the next save writes it and the other
// reference still finds it; clearing both drops it. A that leaves with B's
// release while the class still names A stays too.
TEST_F(ObjectRecordsTest, AnObjectNamedTwiceStaysWhileAReferenceOfItsFileNamesIt) {
  const std::string a = Text(kObjectA);
  const std::string b = Text(kObjectB);
  const std::string p = Text(kPlantId);
  const std::string file = File(
      kPlantId, "Plant", Meta(1, "Part", "reference") + Meta(2, "Parts", "reference-array"),
      "<attribute id='1'><reference>" + a + "</reference></attribute><attribute id='2'><array>" +
          "<reference>" + b + "</reference></array></attribute>",
      "<object id='" + a + "' class='" + p + "'><attributes/></object><object id='" + b +
          "' class='" + p + "'><attributes><attribute id='1'><reference>" + a +
          "</reference></attribute></attributes></object>");
  auto load = [&](StorageDouble& in) {
    ComPtr<ZelXmlClass> plant = Shell(in, u"Plant");
    plant->MutableFields().class_id = kPlantId;
    EXPECT_EQ(plant->EnsureLoaded(), S_OK);
    return plant;
  };
  WriteClassFile("Plant", file);
  {
    ComPtr<ZelXmlClass> plant = load(AddStorage());
    EXPECT_EQ(Report(plant.Get()),
              std::vector<std::u16string>{
                  comrt::Utf8ToUtf16(ClassFile("Plant")) +
                  u": zel/objects/object[2]/attributes/attribute[1]/reference[1]: the object " +
                  comrt::Utf8ToUtf16(a) +
                  u" is named by an earlier reference of this file too; it stays owned while "
                  u"either names it"});
    // Clearing the class's reference: B still names A.
    ASSERT_EQ(plant->SetReference(1, nullptr), S_OK);
    ASSERT_NE(plant->LookupOwned(kObjectA), nullptr);
    plant->MarkDirty(true);
    ASSERT_EQ(plant->Commit(nullptr), S_OK);
  }
  {
    ComPtr<ZelXmlClass> again = load(AddStorage());
    ComPtr<ZelXmlObject> object_b(again->LookupOwned(kObjectB));
    ASSERT_NE(object_b.Get(), nullptr);
    EXPECT_EQ(IdOf(Reference(object_b.Get(), 1).Get()), kObjectA);
  }

  // Clearing B's reference first, then the class's: the second drops A.
  WriteClassFile("Plant", file);
  {
    ComPtr<ZelXmlClass> plant = load(AddStorage());
    ComPtr<ZelXmlObject> object_b(plant->LookupOwned(kObjectB));
    ASSERT_EQ(object_b->SetReference(1, nullptr), S_OK);
    ASSERT_NE(plant->LookupOwned(kObjectA), nullptr);
    ASSERT_EQ(plant->SetReference(1, nullptr), S_OK);
    EXPECT_EQ(plant->LookupOwned(kObjectA), nullptr);
    ASSERT_EQ(plant->Commit(nullptr), S_OK);
    EXPECT_EQ(zeltest::ReadFile(ClassFile("Plant")).find(a), std::string::npos);
  }

  // Releasing B, whose reference leads to A, while the class names A: A
  // stays, and B, out of the table, no longer finds it.
  WriteClassFile("Plant", file);
  {
    ComPtr<ZelXmlClass> plant = load(AddStorage());
    ComPtr<ZelXmlObject> object_b(plant->LookupOwned(kObjectB));
    ASSERT_EQ(plant->SetReferenceArray(2, 0, nullptr), S_OK);
    EXPECT_EQ(plant->LookupOwned(kObjectB), nullptr);
    EXPECT_NE(plant->LookupOwned(kObjectA), nullptr);
    EXPECT_EQ(IdOf(Reference(plant.Get(), 1).Get()), kObjectA);
    ComPtr<IzelObject> lost;
    EXPECT_EQ(object_b->GetReference(1, lost.Out()), E_FAIL);
    ASSERT_EQ(plant->Commit(nullptr), S_OK);
    EXPECT_NE(zeltest::ReadFile(ClassFile("Plant")).find("<object id='" + a), std::string::npos);
  }
}

}  // namespace
