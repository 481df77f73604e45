// The error objects of the common failures of a persistent store: each
// failure keeps its status, and the thread's error object then says what
// failed and names it (the path, the class, the attribute, the reason).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "comrt/runtime.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

// Written in lower case here, while the expected messages show the same id in braces and upper
// case, so the id cases also pin that format.
const GUID kPumpId = Guid("c0000000-0000-0000-0000-000000000001");
// Never defined successfully: the cases that pass this id fail because of the class name, so it
// stays free for each of them.
const GUID kValveId = Guid("c0000000-0000-0000-0000-000000000002");
const GUID kColorsId = Guid("e0000000-0000-0000-0000-000000000001");
const GUID kBaseId = Guid("5e000000-0000-0000-0000-0000000000b0");

// A store with the class Pump (attributes 1 "Rating", i32, and 2 "Label",
// string, and 3 "Part", GUID), an object of it and the enumeration Colors
// with the member Red = 3.
struct Fixture {
  // Member initializers run before the constructor body, so the storage exists by the time Pump is
  // defined in it.
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> pump;
  // Its class is Pump, which is why a bad attribute id on the object gives the same text as on the
  // class.
  ComPtr<IzelObject> object;
  ComPtr<IzelEnumerationEx> colors;

  // The checks are EXPECT ones because gtest's ASSERT macros return from the function, which a
  // constructor does not allow.
  Fixture() {
    pump = Define(storage.Get(), kPumpId, 20, "Pump");
    DefineAttribute(pump.Get(), 1, "Rating", zelI32Type);
    // Attributes 2 and 3 have types that take neither an enumeration nor a reference type, which
    // the two type cases need.
    DefineAttribute(pump.Get(), 2, "Label", zelStringType);
    DefineAttribute(pump.Get(), 3, "Part", zelGuidType);
    EXPECT_EQ(storage->CreateInstance(kPumpId, FALSE, object.Out()), S_OK);
    EXPECT_EQ(storage->DefineEnumeration(kColorsId, u"Colors", colors.Out()), S_OK);
    EXPECT_EQ(colors->AddMember(u"Red", 3), S_OK);
  }

  // Looks the attribute up by id on Pump and asks the result for its extended interface, through
  // which the enumeration and reference types are set. The returned pointer keeps the object alive
  // for the whole calling expression.
  ComPtr<IzelMetaAttributeEx> Meta(ULONG aid) {
    ComPtr<IzelMetaAttribute> meta;
    EXPECT_EQ(pump->GetMetaAttribute(aid, meta.Out()), S_OK);
    ComPtr<IzelMetaAttributeEx> meta_ex;
    EXPECT_EQ(meta.As(&meta_ex), S_OK);
    return meta_ex;
  }
};

