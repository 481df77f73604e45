// `zelxml demo [DIR]`: builds a small plant model (an enumeration, a base
// class Equipment with two derived classes Pump and Valve, and a class Plant
// whose class-level references own the equipment), saves it into DIR, loads
// it again into a second storage and prints its dump.
//
// All ids are fixed, so the demo store is the same every time.
#include <cstdlib>
#include <limits>

#include "commands.h"
#include "dump.h"
#include "file_io.h"
#include "import.h"
#include "module_client.h"
#include "store_reader.h"

namespace zelxml_tool {
namespace {

// The kind fills the first GUID field and n the last byte, so a number may repeat across kinds
// without a clash: kEquipmentId and kPump101 both use 1. The 0x4000 and 0x80 put the version 4 and
// variant bits where a random UUID has them. Id(kClassKind, 3) is
// c0000000-0000-4000-8000-000000000003.
constexpr GUID Id(std::uint32_t kind, std::uint8_t n) {
  return {kind, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, n}};
}

constexpr std::uint32_t kClassKind = 0xc0000000;
constexpr std::uint32_t kObjectKind = 0x0b000000;

constexpr GUID kStorageId = Id(0x5a0e0000, 1);
constexpr GUID kValveStateId = Id(0xe0000000, 1);
constexpr GUID kEquipmentId = Id(kClassKind, 1);
constexpr GUID kPumpId = Id(kClassKind, 2);
constexpr GUID kValveId = Id(kClassKind, 3);
constexpr GUID kPlantId = Id(kClassKind, 4);
constexpr GUID kPump101 = Id(kObjectKind, 1);
constexpr GUID kPump102 = Id(kObjectKind, 2);
constexpr GUID kPump103 = Id(kObjectKind, 3);
constexpr GUID kValve201 = Id(kObjectKind, 4);
constexpr GUID kValve202 = Id(kObjectKind, 5);

// The two type ids default to GUID_NULL, which stands for no reference type and no enumeration;
// the text dump leaves out their lines then. Each attribute starts with the programmatic client
// alone, and a caller that wants more replaces the list afterwards.
MetaAttributeModel Meta(ULONG id, const char* name, zelAttributeType type, const char* description,
                        GUID reference_type = GUID_NULL, GUID enumeration_type = GUID_NULL) {
  MetaAttributeModel meta;
  meta.id = id;
  meta.name = name;
  meta.type = type;
  meta.description = description;
  meta.reference_type = reference_type;
  meta.enumeration_type = enumeration_type;
  meta.version_added = 1;
  meta.clients = {zelProgrammaticClient};
  return meta;
}

// The alternative held in data must be the one that belongs to type, because ValueText picks it
// with std::get, which throws on a mismatch. That is why callers spell out std::string(...) or
// std::vector<LONG>{...} instead of passing bare literals.
ValueModel Value(ULONG id, zelAttributeType type, ValueData data) {
  return ValueModel{id, type, std::move(data), "", "", "", ""};
}

// The values every piece of equipment has, as Equipment's attributes 1-5.
std::vector<ValueModel> EquipmentValues(const char* tag, ULONG serial, LONG year,
                                        GUID feeds = GUID_NULL) {
  // The parameter types already give the variant the right alternative (ULONG for serial, LONG for
  // year). The location is the same GUID for every piece of equipment, and a feeds left at
  // GUID_NULL is a reference to nothing.
  return {Value(1, zelStringType, std::string(tag)), Value(2, zelU32Type, serial),
          Value(3, zelI32Type, year),
          Value(4, zelGuidType, GUID{0x6c0c0000, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 7}}),
          Value(5, zelReferenceType, feeds)};
}

