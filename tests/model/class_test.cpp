/*
 * Exercises ZelXmlClass as a client sees it: attribute definitions and class-level values, lookup
 * along the base chain, change flags, and the generator settings it passes on. The fixture owns a
 * StorageDouble, which makes most of the classes under test and records in its dirty flag whether
 * a change reached the storage. A typical test defines attributes, acts on the class, then
 * compares statuses, id lists and flags. Order matters in several tests, because defining an
 * attribute also creates its value record and a first read may create one again, which itself
 * counts as a change.
 */
#include "model/class.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/meta_attribute.h"
#include "model/object.h"
#include "tests/model/model_helpers.h"
#include "tests/model/storage_double.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zeltest::AttributeIds;
using zeltest::MetaAttributeIds;
using zeltest::Take;
using zelxml::ZelXmlClass;
using Ids = std::vector<ULONG>;

class ClassTest : public zeltest::ModuleTest {
 protected:
  // Members are destroyed only after TearDown has returned, so the storage is let go by hand here.
  // Without the reset it would still be alive while the module fixture does its own teardown.
  void TearDown() override {
    storage_.reset();
    zeltest::ModuleTest::TearDown();
  }

  // The assertion makes this a void function, and a failure leaves only this helper, not the
  // calling test. The version given here is the version added, the number UndefineAttribute is
  // later compared with; tests that don't care about it get 1.
  static void DefineI32(ZelXmlClass* clazz, ULONG aid, const char16_t* name, LONG ver = 1) {
    ComPtr<IzelMetaAttributeEx> meta;
    ASSERT_EQ(clazz->DefineAttribute(aid, name, zelI32Type, zelDynamicStorage, ver, meta.Out()),
              S_OK);
  }

  // The status is ignored and the id starts at 0, so a call that fails without writing shows up as
  // id 0, which none of the tests define.
  static ULONG MetaId(IzelMetaAttribute* meta) {
    ULONG id = 0;
    meta->GetID(&id);
    return id;
  }

  // Defining an attribute sets both flags, so a test that watches for changes has to call this
  // after its setup and right before the step it measures. The class and the storage keep separate
  // flags, and both must be cleared.
  void ClearChangedFlags(ZelXmlClass* clazz) {
    clazz->MarkDirty(false);
    storage_->dirty = false;
  }

  // Created afresh for each test, so class names can be reused from one test to the next.
  std::unique_ptr<zeltest::StorageDouble> storage_ = std::make_unique<zeltest::StorageDouble>();
};