TEST_F(StorageTest, CommonFailuresExplainThemselves) {
  TempDir dir;
  const std::string missing_dir = dir.File("no/such");
  // The one base is given as a storage id. With no id registered, the load tries it as a file name
  // beside the index, and the expected message holds the inner failure after the outer one.
  ASSERT_TRUE(WriteFile(dir.File("bases.xml"),
                        "<index><generator><header/><source/><constants/><library/><prefix/>"
                        "</generator><paths><path>5e000000-0000-0000-0000-0000000000b0</path>"
                        "</paths><items/></index>"));
  // This index lists itself as its base, the shortest possible cycle.
  ASSERT_TRUE(WriteFile(dir.File("cycle.xml"),
                        "<index><generator><header/><source/><constants/><library/><prefix/>"
                        "</generator><paths><path>cycle.xml</path></paths><items/></index>"));
  ScopedRegistry registry;  // knows no storage id
  Fixture f;
  const struct {
    const char* name;
    // Runs in the loop below and not while the table is built. The lambdas capture by reference,
    // so the directory and the fixture must outlive the table.
    std::function<HRESULT()> call;
    HRESULT status;
    std::string description;  // DIR: the test's directory
  } kCases[] = {
      {"save into a missing directory",
       [&] { return SaveTo(f.storage.Get(), missing_dir + "/index.xml", true); },
       HRESULT_FILE_NOT_FOUND, "cannot save into DIR/no/such: the directory does not exist"},
      {"an undefined attribute of a class", [&] { return f.pump->SetI32(9, 1); },
       ZEL_E_ATTRIBUTENOTDEFINED,
       "the attribute 9 is not defined by the class \"Pump\" or its base classes"},
      {"an undefined attribute of an object",
       [&] {
         LONG value = 0;
         return f.object->GetI32(9, &value);
       },
       ZEL_E_ATTRIBUTENOTDEFINED,
       "the attribute 9 is not defined by the class \"Pump\" or its base classes"},
      {"a class id defined twice",
       [&] {
         // Only the id clashes here: the name "Other" is new.
         ComPtr<IzelClassEx> clazz;
         return f.storage->DefineClass(kPumpId, 21, u"Other", GUID_NULL, 0, clazz.Out());
       },
       E_FAIL,
       "a class with the id {C0000000-0000-0000-0000-000000000001} is already defined (named "
       "\"Pump\")"},
      {"a class name defined twice",
       [&] {
         // The reverse of the case above: a free id with a name already taken, so the message
         // gives the id of the class that holds it.
         ComPtr<IzelClassEx> clazz;
         return f.storage->DefineClass(kValveId, 21, u"Pump", GUID_NULL, 0, clazz.Out());
       },
       E_FAIL,
       "a class named \"Pump\" is already defined (with the id "
       "{C0000000-0000-0000-0000-000000000001})"},
      {"a class name refused",
       [&] {
         ComPtr<IzelClassEx> clazz;
         return f.storage->DefineClass(kValveId, 21, u"a/b", GUID_NULL, 0, clazz.Out());
       },
       E_INVALIDARG, "the class name \"a/b\" is refused: it holds a path separator"},
      {"an empty class name",
       [&] {
         ComPtr<IzelClassEx> clazz;
         return f.storage->DefineClass(kValveId, 21, u"", GUID_NULL, 0, clazz.Out());
       },
       E_INVALIDARG, "the class name \"\" is refused: it is empty"},
      {"an index that cannot be opened",
       [&] { return LoadFrom(NewStorage().Get(), dir.File("none.xml")); }, HRESULT_FILE_NOT_FOUND,
       "the index file DIR/none.xml cannot be opened: The file does not exist."},
      {"a base storage that cannot be loaded",
       [&] { return LoadFrom(NewStorage().Get(), dir.File("bases.xml")); }, HRESULT_FILE_NOT_FOUND,
       "the base storage DIR/5e000000-0000-0000-0000-0000000000b0 (storage id "
       "{5E000000-0000-0000-0000-0000000000B0}) of DIR/bases.xml cannot be loaded: the index file "
       "DIR/5e000000-0000-0000-0000-0000000000b0 cannot be opened: The file does not exist."},
      {"a base storage that leads back",
       [&] { return LoadFrom(NewStorage().Get(), dir.File("cycle.xml")); }, E_FAIL,
       "the base storage DIR/cycle.xml of DIR/cycle.xml cannot be loaded: the index file "
       "DIR/cycle.xml is named again by its own base storages"},
      {"an enumeration type on a string attribute",
       [&] { return f.Meta(2)->SetEnumerationType(kColorsId); }, E_FAIL,
       "the attribute 2 \"Label\" is of type string, which takes no enumeration type (only i32, "
       "u32, i32-array and u32-array do)"},
      {"a reference type on a GUID attribute", [&] { return f.Meta(3)->SetReferenceType(kPumpId); },
       E_FAIL,
       "the attribute 3 \"Part\" is of type guid, which takes no reference type (only reference "
       "and reference-array do)"},
      {"an attribute id already defined",
       [&] {
         // Id 1 belongs to "Rating" while the name "Other" is free, so the id alone causes the
         // refusal.
         ComPtr<IzelMetaAttributeEx> meta;
         return f.pump->DefineAttribute(1, u"Other", zelI32Type, zelDynamicStorage, 0, meta.Out());
       },
       ZEL_E_ATTRIBUTEALREADYDEFINED,
       "the attribute id 1 is already defined by the class \"Pump\" (named \"Rating\")"},
      {"an attribute name already defined",
       [&] {
         // Id 7 is free and "Label" belongs to attribute 2, so the name alone causes the refusal.
         ComPtr<IzelMetaAttributeEx> meta;
         return f.pump->DefineAttribute(7, u"Label", zelI32Type, zelDynamicStorage, 0, meta.Out());
       },
       ZEL_E_ATTRIBUTEALREADYDEFINED,
       "an attribute named \"Label\" is already defined by the class \"Pump\" (with the id 2)"},
      {"a member already defined", [&] { return f.colors->AddMember(u"Red", 4); }, E_INVALIDARG,
       "the enumeration \"Colors\" already has a member \"Red\" (with the value 3)"},
  };
  // The cases share one fixture, so a refused call must leave it unchanged: later messages still
  // rely on Pump, its attributes and Red = 3.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the thread's error object. Otherwise a call that failed without setting one could
    // pass on the text of the case before, as the two undefined-attribute cases expect the same
    // description.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(c.call(), c.status);
    std::string expected = c.description;
    // Replaces one placeholder per round until none is left. The cycle message, for example, holds
    // three.
    for (std::size_t at; (at = expected.find("DIR")) != std::string::npos;) {
      expected.replace(at, 3, dir.path());
    }
    EXPECT_EQ(TakeErrorDescription(), expected);
  }
}

}  // namespace
}  // namespace zeltest
