// The internal interfaces for tools that copy a store: IzelObjectCreation
// (objects with given ids) and IzelEnumerationDescription.
#include <gtest/gtest.h>

#include <string>

#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"
#include "zelxml/enumeration_description.h"
#include "zelxml/object_creation.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

// Builds a store through each interface, saves it to a temporary directory and loads it into a
// second storage, to check that ids, reference order and text survive the trip. The first storage
// lives in an inner block, so its smart pointers are gone before the files are read back. Refused
// calls are made on the first storage, before the save, so the reload also shows that they did no
// harm.
const GUID kClassId = Guid("c0000000-0000-4000-8000-000000000001");
const GUID kEnumerationId = Guid("e0000000-0000-4000-8000-000000000001");

TEST_F(StorageTest, CreateInstanceWithIdGivesTheObjectThatIdAndRefusesOneInUse) {
  TempDir dir;
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    ComPtr<IzelClassEx> clazz = Define(storage.Get(), kClassId, 20, "Pump");
    DefineAttribute(clazz.Get(), 1, "next", zelReferenceArrayType);
    ComPtr<IzelObjectCreation> creation;
    ASSERT_EQ(storage->QueryInterface(IID_IzelObjectCreation, creation.OutVoid()), S_OK);

    // Made in descending order; saved in ascending order.
    IzelObject* objects[2] = {};
    // The id ending in 2 comes first, so creation order and id order differ and the checks below
    // can tell them apart.
    const GUID ids[2] = {Guid("0b000000-0000-4000-8000-000000000002"),
                         Guid("0b000000-0000-4000-8000-000000000001")};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(creation->CreateInstanceWithID(kClassId, ids[i], &objects[i]), S_OK);
      GUID id = GUID_NULL;
      EXPECT_EQ(objects[i]->GetID(&id), S_OK);
      EXPECT_EQ(id, ids[i]);
    }
    EXPECT_EQ(clazz->SetReferenceArray(1, 2, objects), S_OK);

    // Starts as a non-null junk pointer that must not be used, so the nullptr check proves that
    // the failed call cleared its output.
    IzelObject* refused = reinterpret_cast<IzelObject*>(&refused);
    EXPECT_EQ(creation->CreateInstanceWithID(kClassId, ids[0], &refused), E_FAIL);
    EXPECT_EQ(refused, nullptr);
    refused = reinterpret_cast<IzelObject*>(&refused);
    EXPECT_EQ(creation->CreateInstanceWithID(kClassId, GUID_NULL, &refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
    // This id is in use as well, but the unknown class is what gets reported, not the E_FAIL of a
    // taken id.
    EXPECT_EQ(creation->CreateInstanceWithID(Guid("c0000000-0000-4000-8000-0000000000ff"), ids[0],
                                             &refused),
              ZEL_E_CLASSNOTFOUND);
    EXPECT_EQ(creation->CreateInstanceWithID(kClassId, ids[0], nullptr), E_POINTER);
    // Raw pointers in an array have no owner to release them. The class's reference array keeps
    // the objects in the store for the save.
    for (IzelObject* object : objects) object->Release();
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("index.xml"), true), S_OK);
  }
  const std::string file = ReadFile(dir.File("Pump.xml"));
  const size_t first = file.find("<object id='0b000000-0000-4000-8000-000000000001'");
  const size_t second = file.find("<object id='0b000000-0000-4000-8000-000000000002'");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // Objects are written by ascending id: the one ending in 1 was made second but stands first in
  // the file.
  EXPECT_LT(first, second);
  ComPtr<IzelStorageEx> loaded = LoadedStorage(dir.File("index.xml"));
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(loaded->GetClass(kClassId, clazz.Out()), S_OK);
  IzelObject* objects[2] = {};
  ULONG fetched = 0;
  ASSERT_EQ(clazz->GetReferenceArray(1, 2, objects, &fetched), S_OK);
  ASSERT_EQ(fetched, 2u);
  GUID id = GUID_NULL;
  objects[0]->GetID(&id);
  // The array keeps its own order whatever the order in the file: element 0 is still the id ending
  // in 2.
  EXPECT_EQ(id, Guid("0b000000-0000-4000-8000-000000000002"));
  for (IzelObject* object : objects) object->Release();
}

TEST_F(StorageTest, AnEnumerationDescriptionIsSetReadAndSaved) {
  TempDir dir;
  // Holds a non-ASCII letter, quotes and angle brackets, which the XML file has to encode or
  // escape to give back the same text.
  const std::u16string text = u"Whether a valve \u00E9 lets \"flow\" <through>";
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    ComPtr<IzelEnumerationEx> enumeration;
    ASSERT_EQ(storage->DefineEnumeration(kEnumerationId, u"ValveState", enumeration.Out()), S_OK);
    ComPtr<IzelEnumerationDescription> description;
    ASSERT_EQ(enumeration.As(&description), S_OK);
    LPOLESTR read = nullptr;
    EXPECT_EQ(description->GetDescription(&read), S_OK);
    // A description that was not set reads as empty text with S_OK, not as a failure.
    EXPECT_EQ(Take(read), "");
    EXPECT_EQ(description->SetDescription(nullptr), E_POINTER);
    EXPECT_EQ(description->GetDescription(nullptr), E_POINTER);
    EXPECT_EQ(description->SetDescription(text.c_str()), S_OK);
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("index.xml"), true), S_OK);
  }
  ComPtr<IzelStorageEx> loaded = LoadedStorage(dir.File("index.xml"));
  ComPtr<IzelEnumerationEx> enumeration;
  ASSERT_EQ(loaded->GetEnumeration(kEnumerationId, enumeration.Out()), S_OK);
  ComPtr<IzelEnumerationDescription> description;
  ASSERT_EQ(enumeration.As(&description), S_OK);
  LPOLESTR read = nullptr;
  EXPECT_EQ(description->GetDescription(&read), S_OK);
  EXPECT_EQ(U16(Take(read)), text);
}

}  // namespace
}  // namespace zeltest
