// IzelObjectFinder of the persistent storage: objects by id (and the class
// whose file holds them), class walks shallow and deep, the predicate table
// of tests/support/finder_cases.h, attributes by name, the statuses of
// queries that cannot apply, who names an object, the objects no class owns,
// and all of it through base storages and after a save and a load.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <tuple>

#include "tests/storage/sample_store.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/finder_cases.h"
#include "tests/support/test_support.h"
#include "zelxml/object_creation.h"
#include "zelxml/object_finder.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using namespace finder;

// Exercises the object finder on a small store: a Machine class with Pump and Valve derived from
// it, and a Plant whose class-level references own most of the objects. The parameterized tests
// run on that store twice, once as built in memory and once after a save and a load, and differ
// where the unowned machine was dropped by the save. The later tests build their own stores to
// look at base storages, reading of class files on demand, changes after a first lookup, and files
// that cannot be read. Expected lists are compared as vectors, so the order of the results counts
// too.
const GUID kMachine = Guid("20000000-0000-0000-0000-000000000001");
const GUID kPumpClass = Guid("20000000-0000-0000-0000-000000000002");
const GUID kValve = Guid("20000000-0000-0000-0000-000000000003");
const GUID kPlant = Guid("20000000-0000-0000-0000-000000000004");
const GUID kValveObject = Guid("30000000-0000-0000-0000-000000000001");
const GUID kMachineObject = Guid("30000000-0000-0000-0000-000000000002");
// The refused-predicate test looks for "attribute 30" in an error text, so this number and that
// text change together.
constexpr ULONG kOpen = 30;      // Valve: I32
constexpr ULONG kMachines = 40;  // Plant: reference array
constexpr ULONG kMain = 41;      // Plant: reference

// Reports a failed query with EXPECT, since the ASSERT macros need a function that returns void.
// After a failure the result is empty and the caller goes on with it.
ComPtr<IzelObjectFinder> FinderOf(IUnknown* storage) {
  ComPtr<IzelObjectFinder> finder;
  EXPECT_EQ(storage->QueryInterface(IID_IzelObjectFinder, finder.OutVoid()), S_OK);
  return finder;
}

// Makes an object with a chosen id, so that tests can write down the ids they expect. The new
// object is unowned until a class value, or an object that is itself owned, refers to it.
ComPtr<IzelObject> MakeWithId(IzelStorageEx* storage, const GUID& clsid, const GUID& oid) {
  ComPtr<IzelObjectCreation> creation;
  EXPECT_EQ(storage->QueryInterface(IID_IzelObjectCreation, creation.OutVoid()), S_OK);
  ComPtr<IzelObject> object;
  EXPECT_EQ(creation->CreateInstanceWithID(clsid, oid, object.Out()), S_OK);
  return object;
}

// Machine (Name, Serial) with the derived classes Pump (every other type)
// and Valve (Open), and Plant, whose class-level values own objects.
void DefineSchema(IzelStorageEx* storage) {
  // The base comes first: Pump and Valve name kMachine as their base when they are defined.
  ComPtr<IzelClassEx> machine = Define(storage, kMachine, 1, "Machine");
  DefineAttribute(machine.Get(), kName, "Name", zelStringType);
  DefineAttribute(machine.Get(), kSerial, "Serial", zelU32Type);
  ComPtr<IzelClassEx> pump = Define(storage, kPumpClass, 2, "Pump", kMachine);
  DefineAttribute(pump.Get(), kFlow, "Flow", zelF64Type);
  DefineAttribute(pump.Get(), kStage, "Stage", zelI32Type);
  DefineAttribute(pump.Get(), kTag, "Tag", zelGuidType);
  DefineAttribute(pump.Get(), kNext, "Next", zelReferenceType);
  DefineAttribute(pump.Get(), kLevels, "Levels", zelI32ArrayType);
  DefineAttribute(pump.Get(), kLabels, "Labels", zelStringArrayType);
  DefineAttribute(pump.Get(), kParts, "Parts", zelReferenceArrayType);
  DefineAttribute(pump.Get(), kCodes, "Codes", zelU32ArrayType);
  DefineAttribute(pump.Get(), kWeights, "Weights", zelF64ArrayType);
  DefineAttribute(pump.Get(), kTags, "Tags", zelGuidArrayType);
  ComPtr<IzelClassEx> valve = Define(storage, kValve, 3, "Valve", kMachine);
  DefineAttribute(valve.Get(), kOpen, "Open", zelI32Type);
  // Plant has no base class, so a deep walk from Machine does not reach it.
  ComPtr<IzelClassEx> plant = Define(storage, kPlant, 4, "Plant");
  DefineAttribute(plant.Get(), kMachines, "Machines", zelReferenceArrayType);
  DefineAttribute(plant.Get(), kMain, "Main", zelReferenceType);
}