// Puts the base class's values before the derived class's own. Both vectors arrive by value, so a
// can be extended and returned without touching the caller's.
std::vector<ValueModel> Concat(std::vector<ValueModel> a, std::vector<ValueModel> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Values for Pump's attributes 10-15. Only the flow and the speeds differ between pumps, and an
// empty speeds list still gives a value, holding an empty array. The last counter is the largest
// 32-bit unsigned number, so reading it as signed would show up in the dump.
std::vector<ValueModel> PumpValues(double flow, std::vector<double> speeds) {
  return {Value(10, zelF64Type, flow),
          Value(11, zelF64ArrayType, std::move(speeds)),
          Value(12, zelI32ArrayType, std::vector<LONG>{-40, 0, 85}),
          Value(13, zelStringArrayType, std::vector<std::string>{"shaft seal", "O-ring"}),
          Value(14, zelGuidArrayType, std::vector<GUID>{Id(0x5b000000, 1), Id(0x5b000000, 2)}),
          Value(15, zelU32ArrayType, std::vector<ULONG>{1200, 4294967295u})};
}

// Values for Valve's attributes 20-22. The blob carries std::monostate, that is, no data;
// ValueText has no case for its type and prints "(no value)".
std::vector<ValueModel> ValveValues(LONG state, std::vector<GUID> upstream) {
  return {Value(20, zelI32Type, state), Value(21, zelBlobType, std::monostate()),
          Value(22, zelReferenceArrayType, std::move(upstream))};
}

ObjectModel Object(GUID id, GUID class_id, std::vector<ValueModel> values) {
  ObjectModel object;
  object.id = id;
  object.class_id = class_id;
  object.values = std::move(values);
  return object;
}

ClassModel Class(GUID id, LONG neo_id, const char* name, const char* base,
                 const char* description) {
  ClassModel clazz;
  clazz.id = id;
  clazz.neo_id = neo_id;
  clazz.name = name;
  clazz.base = base;
  clazz.description = description;
  clazz.version_added = 1;
  return clazz;
}

// Builds the whole model in memory without touching any storage. The ids used in references,
// values and class_id must match the constants above, as nothing here checks them.
StoreModel PlantModel() {
  StoreModel store;
  store.id = kStorageId;
  store.version = 1;
  store.generator = {"plant.h", "plant.cpp", "plant_ids.h", "libplant.so", "Plant"};
  store.enumerations.push_back({kValveStateId,
                                "ValveState",
                                "Whether a valve lets the flow through",
                                {{"Closed", 0}, {"Open", 1}, {"Stuck", 2}}});

  ClassModel equipment = Class(kEquipmentId, 20, "Equipment", "", "Anything installed");
  equipment.meta_attributes = {
      Meta(1, "tag", zelStringType, "Tag on the drawings"),
      Meta(2, "serial", zelU32Type, "Maker's serial number"),
      Meta(3, "commissioned", zelI32Type, "Year of commissioning"),
      Meta(4, "location", zelGuidType, "Where it stands"),
      Meta(5, "feeds", zelReferenceType, "The equipment downstream", kEquipmentId)};
  // Element 0 is the tag, so this relies on the order of the list above. It replaces the single
  // client that Meta set.
  equipment.meta_attributes[0].indexed = true;
  equipment.meta_attributes[0].clients = {zelProgrammaticClient, zelSpecificationClient};
  equipment.values = EquipmentValues("EQ", 0, 0);

  ClassModel pump = Class(kPumpId, 22, "Pump", "Equipment", "A centrifugal pump");
  // The degree sign's literal ends before the C because a hex escape takes in every hex digit that
  // follows it, and C is one. The cubic metre sign needs no such split, as the slash after it is
  // not a hex digit.
  pump.meta_attributes = {Meta(10, "flow", zelF64Type, "Rated flow in m\xC2\xB3/h"),
                          Meta(11, "speeds", zelF64ArrayType, "Speed steps in rpm"),
                          Meta(12, "temperatures", zelI32ArrayType,
                               "Allowed range in \xC2\xB0"
                               "C"),
                          Meta(13, "seals", zelStringArrayType, "Seal kinds"),
                          Meta(14, "spares", zelGuidArrayType, "Spare part numbers"),
                          Meta(15, "counters", zelU32ArrayType, "Running hours, starts")};
  pump.meta_attributes[0].storage = zelStaticStorage;
  // A derived class gives values for the inherited attributes 1-5 as well as for its own.
  pump.values = Concat(EquipmentValues("P", 0, 0), PumpValues(0, {}));

  ClassModel valve = Class(kValveId, 24, "Valve", "Equipment", "A shut-off valve");
  // The state attribute passes GUID_NULL as its reference type only to reach the enumeration
  // parameter behind it.
  valve.meta_attributes = {
      Meta(20, "state", zelI32Type, "Open or closed", GUID_NULL, kValveStateId),
      Meta(21, "datasheet", zelBlobType, "Not stored by the module"),
      Meta(22, "upstream", zelReferenceArrayType, "Spare equipment it isolates", kEquipmentId)};
  valve.values = Concat(EquipmentValues("V", 0, 0), ValveValues(0, {}));

  ClassModel plant = Class(kPlantId, 26, "Plant", "", "The site and what it owns");
  plant.generate_upgrade_code = true;
  plant.meta_attributes = {
      Meta(30, "name", zelStringType, "Name of the site"),
      Meta(31, "equipment", zelReferenceArrayType, "Installed equipment", kEquipmentId),
      Meta(32, "main pump", zelReferenceType, "The pump that feeds the site", kPumpId),
      Meta(33, "design flow", zelF64Type, "m\xC2\xB3/h")};
  // The name is split before the d for the same reason as the degree sign above: d would be read
  // as part of the hex escape.
  plant.values = {Value(30, zelStringType,
                        std::string("Flusswerk S\xC3\xBC"
                                    "d <north>")),
                  Value(31, zelReferenceArrayType, std::vector<GUID>{kPump101, kValve201}),
                  Value(32, zelReferenceType, kPump102),
                  Value(33, zelF64Type, std::numeric_limits<double>::infinity())};
  // All five objects sit in Plant's list although their class ids are Pump or Valve. Each can be
  // reached from Plant's values: 31 names P-101 and V-201, 32 names P-102, P-101 feeds V-202, and
  // V-201 lists P-103 as upstream. The values include edge cases: a negative zero flow, a null
  // element in a reference array and a year of -1.
  plant.objects = {
      Object(
          kPump101, kPumpId,
          Concat(EquipmentValues("P-101", 1001, 2019, kValve202), PumpValues(12.5, {1450, 2900}))),
      Object(kPump102, kPumpId, Concat(EquipmentValues("P-102", 1002, 2021), PumpValues(40, {}))),
      Object(kPump103, kPumpId,
             Concat(EquipmentValues("P-103 (spare)", 1003, 2021), PumpValues(-0.0, {1450}))),
      Object(kValve201, kValveId,
             Concat(EquipmentValues("V-201", 2001, 2019), ValveValues(1, {kPump103, GUID_NULL}))),
      Object(kValve202, kValveId, Concat(EquipmentValues("V-202", 2002, -1), ValveValues(2, {}))),
  };
  store.classes = {std::move(equipment), std::move(pump), std::move(valve), std::move(plant)};
  return store;
}

HRESULT MakeTemporaryDirectory(std::string* dir, Failure* failure) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the pattern would start at the root directory.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelxml-demo-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
  // buffer, and pattern holds the final name afterwards. *dir is set only on success.
  if (!mkdtemp(pattern.data())) {
    *failure = Failure{"cannot create a temporary directory", pattern, E_FAIL, ""};
    return E_FAIL;
  }
  *dir = pattern;
  return S_OK;
}

}  // namespace

