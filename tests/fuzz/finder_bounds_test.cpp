// The object finder on the stores of hostile shapes (tests/fuzz/hostile_shapes.h):
// once a store is loaded, finding every object by id, a query over the
// whole store, a query over the first class with its derived classes, who
// names the first object, and the unowned objects cost no more than a small
// multiple of the load itself, so that no shape makes them grow faster
// than the store.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "tests/fuzz/hostile_shapes.h"
#include "tests/support/module_test.h"
#include "tests/support/test_support.h"
#include "zelxml/ids.h"
#include "zelxml/interfaces.h"
#include "zelxml/module.h"
#include "zelxml/object_finder.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

// The sizes of the resource bounds (tests/fuzz/resource_bounds_test.cpp);
// the finder's costs are judged against the load of the same store, not
// against fixed figures. A chain of base storages as deep as that shape's
// is refused by the load, and has no case here.
struct Size {
  const char* shape;
  std::size_t units;
};
constexpr Size kSizes[] = {
    {"ClassWithManyAttributes", 20000},
    {"ManyObjects", 40000},
    {"OwnedChain", 150000},
    {"BaseClassChain", 2000},
    {"DeepNesting", 200000},
    {"LongLine", 16 << 20},
    {"ManyClasses", 4000},
    {"TemporaryManyAttributes", 20000},
    {"TemporaryChain", 40000},
};

// The finder may take this many times the load, and this much more.
constexpr double kLoadMultiple = 3.0;
constexpr double kFixedSeconds = 0.05;

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

ComPtr<IzelStorage> NewStore(StoreKind kind) {
  const CLSID& clsid =
      kind == StoreKind::kTemporary ? CLSID_ZelXmlTemporaryStorage : CLSID_ZelXmlStorage;
  ComPtr<IClassFactory> factory;
  ComPtr<IzelStorage> storage;
  if (SUCCEEDED(DllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid()))) {
    factory->CreateInstance(nullptr, IID_IzelStorage, storage.OutVoid());
  }
  return storage;
}

std::vector<GUID> Drain(IzelEnumID* ids) {
  std::vector<GUID> all;
  GUID batch[64];
  ULONG fetched = 0;
  while (ids && SUCCEEDED(ids->Next(64, batch, &fetched)) && fetched > 0) {
    all.insert(all.end(), batch, batch + fetched);
  }
  return all;
}

class FinderBoundsTest : public ModuleTest, public ::testing::WithParamInterface<Size> {};

