// Runs one value call COUNT times, raw through IzelObject or through the
// client layer, on an object of a temporary store, so that callgrind can
// count the instructions of each (the run with COUNT 0 gives the rest):
//
//   zel_layer_calls COUNT CALL
//
// CALL is raw/ or layer/ followed by GetI32, SetI32, GetStringU16,
// GetReference or EnumAttributes; each does what the rows of the same name
// in bench/value_benchmarks.cpp do, the raw calls checking their status as
// the layer does. CALL none runs the loop alone: a call's instructions are
// those of its run less those of none's, over COUNT.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "comrt/runtime.h"
#include "zelxml/client.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s COUNT CALL\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[1]);
  auto store = zel::Store::CreateTemporary(zel::Route::kLinkedModule);
  const zel::Object object = store.NewObject(zel::Guid::New());
  object.Set(1, 5);
  object.Set(2, store.NewObject(zel::Guid::New()));
  object.Set(3, "sixteen characte");
  IzelObject* raw = object.Interface().Get();
  long sum = 0;
  const std::map<std::string, std::function<bool()>> calls = {
      {"none", [] { return true; }},  // the loop alone
      {"raw/GetI32",
       [&] {
         LONG value;
         if (FAILED(raw->GetI32(1, &value))) return false;
         sum += value;
         return true;
       }},
      {"layer/GetI32", [&] { return (sum += object.Get<int32_t>(1)), true; }},
      {"raw/SetI32", [&] { return SUCCEEDED(raw->SetI32(1, static_cast<LONG>(++sum))); }},
      {"layer/SetI32", [&] { return object.Set(1, static_cast<int32_t>(++sum)), true; }},
      {"raw/GetStringU16",
       [&] {
         LPOLESTR text = nullptr;
         const HRESULT hr = raw->GetString(3, &text);
         const std::u16string copy = text ? std::u16string(text) : std::u16string();
         CoTaskMemFree(text);
         sum += static_cast<long>(copy.size());
         return SUCCEEDED(hr);
       }},
      {"layer/GetStringU16",
       [&] { return (sum += static_cast<long>(object.Get<std::u16string>(3).size())), true; }},
      {"raw/GetReference",
       [&] {
         IzelObject* next = nullptr;
         const HRESULT hr = raw->GetReference(2, &next);
         if (next) next->Release();
         return SUCCEEDED(hr);
       }},
      {"layer/GetReference", [&] { return static_cast<bool>(object.Get<zel::Object>(2)); }},
      {"raw/EnumAttributes",
       [&] {
         IzelEnumAttributeID* ids = nullptr;
         const HRESULT hr = raw->EnumAttributes(&ids);
         if (ids) ids->Release();
         return SUCCEEDED(hr);
       }},
      {"layer/EnumAttributes", [&] { return object.Values(), true; }},
  };
  auto call = calls.find(argv[2]);
  if (call == calls.end()) {
    std::fprintf(stderr, "%s: unknown call %s\n", argv[0], argv[2]);
    return 2;
  }
  // The loop the instruction counts are about.
  for (long i = 0; i < count; ++i) {
    if (!call->second()) return 1;
  }
  std::printf("%ld\n", sum);
  return 0;
}
