/*
 * Times single value operations on one object of a generated store, through the raw COM interface
 * and through the zel::Object client layer. Two tables pair a row name with a function that picks
 * the attribute id and one that makes the call; registration crosses them with two fixture makers
 * and the attribute counts 5 and 50. A benchmark body fetches its fixture from a shared cache,
 * works out the id and only then enters the timed loop. Rows with the same maker and count share
 * one object, so what SetI32 writes stays there for later rows.
 */
#include "bench/value_benchmarks.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "bench/module_client.h"
#include "bench/store_generator.h"
#include "client/store_state.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "zelxml/client.h"

namespace zelbench {
namespace {

// One object with attributes, whose first reference names another object,
// and the storage that keeps it.
struct ValueFixture {
  // Declared first, so that destroying a fixture releases this pointer last, after the object and
  // its layer handle.
  comrt::ComPtr<IUnknown> storage;
  comrt::ComPtr<IzelObject> object;
  StoreShape shape;
  zel::Object layer_object;  // the same object through the client layer
};

// The fixture's object as a handle of the client layer.
zel::Object LayerObject(const comrt::ComPtr<IzelStorage>& storage, bool temporary,
                        const comrt::ComPtr<IzelObject>& object) {
  return zel::Object(object, zel::detail::MakeState(storage, temporary));
}

// The objects share their tables with this many others, so that lookups by
// object id (GetReference) cost what they cost in a store of some size.
constexpr int kFixtureObjects = 10000;

// References keep their defaults, one per object in chains of four, so the 10,000 objects form
// 2,500 chains. The reference attribute follows the values: id 6 with 5 attributes, id 51 with 50.
StoreShape FixtureShape(int attributes) {
  StoreShape shape;
  shape.classes = 1;
  shape.objects_per_class = kFixtureObjects;
  shape.attributes = attributes;
  return shape;
}

// The root of the folder's first tree: owned by the folder class.
ValueFixture PersistentFixture(int attributes) {
  ValueFixture fixture;
  fixture.shape = FixtureShape(attributes);
  comrt::ComPtr<IzelStorageEx> storage = BuildPersistentStore(fixture.shape);
  comrt::ComPtr<IzelClass> folder;
  Check(storage->GetClass(FolderClassId(0), folder.Out()), "GetClass");
  IzelObject* root = nullptr;
  ULONG fetched = 0;
  Check(folder->GetReferenceArray(kFolderItemsId, 1, &root, &fetched), "GetReferenceArray");
  // The call handed out a counted pointer; Attach takes it over without another AddRef.
  fixture.object.Attach(root);
  fixture.storage = comrt::ComPtr<IUnknown>(storage.Get());
  fixture.layer_object =
      LayerObject(comrt::ComPtr<IzelStorage>(storage.Get()), false, fixture.object);
  return fixture;
}

// An object whose first reference names another object.
ValueFixture TemporaryFixture(int attributes) {
  ValueFixture fixture;
  fixture.shape = FixtureShape(attributes);
  comrt::ComPtr<IzelStorage> storage = BuildTemporaryStore(fixture.shape);
  comrt::ComPtr<IzelEnumID> objects;
  Check(storage->EnumObjects(nullptr, objects.Out()), "EnumObjects");
  GUID id;
  ULONG fetched = 0;
  while (objects->Next(1, &id, &fetched) == S_OK && fetched == 1) {
    comrt::ComPtr<IzelObject> object;
    Check(storage->GetObject(id, object.Out()), "GetObject");
    comrt::ComPtr<IzelObject> next;
    // The last object of a chain names no other, so the walk goes on until both the result and the
    // pointer are good.
    if (SUCCEEDED(object->GetReference(ReferenceAttributeId(fixture.shape, 0), next.Out())) &&
        next) {
      fixture.object = object;
      fixture.storage = comrt::ComPtr<IUnknown>(storage.Get());
      fixture.layer_object = LayerObject(storage, true, fixture.object);
      return fixture;
    }
  }
  throw BenchFailure("the temporary fixture has no linked object");
}

// Scans the whole list and keeps the latest match. Types repeat every ten attributes, so
// zelI32Type gives id 1 of 5 and id 41 of 50 (k = 40), and zelStringType gives 4 and 44. The
// result is 0 when the shape has no such type; value ids start at 1, so 0 is never a match.
ULONG LastAttributeOf(const StoreShape& shape, zelAttributeType type) {
  ULONG aid = 0;
  for (int k = 0; k < shape.attributes; ++k) {
    if (AttributeType(k) == type) aid = ValueAttributeId(k);
  }
  return aid;
}

ULONG LastI32(const StoreShape& shape) { return LastAttributeOf(shape, zelI32Type); }
ULONG LastString(const StoreShape& shape) { return LastAttributeOf(shape, zelStringType); }
ULONG FirstReference(const StoreShape& shape) { return ReferenceAttributeId(shape, 0); }
// Fills the id column for EnumAttributes, which ignores it.
ULONG NoAttribute(const StoreShape&) { return 0; }

HRESULT GetI32(IzelObject* object, ULONG aid) {
  LONG value = 0;
  HRESULT hr = object->GetI32(aid, &value);
  benchmark::DoNotOptimize(value);
  return hr;
}

HRESULT SetI32(IzelObject* object, ULONG aid) {
  // Keeps counting across runs and fixtures, so a call does not repeat the value written just
  // before.
  static LONG value = 0;
  return object->SetI32(aid, ++value);
}

HRESULT GetString(IzelObject* object, ULONG aid) {
  LPOLESTR text = nullptr;
  HRESULT hr = object->GetString(aid, &text);
  benchmark::DoNotOptimize(text);
  // The free is part of the measured cost. If a failed call leaves text null, CoTaskMemFree
  // accepts that.
  CoTaskMemFree(text);
  return hr;
}

// What a caller that keeps the string as std::u16string does with the raw
// call.
HRESULT GetStringU16(IzelObject* object, ULONG aid) {
  LPOLESTR text = nullptr;
  HRESULT hr = object->GetString(aid, &text);
  // Must be copied before the free below. A null text becomes an empty string, since
  // std::u16string cannot be built from a null pointer.
  std::u16string copy = text ? std::u16string(text) : std::u16string();
  benchmark::DoNotOptimize(copy);
  CoTaskMemFree(text);
  return hr;
}

// What a caller that wants UTF-8 does with the raw call.
HRESULT GetStringUtf8(IzelObject* object, ULONG aid) {
  LPOLESTR text = nullptr;
  HRESULT hr = object->GetString(aid, &text);
  std::string utf8 = text ? comrt::Utf16ToUtf8(text) : std::string();
  benchmark::DoNotOptimize(utf8);
  CoTaskMemFree(text);
  return hr;
}

HRESULT GetReference(IzelObject* object, ULONG aid) {
  IzelObject* next = nullptr;
  HRESULT hr = object->GetReference(aid, &next);
  if (next) next->Release();
  return hr;
}

HRESULT EnumAttributes(IzelObject* object, ULONG) {
  IzelEnumAttributeID* ids = nullptr;
  HRESULT hr = object->EnumAttributes(&ids);
  if (ids) ids->Release();
  return hr;
}

// One raw row: attribute is resolved once per run from the fixture's shape, before timing, and
// call is what each iteration makes.
struct ValueCall {
  const char* name;
  ULONG (*attribute)(const StoreShape& shape);
  HRESULT (*call)(IzelObject* object, ULONG aid);
};

constexpr ValueCall kCalls[] = {
    {"GetI32", LastI32, GetI32},
    {"SetI32", LastI32, SetI32},
    {"GetString", LastString, GetString},
    {"GetStringU16", LastString, GetStringU16},
    {"GetStringUtf8", LastString, GetStringUtf8},
    {"GetReference", FirstReference, GetReference},
    {"EnumAttributes", NoAttribute, EnumAttributes},
};

// The same calls through the client layer, which throws on failure; each
// does what the raw call beside it does (GetString to UTF-16 and to UTF-8,
// the reference's handle released, the walk's range made and dropped).
struct LayerCall {
  const char* name;
  ULONG (*attribute)(const StoreShape& shape);
  void (*call)(const zel::Object& object, ULONG aid);
};

// GetI32 must stay first: RegisterValueBenchmarks takes entry 0 for the by-name row, which needs
// the id of an i32 attribute.
constexpr LayerCall kLayerCalls[] = {
    {"GetI32", LastI32,
     [](const zel::Object& object, ULONG aid) {
       benchmark::DoNotOptimize(object.Get<int32_t>(aid));
     }},
    {"SetI32", LastI32,
     [](const zel::Object& object, ULONG aid) {
       static int32_t value = 0;
       object.Set(aid, ++value);
     }},
    {"GetStringU16", LastString,
     [](const zel::Object& object, ULONG aid) {
       benchmark::DoNotOptimize(object.Get<std::u16string>(aid));
     }},
    {"GetStringUtf8", LastString,
     [](const zel::Object& object, ULONG aid) {
       benchmark::DoNotOptimize(object.Get<std::string>(aid));
     }},
    {"GetReference", FirstReference,
     [](const zel::Object& object, ULONG aid) {
       benchmark::DoNotOptimize(object.Get<zel::Object>(aid));
     }},
    {"EnumAttributes", NoAttribute,
     [](const zel::Object& object, ULONG) { benchmark::DoNotOptimize(object.Values()); }},
};

using Fixture = ValueFixture (*)(int);

// Fixtures made so far, by kind and attribute count; ReleaseValueFixtures
// empties it.
std::map<std::pair<Fixture, int>, ValueFixture>& Fixtures() {
  static std::map<std::pair<Fixture, int>, ValueFixture> fixtures;
  return fixtures;
}

// Makes the store on the first request for a pair and returns the cached one afterwards. The
// reference stays valid while other fixtures are added, because std::map does not move its nodes,
// and ends when the map is cleared. If make throws, nothing is inserted and the next request tries
// again.
const ValueFixture& FixtureOf(Fixture make, int attributes) {
  auto& fixtures = Fixtures();
  auto found = fixtures.find({make, attributes});
  if (found == fixtures.end())
    found = fixtures.emplace(std::pair(make, attributes), make(attributes)).first;
  return found->second;
}

void RegisterCall(const std::string& name, Fixture make, int attributes, ValueCall call) {
  // The body runs after this function has returned, so the lambda captures copies.
  benchmark::RegisterBenchmark(name.c_str(),
                               [make, attributes, call](benchmark::State& state) {
                                 try {
                                   // Timing starts with the loop over state, so building the store
                                   // here is not measured.
                                   const ValueFixture& fixture = FixtureOf(make, attributes);
                                   IzelObject* object = fixture.object.Get();
                                   const ULONG aid = call.attribute(fixture.shape);
                                   for (auto _ : state) {
                                     // Only failure codes stop the run; a success code such as
                                     // S_FALSE passes. SkipWithError does not leave the loop by
                                     // itself, hence the break.
                                     if (FAILED(call.call(object, aid))) {
                                       state.SkipWithError("the call failed");
                                       break;
                                     }
                                   }
                                 } catch (const std::exception& failure) {
                                   state.SkipWithError(failure.what());
                                 }
                               })
      ->Unit(benchmark::kNanosecond)
      ->MinTime(0.2);
}

// Layer calls throw instead of returning an HRESULT, so the loops hold no check: an exception
// leaves them and its text is reported through SkipWithError. With by_name set, call supplies only
// the attribute id and its function is not run.
void RegisterLayerCall(const std::string& name, Fixture make, int attributes, LayerCall call,
                       bool by_name) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [make, attributes, call, by_name](benchmark::State& state) {
                                 try {
                                   const ValueFixture& fixture = FixtureOf(make, attributes);
                                   const zel::Object& object = fixture.layer_object;
                                   const ULONG aid = call.attribute(fixture.shape);
                                   if (by_name) {
                                     // The name is read once, untimed; each iteration then pays
                                     // for finding the attribute by name and reading an int32_t.
                                     const std::string attribute =
                                         object.Class().Attribute(aid).Name();
                                     for (auto _ : state)
                                       benchmark::DoNotOptimize(object.Get<int32_t>(attribute));
                                     return;
                                   }
                                   for (auto _ : state) call.call(object, aid);
                                 } catch (const std::exception& failure) {
                                   state.SkipWithError(failure.what());
                                 }
                               })
      ->Unit(benchmark::kNanosecond)
      ->MinTime(0.2);
}

}  // namespace

