// The interface groups of the three creatable classes: which ids each
// answers, which share one pointer, and the implementation class-id query.
#include <gtest/gtest.h>

#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/runtime.h"
#include "zelxml/load_report.h"
#include "storage/storage.h"
#include "temporary/temporary_storage.h"
#include "tests/support/module_test.h"
#include "tests/support/test_support.h"
#include "zelxml/interfaces.h"
#include "zelxml/module.h"

namespace {

using comrt::ComPtr;
using Group = std::vector<const IID*>;

// The expectations for one class. Ids inside a group must all come back from QueryInterface as the
// same pointer, and the pointers of two groups must differ, so moving an id between groups changes
// what the tests demand.
struct ClassTable {
  const char* name;
  const CLSID* clsid;
  std::vector<Group> groups;  // the first group is the identity
  // Exactly these ids may get S_OK from InterfaceSupportsErrorInfo; a probed id that is not here
  // must get S_FALSE, even when the class implements it.
  std::vector<const IID*> supports_error_info;
  // Some entries are class ids, because QueryInterface of the two storage classes also answers
  // their own class id. Each storage must refuse the other's, and ZelXmlClass must refuse even its
  // own.
  std::vector<const IID*> refused;
};

const ClassTable kTables[] = {
    {"ZelXmlClass",
     &CLSID_ZelXmlClass,
     {{&IID_IUnknown, &IID_IzelObject, &IID_IzelClass, &IID_IzelClassEx},
      {&IID_IPersist, &IID_IPersistFile},
      {&IID_ISupportErrorInfo},
      {&IID_IzelGeneratorInfo},
      {&IID_IzelNumericID},
      {&IID_IzelUpgradeCode},
      {&IID_IzelLoadReport}},
     {&IID_IzelClass, &IID_IzelObject, &IID_IPersistFile},
     {&IID_IzelStorage, &CLSID_ZelXmlStorage, &CLSID_ZelXmlClass, &IID_IzelMetaAttribute}},
    {"ZelXmlStorage",
     &CLSID_ZelXmlStorage,
     {{&IID_IUnknown, &IID_ISupportErrorInfo},
      {&IID_IPersist, &IID_IPersistFile},
      {&IID_IzelStorage, &IID_IzelStorageEx},
      {&IID_IzelGeneratorInfo},
      {&IID_IzelIdAllocator}},
     {&IID_IzelStorage},
     {&IID_IzelObject, &CLSID_ZelXmlTemporaryStorage, &IID_IzelStorageVersion}},
    {"ZelXmlTemporaryStorage",
     &CLSID_ZelXmlTemporaryStorage,
     {{&IID_IUnknown, &IID_ISupportErrorInfo},
      {&IID_IPersist, &IID_IPersistFile},
      {&IID_IzelStorage},
      {&IID_IzelStorageVersion}},
     {&IID_IzelStorage},
     {&IID_IzelStorageEx, &IID_IzelGeneratorInfo, &CLSID_ZelXmlStorage, &IID_IzelIdAllocator}},
};

class InterfaceTableTest : public zeltest::ModuleTest {
 protected:
  // Runs after the test body's smart pointers are gone, so S_OK here means that no object, factory
  // or lock of the test still holds the module. The check comes before the base class takes its
  // own setup down.
  void TearDown() override {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    zeltest::ModuleTest::TearDown();
  }
};

// Takes the route of a client: exported entry point, class factory, then IUnknown. A failure is
// recorded and leads to an empty pointer, so callers can test the result before using it.
ComPtr<IUnknown> Create(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
  ComPtr<IUnknown> instance;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, instance.OutVoid()), S_OK);
  }
  return instance;
}

// The result is a borrowed pointer, good only while the caller holds the object by another
// reference. Releasing through from balances the reference added through out because both count on
// the same object.
void* Query(IUnknown* from, const IID& iid) {
  void* out = nullptr;
  EXPECT_EQ(from->QueryInterface(iid, &out), S_OK);
  if (out) from->Release();  // the test compares pointers only
  return out;
}

