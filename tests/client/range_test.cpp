// Ranges: sources kept inside the range or on the heap, moved mid-walk.
#include <array>
#include <memory>
#include <string>

#include "tests/client/client_test.h"

namespace zeltest {
namespace {

// A source counting to limit; padding makes it too large for the inline
// buffer, and the counter shows when a source is released.
template <std::size_t kPadding>
struct Counter {
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  int position = 0;
  int limit = 0;
  std::array<char, kPadding> padding{};

  bool operator()(int* next) {
    if (position == limit) return false;
    *next = position++;
    return true;
  }
};

template <class Source>
void ExpectWalkSurvivesMove() {
  Source source;
  source.limit = 4;
  std::weak_ptr<int> alive = source.alive;
  std::vector<int> seen;
  {
    zel::Range<int> range(std::move(source));
    auto it = range.begin();
    seen.push_back(*it);
    ++it;
    seen.push_back(*it);
    // A moved range goes on where the other stood.
    zel::Range<int> moved(std::move(range));
    for (int value : moved.ToVector()) seen.push_back(value);
    EXPECT_FALSE(alive.expired());
  }
  EXPECT_TRUE(alive.expired()) << "the source was not released";
  // The moved range went on after element 1, neither repeating nor losing one.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

TEST(RangeTest, InlineSourceMovesWithTheRange) {
  static_assert(sizeof(Counter<8>) <= zel::Range<int>::kInlineSize);
  ExpectWalkSurvivesMove<Counter<8>>();
}

TEST(RangeTest, LargeSourceLivesOnTheHeapAndMovesWithTheRange) {
  static_assert(sizeof(Counter<200>) > zel::Range<int>::kInlineSize);
  ExpectWalkSurvivesMove<Counter<200>>();
}

TEST(RangeTest, FromVectorAndEmpty) {
  auto range = zel::Range<std::string>::FromVector({"a", "b"});
  EXPECT_EQ(range.ToVector(), (std::vector<std::string>{"a", "b"}));
  int count = 0;
  for (const std::string& text : zel::Range<std::string>::FromVector({}))
    count += text.empty() ? 1 : 2;
  EXPECT_EQ(count, 0);
}

TEST(GuidTest, TextFormOrderAndErrors) {
  const zel::Guid a = zel::Guid::Parse("04A63575-E2B5-4377-93E3-F309E3BB2BD2");
  EXPECT_EQ(a.ToString(), "04a63575-e2b5-4377-93e3-f309e3bb2bd2");
  EXPECT_TRUE(zel::Guid().IsNull());
  EXPECT_FALSE(zel::Guid::New().IsNull());
  EXPECT_NE(zel::Guid::New(), zel::Guid::New());
  // The order of the text, which is the store's order: Data4 bytes matter
  // only after Data1 to Data3.
  const zel::Guid b = zel::Guid::Parse("04a63575-e2b5-4378-0000-000000000000");
  EXPECT_LT(a, b);
  EXPECT_LT(zel::Guid(), a);
  for (const char* bad :
       {"", "04a63575-e2b5-4377-93e3-f309e3bb2bd", "{04a63575-e2b5-4377-93e3-f309e3bb2bd2}",
        "04a63575-e2b5-4377-93e3-f309e3bb2bdx"}) {
    const zel::Error error = ErrorOf([&] { zel::Guid::Parse(bad); });
    EXPECT_EQ(error.status(), E_INVALIDARG) << bad;
    EXPECT_STREQ(error.name(), "E_INVALIDARG") << bad;
  }
}

}  // namespace
}  // namespace zeltest