// The schema, the four pumps, a valve and a machine; Plant owns the chain's
// head (pump 4, and so every pump) and the valve; the machine is unowned.
void BuildStore(IzelStorageEx* storage) {
  DefineSchema(storage);
  // FillPumps calls back for each pump it needs, and the callback decides which storage and class
  // the object is made in.
  std::vector<ComPtr<IzelObject>> pumps =
      FillPumps([&](const GUID& oid) { return MakeWithId(storage, kPumpClass, oid); });
  ComPtr<IzelObject> valve = MakeWithId(storage, kValve, kValveObject);
  EXPECT_EQ(valve->SetString(kName, u"V1"), S_OK);
  // Nothing refers to this machine, and the local pointer goes away on return. The storage still
  // holds it, so the in-memory tests find it, but a save leaves it out.
  ComPtr<IzelObject> machine = MakeWithId(storage, kMachine, kMachineObject);
  ComPtr<IzelClassEx> plant = ClassNamed(storage, u"Plant");
  // The array borrows the pointer from valve, so there is nothing to release here.
  IzelObject* owned[] = {valve.Get()};
  EXPECT_EQ(plant->SetReferenceArray(kMachines, 1, owned), S_OK);
  // One reference to pumps[3] is enough to own the four pumps, because ownership follows the
  // references from object to object.
  EXPECT_EQ(plant->SetReference(kMain, pumps[3].Get()), S_OK);
}

// Returns the ids in the order the enumerator gives them. The deep flag adds the objects of
// derived classes to those of clsid itself.
std::vector<GUID> ClassWalk(IzelObjectFinder* finder, const GUID& clsid, BOOL deep) {
  ComPtr<IzelEnumID> ids;
  EXPECT_EQ(finder->EnumClassObjects(clsid, deep, ids.Out()), S_OK);
  return Drain(ids.Get());
}

// The order in which a walk of Pump is expected to give them, not just the set of ids.
std::vector<GUID> Pumps() { return {kPump[0], kPump[1], kPump[2], kPump[3]}; }

// The store built in memory, and the same store saved and loaded again.
class FinderTest : public StorageTest, public ::testing::WithParamInterface<bool> {
 protected:
  // With the parameter true, the storage that was built is replaced by one loaded from its saved
  // file. The finder is taken last, so that it belongs to whichever storage the test will use.
  void SetUp() override {
    storage_ = NewStorage();
    BuildStore(storage_.Get());
    if (GetParam()) {
      ASSERT_EQ(SaveTo(storage_.Get(), dir_.File("store.xml"), true), S_OK);
      storage_ = LoadedStorage(dir_.File("store.xml"));
      ASSERT_TRUE(storage_);
    }
    finder_ = FinderOf(storage_.Get());
  }
  // Lets go of the finder and the storage before the base class tears down. Left to the
  // destructor, they would still be alive while StorageTest::TearDown runs.
  void TearDown() override {
    finder_ = nullptr;
    storage_ = nullptr;
    StorageTest::TearDown();
  }

  // Has to outlast a loaded storage, which goes back to this directory for class files when an
  // operation first needs them. Members are destroyed in reverse order, so being declared first
  // makes it go last.
  TempDir dir_;
  ComPtr<IzelStorageEx> storage_;
  ComPtr<IzelObjectFinder> finder_;
};

// Runs each TEST_P twice: false keeps the store built in memory, true uses the one loaded from
// disk. GetParam tells a test which one it has.
INSTANTIATE_TEST_SUITE_P(InMemoryAndLoaded, FinderTest, ::testing::Bool());

TEST_P(FinderTest, FindsObjectsByIdWithTheClassThatHoldsThem) {
  ComPtr<IzelObject> object;
  ComPtr<IzelClass> home;
  // The home is the class whose file holds the object, which need not be the object's own class:
  // this pump is of class Pump, but its home is Plant, which owns it.
  ASSERT_EQ(finder_->FindObject(kPump[2], object.Out(), home.Out()), S_OK);
  GUID id = GUID_NULL;
  EXPECT_EQ(object->GetID(&id), S_OK);
  EXPECT_EQ(id, kPump[2]);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->GetID(&id), S_OK);
  EXPECT_EQ(id, kPlant) << "the pumps are written into Plant's file";

  // Without a home: the caller may pass null.
  EXPECT_EQ(finder_->FindObject(kValveObject, object.Out(), nullptr), S_OK);

  struct Missing {
    const char* what;
    GUID id;
    HRESULT status;
  } missing[] = {
      {"unknown id", Guid("99999999-0000-0000-0000-000000000000"), ZEL_E_OBJECTNOTFOUND},
      {"null id", GUID_NULL, ZEL_E_OBJECTNOTFOUND},
  };
  // Both outputs start as the junk pointer value 1, so finding nullptr afterwards proves that a
  // failed lookup clears them. The junk must not be dereferenced or released.
  for (const Missing& m : missing) {
    SCOPED_TRACE(m.what);
    IzelObject* none = reinterpret_cast<IzelObject*>(1);
    IzelClass* no_home = reinterpret_cast<IzelClass*>(1);
    EXPECT_EQ(finder_->FindObject(m.id, &none, &no_home), m.status);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(no_home, nullptr);
  }
  // The object output is required, unlike the home.
  EXPECT_EQ(finder_->FindObject(kPump[0], nullptr, nullptr), E_POINTER);
}