// The directory is left in place at the end, whether it was given or created here, so that the
// store can be opened with the other commands.
int RunDemo(const std::string& dir_argument) {
  Failure failure;
  std::string dir = dir_argument;
  if (dir.empty() && FAILED(MakeTemporaryDirectory(&dir, &failure))) {
    return ReportFailure(failure);
  }
  std::vector<std::string> differences;
  const HRESULT hr = ImportStore(PlantModel(), dir, &differences, &failure);
  if (FAILED(hr)) {
    return ReportFailure(failure);
  }
  // Differences are printed before the result is examined, because S_FALSE is a success code that
  // FAILED lets through. With S_FALSE the run ends with status 1 and the store is not loaded
  // again.
  for (const std::string& difference : differences) ReportError("demo: " + difference);
  if (hr == S_FALSE) return 1;

  // A second storage reads what the first one saved.
  const std::string index = IndexPathIn(dir);
  comrt::ComPtr<IzelStorageEx> storage;
  StoreModel store;
  if (FAILED(OpenAndReadStore(index, ReadOptions(), &storage, &store, &failure))) {
    return ReportFailure(failure);
  }
  // WriteOut has already reported a failed write, so only the status is left to choose.
  return WriteOut("saved the sample store to " + index + " and loaded it again:\n\n" +
                  StoreText(store))
             ? 0
             : kExitUsageOrIo;
}

}  // namespace zelxml_tool
