/*
 * Drives ZelXmlObject through the IzelObject interface, with two classes kept in a storage double
 * instead of a real file. The fixture builds a base class with one attribute and a derived class
 * with four more, and objects of the derived class then have values read, set, copied and owned.
 * Two states matter throughout: the class an object was made from, which supplies attributes and
 * starting values, and its home class, which a class-level reference gives it and which decides
 * access and dirty marks. Several tests drop the classes and the storage early to show what an
 * object can still do alone. One table runs the same calls against a class and an object and
 * compares their statuses.
 */
#include "model/object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/class.h"
#include "tests/model/model_helpers.h"
#include "tests/model/storage_double.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zeltest::AttributeIds;
using zeltest::Take;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlObject;
using Ids = std::vector<ULONG>;

// Attribute ids of the fixture's classes.
constexpr ULONG kFlow = 1;   // I32, of the base class
constexpr ULONG kName = 2;   // string
constexpr ULONG kPart = 3;   // reference
constexpr ULONG kParts = 4;  // reference array
constexpr ULONG kTags = 5;   // string array

// The test framework builds a new fixture for each test, so class values, dirty flags and external
// marks set by one test do not reach the next.
class ObjectTest : public zeltest::ModuleTest {
 protected:
  // Machine has to exist before Pump, which takes it as its base. Flow is defined on the base
  // alone, so a test that uses kFlow on a pump also covers the walk up the base chain.
  ObjectTest() {
    base_ = storage_->Define(u"Machine");
    Define(base_.Get(), kFlow, u"Flow", zelI32Type);
    pump_ = storage_->Define(u"Pump", base_.Get());
    Define(pump_.Get(), kName, u"Name", zelStringType);
    Define(pump_.Get(), kPart, u"Part", zelReferenceType);
    Define(pump_.Get(), kParts, u"Parts", zelReferenceArrayType);
    Define(pump_.Get(), kTags, u"Tags", zelStringArrayType);
  }

  // Lets go of the classes and the storage before the base fixture's own teardown. As plain
  // members they would otherwise last until the fixture is destroyed, which is after that
  // teardown.
  void TearDown() override {
    base_ = nullptr;
    pump_ = nullptr;
    storage_.reset();
    zeltest::ModuleTest::TearDown();
  }

  // A refusal is a fatal failure inside DefineDynamic, but that only leaves the helper: the
  // constructor goes on with the next attribute and the test is reported as failed.
  static void Define(ZelXmlClass* clazz, ULONG aid, const char16_t* name, zelAttributeType type) {
    zeltest::DefineDynamic(clazz, aid, name, type);
  }

  // The object is in the storage but has no home class; it gets one only when a class's reference
  // value names it.
  ComPtr<ZelXmlObject> NewPump() { return storage_->NewObject(pump_.Get()); }

  // Declared before the class pointers, so it is ready when the constructor body defines the
  // classes, and any pointers still set would be released before it.
  std::unique_ptr<zeltest::StorageDouble> storage_ = std::make_unique<zeltest::StorageDouble>();
  ComPtr<ZelXmlClass> base_;
  ComPtr<ZelXmlClass> pump_;
};

TEST_F(ObjectTest, ValuesAreMadeOnFirstUseForAttributesOfTheBaseChain) {
  ComPtr<ZelXmlObject> pump = NewPump();
  EXPECT_EQ(pump->SetString(kName, u"P-1"), S_OK);
  // Starts at 9 so that the 0 expected below can only have been written by GetI32.
  LONG flow = 9;
  EXPECT_EQ(pump->GetI32(kFlow, &flow), S_OK);
  EXPECT_EQ(flow, 0);
  // Neither Pump nor Machine defines 77, so the search of the base chain ends without a match. It
  // leaves no record behind either, as the id list below shows.
  EXPECT_EQ(pump->GetI32(77, &flow), ZEL_E_ATTRIBUTENOTDEFINED);
  // The copies of the class's values first, then the value made on use.
  EXPECT_EQ(AttributeIds(pump.Get()), (Ids{kName, kPart, kParts, kTags, kFlow}));
}

