/*
 * Tests an IEnumString that hands out the member names of an enumeration table as separately
 * allocated strings, which the caller must free. The fixture owns the table through owner_ and the
 * tests change it directly, even while an enumerator is part way through it. Take copies the
 * strings that Next returned and frees them. A second enumerator type uses an allocator with a
 * limited budget, to show what happens when a copy fails in the middle of a call.
 */
#include "model/enum_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comrt/runtime.h"
#include "tests/model/test_owner.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zelxml::EnumerationMembers;
using Owner = zeltest::TestOwner<EnumerationMembers>;

// An allocator that fails once a number of blocks has been given out.
int g_blocks_left = 0;
// The budget is a global that starts at zero, so a test must set it before a call that copies
// names.
void* LimitedAlloc(std::size_t bytes) {
  if (g_blocks_left == 0) return nullptr;
  --g_blocks_left;
  return zelAlloc(bytes);
}
using LimitedEnumNames =
    zelxml::CursorEnumerator<IEnumString, zelxml::MapKeyCursor<EnumerationMembers>,
                             zelxml::MemberNameCopy<LimitedAlloc>>;

class EnumNamesTest : public zeltest::ModuleTest {
 protected:
  void TearDown() override {
    owner_.Reset();
    zeltest::ModuleTest::TearDown();
  }

  void AddMembers(std::initializer_list<const char16_t*> names) {
    LONG value = 0;
    for (const char16_t* name : names) owner_->items.emplace(name, value++);
  }
  ComPtr<IEnumString> Make() {
    ComPtr<IEnumString> names;
    EXPECT_EQ(zelxml::MakeEnumNames(owner_->Identity(), &owner_->items, names.Out()), S_OK);
    return names;
  }
  // Takes the strings handed out by Next and frees them.
  static std::vector<std::u16string> Take(LPOLESTR* names, ULONG fetched) {
    std::vector<std::u16string> taken;
    for (ULONG i = 0; i < fetched; ++i) {
      taken.emplace_back(names[i]);
      CoTaskMemFree(names[i]);
    }
    return taken;
  }

  ComPtr<Owner> owner_ = zeltest::MakeOwner<EnumerationMembers>();
};

TEST_F(EnumNamesTest, NamesComeInCodeUnitOrderAsSeparateCopies) {
  AddMembers({u"b", u"B", u"a", u"ab", u""});
  auto names = Make();
  LPOLESTR got[6] = {};
  ULONG fetched = 0;
  EXPECT_EQ(names->Next(6, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 5u);
  for (ULONG i = 0; i < fetched; ++i) {
    // Every pair of pointers must differ: a block handed out twice would also be freed twice by
    // Take.
    for (ULONG j = i + 1; j < fetched; ++j) EXPECT_NE(got[i], got[j]);
  }
  // Order is by code unit, so B (0x42) comes before a (0x61), the empty name comes first and a
  // comes before its extension ab.
  EXPECT_EQ(Take(got, fetched), (std::vector<std::u16string>{u"", u"B", u"a", u"ab", u"b"}));
}

TEST_F(EnumNamesTest, NoMembersGiveNothing) {
  auto names = Make();
  LPOLESTR got = nullptr;
  EXPECT_EQ(names->Next(1, &got, nullptr), S_FALSE);
  EXPECT_EQ(got, nullptr);
}

TEST_F(EnumNamesTest, CloneAndRemovalWalkTheLiveTable) {
  // Names longer than a short-string buffer, so that positions allocate.
  const std::u16string kFirst = u"first member with a long name";
  const std::u16string kSecond = u"second member with a long name";
  const std::u16string kThird = u"third member with a long name";
  for (const auto& name : {kFirst, kSecond, kThird}) owner_->items.emplace(name, 0);
  auto names = Make();
  LPOLESTR got[3] = {};
  ASSERT_EQ(names->Next(1, got, nullptr), S_OK);
  Take(got, 1);
  ComPtr<IEnumString> clone;
  ASSERT_EQ(names->Clone(clone.Out()), S_OK);

  owner_->items.erase(kSecond);  // the name both stand on
  ULONG fetched = 0;
  // Both enumerators resume at the next name after the erased one. Three are asked for and one is
  // left, hence S_FALSE with a count of 1.
  EXPECT_EQ(names->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(Take(got, fetched), std::vector{kThird});
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(Take(got, 1), std::vector{kThird});
}

TEST_F(EnumNamesTest, FailedCopyHandsOutNothingAndKeepsThePosition) {
  AddMembers({u"a", u"b", u"c", u"d"});
  ComPtr<IEnumString> names;
  ASSERT_EQ(zelxml::MakeCursorEnumerator<LimitedEnumNames>(owner_->Identity(), &owner_->items,
                                                           names.Out()),
            S_OK);
  // The budget is still zero here, so S_OK shows that skipping copies no names.
  ASSERT_EQ(names->Skip(1), S_OK);

  g_blocks_left = 2;  // b and c are copied, d is not
  LPOLESTR got[3] = {};
  ULONG fetched = 99;
  EXPECT_EQ(names->Next(3, got, &fetched), E_OUTOFMEMORY);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(got[0], nullptr);  // freed, so the caller holds nothing
  EXPECT_EQ(got[1], nullptr);

  g_blocks_left = 1;
  // The walk resumes at d, the name whose copy failed. The failed call had already passed b and c,
  // and they are not offered again.
  ASSERT_EQ(names->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(Take(got, 1), std::vector<std::u16string>{u"d"});
}

}  // namespace
