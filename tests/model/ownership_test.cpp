// The owned-object table: adoption and release through the reference
// setters of classes and objects, deep copies, cycles from files, and the
// orders in which clients let go.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/class.h"
#include "model/object.h"
#include "server/module_state.h"
#include "tests/model/model_helpers.h"
#include "tests/model/storage_double.h"
#include "tests/model/value_test_support.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlObject;

// Plant: the class that owns; Pump: the class of the objects.
constexpr ULONG kPart = 1;      // Plant, reference
constexpr ULONG kParts = 2;     // Plant, reference array
// The ids run on across both classes, so no number means one attribute on Plant and another on
// Pump.
constexpr ULONG kChild = 3;     // Pump, reference
constexpr ULONG kChildren = 4;  // Pump, reference array
constexpr ULONG kFlow = 5;      // Pump, I32

// Owner and owned objects come from different classes, so an object's class (Pump) and its home
// class (Plant) can be told apart in every check that uses both.
class OwnershipTest : public zeltest::ModuleTest {
 protected:
  OwnershipTest() {
    plant_ = storage_->Define(u"Plant");
    Define(plant_.Get(), kPart, u"Part", zelReferenceType);
    Define(plant_.Get(), kParts, u"Parts", zelReferenceArrayType);
    pump_ = storage_->Define(u"Pump");
    Define(pump_.Get(), kChild, u"Child", zelReferenceType);
    Define(pump_.Get(), kChildren, u"Children", zelReferenceArrayType);
    Define(pump_.Get(), kFlow, u"Flow", zelI32Type);
  }

  // The classes and the storage go before the base fixture's teardown; left as members they would
  // live until after it.
  void TearDown() override {
    plant_ = nullptr;
    pump_ = nullptr;
    storage_.reset();
    zeltest::ModuleTest::TearDown();
  }

  static void Define(ZelXmlClass* clazz, ULONG aid, const char16_t* name, zelAttributeType type) {
    zeltest::DefineDynamic(clazz, aid, name, type);
  }

  ComPtr<ZelXmlObject> NewPump() { return storage_->NewObject(pump_.Get()); }

  // An object as the class file reader makes it: its id, no values, in the
  // storage and adopted by plant.
  ComPtr<ZelXmlObject> ReadPump(std::uint32_t n) {
    ComPtr<ZelXmlObject> object;
    // The same n gives the same id, so a test can put a second object in the place of a first one
    // once that one has left the table. The checks are non-fatal because fatal ones cannot be used
    // in a function that returns a value.
    EXPECT_EQ(pump_->MakeObject(zeltest::TestGuid(n), false, &object), S_OK);
    storage_->AddObject(object.Get());
    EXPECT_EQ(plant_->AdoptObject(object.Get()), S_OK);
    return object;
  }

  // A reference value as a file gives it: ids without objects.
  static zelxml::ValueRecord ReadReference(ULONG aid, const GUID& id) {
    zelxml::ValueRecord record(aid, zelReferenceType);
    // The cell starts without a cached object, so the first read has to look the id up in the
    // owner's table. The id may well name an object that is not there yet.
    record.WriteReferenceCell({id, nullptr});
    return record;
  }

  // A class-level value as the class file reader adds it.
  void ReplaceValue(zelxml::ValueRecord record) {
    // Plant has a value for each attribute from its definition on, so the old record must go
    // before the new one is added. The id is read before the record is moved away.
    ASSERT_EQ(plant_->RemoveValue(record.AttributeId()), S_OK);
    ASSERT_EQ(plant_->AddValue(std::move(record)), S_OK);
  }

  // S_OK with a null result is a valid answer for a reference that was never set, so callers check
  // the pointer as well. The returned pointer counts as a client reference for as long as it is
  // kept.
  static ComPtr<IzelObject> Reference(IzelObject* holder, ULONG aid, HRESULT expected = S_OK) {
    ComPtr<IzelObject> object;
    EXPECT_EQ(holder->GetReference(aid, object.Out()), expected);
    return object;
  }

