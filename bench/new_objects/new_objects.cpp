// Makes COUNT objects of one class through the client layer, each followed
// by one value set, in a new store in DIR, then saves it, and prints the
// time of the loop and of the save:
//
//   zel_new_objects COUNT DIR [whole-array]
//
// The loop is `pump.NewObject(); p.Set("Flow", x)`: each NewObject appends
// the object to the array of its class's holder. With whole-array each
// append is made as a caller without IzelReferenceArrayEdit makes it: the
// holder's array read and set again with the new object at its end
// (the figure docs/performance.md puts beside the appending one).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zelxml/client.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "whole-array") != 0)) {
    std::fprintf(stderr, "usage: %s COUNT DIR [whole-array]\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[1]);
  const bool whole_array = argc == 4;
  std::filesystem::create_directories(argv[2]);
  try {
    auto store = zel::Store::Create(std::string(argv[2]) + "/index.xml", zel::Route::kLinkedModule);
    auto pump = store.DefineClass("Pump");
    pump.DefineAttribute<double>("Flow");
    // The holder the appending NewObject uses, made by a first object.
    pump.NewObject().Set("Flow", -1.0);
    const zel::Object holder = store.Class("Pump.Objects").AsObject();
    const zel::Guid pump_id = pump.Id();

    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
      zel::Object p;
      if (whole_array) {
        comrt::ComPtr<IzelObject> made;
        if (FAILED(store.Interface()->CreateInstance(pump_id, TRUE, made.Out()))) {
          std::fprintf(stderr, "CreateInstance failed\n");
          return 1;
        }
        p = zel::Object(made, holder.State());
        auto objects = holder.Get<std::vector<zel::Object>>("Objects");
        objects.push_back(p);
        holder.Set("Objects", objects);
      } else {
        p = pump.NewObject();
      }
      p.Set("Flow", 0.5 * static_cast<double>(i));
    }
    const double loop = SecondsSince(start);
    const auto save_start = std::chrono::steady_clock::now();
    store.Save();
    const double save = SecondsSince(save_start);
    std::printf("%ld objects%s: loop %.3f s (%.2f us per object), save %.3f s\n", count,
                whole_array ? " (whole array)" : "", loop, 1e6 * loop / static_cast<double>(count),
                save);
  } catch (const zel::Error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