TEST_P(FinderBoundsTest, FindingCostsASmallMultipleOfTheLoad) {
  const Size& size = GetParam();
  const HostileShape* shape = nullptr;
  for (std::size_t i = 0; i < kHostileShapeCount; ++i) {
    if (size.shape == std::string(kHostileShapes[i].name)) shape = &kHostileShapes[i];
  }
  ASSERT_TRUE(shape) << size.shape;
  TempDir dir;
  const std::string file = shape->write(dir.path(), size.units);
  {
    ComPtr<IzelStorage> storage = NewStore(shape->kind);
    ASSERT_TRUE(storage);
    ComPtr<IPersistFile> persist;
    ASSERT_EQ(storage->QueryInterface(IID_IPersistFile, persist.OutVoid()), S_OK);
    // The load reads every class file, as the finder's walks do.
    const double start = ProcessorSeconds();
    const HRESULT loaded = persist->Load(comrt::Utf8ToUtf16(file).c_str(), 0);
    ComPtr<IzelObjectFinder> finder;
    ASSERT_EQ(storage->QueryInterface(IID_IzelObjectFinder, finder.OutVoid()), S_OK);
    ComPtr<IzelEnumID> class_ids;
    std::vector<GUID> classes;
    if (SUCCEEDED(storage->EnumClasses(nullptr, class_ids.Out()))) classes = Drain(class_ids.Get());
    for (const GUID& id : classes) {
      ComPtr<IzelClass> clazz;
      ComPtr<IzelEnumAttributeID> metas;
      if (SUCCEEDED(storage->GetClass(id, clazz.Out()))) clazz->EnumMetaAttributes(metas.Out());
    }
    const double load_seconds = ProcessorSeconds() - start;
    ASSERT_EQ(loaded, S_OK);

    const double finding = ProcessorSeconds();
    ComPtr<IzelObjectQuery> query;
    ASSERT_EQ(finder->CreateQuery(GUID_NULL, FALSE, query.Out()), S_OK);
    ComPtr<IzelEnumID> found;
    ASSERT_EQ(query->EnumIDs(found.Out()), S_OK);
    const std::vector<GUID> objects = Drain(found.Get());
    for (const GUID& id : objects) {
      ComPtr<IzelObject> object;
      ASSERT_EQ(finder->FindObject(id, object.Out(), nullptr), S_OK);
    }
    if (!classes.empty()) {
      ComPtr<IzelObjectQuery> deep;
      ASSERT_EQ(finder->CreateQuery(classes.front(), TRUE, deep.Out()), S_OK);
      ULONG count = 0;
      EXPECT_EQ(deep->Count(&count), S_OK);
    }
    ComPtr<IzelEnumID> holders, referrers, unowned;
    EXPECT_EQ(finder->EnumReferrers(objects.empty() ? GUID_NULL : objects.front(), holders.Out(),
                                    referrers.Out()),
              S_OK);
    EXPECT_EQ(finder->EnumUnownedObjects(unowned.Out()), S_OK);
    const double finding_seconds = ProcessorSeconds() - finding;
    const double bound = kFixedSeconds + kLoadMultiple * load_seconds;
    std::printf("[ finder   ] %s: %zu %s, %zu objects: load %.3f s, finding %.3f s (bound %.3f)\n",
                shape->name, size.units, shape->unit, objects.size(), load_seconds, finding_seconds,
                bound);
    EXPECT_LE(finding_seconds, bound);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Each new object changes the table that FindObject indexes: a lookup after
// every change costs about what a lookup after all of them does, not a
// rebuild of the index each time.
class FinderAlternationTest : public ModuleTest {};

TEST_F(FinderAlternationTest, FindingAfterEachNewObjectStaysLinear) {
  constexpr int kObjects = 20000;
  const GUID kClass = {0x70000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  for (StoreKind kind : {StoreKind::kPersistent, StoreKind::kTemporary}) {
    SCOPED_TRACE(kind == StoreKind::kPersistent ? "persistent" : "temporary");
    // interleave: a lookup of each object as soon as it is made; else all
    // the objects first, then the same lookups.
    auto run = [&](bool interleave) {
      ComPtr<IzelStorage> storage = NewStore(kind);
      EXPECT_TRUE(storage);
      if (!storage) return 0.0;
      ComPtr<IzelStorageEx> ex;
      if (kind == StoreKind::kPersistent &&
          SUCCEEDED(storage->QueryInterface(IID_IzelStorageEx, ex.OutVoid()))) {
        ComPtr<IzelClassEx> clazz;
        EXPECT_EQ(ex->DefineClass(kClass, 1, u"Item", GUID_NULL, 0, clazz.Out()), S_OK);
      }
      ComPtr<IzelObjectFinder> finder;
      EXPECT_EQ(storage->QueryInterface(IID_IzelObjectFinder, finder.OutVoid()), S_OK);
      std::vector<ComPtr<IzelObject>> objects(kObjects);
      std::vector<GUID> ids(kObjects);
      auto find = [&](int i) {
        ComPtr<IzelObject> found;
        EXPECT_EQ(finder->FindObject(ids[i], found.Out(), nullptr), S_OK);
      };
      const double start = ProcessorSeconds();
      for (int i = 0; i < kObjects; ++i) {
        EXPECT_EQ(storage->CreateInstance(kClass, TRUE, objects[i].Out()), S_OK);
        objects[i]->GetID(&ids[i]);
        if (interleave) find(i);
      }
      for (int i = 0; !interleave && i < kObjects; ++i) find(i);
      return ProcessorSeconds() - start;
    };
    const double apart = run(false);
    const double interleaved = run(true);
    std::printf("[ finder   ] %d objects: found after all %.3f s, after each %.3f s\n", kObjects,
                apart, interleaved);
    EXPECT_LE(interleaved, kFixedSeconds + kLoadMultiple * apart);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(HostileShapes, FinderBoundsTest, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Size>& param) {
                           return std::string(param.param.shape);
                         });

}  // namespace
}  // namespace zeltest
