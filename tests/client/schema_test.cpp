// Classes, attributes and enumerations defined by name.
#include <functional>
#include <set>

#include "tests/client/client_test.h"

namespace zeltest {
namespace {

using SchemaTest = ClientTest;

// Ids the store picks and ids the caller fixes are mixed here on classes and on attributes, so
// that neither kind may collide with the other, before or after the save.
TEST_F(SchemaTest, IdsAreAllocatedUnlessGivenAndSurviveSave) {
  const zel::Guid given = zel::Guid::Parse("04a63575-e2b5-4377-93e3-f309e3bb2bd2");
  {
    auto store = zel::Store::Create(Index());
    auto pump = store.DefineClass("Pump");
    zel::ClassOptions valve_options;
    valve_options.id = given;
    valve_options.neo_id = 40;
    auto valve = store.DefineClass("Valve", valve_options);
    zel::ClassOptions derived;
    derived.base = pump;
    auto centrifugal = store.DefineClass("Centrifugal", derived);
    // Pump was defined without options, so 20 is the number the store itself picks for the first
    // class. For Centrifugal only inequality is checked below, which leaves its number free.
    EXPECT_EQ(pump.NeoId(), 20);
    EXPECT_EQ(valve.Id(), given);
    EXPECT_EQ(valve.NeoId(), 40);
    EXPECT_NE(centrifugal.NeoId(), pump.NeoId());
    const auto name = pump.DefineAttribute<std::string>("Name");
    zel::AttributeOptions nine;
    nine.id = 9;
    const auto flow = pump.DefineAttribute<double>("Flow", nine);
    const auto stages = centrifugal.DefineAttribute<int32_t>("Stages");
    EXPECT_EQ(flow.Id(), 9u);
    EXPECT_NE(name.Id(), 0u);
    // Stages belongs to the derived class, yet its id must differ from both ids of Pump: lookups
    // cross the base chain, so along that chain one id has to mean one attribute.
    EXPECT_NE(stages.Id(), name.Id());
    EXPECT_NE(stages.Id(), flow.Id());
    store.Save();
  }
  // The first store and its handles went with the block above, so what follows is read from the
  // file and not from memory.
  auto store = zel::Store::Open(Index());
  auto centrifugal = store.Class("Centrifugal");
  EXPECT_EQ(centrifugal.Base().Name(), "Pump");
  // A class without a base gives an empty handle, which tests false, instead of throwing.
  EXPECT_FALSE(centrifugal.Base().Base());
  EXPECT_EQ(store.Class(given).Name(), "Valve");
  // Attribute lookups cross the base chain; Attributes() lists the class's own.
  EXPECT_EQ(centrifugal.Attribute("Flow").Id(), 9u);
  EXPECT_EQ(centrifugal.Attribute("Flow").Type(), zelF64Type);
  std::vector<std::string> own;
  for (const auto& attribute : centrifugal.Attributes()) own.push_back(attribute.Name());
  EXPECT_EQ(own, std::vector<std::string>{"Stages"});
  std::vector<std::string> pump_attributes;
  for (const auto& attribute : store.Class("Pump").Attributes()) {
    pump_attributes.push_back(attribute.Name());
  }
  // The comparison is ordered: Name was defined before Flow and must be listed first after the
  // reopen too.
  EXPECT_EQ(pump_attributes, (std::vector<std::string>{"Name", "Flow"}));
}

// The Find calls report absence as an empty result. Their counterparts in the table below throw,
// and the error has to carry the status, the failing operation with its arguments, and a
// description.
TEST_F(SchemaTest, LookupsThatExpectAbsenceDoNotThrow) {
  auto store = zel::Store::Create(Index());
  auto pump = store.DefineClass("Pump");
  EXPECT_FALSE(store.FindClass("Valve"));
  EXPECT_FALSE(store.FindClass(zel::Guid::New()));
  EXPECT_FALSE(pump.FindAttribute("Flow"));
  EXPECT_FALSE(pump.FindAttribute(77));
  EXPECT_FALSE(store.FindEnumeration("Colour"));
  EXPECT_TRUE(store.FindClass("Pump"));
  // Handles compare by the class they stand for: one from a fresh lookup equals the one
  // DefineClass returned.
  EXPECT_EQ(store.FindClass("Pump"), pump);

  struct Case {
    const char* what;
    std::function<void()> call;
    HRESULT status;
    const char* operation;
  };
  // Flow is defined only now because the lookup above needed it absent, while the row for a taken
  // attribute name needs it present.
  pump.DefineAttribute<double>("Flow");
  zel::ClassOptions foreign;
  // No variable holds the other store. After this statement only the class handle in foreign.base
  // refers to it, and the last row still uses that handle.
  foreign.base = zel::Store::Create(dir_.File("other/index.xml")).DefineClass("Far");
  const Case cases[] = {
      {"unknown class name", [&] { store.Class("Valve"); }, E_FAIL, "Class(Valve)"},
      {"unknown attribute", [&] { pump.Attribute("Head"); }, ZEL_E_ATTRIBUTENOTDEFINED,
       "Attribute(Pump, Head)"},
      {"class name taken", [&] { store.DefineClass("Pump"); }, E_FAIL, "DefineClass(Pump)"},
      {"name that cannot name a file", [&] { store.DefineClass("a/b"); }, E_INVALIDARG,
       "DefineClass(a/b)"},
      {"attribute name taken", [&] { pump.DefineAttribute<int32_t>("Flow"); },
       ZEL_E_ATTRIBUTEALREADYDEFINED, "DefineAttribute(Pump, Flow)"},
      {"base class of another store", [&] { store.DefineClass("Orphan", foreign); },
       ZEL_E_CLASSNOTFOUND, "DefineClass(Orphan)"},
  };
  // The rows share one store and one class, so a call that wrongly succeeded could change what
  // later rows see.
  for (const Case& c : cases) {
    const zel::Error error = ErrorOf(c.call);
    EXPECT_EQ(error.status(), c.status) << c.what << ": " << error.what();
    EXPECT_EQ(error.operation(), c.operation) << c.what;
    EXPECT_FALSE(error.description().empty()) << c.what;
  }
}

TEST_F(SchemaTest, NamesTheStoreWouldAlterAreRefused) {
  // A NUL would cut the name short and bytes that are not UTF-8 would be
  // replaced: either way the name given would not find what it defined.
  auto store = zel::Store::Create(Index());
  auto pump = store.DefineClass("Pump");
  auto colour = store.DefineEnumeration("Colour");
  // This member is the bait for the first bad name: "red\0x" cut at its NUL would be "red", and
  // RemoveMember or Value would then hit a real member.
  colour.AddMember("red", 1);
  // The length 5 is needed because a string built from the bare literal would stop at the NUL and
  // be the valid name "red". Of the others, 0xff occurs nowhere in UTF-8, 0xc3 opens a two-byte
  // sequence that never ends, and ed a0 80 would encode the surrogate U+D800.
  for (const std::string& name : {std::string("red\0x", 5), std::string("red\xff"),
                                  std::string("\xc3"), std::string("\xed\xa0\x80")}) {
    const std::function<void()> calls[] = {
        [&] { store.DefineClass(name); },
        [&] { pump.DefineAttribute<int32_t>(name); },
        [&] { store.DefineEnumeration(name); },
        [&] { colour.AddMember(name, 2); },
        [&] { colour.RemoveMember(name); },
        [&] { colour.Value(name); },
        [&] { store.Class(name); },
    };
    // For five of the seven calls any failure will do. DefineClass and DefineAttribute, the first
    // two, are run again below to pin their status to E_INVALIDARG.
    for (const auto& call : calls) {
      EXPECT_TRUE(FAILED(ErrorOf(call).status()));
    }
    EXPECT_EQ(ErrorOf(calls[0]).status(), E_INVALIDARG);
    EXPECT_EQ(ErrorOf(calls[1]).status(), E_INVALIDARG);
    // The Find calls treat such a name as one that is merely absent, and do not throw.
    EXPECT_FALSE(store.FindClass(name));
    EXPECT_FALSE(colour.FindValue(name));
  }
  // Nothing was defined, renamed or removed by the refused calls.
  EXPECT_EQ(store.Classes().ToVector(), std::vector<zel::Class>{pump});
  EXPECT_TRUE(pump.Attributes().ToVector().empty());
  EXPECT_EQ(store.Enumerations().ToVector().size(), 1u);
  // The value 1 shows that AddMember with 2 did not overwrite red, and finding it at all shows
  // that RemoveMember did not take it.
  EXPECT_EQ(colour.Value("red"), 1);
  EXPECT_EQ(colour.Members().ToVector().size(), 1u);
}

TEST_F(SchemaTest, AttributePropertiesAndUndefine) {
  auto store = zel::Store::Create(Index());
  auto part = store.DefineClass("Part");
  auto pump = store.DefineClass("Pump");
  zel::AttributeOptions of_parts;
  of_parts.reference_type = part.Id();
  auto parts = pump.DefineAttribute<std::vector<zel::Object>>("Parts", of_parts);
  zel::AttributeOptions fixed;
  fixed.storage = zelStaticStorage;
  auto head = pump.DefineAttribute<double>("Head", fixed);
  // The attribute's type follows from the template argument, a vector of objects; the options add
  // only which class the references are meant for.
  EXPECT_EQ(parts.Type(), zelReferenceArrayType);
  EXPECT_EQ(parts.ReferenceType(), part.Id());
  EXPECT_EQ(head.Storage(), zelStaticStorage);
  head.SetDescription("metres of water");
  head.SetIndexed(true);
  EXPECT_EQ(head.Description(), "metres of water");
  EXPECT_TRUE(head.Indexed());
  // Asking a double attribute for its reference type is an error, not a null id.
  EXPECT_EQ(ErrorOf([&] { head.ReferenceType(); }).status(), E_FAIL);
  pump.UndefineAttribute("Head");
  EXPECT_FALSE(pump.FindAttribute("Head"));
  // The handle outlives the definition far enough to give its id, which must no longer find
  // anything either.
  EXPECT_FALSE(pump.FindAttribute(head.Id()));
  pump.SetDescription("a pump");
  EXPECT_EQ(pump.Description(), "a pump");
}

TEST_F(SchemaTest, EnumerationsWithMembersSurviveSave) {
  {
    auto store = zel::Store::Create(Index());
    auto colour = store.DefineEnumeration("Colour");
    colour.AddMember("red", 1);
    colour.AddMember("green", 2);
    colour.AddMember("blue", 3);
    colour.RemoveMember("blue");
    // A taken member name is refused instead of being given the new value; red must still read 1
    // after the reopen.
    EXPECT_EQ(ErrorOf([&] { colour.AddMember("red", 5); }).status(), E_INVALIDARG);
    auto pump = store.DefineClass("Pump");
    zel::AttributeOptions coloured;
    // An enumeration can be attached in the options or afterwards with SetEnumeration. Colour
    // takes the first way with a signed type, Paint the second with an unsigned one.
    coloured.enumeration = colour.Id();
    pump.DefineAttribute<int32_t>("Colour", coloured);
    pump.DefineAttribute<uint32_t>("Paint").SetEnumeration(colour);
    auto p = pump.NewObject();
    p.SetMember("Colour", "green");
    p.SetMember("Paint", "red");
    // The refused name must leave Colour at green, which the read after the reopen confirms.
    EXPECT_EQ(ErrorOf([&] { p.SetMember("Colour", "mauve"); }).status(), E_INVALIDARG);
    store.Save();
  }
  auto store = zel::Store::Open(Index());
  auto colour = store.FindEnumeration("Colour");
  ASSERT_TRUE(colour);
  EXPECT_EQ(store.Enumeration(colour.Id()).Name(), "Colour");
  std::vector<std::pair<std::string, int32_t>> members;
  for (const auto& member : colour.Members()) members.emplace_back(member.name, member.value);
  // Green comes before red, so the walk follows neither the order of adding nor rising values. The
  // comparison depends on this order.
  EXPECT_EQ(members, (std::vector<std::pair<std::string, int32_t>>{{"green", 2}, {"red", 1}}));
  EXPECT_EQ(colour.Value("red"), 1);
  EXPECT_FALSE(colour.FindValue("blue"));
  EXPECT_EQ(ErrorOf([&] { colour.Value("blue"); }).status(), E_INVALIDARG);
  auto pump = store.Class("Pump");
  EXPECT_EQ(pump.Attribute("Colour").Enumeration().Id(), colour.Id());
  auto p = *pump.Objects().begin();
  EXPECT_EQ(p.GetMember("Colour"), "green");
  EXPECT_EQ(p.Get<int32_t>("Colour"), 2);
  EXPECT_EQ(p.GetMember("Paint"), "red");
  // Set takes a plain number and does not check it against the enumeration. Only GetMember fails,
  // since no member has the value 9.
  p.Set("Colour", 9);
  EXPECT_EQ(ErrorOf([&] { p.GetMember("Colour"); }).status(), E_FAIL);
}

TEST_F(SchemaTest, ClassesWalkListsTheStoreAndItsBases) {
  const std::string base_index = dir_.File("base/index.xml");
  {
    auto base = zel::Store::Create(base_index);
    base.DefineClass("Motor");
    // The base is opened from its path below, so it has to be on disk first.
    base.Save();
  }
  auto store = zel::Store::Create(Index());
  auto base = zel::Store::Open(base_index);
  store.AddBase(base);
  store.DefineClass("Pump").NewObject();  // also defines Pump.Objects
  // A set keeps the check independent of the order in which the walk visits the store and its
  // base.
  std::set<std::string> names;
  for (const auto& cls : store.Classes()) names.insert(cls.Name());
  EXPECT_EQ(names, (std::set<std::string>{"Motor", "Pump", "Pump.Objects"}));
  std::vector<std::string> bases;
  for (const auto& b : store.Bases()) bases.push_back(b.Path());
  EXPECT_EQ(bases, std::vector<std::string>{base.Path()});
  // A class of the base store is found by name and may be derived from.
  auto motor = store.Class("Motor");
  zel::ClassOptions servo;
  servo.base = motor;
  store.DefineClass("Servo", servo);
  store.RemoveBase(base);
  // The first removal took the base out of the list, so the second has nothing to remove and must
  // say so.
  EXPECT_EQ(ErrorOf([&] { store.RemoveBase(base); }).status(), E_FAIL);
}

}  // namespace
}  // namespace zeltest