// A class made by a client through its class id has no storage: it works in
// memory, and what needs a storage fails softly.
TEST_F(ClassTest, ClassWithoutStorageWorksInMemory) {
  ComPtr<IzelClassEx> clazz;
  ASSERT_EQ(zelxml::CreateInstanceOf<ZelXmlClass>(nullptr, IID_IzelClassEx, clazz.OutVoid()), S_OK);
  // Starts as a non-null id, so that reading GUID_NULL afterwards proves GetID wrote its answer.
  GUID id = {1, 2, 3, {}};
  EXPECT_EQ(clazz->GetID(&id), S_OK);
  EXPECT_EQ(id, GUID_NULL);
  LPOLESTR name = nullptr;
  EXPECT_EQ(clazz->GetName(&name), S_OK);
  EXPECT_EQ(Take(name), u"");
  ComPtr<IzelClass> base;
  // S_FALSE means that the class has no base at all. A base that is named but can't be used gives
  // E_FAIL instead, as the tests on base names show.
  EXPECT_EQ(clazz->GetBaseClass(base.Out()), S_FALSE);
  EXPECT_FALSE(base);
  ComPtr<IzelStorage> storage;
  EXPECT_EQ(clazz->GetStorage(storage.Out()), E_FAIL);
  EXPECT_FALSE(storage);
  ComPtr<IzelGeneratorInfo> generator;
  ASSERT_EQ(clazz.As(&generator), S_OK);
  LPOLESTR prefix = nullptr;
  EXPECT_EQ(generator->GetPrefix(&prefix), E_FAIL);
  ULONG access = 0;
  EXPECT_EQ(clazz->GetAccess(&access), S_OK);
  EXPECT_EQ(access, kZelAccessReadWrite);
  ComPtr<IPersistFile> file;
  ASSERT_EQ(clazz.As(&file), S_OK);
  EXPECT_EQ(file->IsDirty(), S_FALSE);

  // Definitions, values and the change flag work on the class alone: the flag goes from S_FALSE
  // above to S_OK once the attribute is defined and set.
  ComPtr<IzelMetaAttributeEx> meta;
  ASSERT_EQ(clazz->DefineAttribute(1, u"Count", zelI32Type, zelDynamicStorage, 1, meta.Out()),
            S_OK);
  EXPECT_EQ(clazz->SetI32(1, 4), S_OK);
  LONG value = 0;
  EXPECT_EQ(clazz->GetI32(1, &value), S_OK);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(file->IsDirty(), S_OK);
  EXPECT_EQ(AttributeIds(clazz.Get()), Ids{1});
  EXPECT_EQ(MetaAttributeIds(clazz.Get()), Ids{1});

  // Objects cannot be owned without a storage to hold them.
  ASSERT_EQ(clazz->DefineAttribute(2, u"Part", zelReferenceType, zelDynamicStorage, 1, meta.Out()),
            S_OK);
  // The part comes from the fixture's storage, so the missing storage is on the side of the class
  // that should own it. After the refusal the part must still have no home class, or it would
  // count as owned by a class that does not hold it.
  ComPtr<ZelXmlClass> part_class = storage_->Define(u"Part");
  ComPtr<zelxml::ZelXmlObject> part = storage_->NewObject(part_class.Get());
  EXPECT_EQ(clazz->SetReference(2, part.Get()), E_FAIL);
  EXPECT_EQ(part->HomeClass(), nullptr);
}

// Lookup starts with the class's own definitions and goes on to the base. Definition checks the
// whole chain, so an id or name used by the base is taken for the derived class too, while
// undefining reaches just the class's own attributes.
TEST_F(ClassTest, BaseChainIsSearchedAfterTheClassItself) {
  ComPtr<ZelXmlClass> base = storage_->Define(u"Machine");
  DefineI32(base.Get(), 1, u"Flow");
  ComPtr<ZelXmlClass> derived = storage_->Define(u"Pump", base.Get());
  DefineI32(derived.Get(), 2, u"Head");

  ComPtr<IzelMetaAttribute> meta;
  ASSERT_EQ(derived->GetMetaAttribute(1, meta.Out()), S_OK);
  EXPECT_EQ(MetaId(meta.Get()), 1u);
  // Attribute 1 was found through the derived class a moment ago, but it is defined in the base,
  // so the derived class can't remove it.
  EXPECT_EQ(derived->UndefineAttribute(1, 1), ZEL_E_ATTRIBUTENOTDEFINED);

  ComPtr<IzelMetaAttributeEx> refused;
  // The first attempt has a new name but the base's id 1, the second a new id 5 but the base's
  // name. Either clash is enough for a refusal, and neither may hand out a definition.
  EXPECT_EQ(derived->DefineAttribute(1, u"Other", zelI32Type, zelDynamicStorage, 1, refused.Out()),
            ZEL_E_ATTRIBUTEALREADYDEFINED);
  EXPECT_EQ(derived->DefineAttribute(5, u"Flow", zelI32Type, zelDynamicStorage, 1, refused.Out()),
            ZEL_E_ATTRIBUTEALREADYDEFINED);
  EXPECT_FALSE(refused);
  // Names compare exactly.
  EXPECT_EQ(derived->DefineAttribute(5, u"flow", zelI32Type, zelDynamicStorage, 1, refused.Out()),
            S_OK);

  // The two listings differ: the definitions are those of the class itself, while the attribute
  // ids go on into the base. Own ids come first, which is why 1 stands after 2 and 5.
  EXPECT_EQ(MetaAttributeIds(derived.Get()), (Ids{2, 5}));
  EXPECT_EQ(AttributeIds(derived.Get()), (Ids{2, 5, 1}));

  ComPtr<IzelClass> found;
  ASSERT_EQ(derived->GetBaseClass(found.Out()), S_OK);
  // The two pointers have different static types. Both are converted to IzelObject so that the
  // addresses compared are those of the same base part of the object.
  EXPECT_EQ(static_cast<IzelObject*>(found.Get()), static_cast<IzelObject*>(base.Get()));
  // The pointer still holds the base from the call before, so finding it empty afterwards shows
  // that an S_FALSE answer leaves no stale class behind.
  EXPECT_EQ(base->GetBaseClass(found.Out()), S_FALSE);
  EXPECT_FALSE(found);
}

