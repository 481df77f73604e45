// IzelObjectFinder of the temporary storage: the predicate table of
// tests/support/finder_cases.h over the same objects as the persistent
// storage's, objects by id, class walks, who names an object, and what
// differs: attributes have no names, and every object is saved.
#include <gtest/gtest.h>

#include "tests/support/finder_cases.h"
#include "tests/support/test_support.h"
#include "tests/temporary/temporary_test_support.h"
#include "zelxml/object_finder.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using namespace finder;

const GUID kPumpClass = Guid("20000000-0000-0000-0000-000000000002");
// The id of a second class, so that walks and queries have something to leave out. SetUp gives it
// one object, kOtherObject.
const GUID kOther = Guid("20000000-0000-0000-0000-000000000009");
const GUID kOtherObject = Guid("30000000-0000-0000-0000-000000000001");

class TemporaryFinderTest : public TemporaryTest {
 protected:
  void SetUp() override {
    storage_ = NewTemporaryStorage();
    // FillPumps gets the way to make an object as a callback, here one that adds to storage_. The
    // result runs in step with kPump: pumps_[1] is the object whose id is kPump[1].
    pumps_ = FillPumps(
        [&](const GUID& oid) { return AddObjectWithId(storage_.Get(), kPumpClass, oid); });
    other_ = AddObjectWithId(storage_.Get(), kOther, kOtherObject);
    // This one reference is what lets kOther learn Parts and makes other_ a referrer of kPump[3].
    // The whole-store query and the referrer test both depend on it.
    IzelObject* parts[] = {pumps_[3].Get()};
    EXPECT_EQ(other_->SetReferenceArray(kParts, 1, parts), S_OK);
    EXPECT_EQ(storage_->QueryInterface(IID_IzelObjectFinder, finder_.OutVoid()), S_OK);
  }
  // Lets go of the finder and the objects before the storage. The save-and-load test also calls it
  // halfway and then sets storage_ and finder_ again, so it runs twice there and must leave the
  // fields fit for reuse.
  void TearDown() override {
    finder_ = nullptr;
    pumps_.clear();
    other_ = nullptr;
    storage_ = nullptr;
    TemporaryTest::TearDown();
  }

  ComPtr<IzelStorage> storage_;
  std::vector<ComPtr<IzelObject>> pumps_;
  ComPtr<IzelObject> other_;
  ComPtr<IzelObjectFinder> finder_;
};

TEST_F(TemporaryFinderTest, EveryPredicateFindsItsObjects) {
  ExpectPredicateCases(finder_.Get(), kPumpClass);
}

TEST_F(TemporaryFinderTest, EveryPredicateFindsTheSameAfterASaveAndLoad) {
  TempDir dir;
  ASSERT_EQ(SaveTo(storage_.Get(), dir.File("store.xml")), S_OK);
  // Drops the fixture's hold on the first store, so the answers below come from what the file
  // holds. pumps_ and other_ stay empty from here on and must not be used.
  TearDown();
  storage_ = NewTemporaryStorage();
  ASSERT_EQ(LoadFrom(storage_.Get(), dir.File("store.xml")), S_OK);
  ASSERT_EQ(storage_->QueryInterface(IID_IzelObjectFinder, finder_.OutVoid()), S_OK);
  ExpectPredicateCases(finder_.Get(), kPumpClass);
}

