// The module's entry points: class objects, their caching and counting,
// instance creation with and without aggregation, and unloading.
#include "server/module/object_map.h"

#include <gtest/gtest.h>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "tests/support/test_support.h"
#include "tests/support/module_test.h"
#include "zelxml/interfaces.h"
#include "zelxml/module.h"

namespace {

using comrt::ComPtr;

class ModuleEntryTest : public zeltest::ModuleTest {
 protected:
  // A reference or server lock that a test leaves behind makes this S_FALSE, which is how the
  // tests below notice leaks that they do not look for themselves.
  void TearDown() override {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    zeltest::ModuleTest::TearDown();
  }
};

const CLSID* const kCreatable[] = {&CLSID_ZelXmlClass, &CLSID_ZelXmlStorage,
                                   &CLSID_ZelXmlTemporaryStorage};

ComPtr<IClassFactory> GetFactory(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
  return factory;
}

// Both pointers refer to one class object, so dropping the first must still leave the module held
// by the second. Each round ends with S_OK, which gives the next class a clean start.
TEST_F(ModuleEntryTest, ClassObjectsAreCachedAndHeldOnesKeepTheModuleLoaded) {
  for (const CLSID* clsid : kCreatable) {
    ComPtr<IClassFactory> first = GetFactory(*clsid);
    ComPtr<IClassFactory> second = GetFactory(*clsid);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    first = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    second = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
  }
}

TEST_F(ModuleEntryTest, LockServerHoldsTheModuleUntilUnlocked) {
  ComPtr<IClassFactory> factory = GetFactory(CLSID_ZelXmlStorage);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory = nullptr;
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // Unlocks through a newly fetched factory, which shows that the lock belongs to the module and
  // not to the factory that set it. The temporary pointer is released at the end of this
  // statement, so only the lock count matters to the next check.
  GetFactory(CLSID_ZelXmlStorage)->LockServer(FALSE);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ModuleEntryTest, GetClassObjectRefusals) {
  void* out = reinterpret_cast<void*>(0x1);
  // An interface id serves as a class id that the module does not know.
  EXPECT_EQ(DllGetClassObject(IID_IzelObject, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DllGetClassObject(CLSID_ZelXmlClass, IID_IClassFactory, nullptr), E_POINTER);
  // Set again because the first refusal cleared it; otherwise the null check would pass without a
  // write.
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(DllGetClassObject(CLSID_ZelXmlClass, IID_IzelStorage, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ModuleEntryTest, CreateInstanceChecksItsArguments) {
  ComPtr<IClassFactory> factory = GetFactory(CLSID_ZelXmlStorage);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IzelStorage, nullptr), E_POINTER);
  void* out = reinterpret_cast<void*>(0x1);
  // The storage class does not expose IzelObject, so creation fails at the interface query. An
  // instance left over from it would show up in TearDown.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IzelObject, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

// An outer object that answers only IUnknown itself and owns the inner
// unknown of the object it aggregates.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Refusing everything else forces the aggregated object to fall back on its own interface
    // table.
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack
  ULONG refs() const { return refs_; }

  // The test's hold on the aggregated object itself. References to this unknown do not count on
  // the outer.
  ComPtr<IUnknown> inner;

 private:
  // The one initial reference stands for the test, so a return to 1 at the end means that the
  // aggregated object gave back all it took.
  ULONG refs_ = 1;
};

TEST_F(ModuleEntryTest, AggregationNeedsIUnknownAndForwardsToTheOuter) {
  for (const CLSID* clsid : kCreatable) {
    ComPtr<IClassFactory> factory = GetFactory(*clsid);
    Outer outer;
    void* out = reinterpret_cast<void*>(0x1);
    // While aggregating, only IUnknown may be asked for, since the outer needs the inner unknown
    // to control the object's life.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IzelStorage, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, outer.inner.OutVoid()), S_OK);
    // The inner unknown answers IUnknown with itself and the class's interfaces.
    ComPtr<IUnknown> inner_identity;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, inner_identity.OutVoid()), S_OK);
    EXPECT_EQ(inner_identity.Get(), outer.inner.Get());
    ComPtr<IPersistFile> persist;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IPersistFile, persist.OutVoid()), S_OK);

    // The aggregated interface counts on the outer and asks it first.
    ULONG before = outer.refs();
    persist->AddRef();
    EXPECT_EQ(outer.refs(), before + 1);
    persist->Release();
    ComPtr<IUnknown> via_outer;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, via_outer.OutVoid()), S_OK);
    EXPECT_EQ(via_outer.Get(), static_cast<IUnknown*>(&outer));
    // What the outer refuses comes from the class's own table.
    ComPtr<ISupportErrorInfo> support;
    EXPECT_EQ(persist->QueryInterface(IID_ISupportErrorInfo, support.OutVoid()), S_OK);
    void* none = nullptr;
    EXPECT_EQ(persist->QueryInterface(IID_IzelEnumID, &none), E_NOINTERFACE);
    // via_outer and support account for the two references; the refused query must add none.
    EXPECT_EQ(outer.refs(), before + 2);
    // The interface pointers go before inner, because they point into the object that releasing
    // inner destroys.
    support = nullptr;
    via_outer = nullptr;
    persist = nullptr;
    inner_identity = nullptr;
    outer.inner = nullptr;  // destroys the aggregated object
    EXPECT_EQ(outer.refs(), 1u);
  }
}

TEST_F(ModuleEntryTest, ZelCreateAndOpenStorageGiveAStorageOrNothing) {
  zeltest::TempDir dir;
  std::u16string index = comrt::Utf8ToUtf16(dir.File("store.xml"));
  void* storage = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(zelOpenStorage(index.c_str(), 0, &storage), HRESULT_FILE_NOT_FOUND);
  EXPECT_EQ(storage, nullptr);

  ASSERT_EQ(zelCreateStorage(index.c_str(), 0, &storage), S_OK);
  ComPtr<IzelStorageEx> created;
  // The call hands over a reference in the void pointer, so Attach takes it without adding
  // another.
  created.Attach(static_cast<IzelStorageEx*>(storage));
  ComPtr<IPersistFile> persist;
  ASSERT_EQ(created.As(&persist), S_OK);
  ASSERT_EQ(persist->Save(nullptr, FALSE), S_OK);  // writes the remembered index file
  // Both references to the created storage go before the file is opened again, so what follows
  // rests on what Save wrote.
  persist = nullptr;
  created = nullptr;

  ASSERT_EQ(zelOpenStorage(index.c_str(), 0, &storage), S_OK);
  ComPtr<IzelStorageEx> opened;
  opened.Attach(static_cast<IzelStorageEx*>(storage));
  EXPECT_TRUE(opened);

  EXPECT_EQ(zelOpenStorage(nullptr, 0, &storage), E_POINTER);
  EXPECT_EQ(zelOpenStorage(index.c_str(), 0, nullptr), E_POINTER);
  // The valid call above passes 0 as the second argument; here 1 must be refused although the path
  // is good.
  EXPECT_EQ(zelCreateStorage(index.c_str(), 1, &storage), E_INVALIDARG);
}

}  // namespace