TEST_F(InterfaceTableTest, GroupsShareOnePointerAndDifferentGroupsDoNot) {
  for (const ClassTable& table : kTables) {
    SCOPED_TRACE(table.name);
    ComPtr<IUnknown> object = Create(*table.clsid);
    ASSERT_TRUE(object);
    // Holds one pointer for each group already checked, so a new group is compared with all
    // earlier ones: the fifth group of ZelXmlStorage is compared with four pointers.
    std::vector<void*> group_pointers;
    for (const Group& group : table.groups) {
      void* first = Query(object.Get(), *group.front());
      ASSERT_NE(first, nullptr);
      for (const IID* iid : group) EXPECT_EQ(Query(object.Get(), *iid), first);
      // Every group leads back to the identity through IUnknown.
      EXPECT_EQ(Query(static_cast<IUnknown*>(first), IID_IUnknown), object.Get());
      for (void* other : group_pointers) EXPECT_NE(other, first);
      group_pointers.push_back(first);
    }
  }
}

TEST_F(InterfaceTableTest, RefusedIdsClearTheOutPointer) {
  for (const ClassTable& table : kTables) {
    SCOPED_TRACE(table.name);
    ComPtr<IUnknown> object = Create(*table.clsid);
    ASSERT_TRUE(object);
    for (const IID* iid : table.refused) {
      // Starts non-null so that the null check below proves that the refused query wrote to it.
      void* out = reinterpret_cast<void*>(0x1);
      EXPECT_EQ(object->QueryInterface(*iid, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
  }
}

// Asked through a group other than the identity, the class id of a storage
// gives the implementation object itself with one reference added.
template <class Implementation>
void ExpectImplementationQuery(const CLSID& clsid) {
  ComPtr<IUnknown> object = Create(clsid);
  ComPtr<IPersistFile> persist;
  ASSERT_EQ(object.As(&persist), S_OK);
  void* self = nullptr;
  ASSERT_EQ(persist->QueryInterface(clsid, &self), S_OK);
  // The cast from void* is right only if the query gave the address of the Implementation object
  // itself and not of one of its interface bases; Identity() then ties it to the object created
  // above.
  auto* implementation = static_cast<Implementation*>(self);
  EXPECT_EQ(implementation->Identity(), object.Get());
  EXPECT_EQ(implementation->Release(), 2u);  // the test's two references remain
}

TEST_F(InterfaceTableTest, StorageClassIdsGiveTheImplementationObject) {
  ExpectImplementationQuery<zelxml::ZelXmlStorage>(CLSID_ZelXmlStorage);
  ExpectImplementationQuery<zelxml::ZelXmlTemporaryStorage>(CLSID_ZelXmlTemporaryStorage);
}

TEST_F(InterfaceTableTest, InterfaceSupportsErrorInfoListsTheClassIds) {
  // Every class gets the same probes. ZelXmlStorage, for instance, lists just IID_IzelStorage, so
  // it must answer S_FALSE for the other five, IID_IzelStorageEx and IID_IPersistFile included.
  const IID* probes[] = {&IID_IzelObject,   &IID_IzelClass,   &IID_IzelStorage,
                         &IID_IzelStorageEx, &IID_IPersistFile, &IID_IzelClassEx};
  for (const ClassTable& table : kTables) {
    SCOPED_TRACE(table.name);
    ComPtr<IUnknown> object = Create(*table.clsid);
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(object.As(&support), S_OK);
    for (const IID* probe : probes) {
      bool listed = false;
      // Compares the GUID values, not the addresses of the constants.
      for (const IID* iid : table.supports_error_info) listed |= *iid == *probe;
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(*probe), listed ? S_OK : S_FALSE);
    }
  }
}

TEST_F(InterfaceTableTest, ClassGetIdWithNullPostsInvalidPointer) {
  zeltest::ScopedRegistry registry;
  ComPtr<IUnknown> object = Create(CLSID_ZelXmlClass);
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(object.As(&clazz), S_OK);
  EXPECT_EQ(clazz->GetID(nullptr), E_POINTER);
  ComPtr<IErrorInfo> info;
  // The error object belongs to the thread, so it has to be fetched before another call can
  // replace it.
  ASSERT_EQ(GetErrorInfo(0, info.Out()), S_OK);
  BSTR description = nullptr;
  ASSERT_EQ(info->GetDescription(&description), S_OK);
  EXPECT_EQ(std::u16string(description, SysStringLen(description)), u"invalid pointer");
  SysFreeString(description);
  GUID iid = GUID_NULL;
  ASSERT_EQ(info->GetGUID(&iid), S_OK);
  // The error names the interface through which the failed call was made.
  EXPECT_EQ(iid, IID_IzelClass);
}

}  // namespace
