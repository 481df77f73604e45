/*
 * Builds one storage with known contents and checks that a storage holds exactly those values.
 * DefineSchema creates the settings, the enumeration and the classes, FillValues then sets values
 * and links objects on the class Pump, and ExpectValues reads them back through the getters. The
 * setters and the checks share the constants here, so a value changed on one side must be changed
 * on the other. Many values are chosen at the edge of their type, to expose loss when a store is
 * written and read again.
 */
#include "tests/storage/sample_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "comrt/runtime.h"
#include "tests/storage/storage_test_support.h"
#include "zelutils/zelutils.h"

namespace zeltest {

using comrt::ComPtr;

namespace {

const GUID kColors = Guid("e0000000-0000-0000-0000-000000000001");
const GUID kEquipment = Guid("c0000000-0000-0000-0000-000000000001");
const GUID kPump = Guid("c0000000-0000-0000-0000-000000000002");
const GUID kPart = Guid("c0000000-0000-0000-0000-000000000003");
const GUID kSpare = Guid("c0000000-0000-0000-0000-000000000004");
const GUID kSerial = Guid("12345678-9abc-def0-1234-56789abcdef0");

// Attributes of the base class Equipment, one of every stored type.
enum : ULONG {
  // The ids count up from 1, so kSpareParts is 12. A new entry in the middle would shift those
  // after it.
  kI32 = 1,
  kU32,
  kF64,
  kString,
  kGuid,
  kI32Array,
  kU32Array,
  kF64Array,
  kStringArray,
  kGuidArray,
  kMainPart,    // a reference
  kSpareParts,  // a reference array
};
// Of the derived class Pump, of Part and of Spare.
constexpr ULONG kFlow = kSampleFlow;
// The ids of Part and Spare stay clear of those of Equipment and Pump, so a value read from the
// wrong class does not pass for the right one.
constexpr ULONG kPartName = 30;
constexpr ULONG kSubPart = 31;
constexpr ULONG kSpareCount = 40;

// Holds what text in XML easily loses: characters beyond ASCII, one that needs a surrogate pair in
// UTF-16, the markup characters and both quotes, and a CR LF and a tab, which an XML parser may
// normalize when they are written unescaped.
const std::u16string kTricky = u"Ventil\u00E9 \U0001F600 & <a> \"q\" 'x'\r\nline two\ttab";

// Returns void because the fatal checks need it. Such a check leaves only this function, not its
// caller.
void DefineSchema(IzelStorageEx* storage) {
  ComPtr<IzelGeneratorInfo> info;
  ASSERT_EQ(storage->QueryInterface(IID_IzelGeneratorInfo, info.OutVoid()), S_OK);
  ASSERT_EQ(info->SetPrefix(u"Zel"), S_OK);
  ASSERT_EQ(info->SetHeaderFilename(kTricky.c_str()), S_OK);
  // Negative, like the enumeration member Blue below, so that a sign lost on the way shows.
  ASSERT_EQ(storage->SetVersion(-7), S_OK);
  ComPtr<IzelEnumerationEx> colors;
  ASSERT_EQ(storage->DefineEnumeration(kColors, u"Colors", colors.Out()), S_OK);
  ASSERT_EQ(colors->AddMember(u"Red", 1), S_OK);
  ASSERT_EQ(colors->AddMember(u"Blue", -2), S_OK);

  // Part is defined first although its neo id is 24. ExpectValues wants the classes in the order
  // 20, 22, 24, 26, which is also the order of their class ids and not the order of definition.
  ComPtr<IzelClassEx> part = Define(storage, kPart, 24, "Part");
  DefineAttribute(part.Get(), kPartName, "Name", zelStringType);
  DefineAttribute(part.Get(), kSubPart, "Sub", zelReferenceType);

  ComPtr<IzelClassEx> equipment = Define(storage, kEquipment, 20, "Equipment");
  const struct {
    ULONG aid;
    const char* name;
    zelAttributeType type;
  } kAttributes[] = {
      {kI32, "I32", zelI32Type},
      {kU32, "U32", zelU32Type},
      {kF64, "F64", zelF64Type},
      {kString, "String", zelStringType},
      {kGuid, "Guid", zelGuidType},
      {kI32Array, "I32s", zelI32ArrayType},
      {kU32Array, "U32s", zelU32ArrayType},
      {kF64Array, "F64s", zelF64ArrayType},
      {kStringArray, "Strings", zelStringArrayType},
      {kGuidArray, "Guids", zelGuidArrayType},
      {kMainPart, "MainPart", zelReferenceType},
      {kSpareParts, "SpareParts", zelReferenceArrayType},
  };
  for (const auto& attribute : kAttributes) {
    DefineAttribute(equipment.Get(), attribute.aid, attribute.name, attribute.type);
  }
  ASSERT_EQ(equipment->SetDescription(kTricky.c_str()), S_OK);
  // The base class gets its own value for an attribute that Pump later sets too. Both are checked,
  // so the two must be kept apart.
  ASSERT_EQ(equipment->SetI32(kI32, -5), S_OK);

  // Names Equipment as its base, which is why that class is defined before it.
  ComPtr<IzelClassEx> pump = Define(storage, kPump, 22, "Pump", kEquipment);
  DefineAttribute(pump.Get(), kFlow, "Flow", zelF64Type);

  ComPtr<IzelClassEx> spare = Define(storage, kSpare, 26, "Spare");
  DefineAttribute(spare.Get(), kSpareCount, "Count", zelU32Type);
  ASSERT_EQ(spare->SetU32(kSpareCount, 3), S_OK);
}

// Uses checks that do not abort, since fatal ones cannot stand in a function that returns a value.
ComPtr<IzelObject> NewPart(IzelStorageEx* storage, const std::u16string& name) {
  ComPtr<IzelObject> part;
  EXPECT_EQ(storage->CreateInstance(kPart, 0, part.Out()), S_OK);
  EXPECT_EQ(part->SetString(kPartName, name.c_str()), S_OK);
  return part;
}

void FillValues(IzelStorageEx* storage) {
  ComPtr<IzelClassEx> pump = ClassNamed(storage, u"Pump");
  // The smallest 32-bit value, written as a difference because 2147483648 itself does not fit a
  // signed 32-bit integer.
  ASSERT_EQ(pump->SetI32(kI32, -2147483647 - 1), S_OK);
  ASSERT_EQ(pump->SetU32(kU32, 4294967295u), S_OK);
  // Has no exact binary form, and ExpectValues compares it with ==, so written text needs enough
  // digits to give back the same double.
  ASSERT_EQ(pump->SetF64(kF64, 0.1), S_OK);
  ASSERT_EQ(pump->SetString(kString, kTricky.c_str()), S_OK);
  ASSERT_EQ(pump->SetGuid(kGuid, kSerial), S_OK);
  const LONG i32s[] = {3, -4, 0};
  // The second number is above 2147483647 and would turn negative if it were handled as signed.
  const ULONG u32s[] = {7, 4000000000u};
  const double f64s[] = {1e300, -0.5};
  const LPCOLESTR strings[] = {u"", kTricky.c_str(), u"end"};
  // The null GUID is an element like any other and must keep its place in the array.
  const GUID guids[] = {kSerial, GUID_NULL};
  ASSERT_EQ(pump->SetI32Array(kI32Array, 3, i32s), S_OK);
  ASSERT_EQ(pump->SetU32Array(kU32Array, 2, u32s), S_OK);
  ASSERT_EQ(pump->SetF64Array(kF64Array, 2, f64s), S_OK);
  ASSERT_EQ(pump->SetStringArray(kStringArray, 3, strings), S_OK);
  ASSERT_EQ(pump->SetGuidArray(kGuidArray, 2, guids), S_OK);
  ASSERT_EQ(pump->SetF64(kFlow, kSampleFlowValue), S_OK);

  // Objects owned through the class's references, and one owned through an
  // object's reference.
  ComPtr<IzelObject> impeller = NewPart(storage, u"Impeller");
  ComPtr<IzelObject> blade = NewPart(storage, u"Blade");
  // Builds a chain in which Pump refers to the impeller and the impeller to the blade, so the
  // blade can be reached only through another object.
  ASSERT_EQ(impeller->SetReference(kSubPart, blade.Get()), S_OK);
  ASSERT_EQ(pump->SetReference(kMainPart, impeller.Get()), S_OK);
  ComPtr<IzelObject> seal = NewPart(storage, u"Seal");
  ComPtr<IzelObject> gasket = NewPart(storage, u"Gasket \u00FC");
  // The null in the middle must keep its slot: the array is read back with three entries, the
  // second of them null.
  IzelObject* const spares[] = {seal.Get(), nullptr, gasket.Get()};
  ASSERT_EQ(pump->SetReferenceArray(kSpareParts, 3, spares), S_OK);
}

// Gives a null result the text "(null)", so it fails a comparison with a readable message. The
// string is copied before the returned buffer is freed, and CoTaskMemFree accepts null.
std::u16string StringOf(IzelObject* object, ULONG aid) {
  LPOLESTR text = nullptr;
  EXPECT_EQ(object->GetString(aid, &text), S_OK);
  std::u16string value = text ? text : u"(null)";
  CoTaskMemFree(text);
  return value;
}

// Calls only getters, so checking leaves the stored values as they are.
void ExpectValues(IzelStorageEx* storage) {
  LONG version = 0;
  EXPECT_EQ(storage->GetVersion(&version), S_OK);
  EXPECT_EQ(version, -7);
  ComPtr<IzelGeneratorInfo> info;
  ASSERT_EQ(storage->QueryInterface(IID_IzelGeneratorInfo, info.OutVoid()), S_OK);
  LPOLESTR text = nullptr;
  ASSERT_EQ(info->GetHeaderFilename(&text), S_OK);
  EXPECT_EQ(std::u16string(text), kTricky);
  zelFree(text);

  ComPtr<IzelEnumerationEx> colors;
  ASSERT_EQ(storage->GetEnumeration(kColors, colors.Out()), S_OK);
  LONG value = 0;
  EXPECT_EQ(colors->GetMemberValue(u"Blue", &value), S_OK);
  EXPECT_EQ(value, -2);
  EXPECT_EQ(colors->GetMemberValue(u"Red", &value), S_OK);
  EXPECT_EQ(value, 1);

  EXPECT_EQ(ClassIds(storage), (std::vector<GUID>{kEquipment, kPump, kPart, kSpare}));
  ComPtr<IzelClassEx> equipment = ClassNamed(storage, u"Equipment");
  ASSERT_EQ(equipment->GetDescription(&text), S_OK);
  EXPECT_EQ(std::u16string(text), kTricky);
  zelFree(text);
  EXPECT_EQ(equipment->GetI32(kI32, &value), S_OK);
  EXPECT_EQ(value, -5);

  ComPtr<IzelClassEx> pump = ClassNamed(storage, u"Pump");
  ComPtr<IzelClass> base;
  ASSERT_EQ(pump->GetBaseClass(base.Out()), S_OK);
  // The cast brings both sides to the same interface type. The base must be the very object found
  // by name, not merely an equal one.
  EXPECT_EQ(base.Get(), static_cast<IzelClass*>(equipment.Get()));
  LONG neoid = 0;
  EXPECT_EQ(pump->GetNeoID(&neoid), S_OK);
  EXPECT_EQ(neoid, 22);
  EXPECT_EQ(pump->GetI32(kI32, &value), S_OK);
  EXPECT_EQ(value, -2147483647 - 1);
  ULONG u32 = 0;
  EXPECT_EQ(pump->GetU32(kU32, &u32), S_OK);
  EXPECT_EQ(u32, 4294967295u);
  double f64 = 0;
  EXPECT_EQ(pump->GetF64(kF64, &f64), S_OK);
  EXPECT_EQ(f64, 0.1);
  EXPECT_EQ(pump->GetF64(kFlow, &f64), S_OK);
  EXPECT_EQ(f64, kSampleFlowValue);
  EXPECT_EQ(StringOf(pump.Get(), kString), kTricky);
  GUID guid = GUID_NULL;
  EXPECT_EQ(pump->GetGuid(kGuid, &guid), S_OK);
  EXPECT_EQ(guid, kSerial);

  ULONG fetched = 0;
  // This array and those below have room for four, more than is stored, so an extra element would
  // show in the comparison. The count in fetched tells how much of each is valid.
  LONG i32s[4] = {};
  EXPECT_EQ(pump->GetI32Array(kI32Array, 4, i32s, &fetched), S_OK);
  EXPECT_EQ(std::vector<LONG>(i32s, i32s + fetched), (std::vector<LONG>{3, -4, 0}));
  ULONG u32s[4] = {};
  EXPECT_EQ(pump->GetU32Array(kU32Array, 4, u32s, &fetched), S_OK);
  EXPECT_EQ(std::vector<ULONG>(u32s, u32s + fetched), (std::vector<ULONG>{7, 4000000000u}));
  double f64s[4] = {};
  EXPECT_EQ(pump->GetF64Array(kF64Array, 4, f64s, &fetched), S_OK);
  EXPECT_EQ(std::vector<double>(f64s, f64s + fetched), (std::vector<double>{1e300, -0.5}));
  LPOLESTR strings[4] = {};
  EXPECT_EQ(pump->GetStringArray(kStringArray, 4, strings, &fetched), S_OK);
  // Fatal, because the lines below build strings from the first three pointers.
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(std::u16string(strings[0]), u"");
  EXPECT_EQ(std::u16string(strings[1]), kTricky);
  EXPECT_EQ(std::u16string(strings[2]), u"end");
  // Each element is a separate buffer that the caller has to free.
  for (ULONG i = 0; i < fetched; ++i) zelFree(strings[i]);
  GUID guids[4] = {};
  EXPECT_EQ(pump->GetGuidArray(kGuidArray, 4, guids, &fetched), S_OK);
  EXPECT_EQ(std::vector<GUID>(guids, guids + fetched), (std::vector<GUID>{kSerial, GUID_NULL}));

  ComPtr<IzelObject> impeller;
  ASSERT_EQ(pump->GetReference(kMainPart, impeller.Out()), S_OK);
  ASSERT_TRUE(impeller);
  EXPECT_EQ(StringOf(impeller.Get(), kPartName), u"Impeller");
  ComPtr<IzelObject> blade;
  ASSERT_EQ(impeller->GetReference(kSubPart, blade.Out()), S_OK);
  ASSERT_TRUE(blade);
  EXPECT_EQ(StringOf(blade.Get(), kPartName), u"Blade");
  IzelObject* spares[4] = {};
  ASSERT_EQ(pump->GetReferenceArray(kSpareParts, 4, spares, &fetched), S_OK);
  ASSERT_EQ(fetched, 3u);
  ASSERT_NE(spares[0], nullptr);
  EXPECT_EQ(spares[1], nullptr);
  ASSERT_NE(spares[2], nullptr);
  EXPECT_EQ(StringOf(spares[0], kPartName), u"Seal");
  EXPECT_EQ(StringOf(spares[2], kPartName), u"Gasket \u00FC");
  // The raw pointers each carry a reference that must be given back. The loop covers all four
  // slots and skips the null entry and the unused last one, which the initializer set to null.
  for (IzelObject* spare : spares) {
    if (spare) spare->Release();
  }
  ULONG count = 0;
  EXPECT_EQ(ClassNamed(storage, u"Spare")->GetU32(kSpareCount, &count), S_OK);
  EXPECT_EQ(count, 3u);
}

}  // namespace

// A failed lookup is recorded here at the caller's expense only as a test failure, and the
// function still returns.
ComPtr<IzelClassEx> ClassNamed(IzelStorageEx* storage, const char16_t* name) {
  ComPtr<IzelClassEx> clazz;
  EXPECT_EQ(storage->GetClassByName(name, clazz.Out()), S_OK);
  return clazz;
}

// The schema has to come first, since FillValues looks up Pump by name and creates instances of
// Part.
void BuildSampleStore(IzelStorageEx* storage) {
  DefineSchema(storage);
  FillValues(storage);
}

void ExpectSampleStore(IzelStorageEx* storage) { ExpectValues(storage); }

}  // namespace zeltest