TEST_F(ClassTest, BaseClassNameIsResolvedThroughTheStorage) {
  ComPtr<ZelXmlClass> base = storage_->Define(u"Machine");
  DefineI32(base.Get(), 1, u"Flow");
  // Here the class is given its base as a name, not as a pointer, so the base has to be looked up
  // in the storage when it is needed.
  ComPtr<ZelXmlClass> derived = storage_->DefineNamingBase(u"Pump", u"Machine");
  ComPtr<ZelXmlClass> orphan = storage_->DefineNamingBase(u"Valve", u"Nowhere");

  ComPtr<IzelMetaAttribute> meta;
  EXPECT_EQ(derived->GetMetaAttribute(1, meta.Out()), S_OK);
  ComPtr<IzelClass> found;
  // A name that leads nowhere is an error when the base itself is asked for, but ends an attribute
  // search quietly: the id is then simply not defined. The class's own attributes stay usable, as
  // the definition below shows.
  EXPECT_EQ(orphan->GetBaseClass(found.Out()), E_FAIL);
  EXPECT_EQ(orphan->GetMetaAttribute(1, meta.Out()), ZEL_E_ATTRIBUTENOTDEFINED);
  DefineI32(orphan.Get(), 1, u"Flow");
  EXPECT_EQ(orphan->GetMetaAttribute(1, meta.Out()), S_OK);
}

