// Handles keep what they need alive: they outlive the handles that made them.
#include "tests/client/client_test.h"

namespace zeltest {
namespace {

using LifetimeTest = ClientTest;

TEST_F(LifetimeTest, HandlesOutliveTheStoreHandleThatMadeThem) {
  zel::Object pump;
  zel::Class cls;
  zel::Attribute flow;
  zel::Enumeration colour;
  std::optional<zel::Range<zel::Object>> objects;
  {
    auto store = zel::Store::Create(Index());
    cls = store.DefineClass("Pump");
    flow = cls.DefineAttribute<double>("Flow");
    colour = store.DefineEnumeration("Colour");
    pump = cls.NewObject();
    objects.emplace(cls.Objects());
  }
  // The storage lives on in the handles: every call still reaches it.
  pump.Set("Flow", 2.5);
  EXPECT_EQ(pump.Get<double>(flow), 2.5);
  EXPECT_EQ(pump.Class().Name(), "Pump");
  EXPECT_EQ(flow.Name(), "Flow");
  colour.AddMember("red", 1);
  EXPECT_EQ(objects->ToVector().size(), 1u);
  pump.Store().Save();
  EXPECT_TRUE(std::filesystem::exists(Index()));
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  pump = {};
  cls = {};
  flow = {};
  colour = {};
  objects.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(LifetimeTest, EmptyHandlesTestFalse) {
  EXPECT_FALSE(zel::Store());
  EXPECT_FALSE(zel::Class());
  EXPECT_FALSE(zel::Object());
  EXPECT_FALSE(zel::Attribute());
  EXPECT_FALSE(zel::Enumeration());
  auto store = zel::Store::Create(Index());
  auto part = store.DefineClass("Part");
  part.DefineAttribute<zel::Object>("Next");
  EXPECT_FALSE(part.NewObject().Get<zel::Object>("Next"));  // a reference never set
}

TEST_F(LifetimeTest, AnObjectReachedThroughARangeKeepsItsStore) {
  {
    auto store = zel::Store::Create(Index());
    auto pump = store.DefineClass("Pump");
    pump.DefineAttribute<std::string>("Name");
    pump.NewObject().Set("Name", "P-1");
    store.Save();
  }
  zel::Object kept;
  for (auto p : zel::Store::Open(Index()).Class("Pump").Objects()) kept = p;
  EXPECT_EQ(kept.Get<std::string>("Name"), "P-1");
  EXPECT_EQ(kept.Store().Path(), RealPath(Index()));
}

}  // namespace
}  // namespace zeltest
