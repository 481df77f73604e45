// ZelXmlTemporaryClass and ZelXmlTemporaryMetaAttribute: what a class learns
// from its objects, how it hands that out, its interfaces and its fixed
// statuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "tests/temporary/temporary_test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using TemporaryClassTest = TemporaryTest;

// Fixture makes an object of this class before it asks for the class, and nothing here defines the
// class by any other step.
const GUID kClass = Guid("a0000000-0000-0000-0000-00000000000a");

// The storage is declared first because the constructor body uses it, and members are destroyed in
// reverse order, so the class and the object let go of their references before the storage pointer
// does.
struct Fixture {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object;
  ComPtr<IzelClass> clazz;

  // A constructor cannot use ASSERT_*, which returns from the enclosing function with a value
  // expression, so the checks are EXPECT_*. A failure is recorded but the test body still runs,
  // possibly with a null object or class.
  Fixture() {
    EXPECT_EQ(storage->CreateInstance(kClass, FALSE, object.Out()), S_OK);
    EXPECT_EQ(storage->GetClass(kClass, clazz.Out()), S_OK);
  }
};

// Two objects of one class teach it attributes in the order 30, 10, 20, 30. The expected list 10,
// 20, 30 shows that the ids are merged across objects, sorted rather than kept in arrival order,
// and that setting 30 a second time adds no second entry.
TEST_F(TemporaryClassTest, HandsOutLearntAttributesInAscendingOrder) {
  Fixture f;
  ComPtr<IzelObject> other;
  ASSERT_EQ(f.storage->CreateInstance(kClass, FALSE, other.Out()), S_OK);
  ASSERT_EQ(f.object->SetI32(30, 1), S_OK);
  ASSERT_EQ(other->SetF64(10, 1), S_OK);
  ASSERT_EQ(f.object->SetString(20, u"x"), S_OK);
  ASSERT_EQ(other->SetI32(30, 2), S_OK);

  ComPtr<IzelEnumAttributeID> metas, attributes;
  ASSERT_EQ(f.clazz->EnumMetaAttributes(metas.Out()), S_OK);
  ASSERT_EQ(f.clazz->EnumAttributes(attributes.Out()), S_OK);
  EXPECT_EQ(AllIds(metas.Get()), (std::vector<ULONG>{10, 20, 30}));
  EXPECT_EQ(AllIds(attributes.Get()), (std::vector<ULONG>{10, 20, 30}));
  EXPECT_EQ(f.clazz->EnumMetaAttributes(nullptr), E_POINTER);
  EXPECT_EQ(f.clazz->EnumAttributes(nullptr), E_POINTER);

  ComPtr<IzelMetaAttribute> meta;
  ASSERT_EQ(f.clazz->GetMetaAttribute(10, meta.Out()), S_OK);
  ULONG id = 0;
  // The type and the storage kind start at values other than the expected zelF64Type and
  // zelDynamicStorage, so a getter that returned S_OK without writing would fail the comparison.
  zelAttributeType type = zelUnspecifiedType;
  zelAttributeStorage kind = zelStaticStorage;
  EXPECT_EQ(meta->GetID(&id), S_OK);
  EXPECT_EQ(id, 10u);
  EXPECT_EQ(meta->GetType(&type), S_OK);
  EXPECT_EQ(type, zelF64Type);
  EXPECT_EQ(meta->GetStorage(&kind), S_OK);
  EXPECT_EQ(kind, zelDynamicStorage);
  // A made-up address that is only compared, never followed. It shows that GetName leaves its out
  // argument untouched, where a null start could not be told from a cleared one.
  LPOLESTR name = reinterpret_cast<LPOLESTR>(std::uintptr_t{0x5E5E});
  EXPECT_EQ(meta->GetName(&name), E_NOTIMPL);
  EXPECT_EQ(name, reinterpret_cast<LPOLESTR>(std::uintptr_t{0x5E5E}));
  EXPECT_EQ(meta->GetID(nullptr), E_POINTER);
  EXPECT_EQ(meta->GetType(nullptr), E_POINTER);
  EXPECT_EQ(meta->GetStorage(nullptr), E_POINTER);

  // The id 11 lies between the learnt 10 and 20, so a search that settled for a neighbour would be
  // caught. The pointer held attribute 10 until now and must be null after the failed lookup, not
  // still hold the earlier result.
  EXPECT_EQ(f.clazz->GetMetaAttribute(11, meta.Out()), ZEL_E_ATTRIBUTENOTDEFINED);
  EXPECT_EQ(meta.Get(), nullptr);
  EXPECT_EQ(f.clazz->GetMetaAttribute(10, nullptr), E_POINTER);
}

