// A derived class across edits of its base chain: a base class that goes
// away (undefined, or undefined and defined again, at any depth) never lets
// the derived class be written over its file, and schema edits on a base
// either keep the derived classes' values through a save and a reload or
// are refused with nothing changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
namespace fs = std::filesystem;

const GUID kUnitId = Guid("b0000000-0000-0000-0000-000000000001");
const GUID kMachineId = Guid("b0000000-0000-0000-0000-000000000002");
const GUID kPumpId = Guid("b0000000-0000-0000-0000-000000000003");
const GUID kNewMachineId = Guid("b0000000-0000-0000-0000-000000000004");
constexpr ULONG kTag = 1;     // Unit, String
constexpr ULONG kSerial = 2;  // Machine, I32
constexpr ULONG kFlow = 10;   // Pump, F64
constexpr ULONG kParts = 11;  // Pump, reference array
constexpr ULONG kPartCount = 3;

// Unit <- Machine <- Pump. The Pump has a description, a value of every
// attribute of its chain and three parts (Pumps) owned through kParts, each
// with a serial and a flow of its own. Saved as dir/index.xml.
void SavePumpStore(const TempDir& dir) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> unit = Define(storage.Get(), kUnitId, 20, "Unit");
  DefineAttribute(unit.Get(), kTag, "Tag", zelStringType);
  ComPtr<IzelClassEx> machine = Define(storage.Get(), kMachineId, 21, "Machine", kUnitId);
  DefineAttribute(machine.Get(), kSerial, "Serial", zelI32Type);
  ComPtr<IzelClassEx> pump = Define(storage.Get(), kPumpId, 22, "Pump", kMachineId);
  DefineAttribute(pump.Get(), kFlow, "Flow", zelF64Type);
  DefineAttribute(pump.Get(), kParts, "Parts", zelReferenceArrayType);
  ASSERT_EQ(pump->SetDescription(u"pumps"), S_OK);
  ASSERT_EQ(pump->SetString(kTag, u"pump"), S_OK);
  ASSERT_EQ(pump->SetI32(kSerial, 7), S_OK);
  ASSERT_EQ(pump->SetF64(kFlow, 2.5), S_OK);
  std::vector<ComPtr<IzelObject>> parts(kPartCount);
  std::vector<IzelObject*> raw;
  for (ULONG i = 0; i < kPartCount; ++i) {
    ASSERT_EQ(storage->CreateInstance(kPumpId, FALSE, parts[i].Out()), S_OK);
    ASSERT_EQ(parts[i]->SetI32(kSerial, static_cast<LONG>(100 + i)), S_OK);
    ASSERT_EQ(parts[i]->SetF64(kFlow, i + 0.5), S_OK);
    raw.push_back(parts[i].Get());
  }
  ASSERT_EQ(pump->SetReferenceArray(kParts, kPartCount, raw.data()), S_OK);
  ASSERT_EQ(SaveTo(storage.Get(), dir.File("index.xml"), true), S_OK);
}

std::string Status(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
  return text;
}

// The tag, serial and flow of a Pump or of a part, or the status of each
// read that fails.
std::string ValuesOf(IzelObject* object) {
  LPOLESTR text = nullptr;
  HRESULT hr = object->GetString(kTag, &text);
  std::string seen = " tag " + (SUCCEEDED(hr) ? Take(text) : Status(hr));
  LONG serial = 0;
  hr = object->GetI32(kSerial, &serial);
  seen += " serial " + (SUCCEEDED(hr) ? std::to_string(serial) : Status(hr));
  double flow = 0;
  hr = object->GetF64(kFlow, &flow);
  return seen + " flow " + (SUCCEEDED(hr) ? std::to_string(flow) : Status(hr));
}

// What a client reads of the Pump store: the definitions of each class (id
// and type), the Pump's description and class-level values, and each
// part's values; a failing read shows its status.
std::string Observe(IzelStorageEx* storage) {
  std::string seen;
  for (const char16_t* name : {u"Unit", u"Machine", u"Pump"}) {
    seen += comrt::Utf16ToUtf8(name) + ":";
    ComPtr<IzelClassEx> clazz;
    HRESULT hr = storage->GetClassByName(name, clazz.Out());
    ComPtr<IzelEnumAttributeID> ids;
    if (SUCCEEDED(hr)) hr = clazz->EnumMetaAttributes(ids.Out());
    ULONG id = 0;
    ULONG fetched = 0;
    while (SUCCEEDED(hr) && ids->Next(1, &id, &fetched) == S_OK) {
      ComPtr<IzelMetaAttribute> meta;
      zelAttributeType type = zelUnspecifiedType;
      if (SUCCEEDED(clazz->GetMetaAttribute(id, meta.Out()))) meta->GetType(&type);
      seen += " " + std::to_string(id) + "/" + std::to_string(type);
    }
    if (FAILED(hr)) seen += " " + Status(hr);
    seen += "\n";
  }
  ComPtr<IzelClassEx> pump;
  if (FAILED(storage->GetClassByName(u"Pump", pump.Out()))) return seen + "no Pump";
  LPOLESTR description = nullptr;
  HRESULT hr = pump->GetDescription(&description);
  seen += "Pump " + (SUCCEEDED(hr) ? Take(description) : Status(hr)) + ValuesOf(pump.Get());
  IzelObject* parts[kPartCount + 1] = {};
  ULONG fetched = 0;
  hr = pump->GetReferenceArray(kParts, kPartCount + 1, parts, &fetched);
  seen += "\nparts " + (SUCCEEDED(hr) ? std::to_string(fetched) : Status(hr)) + "\n";
  for (IzelObject* part : parts) {
    if (!part) continue;
    seen += ValuesOf(part) + "\n";
    part->Release();
  }
  return seen;
}

