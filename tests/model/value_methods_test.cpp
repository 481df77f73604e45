#include "model/value_methods.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "model/class.h"
#include "model/object.h"
#include "tests/model/storage_double.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlObject;

constexpr ULONG kCount = 1;  // I32
constexpr ULONG kName = 2;   // string
constexpr ULONG kTags = 3;   // string array

// The class holds no record of its attributes (its values are dropped), so
// neither it nor a new object of it has one before a call makes one.
class ValueMethodsTest : public zeltest::ModuleTest {
 protected:
  ValueMethodsTest() {
    pump_ = storage_->Define(u"Pump");
    Define(kCount, u"Count", zelI32Type);
    Define(kName, u"Name", zelStringType);
    Define(kTags, u"Tags", zelStringArrayType);
  }

  void TearDown() override {
    pump_ = nullptr;
    storage_.reset();
    zeltest::ModuleTest::TearDown();
  }

  void Define(ULONG aid, const char16_t* name, zelAttributeType type) {
    ComPtr<IzelMetaAttributeEx> meta;
    ASSERT_EQ(pump_->DefineAttribute(aid, name, type, zelDynamicStorage, 1, meta.Out()), S_OK);
    ASSERT_EQ(pump_->RemoveValue(aid), S_OK);
  }

  std::unique_ptr<zeltest::StorageDouble> storage_ = std::make_unique<zeltest::StorageDouble>();
  ComPtr<ZelXmlClass> pump_;
};

// A class and an object refuse a null out pointer before the lookup (no
// record is made), and leave the pointers they read to the operation on the
// record, after its type test.
TEST_F(ValueMethodsTest, ClassAndObjectCheckOnlyOutPointersBeforeTheLookup) {
  struct Case {
    const char* name;
    std::function<HRESULT(IzelObject*)> call;
    HRESULT expected;
  };
  ULONG n = 0;
  const LPCOLESTR with_null[] = {u"a", nullptr};
  const Case kBeforeLookup[] = {
      {"GetI32", [](IzelObject* o) { return o->GetI32(kCount, nullptr); }, E_POINTER},
      {"GetString", [](IzelObject* o) { return o->GetString(kName, nullptr); }, E_POINTER},
      {"GetBlob", [](IzelObject* o) { return o->GetBlob(kCount, nullptr); }, E_POINTER},
      {"GetStringArray without fetched",
       [](IzelObject* o) { return o->GetStringArray(kTags, 0, nullptr, nullptr); }, E_POINTER},
  };
  const Case kOnTheRecord[] = {
      {"SetString null on an I32", [](IzelObject* o) { return o->SetString(kCount, nullptr); },
       ZEL_E_TYPEMISMATCH},
      {"SetString null", [](IzelObject* o) { return o->SetString(kName, nullptr); }, E_POINTER},
      {"SetStringArray null array on an I32",
       [](IzelObject* o) { return o->SetStringArray(kCount, 2, nullptr); }, ZEL_E_TYPEMISMATCH},
      {"SetStringArray null array",
       [](IzelObject* o) { return o->SetStringArray(kTags, 2, nullptr); }, E_POINTER},
      {"SetStringArray null element",
       [&](IzelObject* o) { return o->SetStringArray(kTags, 2, with_null); }, E_POINTER},
      {"SetI32Array null array on a string",
       [](IzelObject* o) { return o->SetI32Array(kName, 1, nullptr); }, ZEL_E_TYPEMISMATCH},
      {"GetI32Array null array on a string",
       [&](IzelObject* o) { return o->GetI32Array(kName, 1, nullptr, &n); }, ZEL_E_TYPEMISMATCH},
      {"GetStringArray null array",
       [&](IzelObject* o) { return o->GetStringArray(kTags, 1, nullptr, &n); }, E_POINTER},
  };
  ComPtr<ZelXmlObject> pump = storage_->NewObject(pump_.Get());
  // The records as they are (EnumAttributes of a class would make them all).
  struct Holder {
    const char* name;
    IzelObject* object;
    const zelxml::ValueList* records;
  };
  const Holder holders[] = {{"class", pump_.Get(), &pump_->Values()},
                            {"object", pump.Get(), &pump->Values()}};
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.name);
    ASSERT_TRUE(holder.records->empty());
    for (const Case& c : kBeforeLookup) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.call(holder.object), c.expected);
    }
    EXPECT_TRUE(holder.records->empty());
    for (const Case& c : kOnTheRecord) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.call(holder.object), c.expected);
    }
  }
}

}  // namespace