TEST_P(FinderTest, WalksAClassAloneOrWithItsDerivedClasses) {
  EXPECT_EQ(ClassWalk(finder_.Get(), kPumpClass, FALSE), Pumps());
  EXPECT_EQ(ClassWalk(finder_.Get(), kPumpClass, TRUE), Pumps()) << "Pump has no derived class";
  EXPECT_EQ(ClassWalk(finder_.Get(), kValve, FALSE), std::vector<GUID>{kValveObject});
  // Plant has values at class level but no instances, so even a deep walk finds nothing.
  EXPECT_EQ(ClassWalk(finder_.Get(), kPlant, TRUE), std::vector<GUID>{});
  if (GetParam()) {
    // The unowned machine was not saved.
    EXPECT_EQ(ClassWalk(finder_.Get(), kMachine, FALSE), std::vector<GUID>{});
    // Five ids: the four pumps and the valve. Machine adds none of its own after a load.
    std::vector<GUID> deep = Pumps();
    deep.push_back(kValveObject);
    EXPECT_EQ(ClassWalk(finder_.Get(), kMachine, TRUE), deep);
  } else {
    EXPECT_EQ(ClassWalk(finder_.Get(), kMachine, FALSE), std::vector<GUID>{kMachineObject});
    // Six ids in memory. The base class's own object comes last, so a deep walk does not list the
    // base first and the derived classes after it.
    std::vector<GUID> deep = Pumps();
    deep.push_back(kValveObject);
    deep.push_back(kMachineObject);
    EXPECT_EQ(ClassWalk(finder_.Get(), kMachine, TRUE), deep);
  }

  IzelEnumID* none = reinterpret_cast<IzelEnumID*>(1);
  EXPECT_EQ(finder_->EnumClassObjects(Guid("99999999-0000-0000-0000-000000000000"), TRUE, &none),
            ZEL_E_CLASSNOTFOUND);
  EXPECT_EQ(none, nullptr);
  // The null id is no wildcard here, whereas CreateQuery takes it to mean the whole store.
  EXPECT_EQ(finder_->EnumClassObjects(GUID_NULL, TRUE, &none), ZEL_E_CLASSNOTFOUND);
  EXPECT_EQ(finder_->EnumClassObjects(kPumpClass, TRUE, nullptr), E_POINTER);
}

TEST_P(FinderTest, ResultEnumeratorsFollowTheCursorRules) {
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(finder_->EnumClassObjects(kPumpClass, FALSE, ids.Out()), S_OK);
  GUID got[3];
  ULONG fetched = 0;
  // Trace over the four pumps: Next(1) gives pump 0 and leaves the position at 1, where the clone
  // is taken. Skip(2) moves the original to 3, so Next(3) finds one id left, pump 3, and returns
  // S_FALSE with fetched at 1. The clone, still at 1, gives pump 1.
  EXPECT_EQ(ids->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(got[0], kPump[0]);
  ComPtr<IzelEnumID> clone;
  ASSERT_EQ(ids->Clone(clone.Out()), S_OK);
  EXPECT_EQ(ids->Skip(2), S_OK);
  EXPECT_EQ(ids->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], kPump[3]);
  // The fetched count may be null when a single id is asked for.
  EXPECT_EQ(clone->Next(1, got, nullptr), S_OK) << "the clone keeps its own position";
  EXPECT_EQ(got[0], kPump[1]);
  // Reset goes back to the start, so the drain gives the four pumps again and not just the rest.
  EXPECT_EQ(ids->Reset(), S_OK);
  EXPECT_EQ(Drain(ids.Get()), Pumps());
}

// The shared table supplies predicates and expected pumps. Running it on both forms of the store
// also catches a pump value that changes between saving and loading.
TEST_P(FinderTest, EveryPredicateFindsItsObjects) {
  ExpectPredicateCases(finder_.Get(), kPumpClass);
}