std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file()) {
      files[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
  }
  return files;
}

// A base chain broken in the session before: every loading operation of the
// Pump fails, every time; Saves in place and into another directory succeed
// and leave its file as it was; with the base's files back, the Pump is
// whole again.
TEST_F(StorageTest, ADerivedClassWhoseBaseChainBreaksIsNeverWrittenOver) {
  struct Case {
    const char* name;
    GUID undefined;
    bool defined_again;
  };
  const Case kCases[] = {
      {"base gone", kMachineId, false},
      {"base of the base gone", kUnitId, false},
      {"base undefined and defined again", kMachineId, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SavePumpStore(dir);
    const auto original = Snapshot(dir.path());
    const std::string pump_file = original.at("Pump.xml");
    std::string whole;
    {
      ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
      ASSERT_TRUE(storage);
      whole = Observe(storage.Get());
      ASSERT_EQ(storage->UndefineClass(c.undefined, 0), S_OK);
      ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
    }
    EXPECT_EQ(ReadFile(dir.File("Pump.xml")), pump_file);

    {
      ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
      ASSERT_TRUE(storage);
      ComPtr<IzelClassEx> machine;
      if (c.defined_again) {
        machine = Define(storage.Get(), kNewMachineId, 30, "Machine", kUnitId);
        ASSERT_TRUE(machine);
      }
      ComPtr<IzelClassEx> pump;
      ASSERT_EQ(storage->GetClassByName(u"Pump", pump.Out()), S_OK);
      for (int attempt = 0; attempt < 2; ++attempt) {
        LONG serial = 0;
        EXPECT_EQ(pump->GetI32(kSerial, &serial), E_FAIL);
        EXPECT_EQ(pump->SetDescription(u"changed"), E_FAIL);
        EXPECT_EQ(pump->SetF64(kFlow, 9.5), E_FAIL);
        ComPtr<IzelEnumAttributeID> ids;
        EXPECT_EQ(pump->EnumMetaAttributes(ids.Out()), E_FAIL);
        ComPtr<IzelObject> part;
        EXPECT_EQ(storage->CreateInstance(kPumpId, FALSE, part.Out()), E_FAIL);
      }
      if (machine) {
        // The Pump's definitions cannot be known: no definition risks a clash.
        ComPtr<IzelMetaAttributeEx> meta;
        EXPECT_EQ(machine->DefineAttribute(kSerial, u"Serial", zelI32Type, zelDynamicStorage, 0,
                                           meta.Out()),
                  E_FAIL);
        EXPECT_NE(TakeErrorDescription().find("Pump"), std::string::npos);
      }
      EXPECT_EQ(SaveInPlace(storage.Get(), false), S_OK);
      EXPECT_EQ(ReadFile(dir.File("Pump.xml")), pump_file);
      fs::create_directory(dir.File("moved"));
      EXPECT_EQ(SaveTo(storage.Get(), dir.File("moved/index.xml"), true), S_OK);
      EXPECT_EQ(ReadFile(dir.File("moved/Pump.xml")), pump_file);
    }

    // The base classes' files back, the Pump's file as it now is.
    for (const auto& [name, bytes] : original) {
      if (name != "Pump.xml") {
        ASSERT_TRUE(WriteFile(dir.File(name), bytes));
      }
    }
    ComPtr<IzelStorageEx> restored = LoadedStorage(dir.File("index.xml"));
    ASSERT_TRUE(restored);
    EXPECT_EQ(Observe(restored.Get()), whole);
  }
}

HRESULT DefineOn(IzelStorageEx* storage, const char16_t* name, ULONG aid, const char16_t* attribute,
                 zelAttributeType type) {
  ComPtr<IzelClassEx> clazz;
  HRESULT hr = storage->GetClassByName(name, clazz.Out());
  ComPtr<IzelMetaAttributeEx> meta;
  if (SUCCEEDED(hr)) {
    hr = clazz->DefineAttribute(aid, attribute, type, zelDynamicStorage, 0, meta.Out());
  }
  return hr;
}

HRESULT UndefineOn(IzelStorageEx* storage, const char16_t* name, ULONG aid) {
  ComPtr<IzelClassEx> clazz;
  HRESULT hr = storage->GetClassByName(name, clazz.Out());
  if (SUCCEEDED(hr)) hr = clazz->UndefineAttribute(aid, 0);
  return hr;
}

// Each edit either succeeds or is refused with ZEL_E_ATTRIBUTEALREADYDEFINED
// and an error object that names what is in the way; a refused edit changes
// nothing; and what the store reads after the edit it reads again after a
// save and a reload.
TEST_F(StorageTest, SchemaEditsOnABaseKeepTheDerivedValuesOrAreRefused) {
  struct Case {
    const char* name;
    bool pump_read_first;
    std::function<HRESULT(IzelStorageEx*)> edit;
    HRESULT status;
    const char* named;  // what the error object of a refusal names
    bool as_saved;      // the store reads afterwards as its files do
  };
  const Case kCases[] = {
      {"a base defines an id the derived class defines", false,
       [](IzelStorageEx* s) { return DefineOn(s, u"Machine", kFlow, u"Rate", zelF64Type); },
       ZEL_E_ATTRIBUTEALREADYDEFINED, "class Pump", true},
      {"a base defines a name the derived class defines", true,
       [](IzelStorageEx* s) { return DefineOn(s, u"Machine", 30, u"Flow", zelI32Type); },
       ZEL_E_ATTRIBUTEALREADYDEFINED, "named Flow", true},
      {"the base of the base defines an id two classes down", false,
       [](IzelStorageEx* s) { return DefineOn(s, u"Unit", kParts, u"Spares", zelI32Type); },
       ZEL_E_ATTRIBUTEALREADYDEFINED, "class Pump", true},
      {"the base of the base defines a name of the base", false,
       [](IzelStorageEx* s) { return DefineOn(s, u"Unit", 31, u"Serial", zelI32Type); },
       ZEL_E_ATTRIBUTEALREADYDEFINED, "class Machine", true},
      {"a base attribute retyped while the derived class holds its values", true,
       [](IzelStorageEx* s) {
         EXPECT_EQ(UndefineOn(s, u"Machine", kSerial), S_OK);
         const HRESULT refused = DefineOn(s, u"Machine", kSerial, u"Serial", zelStringType);
         // Defined again with its type, it finds every value where it was.
         EXPECT_EQ(DefineOn(s, u"Machine", kSerial, u"Serial", zelI32Type), S_OK);
         return refused;
       },
       ZEL_E_ATTRIBUTEALREADYDEFINED, "class Pump holds", true},
      {"a base attribute retyped while objects hold its values", true,
       [](IzelStorageEx* s) {
         EXPECT_EQ(UndefineOn(s, u"Machine", kSerial), S_OK);
         ComPtr<IzelClassEx> pump;
         EXPECT_EQ(s->GetClassByName(u"Pump", pump.Out()), S_OK);
         LONG serial = 0;  // drops the Pump's own value, which has no definition
         EXPECT_EQ(pump->GetI32(kSerial, &serial), ZEL_E_ATTRIBUTENOTDEFINED);
         const HRESULT refused = DefineOn(s, u"Machine", kSerial, u"Serial", zelStringType);
         EXPECT_EQ(DefineOn(s, u"Machine", kSerial, u"Serial", zelI32Type), S_OK);
         return refused;
       },
       ZEL_E_ATTRIBUTEALREADYDEFINED, "object of the class Pump", false},
      {"a base attribute undefined, then defined with another type", false,
       [](IzelStorageEx* s) {
         EXPECT_EQ(UndefineOn(s, u"Machine", kSerial), S_OK);
         return DefineOn(s, u"Machine", kSerial, u"Serial", zelStringType);
       },
       S_OK, nullptr, false},
      {"a base defines a new attribute", true,
       [](IzelStorageEx* s) { return DefineOn(s, u"Machine", 32, u"Speed", zelF64Type); }, S_OK,
       nullptr, false},
      {"the base undefined and defined again with its attribute", true,
       [](IzelStorageEx* s) {
         EXPECT_EQ(s->UndefineClass(kMachineId, 0), S_OK);
         ComPtr<IzelClassEx> machine = Define(s, kNewMachineId, 30, "Machine", kUnitId);
         if (!machine) return E_FAIL;
         return DefineOn(s, u"Machine", kSerial, u"Serial", zelI32Type);
       },
       S_OK, nullptr, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SavePumpStore(dir);
    ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("index.xml"));
    ASSERT_TRUE(storage);
    if (c.pump_read_first) Observe(storage.Get());
    EXPECT_EQ(c.edit(storage.Get()), c.status);
    if (c.named) {
      EXPECT_NE(TakeErrorDescription().find(c.named), std::string::npos) << c.named;
    }
    const std::string after = Observe(storage.Get());
    if (c.as_saved) {
      ComPtr<IzelStorageEx> untouched = LoadedStorage(dir.File("index.xml"));
      ASSERT_TRUE(untouched);
      EXPECT_EQ(after, Observe(untouched.Get()));
    }
    ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
    storage.Reset();
    ComPtr<IzelStorageEx> reloaded = LoadedStorage(dir.File("index.xml"));
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(Observe(reloaded.Get()), after);
  }
}

}  // namespace
}  // namespace zeltest
