// TestOwner: a tiny module object that owns one collection, standing in for
// the classes, storages and enumerations that hand out enumerators. It
// records its destruction so that tests can see who keeps it alive.
#pragma once

#include "comrt/com_ptr.h"
#include "server/com_object.h"

namespace zeltest {

template <class Collection>
class TestOwner final : public zelxml::ComObject<TestOwner<Collection>, IUnknown> {
 public:
  static constexpr zelxml::InterfaceEntry<TestOwner> kInterfaces[] = {
      zelxml::Expose<TestOwner, IUnknown>()};

  explicit TestOwner(bool* destroyed) : destroyed_(destroyed) {}
  ~TestOwner() {
    if (destroyed_) *destroyed_ = true;
  }

  Collection items;

 private:
  bool* destroyed_;
};

// A new owner with the caller's first reference; *destroyed (when given) turns
// true when it goes.
template <class Collection>
comrt::ComPtr<TestOwner<Collection>> MakeOwner(bool* destroyed = nullptr) {
  comrt::ComPtr<TestOwner<Collection>> owner;
  zelxml::CreateObject(&owner, destroyed);
  return owner;
}

}  // namespace zeltest