TEST_F(ObjectTest, NewObjectStartsWithCopiesOfTheClassValues) {
  // Sets a value on Pump for an attribute that only Machine defines. From then on Pump has a
  // class-level value for it, and new pumps start with 7 instead of the 0 made on first use.
  ASSERT_EQ(pump_->SetI32(kFlow, 7), S_OK);
  // The text mixes characters that XML has to escape, a letter outside ASCII and a character that
  // takes two UTF-16 units, so a copy that cuts or converts the text would show.
  ASSERT_EQ(pump_->SetString(kName, u"a<b & \u00E9\U0001F600"), S_OK);
  ComPtr<ZelXmlObject> pump = NewPump();
  LONG flow = 0;
  EXPECT_EQ(pump->GetI32(kFlow, &flow), S_OK);
  EXPECT_EQ(flow, 7);
  LPOLESTR name = nullptr;
  EXPECT_EQ(pump->GetString(kName, &name), S_OK);
  EXPECT_EQ(Take(name), u"a<b & \u00E9\U0001F600");
  // The copies are the object's own.
  ASSERT_EQ(pump->SetI32(kFlow, 8), S_OK);
  EXPECT_EQ(pump_->GetI32(kFlow, &flow), S_OK);
  EXPECT_EQ(flow, 7);
}

