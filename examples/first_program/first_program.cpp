// The first program on the client layer: define a class with three
// attributes, make three objects, save the store to plant/index.xml, reopen
// it and read the objects back.
#include <zelxml/client.h>

#include <iostream>
#include <tuple>

int main() try {
  auto store = zel::Store::Create("plant/index.xml");  // the linked module, else the registry
  auto pump = store.DefineClass("Pump");               // class id and neo id allocated
  pump.DefineAttribute<std::string>("Name");           // attribute ids allocated
  pump.DefineAttribute<double>("Flow");
  pump.DefineAttribute<int32_t>("Stages");
  for (auto [name, flow, stages] :
       {std::tuple{"P-101", 3.25, 2}, {"P-102", 1.5, 1}, {"P-103", .5, 4}}) {
    auto p = pump.NewObject();  // made and owned in one step
    p.Set("Name", name), p.Set("Flow", flow), p.Set("Stages", stages);
  }
  store.Save();
  for (auto p : zel::Store::Open("plant/index.xml").Class("Pump").Objects())
    std::cout << p.Get<std::string>("Name") << ' ' << p.Get<double>("Flow") << ' '
              << p.Get<int32_t>("Stages") << '\n';
} catch (const zel::Error& error) {
  std::cerr << "first_program: " << error.what() << '\n';
  return 1;
}