TEST_P(FinderTest, NamesFindAttributesThroughTheBaseChain) {
  ComPtr<IzelObjectQuery> query;
  // A deep query on Machine takes in the pumps, the valve and, in memory, the bare machine.
  // Attribute id 0 in the next call means that the attribute is looked up by its name.
  ASSERT_EQ(finder_->CreateQuery(kMachine, TRUE, query.Out()), S_OK);
  // Name is Machine's: every derived class reads it.
  ASSERT_EQ(query->WhereString(0, u"Name", zelFindPrefix, u"V", 0), S_OK);
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(query->EnumIDs(ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{kValveObject});

  // Flow is only Pump's: for the valve and the machine the predicate is
  // false, and so its negation is true.
  ComPtr<IzelObjectQuery> all;
  // The null class id makes the query cover the whole store, with no need for the deep flag. It
  // counts 6 objects in memory and 5 after a load, where the unowned machine is missing.
  ASSERT_EQ(finder_->CreateQuery(GUID_NULL, FALSE, all.Out()), S_OK);
  ULONG total = 0;
  ASSERT_EQ(all->Count(&total), S_OK);
  ASSERT_EQ(finder_->CreateQuery(GUID_NULL, FALSE, query.Out()), S_OK);
  // Here the name is looked up across classes, and it is enough that one of them defines Flow. In
  // the refused cases below, a name that no class of the query has is an error.
  ASSERT_EQ(query->WhereF64(0, u"Flow", zelFindGreater, 2.0, 0), S_OK);
  ULONG count = 0;
  EXPECT_EQ(query->Count(&count), S_OK);
  EXPECT_EQ(count, 2u);
  // Negates the entry already in the query, in place. With two matches the count becomes 4 of 6 in
  // memory or 3 of 5 after a load, and the valve and the bare machine are among them where
  // present.
  ASSERT_EQ(query->Negate(), S_OK);
  EXPECT_EQ(query->Count(&count), S_OK);
  EXPECT_EQ(count, total - 2);
}

TEST_P(FinderTest, PredicatesThatCannotApplyFailWithAReason) {
  using Q = IzelObjectQuery*;
  // One row for each refusal. The statuses fall into groups: a type mismatch when the attribute
  // exists but the value or operator does not fit it, attribute not defined when the queried class
  // lacks it, an invalid argument when the request makes no sense for that kind of value, and
  // unexpected when Combine or Negate finds too few entries.
  struct Refused {
    const char* what;
    std::function<HRESULT(Q)> add;
    HRESULT status;
    const char* says;  // part of the error object's text
  } refused[] = {
      {"a number for a string", [](Q q) { return q->WhereI32(kName, nullptr, zelFindEqual, 1, 0); },
       ZEL_E_TYPEMISMATCH, "is of type String"},
      {"I32 for an F64", [](Q q) { return q->WhereI32(kFlow, nullptr, zelFindLess, 1, 0); },
       ZEL_E_TYPEMISMATCH, "I32 Less does not apply"},
      {"a scalar operator on an array",
       [](Q q) { return q->WhereI32(kLevels, nullptr, zelFindEqual, 1, 0); }, ZEL_E_TYPEMISMATCH,
       "I32Array"},
      {"contains on a scalar",
       [](Q q) { return q->WhereI32(kStage, nullptr, zelFindContains, 1, 0); }, ZEL_E_TYPEMISMATCH,
       "Contains"},
      {"length of a scalar",
       [](Q q) { return q->WhereLength(kStage, nullptr, zelFindEqual, 1, 0); }, ZEL_E_TYPEMISMATCH,
       "Length"},
      {"an unknown id", [](Q q) { return q->WhereI32(999, nullptr, zelFindEqual, 1, 0); },
       ZEL_E_ATTRIBUTENOTDEFINED, "attribute 999"},
      {"an unknown name", [](Q q) { return q->WhereI32(0, u"Pressure", zelFindEqual, 1, 0); },
       ZEL_E_ATTRIBUTENOTDEFINED, "\"Pressure\""},
      {"an attribute of another class",
       [](Q q) { return q->WhereI32(kOpen, nullptr, zelFindEqual, 1, 0); },
       ZEL_E_ATTRIBUTENOTDEFINED, "attribute 30"},
      {"prefix of a number", [](Q q) { return q->WhereI32(kStage, nullptr, zelFindPrefix, 1, 0); },
       E_INVALIDARG, "Prefix does not apply to I32"},
      {"an ordering of GUIDs", [](Q q) { return q->WhereGuid(kTag, nullptr, zelFindLess, kTagA); },
       E_INVALIDARG, "Less does not apply to GUID"},
      {"a range upside down",
       [](Q q) { return q->WhereF64(kFlow, nullptr, zelFindBetween, 3.0, 1.0); }, E_INVALIDARG,
       "Between"},
      {"an unknown operator",
       [](Q q) { return q->WhereI32(kStage, nullptr, zelFindOperator(77), 1, 0); }, E_INVALIDARG,
       "an unknown operator"},
      {"unknown string flags",
       [](Q q) { return q->WhereString(kName, nullptr, zelFindEqual, u"a", 8); }, E_INVALIDARG,
       "flags"},
      {"a null text", [](Q q) { return q->WhereString(kName, nullptr, zelFindEqual, nullptr, 0); },
       E_POINTER, ""},
      {"combine with one entry", [](Q q) { return q->Combine(zelAndOperator); }, E_UNEXPECTED,
       "two entries"},
      {"negate with none", [](Q q) { return q->Negate(); }, E_UNEXPECTED, "Negate"},
  };
  // Each row gets a query of its own, so an entry left by one row cannot change the count checked
  // in the next.
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    ComPtr<IzelObjectQuery> query;
    ASSERT_EQ(finder_->CreateQuery(kPumpClass, FALSE, query.Out()), S_OK);
    // The row is recognized by its text, here and in the count below. Rewording it in the table
    // means changing both places.
    if (std::string(r.what) == "combine with one entry") {
      // Gives Combine one entry where it needs two. The entry also narrows the query: one pump has
      // Stage 0, which is why this row expects a count of 1 instead of 4.
      ASSERT_EQ(query->WhereI32(kStage, nullptr, zelFindEqual, 0, 0), S_OK);
    }
    // Takes away an error object left from before, so that the text checked below comes from the
    // call under test.
    TakeErrorDescription();
    EXPECT_EQ(r.add(query.Get()), r.status);
    EXPECT_NE(TakeErrorDescription().find(r.says), std::string::npos);
    // Nothing was added: the query still finds every pump.
    ULONG count = 0;
    // A refused call must leave the query usable with the entries it had, not in a failed state.
    EXPECT_EQ(query->Count(&count), S_OK);
    EXPECT_EQ(count, std::string(r.what) == "combine with one entry" ? 1u : 4u);
  }
  ComPtr<IzelObjectQuery> query;
  // An unknown class is refused when the query is created, and the output stays empty.
  EXPECT_EQ(finder_->CreateQuery(Guid("99999999-0000-0000-0000-000000000000"), FALSE, query.Out()),
            ZEL_E_CLASSNOTFOUND);
  EXPECT_FALSE(query);
}

