// Opening, creating and saving stores through both routes to the module.
#include <algorithm>
#include <filesystem>

#include "tests/client/client_test.h"

namespace zeltest {
namespace {

// WithParamInterface adds GetParam to the ordinary client fixture, so each TEST_P below runs once
// for each route listed in the instantiation.
class StoreRouteTest : public ClientTest, public ::testing::WithParamInterface<zel::Route> {};

TEST_P(StoreRouteTest, PersistentStoreIsWrittenOnlyBySaveAndReadsBack) {
  {
    auto store = zel::Store::Create(Index(), GetParam());
    EXPECT_FALSE(store.IsTemporary());
    // The store reports a resolved path. The test directory may be reached through a symbolic
    // link, so it is resolved as well before comparing.
    EXPECT_EQ(store.Path(), RealPath(dir_.path()) + "/store/index.xml");
    auto part = store.DefineClass("Part");
    part.DefineAttribute<std::string>("Name");
    part.NewObject().Set("Name", "bolt");
    EXPECT_TRUE(store.IsDirty());
    // Neither Create nor the definitions may touch the disk: until Save the changes show only in
    // IsDirty.
    EXPECT_FALSE(std::filesystem::exists(Index()));
    store.Save();
    EXPECT_FALSE(store.IsDirty());
  }
  auto again = zel::Store::Open(Index(), GetParam());
  std::vector<std::string> names;
  for (auto part : again.Class("Part").Objects()) names.push_back(part.Get<std::string>("Name"));
  EXPECT_EQ(names, std::vector<std::string>{"bolt"});
}

TEST_P(StoreRouteTest, TemporaryStoreSavesToItsFile) {
  const zel::Guid part_class = zel::Guid::New();
  const std::string file = dir_.File("temp/store.xml");
  {
    auto store = zel::Store::CreateTemporary(GetParam());
    EXPECT_TRUE(store.IsTemporary());
    store.NewObject(part_class).Set(1, 42);
    // A temporary store starts without a file, so a plain Save has nowhere to write and fails.
    // SaveAs supplies the file and later saves reuse it: 43 can be read back below only if the
    // second Save went there.
    EXPECT_EQ(ErrorOf([&] { store.Save(); }).status(), E_FAIL);  // no file yet
    store.SaveAs(file);
    store.NewObject(part_class).Set(1, 43);
    store.Save();  // to the file of SaveAs
  }
  auto again = zel::Store::OpenTemporary(file, GetParam());
  std::vector<int32_t> values;
  for (auto object : again.Class(part_class).Objects()) values.push_back(object.Get<int32_t>(1));
  // Sorting keeps the test from depending on the order in which the store lists the two objects.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int32_t>{42, 43}));
}

// The automatic route is left out because the next test covers it. The last argument names the
// instances, and GoogleTest requires those names to be unique.
INSTANTIATE_TEST_SUITE_P(Routes, StoreRouteTest,
                         ::testing::Values(zel::Route::kLinkedModule, zel::Route::kRegistry),
                         [](const auto& param_info) {
                           return param_info.param == zel::Route::kRegistry ? "Registry" : "Linked";
                         });

// The automatic route takes the linked module, which the tests link.
TEST_F(ClientTest, EachRouteReachesItsOwnCopyOfTheModule) {
  for (zel::Route route : {zel::Route::kAuto, zel::Route::kLinkedModule, zel::Route::kRegistry}) {
    // Declared outside the inner block so that it outlives the store and class handles and is the
    // only thing left holding the module.
    zel::Object kept;
    {
      auto store = zel::Store::Create(Index(), route);
      auto part = store.DefineClass("Part");
      part.DefineAttribute<int32_t>("Size");
      kept = part.NewObject();
    }
    // The object keeps its storage, in the copy that made it.
    kept.Set("Size", 8);
    EXPECT_EQ(kept.Get<int32_t>("Size"), 8);
    const bool registered = route == zel::Route::kRegistry;
    // S_FALSE means that a copy still has live objects. With the registry route that must be the
    // registered copy alone; with the other two, the automatic one included, it must be the linked
    // copy alone.
    EXPECT_EQ(RegisteredModuleCanUnloadNow(), registered ? S_FALSE : S_OK);
    EXPECT_EQ(DllCanUnloadNow(), registered ? S_OK : S_FALSE);
    // Dropping the last handle must free both copies, which also gives the next route a clean
    // start.
    kept = {};
    EXPECT_EQ(RegisteredModuleCanUnloadNow(), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
  }
}

TEST_F(ClientTest, FailedOpensCarryStatusNameAndOperation) {
  struct Case {
    const char* what;
    std::string path;
    HRESULT status;
    const char* name;
  };
  ASSERT_TRUE(WriteFile(dir_.File("broken.xml"), "<index"));
  // A valid store is saved at Index() so that the first row has a trap: if the path were cut at
  // its NUL, this file would open and no error would come.
  zel::Store::Create(Index()).Save();
  const Case cases[] = {
      {"path cut short by a NUL", Index() + std::string("\0.old", 5), E_INVALIDARG, "E_INVALIDARG"},
      {"missing file", dir_.File("none.xml"), HRESULT_FILE_NOT_FOUND, "HRESULT_FILE_NOT_FOUND"},
      {"missing directory", dir_.File("none/index.xml"), HRESULT_PATH_NOT_FOUND,
       "HRESULT_PATH_NOT_FOUND"},
      {"not XML", dir_.File("broken.xml"), HRESULT_INVALID_DATA, "HRESULT_INVALID_DATA"},
  };
  for (const Case& c : cases) {
    for (zel::Route route : {zel::Route::kLinkedModule, zel::Route::kRegistry}) {
      const zel::Error error = ErrorOf([&] { zel::Store::Open(c.path, route); });
      EXPECT_EQ(error.status(), c.status) << c.what;
      EXPECT_STREQ(error.name(), c.name) << c.what;
      EXPECT_EQ(error.operation(), "Open(" + c.path + ")") << c.what;
      EXPECT_FALSE(error.description().empty()) << c.what;
      EXPECT_NE(std::string(error.what()).find(c.name), std::string::npos) << error.what();
    }
  }
}

TEST_F(ClientTest, RegistryRouteWithoutRegistrationSaysSo) {
  // The empty registry has to stay in place while the call below runs, hence a named variable and
  // not a temporary.
  ScopedRegistry empty;  // a registry where nothing is registered
  const zel::Error error = ErrorOf([&] { zel::Store::CreateTemporary(zel::Route::kRegistry); });
  EXPECT_EQ(error.status(), CO_E_CLASSSTRING);
  // The operation names the step that failed: turning the ProgID into a class id, which comes
  // before any object can be created.
  EXPECT_EQ(error.operation(), "CreateTemporary: CLSIDFromProgID");
}

TEST_F(ClientTest, SaveFailureLeavesTheStoreChanged) {
  auto store = zel::Store::Create(Index());
  store.DefineClass("Part");
  // A regular file stands where SaveAs needs a directory, so file/store cannot be made and the
  // save has to fail.
  ASSERT_TRUE(WriteFile(dir_.File("file"), "x"));
  const zel::Error error = ErrorOf([&] { store.SaveAs(dir_.File("file/store/index.xml")); });
  EXPECT_TRUE(FAILED(error.status()));
  EXPECT_TRUE(store.IsDirty());
  store.Save();  // its own file is still there to write
  // Finding the file at Index() shows that the failed SaveAs did not redirect the store to the new
  // path.
  EXPECT_TRUE(std::filesystem::exists(Index()));
}

TEST_F(ClientTest, StoreOpenedTwiceRefusesTheLaterSaveByName) {
  {
    auto store = zel::Store::Create(Index());
    store.DefineClass("Part").DefineAttribute<int32_t>("Size");
    store.Save();
  }
  // Both stores start from the same saved file. Once the first has saved, the file is no longer
  // the one the second read, and its save must be refused instead of overwriting the other's
  // object.
  auto first = zel::Store::Open(Index());
  auto second = zel::Store::Open(Index());
  first.Class("Part").NewObject().Set("Size", 1);
  second.Class("Part").NewObject().Set("Size", 2);
  first.Save();
  const zel::Error error = ErrorOf([&] { second.Save(); });
  EXPECT_EQ(error.status(), ZEL_E_STORECHANGED);
  EXPECT_STREQ(error.name(), "ZEL_E_STORECHANGED");
  EXPECT_NE(std::string(error.what()).find("ZEL_E_STORECHANGED"), std::string::npos);
  std::vector<int32_t> sizes;
  // The store and class handles in this expression are temporaries that may be gone before the
  // loop body runs, so the range itself has to keep the store alive.
  for (auto part : zel::Store::Open(Index()).Class("Part").Objects()) {
    sizes.push_back(part.Get<int32_t>("Size"));
  }
  EXPECT_EQ(sizes, std::vector<int32_t>{1});
}

}  // namespace
}  // namespace zeltest
