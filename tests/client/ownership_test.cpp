// Objects made and owned in one step, references, and what a save keeps.
#include "tests/client/client_test.h"

#include "tests/support/not_implemented_object.h"
#include "zelutils/zelutils.h"

namespace zeltest {
namespace {

using OwnershipTest = ClientTest;

// An object of another module's making, as far as the layer can tell: it
// forwards the calls that reading and setting a reference array needs to an
// object of the store, and answers no extension interface.
class ArrayForwarder final : public NotImplementedObject {
 public:
  explicit ArrayForwarder(comrt::ComPtr<IzelObject> inner) : inner_(std::move(inner)) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IzelObject) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IzelObject*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }  // lives on the test's stack

  HRESULT GetID(GUID* id) override { return inner_->GetID(id); }
  HRESULT GetClass(IzelClass** cls) override { return inner_->GetClass(cls); }
  HRESULT GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects, ULONG* fetched) override {
    return inner_->GetReferenceArray(aid, count, objects, fetched);
  }
  HRESULT SetReferenceArray(ULONG aid, ULONG count, IzelObject* const* objects) override {
    return inner_->SetReferenceArray(aid, count, objects);
  }

  ULONG references() const { return references_; }

 private:
  comrt::ComPtr<IzelObject> inner_;
  ULONG references_ = 1;
};

std::vector<std::string> Names(zel::Range<zel::Object> objects) {
  std::vector<std::string> names;
  for (const auto& object : objects) names.push_back(object.Get<std::string>("Name"));
  return names;
}

TEST_F(OwnershipTest, OwnedObjectsAreSavedAndUnownedOnesAreNot) {
  {
    auto store = zel::Store::Create(Index());
    auto part = store.DefineClass("Part");
    part.DefineAttribute<std::string>("Name");
    zel::AttributeOptions of_parts;
    of_parts.reference_type = part.Id();
    auto pump = store.DefineClass("Pump");
    pump.DefineAttribute<std::string>("Name");
    pump.DefineAttribute<std::vector<zel::Object>>("Parts", of_parts);
    pump.DefineAttribute<zel::Object>("Spare", of_parts);
    auto p = pump.NewObject();
    p.Set("Name", "P-1");
    for (const char* name : {"shaft", "seal", "bolt"}) p.NewObject(part, "Parts").Set("Name", name);
    auto seal = p.Get<std::vector<zel::Object>>("Parts")[1];
    p.Remove("Parts", seal);  // no longer owned: not saved
    EXPECT_EQ(ErrorOf([&] { p.Remove("Parts", seal); }).status(), ZEL_E_OBJECTNOTFOUND);
    p.NewObject(part, "Spare").Set("Name", "impeller");
    // An object owned already cannot be owned twice.
    auto shaft = p.Get<std::vector<zel::Object>>("Parts")[0];
    EXPECT_EQ(ErrorOf([&] { p.Append("Parts", shaft); }).status(), E_FAIL);
    store.Save();
  }
  auto store = zel::Store::Open(Index());
  auto pumps = store.Class("Pump").Objects().ToVector();
  ASSERT_EQ(pumps.size(), 1u);
  EXPECT_EQ(pumps[0].Get<std::string>("Name"), "P-1");
  std::vector<std::string> parts;
  for (const auto& part : pumps[0].Get<std::vector<zel::Object>>("Parts")) {
    parts.push_back(part.Get<std::string>("Name"));
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"shaft", "bolt"}));
  EXPECT_EQ(pumps[0].Get<zel::Object>("Spare").Get<std::string>("Name"), "impeller");
  EXPECT_EQ(pumps[0].Get<zel::Object>("Spare").Class().Name(), "Part");
  // Part's own objects are those its holder lists: none, they belong to P-1.
  EXPECT_TRUE(store.Class("Part").Objects().ToVector().empty());
}