  // Ownership is recorded in three places that have to agree: the object's home pointer, the
  // class's table under the object's id, and the storage. Checking all three catches an adoption
  // or release that was only partly done.
  bool OwnedByPlant(const ZelXmlObject* object) const {
    return object->HomeClass() == plant_.Get() &&
           plant_->LookupOwned(object->ObjectId()) == object && storage_->Holds(object);
  }

  // Comes before the class pointers because the constructor uses it to define them, and members
  // are destroyed in reverse order.
  std::unique_ptr<zeltest::StorageDouble> storage_ = std::make_unique<zeltest::StorageDouble>();
  ComPtr<ZelXmlClass> plant_;
  ComPtr<ZelXmlClass> pump_;
};

TEST_F(OwnershipTest, ClassReferenceAdoptsTheObjectAndReleasingItLetsGo) {
  EXPECT_FALSE(Reference(plant_.Get(), kPart));  // never set: S_OK and null
  ComPtr<ZelXmlObject> part = NewPump();
  // Defining the attributes may have marked the class already; clearing the flag makes the mark
  // below the work of SetReference.
  plant_->MarkDirty(false);
  ASSERT_EQ(plant_->SetReference(kPart, part.Get()), S_OK);
  EXPECT_TRUE(OwnedByPlant(part.Get()));
  EXPECT_EQ(plant_->IsDirty(), S_OK);
  EXPECT_EQ(Reference(plant_.Get(), kPart).Get(), static_cast<IzelObject*>(part.Get()));
  // Marked after the adoption, so the access read next shows that the object asks its home class
  // at the time of the call and keeps no earlier answer.
  plant_->MarkExternal();
  ULONG access = 0;
  EXPECT_EQ(part->GetAccess(&access), S_OK);
  EXPECT_EQ(access, kZelAccessRead);

  storage_->dirty = false;
  // Setting null is the way to release: the object leaves the table and the storage and loses its
  // home, even though the class is external by now.
  ASSERT_EQ(plant_->SetReference(kPart, nullptr), S_OK);
  EXPECT_EQ(part->HomeClass(), nullptr);
  EXPECT_EQ(plant_->LookupOwned(part->ObjectId()), nullptr);
  EXPECT_FALSE(storage_->Holds(part.Get()));
  EXPECT_TRUE(storage_->dirty);
  // Counted while part is still alive. A drop of exactly one afterwards shows that neither the
  // class nor the storage kept a reference to it.
  const LONG live = zelxml::ModuleLockCount();
  part = nullptr;  // the client's reference was the last one
  EXPECT_EQ(zelxml::ModuleLockCount(), live - 1);
}

TEST_F(OwnershipTest, AnObjectHasOneOwner) {
  ComPtr<ZelXmlObject> part = NewPump();
  ComPtr<ZelXmlObject> other = NewPump();
  ASSERT_EQ(plant_->SetReference(kPart, part.Get()), S_OK);
  // Fills the array first, so that the refused call below has an existing value it could damage.
  IzelObject* const kOther[] = {other.Get()};
  ASSERT_EQ(plant_->SetReferenceArray(kParts, 1, kOther), S_OK);
  IzelObject* const kOwned[] = {part.Get()};
  // Part is already named by kPart. A second reference is refused even from the same class, and
  // the next line shows the same for an object that this class owns.
  EXPECT_EQ(plant_->SetReferenceArray(kParts, 1, kOwned), E_FAIL);
  EXPECT_EQ(other->SetReference(kChild, part.Get()), E_FAIL);
  // Setting the value it already has keeps it.
  EXPECT_EQ(plant_->SetReference(kPart, part.Get()), S_OK);
  EXPECT_TRUE(OwnedByPlant(part.Get()));
  // The refused array would have pushed other out, so finding it still owned shows that the old
  // value was kept.
  EXPECT_TRUE(OwnedByPlant(other.Get()));
  EXPECT_EQ(Reference(plant_.Get(), kPart).Get(), static_cast<IzelObject*>(part.Get()));
  EXPECT_FALSE(Reference(other.Get(), kChild));
}

