/*
 * Tests the meta-attribute object, which describes one attribute of a class, both as part of a
 * class and on its own. Define creates one through the class Pump in a storage double, for the
 * tests that look at class values and changed flags. Standalone makes one with no class, for rules
 * that depend only on its own fields. The setters fall into two groups, those that mark the class
 * and its storage as changed and those that do not, and the tests call ClearChangedFlags before a
 * change to tell them apart.
 */
#include "model/meta_attribute.h"

#include <gtest/gtest.h>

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
using zeltest::Take;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlMetaAttribute;

class MetaAttributeTest : public zeltest::ModuleTest {
 protected:
  // The class reference goes first, then the storage, and both before the base TearDown; as plain
  // members they would be released only after it.
  void TearDown() override {
    clazz_ = nullptr;
    storage_.reset();
    zeltest::ModuleTest::TearDown();
  }

  // Attribute aid of the class Pump, defined as the client defines it.
  ComPtr<IzelMetaAttributeEx> Define(ULONG aid, zelAttributeType type = zelI32Type,
                                     const char16_t* name = u"Gain") {
    // The class is made by the first call, so clazz_ stays null in a test that only uses
    // Standalone. Later calls add attributes to the same class.
    if (!clazz_) clazz_ = storage_->Define(u"Pump");
    ComPtr<IzelMetaAttributeEx> meta;
    EXPECT_EQ(clazz_->DefineAttribute(aid, name, type, zelStaticStorage, 3, meta.Out()), S_OK);
    return meta;
  }

  // A meta-attribute that belongs to no class.
  static ComPtr<IzelMetaAttributeEx> Standalone(zelAttributeType type) {
    ComPtr<ZelXmlMetaAttribute> made;
    zelxml::CreateObject(&made);
    // The type is written straight into the fields, so the object starts with the wanted type
    // without a call to SetType.
    made->MutableFields().type = type;
    ComPtr<IzelMetaAttributeEx> meta;
    made.As(&meta);
    return meta;
  }

  // Clears the flag on the class and the one on the storage, so that a later check sees only what
  // happened after this call. Define must have run before, because clazz_ is null until then.
  void ClearChangedFlags() {
    clazz_->MarkDirty(false);
    storage_->dirty = false;
  }

  std::unique_ptr<zeltest::StorageDouble> storage_ = std::make_unique<zeltest::StorageDouble>();
  ComPtr<ZelXmlClass> clazz_;
};