// Must not run while a benchmark still uses a fixture. A benchmark run afterwards builds its store
// again.
void ReleaseValueFixtures() { Fixtures().clear(); }

// Each count gives 7 raw and 6 layer rows for both kinds of store and one by-name row: 2 * 7 + 2 *
// 6 + 1 = 27, so 54 in all, served by at most four cached stores. No store is built here; that
// waits for the first body that needs it.
void RegisterValueBenchmarks() {
  for (int attributes : {5, 50}) {
    const std::string count = std::to_string(attributes);
    for (const ValueCall& call : kCalls) {
      RegisterCall("value/persistent/" + count + "/" + call.name, PersistentFixture, attributes,
                   call);
      RegisterCall("value/temporary/" + count + "/" + call.name, TemporaryFixture, attributes,
                   call);
    }
    for (const LayerCall& call : kLayerCalls) {
      RegisterLayerCall("value/persistent/" + count + "/layer/" + call.name, PersistentFixture,
                        attributes, call, false);
      RegisterLayerCall("value/temporary/" + count + "/layer/" + call.name, TemporaryFixture,
                        attributes, call, false);
    }
    RegisterLayerCall("value/persistent/" + count + "/layer/GetI32ByName", PersistentFixture,
                      attributes, kLayerCalls[0], true);
  }
}

}  // namespace zelbench