// Both objects are pumps, so their class is the same; only owned has a home class, because a
// class-level value of Pump names it. The marks must follow the home and not the class.
TEST_F(ObjectTest, ChangesMarkTheHomeClassAndItsStorageOnly) {
  ComPtr<ZelXmlObject> loose = NewPump();
  ComPtr<ZelXmlObject> owned = NewPump();
  ASSERT_EQ(pump_->SetReference(kPart, owned.Get()), S_OK);
  // Defining attributes and setting the reference have already marked things as changed, so both
  // flags are cleared to make the next mark visible.
  pump_->MarkDirty(false);
  storage_->dirty = false;
  EXPECT_EQ(loose->SetI32(kFlow, 3), S_OK);
  EXPECT_EQ(pump_->IsDirty(), S_FALSE);
  EXPECT_FALSE(storage_->dirty);
  EXPECT_EQ(owned->SetI32(kFlow, 3), S_OK);
  EXPECT_EQ(pump_->IsDirty(), S_OK);
  EXPECT_TRUE(storage_->dirty);
  // A refused change marks nothing.
  pump_->MarkDirty(false);
  storage_->dirty = false;
  // Flow is an I32, so the U32 setter is refused even though 3 would fit either type.
  EXPECT_EQ(owned->SetU32(kFlow, 3), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(pump_->IsDirty(), S_FALSE);
  EXPECT_FALSE(storage_->dirty);
}

TEST_F(ObjectTest, IdentityClassAndAccess) {
  ComPtr<ZelXmlObject> pump = NewPump();
  GUID id = GUID_NULL;
  EXPECT_EQ(pump->GetID(&id), S_OK);
  EXPECT_EQ(id, pump->ObjectId());
  EXPECT_FALSE(IsNullGuid(id));
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(pump->GetClass(clazz.Out()), S_OK);
  // Both sides are brought to IzelObject pointers so that the comparison is between addresses of
  // the same interface.
  EXPECT_EQ(static_cast<IzelObject*>(clazz.Get()), static_cast<IzelObject*>(pump_.Get()));
  EXPECT_EQ(pump->IsType(0, nullptr, nullptr), E_NOTIMPL);

  ULONG access = 0;
  EXPECT_EQ(pump->GetAccess(&access), S_OK);
  EXPECT_EQ(access, kZelAccessReadWrite);
  // Access comes from the home class: without one the pump is read-write, and once an external
  // class owns it the same pump becomes read-only. Id 1 here belongs to Library alone and has
  // nothing to do with kFlow.
  ComPtr<ZelXmlClass> external = storage_->Define(u"Library");
  Define(external.Get(), 1, u"Part", zelReferenceType);
  external->MarkExternal();
  // The external mark does not stop the class from taking a reference itself; it only changes what
  // the owned object reports.
  ASSERT_EQ(external->SetReference(1, pump.Get()), S_OK);
  EXPECT_EQ(pump->GetAccess(&access), S_OK);
  EXPECT_EQ(access, kZelAccessRead);

  ComPtr<IzelStorage> storage;
  EXPECT_EQ(pump->GetStorage(storage.Out()), E_NOINTERFACE);  // the double's answer
  ComPtr<ZelXmlObject> copy;
  // A copy enters no storage, so the status differs from the one above, where the object had a
  // storage that answered for itself.
  ASSERT_EQ(pump->CopyObject(nullptr, &copy), S_OK);
  EXPECT_EQ(copy->GetStorage(storage.Out()), E_FAIL);  // in no storage
}

TEST_F(ObjectTest, OnlyModuleObjectsAnswerThePrivateId) {
  ComPtr<ZelXmlObject> pump = NewPump();
  ComPtr<IzelObject> as_interface(pump.Get());
  ComPtr<ZelXmlObject> found;
  EXPECT_EQ(zelxml::QueryModuleObject(as_interface.Get(), &found), S_OK);
  EXPECT_EQ(found.Get(), pump.Get());
  // A class is also an IzelObject, yet it is refused as an argument of the wrong kind, while a
  // null pointer has a status of its own.
  EXPECT_EQ(zelxml::QueryModuleObject(pump_.Get(), &found), E_INVALIDARG);
  EXPECT_EQ(zelxml::QueryModuleObject(nullptr, &found), E_POINTER);
}

TEST_F(ObjectTest, CopyIsDeepAndHasANewId) {
  ComPtr<ZelXmlObject> pump = NewPump();
  ComPtr<ZelXmlObject> part = NewPump();
  ASSERT_EQ(part->SetString(kName, u"seal"), S_OK);
  // The part has no home class here, so the pump's value is what names it. Copying has to make a
  // new part as well, or the copy and the pump would name the same one.
  ASSERT_EQ(pump->SetReference(kPart, part.Get()), S_OK);
  const LPCOLESTR kTagTexts[] = {u"x", u"y"};
  ASSERT_EQ(pump->SetStringArray(kTags, 2, kTagTexts), S_OK);

  ComPtr<ZelXmlObject> copy;
  ASSERT_EQ(pump->CopyObject(nullptr, &copy), S_OK);
  EXPECT_NE(copy->ObjectId(), pump->ObjectId());
  EXPECT_EQ(copy->Class(), pump_.Get());
  EXPECT_EQ(copy->HomeClass(), nullptr);
  // The copy belongs to nobody until a caller places it: it keeps its class but has neither a home
  // nor a place in the storage.
  EXPECT_FALSE(storage_->Holds(copy.Get()));
  ComPtr<IzelObject> copied_part;
  ASSERT_EQ(copy->GetReference(kPart, copied_part.Out()), S_OK);
  ASSERT_TRUE(copied_part);
  EXPECT_NE(copied_part.Get(), static_cast<IzelObject*>(part.Get()));
  LPOLESTR name = nullptr;
  EXPECT_EQ(copied_part->GetString(kName, &name), S_OK);
  EXPECT_EQ(Take(name), u"seal");
  ULONG fetched = 0;
  // A count of 0 with no buffer only asks for the length, so no strings are handed out that would
  // need freeing.
  EXPECT_EQ(copy->GetStringArray(kTags, 0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
}

// Objects of a class filled in the same order share one shape of their
// values (copies included), and a new object's copies of the class's values
// lie in its own block, right after it.
TEST_F(ObjectTest, ObjectsOfAClassShareTheShapeOfTheirValues) {
  // Nothing is set on either object after it is made, so both have their values in the order in
  // which the class's values were copied.
  ComPtr<ZelXmlObject> first = NewPump();
  ComPtr<ZelXmlObject> second = NewPump();
  ASSERT_TRUE(first && second);
  ComPtr<ZelXmlObject> copy;
  ASSERT_EQ(first->CopyObject(nullptr, &copy), S_OK);
  EXPECT_EQ(&first->Values().Shape(), &second->Values().Shape());
  EXPECT_EQ(&copy->Values().Shape(), &first->Values().Shape());
  for (const ZelXmlObject* object : {first.Get(), second.Get(), copy.Get()}) {
    // The block is the object followed by the payload of its values, so a valid place lies from
    // the end of ZelXmlObject up to, but not including, PayloadBytes further on. Byte pointers
    // keep that arithmetic in bytes.
    const auto* block_end = reinterpret_cast<const std::byte*>(object) + sizeof(ZelXmlObject);
    for (const auto& record : object->Values()) {
      const auto* place = static_cast<const std::byte*>(record->Place());
      EXPECT_GE(place, block_end);
      EXPECT_LT(place, block_end + object->Values().PayloadBytes());
    }
  }
  // The shape lives on with the objects once the class has gone.
  const zelxml::ValueShape* shape = &first->Values().Shape();
  base_ = nullptr;
  pump_ = nullptr;
  storage_.reset();
  EXPECT_EQ(&first->Values().Shape(), shape);
  // kFlow is missing because nobody read or set it on this object, so no value was ever made for
  // it.
  EXPECT_EQ(AttributeIds(first.Get()), (Ids{kName, kPart, kParts, kTags}));
}

TEST_F(ObjectTest, ObjectOutlivesItsClassAndStorage) {
  ComPtr<ZelXmlObject> pump = NewPump();
  // Gives the pump its own Flow value while the class can still say what the attribute is; the
  // reads after the class has gone depend on it.
  ASSERT_EQ(pump->SetI32(kFlow, 4), S_OK);
  ASSERT_EQ(pump_->SetReference(kPart, pump.Get()), S_OK);
  // Defined after the pump was made, so the pump has no value for attribute 6. That separates a
  // value already held, which stays readable, from one that would have to be made now.
  Define(pump_.Get(), 6, u"Late", zelI32Type);
  base_ = nullptr;
  pump_ = nullptr;
  storage_.reset();
  EXPECT_EQ(pump->HomeClass(), nullptr);
  LONG flow = 0;
  EXPECT_EQ(pump->GetI32(kFlow, &flow), S_OK);  // a value it has
  EXPECT_EQ(flow, 4);
  EXPECT_EQ(pump->GetI32(6, &flow), E_FAIL);  // needs the class to make a value
  ComPtr<IzelClass> clazz;
  EXPECT_EQ(pump->GetClass(clazz.Out()), E_FAIL);
  EXPECT_EQ(pump->IsType(0, nullptr, nullptr), E_FAIL);
  ComPtr<IzelStorage> storage;
  EXPECT_EQ(pump->GetStorage(storage.Out()), E_FAIL);
  ULONG access = 0;
  EXPECT_EQ(pump->GetAccess(&access), S_OK);
  // With its home class gone the object is back to the read-write access of an object without a
  // home.
  EXPECT_EQ(access, kZelAccessReadWrite);
  ComPtr<ZelXmlObject> copy;
  EXPECT_EQ(pump->CopyObject(nullptr, &copy), E_FAIL);
  // A change still succeeds with neither a home class nor a storage left to mark.
  EXPECT_EQ(pump->SetI32(kFlow, 5), S_OK);
}

// The IzelObject operations of a class and of an object on null pointers,
// unknown ids, type mismatches and unsupported calls. kFlow is an I32.
TEST_F(ObjectTest, ObjectOperationStatuses) {
  // One call with the status expected from each kind of holder. The two differ in places: Commit
  // with null is E_FAIL on a class and E_POINTER on an object, and Revert succeeds only on the
  // class.
  struct Case {
    const char* name;
    std::function<HRESULT(IzelObject*)> call;
    HRESULT on_class;
    HRESULT on_object;
  };
  // The lambdas capture these by reference and share them, so they have to outlive the loops
  // below. Only the statuses are compared, not what is written here.
  LONG i32 = 0;
  ULONG u32 = 0;
  double f64 = 0;
  GUID guid = GUID_NULL;
  LPOLESTR text = nullptr;
  ULONG n = 0;
  IzelObject* none = nullptr;
  // The rows also fix which check comes first. GetU32 on the I32 attribute with a null pointer
  // gives E_POINTER, while the same call with a valid pointer gives ZEL_E_TYPEMISMATCH.
  const Case kCases[] = {
      // Null pointers.
      {"GetID", [](IzelObject* o) { return o->GetID(nullptr); }, E_POINTER, E_POINTER},
      {"GetClass", [](IzelObject* o) { return o->GetClass(nullptr); }, E_POINTER, E_POINTER},
      {"Check", [](IzelObject* o) { return o->Check(nullptr); }, E_NOTIMPL, E_POINTER},
      // A class of a storage without a file has no file to commit to.
      {"Commit", [](IzelObject* o) { return o->Commit(nullptr); }, E_FAIL, E_POINTER},
      {"EnumAttributes", [](IzelObject* o) { return o->EnumAttributes(nullptr); }, E_POINTER,
       E_POINTER},
      {"GetI32", [](IzelObject* o) { return o->GetI32(kFlow, nullptr); }, E_POINTER, E_POINTER},
      {"GetU32", [](IzelObject* o) { return o->GetU32(kFlow, nullptr); }, E_POINTER, E_POINTER},
      {"GetF64", [](IzelObject* o) { return o->GetF64(kFlow, nullptr); }, E_POINTER, E_POINTER},
      {"GetString", [](IzelObject* o) { return o->GetString(kFlow, nullptr); }, E_POINTER,
       E_POINTER},
      {"GetGuid", [](IzelObject* o) { return o->GetGuid(kFlow, nullptr); }, E_POINTER, E_POINTER},
      {"GetBlob", [](IzelObject* o) { return o->GetBlob(kFlow, nullptr); }, E_POINTER, E_POINTER},
      {"GetReference", [](IzelObject* o) { return o->GetReference(kFlow, nullptr); }, E_POINTER,
       E_POINTER},
      {"GetStringArray",
       [](IzelObject* o) { return o->GetStringArray(kTags, 0, nullptr, nullptr); }, E_POINTER,
       E_POINTER},
      {"GetReferenceArray",
       [](IzelObject* o) { return o->GetReferenceArray(kParts, 0, nullptr, nullptr); }, E_POINTER,
       E_POINTER},
      {"GetReferenceArray buffer",
       [&](IzelObject* o) { return o->GetReferenceArray(kParts, 1, nullptr, &n); }, E_POINTER,
       E_POINTER},
      {"SetReferenceArray", [](IzelObject* o) { return o->SetReferenceArray(kParts, 1, nullptr); },
       E_INVALIDARG, E_INVALIDARG},
      {"AddToReferenceArray", [](IzelObject* o) { return o->AddToReferenceArray(kParts, nullptr); },
       E_POINTER, E_POINTER},
      {"RemoveFromReferenceArray",
       [](IzelObject* o) { return o->RemoveFromReferenceArray(kParts, nullptr); }, E_POINTER,
       E_POINTER},
      {"GetReferenceArrayAsEnum",
       [](IzelObject* o) { return o->GetReferenceArrayAsEnum(nullptr, kParts, nullptr); },
       E_POINTER, E_NOTIMPL},
      {"Clone", [](IzelObject* o) { return o->Clone(FALSE, nullptr); }, E_POINTER, E_NOTIMPL},
      {"GetAccess", [](IzelObject* o) { return o->GetAccess(nullptr); }, E_POINTER, E_POINTER},
      {"GetStorage", [](IzelObject* o) { return o->GetStorage(nullptr); }, E_POINTER, E_POINTER},
      // Unknown attribute.
      {"SetI32 unknown", [](IzelObject* o) { return o->SetI32(99, 1); }, ZEL_E_ATTRIBUTENOTDEFINED,
       ZEL_E_ATTRIBUTENOTDEFINED},
      {"GetF64 unknown", [&](IzelObject* o) { return o->GetF64(99, &f64); },
       ZEL_E_ATTRIBUTENOTDEFINED, ZEL_E_ATTRIBUTENOTDEFINED},
      {"SetReference unknown", [&](IzelObject* o) { return o->SetReference(99, none); },
       ZEL_E_ATTRIBUTENOTDEFINED, ZEL_E_ATTRIBUTENOTDEFINED},
      {"GetReferenceArray unknown",
       [&](IzelObject* o) { return o->GetReferenceArray(99, 0, nullptr, &n); },
       ZEL_E_ATTRIBUTENOTDEFINED, ZEL_E_ATTRIBUTENOTDEFINED},
      {"GetStringArray unknown",
       [&](IzelObject* o) { return o->GetStringArray(99, 0, nullptr, &n); },
       ZEL_E_ATTRIBUTENOTDEFINED, ZEL_E_ATTRIBUTENOTDEFINED},
      // Type mismatches against the I32 attribute.
      {"SetU32", [](IzelObject* o) { return o->SetU32(kFlow, 1); }, ZEL_E_TYPEMISMATCH,
       ZEL_E_TYPEMISMATCH},
      {"SetF64", [](IzelObject* o) { return o->SetF64(kFlow, 1); }, ZEL_E_TYPEMISMATCH,
       ZEL_E_TYPEMISMATCH},
      {"SetString", [](IzelObject* o) { return o->SetString(kFlow, u"1"); }, ZEL_E_TYPEMISMATCH,
       ZEL_E_TYPEMISMATCH},
      {"SetGuid", [](IzelObject* o) { return o->SetGuid(kFlow, GUID_NULL); }, ZEL_E_TYPEMISMATCH,
       ZEL_E_TYPEMISMATCH},
      {"SetBlob", [](IzelObject* o) { return o->SetBlob(kFlow, nullptr); }, ZEL_E_TYPEMISMATCH,
       ZEL_E_TYPEMISMATCH},
      {"SetReference", [&](IzelObject* o) { return o->SetReference(kFlow, none); },
       ZEL_E_TYPEMISMATCH, ZEL_E_TYPEMISMATCH},
      {"SetI32Array", [](IzelObject* o) { return o->SetI32Array(kFlow, 0, nullptr); },
       ZEL_E_TYPEMISMATCH, ZEL_E_TYPEMISMATCH},
      {"SetReferenceArray I32",
       [](IzelObject* o) { return o->SetReferenceArray(kFlow, 0, nullptr); }, ZEL_E_TYPEMISMATCH,
       ZEL_E_TYPEMISMATCH},
      {"GetU32", [&](IzelObject* o) { return o->GetU32(kFlow, &u32); }, ZEL_E_TYPEMISMATCH,
       ZEL_E_TYPEMISMATCH},
      {"GetGuid", [&](IzelObject* o) { return o->GetGuid(kFlow, &guid); }, ZEL_E_TYPEMISMATCH,
       ZEL_E_TYPEMISMATCH},
      {"GetString", [&](IzelObject* o) { return o->GetString(kFlow, &text); }, ZEL_E_TYPEMISMATCH,
       ZEL_E_TYPEMISMATCH},
      {"GetReference",
       [&](IzelObject* o) {
         // A local smart pointer, so a reference handed out against expectation would be released
         // when the lambda returns.
         ComPtr<IzelObject> r;
         return o->GetReference(kFlow, r.Out());
       },
       ZEL_E_TYPEMISMATCH, ZEL_E_TYPEMISMATCH},
      {"GetI32Array", [&](IzelObject* o) { return o->GetI32Array(kFlow, 0, nullptr, &n); },
       ZEL_E_TYPEMISMATCH, ZEL_E_TYPEMISMATCH},
      {"GetReferenceArray I32",
       [&](IzelObject* o) { return o->GetReferenceArray(kFlow, 0, nullptr, &n); },
       ZEL_E_TYPEMISMATCH, ZEL_E_TYPEMISMATCH},
      {"GetI32 of a string", [&](IzelObject* o) { return o->GetI32(kName, &i32); },
       ZEL_E_TYPEMISMATCH, ZEL_E_TYPEMISMATCH},
      // Unsupported.
      {"IsType", [](IzelObject* o) { return o->IsType(0, nullptr, nullptr); }, E_NOTIMPL,
       E_NOTIMPL},
      {"Revert", [](IzelObject* o) { return o->Revert(); }, S_OK, E_NOTIMPL},
      {"SetAccess", [](IzelObject* o) { return o->SetAccess(1); }, E_NOTIMPL, E_NOTIMPL},
      {"AddToReferenceArray", [](IzelObject* o) { return o->AddToReferenceArray(kParts, o); },
       E_NOTIMPL, E_NOTIMPL},
      {"Clone",
       [](IzelObject* o) {
         // With a place for the result both holders answer E_NOTIMPL, whereas a null pointer makes
         // the class answer E_POINTER first.
         ComPtr<IzelObject> c;
         return o->Clone(FALSE, c.Out());
       },
       E_NOTIMPL, E_NOTIMPL},
  };
  ComPtr<ZelXmlObject> pump = NewPump();
  // The class has to stay first: the loop tells the two kinds apart by comparing with the first
  // element.
  IzelObject* holders[] = {pump_.Get(), pump.Get()};
  for (IzelObject* holder : holders) {
    const bool is_class = holder == holders[0];
    SCOPED_TRACE(is_class ? "class" : "object");
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.call(holder), is_class ? c.on_class : c.on_object);
    }
    // Refused calls before the lookup made no records.
    Ids ids = AttributeIds(holder);
    // 99 is the id used by the rows for an unknown attribute. A lookup that made a record before
    // it checked the definition would leave that id here.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 99u), 0);
  }
  // A non-null pattern that is never followed: finding null afterwards proves that Check clears
  // the result even though it fails.
  IzelError* error = reinterpret_cast<IzelError*>(0x1);
  EXPECT_EQ(pump->Check(&error), E_NOTIMPL);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