TEST_F(MetaAttributeTest, DefinedAttributeReportsWhatItWasDefinedWith) {
  ComPtr<IzelMetaAttributeEx> meta = Define(7, zelF64Type);
  ULONG id = 0;
  EXPECT_EQ(meta->GetID(&id), S_OK);
  EXPECT_EQ(id, 7u);
  LPOLESTR name = nullptr;
  EXPECT_EQ(meta->GetName(&name), S_OK);
  EXPECT_EQ(Take(name), u"Gain");
  zelAttributeType type = zelUnspecifiedType;
  EXPECT_EQ(meta->GetType(&type), S_OK);
  EXPECT_EQ(type, zelF64Type);
  zelAttributeStorage storage = zelDynamicStorage;
  EXPECT_EQ(meta->GetStorage(&storage), S_OK);
  EXPECT_EQ(storage, zelStaticStorage);
  LONG added = 0, removed = 0;
  EXPECT_EQ(meta->GetVersionAdded(&added), S_OK);
  EXPECT_EQ(meta->GetVersionRemoved(&removed), S_OK);
  EXPECT_EQ(added, 3);
  // The attribute is still defined, and its removal version reads -1. The version added is the 3
  // that Define passes.
  EXPECT_EQ(removed, -1);
  ULONG related = 99;
  // S_FALSE means that nothing is set, and the getter still writes zero: the 99 is overwritten.
  EXPECT_EQ(meta->GetPossibilities(&related), S_FALSE);
  EXPECT_EQ(related, 0u);
  related = 99;
  EXPECT_EQ(meta->GetDefault(&related), S_FALSE);
  EXPECT_EQ(related, 0u);
  LPOLESTR description = nullptr;
  EXPECT_EQ(meta->GetDescription(&description), S_OK);
  // A description that was never set is an empty string and not null. The assert stops the test
  // before Take would be handed a null pointer.
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(Take(description), u"");
  EXPECT_EQ(meta->IsIndexed(), S_FALSE);
  zelClient clients[2];
  ULONG fetched = 9;
  EXPECT_EQ(meta->GetClients(2, clients, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(MetaAttributeTest, InterfaceGroups) {
  ComPtr<IzelMetaAttributeEx> meta = Define(7);
  ComPtr<IzelMetaAttribute> read_side;
  ComPtr<IzelNumericID> numeric;
  ComPtr<IUnknown> identity;
  ASSERT_EQ(meta.As(&read_side), S_OK);
  ASSERT_EQ(meta.As(&numeric), S_OK);
  ASSERT_EQ(numeric.As(&identity), S_OK);
  EXPECT_EQ(static_cast<void*>(read_side.Get()), static_cast<void*>(meta.Get()));
  // COM requires one IUnknown pointer per object, whichever interface is asked, so going through
  // numeric must lead back to the same address. The numeric interface itself lies at another
  // address within the object.
  EXPECT_EQ(static_cast<void*>(identity.Get()), static_cast<void*>(meta.Get()));
  EXPECT_NE(static_cast<void*>(numeric.Get()), static_cast<void*>(meta.Get()));
  ComPtr<IzelObject> object;
  EXPECT_EQ(meta.As(&object), E_NOINTERFACE);
}

TEST_F(MetaAttributeTest, ReferenceAndEnumerationTypesFollowTheValueType) {
  const GUID kId = {0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};
  for (int code = 0; code <= 14; ++code) {
    const auto type = static_cast<zelAttributeType>(code);
    SCOPED_TRACE(code);
    const bool reference = type == zelReferenceType || type == zelReferenceArrayType;
    const bool enumerable = type == zelI32Type || type == zelU32Type || type == zelI32ArrayType ||
                            type == zelU32ArrayType;
    // Each type code gets a new object, so an id stored for one type cannot show up under the
    // next.
    ComPtr<IzelMetaAttributeEx> meta = Standalone(type);
    GUID read = GUID_NULL;
    EXPECT_EQ(meta->SetReferenceType(kId), reference ? S_OK : E_FAIL);
    EXPECT_EQ(meta->GetReferenceType(&read), reference ? S_OK : E_FAIL);
    // When the getter refuses, read must still be GUID_NULL, so this also checks that a failed
    // call leaves the result alone.
    EXPECT_EQ(read == kId, reference);
    // Without this, a reference type would carry kId over from the getter above and spoil the last
    // check of the loop.
    read = GUID_NULL;
    EXPECT_EQ(meta->SetEnumerationType(kId), enumerable ? S_OK : E_FAIL);
    EXPECT_EQ(meta->GetEnumerationType(&read), enumerable ? S_OK : E_FAIL);
    EXPECT_EQ(read == kId, enumerable);
  }
}

TEST_F(MetaAttributeTest, ChangingTheTypeKeepsTheReferenceTypeBehindItsCheck) {
  ComPtr<IzelMetaAttributeEx> meta = Standalone(zelI32Type);
  const GUID kClass = {0xABCD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(meta->SetReferenceType(kClass), E_FAIL);
  EXPECT_EQ(meta->SetType(zelReferenceType), S_OK);
  EXPECT_EQ(meta->SetReferenceType(kClass), S_OK);
  // Changing the type does not erase the stored id, it only makes the getter refuse. Once the type
  // is a reference array, the id set under the plain reference type can be read again.
  EXPECT_EQ(meta->SetType(zelI32Type), S_OK);
  GUID read = GUID_NULL;
  EXPECT_EQ(meta->GetReferenceType(&read), E_FAIL);
  EXPECT_EQ(meta->SetType(zelReferenceArrayType), S_OK);
  EXPECT_EQ(meta->GetReferenceType(&read), S_OK);
  EXPECT_EQ(read, kClass);
}

TEST_F(MetaAttributeTest, PossibilitiesAndDefaultExcludeEachOtherAndCannotBeCleared) {
  ComPtr<IzelMetaAttributeEx> meta = Standalone(zelI32Type);
  // Zero is refused like a null pointer, and since it is also what the getters report for an unset
  // value, there is no way back to unset.
  EXPECT_EQ(meta->SetDefault(0), E_POINTER);
  EXPECT_EQ(meta->SetPossibilities(0), E_POINTER);
  EXPECT_EQ(meta->SetDefault(5), S_OK);
  // The default of 5 blocks the possibilities, but a second default may replace the first: 8 takes
  // the place of 5.
  EXPECT_EQ(meta->SetPossibilities(6), E_FAIL);
  EXPECT_EQ(meta->SetDefault(8), S_OK);
  ULONG related = 0;
  EXPECT_EQ(meta->GetDefault(&related), S_OK);
  EXPECT_EQ(related, 8u);
  EXPECT_EQ(meta->GetPossibilities(&related), S_FALSE);
  EXPECT_EQ(related, 0u);

  // The opposite order needs a new object, because the first one can no longer give up its
  // default.
  ComPtr<IzelMetaAttributeEx> other = Standalone(zelI32Type);
  EXPECT_EQ(other->SetPossibilities(6), S_OK);
  EXPECT_EQ(other->SetDefault(5), E_FAIL);
  EXPECT_EQ(other->GetPossibilities(&related), S_OK);
  EXPECT_EQ(related, 6u);
}

TEST_F(MetaAttributeTest, ClientsFormAnOrderedSet) {
  ComPtr<IzelMetaAttributeEx> meta = Standalone(zelI32Type);
  EXPECT_EQ(meta->AddClient(zelSpecificationClient), S_OK);
  EXPECT_EQ(meta->AddClient(zelUnknownClient), S_OK);
  // Adding a client twice succeeds and changes nothing, so the four calls leave three clients.
  EXPECT_EQ(meta->AddClient(zelSpecificationClient), S_OK);
  EXPECT_EQ(meta->AddClient(static_cast<zelClient>(-4)), S_OK);

  zelClient clients[5] = {};
  ULONG fetched = 0;
  EXPECT_EQ(meta->GetClients(5, clients, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  // The order is by numeric value and not by time of adding: -4 went in last and comes out first.
  EXPECT_EQ(clients[0], -4);
  EXPECT_EQ(clients[1], zelUnknownClient);
  EXPECT_EQ(clients[2], zelSpecificationClient);
  // GetClients keeps no position and starts from the beginning on each call. S_OK means that the
  // requested count was filled, which holds for zero as well; five asked with three present gives
  // S_FALSE.
  EXPECT_EQ(meta->GetClients(2, clients, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(meta->GetClients(0, clients, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);

  EXPECT_EQ(meta->RemoveClient(zelProgrammaticClient), E_FAIL);
  EXPECT_EQ(meta->RemoveClient(static_cast<zelClient>(-4)), S_OK);
  EXPECT_EQ(meta->GetClients(5, clients, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(clients[0], zelUnknownClient);
  EXPECT_EQ(clients[1], zelSpecificationClient);
}

TEST_F(MetaAttributeTest, SetIndexedTakesAnyNonZeroValue) {
  ComPtr<IzelMetaAttributeEx> meta = Standalone(zelI32Type);
  // Any non-zero value counts as true. IsIndexed has no result parameter and answers through its
  // status, S_OK for yes and S_FALSE for no.
  EXPECT_EQ(meta->SetIndexed(5), S_OK);
  EXPECT_EQ(meta->IsIndexed(), S_OK);
  EXPECT_EQ(meta->SetIndexed(0), S_OK);
  EXPECT_EQ(meta->IsIndexed(), S_FALSE);
}

TEST_F(MetaAttributeTest, OnlyTheDescribingSettersMarkTheClassAndItsStorage) {
  const GUID kId = {0x42, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  struct Case {
    const char* name;
    std::function<HRESULT(IzelMetaAttributeEx*)> change;
    // Whether the change should set the changed flags of both the class and the storage.
    bool marks;
  };
  const Case kCases[] = {
      {"SetDescription", [](IzelMetaAttributeEx* m) { return m->SetDescription(u"x"); }, true},
      {"SetStorage", [](IzelMetaAttributeEx* m) { return m->SetStorage(zelDynamicStorage); }, true},
      {"SetType", [](IzelMetaAttributeEx* m) { return m->SetType(zelU32Type); }, true},
      {"SetIndexed", [](IzelMetaAttributeEx* m) { return m->SetIndexed(TRUE); }, true},
      {"SetEnumerationType", [&](IzelMetaAttributeEx* m) { return m->SetEnumerationType(kId); },
       false},
      {"SetPossibilities", [](IzelMetaAttributeEx* m) { return m->SetPossibilities(4); }, false},
      {"SetDefault", [](IzelMetaAttributeEx* m) { return m->SetDefault(4); }, false},
      {"AddClient", [](IzelMetaAttributeEx* m) { return m->AddClient(zelUnknownClient); }, false},
      {"RemoveClient", [](IzelMetaAttributeEx* m) { return m->RemoveClient(zelUnknownClient); },
       false},
  };
  // Each case defines its own attribute, so ids and names must not repeat. Ids run from 10 to 18,
  // and the name is the letter that many places after a: 10 gives k and 18 gives s.
  ULONG aid = 10;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IzelMetaAttributeEx> meta =
        Define(aid, zelI32Type, std::u16string(1, u'a' + aid).c_str());
    ++aid;
    // RemoveClient needs a client to remove, so one is added before the flags are cleared. For the
    // AddClient case this makes the tested call a repeated add, which still succeeds.
    meta->AddClient(zelUnknownClient);
    ClearChangedFlags();
    EXPECT_EQ(c.change(meta.Get()), S_OK);
    EXPECT_EQ(clazz_->IsDirty(), c.marks ? S_OK : S_FALSE);
    EXPECT_EQ(storage_->dirty, c.marks);
  }
  // SetReferenceType fails on the 32-bit attributes used in the loop, so it is checked on a
  // reference attribute of its own. Id 8 lies outside the range used above.
  ComPtr<IzelMetaAttributeEx> reference = Define(8, zelReferenceType, u"Link");
  ClearChangedFlags();
  EXPECT_EQ(reference->SetReferenceType(kId), S_OK);
  EXPECT_EQ(clazz_->IsDirty(), S_FALSE);
}

TEST_F(MetaAttributeTest, NullOutPointersGiveEPointer) {
  const std::function<HRESULT(IzelMetaAttributeEx*)> kCalls[] = {
      [](IzelMetaAttributeEx* m) { return m->GetID(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetName(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetType(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetStorage(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetReferenceType(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetEnumerationType(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->SetDescription(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetDescription(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetPossibilities(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetDefault(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetVersionAdded(nullptr); },
      [](IzelMetaAttributeEx* m) { return m->GetVersionRemoved(nullptr); },
      [](IzelMetaAttributeEx* m) {
        // The null array and the null count are tested in separate entries, each with the other
        // argument valid, so neither check can hide behind the other.
        ULONG fetched = 0;
        return m->GetClients(1, nullptr, &fetched);
      },
      [](IzelMetaAttributeEx* m) {
        zelClient client;
        return m->GetClients(1, &client, nullptr);
      },
  };
  // The type passes no check, so E_POINTER comes first wherever it is given.
  ComPtr<IzelMetaAttributeEx> meta = Standalone(zelF64Type);
  int index = 0;
  for (const auto& call : kCalls) {
    // The entries have no names, so their position in the list identifies a failing one.
    SCOPED_TRACE(index++);
    EXPECT_EQ(call(meta.Get()), E_POINTER);
  }
}

TEST_F(MetaAttributeTest, SetNumericIdMovesTheClassLevelValueWithTheId) {
  ComPtr<IzelMetaAttributeEx> meta = Define(7);
  ASSERT_EQ(clazz_->SetI32(7, 5), S_OK);
  // Defining the attribute and setting its value come before this, so the flags checked at the end
  // reflect only the change of id.
  ClearChangedFlags();
  ComPtr<IzelNumericID> numeric;
  ASSERT_EQ(meta.As(&numeric), S_OK);
  EXPECT_EQ(numeric->SetNumericID(9), S_OK);
  ULONG id = 0;
  meta->GetID(&id);
  EXPECT_EQ(id, 9u);
  LONG value = 0;
  EXPECT_EQ(clazz_->GetI32(9, &value), S_OK);
  EXPECT_EQ(value, 5);
  // The value has moved and was not copied: the old id is no longer known to the class.
  EXPECT_EQ(clazz_->GetI32(7, &value), ZEL_E_ATTRIBUTENOTDEFINED);
  EXPECT_EQ(clazz_->IsDirty(), S_FALSE);
  EXPECT_FALSE(storage_->dirty);
}

TEST_F(MetaAttributeTest, SetNumericIdOntoAnIdWithAValueIsRefused) {
  ComPtr<IzelMetaAttributeEx> meta = Define(7);
  // The returned pointer is dropped at once; the class itself keeps the attribute, and its value
  // can be set below.
  Define(8, zelI32Type, u"Speed");
  ASSERT_EQ(clazz_->SetI32(7, 5), S_OK);
  ASSERT_EQ(clazz_->SetI32(8, 6), S_OK);
  ComPtr<IzelNumericID> numeric;
  ASSERT_EQ(meta.As(&numeric), S_OK);
  EXPECT_EQ(numeric->SetNumericID(8), E_INVALIDARG);
  ULONG id = 0;
  meta->GetID(&id);
  // A refused change must leave everything as it was: the id is still 7, and both values, 5 and 6,
  // stay in place.
  EXPECT_EQ(id, 7u);
  LONG value = 0;
  EXPECT_EQ(clazz_->GetI32(7, &value), S_OK);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(clazz_->GetI32(8, &value), S_OK);
  EXPECT_EQ(value, 6);
}

// A meta-attribute that left its class (undefined, or the class is gone)
// answers what needs the class with E_FAIL and marks nothing.
TEST_F(MetaAttributeTest, MetaAttributeWithoutItsClassKeepsWorkingAlone) {
  ComPtr<IzelMetaAttributeEx> undefined = Define(7);
  ComPtr<IzelMetaAttributeEx> outliving = Define(8, zelI32Type, u"Speed");
  ASSERT_EQ(clazz_->UndefineAttribute(7, 3), S_OK);
  Define(7, zelI32Type, u"Other");  // a new attribute takes the old id
  ASSERT_EQ(clazz_->SetI32(7, 5), S_OK);
  ClearChangedFlags();
  ComPtr<IzelNumericID> numeric;
  ASSERT_EQ(undefined.As(&numeric), S_OK);
  // The object was undefined as id 7, and that id now belongs to another attribute. If the call
  // still reached the class, it could move the value of the new attribute; the 5 read below shows
  // that it did not.
  EXPECT_EQ(numeric->SetNumericID(20), E_FAIL);
  EXPECT_EQ(undefined->SetDescription(u"gone"), S_OK);
  // The description was set on the object alone, and the class it used to belong to is not marked.
  EXPECT_EQ(clazz_->IsDirty(), S_FALSE);
  LONG value = 0;
  EXPECT_EQ(clazz_->GetI32(7, &value), S_OK);
  EXPECT_EQ(value, 5);

  // The test's own reference has to go as well, or it would keep the class alive after its storage
  // is destroyed.
  clazz_ = nullptr;
  storage_.reset();  // the class goes with its storage
  ASSERT_EQ(outliving.As(&numeric), S_OK);
  EXPECT_EQ(numeric->SetNumericID(21), E_FAIL);
  // Setters that would only mark the class still work without one: the change is stored in the
  // object and can be read back below.
  EXPECT_EQ(outliving->SetDescription(u"still here"), S_OK);
  EXPECT_EQ(outliving->SetType(zelU32Type), S_OK);
  LPOLESTR text = nullptr;
  EXPECT_EQ(outliving->GetDescription(&text), S_OK);
  EXPECT_EQ(Take(text), u"still here");
}

}  // namespace
