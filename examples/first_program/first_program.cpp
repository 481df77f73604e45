// The first program on the client layer: define a class with three
// attributes, make three objects, save, reopen and read them back.
//   first_program [DIR]   (the store goes to DIR/index.xml, default plant/)
#include <zelxml/client.h>

#include <iostream>
#include <tuple>

int main(int argc, char** argv) try {
  const std::string index = std::string(argc > 1 ? argv[1] : "plant") + "/index.xml";
  auto store = zel::Store::Create(index);  // no registry needed when linked
  auto pump = store.DefineClass("Pump");   // ids allocated by the store
  pump.DefineAttribute<std::string>("Name");
  pump.DefineAttribute<double>("Flow");
  pump.DefineAttribute<int32_t>("Stages");
  for (auto [name, flow, stages] : {std::tuple{"P-101", 3.25, 2}, {"P-102", 1.5, 1}, {"P-103", .5, 4}}) {
    auto p = pump.NewObject();  // made and owned in one step
    p.Set("Name", name), p.Set("Flow", flow), p.Set("Stages", stages);
  }
  store.Save();
  for (auto p : zel::Store::Open(index).Class("Pump").Objects())
    std::cout << p.Get<std::string>("Name") << ' ' << p.Get<double>("Flow") << ' '
              << p.Get<int32_t>("Stages") << '\n';
} catch (const zel::Error& error) {
  std::cerr << "first_program: " << error.what() << '\n';
  return 1;
}
