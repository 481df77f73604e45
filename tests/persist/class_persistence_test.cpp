// The parts of class loading that stand without a class file: the
// reconciliation of definitions and values, the discarding of a rejected
// file's content, and the first load of a class without storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/class.h"
#include "model/meta_attribute.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlMetaAttribute;

ComPtr<ZelXmlClass> MakeLoadedClass() {
  ComPtr<ZelXmlClass> clazz;
  zelxml::CreateObject(&clazz);
  clazz->SetLoaded(true);
  return clazz;
}

// A definition as the class file reader enters it.
void AddDefinition(ZelXmlClass* clazz, ULONG aid, zelAttributeType type) {
  ComPtr<ZelXmlMetaAttribute> meta;
  zelxml::CreateObject(&meta);
  meta->MutableFields().id = aid;
  meta->MutableFields().type = type;
  ASSERT_EQ(clazz->AddMetaAttribute(meta.Get()), S_OK);
}

std::vector<ULONG> ValueIds(const ZelXmlClass& clazz) {
  std::vector<ULONG> ids;
  for (const auto& record : clazz.Values()) ids.push_back(record->AttributeId());
  return ids;
}

using ClassPersistenceTest = zeltest::ModuleTest;

TEST_F(ClassPersistenceTest, ReconcileKeepsOneDefinitionAndOneValuePerAttribute) {
  ComPtr<ZelXmlClass> base = MakeLoadedClass();
  AddDefinition(base.Get(), 1, zelI32Type);
  ComPtr<ZelXmlClass> derived = MakeLoadedClass();
  ASSERT_EQ(derived->SetBaseClass(base.Get()), S_OK);
  AddDefinition(derived.Get(), 1, zelStringType);  // repeats the base's id
  AddDefinition(derived.Get(), 2, zelU32Type);
  ASSERT_EQ(derived->AddValue(zelxml::ValueRecord(1, zelStringType)), S_OK);
  ASSERT_EQ(derived->AddValue(zelxml::ValueRecord(9, zelI32Type)), S_OK);  // defined nowhere
  derived->MarkDirty(false);

  ASSERT_EQ(derived->ReconcileValues(), S_OK);
  ASSERT_EQ(derived->DefinitionList().size(), 1u);
  EXPECT_EQ(derived->DefinitionList()[0]->Fields().id, 2u);
  zelxml::ZelXmlMetaAttribute* meta = nullptr;
  ASSERT_EQ(derived->FindMetaAttribute(1, true, &meta), S_OK);
  EXPECT_EQ(meta, base->DefinitionList()[0].Get());
  EXPECT_EQ(ValueIds(*derived), (std::vector<ULONG>{2, 1}));
  LONG value = 5;
  EXPECT_EQ(derived->GetI32(1, &value), S_OK);  // the base's type, initial value
  EXPECT_EQ(value, 0);
  EXPECT_EQ(derived->IsDirty(), S_OK);
}

TEST_F(ClassPersistenceTest, ResetContentForgetsWhatTheFileGave) {
  ComPtr<ZelXmlClass> clazz = MakeLoadedClass();
  clazz->MutableFields().name = u"Pump";
  clazz->MutableFields().neo_id = 20;
  clazz->MutableFields().description = u"pumps";
  AddDefinition(clazz.Get(), 1, zelI32Type);
  ComPtr<IzelMetaAttribute> kept;
  ASSERT_EQ(clazz->GetMetaAttribute(1, kept.Out()), S_OK);
  ASSERT_EQ(clazz->SetI32(1, 4), S_OK);

  ASSERT_EQ(clazz->ResetContent(), S_OK);
  EXPECT_FALSE(clazz->IsLoaded());
  EXPECT_EQ(clazz->IsDirty(), S_FALSE);
  EXPECT_TRUE(clazz->DefinitionList().empty());
  EXPECT_TRUE(clazz->Values().empty());
  EXPECT_EQ(clazz->Fields().neo_id, 0);
  EXPECT_EQ(clazz->Fields().description, u"");
  EXPECT_EQ(clazz->Fields().name, u"Pump");
  // The dropped meta-attribute no longer reaches the class.
  EXPECT_EQ(static_cast<ZelXmlMetaAttribute*>(kept.Get())->Owner(), nullptr);
}

TEST_F(ClassPersistenceTest, ClassWithoutStorageLoadsAsAnEmptyClass) {
  ComPtr<ZelXmlClass> clazz;
  zelxml::CreateObject(&clazz);
  EXPECT_FALSE(clazz->IsLoaded());
  std::u16string path;
  EXPECT_EQ(clazz->ClassFilePath(&path), E_FAIL);
  EXPECT_EQ(clazz->EnsureLoaded(), S_OK);
  EXPECT_TRUE(clazz->IsLoaded());
  EXPECT_EQ(clazz->IsDirty(), S_FALSE);
}

}  // namespace
