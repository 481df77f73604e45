// ZelXmlTemporaryObject: how it finds or adds value records and teaches its
// class, references resolved through the storage, the refusal of null
// pointers, and its fixed statuses. The value semantics of each type are
// those of model/value_operations.h and are tested there.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "comrt/runtime.h"
#include "tests/support/client_object.h"
#include "tests/support/test_support.h"
#include "tests/temporary/temporary_test_support.h"
#include "zelutils/zelutils.h"
#include "zelxml/reference_array_edit.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using TemporaryObjectTest = TemporaryTest;

const GUID kClass = Guid("a0000000-0000-0000-0000-00000000000a");

// The storage picks the id of the new object; tests that need it read it with IdOf. Tests that
// need a fixed id use AddObjectWithId instead.
ComPtr<IzelObject> NewObject(IzelStorage* storage, const GUID& clsid = kClass) {
  ComPtr<IzelObject> object;
  EXPECT_EQ(storage->CreateInstance(clsid, FALSE, object.Out()), S_OK);
  return object;
}

// Gives the ids in the order the object enumerates them, unsorted, so callers can check the order
// of the records as well as which exist.
std::vector<ULONG> AttributeIds(IzelObject* object) {
  ComPtr<IzelEnumAttributeID> ids;
  EXPECT_EQ(object->EnumAttributes(ids.Out()), S_OK);
  return ids ? AllIds(ids.Get()) : std::vector<ULONG>();
}

// Asks the class, not an object, which type it registered for aid. The two can differ, because an
// object's own record may have another type than the one its class learnt first.
zelAttributeType LearntType(IzelStorage* storage, ULONG aid) {
  ComPtr<IzelClass> clazz;
  EXPECT_EQ(storage->GetClass(kClass, clazz.Out()), S_OK);
  ComPtr<IzelMetaAttribute> meta;
  EXPECT_EQ(clazz->GetMetaAttribute(aid, meta.Out()), S_OK);
  // Remains -1 if the class does not know the attribute, so the caller's comparison works on a set
  // value after the failure is reported.
  zelAttributeType type = static_cast<zelAttributeType>(-1);
  if (meta) {
    EXPECT_EQ(meta->GetType(&type), S_OK);
  }
  return type;
}

GUID IdOf(IzelObject* object) {
  GUID id = GUID_NULL;
  EXPECT_EQ(object->GetID(&id), S_OK);
  return id;
}

