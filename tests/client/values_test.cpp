// Every value type over both stores, read back after a save and a reopen.
#include <functional>

#include "tests/client/client_test.h"
#include "zelutils/zelutils.h"

namespace zeltest {
namespace {

// Parsed during static initialisation, before any test runs; an error thrown here would end the
// whole program instead of failing one test.
const zel::Guid kGuidValue = zel::Guid::Parse("8b0ad3a4-5f3e-4c3e-9d1b-1b2c3d4e5f60");

// Sets one value of each type through set(name, id, value) and checks them
// through get's typed reads; the ids are those of the attributes in order.
template <class Set>
void SetEveryType(Set&& set) {
  set("I32", 1, int32_t{-7});
  set("U32", 2, uint32_t{4000000000u});
  set("F64", 3, 3.25);
  set("Text", 4, std::string("Ø 12 mm & <b>"));
  set("Guid", 5, kGuidValue);
  set("I32s", 6, std::vector<int32_t>{1, -2, 3});
  set("U32s", 7, std::vector<uint32_t>{4, 5});
  set("F64s", 8, std::vector<double>{0.5, -1e300});
  set("Texts", 9, std::vector<std::string>{"a", "", "ü"});
  set("Guids", 10, std::vector<zel::Guid>{kGuidValue, zel::Guid()});
}

// The values, names and ids repeat those of SetEveryType and must be changed together with them.
// by_name selects which half of each pair is used, so one list of checks serves both kinds of
// lookup.
template <class Object>
void ExpectEveryType(const Object& object, bool by_name) {
  auto key = [by_name](const char* name, uint32_t id) {
    return by_name ? zel::AttrKey(name) : zel::AttrKey(id);
  };
  // The word template is required because Object is a template parameter: without it the compiler
  // would read the < after Get as a comparison.
  EXPECT_EQ(object.template Get<int32_t>(key("I32", 1)), -7);
  // 4000000000 lies above the signed 32-bit maximum of 2147483647, so a detour through a signed
  // type would show.
  EXPECT_EQ(object.template Get<uint32_t>(key("U32", 2)), 4000000000u);
  EXPECT_EQ(object.template Get<double>(key("F64", 3)), 3.25);
  // The text holds a letter outside ASCII and the characters & and <, which XML must escape, so it
  // tests the encoding and the escaping of the saved file together.
  EXPECT_EQ(object.template Get<std::string>(key("Text", 4)), "Ø 12 mm & <b>");
  // The same attribute is read as UTF-16: the requested C++ type chooses the form of the text, not
  // a different attribute type.
  EXPECT_EQ(object.template Get<std::u16string>(key("Text", 4)), u"Ø 12 mm & <b>");
  EXPECT_EQ(object.template Get<zel::Guid>(key("Guid", 5)), kGuidValue);
  EXPECT_EQ(object.template Get<std::vector<int32_t>>(key("I32s", 6)),
            (std::vector<int32_t>{1, -2, 3}));
  EXPECT_EQ(object.template Get<std::vector<uint32_t>>(key("U32s", 7)),
            (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(object.template Get<std::vector<double>>(key("F64s", 8)),
            (std::vector<double>{0.5, -1e300}));
  // The empty string in the middle has to survive as an element; dropping it would leave two.
  EXPECT_EQ(object.template Get<std::vector<std::string>>(key("Texts", 9)),
            (std::vector<std::string>{"a", "", "ü"}));
  EXPECT_EQ(object.template Get<std::vector<std::u16string>>(key("Texts", 9)),
            (std::vector<std::u16string>{u"a", u"", u"ü"}));
  EXPECT_EQ(object.template Get<std::vector<zel::Guid>>(key("Guids", 10)),
            (std::vector<zel::Guid>{kGuidValue, zel::Guid()}));
}

using ValuesTest = ClientTest;

TEST_F(ValuesTest, PersistentStoreKeepsEveryTypeByNameAndById) {
  {
    auto store = zel::Store::Create(Index());
    auto gauge = store.DefineClass("Gauge");
    // SetEveryType serves as a plain list here. The first pass uses each value only for its type,
    // to define the attribute, and the second pass below sets the values.
    SetEveryType([&](const char* name, uint32_t id, const auto& value) {
      zel::AttributeOptions options;
      options.id = id;
      // The value arrives as a const reference, so decltype alone would give const int32_t& for
      // the first entry; decay_t reduces it to int32_t, the type the definition needs.
      gauge.DefineAttribute<std::decay_t<decltype(value)>>(name, options);
    });
    auto g = gauge.NewObject();
    SetEveryType([&](const char* name, uint32_t, const auto& value) { g.Set(name, value); });
    ExpectEveryType(g, true);
    store.Save();
  }
  // The store handle is a temporary, so from here on the class handle alone keeps the store open.
  auto gauge = zel::Store::Open(Index()).Class("Gauge");
  auto g = *gauge.Objects().begin();
  ExpectEveryType(g, true);
  // Reading by id works because the ids 1 to 10 were fixed in the options at definition, not left
  // to the store to allocate.
  ExpectEveryType(g, false);
  // A value never set reads as its type's initial value.
  auto fresh = gauge.NewObject();
  EXPECT_EQ(fresh.Get<int32_t>("I32"), 0);
  EXPECT_EQ(fresh.Get<std::string>("Text"), "");
  EXPECT_TRUE(fresh.Get<std::vector<double>>("F64s").empty());
}

TEST_F(ValuesTest, TemporaryStoreKeepsEveryTypeById) {
  const zel::Guid gauge_class = zel::Guid::New();
  const std::string file = dir_.File("temp.xml");
  {
    auto store = zel::Store::CreateTemporary();
    auto g = store.NewObject(gauge_class);
    // A temporary store needs no definitions: setting a value under an id is enough, and the
    // value's type decides what is stored.
    SetEveryType([&](const char*, uint32_t id, const auto& value) { g.Set(id, value); });
    ExpectEveryType(g, false);
    store.SaveAs(file);
  }
  auto store = zel::Store::OpenTemporary(file);
  auto g = *store.Objects().begin();
  ExpectEveryType(g, false);
  // Names belong to a schema, which a temporary store has not.
  const zel::Error error = ErrorOf([&] { g.Get<int32_t>("I32"); });
  EXPECT_EQ(error.status(), ZEL_E_ATTRIBUTENOTDEFINED);
  EXPECT_NE(error.description().find("no attribute names"), std::string::npos);
}

TEST_F(ValuesTest, WrongTypesAndUnknownAttributesThrowWithTheirNames) {
  auto store = zel::Store::Create(Index());
  auto pump = store.DefineClass("Pump");
  pump.DefineAttribute<double>("Flow");
  auto p = pump.NewObject();
  struct Case {
    const char* what;
    std::function<void()> call;
    HRESULT status;
    const char* operation;
  };
  // The operation names the typed call, then the class and the key. The C++ type picks the call,
  // so setting text on the double Flow reports SetString. An unknown name already fails in
  // FindAttribute, while an unknown id gets as far as the typed call and appears as its number.
  const Case cases[] = {
      {"get as another type", [&] { p.Get<int32_t>("Flow"); }, ZEL_E_TYPEMISMATCH,
       "GetI32(Pump, Flow)"},
      {"set as another type", [&] { p.Set("Flow", "fast"); }, ZEL_E_TYPEMISMATCH,
       "SetString(Pump, Flow)"},
      {"unknown name", [&] { p.Set("Head", 2.0); }, ZEL_E_ATTRIBUTENOTDEFINED,
       "FindAttribute(Pump, Head)"},
      {"unknown id", [&] { p.Get<double>(4711); }, ZEL_E_ATTRIBUTENOTDEFINED, "GetF64(Pump, 4711)"},
  };
  for (const Case& c : cases) {
    const zel::Error error = ErrorOf(c.call);
    EXPECT_EQ(error.status(), c.status) << c.what;
    EXPECT_EQ(error.operation(), c.operation) << c.what;
    EXPECT_FALSE(error.description().empty()) << c.what;
    // rfind with position 0 can match only at the start, so the message must begin with the
    // operation, not just contain it.
    EXPECT_EQ(std::string(error.what()).rfind(c.operation, 0), 0u) << error.what();
  }
  // The value is unchanged by the failed calls.
  EXPECT_EQ(p.Get<double>("Flow"), 0.0);
}

TEST_F(ValuesTest, TextWithANulIsRefusedRatherThanCut) {
  auto store = zel::Store::Create(Index());
  auto tag = store.DefineClass("Tag");
  tag.DefineAttribute<std::string>("Text");
  tag.DefineAttribute<std::vector<std::string>>("Texts");
  auto t = tag.NewObject();
  // These values are the reference for the end of the test, where they must be unchanged after all
  // the refused calls.
  t.Set("Text", "kept");
  t.Set("Texts", std::vector<std::string>{"kept"});
  // The length 5 counts the NUL and the two letters after it; built from the bare literal, the
  // string would be just "ab" and nothing would be refused.
  const std::string cut("ab\0cd", 5);
  const std::u16string cut16(u"ab\0cd", 5);
  const std::function<void()> calls[] = {
      [&] { t.Set("Text", cut); },
      [&] { t.Set("Text", cut16); },
      [&] {
        // Only the second element is bad. The array must be refused as a whole, without x being
        // stored first.
        t.Set("Texts", std::vector<std::string>{"x", cut});
      },
      [&] { t.Set("Texts", std::vector<std::u16string>{cut16}); },
      [&] { tag.SetDescription(cut); },
      [&] { tag.Attribute("Text").SetDescription(cut); },
  };
  for (const auto& call : calls) {
    const zel::Error error = ErrorOf(call);
    EXPECT_EQ(error.status(), E_INVALIDARG) << error.what();
    EXPECT_NE(error.description().find("NUL"), std::string::npos) << error.what();
  }
  EXPECT_EQ(t.Get<std::string>("Text"), "kept");
  EXPECT_EQ(t.Get<std::vector<std::string>>("Texts"), std::vector<std::string>{"kept"});
  // The operation is checked apart from the loop because it differs from call to call.
  EXPECT_EQ(ErrorOf([&] { t.Set("Text", cut); }).operation(), "SetString(Tag, Text)");
}

TEST_F(ValuesTest, NamesDefinedAfterAHandleLookedAreFound) {
  auto store = zel::Store::Create(Index());
  auto pump = store.DefineClass("Pump");
  pump.DefineAttribute<double>("Flow");
  auto p = pump.NewObject();
  p.Set("Flow", 1.0);  // the handle has read the class's names now
  // Defined through the interfaces, past the layer's cache.
  comrt::ComPtr<IzelClassEx> raw;
  // The class handle's interface is asked for IzelClassEx, whose DefineAttribute goes straight to
  // the store, so the layer is not told of the new name.
  ASSERT_EQ(pump.Interface().As(&raw), S_OK);
  comrt::ComPtr<IzelMetaAttributeEx> meta;
  ASSERT_EQ(raw->DefineAttribute(77, u"Head", zelF64Type, zelDynamicStorage, 0, meta.Out()), S_OK);
  // Head is not among the names read earlier, so a miss there must lead to a fresh look at the
  // class and not straight to an error.
  p.Set("Head", 2.5);
  // Reading by the id 77 shows that the name led to the attribute defined above.
  EXPECT_EQ(p.Get<double>(77), 2.5);
}

TEST_F(ValuesTest, ValuesWalkGivesIdsTypesAndNames) {
  auto store = zel::Store::Create(Index());
  auto pump = store.DefineClass("Pump");
  pump.DefineAttribute<std::string>("Name");
  pump.DefineAttribute<double>("Flow");
  auto p = pump.NewObject();
  p.Set("Name", "P-1");
  p.Set("Flow", 2.0);
  std::vector<std::string> seen;
  for (const zel::Value& value : p.Values()) {
    seen.push_back(value.name + ":" + zelAttributeTypeToString(value.type));
    // Name's value is text, so only Flow's is read as a double.
    if (value.type == zelF64Type) {
      EXPECT_EQ(value.Get<double>(), 2.0);
    }
  }
  // The comparison is ordered and complete: each attribute that was set appears once, in the order
  // of definition, with its name filled in from the schema.
  EXPECT_EQ(seen, (std::vector<std::string>{"Name:string", "Flow:f64"}));
}

}  // namespace
}  // namespace zeltest