// Base names that lead back to a class are refused wherever the chain is
// followed, and every lookup ends.
TEST_F(ClassTest, BaseChainsThatComeBackAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::u16string, std::u16string>> classes;  // name, base name
  };
  const Case kCases[] = {
      {"itself", {{u"A", u"A"}}},
      {"two", {{u"A", u"B"}, {u"B", u"A"}}},
      {"three", {{u"A", u"B"}, {u"B", u"C"}, {u"C", u"A"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the names A, B and C, so each starts with an empty storage.
    storage_ = std::make_unique<zeltest::StorageDouble>();
    std::vector<ComPtr<ZelXmlClass>> made;
    ULONG aid = 1;
    // A class may name a base that does not exist yet: in the second case A names B before B is
    // made. The loop gives the class at index i the attribute i + 1, so in the third case A, B and
    // C own 1, 2 and 3.
    for (const auto& [name, base_name] : c.classes) {
      made.push_back(storage_->DefineNamingBase(name, base_name));
      DefineI32(made.back().Get(), aid++, name.c_str());
    }
    // Each member of the loop is tried as the starting point. Its own attribute is found without
    // going to the base; id 99 exists nowhere, so that search follows the chain as far as it goes
    // and has to end there.
    for (std::size_t i = 0; i < made.size(); ++i) {
      ComPtr<IzelClass> found;
      EXPECT_EQ(made[i]->GetBaseClass(found.Out()), E_FAIL);
      ComPtr<IzelMetaAttribute> meta;
      EXPECT_EQ(made[i]->GetMetaAttribute(static_cast<ULONG>(i + 1), meta.Out()), S_OK);
      EXPECT_EQ(made[i]->GetMetaAttribute(99, meta.Out()), ZEL_E_ATTRIBUTENOTDEFINED);
      // The refused base adds nothing, so the listing has the class's own id and no other.
      EXPECT_EQ(AttributeIds(made[i].Get()), Ids{static_cast<ULONG>(i + 1)});
    }
  }
}

// A names B, B names C and C names B again, so the loop does not contain A. A may therefore take B
// as its base, while B is refused C because C leads back to B. A search from A sees A and B and
// stops, so it finds attribute 2 but not 3.
TEST_F(ClassTest, ChainWithACycleAboveStopsThere) {
  ComPtr<ZelXmlClass> top = storage_->DefineNamingBase(u"A", u"B");
  ComPtr<ZelXmlClass> middle = storage_->DefineNamingBase(u"B", u"C");
  ComPtr<ZelXmlClass> loop = storage_->DefineNamingBase(u"C", u"B");
  DefineI32(middle.Get(), 2, u"Two");
  DefineI32(loop.Get(), 3, u"Three");
  ComPtr<IzelClass> found;
  EXPECT_EQ(top->GetBaseClass(found.Out()), S_OK);
  EXPECT_EQ(middle->GetBaseClass(found.Out()), E_FAIL);
  ComPtr<IzelMetaAttribute> meta;
  EXPECT_EQ(top->GetMetaAttribute(2, meta.Out()), S_OK);
  EXPECT_EQ(top->GetMetaAttribute(3, meta.Out()), ZEL_E_ATTRIBUTENOTDEFINED);
  // A base link that would close a loop is not taken either.
  EXPECT_EQ(top->SetBaseClass(top.Get()), E_FAIL);
}

TEST_F(ClassTest, UndefineWithTheVersionAddedRemovesTheAttribute) {
  ComPtr<ZelXmlClass> clazz = storage_->Define(u"Pump");
  DefineI32(clazz.Get(), 3, u"Flow");
  DefineI32(clazz.Get(), 4, u"Head", 4);
  ASSERT_EQ(clazz->SetI32(4, 9), S_OK);
  // Attribute 4 was added at version 4 and is removed with the same number, so the definition and
  // its value both disappear as if they had not been there.
  EXPECT_EQ(clazz->UndefineAttribute(4, 4), S_OK);
  ComPtr<IzelMetaAttribute> meta;
  EXPECT_EQ(clazz->GetMetaAttribute(4, meta.Out()), ZEL_E_ATTRIBUTENOTDEFINED);
  EXPECT_EQ(MetaAttributeIds(clazz.Get()), Ids{3});
  EXPECT_EQ(AttributeIds(clazz.Get()), Ids{3});
  DefineI32(clazz.Get(), 4, u"Head");
  // Starts at 1, so the 0 read back was written by the getter. It also shows that the earlier 9
  // did not survive into the new definition.
  LONG value = 1;
  EXPECT_EQ(clazz->GetI32(4, &value), S_OK);
  EXPECT_EQ(value, 0);
}

TEST_F(ClassTest, UndefineWithAnotherVersion) {
  ComPtr<ZelXmlClass> clazz = storage_->Define(u"Pump");
  DefineI32(clazz.Get(), 5, u"Flow", 3);
  ASSERT_EQ(clazz->SetI32(5, 9), S_OK);
  // Setting up has marked the class as changed. The flag is cleared so that S_FALSE further down
  // speaks for the undefine alone; the read in between finds an existing value and does not mark.
  ClearChangedFlags(clazz.Get());
  // Still defined (version removed -1): nothing changes.
  EXPECT_EQ(clazz->UndefineAttribute(5, 7), S_OK);
  ComPtr<IzelMetaAttribute> meta;
  ASSERT_EQ(clazz->GetMetaAttribute(5, meta.Out()), S_OK);
  ComPtr<IzelMetaAttributeEx> edit;
  ASSERT_EQ(meta.As(&edit), S_OK);
  LONG removed = 0;
  edit->GetVersionRemoved(&removed);
  EXPECT_EQ(removed, -1);
  LONG value = 0;
  EXPECT_EQ(clazz->GetI32(5, &value), S_OK);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(clazz->IsDirty(), S_FALSE);

  // Already marked removed (as a class file may say): the new version is
  // recorded and the class-level value dropped; the definition stays.
  static_cast<zelxml::ZelXmlMetaAttribute*>(edit.Get())->MutableFields().version_removed = 6;
  EXPECT_EQ(clazz->UndefineAttribute(5, 7), S_OK);
  edit->GetVersionRemoved(&removed);
  EXPECT_EQ(removed, 7);
  // Must be asked before the value is read. The undefine dropped the value, and reading a value
  // that has no record marks the class as changed by itself.
  EXPECT_EQ(clazz->IsDirty(), S_OK);
  EXPECT_EQ(clazz->GetI32(5, &value), S_OK);
  EXPECT_EQ(value, 0);
}

// Adding a value record or changing the set of definitions marks both class and storage. Changing
// the content of an existing value, or the description, marks the class alone, and the last two
// settings mark neither.
TEST_F(ClassTest, WhatMarksTheClassAndWhatAlsoMarksTheStorage) {
  struct Case {
    const char* name;
    std::function<HRESULT(ZelXmlClass*)> action;
    bool class_changed;
    bool storage_changed;
  };
  // The order is part of the test, since the cases act on one class in turn: the undefine case
  // removes the attribute 9 that the define case has just added.
  const Case kCases[] = {
      {"first read of a value",
       [](ZelXmlClass* c) {
         LONG v;
         return c->GetI32(2, &v);
       },
       true, true},
      {"later read",
       [](ZelXmlClass* c) {
         LONG v;
         return c->GetI32(1, &v);
       },
       false, false},
      {"setter", [](ZelXmlClass* c) { return c->SetI32(1, 3); }, true, false},
      {"description", [](ZelXmlClass* c) { return c->SetDescription(u"pumps"); }, true, false},
      {"define",
       [](ZelXmlClass* c) {
         ComPtr<IzelMetaAttributeEx> meta;
         return c->DefineAttribute(9, u"New", zelI32Type, zelDynamicStorage, 1, meta.Out());
       },
       true, true},
      {"undefine", [](ZelXmlClass* c) { return c->UndefineAttribute(9, 1); }, true, true},
      {"neo id", [](ZelXmlClass* c) { return c->SetNumericID(40); }, false, false},
      {"upgrade code", [](ZelXmlClass* c) { return c->SetGenerateUpgradeCode(2); }, false, false},
  };
  ComPtr<ZelXmlClass> clazz = storage_->Define(u"Pump");
  DefineI32(clazz.Get(), 1, u"Flow");
  DefineI32(clazz.Get(), 2, u"Head");
  // Defining attribute 2 created its record. Taking it away lets the first case read a value that
  // isn't there, so that the read has to create it. Attribute 1 keeps its record and is read once
  // here, which makes the second case a later read.
  ASSERT_EQ(clazz->RemoveValue(2), S_OK);
  LONG value = 0;
  clazz->GetI32(1, &value);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearChangedFlags(clazz.Get());
    EXPECT_EQ(c.action(clazz.Get()), S_OK);
    EXPECT_EQ(clazz->IsDirty(), c.class_changed ? S_OK : S_FALSE);
    EXPECT_EQ(storage_->dirty, c.storage_changed);
  }
  // The two settings that set no flag are still stored: the number comes back, and an upgrade code
  // of 2 reads as on, 0 as off.
  LONG neo_id = 0;
  EXPECT_EQ(clazz->GetNeoID(&neo_id), S_OK);
  EXPECT_EQ(neo_id, 40);
  EXPECT_EQ(clazz->IsGenerateUpgradeCode(), S_OK);
  EXPECT_EQ(clazz->SetGenerateUpgradeCode(0), S_OK);
  EXPECT_EQ(clazz->IsGenerateUpgradeCode(), S_FALSE);
}

TEST_F(ClassTest, StringArrayGetterCountsAllAndCopiesWhatFits) {
  ComPtr<ZelXmlClass> clazz = storage_->Define(u"Pump");
  ComPtr<IzelMetaAttributeEx> meta;
  ASSERT_EQ(
      clazz->DefineAttribute(1, u"Tags", zelStringArrayType, zelDynamicStorage, 1, meta.Out()),
      S_OK);
  // Besides plain text the tags hold markup characters, a non-ASCII letter and a character that
  // takes two UTF-16 units. The count is in strings, so it is 5 whatever their lengths.
  const LPCOLESTR kTags[] = {u"a", u"b&c", u"<d>", u"\u00E9", u"\U0001F600"};
  ASSERT_EQ(clazz->SetStringArray(1, 5, kTags), S_OK);
  // Three slots, of which the getter is told of two. The third stays null, which shows that
  // nothing is written past the given count.
  LPOLESTR copies[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(clazz->GetStringArray(1, 2, copies, &fetched), S_OK);
  // The count is what the attribute holds, not what was copied, and the short copy still succeeds.
  // A caller can thus ask with count 0 and no array, get 5, and come back with enough room; for
  // that the count pointer is required.
  EXPECT_EQ(fetched, 5u);
  EXPECT_EQ(Take(copies[0]), u"a");
  EXPECT_EQ(Take(copies[1]), u"b&c");
  EXPECT_EQ(copies[2], nullptr);
  fetched = 0;
  EXPECT_EQ(clazz->GetStringArray(1, 0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, 5u);
  EXPECT_EQ(clazz->GetStringArray(1, 0, nullptr, nullptr), E_POINTER);
}

TEST_F(ClassTest, ValueOfAnAttributeUndefinedInTheBaseIsDroppedOnUse) {
  ComPtr<ZelXmlClass> base = storage_->Define(u"Machine");
  DefineI32(base.Get(), 1, u"Flow", 2);
  ComPtr<ZelXmlClass> derived = storage_->Define(u"Pump", base.Get());
  // The definition is in the base but the value 5 is kept by the derived class, so undefining the
  // attribute in the base leaves a value without a definition behind.
  ASSERT_EQ(derived->SetI32(1, 5), S_OK);
  ASSERT_EQ(base->UndefineAttribute(1, 2), S_OK);
  LONG value = 0;
  // The read finds no definition on the chain, reports that, and drops the leftover value.
  EXPECT_EQ(derived->GetI32(1, &value), ZEL_E_ATTRIBUTENOTDEFINED);
  EXPECT_EQ(AttributeIds(derived.Get()), Ids{});
  // The id can be defined again and starts over.
  DefineI32(derived.Get(), 1, u"Flow");
  EXPECT_EQ(derived->GetI32(1, &value), S_OK);
  EXPECT_EQ(value, 0);
  // One record, the one made by the new definition. A leftover that was still in the list would
  // give two, or let the old 5 show through.
  EXPECT_EQ(derived->Values().size(), 1u);
}

TEST_F(ClassTest, RenumberValueMovesTheRecordAndRefusesATakenId) {
  ComPtr<ZelXmlClass> clazz = storage_->Define(u"Pump");
  DefineI32(clazz.Get(), 1, u"Flow");
  DefineI32(clazz.Get(), 2, u"Head");
  EXPECT_EQ(clazz->RenumberValue(7, 8), S_OK);  // no record: nothing to move
  // Attribute 2 has a record of its own; letting 1 take its id would leave two records under one
  // id.
  EXPECT_EQ(clazz->RenumberValue(1, 2), E_INVALIDARG);
  EXPECT_EQ(clazz->RenumberValue(1, 3), S_OK);
  std::vector<ULONG> ids;
  for (const auto& record : clazz->Values()) ids.push_back(record->AttributeId());
  // The renumbered record keeps its place in the list, so 3 comes before 2; the refused call above
  // changed nothing.
  EXPECT_EQ(ids, (Ids{3, 2}));
}

// The class finds each value by its position in the list: a value that
// leaves from the front or the middle leaves the others where their ids are.
TEST_F(ClassTest, RemovedValueLeavesTheOthersTheirValues) {
  const struct {
    ULONG removed;
    Ids left;
  } kCases[] = {{1, {2, 3}}, {2, {1, 3}}, {3, {1, 2}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.removed);
    // All three classes live in one storage, so the removed id goes into the name: Pump1, Pump2,
    // Pump3.
    ComPtr<ZelXmlClass> clazz =
        storage_->Define(u"Pump" + std::u16string(1, static_cast<char16_t>(u'0' + c.removed)));
    for (ULONG aid : {1u, 2u, 3u}) {
      DefineI32(clazz.Get(), aid, aid == 1 ? u"Flow" : aid == 2 ? u"Head" : u"Speed");
      ASSERT_EQ(clazz->SetI32(aid, static_cast<LONG>(aid * 10)), S_OK);
    }
    ASSERT_EQ(clazz->RemoveValue(c.removed), S_OK);
    Ids ids;
    for (const auto& record : clazz->Values()) ids.push_back(record->AttributeId());
    EXPECT_EQ(ids, c.left);
    // The remaining values are written in one pass and read in another. If 1 goes, 2 and 3 move
    // one place forward; with stale positions, the write of 200 for id 2 could land in the record
    // of id 3, and reading right after each write might not notice.
    for (ULONG aid : c.left) {
      ASSERT_EQ(clazz->SetI32(aid, static_cast<LONG>(aid * 100)), S_OK);
    }
    for (ULONG aid : c.left) {
      LONG value = 0;
      EXPECT_EQ(clazz->GetI32(aid, &value), S_OK);
      EXPECT_EQ(value, static_cast<LONG>(aid * 100));
    }
    // Still two records, so the writes reached the existing ones and did not add a new one for an
    // id that could not be found.
    EXPECT_EQ(clazz->Values().size(), 2u);
  }
}

// Generator settings belong to the storage: a class reads them through and
// never sets them.
class GeneratorDouble final : public IzelGeneratorInfo {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The double is a local variable of the test, so the counts are constant and releasing it does
  // not delete it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // The setters answer with a status that differs from the E_FAIL expected of the class, so a call
  // passed on to the storage by mistake would be noticed.
  HRESULT SetSourceFilename(LPCOLESTR) override { return E_UNEXPECTED; }
  HRESULT GetSourceFilename(LPOLESTR* name) override { return Give(u"pump.cpp", name); }
  HRESULT SetHeaderFilename(LPCOLESTR) override { return E_UNEXPECTED; }
  HRESULT GetHeaderFilename(LPOLESTR* name) override { return Give(u"pump.h", name); }
  HRESULT SetConstantsFilename(LPCOLESTR) override { return E_UNEXPECTED; }
  HRESULT GetConstantsFilename(LPOLESTR* name) override { return Give(u"ids.h", name); }
  HRESULT SetLibraryFilename(LPCOLESTR) override { return E_UNEXPECTED; }
  HRESULT GetLibraryFilename(LPOLESTR* name) override { return Give(u"pump.so", name); }
  HRESULT SetPrefix(LPCOLESTR) override { return E_UNEXPECTED; }
  HRESULT GetPrefix(LPOLESTR*) override { return E_OUTOFMEMORY; }

 private:
  // Gives the caller a copy from zelAlloc, with room for the terminator: "pump.h" has 6
  // characters, so 7 units or 14 bytes are allocated and copied.
  static HRESULT Give(const std::u16string& text, LPOLESTR* out) {
    if (!out) return E_POINTER;
    *out = static_cast<LPOLESTR>(zelAlloc((text.size() + 1) * sizeof(char16_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
    return S_OK;
  }
};

TEST_F(ClassTest, GeneratorSettingsAreTheStoragesReadThrough) {
  GeneratorDouble generator;
  storage_->generator = &generator;
  ComPtr<ZelXmlClass> clazz = storage_->Define(u"Pump");
  using Getter = HRESULT (IzelGeneratorInfo::*)(LPOLESTR*);
  using Setter = HRESULT (IzelGeneratorInfo::*)(LPCOLESTR);
  // Pairs the getter and setter of one setting with the text the double gives for it. Calls
  // through these member pointers are virtual, so they reach the class's own overrides.
  const struct {
    Getter get;
    Setter set;
    const char16_t* text;
  } kSettings[] = {
      {&IzelGeneratorInfo::GetSourceFilename, &IzelGeneratorInfo::SetSourceFilename, u"pump.cpp"},
      {&IzelGeneratorInfo::GetHeaderFilename, &IzelGeneratorInfo::SetHeaderFilename, u"pump.h"},
      {&IzelGeneratorInfo::GetConstantsFilename, &IzelGeneratorInfo::SetConstantsFilename,
       u"ids.h"},
      {&IzelGeneratorInfo::GetLibraryFilename, &IzelGeneratorInfo::SetLibraryFilename, u"pump.so"},
  };
  IzelGeneratorInfo* info = clazz.Get();
  for (const auto& setting : kSettings) {
    // The label is the first four characters, narrowed from UTF-16; the shortest text, "ids.h",
    // has five.
    SCOPED_TRACE(std::string(setting.text, setting.text + 4));
    LPOLESTR text = nullptr;
    EXPECT_EQ((info->*setting.get)(&text), S_OK);
    EXPECT_EQ(Take(text), setting.text);
    // The class refuses by itself: E_FAIL, not the double's E_UNEXPECTED.
    EXPECT_EQ((info->*setting.set)(u"other"), E_FAIL);
    EXPECT_EQ((info->*setting.get)(nullptr), E_POINTER);
  }
  LPOLESTR prefix = nullptr;
  EXPECT_EQ(info->GetPrefix(&prefix), E_OUTOFMEMORY);  // the storage's status, as it is
  EXPECT_EQ(info->SetPrefix(u"zel"), E_FAIL);
  // The class outlives its storage here, so it has to notice that the storage is gone and not
  // follow an old pointer to it or to its generator.
  storage_.reset();  // gone storage: the getters fail softly
  EXPECT_EQ(info->GetSourceFilename(&prefix), E_FAIL);
}

// Every operation of IzelClass and IzelClassEx on null pointers, unknown ids
// and duplicates.
TEST_F(ClassTest, ClassOperationStatuses) {
  struct Case {
    const char* name;
    std::function<HRESULT(IzelClassEx*)> call;
    HRESULT expected;
  };
  // Shared by the cases that pass a place for the result. None of them may fill it, which is
  // checked once after the loop.
  ComPtr<IzelMetaAttributeEx> meta;
  const Case kCases[] = {
      {"GetName null", [](IzelClassEx* c) { return c->GetName(nullptr); }, E_POINTER},
      {"GetBaseClass null", [](IzelClassEx* c) { return c->GetBaseClass(nullptr); }, E_POINTER},
      {"GetMetaAttribute null", [](IzelClassEx* c) { return c->GetMetaAttribute(1, nullptr); },
       E_POINTER},
      {"GetMetaAttribute unknown",
       [](IzelClassEx* c) {
         ComPtr<IzelMetaAttribute> m;
         return c->GetMetaAttribute(99, m.Out());
       },
       ZEL_E_ATTRIBUTENOTDEFINED},
      {"EnumMetaAttributes null", [](IzelClassEx* c) { return c->EnumMetaAttributes(nullptr); },
       E_POINTER},
      {"SetDescription null", [](IzelClassEx* c) { return c->SetDescription(nullptr); }, E_POINTER},
      {"GetDescription null", [](IzelClassEx* c) { return c->GetDescription(nullptr); }, E_POINTER},
      {"GetNeoID null", [](IzelClassEx* c) { return c->GetNeoID(nullptr); }, E_POINTER},
      {"GetVersionAdded null", [](IzelClassEx* c) { return c->GetVersionAdded(nullptr); },
       E_POINTER},
      {"GetVersionRemoved null", [](IzelClassEx* c) { return c->GetVersionRemoved(nullptr); },
       E_POINTER},
      {"GetLocality null", [](IzelClassEx* c) { return c->GetLocality(nullptr); }, E_POINTER},
      {"DefineAttribute null meta",
       [](IzelClassEx* c) {
         return c->DefineAttribute(5, u"X", zelI32Type, zelDynamicStorage, 1, nullptr);
       },
       E_POINTER},
      {"DefineAttribute null name",
       [&](IzelClassEx* c) {
         return c->DefineAttribute(5, nullptr, zelI32Type, zelDynamicStorage, 1, meta.Out());
       },
       E_POINTER},
      {"DefineAttribute taken id",
       [&](IzelClassEx* c) {
         // The name is new, so the refusal comes from the id, which the setup below defines before
         // the cases run.
         return c->DefineAttribute(1, u"Y", zelI32Type, zelDynamicStorage, 1, meta.Out());
       },
       ZEL_E_ATTRIBUTEALREADYDEFINED},
      {"UndefineAttribute unknown", [](IzelClassEx* c) { return c->UndefineAttribute(99, 1); },
       ZEL_E_ATTRIBUTENOTDEFINED},
  };
  ComPtr<ZelXmlClass> clazz = storage_->Define(u"Pump");
  DefineI32(clazz.Get(), 1, u"Flow");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(clazz.Get()), c.expected);
  }
  EXPECT_FALSE(meta);
  // The refused definitions with id 5 left nothing behind.
  EXPECT_EQ(MetaAttributeIds(clazz.Get()), Ids{1});
}

}  // namespace