TEST_F(OwnershipTest, ForeignObjectsAreRefused) {
  int live = 0;
  ComPtr<zeltest::FakeObject> foreign = zeltest::MakeFake(zeltest::TestGuid(7), &live);
  ComPtr<ZelXmlObject> part = NewPump();
  ASSERT_EQ(plant_->SetReference(kPart, part.Get()), S_OK);
  // Two ways of not being an object of the module: a foreign implementation of the interface, and
  // a class, which is an IzelObject too.
  IzelObject* const kRefused[] = {foreign.Get(), pump_.Get()};
  for (IzelObject* refused : kRefused) {
    EXPECT_EQ(plant_->SetReference(kPart, refused), E_INVALIDARG);
    // The valid null cell comes first, so the refusal has to come from looking at the later cells
    // as well.
    IzelObject* const kArray[] = {nullptr, refused};
    EXPECT_EQ(plant_->SetReferenceArray(kParts, 2, kArray), E_INVALIDARG);
    EXPECT_EQ(part->SetReference(kChild, refused), E_INVALIDARG);
  }
  EXPECT_TRUE(OwnedByPlant(part.Get()));
  EXPECT_EQ(Reference(plant_.Get(), kPart).Get(), static_cast<IzelObject*>(part.Get()));
  // Only the test's own reference is left: none of the refused calls kept one.
  EXPECT_EQ(foreign->References(), 1u);
}

