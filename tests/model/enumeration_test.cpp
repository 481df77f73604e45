// ZelXmlEnumerationEx: members by exact name, the statuses of each
// operation, and the order of EnumNames.
#include "model/enumeration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/runtime.h"
#include "tests/support/module_test.h"
#include "zelutils/zelutils.h"

namespace zeltest {
namespace {

using comrt::ComPtr;
using zelxml::ZelXmlEnumerationEx;

using EnumerationTest = ModuleTest;

// The name is set through the concrete class before the object is handed on as its interface. The
// returned pointer holds its own reference, which keeps the object alive once made is gone.
ComPtr<IzelEnumerationEx> NewEnumeration() {
  ComPtr<ZelXmlEnumerationEx> made;
  EXPECT_EQ(zelxml::CreateObject(&made), S_OK);
  made->SetName(u"Colors");
  ComPtr<IzelEnumerationEx> enumeration;
  EXPECT_EQ(made->QueryInterface(IID_IzelEnumerationEx, enumeration.OutVoid()), S_OK);
  return enumeration;
}

std::vector<std::u16string> Names(IzelEnumerationEx* enumeration) {
  ComPtr<IEnumString> names;
  EXPECT_EQ(enumeration->EnumNames(names.Out()), S_OK);
  std::vector<std::u16string> all;
  LPOLESTR name = nullptr;
  // A failed EXPECT does not end the function, so names may be null here and is tested first. Each
  // name is copied and then freed, since the caller owns what Next returns.
  while (names && names->Next(1, &name, nullptr) == S_OK) {
    all.push_back(name);
    CoTaskMemFree(name);
  }
  return all;
}

TEST_F(EnumerationTest, ANewEnumeration) {
  ComPtr<IzelEnumerationEx> enumeration = NewEnumeration();
  LPOLESTR name = nullptr;
  ASSERT_EQ(enumeration->GetName(&name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Colors");
  zelFree(name);
  // The start values here and for id differ from the expected ones, so a getter that wrote nothing
  // would be noticed.
  zelLocality locality = zelExternal;
  EXPECT_EQ(enumeration->GetLocality(&locality), S_OK);
  EXPECT_EQ(locality, zelInternal);
  GUID id = {1, 2, 3, {}};
  EXPECT_EQ(enumeration->GetID(&id), S_OK);
  EXPECT_EQ(id, GUID_NULL);
  EXPECT_TRUE(Names(enumeration.Get()).empty());
  EXPECT_EQ(enumeration->GetID(nullptr), E_POINTER);
  EXPECT_EQ(enumeration->GetName(nullptr), E_POINTER);
  EXPECT_EQ(enumeration->GetLocality(nullptr), E_POINTER);
  EXPECT_EQ(enumeration->EnumNames(nullptr), E_POINTER);
}

TEST_F(EnumerationTest, MembersAreFoundByTheirExactName) {
  ComPtr<IzelEnumerationEx> enumeration = NewEnumeration();
  ASSERT_EQ(enumeration->AddMember(u"Red", 1), S_OK);
  ASSERT_EQ(enumeration->AddMember(u"red", 1), S_OK) << "case matters; values may repeat";
  ASSERT_EQ(enumeration->AddMember(u"", 5), S_OK);

  // One variable serves all the cases and no member has the value 77. It therefore shows the last
  // successful read: 77 until Red is read as 1, then 5 from the empty name, then -4 from red. A
  // call that fails must leave it alone.
  LONG value = 77;
  // The cases run in order on one enumeration and build on each other: for example, Red can be
  // added again with 8 only because an earlier case removed it. Moving or dropping a case changes
  // what the later ones should see.
  const struct {
    const char* name;
    HRESULT status;
    // The lambdas capture nothing, which lets them convert to plain function pointers; whatever
    // they need must come in through the two parameters.
    HRESULT (*call)(IzelEnumerationEx*, LONG*);
    LONG value_after;
  } kCases[] = {
      {"add an existing name", E_INVALIDARG,
       [](IzelEnumerationEx* e, LONG*) { return e->AddMember(u"Red", 9); }, 77},
      {"the first value stays", S_OK,
       [](IzelEnumerationEx* e, LONG* v) { return e->GetMemberValue(u"Red", v); }, 1},
      {"the empty name", S_OK,
       [](IzelEnumerationEx* e, LONG* v) { return e->GetMemberValue(u"", v); }, 5},
      {"get an unknown name", E_INVALIDARG,
       [](IzelEnumerationEx* e, LONG* v) { return e->GetMemberValue(u"Red ", v); }, 5},
      {"set an unknown name", E_INVALIDARG,
       [](IzelEnumerationEx* e, LONG*) { return e->SetMemberValue(u"Green", 3); }, 5},
      {"which is not added", E_INVALIDARG,
       [](IzelEnumerationEx* e, LONG* v) { return e->GetMemberValue(u"Green", v); }, 5},
      {"set", S_OK, [](IzelEnumerationEx* e, LONG*) { return e->SetMemberValue(u"red", -4); }, 5},
      {"set read back", S_OK,
       [](IzelEnumerationEx* e, LONG* v) { return e->GetMemberValue(u"red", v); }, -4},
      {"remove an unknown name", E_INVALIDARG,
       [](IzelEnumerationEx* e, LONG*) { return e->RemoveMember(u"Green"); }, -4},
      {"remove", S_OK, [](IzelEnumerationEx* e, LONG*) { return e->RemoveMember(u"Red"); }, -4},
      {"removed", E_INVALIDARG,
       [](IzelEnumerationEx* e, LONG* v) { return e->GetMemberValue(u"Red", v); }, -4},
      {"added again", S_OK, [](IzelEnumerationEx* e, LONG*) { return e->AddMember(u"Red", 8); },
       -4},
      {"null names", E_POINTER,
       [](IzelEnumerationEx* e, LONG* v) {
         // Each call is made only if the one before it gave E_POINTER, so the first different
         // status becomes the result of the case.
         HRESULT hr = e->AddMember(nullptr, 1);
         if (hr == E_POINTER) hr = e->RemoveMember(nullptr);
         if (hr == E_POINTER) hr = e->SetMemberValue(nullptr, 1);
         if (hr == E_POINTER) hr = e->GetMemberValue(nullptr, v);
         // Red exists again at this point, so the status is due to the null value pointer and not
         // to an unknown name.
         if (hr == E_POINTER) hr = e->GetMemberValue(u"Red", nullptr);
         return hr;
       },
       -4},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.call(enumeration.Get(), &value), entry.status);
    EXPECT_EQ(value, entry.value_after);
  }
}

TEST_F(EnumerationTest, EnumNamesGivesCodeUnitOrder) {
  ComPtr<IzelEnumerationEx> enumeration = NewEnumeration();
  // The names go in out of order, so the sorted result must come from the enumeration: b is added
  // first and comes out last.
  for (const char16_t* name : {u"b", u"B", u"a", u"ab"}) {
    ASSERT_EQ(enumeration->AddMember(name, 0), S_OK);
  }
  EXPECT_EQ(Names(enumeration.Get()), (std::vector<std::u16string>{u"B", u"a", u"ab", u"b"}));
}

}  // namespace
}  // namespace zeltest