TEST_P(FinderTest, ReferrersAreTheClassesAndObjectsThatNameAnObject) {
  // Referrers are direct. Plant owns the whole chain of pumps but is listed just for pump 3, the
  // one it names itself; pump 0 is listed under pump 2, whose array holds it.
  struct Named {
    const char* what;
    GUID id;
    std::vector<GUID> classes;
    std::vector<GUID> objects;
  } named[] = {
      {"named by a class's reference", kPump[3], {kPlant}, {}},
      {"named by a class's reference array", kValveObject, {kPlant}, {}},
      {"named by an object's reference", kPump[1], {}, {kPump[0]}},
      {"named by an object's reference array", kPump[0], {}, {kPump[2]}},
      {"named by nothing", kMachineObject, {}, {}},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(n.what);
    ComPtr<IzelEnumID> classes, objects;
    // An id without referrers gives S_OK and two empty lists. After a load this also covers an id
    // that is not in the store, since the machine was not saved.
    ASSERT_EQ(finder_->EnumReferrers(n.id, classes.Out(), objects.Out()), S_OK);
    EXPECT_EQ(Drain(classes.Get()), n.classes);
    EXPECT_EQ(Drain(objects.Get()), n.objects);
  }
  ComPtr<IzelEnumID> objects;
  // A caller who wants just the objects may pass null for the classes, but asking for neither list
  // is an error.
  EXPECT_EQ(finder_->EnumReferrers(kPump[1], nullptr, objects.Out()), S_OK);
  EXPECT_EQ(Drain(objects.Get()), std::vector<GUID>{kPump[0]});
  EXPECT_EQ(finder_->EnumReferrers(kPump[1], nullptr, nullptr), E_POINTER);
}

// A null reference names no object: the null id has no referrers, however
// many null references and null elements the store holds.
TEST_P(FinderTest, NothingNamesTheNullId) {
  ComPtr<IzelObject> machine;
  ASSERT_EQ(finder_->FindObject(kPump[1], machine.Out(), nullptr), S_OK);
  ASSERT_EQ(machine->SetReference(kNext, nullptr), S_OK);
  // An array of one null element, which is not the same as an empty array: there is an element to
  // visit, and it must not count as a name for the null id.
  IzelObject* parts[] = {nullptr};
  ASSERT_EQ(machine->SetReferenceArray(kParts, 1, parts), S_OK);
  ComPtr<IzelClassEx> plant = ClassNamed(storage_.Get(), u"Plant");
  ASSERT_EQ(plant->SetReference(kMain, nullptr), S_OK);
  ComPtr<IzelEnumID> classes, objects;
  // The null id is a valid question with an empty answer, unlike in FindObject, where it is
  // reported as not found.
  ASSERT_EQ(finder_->EnumReferrers(GUID_NULL, classes.Out(), objects.Out()), S_OK);
  EXPECT_EQ(Drain(classes.Get()), std::vector<GUID>{});
  EXPECT_EQ(Drain(objects.Get()), std::vector<GUID>{});
}

TEST_P(FinderTest, UnownedObjectsAreWhatTheNextSaveDrops) {
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(finder_->EnumUnownedObjects(ids.Out()), S_OK);
  // The save left the unowned machine out, so the loaded store has nothing to list and the rest of
  // the test does not apply.
  if (GetParam()) {
    EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{}) << "a loaded store owns what it read";
    return;
  }
  EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{kMachineObject});
  // Once a class owns it, it is saved.
  ComPtr<IzelObject> machine;
  ASSERT_EQ(finder_->FindObject(kMachineObject, machine.Out(), nullptr), S_OK);
  ComPtr<IzelClassEx> plant = ClassNamed(storage_.Get(), u"Plant");
  ComPtr<IzelObject> valve;
  ASSERT_EQ(finder_->FindObject(kValveObject, valve.Out(), nullptr), S_OK);
  // Setting the array replaces it as a whole. The valve has to be in it again, or it would lose
  // the reference that owns it.
  IzelObject* both[] = {valve.Get(), machine.Get()};
  ASSERT_EQ(plant->SetReferenceArray(kMachines, 2, both), S_OK);
  // Asks again, because the first enumerator was made before the machine had an owner.
  ASSERT_EQ(finder_->EnumUnownedObjects(ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{});
  EXPECT_EQ(finder_->EnumUnownedObjects(nullptr), E_POINTER);
}

// FindObject reads class files until it finds the object and no further:
// a file removed once the object is found is never read.
TEST_F(StorageTest, FindObjectReadsClassFilesOnlyAsFarAsNeeded) {
  TempDir dir;
  // The search has to come to First before Second. The ids, the names and the order of definition
  // all agree on that, so keep them in step.
  const GUID first = Guid("00000001-0000-0000-0000-000000000000");
  const GUID second = Guid("00000002-0000-0000-0000-000000000000");
  const GUID in_first = Guid("40000000-0000-0000-0000-000000000001");
  const GUID in_second = Guid("40000000-0000-0000-0000-000000000002");
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    for (const auto& [clsid, oid, name] :
         {std::tuple{first, in_first, "First"}, std::tuple{second, in_second, "Second"}}) {
      ComPtr<IzelClassEx> clazz = Define(storage.Get(), clsid, 0, name);
      DefineAttribute(clazz.Get(), 1, "Held", zelReferenceType);
      ComPtr<IzelObject> object = MakeWithId(storage.Get(), clsid, oid);
      // The class's own reference makes it the owner, so each object is saved in the file of its
      // class: one object in First.xml, one in Second.xml.
      ASSERT_EQ(clazz->SetReference(1, object.Get()), S_OK);
    }
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("store.xml"), true), S_OK);
  }
  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("store.xml"));
  ComPtr<IzelObjectFinder> finder = FinderOf(storage.Get());
  ComPtr<IzelObject> object;
  ASSERT_EQ(finder->FindObject(in_first, object.Out(), nullptr), S_OK);
  // Removing the file works as a probe: had the first lookup read it already, the next one would
  // still find the object in memory. A file that is gone ends in not found here, unlike the
  // changed or broken files of the later tests.
  ASSERT_EQ(std::remove(dir.File("Second.xml").c_str()), 0);
  EXPECT_EQ(finder->FindObject(in_second, object.Out(), nullptr), ZEL_E_OBJECTNOTFOUND)
      << "Second's file was read before it was needed";
}