TEST_F(OwnershipTest, ReferenceArraysKeepNullCellsAndCountEveryCell) {
  ComPtr<ZelXmlObject> a = NewPump();
  ComPtr<ZelXmlObject> b = NewPump();
  ComPtr<ZelXmlObject> c = NewPump();
  IzelObject* const kFirst[] = {a.Get(), nullptr, c.Get()};
  ASSERT_EQ(plant_->SetReferenceArray(kParts, 3, kFirst), S_OK);
  ULONG fetched = 0;
  EXPECT_EQ(plant_->GetReferenceArray(kParts, 0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  IzelObject* sentinel = reinterpret_cast<IzelObject*>(0x1);
  // Only one cell is asked for, so the sentinel in the second must survive, while fetched still
  // reports the full length of 3. The sentinel is compared and never followed.
  IzelObject* got[3] = {nullptr, sentinel, sentinel};
  EXPECT_EQ(plant_->GetReferenceArray(kParts, 1, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(got[0], static_cast<IzelObject*>(a.Get()));
  EXPECT_EQ(got[1], sentinel);
  // Each pointer the getter returns carries a reference that the caller must give back; a null
  // cell carries none.
  got[0]->Release();
  EXPECT_EQ(plant_->GetReferenceArray(kParts, 3, got, &fetched), S_OK);
  EXPECT_EQ(got[0], static_cast<IzelObject*>(a.Get()));
  EXPECT_EQ(got[1], nullptr);
  EXPECT_EQ(got[2], static_cast<IzelObject*>(c.Get()));
  got[0]->Release();
  got[2]->Release();

  // An object in both the old and the new value stays; the others move.
  IzelObject* const kSecond[] = {b.Get(), a.Get()};
  // The old value is a, null, c and the new one is b, a. So b enters, a stays in the table, and c
  // loses its home and leaves the storage.
  ASSERT_EQ(plant_->SetReferenceArray(kParts, 2, kSecond), S_OK);
  EXPECT_TRUE(OwnedByPlant(a.Get()));
  EXPECT_TRUE(OwnedByPlant(b.Get()));
  EXPECT_EQ(c->HomeClass(), nullptr);
  EXPECT_FALSE(storage_->Holds(c.Get()));

  // The same object twice, or an owned one among new ones: nothing changes.
  IzelObject* const kTwice[] = {c.Get(), c.Get()};
  // c is free at this point, so the refusal comes from the repetition alone: one object cannot
  // fill two owning cells.
  EXPECT_EQ(plant_->SetReferenceArray(kParts, 2, kTwice), E_FAIL);
  ComPtr<ZelXmlObject> elsewhere = NewPump();
  ASSERT_EQ(plant_->SetReference(kPart, elsewhere.Get()), S_OK);
  // The free object stands before the owned one, so a setter that adopted cell by cell would have
  // taken c before it failed. c must come out without a home.
  IzelObject* const kMixed[] = {c.Get(), elsewhere.Get()};
  EXPECT_EQ(plant_->SetReferenceArray(kParts, 2, kMixed), E_FAIL);
  EXPECT_EQ(c->HomeClass(), nullptr);
  EXPECT_EQ(plant_->GetReferenceArray(kParts, 2, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0], static_cast<IzelObject*>(b.Get()));
  EXPECT_EQ(got[1], static_cast<IzelObject*>(a.Get()));
  got[0]->Release();
  got[1]->Release();

  // Count 0 empties the value and releases everything it named.
  ASSERT_EQ(plant_->SetReferenceArray(kParts, 0, nullptr), S_OK);
  EXPECT_EQ(a->HomeClass(), nullptr);
  EXPECT_EQ(b->HomeClass(), nullptr);
}

TEST_F(OwnershipTest, ObjectWithoutHomeKeepsWhatItNamesUntilAdopted) {
  ComPtr<ZelXmlObject> holder = NewPump();
  ComPtr<ZelXmlObject> child;  // in no storage: only the values hold these two
  ComPtr<ZelXmlObject> grandchild;
  // GUID_NULL gives each object an id of its own; both later lie in the same table, which holds an
  // id once.
  ASSERT_EQ(pump_->MakeObject(GUID_NULL, false, &child), S_OK);
  ASSERT_EQ(pump_->MakeObject(GUID_NULL, false, &grandchild), S_OK);
  ASSERT_EQ(child->SetReference(kChild, grandchild.Get()), S_OK);
  IzelObject* const kChildArray[] = {child.Get()};
  ASSERT_EQ(holder->SetReferenceArray(kChildren, 1, kChildArray), S_OK);
  const GUID child_id = child->ObjectId();
  // A plain pointer that holds no reference. It stays valid only because child's value holds the
  // grandchild, which is what the test relies on after the client lets go.
  ZelXmlObject* const grandchild_raw = grandchild.Get();
  child = nullptr;
  grandchild = nullptr;  // held by the values that name them
  ComPtr<IzelObject> found;
  ULONG fetched = 0;
  // The smart pointer's slot serves as an array of one cell, so the reference handed out is
  // released with it.
  ASSERT_EQ(holder->GetReferenceArray(kChildren, 1, found.Out(), &fetched), S_OK);
  ASSERT_TRUE(found);
  GUID id = GUID_NULL;
  found->GetID(&id);
  EXPECT_EQ(id, child_id);

  // Adoption takes in the whole subtree.
  ASSERT_EQ(plant_->SetReference(kPart, holder.Get()), S_OK);
  EXPECT_TRUE(OwnedByPlant(holder.Get()));
  EXPECT_TRUE(OwnedByPlant(static_cast<ZelXmlObject*>(found.Get())));
  EXPECT_TRUE(OwnedByPlant(grandchild_raw));
  EXPECT_EQ(Reference(found.Get(), kChild).Get(), static_cast<IzelObject*>(grandchild_raw));
  found = nullptr;

  // Release hands the subtree back to the object that names it.
  ASSERT_EQ(plant_->SetReference(kPart, nullptr), S_OK);
  // The table and the storage are empty although all three objects are alive: the client holds
  // holder, and the values hold the rest again.
  EXPECT_TRUE(plant_->Owned().empty());
  EXPECT_TRUE(storage_->objects.empty());
  ASSERT_EQ(holder->GetReferenceArray(kChildren, 1, found.Out(), &fetched), S_OK);
  ASSERT_TRUE(found);
  EXPECT_EQ(Reference(found.Get(), kChild).Get(), static_cast<IzelObject*>(grandchild_raw));
  found = nullptr;
  // And it can be adopted again, elsewhere.
  IzelObject* const kHolder[] = {holder.Get()};
  ASSERT_EQ(plant_->SetReferenceArray(kParts, 1, kHolder), S_OK);
  // The three are holder, child and grandchild; naming holder alone brought in the others.
  EXPECT_EQ(plant_->Owned().size(), 3u);
  // Dropping the client's pointer changes nothing yet, since the table still holds holder.
  // Emptying the array then frees holder, which takes its child and grandchild along, hence the
  // difference of 3.
  const LONG live = zelxml::ModuleLockCount();
  holder = nullptr;
  ASSERT_EQ(plant_->SetReferenceArray(kParts, 0, nullptr), S_OK);
  EXPECT_EQ(zelxml::ModuleLockCount(), live - 3);
}

// Outside a table the values hold counted references, so a cycle among such objects would never be
// freed. The setters therefore refuse the reference that would close one.
TEST_F(OwnershipTest, HeldReferencesNeverFormACycle) {
  ComPtr<ZelXmlObject> a = NewPump();
  ComPtr<ZelXmlObject> b = NewPump();
  ComPtr<ZelXmlObject> c = NewPump();
  ASSERT_EQ(a->SetReference(kChild, b.Get()), S_OK);
  ASSERT_EQ(b->SetReference(kChild, c.Get()), S_OK);
  // With a naming b and b naming c, this would close the ring over three objects. The array setter
  // and a reference to itself are the two other ways to close one.
  EXPECT_EQ(c->SetReference(kChild, a.Get()), E_FAIL);
  IzelObject* const kBack[] = {b.Get()};
  EXPECT_EQ(c->SetReferenceArray(kChildren, 1, kBack), E_FAIL);
  EXPECT_EQ(a->SetReference(kChild, a.Get()), E_FAIL);
  EXPECT_EQ(Reference(a.Get(), kChild).Get(), static_cast<IzelObject*>(b.Get()));
  EXPECT_FALSE(Reference(c.Get(), kChild));
}

TEST_F(OwnershipTest, FailedAdoptionLeavesEveryObjectWhereItWas) {
  ComPtr<ZelXmlObject> holder = NewPump();
  ComPtr<ZelXmlObject> child;
  // holder is already in the storage and this child is not, so adopting the pair needs exactly one
  // new entry there, the one the storage will refuse.
  ASSERT_EQ(pump_->MakeObject(GUID_NULL, false, &child), S_OK);  // in no storage yet
  ASSERT_EQ(holder->SetReference(kChild, child.Get()), S_OK);
  ComPtr<ZelXmlObject> old_part = NewPump();
  ASSERT_EQ(plant_->SetReference(kPart, old_part.Get()), S_OK);

  storage_->refuse_objects_after = 0;  // the storage refuses the child
  EXPECT_EQ(plant_->SetReference(kPart, holder.Get()), E_FAIL);
  EXPECT_EQ(holder->HomeClass(), nullptr);
  EXPECT_EQ(child->HomeClass(), nullptr);
  EXPECT_TRUE(storage_->Holds(holder.Get()));  // as before
  EXPECT_FALSE(storage_->Holds(child.Get()));
  EXPECT_TRUE(OwnedByPlant(old_part.Get()));
  // Only the old part remains in the table, so holder, which could be taken in before the failure,
  // was taken back out.
  EXPECT_EQ(plant_->Owned().size(), 1u);
  EXPECT_EQ(Reference(holder.Get(), kChild).Get(), static_cast<IzelObject*>(child.Get()));
  EXPECT_EQ(Reference(plant_.Get(), kPart).Get(), static_cast<IzelObject*>(old_part.Get()));

  // Lifts the refusal. The same call now succeeds, which shows that the failed attempt left
  // nothing behind to block it, and only now is the old part let go.
  storage_->refuse_objects_after = -1;
  EXPECT_EQ(plant_->SetReference(kPart, holder.Get()), S_OK);
  EXPECT_TRUE(OwnedByPlant(child.Get()));
  EXPECT_EQ(old_part->HomeClass(), nullptr);
}

TEST_F(OwnershipTest, ObjectsOfAnotherStorageAreRefused) {
  // Declared before its class and object so that it is destroyed after their pointers have been
  // released.
  zeltest::StorageDouble other;
  ComPtr<ZelXmlClass> other_class = other.Define(u"Pump");
  ComPtr<ZelXmlObject> stranger = other.NewObject(other_class.Get());
  EXPECT_EQ(plant_->SetReference(kPart, stranger.Get()), E_FAIL);
  EXPECT_EQ(stranger->HomeClass(), nullptr);
  EXPECT_EQ(stranger->Storage(), &other);
}

TEST_F(OwnershipTest, NewObjectsCopyTheObjectsThatClassValuesOwn) {
  // Made before the class has a value for kChild, so seal names nothing itself and copying it ends
  // after one object.
  ComPtr<ZelXmlObject> seal = NewPump();
  ASSERT_EQ(seal->SetI32(kFlow, 12), S_OK);
  ASSERT_EQ(pump_->SetReference(kChild, seal.Get()), S_OK);  // a class-level value
  ComPtr<ZelXmlObject> pump = NewPump();
  ComPtr<IzelObject> copy = Reference(pump.Get(), kChild);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), static_cast<IzelObject*>(seal.Get()));
  LONG flow = 0;
  EXPECT_EQ(copy->GetI32(kFlow, &flow), S_OK);
  EXPECT_EQ(flow, 12);
  // The cast is valid because the object was made by the module as a copy of seal.
  auto* copied = static_cast<ZelXmlObject*>(copy.Get());
  // Seal is owned by the class, but its copy is named by an object without a home. So the copy has
  // neither a home nor a storage and is held by that value alone.
  EXPECT_EQ(copied->HomeClass(), nullptr);
  EXPECT_FALSE(storage_->Holds(copied));
  EXPECT_EQ(seal->HomeClass(), pump_.Get());
  // The copy goes where the object that names it goes.
  ASSERT_EQ(plant_->SetReference(kPart, pump.Get()), S_OK);
  EXPECT_TRUE(OwnedByPlant(copied));
}

TEST_F(OwnershipTest, DerivedClassTakesCopiesOfTheBaseValues) {
  ComPtr<ZelXmlObject> part = NewPump();
  ASSERT_EQ(part->SetI32(kFlow, 3), S_OK);
  ASSERT_EQ(plant_->SetReference(kPart, part.Get()), S_OK);
  ComPtr<ZelXmlClass> derived = storage_->Define(u"BigPlant", plant_.Get());
  // The copying is a separate step that is called after the class is defined. A class cannot be
  // the source of its own values.
  ASSERT_EQ(derived->CopyValuesOf(plant_.Get()), S_OK);
  EXPECT_EQ(derived->CopyValuesOf(derived.Get()), E_INVALIDARG);
  ComPtr<IzelObject> copy = Reference(derived.Get(), kPart);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), static_cast<IzelObject*>(part.Get()));
  auto* copied = static_cast<ZelXmlObject*>(copy.Get());
  // Here the holder of the copied value is a class, so the copy is adopted at once, unlike the
  // copy named by a new object, which waits for its holder to be adopted.
  EXPECT_EQ(copied->HomeClass(), derived.Get());
  EXPECT_TRUE(storage_->Holds(copied));
  LONG flow = 0;
  EXPECT_EQ(copy->GetI32(kFlow, &flow), S_OK);
  EXPECT_EQ(flow, 3);
  EXPECT_TRUE(OwnedByPlant(part.Get()));
}

