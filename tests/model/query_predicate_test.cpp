// QueryPredicate on value records in place: case folding of the letters it
// folds (and of none other), and strings held in either stored form against
// the same query text. The predicates of every type through both storages
// are in tests/support/finder_cases.h.
#include "model/query_predicate.h"

#include <gtest/gtest.h>

namespace zelxml {
namespace {

TEST(QueryPredicateTest, FoldsTheLettersItKnowsAndNothingElse) {
  const struct {
    char16_t unit;
    char16_t folded;
  } kCases[] = {
      {u'A', u'a'},           {u'Z', u'z'},           {u'a', u'a'},
      {u'@', u'@'},           {u'[', u'['},           {u'\u00C0', u'\u00E0'},
      {u'\u00DE', u'\u00FE'}, {u'\u00D7', u'\u00D7'}, {u'\u00DF', u'\u00DF'},
      {u'\u0391', u'\u03B1'}, {u'\u03A9', u'\u03C9'}, {u'\u03A2', u'\u03A2'},
      {u'\u0401', u'\u0451'}, {u'\u0410', u'\u0430'}, {u'\u042F', u'\u044F'},
      {u'\u0430', u'\u0430'}, {u'\u4E2D', u'\u4E2D'},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FoldCase(c.unit), c.folded) << std::hex << static_cast<int>(c.unit);
  }
}

// The Greek and Cyrillic capitals outside the runs of the basic alphabets,
// the final sigma, and the one capital of a Latin-1 small letter outside
// Latin-1; their small letters and the signs between them stay.
TEST(QueryPredicateTest, FoldsEveryCapitalOfTheGreekAndCyrillicScripts) {
  const struct {
    char16_t unit;
    char16_t folded;
  } kCases[] = {
      {u'\u0386', u'\u03AC'}, {u'\u0388', u'\u03AD'}, {u'\u038A', u'\u03AF'},
      {u'\u038C', u'\u03CC'}, {u'\u038E', u'\u03CD'}, {u'\u038F', u'\u03CE'},
      {u'\u03AA', u'\u03CA'}, {u'\u03AB', u'\u03CB'}, {u'\u03C2', u'\u03C3'},
      {u'\u0387', u'\u0387'}, {u'\u038B', u'\u038B'}, {u'\u03CA', u'\u03CA'},
      {u'\u0460', u'\u0461'}, {u'\u0480', u'\u0481'}, {u'\u0482', u'\u0482'},
      {u'\u048A', u'\u048B'}, {u'\u0490', u'\u0491'}, {u'\u04BE', u'\u04BF'},
      {u'\u0491', u'\u0491'}, {u'\u04C0', u'\u04CF'}, {u'\u04C1', u'\u04C2'},
      {u'\u04CD', u'\u04CE'}, {u'\u04C2', u'\u04C2'}, {u'\u04D0', u'\u04D1'},
      {u'\u052E', u'\u052F'}, {u'\u04E9', u'\u04E9'}, {u'\u0178', u'\u00FF'},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FoldCase(c.unit), c.folded) << std::hex << static_cast<int>(c.unit);
  }
}

TEST(QueryPredicateTest, StringsCompareAloneOfTheirStoredForm) {
  ValueRecord ascii(1, zelStringType);
  ASSERT_EQ(ascii.StoreString(u"Pump"), S_OK);
  ValueRecord wide(1, zelStringType);
  ASSERT_EQ(wide.StoreString(u"P\u00DCmp"), S_OK);
  const struct {
    zelFindOperator op;
    const char16_t* text;
    bool ignore_case;
    bool ascii_matches;
    bool wide_matches;
  } kCases[] = {
      {zelFindEqual, u"Pump", false, true, false},
      {zelFindEqual, u"pump", true, true, false},
      {zelFindEqual, u"p\u00FCmp", true, false, true},
      {zelFindEqual, u"P\u00DCmp", false, false, true},
      {zelFindPrefix, u"P", false, true, true},
      {zelFindSubstring, u"mp", false, true, true},
      {zelFindSubstring, u"\u00FCM", true, false, true},
      {zelFindNotEqual, u"Pump", false, false, true},
  };
  for (const auto& c : kCases) {
    QueryPredicate predicate;
    predicate.kind = PredicateKind::kString;
    predicate.op = c.op;
    predicate.ignore_case = c.ignore_case;
    predicate.text = c.ignore_case ? FoldCase(c.text) : std::u16string(c.text);
    EXPECT_EQ(Matches(predicate, zelStringType, ascii), c.ascii_matches);
    EXPECT_EQ(Matches(predicate, zelStringType, wide), c.wide_matches);
    // A record of another type never matches, and no record reads as "".
    EXPECT_FALSE(Matches(predicate, zelI32Type, ascii));
    EXPECT_EQ(Matches(predicate, zelStringType, RecordView()),
              c.op == zelFindNotEqual || (c.op == zelFindPrefix && !*c.text));
  }
}

}  // namespace
}  // namespace zelxml