// A store whose base storage holds the machines: the finder sees both.
TEST_F(StorageTest, FinderSeesTheObjectsOfBaseStorages) {
  ComPtr<IzelStorageEx> base = NewStorage();
  // The base holds the full sample store, including its unowned machine, which matters for the
  // last check.
  BuildStore(base.Get());
  ComPtr<IzelStorageEx> storage = NewStorage();
  ASSERT_EQ(storage->AddStorage(base.Get()), S_OK);
  const GUID kLocal = Guid("50000000-0000-0000-0000-000000000001");
  ComPtr<IzelClassEx> local = Define(storage.Get(), kLocal, 9, "Local");
  DefineAttribute(local.Get(), kStage, "Stage", zelI32Type);
  const GUID kLocalObject = Guid("00000000-0000-0000-0000-000000000001");
  // No class refers to this object, so it is the one unowned object of the storage itself.
  ComPtr<IzelObject> object = MakeWithId(storage.Get(), kLocal, kLocalObject);
  ASSERT_EQ(object->SetI32(kStage, 5), S_OK);
  ComPtr<IzelObjectFinder> finder = FinderOf(storage.Get());

  ComPtr<IzelObject> found;
  ComPtr<IzelClass> home;
  // The lookup goes on into the base storage, and the home it gives is the base's Plant.
  ASSERT_EQ(finder->FindObject(kPump[2], found.Out(), home.Out()), S_OK);
  ASSERT_TRUE(home);
  GUID id;
  EXPECT_EQ(home->GetID(&id), S_OK);
  EXPECT_EQ(id, kPlant);
  EXPECT_EQ(ClassWalk(finder.Get(), kPumpClass, FALSE), Pumps()) << "a class of the base";

  // Stage = 5 across the whole store: the local object and pump 3.
  ComPtr<IzelObjectQuery> query;
  ASSERT_EQ(finder->CreateQuery(GUID_NULL, FALSE, query.Out()), S_OK);
  ASSERT_EQ(query->WhereI32(kStage, nullptr, zelFindEqual, 5, 0), S_OK);
  ComPtr<IzelEnumID> ids;
  ASSERT_EQ(query->EnumIDs(ids.Out()), S_OK);
  // The storage's own object is expected ahead of the one from the base.
  EXPECT_EQ(Drain(ids.Get()), (std::vector<GUID>{kLocalObject, kPump[2]}));
  ULONG count = 0;
  EXPECT_EQ(query->Count(&count), S_OK);
  EXPECT_EQ(count, 2u);

  ComPtr<IzelEnumID> classes, objects;
  // Referrers are found in the base as well: pump 2 names pump 0 there.
  ASSERT_EQ(finder->EnumReferrers(kPump[0], classes.Out(), objects.Out()), S_OK);
  EXPECT_EQ(Drain(objects.Get()), std::vector<GUID>{kPump[2]});
  // The base's bare machine is unowned too, but a save of this storage does not concern it.
  ASSERT_EQ(finder->EnumUnownedObjects(ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{kLocalObject}) << "the base's are not listed";
}

// An id held by the storage and by a base storage names the storage's own
// object, as FindObject finds it: the base's object of that id is hidden
// from the walks too, so that every id they give is of an object that
// FindObject turns it into.
TEST_F(StorageTest, AnIdInTwoStoragesIsTheObjectFindObjectFinds) {
  // Used for two objects: a Valve with Stage 5 in the base and a Local with Stage 1 in the storage
  // on top. The different classes and stages show which of the two an answer came from.
  const GUID kShared = Guid("00000000-0000-0000-0000-000000000007");
  ComPtr<IzelStorageEx> base = NewStorage();
  ComPtr<IzelClassEx> valve = Define(base.Get(), kValve, 3, "Valve");
  DefineAttribute(valve.Get(), kStage, "Stage", zelI32Type);
  DefineAttribute(valve.Get(), kNext, "Next", zelReferenceType);
  ComPtr<IzelObject> hidden = MakeWithId(base.Get(), kValve, kShared);
  ASSERT_EQ(hidden->SetI32(kStage, 5), S_OK);
  // An object of the base whose id is not taken above, so it stays visible. Its one referrer is
  // the hidden object.
  const GUID kNamed = Guid("00000000-0000-0000-0000-000000000008");
  ComPtr<IzelObject> named = MakeWithId(base.Get(), kValve, kNamed);
  ASSERT_EQ(hidden->SetReference(kNext, named.Get()), S_OK);
  ComPtr<IzelStorageEx> storage = NewStorage();
  ASSERT_EQ(storage->AddStorage(base.Get()), S_OK);
  const GUID kLocal = Guid("50000000-0000-0000-0000-000000000001");
  ComPtr<IzelClassEx> local = Define(storage.Get(), kLocal, 9, "Local");
  DefineAttribute(local.Get(), kStage, "Stage", zelI32Type);
  ComPtr<IzelObject> own = MakeWithId(storage.Get(), kLocal, kShared);
  ASSERT_EQ(own->SetI32(kStage, 1), S_OK);
  ComPtr<IzelObjectFinder> finder = FinderOf(storage.Get());

  ComPtr<IzelObject> found;
  ASSERT_EQ(finder->FindObject(kShared, found.Out(), nullptr), S_OK);
  // Comparing pointers, not ids, is what tells the two objects apart here.
  EXPECT_EQ(found.Get(), own.Get());
  EXPECT_EQ(ClassWalk(finder.Get(), kLocal, FALSE), std::vector<GUID>{kShared});
  // The walk of the base's class skips the hidden valve and still gives the other one.
  EXPECT_EQ(ClassWalk(finder.Get(), kValve, FALSE), std::vector<GUID>{kNamed});
  // Stage 5 belongs to the hidden object alone, so it counts 0; Stage 1 is the storage's own
  // object, so it counts 1.
  for (const auto& [stage, expected] : {std::pair{5, 0u}, std::pair{1, 1u}}) {
    ComPtr<IzelObjectQuery> query;
    ASSERT_EQ(finder->CreateQuery(GUID_NULL, FALSE, query.Out()), S_OK);
    ASSERT_EQ(query->WhereI32(kStage, nullptr, zelFindEqual, stage, 0), S_OK);
    // Starts at 99 so that an expected count of 0 has to be written by the call.
    ULONG count = 99;
    EXPECT_EQ(query->Count(&count), S_OK);
    EXPECT_EQ(count, expected) << "Stage = " << stage;
  }
  ComPtr<IzelEnumID> classes, objects;
  ASSERT_EQ(finder->EnumReferrers(kNamed, classes.Out(), objects.Out()), S_OK);
  // The reference from the hidden valve is still there in the base, but reporting it would give
  // kShared as the referrer, and FindObject turns that id into an object without such a reference.
  EXPECT_EQ(Drain(objects.Get()), std::vector<GUID>{}) << "the object of kShared names nothing";
}

// The existing interfaces keep their statuses.
TEST_F(StorageTest, StorageGetObjectStaysUnsupported) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  BuildStore(storage.Get());
  ComPtr<IzelObject> object;
  // The finder can look up this very id, but GetObject on the storage still fails; finding by id
  // is offered through the other interface.
  EXPECT_EQ(storage->GetObject(kPump[0], object.Out()), E_FAIL);
  ComPtr<IzelQuery> query;
  EXPECT_EQ(storage->CreateClassQuery(kPumpClass, TRUE, zelAndOperator, query.Out()), E_NOTIMPL);
}

}  // namespace
}  // namespace zeltest