// What a class file can hold and memory cannot: references that form a
// cycle, and two references to one object.
TEST_F(OwnershipTest, CycleReadFromAFileEndsEveryWalk) {
  ComPtr<ZelXmlObject> x = ReadPump(1);
  ComPtr<ZelXmlObject> y = ReadPump(2);
  // AppendValue puts the record in as it is, without the cycle check of SetReference, which is how
  // this state can be reached at all.
  ASSERT_EQ(x->AppendValue(ReadReference(kChild, y->ObjectId())), S_OK);
  ASSERT_EQ(y->AppendValue(ReadReference(kChild, x->ObjectId())), S_OK);
  ReplaceValue(ReadReference(kPart, x->ObjectId()));

  EXPECT_EQ(Reference(plant_.Get(), kPart).Get(), static_cast<IzelObject*>(x.Get()));
  EXPECT_EQ(Reference(x.Get(), kChild).Get(), static_cast<IzelObject*>(y.Get()));
  EXPECT_EQ(Reference(y.Get(), kChild).Get(), static_cast<IzelObject*>(x.Get()));

  ComPtr<ZelXmlObject> copy;
  // A deep copy would go from x to y and back to x without end, so it fails. Making an object from
  // Plant's values meets the same ring through kPart.
  EXPECT_EQ(x->CopyObject(nullptr, &copy), E_FAIL);
  EXPECT_EQ(plant_->MakeObject(GUID_NULL, true, &copy), E_FAIL);
  // Neither failure hands out a partly built copy.
  EXPECT_FALSE(copy);

  // Setting y's reference to the object it names already keeps it.
  EXPECT_EQ(y->SetReference(kChild, x.Get()), S_OK);
  EXPECT_TRUE(OwnedByPlant(x.Get()));

  // Counted while both objects live. The table keeps them after the client lets go, and releasing
  // x must also take y along and stop on coming back to x. Had the two cells held counted
  // references to each other, the count would not drop by 2.
  const LONG live = zelxml::ModuleLockCount();
  x = nullptr;
  y = nullptr;
  ASSERT_EQ(plant_->SetReference(kPart, nullptr), S_OK);
  EXPECT_TRUE(plant_->Owned().empty());
  EXPECT_TRUE(storage_->objects.empty());
  EXPECT_EQ(zelxml::ModuleLockCount(), live - 2);
}