TEST_F(TemporaryObjectTest, TheFirstRecordOfAnIdFixesItsTypeForThatObject) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object = NewObject(storage.Get());
  ASSERT_EQ(object->SetI32(5, 42), S_OK);
  LONG i32 = 0;
  EXPECT_EQ(object->GetI32(5, &i32), S_OK);
  EXPECT_EQ(i32, 42);
  // Starts at 9 so that the check after the mismatch shows the getter left the caller's variable
  // alone.
  ULONG u32 = 9;
  EXPECT_EQ(object->GetU32(5, &u32), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(u32, 9u);
  EXPECT_EQ(object->SetU32(5, 1), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(object->GetI32(5, &i32), S_OK);
  EXPECT_EQ(i32, 42);

  ASSERT_EQ(object->SetString(9, u"text"), S_OK);
  ASSERT_EQ(object->SetF64(2, 0.5), S_OK);
  // The records stand in the order they were made: 5, 9, 2. Sorted by id they would be 2, 5, 9.
  // The refused SetU32 on 5 added no second record.
  EXPECT_EQ(AttributeIds(object.Get()), (std::vector<ULONG>{5, 9, 2})) << "list order";
  std::u16string text;
  EXPECT_EQ(ReadString(object.Get(), 9, &text), S_OK);
  EXPECT_EQ(text, u"text");
}

TEST_F(TemporaryObjectTest, AGetterOnAMissingAttributeLeavesARecordNoSetterCanFill) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object = NewObject(storage.Get());
  LONG value = 0;
  // This getter is not a pure read: it adds a record of unspecified type for 6. That type is not
  // i32, so both this call and the SetI32 below end in a mismatch.
  EXPECT_EQ(object->GetI32(6, &value), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(AttributeIds(object.Get()), std::vector<ULONG>{6});
  EXPECT_EQ(object->SetI32(6, 1), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(LearntType(storage.Get(), 6), zelUnspecifiedType);

  // The blob operations test against an unspecified record and store nothing.
  EXPECT_EQ(object->SetBlob(8, nullptr), E_NOTIMPL);
  EXPECT_EQ(object->SetBlob(8, nullptr), E_NOTIMPL);
  IzelBlob* blob = nullptr;
  EXPECT_EQ(object->GetBlob(8, &blob), E_NOTIMPL);
  EXPECT_EQ(blob, nullptr);
  EXPECT_EQ(object->GetBlob(8, nullptr), E_POINTER);
  ASSERT_EQ(object->SetI32(10, 1), S_OK);
  EXPECT_EQ(object->SetBlob(10, nullptr), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(AttributeIds(object.Get()), (std::vector<ULONG>{6, 8, 10}));
}

TEST_F(TemporaryObjectTest, TheClassKeepsTheFirstTypeRegisteredForAnId) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> first = NewObject(storage.Get());
  ComPtr<IzelObject> second = NewObject(storage.Get());
  ASSERT_EQ(first->SetI32(7, 1), S_OK);
  // Types are checked against the object's own record, not against the class. So second may hold a
  // string under 7 while first holds an i32 there, and the class goes on reporting i32.
  ASSERT_EQ(second->SetString(7, u"seven"), S_OK);
  EXPECT_EQ(LearntType(storage.Get(), 7), zelI32Type);
  std::u16string text;
  EXPECT_EQ(ReadString(second.Get(), 7, &text), S_OK);
  EXPECT_EQ(text, u"seven");

  LONG value;
  // The failed read on second registers 8 with the class as unspecified. first has no record for 8
  // yet, so its SetI32 succeeds, but it does not change what the class has learnt.
  ASSERT_EQ(second->GetI32(8, &value), ZEL_E_TYPEMISMATCH);
  ASSERT_EQ(first->SetI32(8, 1), S_OK);
  EXPECT_EQ(LearntType(storage.Get(), 8), zelUnspecifiedType)
      << "a getter registers the attribute as well";
}

TEST_F(TemporaryObjectTest, NullPointersAreRefusedBeforeAnyRecordIsMade) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object = NewObject(storage.Get());
  ComPtr<IzelObject> other = NewObject(storage.Get());
  // The null stands last, after a good element. A setter that stored elements while still checking
  // them would already have made a record by the time it met the null.
  const LPCOLESTR with_null[] = {u"a", nullptr};
  IzelObject* objects_with_null[] = {other.Get(), nullptr};
  ULONG fetched = 0;
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
  };
  // The attribute calls share one object and attribute id 1, so a single check after the loop
  // shows whether one of them made a record. The array getters with count 0 lack the fetched
  // pointer, the sole place for their answer.
  const Case cases[] = {
      {"SetString", [&] { return object->SetString(1, nullptr); }},
      {"SetStringArray null array", [&] { return object->SetStringArray(1, 2, nullptr); }},
      {"SetStringArray null element", [&] { return object->SetStringArray(1, 2, with_null); }},
      {"SetI32Array", [&] { return object->SetI32Array(1, 1, nullptr); }},
      {"SetU32Array", [&] { return object->SetU32Array(1, 1, nullptr); }},
      {"SetF64Array", [&] { return object->SetF64Array(1, 1, nullptr); }},
      {"SetGuidArray", [&] { return object->SetGuidArray(1, 1, nullptr); }},
      {"SetReference", [&] { return object->SetReference(1, nullptr); }},
      {"SetReferenceArray null array", [&] { return object->SetReferenceArray(1, 2, nullptr); }},
      {"SetReferenceArray null element",
       [&] { return object->SetReferenceArray(1, 2, objects_with_null); }},
      {"GetI32", [&] { return object->GetI32(1, nullptr); }},
      {"GetU32", [&] { return object->GetU32(1, nullptr); }},
      {"GetF64", [&] { return object->GetF64(1, nullptr); }},
      {"GetString", [&] { return object->GetString(1, nullptr); }},
      {"GetGuid", [&] { return object->GetGuid(1, nullptr); }},
      {"GetReference", [&] { return object->GetReference(1, nullptr); }},
      {"GetI32Array", [&] { return object->GetI32Array(1, 2, nullptr, &fetched); }},
      {"GetU32Array", [&] { return object->GetU32Array(1, 2, nullptr, &fetched); }},
      {"GetF64Array", [&] { return object->GetF64Array(1, 2, nullptr, &fetched); }},
      {"GetGuidArray", [&] { return object->GetGuidArray(1, 2, nullptr, &fetched); }},
      {"GetStringArray null fetched",
       [&] { return object->GetStringArray(1, 0, nullptr, nullptr); }},
      {"GetStringArray null array",
       [&] { return object->GetStringArray(1, 2, nullptr, &fetched); }},
      {"GetReferenceArray null fetched",
       [&] { return object->GetReferenceArray(1, 0, nullptr, nullptr); }},
      {"GetReferenceArray null array",
       [&] { return object->GetReferenceArray(1, 2, nullptr, &fetched); }},
      {"EnumAttributes", [&] { return object->EnumAttributes(nullptr); }},
      {"GetID", [&] { return object->GetID(nullptr); }},
      {"GetClass", [&] { return object->GetClass(nullptr); }},
      {"GetStorage", [&] { return object->GetStorage(nullptr); }},
      {"GetAccess", [&] { return object->GetAccess(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), E_POINTER);
  }
  EXPECT_TRUE(AttributeIds(object.Get()).empty());
  // The class is checked too, because a call that makes a record in the object also registers the
  // attribute with its class.
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(storage->GetClass(kClass, clazz.Out()), S_OK);
  ComPtr<IzelMetaAttribute> meta;
  EXPECT_EQ(clazz->GetMetaAttribute(1, meta.Out()), ZEL_E_ATTRIBUTENOTDEFINED);

  // Empty arrays need no buffer.
  EXPECT_EQ(object->SetI32Array(2, 0, nullptr), S_OK);
  // Finds the empty array stored just above. Without that record the getter would answer with a
  // type mismatch, not with a length of 0.
  EXPECT_EQ(object->GetI32Array(2, 0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(TemporaryObjectTest, ReferencesResolveThroughTheStorageOfTheObject) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelStorage> elsewhere = NewTemporaryStorage();
  ComPtr<IzelObject> object = NewObject(storage.Get());
  ComPtr<IzelObject> target = NewObject(storage.Get());
  ComPtr<IzelObject> stranger = NewObject(elsewhere.Get());

  ASSERT_EQ(object->SetReference(3, target.Get()), S_OK);
  ComPtr<IzelObject> found;
  ASSERT_EQ(object->GetReference(3, found.Out()), S_OK);
  EXPECT_EQ(found.Get(), target.Get());
  EXPECT_EQ(object->SetI32(3, 1), ZEL_E_TYPEMISMATCH);

  // Setting a reference to an object of another storage succeeds. The failure comes on reading,
  // when the id is looked up in the storage of the holder and is not there.
  ASSERT_EQ(object->SetReference(4, stranger.Get()), S_OK);
  IzelObject* missing = nullptr;
  EXPECT_EQ(object->GetReference(4, &missing), ZEL_E_OBJECTNOTFOUND);
  EXPECT_EQ(missing, nullptr);

  // target still keeps the object alive, so the failed read below shows that a reference follows
  // the storage's table and not the life of the object.
  ASSERT_EQ(storage->RemoveObject(IdOf(target.Get()), nullptr), S_OK);
  EXPECT_EQ(object->GetReference(3, found.Out()), ZEL_E_OBJECTNOTFOUND);
  // Attribute 5 was not set before, so the answer is a type mismatch; ZEL_E_OBJECTNOTFOUND is for
  // a reference that exists but does not resolve.
  EXPECT_EQ(object->GetReference(5, found.Out()), ZEL_E_TYPEMISMATCH);
}

TEST_F(TemporaryObjectTest, GetReferenceArrayCountsFillsAndGivesBackOnFailure) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object = NewObject(storage.Get());
  ComPtr<IzelObject> a = NewObject(storage.Get());
  ComPtr<IzelObject> b = NewObject(storage.Get());
  ComPtr<IzelObject> c = NewObject(storage.Get());
  IzelObject* refs[] = {a.Get(), b.Get(), c.Get()};
  ASSERT_EQ(object->SetReferenceArray(2, 3, refs), S_OK);

  ULONG fetched = 0;
  // With a count of 0 and no buffer the call reports the full length of the array, here 3, so a
  // caller can size its buffer first.
  EXPECT_EQ(object->GetReferenceArray(2, 0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);

  IzelObject* out[5] = {};
  fetched = 0;
  // Five are asked for and three exist, so the status is S_FALSE, fetched is 3 and the cells after
  // them stay null.
  EXPECT_EQ(object->GetReferenceArray(2, 5, out, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(out[0], a.Get());
  EXPECT_EQ(out[1], b.Get());
  EXPECT_EQ(out[2], c.Get());
  EXPECT_EQ(out[3], nullptr);
  // The pointers handed out carry a reference that the caller must release. They sit in a raw
  // array, so nothing does it for them.
  for (int i = 0; i < 3; ++i) out[i]->Release();

  IzelObject* two[2] = {};
  // Two of the three elements fill the buffer, which counts as S_OK although one is left over.
  // fetched may be null when there is a buffer.
  EXPECT_EQ(object->GetReferenceArray(2, 2, two, nullptr), S_OK);
  for (IzelObject* o : two) o->Release();

  // A reference that no longer resolves gives back what was handed out.
  ASSERT_EQ(storage->RemoveObject(IdOf(c.Get()), nullptr), S_OK);
  IzelObject* partial[3] = {};
  EXPECT_EQ(object->GetReferenceArray(2, 3, partial, &fetched), ZEL_E_OBJECTNOTFOUND);
  EXPECT_EQ(partial[0], nullptr);
  EXPECT_EQ(partial[1], nullptr);

  EXPECT_EQ(object->GetReferenceArray(9, 0, nullptr, &fetched), ZEL_E_TYPEMISMATCH);
}

// A read caches the object the storage's table held; each later change of
// the table must show in the next read of both kinds of reference. The
// objects the table lets go stay alive here, so a stale cache would hand out
// a live but wrong object.
TEST_F(TemporaryObjectTest, ReferencesFollowEveryChangeOfTheObjectTable) {
  const GUID kHolder = Guid("b0000000-0000-0000-0000-000000000001");
  const GUID kTarget = Guid("b0000000-0000-0000-0000-000000000002");
  const GUID kOther = Guid("b0000000-0000-0000-0000-000000000003");
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> holder = AddObjectWithId(storage.Get(), kClass, kHolder);
  ComPtr<IzelObject> other = AddObjectWithId(storage.Get(), kClass, kOther);
  // Collects the successive objects entered under kTarget. While they live, their addresses cannot
  // be used again, so comparing pointers tells an old target from a new one.
  std::vector<ComPtr<IzelObject>> kept{AddObjectWithId(storage.Get(), kClass, kTarget)};
  IzelObject* named[] = {kept[0].Get(), other.Get()};
  ASSERT_EQ(holder->SetReference(1, kept[0].Get()), S_OK);
  ASSERT_EQ(holder->SetReferenceArray(2, 2, named), S_OK);

  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // The steps run in this order on one storage, and each starts from the table the one before it
  // left. Those with an empty change repeat a read to check that a remembered answer, found or not
  // found, is still right.
  const Step steps[] = {
      {"first read", [] {}},
      {"read again", [] {}},
      {"target replaced under its id",
       [&] { kept.push_back(AddObjectWithId(storage.Get(), kClass, kTarget)); }},
      {"an unrelated object created", [&] { kept.push_back(NewObject(storage.Get())); }},
      {"target removed", [&] { EXPECT_EQ(storage->RemoveObject(kTarget, nullptr), S_OK); }},
      {"read after removal again", [] {}},
      {"target entered again",
       [&] { kept.push_back(AddObjectWithId(storage.Get(), kClass, kTarget)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    ComPtr<IzelObject> expected;
    // The storage's own lookup serves as the expected answer, so the steps need no expected values
    // of their own. After the removal it gives a failure and a null object.
    const HRESULT expected_hr = storage->GetObject(kTarget, expected.Out());

    ComPtr<IzelObject> single;
    EXPECT_EQ(holder->GetReference(1, single.Out()), expected_hr);
    EXPECT_EQ(single.Get(), expected.Get());

    IzelObject* cells[2] = {};
    EXPECT_EQ(holder->GetReferenceArray(2, 2, cells, nullptr), expected_hr);
    EXPECT_EQ(cells[0], expected.Get());
    // other stays in the table throughout, yet its cell must be null when the target in front of
    // it does not resolve: the array is handed out whole or not at all.
    EXPECT_EQ(cells[1], SUCCEEDED(expected_hr) ? other.Get() : nullptr);
    for (IzelObject* cell : cells) {
      if (cell) cell->Release();
    }
  }
}

TEST_F(TemporaryObjectTest, UnsupportedOperationsAnswerTheirFixedStatuses) {
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  ComPtr<IzelObject> object = NewObject(storage.Get());
  ComPtr<IzelObject> other = NewObject(storage.Get());
  // A value that is neither null nor a real object shows whether a call wrote its output. Check
  // and Commit set it to null, while GetReferenceArrayAsEnum and Clone leave it as it was. It must
  // not be dereferenced.
  auto* sentinel_enum = reinterpret_cast<IzelEnumID*>(std::uintptr_t{0x5E5E});
  auto* sentinel_object = reinterpret_cast<IzelObject*>(std::uintptr_t{0x5E5E});
  IzelEnumID* refs = sentinel_enum;
  IzelObject* clone = sentinel_object;
  IzelError* error = reinterpret_cast<IzelError*>(std::uintptr_t{0x5E5E});
  ULONG index = 0;
  EXPECT_EQ(object->IsType(1, &kClass, &index), E_FAIL);
  EXPECT_EQ(object->Check(&error), E_NOTIMPL);
  EXPECT_EQ(error, nullptr);
  // Set again because Check has just cleared it; otherwise the null after Commit would prove
  // nothing.
  error = reinterpret_cast<IzelError*>(std::uintptr_t{0x5E5E});
  EXPECT_EQ(object->Commit(&error), E_NOTIMPL);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(object->Check(nullptr), E_POINTER);
  EXPECT_EQ(object->Commit(nullptr), E_POINTER);
  EXPECT_EQ(object->Revert(), E_NOTIMPL);
  EXPECT_EQ(object->AddToReferenceArray(1, other.Get()), E_NOTIMPL);
  // The null test comes before the fixed status, so a caller's mistake is reported even by an
  // operation that is not implemented.
  EXPECT_EQ(object->AddToReferenceArray(1, nullptr), E_POINTER);
  EXPECT_EQ(object->RemoveFromReferenceArray(1, other.Get()), E_NOTIMPL);
  EXPECT_EQ(object->RemoveFromReferenceArray(1, nullptr), E_POINTER);
  EXPECT_EQ(object->GetReferenceArrayAsEnum(nullptr, 1, &refs), E_NOTIMPL);
  EXPECT_EQ(refs, sentinel_enum);
  EXPECT_EQ(object->Clone(FALSE, &clone), E_NOTIMPL);
  EXPECT_EQ(clone, sentinel_object);
  ULONG access = 0;
  EXPECT_EQ(object->GetAccess(&access), S_OK);
  EXPECT_EQ(access, 3u);
  EXPECT_EQ(object->SetAccess(1), E_NOTIMPL);
  EXPECT_TRUE(AttributeIds(object.Get()).empty()) << "none of them makes a record";

  ComPtr<IzelStorage> of_object;
  ASSERT_EQ(object->GetStorage(of_object.Out()), S_OK);
  EXPECT_EQ(of_object.Get(), storage.Get());
}

// IzelReferenceArrayEdit keeps ids as SetReferenceArray does: the same
// object may come twice, a null object is refused, and a remove finds the
// first element with the object's id.
TEST_F(TemporaryObjectTest, ReferenceArraysTakeAndLoseOneElementAtATime) {
  TempDir dir;
  ComPtr<IzelStorage> storage = NewTemporaryStorage();
  const GUID kHolderId = Guid("10000000-0000-0000-0000-000000000001");
  ComPtr<IzelObject> holder = AddObjectWithId(storage.Get(), kClass, kHolderId);
  ComPtr<IzelObject> a =
      AddObjectWithId(storage.Get(), kClass, Guid("10000000-0000-0000-0000-00000000000a"));
  ComPtr<IzelObject> b =
      AddObjectWithId(storage.Get(), kClass, Guid("10000000-0000-0000-0000-00000000000b"));
  ComPtr<IzelReferenceArrayEdit> edit;
  ASSERT_EQ(holder->QueryInterface(IID_IzelReferenceArrayEdit, edit.OutVoid()), S_OK);
  // Stands for an object whose id cannot be had. The append below must pass on its E_FAIL and
  // leave the array unchanged.
  ClientObject unreadable(E_FAIL, GUID_NULL);
  const GUID A = IdOf(a.Get()), B = IdOf(b.Get());

  // Unlike the getters, a remove on an absent attribute answers that the object was not found and
  // leaves the attribute list empty.
  EXPECT_EQ(edit->RemoveReference(1, a.Get()), ZEL_E_OBJECTNOTFOUND);
  EXPECT_TRUE(AttributeIds(holder.Get()).empty()) << "a remove makes no record";

  enum Op { kAppend, kRemove };
  struct Step {
    Op op;
    ULONG aid;
    IzelObject* object;
    HRESULT status;
    std::vector<GUID> after;
  };
  // after is the content of attribute 1 in every row, also in the last one, which appends to
  // attribute 2. Removing a from {A, B, A} gives {B, A}; taking the last match instead would give
  // {A, B}.
  const Step steps[] = {
      {kAppend, 1, a.Get(), S_OK, {A}},
      {kAppend, 1, b.Get(), S_OK, {A, B}},
      {kAppend, 1, a.Get(), S_OK, {A, B, A}},
      {kAppend, 1, nullptr, E_POINTER, {A, B, A}},
      {kAppend, 1, &unreadable, E_FAIL, {A, B, A}},
      {kRemove, 1, nullptr, E_POINTER, {A, B, A}},
      {kRemove, 1, a.Get(), S_OK, {B, A}},
      {kRemove, 1, holder.Get(), ZEL_E_OBJECTNOTFOUND, {B, A}},
      {kAppend, 2, a.Get(), S_OK, {B, A}},  // another value
  };
  for (const Step& step : steps) {
    const HRESULT status = step.op == kAppend ? edit->AppendReference(step.aid, step.object)
                                              : edit->RemoveReference(step.aid, step.object);
    EXPECT_EQ(status, step.status) << "step " << (&step - steps);
    IzelObject* held[4] = {};
    ULONG fetched = 0;
    // The longest list in the table has three elements, so a buffer of four holds any of them and
    // the status is S_FALSE at each step.
    EXPECT_EQ(holder->GetReferenceArray(1, 4, held, &fetched), S_FALSE);
    std::vector<GUID> ids;
    for (ULONG i = 0; i < fetched; ++i) {
      ids.push_back(IdOf(held[i]));
      held[i]->Release();
    }
    EXPECT_EQ(ids, step.after) << "step " << (&step - steps);
  }
  // An append to an absent attribute makes the record, here for 3. On attribute 4, which holds an
  // i32, both append and remove are refused.
  EXPECT_EQ(edit->AppendReference(3, a.Get()), S_OK);
  ASSERT_EQ(holder->SetI32(4, 7), S_OK);
  EXPECT_EQ(edit->AppendReference(4, a.Get()), ZEL_E_TYPEMISMATCH);
  EXPECT_EQ(edit->RemoveReference(4, a.Get()), ZEL_E_TYPEMISMATCH);

  // The file is the one SetReferenceArray of the same lists writes.
  const std::string appended = dir.File("appended.xml");
  ASSERT_EQ(SaveTo(storage.Get(), appended), S_OK);
  // These lists must match what the edits left: {B, A} in attribute 1 and {A} in attributes 2 and
  // 3. Setting them again must also keep the records in their places, or the two files would
  // differ.
  IzelObject* const kOne[] = {b.Get(), a.Get()};
  ASSERT_EQ(holder->SetReferenceArray(1, 2, kOne), S_OK);
  IzelObject* const kTwo[] = {a.Get()};
  ASSERT_EQ(holder->SetReferenceArray(2, 1, kTwo), S_OK);
  ASSERT_EQ(holder->SetReferenceArray(3, 1, kTwo), S_OK);
  const std::string set = dir.File("set.xml");
  ASSERT_EQ(SaveTo(storage.Get(), set), S_OK);
  EXPECT_EQ(ReadFile(appended), ReadFile(set));

  // A temporary class edits no arrays.
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(holder->GetClass(clazz.Out()), S_OK);
  ComPtr<IzelReferenceArrayEdit> class_edit;
  EXPECT_EQ(clazz->QueryInterface(IID_IzelReferenceArrayEdit, class_edit.OutVoid()), E_NOINTERFACE);
}

}  // namespace
}  // namespace zeltest