TEST_F(OwnershipTest, ObjectsOfAClassInOrderOfMaking) {
  auto store = zel::Store::Create(Index());
  auto pump = store.DefineClass("Pump");
  pump.DefineAttribute<std::string>("Name");
  for (const char* name : {"P-3", "P-1", "P-2"}) pump.NewObject().Set("Name", name);
  EXPECT_EQ(Names(pump.Objects()), (std::vector<std::string>{"P-3", "P-1", "P-2"}));
  store.Save();
  EXPECT_EQ(Names(zel::Store::Open(Index()).Class("Pump").Objects()),
            (std::vector<std::string>{"P-3", "P-1", "P-2"}));
}

TEST_F(OwnershipTest, ObjectsIncludeThoseOfTheClassLevelReferences) {
  // A store written through the interfaces: the class lists its objects in
  // its own class-level reference array, as examples/client does.
  auto store = zel::Store::Create(Index());
  auto part = store.DefineClass("Part");
  part.DefineAttribute<std::string>("Name");
  auto list = part.DefineAttribute<std::vector<zel::Object>>("Catalogue");
  comrt::ComPtr<IzelObject> a, b;
  ASSERT_EQ(store.Interface()->CreateInstance(part.Id(), TRUE, a.Out()), S_OK);
  ASSERT_EQ(store.Interface()->CreateInstance(part.Id(), TRUE, b.Out()), S_OK);
  ASSERT_EQ(a->SetString(part.Attribute("Name").Id(), u"a"), S_OK);
  ASSERT_EQ(b->SetString(part.Attribute("Name").Id(), u"b"), S_OK);
  IzelObject* both[] = {a.Get(), b.Get()};
  ASSERT_EQ(part.Interface()->SetReferenceArray(list.Id(), 2, both), S_OK);
  part.NewObject().Set("Name", "c");
  EXPECT_EQ(Names(part.Objects()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(OwnershipTest, TemporaryReferencesNameObjectsOfTheStore) {
  auto store = zel::Store::CreateTemporary();
  const zel::Guid pump_class = zel::Guid::New();
  const zel::Guid part_class = zel::Guid::New();
  auto pump = store.NewObject(pump_class);
  auto part_cls = store.NewObject(part_class).Class();
  auto made = pump.NewObject(part_cls, 3);
  EXPECT_EQ(pump.Get<std::vector<zel::Object>>(3), std::vector<zel::Object>{made});
  pump.Set(4, made);
  EXPECT_EQ(pump.Get<zel::Object>(4), made);
  EXPECT_EQ(part_cls.Objects().ToVector().size(), 2u);
  EXPECT_EQ(store.Objects().ToVector().size(), 3u);
  EXPECT_EQ(store.Class(pump_class).Objects().ToVector(), std::vector<zel::Object>{pump});
}

// Each NewObject appended to the holder's array by reading it and setting
// it whole: 5,000 objects took 12 s and 10,000 took 88 s. One append costs
// a constant now; the bound leaves room for a loaded machine and the
// sanitizers.
TEST_F(OwnershipTest, NewObjectTakesTheSameTimeHoweverManyCameBefore) {
  constexpr int kObjects = 20000;
  auto store = zel::Store::Create(Index());
  auto pump = store.DefineClass("Pump");
  pump.DefineAttribute<double>("Flow");
  auto part = store.DefineClass("Part");
  zel::AttributeOptions of_parts;
  of_parts.reference_type = part.Id();
  pump.DefineAttribute<std::vector<zel::Object>>("Parts", of_parts);
  const double start = ThreadSeconds();
  for (int i = 0; i < kObjects; ++i) pump.NewObject().Set("Flow", 0.5 * i);
  auto owner = pump.NewObject();
  for (int i = 0; i < kObjects; ++i) owner.NewObject(part, "Parts");
  EXPECT_LT(ThreadSeconds() - start, 2.0 * kSanitizerSlowdown);
  store.Save();
  auto objects = zel::Store::Open(Index()).Class("Pump").Objects().ToVector();
  ASSERT_EQ(objects.size(), static_cast<std::size_t>(kObjects + 1));
  EXPECT_EQ(objects[kObjects - 1].Get<double>("Flow"), 0.5 * (kObjects - 1));
  EXPECT_EQ(objects[kObjects].Get<std::vector<zel::Object>>("Parts").size(),
            static_cast<std::size_t>(kObjects));
}

// A holder that does not answer IzelReferenceArrayEdit gets the same
// appends and removes, by reading and setting the whole array.
TEST_F(OwnershipTest, AppendAndRemoveWithoutTheExtensionReadAndSetTheArray) {
  auto store = zel::Store::Create(Index());
  auto part = store.DefineClass("Part");
  part.DefineAttribute<std::string>("Name");
  auto pump = store.DefineClass("Pump");
  pump.DefineAttribute<std::vector<zel::Object>>("Parts");
  auto p = pump.NewObject();
  {
    ArrayForwarder forwarder(p.Interface());
    const zel::Object through(comrt::ComPtr<IzelObject>(&forwarder), p.State());
    const uint32_t parts = pump.Attribute("Parts").Id();
    auto shaft = through.NewObject(part, parts);
    auto seal = through.NewObject(part, parts);
    through.Append(parts, zel::Object());
    EXPECT_EQ(p.Get<std::vector<zel::Object>>("Parts"),
              (std::vector<zel::Object>{shaft, seal, zel::Object()}));
    EXPECT_EQ(ErrorOf([&] { through.Append(parts, shaft); }).status(), E_FAIL);
    through.Remove(parts, shaft);
    EXPECT_EQ(ErrorOf([&] { through.Remove(parts, shaft); }).status(), ZEL_E_OBJECTNOTFOUND);
    EXPECT_EQ(p.Get<std::vector<zel::Object>>("Parts"),
              (std::vector<zel::Object>{seal, zel::Object()}));
  }
  // The same through the extension.
  auto bolt = p.NewObject(part, "Parts");
  p.Remove("Parts", zel::Object());
  EXPECT_EQ(p.Get<std::vector<zel::Object>>("Parts").size(), 2u);
  EXPECT_EQ(p.Get<std::vector<zel::Object>>("Parts")[1], bolt);
  EXPECT_EQ(ErrorOf([&] { p.Remove("Parts", zel::Object()); }).status(), ZEL_E_OBJECTNOTFOUND);
}

TEST_F(OwnershipTest, RemovingFromATemporaryArrayNeverSetLeavesItUsable) {
  auto store = zel::Store::CreateTemporary();
  const zel::Guid part_class = zel::Guid::New();
  auto owner = store.NewObject(part_class);
  auto part = store.NewObject(part_class);
  EXPECT_EQ(ErrorOf([&] { owner.Remove(3, part); }).status(), ZEL_E_OBJECTNOTFOUND);
  owner.Append(3, part);
  EXPECT_EQ(owner.Get<std::vector<zel::Object>>(3), std::vector<zel::Object>{part});
}

TEST_F(OwnershipTest, AClassNamedAsAHolderButListingOtherObjectsIsNoHolder) {
  // The user's own "Pump.Objects" lists a Valve: it is not the holder of
  // Pump's objects, whatever its shape.
  auto store = zel::Store::Create(Index());
  auto valve = store.DefineClass("Valve");
  valve.DefineAttribute<std::string>("Name");
  auto list = store.DefineClass("Pump.Objects");
  list.DefineAttribute<std::vector<zel::Object>>("Objects");
  list.AsObject().NewObject(valve, "Objects").Set("Name", "V-1");
  auto pump = store.DefineClass("Pump");
  pump.DefineAttribute<std::string>("Name");
  EXPECT_TRUE(pump.Objects().ToVector().empty());
  const zel::Error error = ErrorOf([&] { pump.NewObject(); });
  EXPECT_EQ(error.status(), E_FAIL);
  EXPECT_NE(error.description().find("Pump.Objects"), std::string::npos) << error.what();
  EXPECT_EQ(Names(store.Class("Pump.Objects").Objects()), std::vector<std::string>{"V-1"});
}

}  // namespace
}  // namespace zeltest