TEST_F(OwnershipTest, SecondReferenceToAReleasedObjectIsNeverFollowed) {
  ComPtr<ZelXmlObject> x = ReadPump(1);
  ReplaceValue(ReadReference(kPart, x->ObjectId()));
  // The array names the same x as kPart does, a second reference that the setters would have
  // refused.
  zelxml::ValueRecord array(kParts, zelReferenceArrayType);
  array.WriteArray(std::vector<zelxml::ReferenceCell>{{x->ObjectId(), nullptr}});
  ReplaceValue(std::move(array));
  ULONG fetched = 0;
  IzelObject* got = nullptr;
  // Reading the array once while x is alive gives its cell the chance to remember the object, so
  // the read after the release would expose a stale pointer.
  ASSERT_EQ(plant_->GetReferenceArray(kParts, 1, &got, &fetched), S_OK);
  ASSERT_EQ(got, static_cast<IzelObject*>(x.Get()));
  got->Release();
  EXPECT_EQ(Reference(plant_.Get(), kPart).Get(), static_cast<IzelObject*>(x.Get()));

  // Drops the client's reference so that the release below really destroys x instead of only
  // taking it out of the table.
  x = nullptr;
  ASSERT_EQ(plant_->SetReference(kPart, nullptr), S_OK);  // x goes
  // The cell stays and still counts, but its object reads as null. got held x's old address until
  // now, so the null also proves that the getter wrote the cell.
  EXPECT_EQ(plant_->GetReferenceArray(kParts, 1, &got, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got, nullptr);
  ComPtr<ZelXmlObject> made;
  ASSERT_EQ(plant_->MakeObject(GUID_NULL, true, &made), S_OK);  // nothing left to copy
}

// A cell's cached object is trusted only while its table is unchanged:
// after an object enters or leaves the table, the next read looks again.
// Both kinds of holder: the class itself and an object of its table.
TEST_F(OwnershipTest, ReadsFollowEveryChangeOfTheTable) {
  ComPtr<ZelXmlObject> holder_object = ReadPump(1);
  // The class and the holder object both name id 2 before any object with that id exists; the loop
  // then lets such objects come and go.
  ReplaceValue(ReadReference(kPart, zeltest::TestGuid(2)));
  ASSERT_EQ(holder_object->AppendValue(ReadReference(kChild, zeltest::TestGuid(2))), S_OK);
  const struct {
    const char* name;
    IzelObject* holder;
    ULONG aid;
  } kHolders[] = {{"class", plant_.Get(), kPart}, {"object", holder_object.Get(), kChild}};
  for (const auto& holder : kHolders) {
    SCOPED_TRACE(holder.name);
    Reference(holder.holder, holder.aid, E_FAIL);
    Reference(holder.holder, holder.aid, E_FAIL);  // the table has not changed
    ComPtr<ZelXmlObject> first = ReadPump(2);
    EXPECT_EQ(Reference(holder.holder, holder.aid).Get(), static_cast<IzelObject*>(first.Get()));
    EXPECT_EQ(Reference(holder.holder, holder.aid).Get(), static_cast<IzelObject*>(first.Get()));
    // The client still holds first, so the object is alive when the next read fails: what counts
    // is its place in the table, not whether it exists.
    ASSERT_EQ(plant_->ReleaseOwnedObject(first->ObjectId()), S_OK);
    Reference(holder.holder, holder.aid, E_FAIL);
    ComPtr<ZelXmlObject> second = ReadPump(2);  // the same id, another object
    EXPECT_EQ(Reference(holder.holder, holder.aid).Get(), static_cast<IzelObject*>(second.Get()));
    // Takes id 2 out of the table again, so the second holder also starts from a read that finds
    // nothing.
    ASSERT_EQ(plant_->ReleaseOwnedObject(second->ObjectId()), S_OK);
  }
}

TEST_F(OwnershipTest, StorageGoesFirst) {
  ComPtr<ZelXmlObject> part = NewPump();
  ASSERT_EQ(plant_->SetReference(kPart, part.Get()), S_OK);
  // The class and part are kept alive by the test's pointers, so both have to notice that their
  // storage has gone.
  storage_.reset();
  EXPECT_EQ(part->Storage(), nullptr);
  ComPtr<IzelStorage> storage;
  EXPECT_EQ(plant_->GetStorage(storage.Out()), E_FAIL);
  EXPECT_EQ(part->GetStorage(storage.Out()), E_FAIL);
  EXPECT_EQ(part->SetI32(kFlow, 2), S_OK);  // marks the class only
  EXPECT_EQ(plant_->IsDirty(), S_OK);
  ComPtr<ZelXmlObject> loose;
  // Made by the class directly, since there is no storage left to make objects through.
  ASSERT_EQ(pump_->MakeObject(GUID_NULL, true, &loose), S_OK);
  EXPECT_EQ(plant_->SetReference(kPart, loose.Get()), E_FAIL);  // no storage to enter
  // Letting go needs no storage, unlike taking in a new object, which has just failed for want of
  // one.
  ASSERT_EQ(plant_->SetReference(kPart, nullptr), S_OK);
  EXPECT_EQ(part->HomeClass(), nullptr);
}

TEST_F(OwnershipTest, ObjectsGoFirst) {
  ComPtr<ZelXmlObject> part = NewPump();
  ComPtr<ZelXmlObject> child = NewPump();
  ASSERT_EQ(part->SetReference(kChild, child.Get()), S_OK);
  ASSERT_EQ(plant_->SetReference(kPart, part.Get()), S_OK);
  // The client lets go while the table still holds both objects, so they live on until their owner
  // goes with the classes and the storage.
  part = nullptr;
  child = nullptr;
  plant_ = nullptr;
  pump_ = nullptr;
  storage_.reset();
}

TEST_F(OwnershipTest, ClassGoesBeforeTheObjectsItOwned) {
  ComPtr<ZelXmlObject> part = NewPump();
  ComPtr<ZelXmlObject> child = NewPump();
  ASSERT_EQ(part->SetReference(kChild, child.Get()), S_OK);
  ASSERT_EQ(plant_->SetReference(kPart, part.Get()), S_OK);
  ComPtr<IzelMetaAttribute> meta;
  ASSERT_EQ(pump_->GetMetaAttribute(kFlow, meta.Out()), S_OK);
  child = nullptr;
  // Plant owned part and child, and both go back to being held by references alone: the client's
  // pointer holds part, and part's value holds child, whose own client pointer is already gone.
  plant_ = nullptr;
  pump_ = nullptr;
  storage_.reset();  // the classes go with it
  EXPECT_EQ(part->HomeClass(), nullptr);
  ComPtr<IzelClass> clazz;
  EXPECT_EQ(part->GetClass(clazz.Out()), E_FAIL);
  ComPtr<IzelObject> kept = Reference(part.Get(), kChild);  // part keeps its subtree
  ASSERT_TRUE(kept);
  // The child has had a Flow value since it was made, so setting it needs no class.
  EXPECT_EQ(kept->SetI32(kFlow, 1), S_OK);
  kept = nullptr;
  part = nullptr;
  ULONG id = 0;
  // The meta-attribute answers for itself after its class, the storage and the objects have gone.
  EXPECT_EQ(meta->GetID(&id), S_OK);  // the meta-attribute goes last
  EXPECT_EQ(id, kFlow);
}

}  // namespace
