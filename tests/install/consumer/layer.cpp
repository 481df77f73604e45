// A program on the installed client layer: makes a store, saves it, reads
// it back. With a MODULE argument it registers that module and reaches it
// through the registry, as a program that does not link it; without one it
// uses the module it links.
//   layer DIR [MODULE]
#include <dlfcn.h>

#include <iostream>

#include "zelxml/client.h"

int main(int argc, char** argv) try {
  zel::Route route = zel::Route::kLinkedModule;
  if (argc > 2) {
    void* module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    auto register_server =
        module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
    if (!register_server || FAILED(register_server())) return 2;
    route = zel::Route::kRegistry;
  }
  const std::string index = std::string(argv[1]) + "/index.xml";
  auto store = zel::Store::Create(index, route);
  auto part = store.DefineClass("Part");
  part.DefineAttribute<std::string>("Name");
  part.DefineAttribute<std::vector<int32_t>>("Sizes");
  auto bolt = part.NewObject();
  bolt.Set("Name", "bolt");
  bolt.Set("Sizes", std::vector<int32_t>{8, 10});
  store.Save();
  for (auto p : zel::Store::Open(index, route).Class("Part").Objects()) {
    std::cout << "layer: " << p.Get<std::string>("Name") << ' '
              << p.Get<std::vector<int32_t>>("Sizes").size() << " sizes\n";
  }
  try {
    zel::Store::Open(std::string(argv[1]) + "/missing.xml", route);
  } catch (const zel::Error& error) {
    std::cout << "layer: " << error.name() << '\n';
  }
} catch (const zel::Error& error) {
  std::cerr << error.what() << '\n';
  return 1;
}
