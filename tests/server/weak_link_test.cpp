/*
 * Checks that links made from a target's anchor read the target while it lives and null once it is
 * gone, and that copied and moved links do the same.
 */
#include "server/weak_link.h"

#include <gtest/gtest.h>

#include <memory>

namespace zelxml {
namespace {

struct Target {
  WeakAnchor<Target> anchor{this};
};

TEST(WeakLinkTest, ReadsTheTargetWhileItLivesAndNullAfterwards) {
  auto target = std::make_unique<Target>();
  WeakLink<Target> link(target->anchor);
  WeakLink<Target> copy = link;
  EXPECT_EQ(link.Get(), target.get());
  EXPECT_EQ(copy.Get(), target.get());
  target.reset();
  EXPECT_EQ(link.Get(), nullptr);
  EXPECT_EQ(copy.Get(), nullptr);
  // IsSet stays true after the target's death: it tells a bound link from an empty one, not a live
  // target from a dead one.
  EXPECT_TRUE(link.IsSet());
}

TEST(WeakLinkTest, LinksMayDieBeforeTheTargetAndEmptyLinksReadNull) {
  Target target;
  {
    WeakLink<Target> link(target.anchor);
    WeakLink<Target> moved = std::move(link);
    EXPECT_EQ(link.Get(), nullptr);
    EXPECT_EQ(moved.Get(), &target);
  }
  WeakLink<Target> fresh(target.anchor);
  EXPECT_EQ(fresh.Get(), &target);
  WeakLink<Target> empty;
  EXPECT_EQ(empty.Get(), nullptr);
  EXPECT_FALSE(empty.IsSet());
  fresh.Reset();
  EXPECT_EQ(fresh.Get(), nullptr);
}

}  // namespace
}  // namespace zelxml