TEST_F(TemporaryFinderTest, FindsObjectsByIdWithTheirClass) {
  ComPtr<IzelObject> object;
  ComPtr<IzelClass> clazz;
  ASSERT_EQ(finder_->FindObject(kPump[1], object.Out(), clazz.Out()), S_OK);
  EXPECT_EQ(object.Get(), pumps_[1].Get());
  GUID id = GUID_NULL;
  ASSERT_TRUE(clazz);
  EXPECT_EQ(clazz->GetID(&id), S_OK);
  EXPECT_EQ(id, kPumpClass);
  // A raw pointer with a non-null start value shows that a failed lookup writes null. A ComPtr
  // could not hold this value, since it would try to release it.
  IzelObject* none = reinterpret_cast<IzelObject*>(1);
  EXPECT_EQ(finder_->FindObject(Guid("99999999-0000-0000-0000-000000000000"), &none, nullptr),
            ZEL_E_OBJECTNOTFOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(finder_->FindObject(GUID_NULL, object.Out(), nullptr), ZEL_E_OBJECTNOTFOUND);
  // The class pointer may be null, as the lookups above show, but the object pointer may not, even
  // for an id that exists.
  EXPECT_EQ(finder_->FindObject(kPump[1], nullptr, nullptr), E_POINTER);
}

TEST_F(TemporaryFinderTest, WalksClassesAndTheWholeStore) {
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(finder_->EnumClassObjects(kPumpClass, TRUE, ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), (std::vector<GUID>{kPump[0], kPump[1], kPump[2], kPump[3]}));
  ASSERT_EQ(finder_->EnumClassObjects(kOther, FALSE, ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{kOtherObject});
  // An unknown class is an error here, not an empty enumeration.
  EXPECT_EQ(
      finder_->EnumClassObjects(Guid("99999999-0000-0000-0000-000000000000"), FALSE, ids.Out()),
      ZEL_E_CLASSNOTFOUND);

  // Over the whole store: Parts is learnt by both classes.
  ComPtr<IzelObjectQuery> query;
  // GUID_NULL in place of a class id opens the query to objects of both classes. The Parts of
  // other_ hold one element, and 1 > 0, so it is found next to kPump[2].
  ASSERT_EQ(finder_->CreateQuery(GUID_NULL, FALSE, query.Out()), S_OK);
  ASSERT_EQ(query->WhereLength(kParts, nullptr, zelFindGreater, 0, 0), S_OK);
  ASSERT_EQ(query->EnumIDs(ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), (std::vector<GUID>{kPump[2], kOtherObject}));
}

TEST_F(TemporaryFinderTest, WhatDiffersFromThePersistentStorage) {
  ComPtr<IzelObjectQuery> query;
  ASSERT_EQ(finder_->CreateQuery(kPumpClass, FALSE, query.Out()), S_OK);
  // Discards a description left by an earlier call, so that the text checked below is the one
  // WhereI32 sets.
  TakeErrorDescription();
  // The refused condition must leave no trace in the query: the same query is used below and has
  // to answer by Stage alone.
  EXPECT_EQ(query->WhereI32(0, u"Stage", zelFindEqual, 0, 0), E_INVALIDARG);
  EXPECT_NE(TakeErrorDescription().find("no names"), std::string::npos);

  // A pump without a Stage record reads as Stage 0; one whose record has
  // another type than the class learnt matches nothing.
  const GUID bare = Guid("10000009-0000-0000-8000-000000000009");
  const GUID odd = Guid("1000000A-0000-0000-8000-00000000000A");
  ComPtr<IzelObject> object = AddObjectWithId(storage_.Get(), kPumpClass, bare);
  ComPtr<IzelObject> odd_object = AddObjectWithId(storage_.Get(), kPumpClass, odd);
  // The value equals 0, but the record is an f64 while the class learnt Stage as an i32 from the
  // pumps. So odd is left out below, and bare, with no record, is found.
  ASSERT_EQ(odd_object->SetF64(kStage, 0.0), S_OK);
  ASSERT_EQ(query->WhereI32(kStage, nullptr, zelFindEqual, 0, 0), S_OK);
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(query->EnumIDs(ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), (std::vector<GUID>{kPump[1], bare}));

  ASSERT_EQ(finder_->EnumUnownedObjects(ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{}) << "a temporary store saves every object";
}

TEST_F(TemporaryFinderTest, ReferrersAreTheObjectsThatNameAnObject) {
  // Each row gives an id and the objects expected to name it. kOtherObject is named by nobody,
  // which gives S_OK and an empty enumeration, not an error.
  struct Named {
    GUID id;
    std::vector<GUID> objects;
  } named[] = {
      {kPump[1], {kPump[0]}},
      {kPump[3], {kOtherObject}},
      {kPump[0], {kPump[2]}},
      {kOtherObject, {}},
  };
  for (const Named& n : named) {
    ComPtr<IzelEnumID> classes, objects;
    ASSERT_EQ(finder_->EnumReferrers(n.id, classes.Out(), objects.Out()), S_OK);
    EXPECT_EQ(Drain(classes.Get()), std::vector<GUID>{});
    EXPECT_EQ(Drain(objects.Get()), n.objects);
  }
  EXPECT_EQ(finder_->EnumReferrers(kPump[1], nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace zeltest

namespace zeltest {
namespace {

// FindObject keeps an index by id; every change of the object table is seen.
TEST_F(TemporaryFinderTest, FindObjectSeesEveryChangeOfTheObjectTable) {
  ComPtr<IzelObject> object;
  // This lookup comes before the changes so that they meet an index already in use. Without it the
  // first lookup could build the index afresh and hide a stale one.
  ASSERT_EQ(finder_->FindObject(kPump[0], object.Out(), nullptr), S_OK);
  const GUID added = Guid("60000000-0000-0000-0000-000000000001");
  ComPtr<IzelObject> made = AddObjectWithId(storage_.Get(), kOther, added);
  EXPECT_EQ(finder_->FindObject(added, object.Out(), nullptr), S_OK);
  EXPECT_EQ(object.Get(), made.Get());
  // pumps_[0] still holds the object, so it stays alive after the removal; the lookup must fail
  // because the table has let it go.
  ASSERT_EQ(storage_->RemoveObject(kPump[0], nullptr), S_OK);
  EXPECT_EQ(finder_->FindObject(kPump[0], object.Out(), nullptr), ZEL_E_OBJECTNOTFOUND);
}

}  // namespace
}  // namespace zeltest
