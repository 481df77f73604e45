// Handles keep what they need alive: they outlive the handles that made them.
#include <functional>

#include "tests/client/client_test.h"

namespace zeltest {
namespace {

using LifetimeTest = ClientTest;

// The handles are declared outside the block and filled inside it, so the store handle is
// destroyed first and each later call has only its own handle to rely on.
TEST_F(LifetimeTest, HandlesOutliveTheStoreHandleThatMadeThem) {
  zel::Object pump;
  zel::Class cls;
  zel::Attribute flow;
  zel::Enumeration colour;
  // The optional lets the range be made inside the block and dropped by reset() before the last
  // unload check.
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
  // S_FALSE here shows that the handles do hold the module, so the S_OK below can only come from
  // releasing them.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // Assigning an empty handle gives up what the old one held. All five must go here, as the locals
  // would otherwise live past the check that follows.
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

// Every call on an empty handle, or with one where a handle is needed,
// throws E_POINTER naming the call; none reaches a null interface.
TEST_F(LifetimeTest, EmptyHandlesThrowInsteadOfCrashing) {
  auto store = zel::Store::Create(Index());
  auto part = store.DefineClass("Part");
  part.DefineAttribute<std::vector<zel::Object>>("Parts");
  const zel::Object owner = part.NewObject();
  // operation is the name the error must carry. For an empty argument it can be the call made on
  // that argument: owner.NewObject with an empty class reports "Class::Id".
  const struct {
    const char* operation;
    std::function<void()> call;
  } kCases[] = {
      {"Store::Save", [] { zel::Store().Save(); }},
      {"Store::Classes", [] { zel::Store().Classes(); }},
      {"Store::Interface", [] { zel::Store().Interface(); }},
      {"Store::AddBase", [&] { store.AddBase(zel::Store()); }},
      {"Class::Name", [] { zel::Class().Name(); }},
      {"Class::NewObject", [] { zel::Class().NewObject(); }},
      {"Class::Id", [&] { owner.NewObject(zel::Class(), "Parts"); }},
      {"Object::Get", [] { zel::Object().Get<double>(1); }},
      {"Object::Set", [] { zel::Object().Set(1, 2.5); }},
      {"Object::Values", [] { zel::Object().Values(); }},
      {"Attribute::Type", [] { zel::Attribute().Type(); }},
      {"Enumeration::Members", [] { zel::Enumeration().Members(); }},
      {"Enumeration::Id", [&] { part.Attribute("Parts").SetEnumeration(zel::Enumeration()); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.operation);
    try {
      c.call();
      // Reached only when the call returned normally; the loop then goes on to the remaining
      // cases.
      ADD_FAILURE() << "no exception";
    } catch (const zel::Error& error) {
      EXPECT_EQ(error.status(), E_POINTER);
      EXPECT_EQ(error.operation(), c.operation);
    }
  }
}

TEST_F(LifetimeTest, AnObjectReachedThroughARangeKeepsItsStore) {
  {
    // The block ends after Save, so the part below opens the store from its file with no handle
    // left over.
    auto store = zel::Store::Create(Index());
    auto pump = store.DefineClass("Pump");
    pump.DefineAttribute<std::string>("Name");
    pump.NewObject().Set("Name", "P-1");
    store.Save();
  }
  zel::Object kept;
  // The store and class handles in this expression are temporaries, not kept for the loop as the
  // range is, so the range and then the copied object must keep the storage alive.
  for (auto p : zel::Store::Open(Index()).Class("Pump").Objects()) kept = p;
  EXPECT_EQ(kept.Get<std::string>("Name"), "P-1");
  EXPECT_EQ(kept.Store().Path(), RealPath(Index()));
}

}  // namespace
}  // namespace zeltest