namespace zeltest {
namespace {

// FindObject keeps an index by id; every change of the object table is seen.
TEST_F(StorageTest, FindObjectSeesEveryChangeOfTheObjectTable) {
  ComPtr<IzelStorageEx> storage = NewStorage();
  BuildStore(storage.Get());
  ComPtr<IzelObjectFinder> finder = FinderOf(storage.Get());
  ComPtr<IzelObject> object;
  // This lookup comes before the changes on purpose: it puts the index to use, so that the checks
  // below would show one that had gone stale.
  ASSERT_EQ(finder->FindObject(kPump[0], object.Out(), nullptr), S_OK);
  const GUID added = Guid("60000000-0000-0000-0000-000000000001");
  ComPtr<IzelObject> made = MakeWithId(storage.Get(), kValve, added);
  EXPECT_EQ(finder->FindObject(added, object.Out(), nullptr), S_OK) << "an object made since";
  // The index has to lead to the object just made, not to a copy of it.
  EXPECT_EQ(object.Get(), made.Get());
  // The reverse case: the id was found a moment ago and must now be gone.
  ASSERT_EQ(storage->RemoveObject(kPump[0], nullptr), S_OK);
  EXPECT_EQ(finder->FindObject(kPump[0], object.Out(), nullptr), ZEL_E_OBJECTNOTFOUND)
      << "an object removed since";
  // Clearing the reference that owns the valve takes it out of the store.
  ComPtr<IzelClassEx> plant = ClassNamed(storage.Get(), u"Plant");
  // A count of 0 with a null pointer empties the array. The valve had no other owner, so it leaves
  // the store without a call to RemoveObject.
  ASSERT_EQ(plant->SetReferenceArray(kMachines, 0, nullptr), S_OK);
  EXPECT_EQ(finder->FindObject(kValveObject, object.Out(), nullptr), ZEL_E_OBJECTNOTFOUND);
}

}  // namespace
}  // namespace zeltest

namespace zeltest {
namespace {

// A walk that cannot read a class file gives no answer: the status of the
// read, with an error object that names the class.
TEST_F(StorageTest, WalksFailWhenAClassFileCannotBeRead) {
  TempDir dir;
  {
    ComPtr<IzelStorageEx> built = NewStorage();
    BuildStore(built.Get());
    ASSERT_EQ(SaveTo(built.Get(), dir.File("store.xml"), true), S_OK);
  }
  // Reads the index now and leaves the class files for later, which opens the gap that the other
  // writer uses.
  ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("store.xml"));
  {
    // Another writer saves the store after this storage read its index.
    ComPtr<IzelStorageEx> other = LoadedStorage(dir.File("store.xml"));
    // Changes the store before it is written again over the same files, so that what is on disk no
    // longer matches the index held by the first storage.
    ASSERT_EQ(other->SetVersion(7), S_OK);
    ASSERT_EQ(SaveTo(other.Get(), dir.File("store.xml"), true), S_OK);
  }
  ComPtr<IzelObjectFinder> finder = FinderOf(storage.Get());
  ComPtr<IzelEnumID> ids;
  TakeErrorDescription();
  EXPECT_EQ(finder->EnumClassObjects(kPumpClass, FALSE, ids.Out()), ZEL_E_STORECHANGED);
  // A failed walk hands out no enumerator, so a caller cannot take a partial list for the full
  // one.
  EXPECT_FALSE(ids);
  EXPECT_NE(TakeErrorDescription().find("could not be read"), std::string::npos);
  ComPtr<IzelObjectQuery> query;
  // The failure shows when the query is created, not at a later Count or EnumIDs.
  EXPECT_EQ(finder->CreateQuery(GUID_NULL, FALSE, query.Out()), ZEL_E_STORECHANGED);
  ComPtr<IzelEnumID> classes, objects;
  EXPECT_EQ(finder->EnumReferrers(kPump[0], classes.Out(), objects.Out()), ZEL_E_STORECHANGED);
  ComPtr<IzelObject> object;
  // The status of the read comes back here too. Not found would claim that the object does not
  // exist, which an unread file cannot prove.
  EXPECT_EQ(finder->FindObject(kPump[0], object.Out(), nullptr), ZEL_E_STORECHANGED);
}

}  // namespace
}  // namespace zeltest