TEST_F(TemporaryClassTest, AnswersItsInterfacesWithOnePointer) {
  Fixture f;
  ComPtr<IUnknown> identity;
  ComPtr<IzelObject> as_object;
  ASSERT_EQ(f.clazz->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  ASSERT_EQ(f.clazz->QueryInterface(IID_IzelObject, as_object.OutVoid()), S_OK);
  // The pointers have different interface types, so they are compared as void*. That compares the
  // raw addresses with no conversion between the types that could adjust one of them.
  EXPECT_EQ(static_cast<void*>(identity.Get()), static_cast<void*>(f.clazz.Get()));
  EXPECT_EQ(static_cast<void*>(as_object.Get()), static_cast<void*>(f.clazz.Get()));
  ComPtr<IUnknown> refused;
  EXPECT_EQ(f.clazz->QueryInterface(IID_IzelClassEx, refused.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(f.object->QueryInterface(IID_IzelClass, refused.OutVoid()), E_NOINTERFACE);

  // The class has learnt nothing yet, and a meta-attribute can be had only for a learnt id, so the
  // object sets attribute 1 before the lookup.
  ASSERT_EQ(f.object->SetI32(1, 1), S_OK);
  ComPtr<IzelMetaAttribute> meta;
  ASSERT_EQ(f.clazz->GetMetaAttribute(1, meta.Out()), S_OK);
  EXPECT_EQ(meta->QueryInterface(IID_IzelMetaAttributeEx, refused.OutVoid()), E_NOINTERFACE);

  GUID id = GUID_NULL;
  EXPECT_EQ(f.clazz->GetID(&id), S_OK);
  EXPECT_EQ(id, kClass);
  EXPECT_EQ(f.clazz->GetID(nullptr), E_POINTER);
  // Asked for its class, a class answers with itself, and asked for its storage it gives the very
  // pointer the fixture holds, not another object that stands for the same storage.
  ComPtr<IzelClass> itself;
  EXPECT_EQ(f.clazz->GetClass(itself.Out()), S_OK);
  EXPECT_EQ(itself.Get(), f.clazz.Get());
  EXPECT_EQ(f.clazz->GetClass(nullptr), E_POINTER);
  ComPtr<IzelStorage> storage;
  EXPECT_EQ(f.clazz->GetStorage(storage.Out()), S_OK);
  EXPECT_EQ(storage.Get(), f.storage.Get());
  EXPECT_EQ(f.clazz->GetStorage(nullptr), E_POINTER);
}

// All calls share one set of out variables, filled with marks beforehand and checked once after
// the loop. A call that writes to one of them is therefore noticed at the end, while a wrong
// status is reported at once under the name of its case.
TEST_F(TemporaryClassTest, EveryOtherOperationIsNotImplementedAndLeavesOutsAlone) {
  Fixture f;
  // The pointer marks are not addresses of real objects. They may only be compared, so these out
  // variables must stay raw pointers: a ComPtr would call Release on the mark when it goes out of
  // scope.
  const auto kMark = std::uintptr_t{0x5E5E};
  LONG i32 = 7;
  ULONG u32 = 7;
  double f64 = 7;
  GUID guid = kClass;
  LPOLESTR text = reinterpret_cast<LPOLESTR>(kMark);
  IzelObject* object = reinterpret_cast<IzelObject*>(kMark);
  IzelClass* base = reinterpret_cast<IzelClass*>(kMark);
  IzelBlob* blob = reinterpret_cast<IzelBlob*>(kMark);
  IzelError* error = reinterpret_cast<IzelError*>(kMark);
  IzelEnumID* refs = reinterpret_cast<IzelEnumID*>(kMark);
  ULONG fetched = 7;
  LONG i32s[1] = {7};
  const LPCOLESTR strings[] = {u"s"};
  IzelObject* objects[] = {f.object.Get()};
  // A borrowed pointer without a reference of its own, valid because the fixture outlives the
  // table of calls.
  IzelClass* clazz = f.clazz.Get();
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
  };
  // The lambdas capture by reference, so they read and write the variables above at the time of
  // the call. The table must not outlive this scope, and a new case with an out argument needs its
  // variable marked above and compared below.
  const Case cases[] = {
      {"IsType", [&] { return clazz->IsType(1, &kClass, &u32); }},
      {"Check", [&] { return clazz->Check(&error); }},
      {"Commit", [&] { return clazz->Commit(&error); }},
      {"Revert", [&] { return clazz->Revert(); }},
      {"SetI32", [&] { return clazz->SetI32(1, 1); }},
      {"SetU32", [&] { return clazz->SetU32(1, 1); }},
      {"SetF64", [&] { return clazz->SetF64(1, 1); }},
      {"SetString", [&] { return clazz->SetString(1, u"s"); }},
      {"SetReference", [&] { return clazz->SetReference(1, f.object.Get()); }},
      {"SetGuid", [&] { return clazz->SetGuid(1, kClass); }},
      {"SetBlob", [&] { return clazz->SetBlob(1, nullptr); }},
      {"SetI32Array", [&] { return clazz->SetI32Array(1, 1, i32s); }},
      {"SetU32Array", [&] { return clazz->SetU32Array(1, 1, &u32); }},
      {"SetF64Array", [&] { return clazz->SetF64Array(1, 1, &f64); }},
      {"SetStringArray", [&] { return clazz->SetStringArray(1, 1, strings); }},
      {"SetReferenceArray", [&] { return clazz->SetReferenceArray(1, 1, objects); }},
      {"SetGuidArray", [&] { return clazz->SetGuidArray(1, 1, &guid); }},
      {"GetI32", [&] { return clazz->GetI32(1, &i32); }},
      {"GetU32", [&] { return clazz->GetU32(1, &u32); }},
      {"GetF64", [&] { return clazz->GetF64(1, &f64); }},
      {"GetString", [&] { return clazz->GetString(1, &text); }},
      {"GetReference", [&] { return clazz->GetReference(1, &object); }},
      {"GetGuid", [&] { return clazz->GetGuid(1, &guid); }},
      {"GetBlob", [&] { return clazz->GetBlob(1, &blob); }},
      {"GetI32Array", [&] { return clazz->GetI32Array(1, 1, i32s, &fetched); }},
      {"GetU32Array", [&] { return clazz->GetU32Array(1, 1, &u32, &fetched); }},
      {"GetF64Array", [&] { return clazz->GetF64Array(1, 1, &f64, &fetched); }},
      {"GetStringArray", [&] { return clazz->GetStringArray(1, 1, &text, &fetched); }},
      {"GetReferenceArray", [&] { return clazz->GetReferenceArray(1, 1, &object, &fetched); }},
      {"GetGuidArray", [&] { return clazz->GetGuidArray(1, 1, &guid, &fetched); }},
      {"AddToReferenceArray", [&] { return clazz->AddToReferenceArray(1, f.object.Get()); }},
      {"RemoveFromReferenceArray",
       [&] { return clazz->RemoveFromReferenceArray(1, f.object.Get()); }},
      {"GetReferenceArrayAsEnum",
       [&] { return clazz->GetReferenceArrayAsEnum(nullptr, 1, &refs); }},
      {"Clone", [&] { return clazz->Clone(FALSE, &object); }},
      {"GetAccess", [&] { return clazz->GetAccess(&u32); }},
      {"SetAccess", [&] { return clazz->SetAccess(1); }},
      {"GetName", [&] { return clazz->GetName(&text); }},
      {"GetBaseClass", [&] { return clazz->GetBaseClass(&base); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), E_NOTIMPL);
  }
  EXPECT_EQ(i32, 7);
  EXPECT_EQ(u32, 7u);
  EXPECT_EQ(f64, 7);
  EXPECT_EQ(guid, kClass);
  EXPECT_EQ(text, reinterpret_cast<LPOLESTR>(kMark));
  EXPECT_EQ(object, reinterpret_cast<IzelObject*>(kMark));
  EXPECT_EQ(base, reinterpret_cast<IzelClass*>(kMark));
  EXPECT_EQ(blob, reinterpret_cast<IzelBlob*>(kMark));
  EXPECT_EQ(error, reinterpret_cast<IzelError*>(kMark));
  EXPECT_EQ(refs, reinterpret_cast<IzelEnumID*>(kMark));
  EXPECT_EQ(fetched, 7u);
  EXPECT_EQ(i32s[0], 7);
  // The fixture's object has no attribute set, so the list would be empty anyway unless one of the
  // refused setters had taught the class attribute 1.
  ComPtr<IzelEnumAttributeID> metas;
  ASSERT_EQ(clazz->EnumMetaAttributes(metas.Out()), S_OK);
  EXPECT_TRUE(AllIds(metas.Get()).empty()) << "the class learns nothing from its own setters";
}

}  // namespace
}  // namespace zeltest