namespace zeltest {
namespace {

// A class file that does not parse leaves its class empty for the store's
// other operations; a finder's walk never answers from that emptiness, and
// FindObject tells an object that may be in it from one that is nowhere.
TEST_F(StorageTest, WalksFailWhenAClassFileDoesNotParse) {
  TempDir dir;
  const GUID first = Guid("00000001-0000-0000-0000-000000000000");
  const GUID second = Guid("00000002-0000-0000-0000-000000000000");
  const GUID in_first = Guid("40000000-0000-0000-0000-000000000001");
  const GUID in_second = Guid("40000000-0000-0000-0000-000000000002");
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    for (const auto& [clsid, oid, name] :
         {std::tuple{first, in_first, "First"}, std::tuple{second, in_second, "Second"}}) {
      ComPtr<IzelClassEx> clazz = Define(storage.Get(), clsid, 0, name);
      DefineAttribute(clazz.Get(), 1, "Held", zelReferenceType);
      ComPtr<IzelObject> object = MakeWithId(storage.Get(), clsid, oid);
      ASSERT_EQ(clazz->SetReference(1, object.Get()), S_OK);
    }
    ASSERT_EQ(SaveTo(storage.Get(), dir.File("store.xml"), true), S_OK);
  }
  const std::string text = ReadFile(dir.File("First.xml"));
  // Half of the file is cut off, so the root element is not closed and the XML is not well-formed.
  ASSERT_TRUE(WriteFile(dir.File("First.xml"), text.substr(0, text.size() / 2)));

  // The walks, each on a storage of its own and after the file was met by
  // an earlier operation.
  const std::function<HRESULT(IzelObjectFinder*)> kWalks[] = {
      [&](IzelObjectFinder* finder) {
        ComPtr<IzelEnumID> ids;
        // Asks for the class whose own file is intact and still has to fail. An object is kept in
        // the file of the class that owns it, so First.xml could hold objects of Second.
        const HRESULT hr = finder->EnumClassObjects(second, FALSE, ids.Out());
        EXPECT_FALSE(ids);
        return hr;
      },
      [&](IzelObjectFinder* finder) {
        ComPtr<IzelObjectQuery> query;
        // Nothing is added to the query or run: creating it is enough to meet the broken file.
        return finder->CreateQuery(GUID_NULL, FALSE, query.Out());
      },
      [&](IzelObjectFinder* finder) {
        ComPtr<IzelEnumID> classes, objects;
        return finder->EnumReferrers(in_first, classes.Out(), objects.Out());
      },
      [&](IzelObjectFinder* finder) {
        ComPtr<IzelObject> object;
        // The object was in the broken file, so the lookup must fail with something other than not
        // found, as checked below.
        return finder->FindObject(in_first, object.Out(), nullptr);
      },
  };
  // Two rounds: in the first the walk itself is the first to read the broken file, in the second
  // an earlier operation has already met it and left the class looking empty.
  for (bool met_before : {false, true}) {
    for (const auto& walk : kWalks) {
      // A fresh storage for each walk, since one that had already met the broken file would blur
      // the two rounds.
      ComPtr<IzelStorageEx> storage = LoadedStorage(dir.File("store.xml"));
      ComPtr<IzelObjectFinder> finder = FinderOf(storage.Get());
      if (met_before) {
        ComPtr<IzelClassEx> clazz = ClassNamed(storage.Get(), u"First");
        ComPtr<IzelEnumAttributeID> metas;
        // The call is made for its side effect of reading First's file, so its result does not
        // matter.
        clazz->EnumMetaAttributes(metas.Out());
      }
      TakeErrorDescription();
      const HRESULT hr = walk(finder.Get());
      // The exact status is left open. What counts is that it is a failure and does not say that
      // the object is nowhere.
      EXPECT_TRUE(FAILED(hr) && hr != ZEL_E_OBJECTNOTFOUND) << std::hex << hr;
      EXPECT_NE(TakeErrorDescription().find("First"), std::string::npos);
      ComPtr<IzelObject> object;
      // A lookup that finds its object succeeds although another file is broken; the failure is
      // kept for when the object could still be in that file.
      EXPECT_EQ(finder->FindObject(in_second, object.Out(), nullptr), S_OK)
          << "an object of a file that parses";
    }
  }
}

}  // namespace
}  // namespace zeltest
